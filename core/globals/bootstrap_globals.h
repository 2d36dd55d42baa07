#pragma once
// The start-up globals of the bootstrap module: the first run of the
// program. In order: the module type key (zero; registered on first use),
// the module's copies of three process-wide sentinels, and the four
// configuration variables that the graphics quality defaults read, all zero
// or false at declaration.
#include "core/globals/config_variable.h"
#include "core/globals/process_sentinels.h"
#include "core/globals/startup_globals.h"
#include "core/reflection/type_key.h"

namespace engine {

// Parent of every component type key (GetModuleTypeKey registers it).
extern StartupGlobal<TypeKey> ModuleTypeKey;

// The bootstrap module's copies of InvalidLogMessageId, the second value
// and InvalidScriptHandle.
extern ModuleSentinelCopies BootstrapSentinels;

// Whether the high-end feature level may be chosen at all.
extern StartupGlobal<BoolVariable> highEndFeatureEnabled;
// The least host value, adapter performance value and dedicated video
// memory (MB) for the high-end feature level.
extern StartupGlobal<IntVariable> minHostValue;
extern StartupGlobal<IntVariable> minAdapterValue;
extern StartupGlobal<IntVariable> minVideoMemoryMB;

// The names under which the four variables are settings.
inline constexpr const char* HighEndFeatureEnabledName = "graphics.highEndFeatureEnabled";
inline constexpr const char* MinHostValueName = "graphics.minHostValue";
inline constexpr const char* MinAdapterValueName = "graphics.minAdapterValue";
inline constexpr const char* MinVideoMemoryName = "graphics.minVideoMemoryMB";

// The bootstrap module's run.
void BuildBootstrapGlobals(GlobalsRun& run);

}  // namespace engine
