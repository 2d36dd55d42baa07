/*
 * Exercises the scriptable interval timer and stopwatch against a clock that the tests move by
 * hand. The fixture installs its own VM and environment, points the timer source at ticks_, and
 * gives the timer class handlers that append to events_. A test invokes members by hash, moves
 * time with Frame, and compares the text from Events, which empties the log so that a check covers
 * just what happened since the previous one. The stopwatch test reuses the fixture but moves
 * ticks_ directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/script/script_environment.h"
#include "engine/time.h"
#include "gameobjects/components/component_classes.h"
#include "gameobjects/components/interval_timer.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

// Hashes given to InvokeByHash and SetProperty. The stopwatch answers to the same start, stop,
// elapsed and running hashes as the timer.
constexpr uint32_t kStart = 0x2670932fu;
constexpr uint32_t kStop = 0xee01a807u;
constexpr uint32_t kPause = 0xe8a74861u;
constexpr uint32_t kResume = 0xa8384440u;
constexpr uint32_t kElapsed = 0x712fe26fu;
constexpr uint32_t kRunning = 0xcebadca7u;
constexpr uint32_t kInterval = 0x82ee5383u;
constexpr uint32_t kLimit = 0xd6a6f36au;

// The context is the address of ticks_, so a change to that field shows at the next reading.
int64_t ReadTicks(void* context) { return *static_cast<int64_t*>(context); }

// A timer object of a class registered in the test's VM, a hand-driven
// clock, and the events the timer raised as text.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous VM and environment are kept so that TearDown can put them back for whatever
    // runs next in the process.
    previousVm_ = SetScriptVm(&vm_);
    previousEnvironment_ = SetScriptEnvironment(&environment_);
    SetTimerSource(&ReadTicks, &ticks_);
    timerClass_ = vm_.CreateClass("IntervalTimer");
    IntervalTimerClassHandler(timerClass_.Get());
    struct Named {
      uint32_t hash;
      const char* name;
    };
    for (Named n : {Named{timer_events::Started, "started"}, Named{timer_events::Stopped, "stopped"},
                    Named{timer_events::Paused, "paused"}, Named{timer_events::Resumed, "resumed"},
                    Named{timer_events::Finished, "finished"}}) {
      // The handler runs long after this loop, so it captures its own copy of the name.
      std::string name = n.name;
      vm_.ImplementMember(timerClass_->Scope(), n.hash, [this, name](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
        events_.push_back(name);
        return false;
      });
    }
    vm_.ImplementMember(timerClass_->Scope(), timer_events::Tick,
                        [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                          if (argc == 2) {
                            // Logs firing number and scheduled time, not the time of the frame:
                            // with a 300 ms interval and 200 ms frames, the first firing comes at
                            // 400 ms but reads 1@300.
                            events_.push_back(std::to_string(argv[0].AsInt()) + "@" + std::to_string(argv[1].AsInt()));
                          }
                          // Runs after the firing is logged, so events raised by the hook follow
                          // it in the text.
                          if (onTick_) onTick_();
                          return false;
                        });
    // Settle the tick's own last reading on this test's clock.
    IntervalTimerTick();
    vm_.CreateObject(vm_.ObjectAllocator(), timerClass_, &timer_);
    state_ = IntervalTimerOf(timer_.Get());
  }
  void TearDown() override {
    // The timer is released while its VM, environment and clock are still installed.
    timer_.Reset();
    SetTimerSource(nullptr);
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
  }
  void Call(uint32_t member) {
    ScriptValue result;
    vm_.InvokeByHash(timer_.Get(), member, 0, nullptr, &result);
  }
  ScriptValue CallResult(uint32_t member) {
    ScriptValue result;
    vm_.InvokeByHash(timer_.Get(), member, 0, nullptr, &result);
    return result;
  }
  void SetInt(uint32_t property, int32_t value) {
    ScriptValue v = ScriptValue::FromInt(value);
    vm_.SetProperty(timer_.Get(), property, &v);
  }
  // Advances the engine clock and runs the per-frame tick.
  void Frame(int64_t ms) {
    // Ticks are nanoseconds. Tests that need exact firing times use steps of at most 500 ms,
    // because the tick cuts longer ones to that.
    ticks_ += ms * 1000000;
    IntervalTimerTick();
  }
  std::string Events() {
    std::string text;
    for (const std::string& e : events_) text += (text.empty() ? "" : " ") + e;
    events_.clear();
    return text;
  }

  int64_t ticks_ = 7'000'000'000;
  // Declared ahead of environment_, which takes its address, and of the refs, which are therefore
  // destroyed before it.
  ScriptVm vm_;
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previousEnvironment_ = nullptr;
  ClassRef timerClass_;
  ScriptRef timer_;
  IntervalTimerState* state_ = nullptr;
  std::vector<std::string> events_;
  std::function<void()> onTick_;
};

TEST_F(TimerTest, DefaultsFireEverySecondAndNeverFinish) {
  ASSERT_NE(state_, nullptr);
  Call(kStart);
  for (int i = 0; i < 10; ++i) Frame(250);
  EXPECT_EQ(Events(), "started 1@1000 2@2000");
  for (int i = 0; i < 40; ++i) Frame(500);
  // 2500 ms plus 40 x 500 ms is 22500 ms, hence 22 whole seconds.
  EXPECT_EQ(state_->fireCount, 22);
  EXPECT_TRUE(state_->running);
}

TEST_F(TimerTest, LimitEndsTheTimer) {
  SetInt(kInterval, 300);
  SetInt(kLimit, 1000);
  Call(kStart);
  for (int i = 0; i < 6; ++i) Frame(200);
  EXPECT_EQ(Events(), "started 1@300 2@600 3@900 finished");
  EXPECT_FALSE(CallResult(kRunning).AsBool());
  EXPECT_EQ(CallResult(kElapsed).AsInt(), 900);  // stopped: fireCount x interval
  EXPECT_EQ(ActiveTimerCount(), 0);

  // A limit of 0 is a real limit: the first tick finishes the timer even though no time has
  // passed.
  SetInt(kLimit, 0);
  Call(kStart);
  Frame(0);
  EXPECT_EQ(Events(), "started finished");
}

TEST_F(TimerTest, ClockStepsAreCappedButCatchUpIsNot) {
  const int64_t before = TimerClock();
  Frame(2000);
  EXPECT_EQ(TimerClock() - before, 500);
  TimerClockMark();
  ticks_ += 3000 * 1000000LL;
  TimerClockCatchUp();
  EXPECT_EQ(TimerClock() - before, 3500);
  // The catch-up did not move the tick's own last reading, so the same 3000 ms is seen again and
  // adds 500.
  IntervalTimerTick();  // the tick's own gap, capped
  EXPECT_EQ(TimerClock() - before, 4000);
}

TEST_F(TimerTest, PausesShiftFiringsAndRestartsEndCatchUp) {
  Call(kStart);
  Frame(400);
  Call(kPause);
  Frame(300);
  Call(kPause);  // the pause start moves: the 300 ms before it ran
  Frame(500);
  Call(kResume);
  EXPECT_EQ(CallResult(kElapsed).AsInt(), 700);
  Frame(300);
  EXPECT_EQ(Events(), "started paused paused resumed 1@1000");

  // Resuming a running timer changes no time.
  Call(kResume);
  EXPECT_EQ(CallResult(kElapsed).AsInt(), 1000);
  EXPECT_EQ(Events(), "resumed");

  // A tick member that restarts its timer ends the catch-up loop.
  onTick_ = [this] {
    onTick_ = nullptr;
    Call(kStart);
  };
  // At 1500 ms elapsed with one firing done, the next is due at 2 x 100 ms. Without the restart,
  // the loop would have gone on to later firings.
  SetInt(kInterval, 100);
  Frame(500);
  EXPECT_EQ(Events(), "2@200 started");
  EXPECT_EQ(state_->fireCount, 0);
  Frame(200);
  EXPECT_EQ(Events(), "1@100 2@200");
}

TEST_F(TimerTest, RefusedIntervalsAndStartsOfPausedTimers) {
  SetInt(kInterval, 0);
  EXPECT_NE(vm_.GetError().code, 0);
  SetInt(kInterval, -5);
  EXPECT_EQ(state_->interval, 1000);

  Call(kPause);
  Call(kStart);  // a start ends the pause
  EXPECT_FALSE(state_->paused);
  Frame(500);
  Frame(500);
  EXPECT_EQ(Events(), "paused started 1@1000");

  // Stopping while paused counts the pause; the stopped time is the firings'.
  Frame(400);
  Call(kPause);
  Frame(300);
  Call(kStop);
  // One firing x 1000 ms; the 400 ms run since then and the 300 ms pause do not show.
  EXPECT_EQ(CallResult(kElapsed).AsInt(), 1000);
  EXPECT_EQ(Events(), "paused stopped");
}

TEST_F(TimerTest, DestroyedOwnerLeavesTheList) {
  Call(kStart);
  const int32_t live = ActiveTimerCount();
  // Kills the owner from inside its own firing, while the tick is still working on that timer.
  onTick_ = [this] { vm_.KillObject(timer_.Get()); };
  Frame(500);
  Frame(500);
  EXPECT_EQ(Events(), "started 1@1000");
  // Drops the test's own reference; the count is compared after one more tick has run.
  timer_.Reset();
  Frame(500);
  EXPECT_EQ(ActiveTimerCount(), live - 1);
}

class StopwatchTest : public TimerTest {};

TEST_F(StopwatchTest, RunsFromCreationAndKeepsItsReading) {
  ClassRef watchClass = vm_.CreateClass("Stopwatch");
  StopwatchClassHandler(watchClass.Get());
  ScriptRef watch;
  vm_.CreateObject(vm_.ObjectAllocator(), watchClass, &watch);
  ScriptValue result;
  vm_.InvokeByHash(watch.Get(), kRunning, 0, nullptr, &result);
  EXPECT_TRUE(result.AsBool());
  // No tick runs in this test, so the watch's time does not depend on IntervalTimerTick, and the
  // 1000 ms step below is not capped.
  ticks_ += 500'000'000;
  vm_.InvokeByHash(watch.Get(), kStart, 0, nullptr, &result);  // keeps the first start
  ticks_ += 1'000'000'000;
  vm_.InvokeByHash(watch.Get(), kElapsed, 0, nullptr, &result);
  // The reading is in seconds as a float: 0.5 + 1.0, whereas a restart at the second start would
  // give 1.0.
  EXPECT_FLOAT_EQ(result.AsFloat(), 1.5f);
  vm_.InvokeByHash(watch.Get(), kStop, 0, nullptr, &result);
  EXPECT_FLOAT_EQ(result.AsFloat(), 1.5f);
  ticks_ += 2'000'000'000;
  // Once stopped, the reading is frozen, and a second stop returns it again instead of taking a
  // new one at 3.5.
  for (uint32_t member : {kElapsed, kStop}) {
    vm_.InvokeByHash(watch.Get(), member, 0, nullptr, &result);
    EXPECT_FLOAT_EQ(result.AsFloat(), 1.5f);
  }
  vm_.InvokeByHash(watch.Get(), kRunning, 0, nullptr, &result);
  EXPECT_FALSE(result.AsBool());
}

}  // namespace
}  // namespace engine
