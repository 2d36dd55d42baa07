/*
 * Gives the animation settings and two mutexes their storage and fills them in through one
 * start-up call. The storage is constant-initialised, so it exists before any static constructor
 * runs and does not depend on the initialisation order of other source files.
 * BuildAnimationGlobals then hands each object to the globals run, and has to be called before
 * code relies on a setting or takes either mutex.
 */
#include "anim/animation_settings.h"

namespace engine {

constinit StartupVariable<IntVariable> AnimationMainArenaSize;
constinit StartupVariable<IntVariable> AnimationLargeMainArenaSize;
constinit StartupVariable<IntVariable> AnimationWorkerArenaMinimum;
constinit StartupVariable<IntVariable> AnimationWorkerArenaTotal;
constinit StartupVariable<IntVariable> AnimationPoolStepLimit;
constinit StartupVariable<IntVariable> AnimationRestingLimitSecond;
constinit StartupVariable<IntVariable> AnimationRestingLimit;
constinit StartupVariable<StringVariable> AnimationAssetFolder;
constinit StartupVariable<StringVariable> AnimationAssetOverrideFolder;
constinit StartupVariable<BoolVariable> AnimationComponentInsertFirst;
constinit StartupVariable<BoolVariable> AnimationEventsSuspended;
constinit StartupVariable<BoolVariable> AnimationEventTrace;
constinit StartupVariable<StringVariable> AnimationEventTraceFilter;
constinit Mutex ParameterMutex;
constinit Mutex RuntimeMutex;

namespace {

// Value is deduced apart from Variable, so one helper passes an int, a bool or a TextRef on to
// Build unchanged. The last two Build arguments are the same for each setting declared through it.
template <class Variable, class Value>
void Declare(GlobalsRun& run, StartupGlobal<Variable>& variable, const char* name, Value value) {
  run.Build(variable, TextRef(name), value, false, TextRef("", 0));
}

}  // namespace

// A new setting needs its definition above, its extern declaration in the header and a line here:
// without the line this run never builds it.
void BuildAnimationGlobals(GlobalsRun& run) {
  Declare(run, AnimationMainArenaSize, "AnimationMainArenaSize", 0);
  Declare(run, AnimationLargeMainArenaSize, "AnimationLargeMainArenaSize", 0);
  Declare(run, AnimationWorkerArenaMinimum, "AnimationWorkerArenaMinimum", 0);
  Declare(run, AnimationWorkerArenaTotal, "AnimationWorkerArenaTotal", 0);
  Declare(run, AnimationPoolStepLimit, "AnimationPoolStepLimit", 0);
  Declare(run, AnimationRestingLimitSecond, "AnimationRestingLimitSecond", 0);
  Declare(run, AnimationRestingLimit, "AnimationRestingLimit", 0);
  Declare(run, AnimationAssetFolder, "AnimationAssetFolder", TextRef());
  Declare(run, AnimationAssetOverrideFolder, "AnimationAssetOverrideFolder", TextRef());
  Declare(run, AnimationComponentInsertFirst, "AnimationComponentInsertFirst", false);
  Declare(run, AnimationEventsSuspended, "AnimationEventsSuspended", false);
  Declare(run, AnimationEventTrace, "AnimationEventTrace", false);
  Declare(run, AnimationEventTraceFilter, "AnimationEventTraceFilter", TextRef());
  run.InitMutex(ParameterMutex);
  run.InitMutex(RuntimeMutex);
}

}  // namespace engine
