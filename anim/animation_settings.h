#pragma once
// The animation module's settings, built by its start-up globals run
// (BuildAnimationGlobals) in this order: the two asset folders (the first
// is the fallback, the second the primary folder searched first), then the
// arena sizes in megabytes. Names of the settings are the variable names.
#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"

namespace engine {

extern StartupVariable<StringVariable> AnimationAssetFolder;          // fallback folder
extern StartupVariable<StringVariable> AnimationAssetOverrideFolder;  // primary folder
extern StartupVariable<IntVariable> AnimationMainArenaSize;
extern StartupVariable<IntVariable> AnimationLargeMainArenaSize;
extern StartupVariable<IntVariable> AnimationWorkerArenaTotal;
extern StartupVariable<IntVariable> AnimationWorkerArenaMinimum;

inline constexpr int32_t DefaultMainArenaMegabytes = 16;
inline constexpr int32_t DefaultLargeMainArenaMegabytes = 64;
inline constexpr int32_t DefaultWorkerArenaTotalMegabytes = 64;
inline constexpr int32_t DefaultWorkerArenaMinimumMegabytes = 4;

void BuildAnimationGlobals(GlobalsRun& run);

}  // namespace engine
