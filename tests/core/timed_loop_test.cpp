#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/timed_loop.h"
#include "engine/log.h"
#include "engine/time.h"

namespace engine {
namespace {

TEST(TimedLoopTest, RunsAtOnceWhenSwitchedOnThenEveryTwentyMillisecondsUntilSwitchedOff) {
  struct Case {
    uint32_t startMs;
    std::vector<uint32_t> steps;
    std::vector<bool> ran;
  };
  const Case cases[] = {
      {100, {100, 105, 119, 120, 125, 140, 200}, {true, false, false, true, false, true, true}},
      // The millisecond tick wraps: the period is an unsigned difference.
      {0xfffffff0u, {0xfffffff0u, 0xfffffffeu, 3u, 4u, 23u, 24u}, {true, false, false, true, false, true}},
  };
  for (const Case& c : cases) {
    TimedCallbackLoop loop;
    int32_t runs = 0;
    loop.Callbacks().Add([&] { ++runs; });
    EXPECT_FALSE(loop.Step(c.startMs));  // off: nothing runs
    loop.SetActive(true);
    int32_t expected = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(loop.Step(c.steps[i]), c.ran[i]) << c.startMs << " step " << i;
      expected += c.ran[i] ? 1 : 0;
    }
    EXPECT_EQ(runs, expected);
    loop.SetActive(false);
    EXPECT_FALSE(loop.Step(c.steps.back() + 1000));
    // On again: the first step runs whatever the time since the last run.
    loop.SetActive(true);
    EXPECT_TRUE(loop.Step(c.steps.back() + 1001));
    EXPECT_EQ(runs, expected + 1);
    EXPECT_EQ(loop.RunCount(), static_cast<uint64_t>(expected + 1));
  }
}

TEST(TimedLoopTest, EntriesAreRemovedByTheirKeyAndARunningOneMaySwitchTheLoopOff) {
  TimedCallbackLoop loop;
  std::vector<int> order;
  loop.Callbacks().AddWithKey(7, [&] { order.push_back(7); });
  loop.Callbacks().AddWithKey(9, [&] {
    order.push_back(9);
    loop.SetActive(false);
  });
  loop.SetActive(true);
  EXPECT_TRUE(loop.Step(0));
  EXPECT_FALSE(loop.Step(100));  // the entry switched it off
  loop.SetActive(true);
  EXPECT_TRUE(loop.Callbacks().Remove(9));
  EXPECT_TRUE(loop.Step(100));
  EXPECT_EQ(order, (std::vector<int>{7, 9, 7}));
}

// The frame tick steps the job system's loop with the engine timer.
struct HandClock {
  int64_t ns = 0;
  static int64_t Read(void* context) { return static_cast<HandClock*>(context)->ns; }
};

void NoGraph() {}

TEST(TimedLoopTest, TheFrameTickDrivesTheLoopFromTheEngineTimer) {
  HandClock clock;
  clock.ns = 5'000'000'000;
  SetTimerSource(&HandClock::Read, &clock);
  SetFrameGraphEntry(&NoGraph);
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  const float maxRate = MaxFrameRate.Value(), backgroundRate = BackgroundMaxFrameRate.Value();
  MaxFrameRate.SetValue(0.0f);
  BackgroundMaxFrameRate.SetValue(0.0f);
  int32_t runs = 0;
  const int32_t key = TimedLoopCallbacks().Add([&] { ++runs; });
  TimedLoop().SetActive(true);
  // Frames 8 ms apart: runs at 0, 24 (the first frame 20 ms or more after
  // the last run), 48 and 72 ms.
  for (int frame = 0; frame < 10; ++frame) {
    TickFrame();
    clock.ns += 8'000'000;
  }
  TimedLoop().SetActive(false);
  TickFrame();
  EXPECT_EQ(runs, 4);
  TimedLoopCallbacks().Remove(key);
  SetFrameGraphEntry(nullptr);
  SetTimerSource(nullptr);
  ResetFramePacing();
  SetLogLevelLimit(logLimit);
  MaxFrameRate.SetValue(maxRate);
  BackgroundMaxFrameRate.SetValue(backgroundRate);
}

}  // namespace
}  // namespace engine
