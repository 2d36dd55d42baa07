#include "script/utility/step_sequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "engine/log_capture.h"
#include "engine/time.h"
#include "platform/os/keyboard.h"
#include "script/utility/runtime_unit.h"

namespace script {
namespace {

struct ManualTimer {
  int64_t ticks = 0;
  static int64_t Read(void* self) { return static_cast<ManualTimer*>(self)->ticks; }
  void SetMs(int64_t ms) { ticks = ms * 1000000; }
};

class StepSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    timer_.SetMs(100000);
    engine::SetTimerSource(&ManualTimer::Read, &timer_);
    ClearStepLists();
    RunDeferredSequenceFinishes();
    engine::platform::TakeKeyboardEvents();
  }
  void TearDown() override {
    RunDeferredSequenceFinishes();
    engine::SetTimerSource(nullptr);
  }
  ManualTimer timer_;
};

template <class T>
std::shared_ptr<T> Add(StepSequence& sequence) {
  auto step = std::make_shared<T>();
  sequence.AddStep(step);
  return step;
}

TEST_F(StepSequenceTest, APositiveCodeBackdatesTheStepAndANegativeOneMarksItFailed) {
  auto sequence = StepSequence::Create();
  auto first = Add<PlainStep>(*sequence);
  auto second = Add<PlainStep>(*sequence);
  sequence->Start();
  DispatchStepEvent(kStepEventPlain, "joined", "", 250);
  EXPECT_EQ(first->DoneTick(), 100000 - 250);
  EXPECT_FALSE(first->Failed());
  EXPECT_TRUE(first->HasCode());
  EXPECT_NE(first->Description().View().find("250"), std::string_view::npos);
  EXPECT_FALSE(second->Done());  // began only now: the same dispatch does not reach it
  timer_.SetMs(100040);
  DispatchStepEvent(kStepEventPlain, "left", "", -1);
  EXPECT_TRUE(second->Failed());
  EXPECT_EQ(sequence->GetState(), StepSequence::Finished);
  const std::string report(sequence->Report().View());
  EXPECT_NE(report.find("+290 ms"), std::string::npos) << report;
  EXPECT_NE(report.find("total 290 ms"), std::string::npos) << report;
}

TEST_F(StepSequenceTest, TimeOutRunsFromTheFirstCompletionUnlessMeasuredFromStart) {
  for (bool fromStart : {false, true}) {
    timer_.SetMs(100000);
    auto sequence = StepSequence::Create();
    sequence->timeoutMs = 5000;
    sequence->measureFromStart = fromStart;
    Add<PlainStep>(*sequence);
    auto never = Add<TextContainsStep>(*sequence);
    never->pattern = "never";
    sequence->Start();
    EXPECT_EQ(sequence->DeadlineTick(), fromStart ? 105000 : 0);
    timer_.SetMs(110000);
    RaiseStepTick();
    if (fromStart) {
      EXPECT_EQ(sequence->GetState(), StepSequence::Finished);
      continue;
    }
    EXPECT_EQ(sequence->GetState(), StepSequence::Running);
    DispatchStepEvent(kStepEventPlain, "", "", 0);
    EXPECT_EQ(sequence->DeadlineTick(), 115000);
    timer_.SetMs(115000);
    RaiseStepTick();
    EXPECT_EQ(sequence->GetState(), StepSequence::Running);
    timer_.SetMs(115001);
    RaiseStepTick();
    EXPECT_EQ(sequence->GetState(), StepSequence::Finished);
    EXPECT_NE(std::string(sequence->Report().View()).find("Text not completed"), std::string::npos);
    EXPECT_EQ(ActiveStepCount(), 0);
  }
}

// The start, each completed step and the report are information lines; the
// report written by a stop leaves the report text empty, and stopping an idle
// sequence writes none.
TEST_F(StepSequenceTest, StartStepsAndTheStopReportAreInformationLines) {
  engine::LogCapture log;
  auto sequence = StepSequence::Create();
  sequence->name = "boot";
  Add<PlainStep>(*sequence);
  Add<TextContainsStep>(*sequence)->pattern = "never";
  const auto stepsLines = [&log] {
    std::vector<engine::LogEntry> lines;
    for (const engine::LogEntry& e : log.Entries())
      if (e.category == "steps") lines.push_back(e);
    return lines;
  };
  sequence->Start();
  DispatchStepEvent(kStepEventPlain, "joined", "", 0);
  sequence->Stop();
  std::vector<engine::LogEntry> lines = stepsLines();
  ASSERT_EQ(lines.size(), 3u);
  for (const engine::LogEntry& e : lines) EXPECT_EQ(e.level, 3u) << e.text;
  EXPECT_NE(lines[0].text.find("started"), std::string::npos) << lines[0].text;
  EXPECT_NE(lines[1].text.find("[boot]"), std::string::npos) << lines[1].text;
  EXPECT_NE(lines[2].text.find("Step sequence report \"boot\""), std::string::npos) << lines[2].text;
  EXPECT_TRUE(sequence->Report().Empty());
  EXPECT_EQ(sequence->GetState(), StepSequence::Idle);
  sequence->Stop();
  EXPECT_EQ(stepsLines().size(), 3u);
}

TEST_F(StepSequenceTest, FinishedCallbackRunsFromTheQueueAndTheSequenceLivesUntilThen) {
  int finished = 0;
  std::weak_ptr<StepSequence> weak;
  {
    auto sequence = StepSequence::Create();
    weak = sequence;
    sequence->onFinished = [&](StepSequence& s) {
      ++finished;
      EXPECT_EQ(s.GetState(), StepSequence::Idle);
    };
    Add<TickStep>(*sequence);
    sequence->Start();
    EXPECT_EQ(RunningSequenceCount(), 1);
    RaiseStepTick();
    EXPECT_EQ(sequence->GetState(), StepSequence::Finished);
    EXPECT_EQ(finished, 0);
  }
  EXPECT_FALSE(weak.expired());  // a finished sequence holds itself
  EXPECT_EQ(RunDeferredSequenceFinishes(), 1);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(RunningSequenceCount(), 0);
  EXPECT_EQ(RunDeferredSequenceFinishes(), 0);
}

TEST_F(StepSequenceTest, TheFrameTimesOutAndFinishesTheSequencesWhileTheUnitIsUp) {
  ASSERT_TRUE(RegisterSequenceClasses());
  int finished = 0;
  auto sequence = StepSequence::Create();
  sequence->onFinished = [&](StepSequence&) { ++finished; };
  sequence->timeoutMs = 5000;
  sequence->measureFromStart = true;
  Add<TextContainsStep>(*sequence)->pattern = "never";
  sequence->Start();
  engine::RunPostFrameCallbacks();
  EXPECT_EQ(sequence->GetState(), StepSequence::Running);
  timer_.SetMs(105001);
  engine::RunPostFrameCallbacks();  // timed out, and its finish ran in the same frame
  EXPECT_EQ(sequence->GetState(), StepSequence::Idle);
  EXPECT_EQ(finished, 1);

  UnregisterSequenceClasses();
  auto ticked = StepSequence::Create();
  Add<TickStep>(*ticked);
  ticked->Start();
  engine::RunPostFrameCallbacks();
  EXPECT_EQ(ticked->GetState(), StepSequence::Running);
  ticked->Stop();
}

// Sequences hold themselves while they run or wait for their finish; once
// their library clears the lists, nothing else could let them go.
TEST_F(StepSequenceTest, ClearingTheListsLetsGoOfRunningAndFinishedSequencesTheirOwnersDropped) {
  int finished = 0;
  std::weak_ptr<StepSequence> running, done;
  {
    auto waiting = StepSequence::Create();
    Add<TextContainsStep>(*waiting)->pattern = "never";
    waiting->Start();
    running = waiting;
    auto ticked = StepSequence::Create();
    ticked->onFinished = [&](StepSequence&) { ++finished; };
    Add<TickStep>(*ticked);
    ticked->Start();
    RaiseStepTick();
    ASSERT_EQ(ticked->GetState(), StepSequence::Finished);
    done = ticked;
  }
  EXPECT_FALSE(running.expired());
  EXPECT_FALSE(done.expired());
  ClearStepLists();
  EXPECT_TRUE(running.expired());
  EXPECT_TRUE(done.expired());
  EXPECT_EQ(RunDeferredSequenceFinishes(), 0);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(RunningSequenceCount(), 0);
  EXPECT_EQ(ActiveStepCount(), 0);
}

TEST_F(StepSequenceTest, AFinishPostedForAStoppedAndDroppedSequenceIsSkipped) {
  int finished = 0;
  {
    auto sequence = StepSequence::Create();
    sequence->onFinished = [&](StepSequence&) { ++finished; };
    Add<PlainStep>(*sequence);
    sequence->Start();
    DispatchStepEvent(kStepEventPlain, "", "", 0);
    sequence->Stop();
  }
  EXPECT_EQ(RunDeferredSequenceFinishes(), 0);
  EXPECT_EQ(finished, 0);
}

TEST_F(StepSequenceTest, ASignalStepPressesAndReleasesCapsLock) {
  auto sequence = StepSequence::Create();
  Add<PlainStep>(*sequence)->signal = true;
  Add<PlainStep>(*sequence);
  sequence->Start();
  DispatchStepEvent(kStepEventPlain, "", "", 0);
  const auto events = engine::platform::TakeKeyboardEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].virtualKey, 0x14);
  EXPECT_EQ(events[0].scanCode, 0x45);
  EXPECT_EQ(events[0].flags, 1u);
  EXPECT_EQ(events[1].flags, 3u);
  DispatchStepEvent(kStepEventPlain, "", "", 0);
  EXPECT_TRUE(engine::platform::TakeKeyboardEvents().empty());
}

TEST_F(StepSequenceTest, ContextStepsMatchWhatAnEarlierStepCaptured) {
  auto sequence = StepSequence::Create();
  auto capture = Add<ContextCaptureStep>(*sequence);
  capture->pattern = "Door";
  auto reach = Add<TextEqualsStep>(*sequence);  // empty pattern: the context
  auto pair = Add<ContextPairStep>(*sequence);
  pair->pattern = "open";
  pair->matchContext = true;
  pair->secondPattern = "by player";
  sequence->Start();

  DispatchStepEvent(kStepEventObject, "gate_7", "WindowClass", 0);  // class does not match
  EXPECT_FALSE(capture->Done());
  DispatchStepEvent(kStepEventObject, "gate_7", "SlidingDoor", 0);
  EXPECT_EQ(sequence->context.View(), "gate_7");
  DispatchStepEvent(kStepEventReached, "gate_8", "", 0);
  EXPECT_FALSE(reach->Done());
  DispatchStepEvent(kStepEventReached, "gate_7", "", 0);
  EXPECT_TRUE(reach->Done());
  struct Case {
    const char* first;
    const char* second;
    bool completes;
  };
  const Case cases[] = {
      {"close", "gate_7 by player", false},  // first text differs
      {"open", "gate_8 by player", false},   // context missing
      {"open", "gate_7 by npc", false},      // second pattern missing
      {"open", "gate_7 by player", true},
  };
  for (const Case& c : cases) {
    DispatchStepEvent(kStepEventPair, c.first, c.second, 0);
    EXPECT_EQ(pair->Done(), c.completes) << c.first << " " << c.second;
  }
  EXPECT_EQ(sequence->GetState(), StepSequence::Finished);
  RunDeferredSequenceFinishes();
  EXPECT_FALSE(pair->Done());  // reset by Finish
  EXPECT_EQ(sequence->GetState(), StepSequence::Idle);
}

TEST_F(StepSequenceTest, TwoSequencesWaitingOnOneKeyBothComplete) {
  auto a = StepSequence::Create();
  auto b = StepSequence::Create();
  auto stepA = Add<TextContainsStep>(*a);
  auto stepB = Add<TextContainsStep>(*b);
  stepB->pattern = "level";
  Add<PlainStep>(*a);
  a->Start();
  b->Start();
  EXPECT_EQ(ActiveStepCount(), 2);
  DispatchStepEvent(kStepEventText, "level loaded", "", 0);
  EXPECT_TRUE(stepA->Done());
  EXPECT_TRUE(stepB->Done());
  EXPECT_EQ(a->GetState(), StepSequence::Running);
  EXPECT_EQ(b->GetState(), StepSequence::Finished);
  EXPECT_TRUE(SequencesWereUsed());
  a->Stop();
  EXPECT_EQ(ActiveStepCount(), 0);
  EXPECT_FALSE(a->IsActive());
}

// The view a view-change step watches, as the view module would report it.
StepViewSample g_view;
bool g_haveView = true;
bool ReadTestView(engine::ScriptObject* object, StepViewSample* out) {
  if (object != nullptr || !g_haveView) return false;
  *out = g_view;
  return true;
}

TEST_F(StepSequenceTest, AViewChangeStepCompletesOnceItsViewTurnedOrMovedFarEnough) {
  g_view = {{0, 0, 0}, {0, 0, 1}, FormatStepViewIdentity(&g_view)};
  g_haveView = true;
  SetStepViewReader(&ReadTestView);
  auto sequence = StepSequence::Create();
  auto step = Add<ViewChangeStep>(*sequence);
  step->distanceThreshold = 5.0f;
  step->angleThreshold = 30.0f;
  sequence->Start();
  EXPECT_TRUE(ViewMotionTrackingRestarts());

  g_view.position = {3, 0, 0};
  g_view.direction = {0.0f, 0.3f, 1.0f};  // about 17 degrees
  DispatchStepEvent(kStepEventView, g_view.identity.View(), "", 0);
  EXPECT_FALSE(step->Done());
  g_view.position = {3, 4, 0};  // 5 away
  DispatchStepEvent(kStepEventView, "view of another camera", "", 0);
  EXPECT_FALSE(step->Done());
  DispatchStepEvent(kStepEventView, g_view.identity.View(), "", 0);
  ASSERT_TRUE(step->Done());
  EXPECT_NE(step->Description().View().find("moved 5.00"), std::string_view::npos) << step->Description().View();

  // Turning alone completes too, and says by how much.
  sequence->Stop();
  g_view.position = {0, 0, 0};
  g_view.direction = {0, 0, 1};
  sequence->Start();
  g_view.direction = {1, 0, 0};
  DispatchStepEvent(kStepEventView, g_view.identity.View(), "", 0);
  ASSERT_TRUE(step->Done());
  EXPECT_NE(step->Description().View().find("turned 90.0"), std::string_view::npos) << step->Description().View();
  SetStepViewReader(nullptr);
}

TEST_F(StepSequenceTest, AViewChangeStepWithoutAViewSaysSoAndNeverCompletes) {
  g_view = {{0, 0, 0}, {0, 0, 1}, FormatStepViewIdentity(&g_view)};
  g_haveView = false;
  SetStepViewReader(&ReadTestView);
  auto sequence = StepSequence::Create();
  auto step = Add<ViewChangeStep>(*sequence);
  sequence->Start();
  EXPECT_EQ(step->Description().View(), "no view to watch");
  g_haveView = true;
  g_view.position = {100, 0, 0};
  DispatchStepEvent(kStepEventView, g_view.identity.View(), "", 0);
  EXPECT_FALSE(step->Done());
  sequence->Stop();  // a running sequence holds itself
  SetStepViewReader(nullptr);
}

}  // namespace
}  // namespace script
