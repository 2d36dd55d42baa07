#pragma once
// The program's one script environment: a script VM and the process-wide
// ScriptEnvironment over it, made before the first module init that
// registers with it and removed after the last shutdown that unregisters.
// Every module's class loaders, global-function binders and class handles
// bind in it, and the program's samples use it instead of environments of
// their own.
//
// Starts nest: the first start makes and installs the pair (unless a caller
// installed an environment of its own, which is then used and left alone),
// each start is matched by a stop, and the last stop uninstalls and
// destroys what the first one made. So the program's main keeps it over
// the samples it runs after the modules stopped, and a test that calls the
// program entry alone gets one for that run. Main thread only.
#include <cstddef>
#include <cstdint>

namespace engine {

class ScriptEnvironment;

// The records the program's VM keeps of each kind (its calls, creations,
// reports and errors): nothing in the program reads them back, and the
// program never clears them, so at the VM's default bound its frames' calls
// filled about 2 MB of call records over their first few thousand frames.
inline constexpr size_t ProgramScriptRecords = 64;

// True when an environment is installed afterwards.
bool StartProgramScriptEnvironment();
void StopProgramScriptEnvironment();
// The environment the program made; null while it made none.
ScriptEnvironment* GetProgramScriptEnvironment();

struct ServiceRegistry;
// The ModulesStarted hook of the normal start: every module has registered,
// so the environment binds the global functions once.
void BindScriptEnvironmentHook(ServiceRegistry* registry);
// The AfterShutdown hook: the report line of the environment (classes and
// binders by module, global functions bound, the handlers the shutdowns
// left, none when every module unregistered what it registered); in the
// environment the program made, any such handlers are then dropped and the
// classes the run built unloaded, so that what runs after the modules
// builds them afresh.
void ScriptEnvironmentReportHook(ServiceRegistry* registry);

}  // namespace engine
