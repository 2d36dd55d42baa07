/*
 * Connects the animation module to the frame's jobs, to script and to its own shutdown. A
 * main-thread job node updates the instance batches each time it runs, and a table of thunks lets
 * scripts create and remove batches, ask whether the system exists and request a shutdown. Such a
 * request only sets a flag; RunRequestedAnimationShutdown acts on it later, so the module is not
 * torn down inside the script call that asked for it.
 */
#include "anim/animation_script_classes.h"
#include "anim/animation_services.h"

#include <new>

#include "anim/animation_manager.h"
#include "anim/animation_settings.h"
#include "anim/animation_system.h"
#include "anim/physics_link.h"
#include "core/entity/entity_world.h"
#include "core/jobs/job_node.h"
#include "physics/physics_runtime.h"
#include "engine/script/script_environment.h"
#include "engine/string.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

bool g_shutdownRequested = false;

const char* const kUpdateNodeName = "";

class AnimationUpdateJobNode final : public JobNode {
 public:
  AnimationUpdateJobNode() : JobNode(&kUpdateNodeName, 1, false, -1) { SetMainThread(); }
  // The link is made in Prepare, not in the constructor, so the begin node need not exist yet when
  // this node is created.
  void Prepare() override { MakeCoreJobDependOn(this); }
  void Run() override { UpdateAnimationBatches(); }
};

AnimationUpdateJobNode* g_updateNode = nullptr;

// --- Thunks ----------------------------------------------------------------------------

bool ShutdownThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // A thunk returns true when the call failed, here on a wrong argument count, and otherwise
  // passes on what EndCall reports.
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  // The returned bool can be dropped, because a refusal has already been raised as a script error.
  RequestAnimationShutdown();
  return EndCall(vm);
}

bool ExistsThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ReturnBool(result, AnimationSystemExists());
  return EndCall(vm);
}

bool CreateBatchThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 9, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  const int32_t count = args.Int(1);
  const EngineString& trigger = args.String(2);
  const EngineString& parameter = args.String(3);
  const EngineString& state = args.String(4);
  // Arguments 5 to 8 are, in order, the step in milliseconds, the arena size, the allocator option
  // and the settle steps. Together with the name, the count and three more strings they make up
  // the nine checked above.
  const int32_t values[4] = {args.Int(5), args.Int(6), args.Int(7), args.Int(8)};
  // One check after all the reads covers every argument, and no batch is created if any of them
  // failed to convert.
  if (args.Failed()) return true;
  CreateInstanceBatchByName(name.View(), count, trigger.View(), parameter.View(), state.View(), values[0], values[1],
                            values[2], values[3]);
  return EndCall(vm);
}

bool RemoveBatchThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  RemoveInstanceBatch(name.View());
  return EndCall(vm);
}

// Accepts a call with exactly Arity arguments and does nothing, so scripts that call such a
// function still get the argument count checked.
template <int32_t Arity>
bool NoopThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, Arity, argv)) return true;
  return EndCall(vm);
}

struct FunctionEntry {
  uint32_t hash;
  ScriptMethodThunk thunk;
};
// Registering and unregistering both walk this table, so a new row is enough to add a function to
// both.
constexpr FunctionEntry Functions[] = {{ShutdownAnimationFunctionHash, &ShutdownThunk},
                                       {AnimationSystemExistsFunctionHash, &ExistsThunk},
                                       {CreateInstanceBatchFunctionHash, &CreateBatchThunk},
                                       {RemoveInstanceBatchFunctionHash, &RemoveBatchThunk},
                                       {FourArgumentNoopFunctionHash, &NoopThunk<4>},
                                       {NoopFunctionHash, &NoopThunk<0>}};

}  // namespace

// Returns the number of steps taken, which is 0 without a manager, pools or a primary physics
// world.
int32_t UpdateAnimationBatches() {
  AnimationManager* manager = GetAnimationManager();
  if (manager == nullptr || manager->GetPoolCount() == 0) return 0;
  // Settling steps the members' rigs in the primary world.
  if (GetPhysicsRuntime().primaryWorld == nullptr) return 0;
  // The running mark surrounds UpdatePools alone. The early returns come before it, so they cannot
  // leave it set.
  SetAnimationUpdateRunning(true);
  const int32_t steps = manager->UpdatePools(AnimationPoolStepLimit->Value());
  SetAnimationUpdateRunning(false);
  return steps;
}

bool CreateUpdateJobNode() {
  // A repeated call keeps the existing node.
  if (g_updateNode == nullptr) g_updateNode = new (std::nothrow) AnimationUpdateJobNode();
  return true;
}

void DestroyUpdateJobNode() {
  delete g_updateNode;
  // Cleared so that GetAnimationUpdateJobNode returns null afterwards and a later create makes a
  // new node.
  g_updateNode = nullptr;
}

JobNode* GetAnimationUpdateJobNode() { return g_updateNode; }

void MakeCoreJobDependOn(CoreJobNode* node) {
  // Without a node or the begin node no link is made.
  if (node != nullptr && EntityWorldsBeginNode != nullptr) CoreJobNode::AddDependency(EntityWorldsBeginNode, node);
}

bool AnimationSystemExists() { return GetAnimationSystem() != nullptr; }

bool CreateInstanceBatchByName(std::string_view name, int32_t count, std::string_view triggerName,
                               std::string_view parameterName, std::string_view stateName, int32_t stepMilliseconds,
                               int32_t arenaSize, int32_t allocatorOption, int32_t settleSteps) {
  AnimationManager* manager = GetAnimationManager();
  if (manager == nullptr) return false;
  return manager->CreatePool(InternedString::FromText(TextRef(name)), count, triggerName, parameterName, stateName,
                             static_cast<float>(stepMilliseconds) / 1000.0f, arenaSize, allocatorOption, settleSteps);
}

void RemoveInstanceBatch(std::string_view name) {
  if (AnimationManager* manager = GetAnimationManager()) manager->RemovePool(InternedString::FromText(TextRef(name)));
}

// Refuses with a script error while instances live; without a manager there are none to protect,
// and the request is accepted.
bool RequestAnimationShutdown() {
  AnimationManager* manager = GetAnimationManager();
  if (manager != nullptr && manager->GetInstanceCount() > 0) {
    RaiseScriptError(nullptr, "The animation module cannot shut down while animation instances live.");
    return false;
  }
  g_shutdownRequested = true;
  return true;
}

bool IsAnimationShutdownRequested() { return g_shutdownRequested; }

void RunRequestedAnimationShutdown(void (*shutdown)()) {
  if (!g_shutdownRequested) return;
  // Cleared before the instance check, so a request that finds live instances is dropped, not kept
  // for the next call. Script has to ask again.
  g_shutdownRequested = false;
  // An instance made after the request keeps the module alive.
  AnimationManager* manager = GetAnimationManager();
  if (manager != nullptr && manager->GetInstanceCount() > 0) return;
  // The callback is called unchecked, so it must not be null while a request is pending.
  shutdown();
}

void RegisterAnimationServiceFunctions(ScriptEnvironment* environment) {
  for (const FunctionEntry& f : Functions) RegisterAnimationGlobalFunction(environment, f.hash, f.thunk);
}

void UnregisterAnimationServiceFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  for (const FunctionEntry& f : Functions) environment->Unregister(f.hash);
}

}  // namespace engine
