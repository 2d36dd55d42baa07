#pragma once
// The program entry and its two start paths.
//
// The entry takes the command line and looks for AlternativeStartSwitch in
// it (any letter case, any position). Found: the alternative start runs a
// reduced start that hands one folder text to the engine core and never
// starts the modules. Otherwise the normal start builds the ServiceRegistry,
// creates the application object and runs the engine with a
// StartupDescriptor whose initModules is StartModules and whose
// shutdownModules is ShutdownModules; once every init succeeded, its
// ModuleWaitsHook runs the modules' wait steps before the first frame. The
// start path's result is the exit code (ProgramExitCode).
#include <cstdint>

#include "engine/string.h"

namespace engine {

class Application;
struct CommandLine;
struct ServiceRegistry;

enum ProgramExitCode : int32_t {
  ExitOk = 0,
  // The modules did not start (normal start), or the alternative services
  // did not (alternative start).
  ExitStartFailed = 1,
  // The normal start was given switches it does not know, or a setting it
  // refused (among them a session's mode or address it cannot use).
  ExitBadCommandLine = 2,
  ExitOutOfMemory = 3,
  // The run hosted a session but could not open its socket (the port in
  // use, an address not the machine's), or its join failed for good (no
  // host, another secret, a full session, a refusal; unless
  // session.playOnAlone): it ended at once.
  ExitSessionFailed = 4,
};

// The Windows-style entry: `commandLine` is a zero-terminated text or null.
// `previousInstance` and `showCommand` are not used; the instance handle is
// stored (normal start only) for the code that needs it.
int32_t ProgramEntry(void* instance, void* previousInstance, const char* commandLine,
                     int32_t showCommand);

// True when the command line selects the alternative start.
bool HasAlternativeStartSwitch(const EngineString& commandLine);

// The bodies of the two start paths.
int32_t AlternativeStart(CommandLine* commandLine);
// (The normal start is StartupDescriptor::Run, engine/application.h.)

// Builds the services that both start paths share: ApplicationInfo,
// LaunchTexts and HookLists (with FolderHook in list 0 and CrashHook in
// list 1). A service whose allocation fails stays unset.
void BuildServiceRegistry(ServiceRegistry* out, const CommandLine* commandLine);

// The engine core's part of the alternative start. Starting runs the hook
// lists of the first two phases (folders, handlers) and fails when the
// registry has no ApplicationInfo; AlternativeMain takes the folder text.
bool StartAlternativeServices(ServiceRegistry* registry);
void AlternativeMain(const TextRef* folder);
void StopAlternativeServices(ServiceRegistry* registry);

// The program's static program object; non-null in ActiveProgram exactly
// while the engine runs in the normal start.
class ProgramObject {
 public:
  virtual ~ProgramObject();
};
bool SetActiveProgram();
void ClearActiveProgram();
ProgramObject* GetActiveProgram();

// The instance handle given to the entry (normal start only).
void* GetProgramInstance();
// The application object of the normal start while the engine runs.
Application* GetCurrentApplication();

// What the last start path did, for the program to report.
struct ProgramRunReport {
  enum Path : int32_t { NoPath = 0, NormalPath = 1, AlternativePath = 2 };
  int32_t path = NoPath;
  int32_t exitCode = ExitOk;
  // Normal start.
  bool modulesStarted = false;   // StartModules returned true
  int32_t initsSucceeded = 0;    // module inits that returned true
  int32_t failedPosition = 0;    // the position that stopped the start, 0 when none did
  int32_t shutdownsCalled = 0;   // module shutdowns called
  uint64_t frames = 0;
  bool headless = false;
  EngineString commandLineError; // set when the switches were refused
  // Alternative start.
  EngineString alternativeFolder;
};
const ProgramRunReport& GetLastProgramRun();

}  // namespace engine
