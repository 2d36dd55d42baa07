#pragma once
// The animation module's settings, built by its start-up globals run
// (BuildAnimationGlobals) in this order: the arena sizes in megabytes, the
// pool step and resting limits, the two asset folders (the first is the
// fallback, the second the primary folder searched first) and the advance
// job's insert-at-front switch; then the event switches. Names of the
// settings are the variable names.
#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"
#include "engine/sync.h"

namespace engine {

extern StartupVariable<IntVariable> AnimationMainArenaSize;
extern StartupVariable<IntVariable> AnimationLargeMainArenaSize;
extern StartupVariable<IntVariable> AnimationWorkerArenaMinimum;
extern StartupVariable<IntVariable> AnimationWorkerArenaTotal;
extern StartupVariable<IntVariable> AnimationPoolStepLimit;       // entries an instance-pool step takes
extern StartupVariable<IntVariable> AnimationRestingLimitSecond;  // answered by a global function
extern StartupVariable<IntVariable> AnimationRestingLimit;        // answered by a global function
extern StartupVariable<StringVariable> AnimationAssetFolder;          // fallback folder
extern StartupVariable<StringVariable> AnimationAssetOverrideFolder;  // primary folder
extern StartupVariable<BoolVariable> AnimationComponentInsertFirst;
// The animation events' switches (applied when the module starts): no tag
// watcher reads active and no event listener posts while suspended; the
// trace logs every event an event listener hears of an animation whose
// name holds the filter (any, when empty).
extern StartupVariable<BoolVariable> AnimationEventsSuspended;
extern StartupVariable<BoolVariable> AnimationEventTrace;
extern StartupVariable<StringVariable> AnimationEventTraceFilter;

// Guards the resolution of parameter, trigger and event names.
extern Mutex ParameterMutex;
// Guards runtime calls that change shared runtime state.
extern Mutex RuntimeMutex;

// Module texts.
inline constexpr const char* ParameterNamePrefix = "";
// A skeleton node whose property text has this key is not animated.
inline constexpr const char* ExcludedNodeKeyText = "noanim";
// Splits a morph channel name into its group and target name.
inline constexpr char MorphNameSeparator = '|';
// The float value answered for a missing parameter slot.
inline constexpr float DefaultFloatValue = 0.0f;
// The vector parameter value of an unknown name.
inline constexpr float DefaultVectorValue[3] = {0.0f, 0.0f, 0.0f};

// Every setting starts at 0, false or the empty text; the settings document
// gives the configured values (arenas of 0 bytes hand out nothing).

void BuildAnimationGlobals(GlobalsRun& run);

}  // namespace engine
