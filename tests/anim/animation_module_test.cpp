/*
 * Starts and stops the animation module inside a script environment and checks what it installs
 * around itself: script handlers, frame functions, physics hooks, updaters and the named asset
 * handler. A start reads the settings first, so the tests set those before Init and look at the
 * results afterwards. Much of the state is global and outlives a single test, which is why each
 * start is paired with a shutdown and changed settings are put back. The later tests cover a start
 * that fails, parts started on their own, and a shutdown requested by a script that takes effect
 * at the frame end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/animation_companions.h"
#include "anim/animation_component.h"
#include "anim/animation_manager.h"
#include "anim/animation_module.h"
#include "anim/animation_settings.h"
#include "anim/animation_script_classes.h"
#include "anim/animation_services.h"
#include "anim/animation_updaters.h"
#include "anim/parameter_handles.h"
#include "anim/physics_link.h"
#include "anim/animation_system.h"
#include "anim/asset_loader.h"
#include "core/startup/named_handlers.h"
#include "anim/runtime_memory.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_globals.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "physics/physics_runtime.h"
#include "platform/animation/animation_runtime.h"

namespace engine {
namespace {

// Searches the array by comparing function addresses. EngineArray does not carry its element type
// in its own type, so the caller has to pass one that really holds PlainFunction pointers.
bool Holds(const EngineArray& functions, FrameScheduler::PlainFunction function) {
  for (int32_t i = 0; i < functions.count; ++i) {
    if (ArrayAt<FrameScheduler::PlainFunction>(functions, i) == function) return true;
  }
  return false;
}

class AnimationModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStandardErrorLogging(false);
    // The environment has to be in place before Init, since the module registers its script
    // handlers there and the tests count them in environment_.
    SetScriptEnvironment(&environment_);
  }
  // MinimalMode is reset here and not in the test, so a failed ASSERT in the reduced pass cannot
  // leave the setting on for the tests that follow.
  void TearDown() override {
    SetScriptEnvironment(nullptr);
    MinimalMode->SetValue(false);
    SetStandardErrorLogging(true);
  }

  ScriptVm vm_;
  // Takes the address of vm_, and members are constructed in the order of declaration, so vm_ has
  // to stay above it.
  ScriptEnvironment environment_{&vm_};
};

TEST_F(AnimationModuleTest, StartsAndStopsInFullAndReducedMode) {
  // Both modes run in one process, so the second pass also shows that a shutdown leaves the module
  // able to start again in the other mode.
  for (bool reduced : {false, true}) {
    MinimalMode->SetValue(reduced);
    ASSERT_TRUE(AnimationModule::Init(nullptr)) << reduced;
    EXPECT_TRUE(AnimationModule::IsInitialized());
    EXPECT_TRUE(AnimationRuntime::HasMemoryFunctions());
    EXPECT_NE(GetAnimationManager(), nullptr);
    EXPECT_NE(GetAnimationSystem(), nullptr);
    EXPECT_EQ(environment_.HandlerCount(UseLargeMainArenaHash), 1);
    EXPECT_EQ(environment_.HandlerCount(RestingCountFunctionHash), 1);
    // The handler for the resting count exists in both modes, the two for the limits only in the
    // full one.
    EXPECT_EQ(environment_.HandlerCount(RestingLimitFunctionHash), reduced ? 0 : 1);
    EXPECT_EQ(environment_.HandlerCount(RestingLimitSecondFunctionHash), reduced ? 0 : 1);
    for (const AnimClassInfo& c : AnimClasses) {
      // A pooled class registers two handlers under its hash and any other class one. After the
      // shutdown the count has to be 0 for both kinds.
      EXPECT_EQ(environment_.HandlerCount(c.hash), c.pooled ? 2 : 1) << std::hex << c.hash;
    }
    const FrameScheduler& scheduler = GetFrameScheduler();
    // Comparing with !reduced tests both directions: the pass has to be there in full mode and has
    // to be absent in reduced mode.
    EXPECT_EQ(Holds(scheduler.preGraphFunctions, &AnimationFrameBeginPass), !reduced);
    EXPECT_EQ(Holds(scheduler.preGraphFunctions, &AnimationFrameResetPass), !reduced);
    EXPECT_EQ(Holds(scheduler.postGraphFunctions, &AnimationPostJobsPass), !reduced);
    EXPECT_EQ(Holds(scheduler.postGraphFunctions, &AnimationFrameEndPass), !reduced);
    EXPECT_TRUE(Holds(scheduler.preGraphFunctions, &AnimationRestingListReset)) << "each frame lists its own";
    ASSERT_NE(GetAnimationComponentPart(), nullptr);
    EXPECT_EQ(GetPhysicsPoseJob() != nullptr, !reduced) << "no physics pose in the reduced runtime";
    // The bound of 25 applies to the full mode; the reduced one sets no minimum beyond 0.
    EXPECT_GE(GetAnimationComponentPart()->pendingReleases.capacity, reduced ? 0 : 25);
    // The package layer finds the asset handler by the type's name and
    // loads through it into the animation system.
    auto* handler = dynamic_cast<AnimationAssetHandler*>(NamedHandlerRegistry::Find(AnimationAssetTypeName));
    ASSERT_NE(handler, nullptr) << reduced;
    // Records each name it is asked for and never gives a stream, so Load gets as far as the
    // package and no further. There is nothing for CloseEntry to release.
    struct EmptyPackage final : AssetPackage {
      ByteStream* OpenEntry(std::string_view name) override {
        asked.emplace_back(name);
        return nullptr;
      }
      void CloseEntry(ByteStream*) override {}
      std::vector<std::string> asked;
    } package;
    AnimationLoadRequest request;
    request.assetName = "walk";
    // Load answers 1 when the package has no such entry. The package was asked exactly once, for
    // "walk.anim", so the extension is added on the way from the request to the package.
    EXPECT_EQ(handler->Load(&request, &package, nullptr), 1) << "no such entry";
    EXPECT_EQ(package.asked, std::vector<std::string>{"walk.anim"});
    // A second Init answers true without being counted: the single Shutdown below still takes
    // everything down.
    EXPECT_TRUE(AnimationModule::Init(nullptr));  // already up

    AnimationModule::Shutdown(nullptr);
    EXPECT_FALSE(AnimationModule::IsInitialized());
    EXPECT_FALSE(AnimationRuntime::HasMemoryFunctions());
    EXPECT_EQ(GetAnimationManager(), nullptr);
    EXPECT_EQ(GetAnimationSystem(), nullptr);
    EXPECT_EQ(environment_.HandlerCount(UseLargeMainArenaHash), 0);
    EXPECT_EQ(environment_.HandlerCount(RestingCountFunctionHash), 0);
    EXPECT_FALSE(Holds(GetFrameScheduler().preGraphFunctions, &AnimationFrameBeginPass));
    EXPECT_FALSE(Holds(GetFrameScheduler().postGraphFunctions, &AnimationFrameEndPass));
    EXPECT_FALSE(Holds(GetFrameScheduler().preGraphFunctions, &AnimationRestingListReset));
    EXPECT_EQ(GetAnimationComponentPart(), nullptr);
    for (const AnimClassInfo& c : AnimClasses) EXPECT_EQ(environment_.HandlerCount(c.hash), 0);
    EXPECT_FALSE(NamedHandlerRegistry::Contains(AnimationAssetTypeName));
    EXPECT_EQ(GetPhysicsPoseJob(), nullptr);
    AnimationModule::Shutdown(nullptr);  // a second shutdown does nothing
  }
}

// The events' switches are settings: the module's start takes their
// values, and a start with the defaults turns them off again.
TEST_F(AnimationModuleTest, TheStartTakesTheEventSwitchesFromTheirSettings) {
  // The settings are changed before Init because the start is what copies them into the switches.
  AnimationEventsSuspended->SetValue(true);
  AnimationEventTrace->SetValue(true);
  AnimationEventTraceFilter->SetValue("walk");
  ASSERT_TRUE(AnimationModule::Init(nullptr));
  // The reference is kept across a shutdown and a second start. The later checks read the same
  // object, so they show that its old values were replaced.
  AnimationEventSwitches& switches = GetAnimationEventSwitches();
  EXPECT_TRUE(switches.suspended);
  EXPECT_TRUE(switches.trace);
  EXPECT_EQ(switches.traceFilter.View(), "walk");
  AnimationModule::Shutdown(nullptr);
  AnimationEventsSuspended->SetValue(false);
  AnimationEventTrace->SetValue(false);
  AnimationEventTraceFilter->SetValue("");
  ASSERT_TRUE(AnimationModule::Init(nullptr));
  EXPECT_FALSE(switches.suspended);
  EXPECT_FALSE(switches.trace);
  EXPECT_TRUE(switches.traceFilter.View().empty());
  AnimationModule::Shutdown(nullptr);
}

TEST_F(AnimationModuleTest, AFailedInitUndoesItself) {
  // A hook that answers true makes an allocation fail, so Init meets failure from its first
  // request on.
  SetAllocationFailureHook([](size_t, void*) { return true; }, nullptr);
  // The result is kept in a variable so that the hook is gone before any check runs.
  const bool started = AnimationModule::Init(nullptr);
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_FALSE(started);
  EXPECT_FALSE(AnimationModule::IsInitialized());
  EXPECT_FALSE(AnimationRuntime::HasMemoryFunctions());
  EXPECT_EQ(GetThreadArenaAllocator(), nullptr);
  EXPECT_EQ(environment_.HandlerCount(UseLargeMainArenaHash), 0);
  // Shutdown after a failed start has nothing to undo and must not disturb the next Init.
  AnimationModule::Shutdown(nullptr);
  // The next start works.
  ASSERT_TRUE(AnimationModule::Init(nullptr));
  AnimationModule::Shutdown(nullptr);
}

// The resting list's global functions: the components listed this frame
// (the counter + 1) and the two limits.
TEST_F(AnimationModuleTest, TheRestingFunctionsAnswerTheListAndItsLimits) {
  // The limits are settings that outlive the test, so their values are kept here and put back at
  // the end.
  const int32_t soft = AnimationRestingLimit->Value();
  const int32_t hard = AnimationRestingLimitSecond->Value();
  AnimationRestingLimit.SetValue(7);
  AnimationRestingLimitSecond.SetValue(9);
  ASSERT_TRUE(AnimationModule::Init(nullptr));
  // Init registers handlers with the environment; this step is what puts their functions into the
  // VM's global scope. The lookup by hash in the lambda needs it done first.
  environment_.BindGlobalFunctions();
  // Answers -100 if the function is not found or its thunk reports failure by returning true. The
  // number lies outside the expected results, so a failed call cannot pass for a count of 0.
  auto call = [this](uint32_t hash) {
    const platform::VmMemberInfo member = vm_.FindMember(vm_.GlobalScope(), hash);
    ScriptValue result = ScriptValue::FromInt(-100);
    if (member.thunk == nullptr || member.thunk(&vm_, nullptr, 0, nullptr, &result)) return -100;
    return result.AsInt();
  };
  EXPECT_EQ(call(RestingCountFunctionHash), 0);
  // The functions answer the counter plus one: a stored 2 gives 3, and the 0 seen before this line
  // and after the reset stands for a counter of -1.
  GetAnimationComponentPart()->restingCounter.store(2);
  EXPECT_EQ(call(RestingCountFunctionHash), 3);
  AnimationRestingListReset();
  EXPECT_EQ(call(RestingCountFunctionHash), 0) << "a new frame's list";
  // The two limits are set to different numbers, so functions that answered each other's setting
  // would be noticed.
  EXPECT_EQ(call(RestingLimitFunctionHash), 7);
  EXPECT_EQ(call(RestingLimitSecondFunctionHash), 9);
  AnimationModule::Shutdown(nullptr);
  AnimationRestingLimit.SetValue(soft);
  AnimationRestingLimitSecond.SetValue(hard);
}

// The arm's and the probes' parts start and end on their own with the
// steps the module's start and end take for them; the module's start then
// keeps the probes' updater and makes the others.
TEST_F(AnimationModuleTest, TheArmAndProbePartsStartAndEndOnTheirOwn) {
  ASSERT_TRUE(ArmComponent::InitModule());
  ASSERT_TRUE(SurfaceProbe::InitModule());
  EXPECT_EQ(environment_.HandlerCount(ArmComponent::ClassHash), 1);
  EXPECT_EQ(environment_.HandlerCount(SurfaceProbe::ClassHash), 1);
  // Kept to compare addresses later: the same updater has to survive both the end of its part and
  // the module's start.
  ObjectListJob* probes = GetAnimationUpdater(AnimationUpdaterKind::Probe);
  ASSERT_NE(probes, nullptr);
  EXPECT_EQ(GetAnimationUpdater(AnimationUpdaterKind::Driver), nullptr) << "the probes' updater alone";
  SurfaceProbe::ShutdownModule();
  ArmComponent::ShutdownModule();
  EXPECT_EQ(environment_.HandlerCount(ArmComponent::ClassHash), 0);
  EXPECT_EQ(environment_.HandlerCount(SurfaceProbe::ClassHash), 0);
  EXPECT_EQ(GetAnimationUpdater(AnimationUpdaterKind::Probe), probes) << "the updater stays";

  ASSERT_TRUE(AnimationModule::Init(nullptr));
  EXPECT_EQ(GetAnimationUpdater(AnimationUpdaterKind::Probe), probes);
  EXPECT_NE(GetAnimationUpdater(AnimationUpdaterKind::Driver), nullptr);
  // The part was shut down before Init, so the class is registered anew and the count is 1, not 2.
  EXPECT_EQ(environment_.HandlerCount(SurfaceProbe::ClassHash), 1);
  AnimationModule::Shutdown(nullptr);
  // The module's shutdown removes the probes' updater as well, although it existed before Init.
  // The part's own shutdown had left it in place.
  EXPECT_EQ(GetAnimationUpdater(AnimationUpdaterKind::Probe), nullptr);
}

// The scheduler stores plain function pointers, which carry no state, so the marker has to count
// in a global.
int g_markerRuns = 0;
void Marker() { ++g_markerRuns; }

TEST_F(AnimationModuleTest, ServicesComeAndGoWithTheModuleAndAScriptShutdownWaitsForTheFrameEnd) {
  ASSERT_TRUE(AnimationModule::Init(nullptr));
  const uint32_t functions[] = {ShutdownAnimationFunctionHash, AnimationSystemExistsFunctionHash,
                                CreateInstanceBatchFunctionHash, RemoveInstanceBatchFunctionHash,
                                FourArgumentNoopFunctionHash, NoopFunctionHash};
  for (uint32_t hash : functions) EXPECT_EQ(environment_.HandlerCount(hash), 1) << std::hex << hash;
  // The physics runtime has a single pointer for each of these hooks. Once the shutdown has run,
  // the first has to be null again, or physics would call into a module that has ended.
  EXPECT_EQ(GetPhysicsRuntime().beforeStepHook, &BeforePhysicsStep);
  EXPECT_EQ(GetPhysicsRuntime().lateHook, &PhysicsStepFinished);
  EXPECT_TRUE(Holds(GetFrameScheduler().preGraphFunctions, &UpdateBridgeDeltaTime));
  ASSERT_NE(GetAnimationPhysicsBridge(), nullptr);
  EXPECT_TRUE(AnimationSystemExists());
  EXPECT_NE(GetAnimationUpdater(AnimationUpdaterKind::Driver), nullptr);
  // The component updater is not a separate object: it is the component part's own advance job,
  // found under its kind.
  EXPECT_EQ(GetAnimationUpdater(AnimationUpdaterKind::Component), GetAnimationComponentPart()->advanceJob);
  EXPECT_NE(GetAnimationUpdateJobNode(), nullptr);

  // The request only arranges for the shutdown to happen later. The system has to survive the call
  // because the script that made it is still running.
  ASSERT_TRUE(RequestAnimationShutdown());
  EXPECT_NE(GetAnimationSystem(), nullptr) << "nothing happens inside the call";
  // The frame end: every function after the graph, as the frame runs them.
  ASSERT_TRUE(AddPostGraphFunction(&Marker));
  g_markerRuns = 0;
  const EngineArray& post = GetFrameScheduler().postGraphFunctions;
  // The count is read again on every turn through the reference, because a function in the list
  // may change the list while it is walked. The marker has to run exactly once, so it is neither
  // skipped nor repeated by such a change.
  for (int32_t i = 0; i < post.count; ++i) ArrayAt<FrameScheduler::PlainFunction>(post, i)();
  EXPECT_EQ(g_markerRuns, 1) << "the shutdown skipped no other function";
  EXPECT_EQ(GetAnimationSystem(), nullptr);
  EXPECT_FALSE(AnimationSystemExists());
  EXPECT_EQ(GetPhysicsRuntime().beforeStepHook, nullptr);
  EXPECT_EQ(GetAnimationUpdater(AnimationUpdaterKind::Driver), nullptr);
  EXPECT_EQ(GetAnimationUpdateJobNode(), nullptr);
  for (uint32_t hash : functions) EXPECT_EQ(environment_.HandlerCount(hash), 0);
  // The system is already gone at this point. The regular shutdown still has to run through, and
  // the module has to be ready for another Init after it.
  AnimationModule::Shutdown(nullptr);
  // The scheduler outlives this test, so the marker is taken out by hand.
  RemovePostGraphFunction(&Marker);
  EXPECT_FALSE(AnimationRuntime::HasMemoryFunctions());
  ASSERT_TRUE(AnimationModule::Init(nullptr)) << "the module starts again";
  AnimationModule::Shutdown(nullptr);
}

}  // namespace
}  // namespace engine
