#include "core/jobs/script_call_pump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jobs/job_globals.h"
#include "core/jobs/frame_tick.h"
#include "engine/application.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "engine/run_report.h"
#include "engine/startup/hook_lists.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"

namespace engine {
namespace {

using namespace engine::literals;

struct Delivery {
  uint64_t frame;  // the application's frame count when the member ran
  int32_t value;
};

// The program's frame function over an installed VM whose target records
// every delivery of its member.
class ScriptCallPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logLimit = GetLogLevelLimit();
    SetLogLevelLimit(4);
    frameRate = MaxFrameRate.Value();
    MaxFrameRate.SetValue(0.0f);  // no pacing: the frames run back to back
    previousVm = SetScriptVm(&vm);
    targetClass = vm.CreateClass("PumpTarget");
    member = ScriptVm::DeclareMember(targetClass->Scope(), "onCall"_nh, nullptr);
    vm.ImplementMember(targetClass->Scope(), "onCall"_nh,
                       [this](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         EXPECT_EQ(self, target.Get()) << "only the live target hears its calls";
                         if (argc == 1 && argv[0].Is(ScriptValueTag::Int)) {
                           deliveries.push_back({app != nullptr ? app->FrameCount() : 0, argv[0].AsInt()});
                         }
                         return false;
                       });
    vm.CreateObject(vm.ObjectAllocator(), targetClass, &target);
    registry.Set<HookLists>(NewService<HookLists>());
  }
  void TearDown() override {
    target.Reset();
    vm.EventQueue().Clear();
    SetScriptVm(previousVm);
    registry.DestroyAll();
    MaxFrameRate.SetValue(frameRate);
    SetLogLevelLimit(logLimit);
  }

  uint32_t logLimit = 0;
  float frameRate = 0.0f;
  ServiceRegistry registry;
  Application* app = nullptr;
  ScriptVm vm;
  ScriptVm* previousVm = nullptr;
  ClassRef targetClass;
  uint32_t member = InvalidMemberHandle;
  ScriptRef target;
  std::vector<Delivery> deliveries;
};

TEST_F(ScriptCallPumpTest, CallsOfEachFrameRunThatFrameOrTheNextAndCallsToAGoneTargetAreDropped) {
  constexpr uint64_t Frames = 6;
  Application application(&registry);
  app = &application;
  application.SetHeadless(true);
  application.SetFrameLimit(Frames);
  InstallFrameTick(application);

  // One call before the frame graph and one after the frame: value 2f and
  // 2f + 1 in frame f.
  application.FrameBeginCallbacks().Add([this](Application& a) {
    PostScriptEventInt(&vm.EventQueue(), target.Get(), member, static_cast<int32_t>(2 * a.FrameCount()));
  });
  application.FrameEndCallbacks().Add([this](Application& a) {
    PostScriptEventInt(&vm.EventQueue(), target.Get(), member, static_cast<int32_t>(2 * a.FrameCount() + 1));
  });
  // In frame 2 a call goes to an object that is destroyed before the pump;
  // the call holds a count on its argument, which the drop must let go.
  const int64_t liveBefore = vm.ObjectAllocator()->LiveObjects();
  application.FrameBeginCallbacks().Add([this](Application& a) {
    if (a.FrameCount() != 2) return;
    ScriptRef doomed, argument;
    vm.CreateObject(vm.ObjectAllocator(), targetClass, &doomed);
    vm.CreateObject(vm.ObjectAllocator(), targetClass, &argument);
    EXPECT_TRUE(PostScriptEventObject(&vm.EventQueue(), doomed.Get(), member, argument.Get()));
    vm.KillObject(doomed.Get());
  });

  TakeRunReport();
  StartupDescriptor descriptor;
  ASSERT_EQ(RunEngine(application, descriptor), RunEngineOk);
  std::string printed;
  for (const std::string& line : TakeRunReport()) printed += line + "\n";

  // Every call but the last frame's end-of-frame one ran, in order, in its
  // own frame (before the graph) or the next one (after the frame).
  ASSERT_EQ(deliveries.size(), 2 * Frames - 1);
  for (size_t i = 0; i < deliveries.size(); ++i) {
    const Delivery& d = deliveries[i];
    EXPECT_EQ(d.value, static_cast<int32_t>(i));
    EXPECT_EQ(d.frame, static_cast<uint64_t>(d.value / 2) + static_cast<uint64_t>(d.value % 2)) << d.value;
  }
  EXPECT_EQ(vm.EventQueue().PendingCount(), 1);
  EXPECT_EQ(vm.ObjectAllocator()->LiveObjects(), liveBefore) << "the dropped call released what it held";

  const ScriptCallPumpStats stats = GetScriptCallPumpStats();
  EXPECT_EQ(stats.pumps, static_cast<int64_t>(Frames));
  EXPECT_EQ(stats.delivered, static_cast<int64_t>(2 * Frames));  // the dropped one ran its handler too
  EXPECT_LE(stats.mostPending, 3);
  EXPECT_NE(printed.find("script: 12 deferred calls delivered over 6 frames, at most 3 waiting"), std::string::npos)
      << printed;
}

TEST_F(ScriptCallPumpTest, WithoutAVmNothingIsPumped) {
  PostScriptEventInt(&vm.EventQueue(), target.Get(), member, 7);
  SetScriptVm(nullptr);
  ResetScriptCallPumpStats();
  EXPECT_EQ(PumpScriptCalls(), 0);
  EXPECT_EQ(GetScriptCallPumpStats().pumps, 0);
  EXPECT_EQ(vm.EventQueue().PendingCount(), 1);
  SetScriptVm(&vm);
  EXPECT_EQ(PumpScriptCalls(), 1);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].value, 7);
}

}  // namespace
}  // namespace engine
