/*
 * Defines the bootstrap module's start-up globals and fills them in one fixed order through the
 * GlobalsRun it is given.
 */
#include "core/globals/bootstrap_globals.h"

namespace engine {

// constinit makes the compiler reject any initialiser that would need to run at start-up, so these
// objects do not depend on the initialisation order of other source files.
constinit StartupGlobal<TypeKey> ModuleTypeKey;
constinit ModuleSentinelCopies BootstrapSentinels;
constinit StartupGlobal<BoolVariable> highEndFeatureEnabled;
constinit StartupGlobal<IntVariable> minHostValue;
constinit StartupGlobal<IntVariable> minAdapterValue;
constinit StartupGlobal<IntVariable> minVideoMemoryMB;

void BuildBootstrapGlobals(GlobalsRun& run) {
  run.Build(ModuleTypeKey);
  // g_processSentinels is the source of these three copies, so it must hold its values before this
  // run.
  GlobalsRun::Copy(BootstrapSentinels.invalidLogMessageId, g_processSentinels.invalidLogMessageId);
  GlobalsRun::Copy(BootstrapSentinels.secondValue, g_processSentinels.secondValue);
  GlobalsRun::Copy(BootstrapSentinels.invalidScriptHandle, g_processSentinels.invalidScriptHandle);
  // Declared with flag 0 and an empty description; zero or false.
  run.Build(highEndFeatureEnabled, TextRef(HighEndFeatureEnabledName), false, false, TextRef("", 0));
  run.Build(minHostValue, TextRef(MinHostValueName), 0, false, TextRef("", 0));
  run.Build(minAdapterValue, TextRef(MinAdapterValueName), 0, false, TextRef("", 0));
  run.Build(minVideoMemoryMB, TextRef(MinVideoMemoryName), 0, false, TextRef("", 0));
}

}  // namespace engine
