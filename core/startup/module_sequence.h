#pragma once
// The start-up and shutdown of the program's 48 modules in one fixed order
// (the 18 engine-core modules, the program's own modules and the bootstrap
// module last). The order is one table of the modules' entry points,
// declared in module_entry_points.h and defined by each module's folder.
#include <cstdint>

#include "core/startup/startup_texts.h"

namespace engine {

struct ServiceRegistry;

// Calls the 48 inits in order with the registry (the bootstrap module's
// without it). The first init that returns false stops the start-up: its
// position's two texts go to LogFatal (title: the short text, text: the
// message) and false is returned; no later init runs and nothing is shut
// down from here. True when every init returned true.
bool StartModules(ServiceRegistry* registry);

// Calls the wait step of every position that has one, in position order:
// the step after start-up in which a module waits for work its init handed
// to other threads. The program entry calls it once StartModules returned
// true, before the first frame; most positions have no wait step.
void WaitForModules(ServiceRegistry* registry);

// Calls all 48 shutdowns in the exact reverse order, whatever happened at
// start-up: every shutdown is safe when its init failed or never ran.
void ShutdownModules(ServiceRegistry* registry);

// What the last StartModules and ShutdownModules did.
struct ModuleSequenceStats {
  int32_t initsSucceeded = 0;  // inits of the last StartModules that returned true
  int32_t failedPosition = 0;  // the position that stopped it, 0 when none did
  int32_t waitsCalled = 0;     // wait steps of the last WaitForModules
  int32_t shutdownsCalled = 0; // shutdowns of the last ShutdownModules
};
ModuleSequenceStats GetModuleSequenceStats();

// What one position's init registered with the process-wide script
// environment during the last StartModules: the classes it gave loaders
// (hashes no earlier position had), its class loaders and its
// global-function binders. Zero for every position when no environment was
// installed, and for positions out of range.
struct ModuleScriptRegistrations {
  int32_t classes = 0;
  int32_t loaders = 0;
  int32_t binders = 0;
};
ModuleScriptRegistrations GetModuleScriptRegistrations(int32_t position);

// ---------------------------------------------------------------------------
// Test seam. Production code never sets it; with no seam installed the three
// functions do exactly what is written above.

enum class ModuleFault : uint8_t {
  None = 0,
  // The position's init is not called and counts as having returned false.
  InitFails = 1,
  // The position's init runs, but its checked form (FinishCheckedInit) sees
  // its work fail, so the module logs its own message first. Only positions
  // whose init has a checked form (ModulePositionTexts::logsOwnMessage)
  // react; for the others the init succeeds.
  CheckedInitFails = 2,
};

enum class ModuleCall : uint8_t { Init = 0, Shutdown = 1, Wait = 2 };

struct ModuleSequenceSeam {
  ModuleFault faults[ModuleCount + 1] = {};  // by position; [0] is unused
  // Called before each init (also one made to fail), each wait step and
  // each shutdown.
  void (*onCall)(void* context, ModuleCall call, int32_t position) = nullptr;
  void* context = nullptr;
};

// Installs `seam` (null removes it). The seam must outlive its installation.
void SetModuleSequenceSeam(ModuleSequenceSeam* seam);

}  // namespace engine
