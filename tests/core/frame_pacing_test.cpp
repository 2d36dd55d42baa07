/*
 * Tests how a frame is timed, capped and smoothed, with a fake clock in place of the timer and of
 * sleeping, so the results do not depend on the machine. Each test advances the clock by the work
 * of a frame, calls PaceFrame and reads the global times it leaves behind. Settings and times are
 * globals, so the fixture installs the clock before it resets the pacing and restores the defaults
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "engine/time.h"

namespace engine {
namespace {

constexpr int64_t kMs = 1000000;  // timer ticks are nanoseconds

// A timer that moves only when told, plus a small step on every reading so
// that spinning gets somewhere; sleeping moves it by the time slept.
struct FakeClock {
  // Starts at five seconds, so a clock reading is never mistaken for zero.
  int64_t now = 5 * 1000 * kMs;
  int64_t stepPerRead = 1000;  // 1 microsecond
  int32_t sleeps = 0;
  int64_t slept = 0;

  static int64_t Read(void* context) {
    auto* clock = static_cast<FakeClock*>(context);
    // Moves before it returns, so a loop that polls the timer sees time pass. This is why measured
    // times run a few microseconds over the work time and the tests allow a tolerance.
    clock->now += clock->stepPerRead;
    return clock->now;
  }
  // Sleeps exactly as long as asked, so any time beyond the target comes from the polling steps.
  static void Sleep(uint32_t milliseconds, void* context) {
    auto* clock = static_cast<FakeClock*>(context);
    ++clock->sleeps;
    clock->slept += milliseconds * kMs;
    clock->now += milliseconds * kMs;
  }
};

class FramePacingTest : public testing::Test {
 protected:
  void SetUp() override {
    SetTimerSource(&FakeClock::Read, &clock_);
    SetPacingSleepFunction(&FakeClock::Sleep, &clock_);
    ResetFramePacing();
    PaceFrame();  // the first frame starts the measurement
    // The starting frame has already added to the total, so it is cleared to let tests count their
    // own frames only.
    ResetTotalTime();
    clock_.sleeps = 0;
  }
  void TearDown() override {
    SetTimerSource(nullptr);
    SetPacingSleepFunction(nullptr);
    MaxFrameRate.SetValue(DefaultMaxFrameRate);
    BackgroundMaxFrameRate.SetValue(DefaultBackgroundMaxFrameRate);
    SmoothingFrameRate.SetValue(DefaultSmoothingFrameRate);
    SmoothFrameTime.SetValue(false);
    AverageDeltaTime.SetValue(false);
    SetFixedFrameTime(0.0f);
    SetTimeScale(1.0f);
    FrameModeFlags = 0;
    ClearFlags(&EngineStateFlags, EngineStateCheckWindow);
    ResetFramePacing();
  }
  // One frame whose work took `ms` milliseconds of the fake clock.
  void Frame(double ms) {
    // Fractions of a millisecond are kept down to the nanosecond: 15.625 becomes 15625000 ticks.
    clock_.now += static_cast<int64_t>(ms * kMs);
    PaceFrame();
  }

  FakeClock clock_;
};

// Five frames of very different length must add up to 5 x 0.016 = 0.080 s.
TEST_F(FramePacingTest, FixedFrameTimeGivesTheSameDeltaWhateverTheRealTime) {
  SetFixedFrameTime(0.016f);
  int frames = 0;
  for (double ms : {5.0, 40.0, 1.0, 250.0, 16.0}) {
    Frame(ms);
    ++frames;
    EXPECT_FLOAT_EQ(FrameDeltaTime, 0.016f) << ms << " ms of real time";
    EXPECT_NEAR(MeasuredFrameTime, ms / 1000.0, 1e-4) << "the measurement still follows the clock";
  }
  EXPECT_NEAR(TotalTime, frames * 0.016f, 1e-5);
}

TEST_F(FramePacingTest, WithoutCapOrSmoothingNothingSleeps) {
  MaxFrameRate.SetValue(0.0f);
  for (double ms : {1.0, 30.0, 0.2}) {
    Frame(ms);
    EXPECT_NEAR(FrameDeltaTime, ms / 1000.0, 1e-4);
  }
  EXPECT_EQ(clock_.sleeps, 0);
}

// The target is the longer of the work and the cap's period. At 60 per second, 5 ms of work is
// stretched to 16.67 ms; at 100 per second, 20 ms of work already exceeds the 10 ms period and
// stays as it is. A background cap of 0 leaves the normal cap in force.
TEST_F(FramePacingTest, CapSleepsThenSpinsUpToTheTarget) {
  struct Case {
    float cap;
    float background;
    bool inBackground;
    double workMs;
    double targetMs;
  };
  const Case cases[] = {
      {60.0f, 30.0f, false, 5.0, 1000.0 / 60}, {60.0f, 30.0f, true, 5.0, 1000.0 / 30},
      {60.0f, 0.0f, true, 5.0, 1000.0 / 60},   {100.0f, 30.0f, false, 20.0, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cap " << c.cap << ", background " << c.background
                                    << (c.inBackground ? " (in background)" : "") << ", work " << c.workMs);
    MaxFrameRate.SetValue(c.cap);
    BackgroundMaxFrameRate.SetValue(c.background);
    if (c.inBackground) {
      SetFlags(&EngineStateFlags, EngineStateCheckWindow);
    } else {
      ClearFlags(&EngineStateFlags, EngineStateCheckWindow);
    }
    clock_.sleeps = 0;
    Frame(c.workMs);
    // The lower bound allows for rounding only; the upper one leaves 0.1 ms for the last polling
    // steps.
    EXPECT_GE(MeasuredFrameTime * 1000.0, c.targetMs - 1e-3);
    EXPECT_LT(MeasuredFrameTime * 1000.0, c.targetMs + 0.1);
    EXPECT_NEAR(FrameDeltaTime, MeasuredFrameTime, 1e-6);
    // A sleep is expected only with more than a millisecond to spare: 5 + 1 is below 16.67, but 20
    // + 1 is not below 20.
    EXPECT_EQ(clock_.sleeps > 0, c.workMs + 1.0 < c.targetMs);
  }
}

// Either bit alone is enough to hold the total, while the delta goes on following the clock.
TEST_F(FramePacingTest, PausedFrameSetsTheDeltaButNotTheTotal) {
  Frame(10.0);
  const float total = TotalTime;
  for (uint32_t bits : {FrameModePaused, FrameModeRenderB}) {
    FrameModeFlags = bits;
    Frame(20.0);
    EXPECT_NEAR(FrameDeltaTime, 0.020f, 1e-4);
    EXPECT_FLOAT_EQ(TotalTime, total);
  }
  FrameModeFlags = 0;
  Frame(20.0);
  EXPECT_NEAR(TotalTime, total + 0.020f, 1e-4);
}

// Covers both ends of the clamp: a one-second frame is cut to the maximum unless the mode lifts
// it, and a 0.01 ms frame is raised to the minimum.
TEST_F(FramePacingTest, DeltaIsClampedUnlessUnclamped) {
  Frame(1000.0);
  EXPECT_FLOAT_EQ(FrameDeltaTime, MaxDeltaTime);
  FrameModeFlags = FrameModeUnclamped;
  Frame(1000.0);
  EXPECT_NEAR(FrameDeltaTime, 1.0f, 1e-4);
  FrameModeFlags = 0;
  Frame(0.01);
  EXPECT_FLOAT_EQ(FrameDeltaTime, MinDeltaTime);
  // A scale of 0 has to stop time altogether, so the minimum must not be applied to it.
  SetTimeScale(0.0f);
  Frame(10.0);
  EXPECT_EQ(FrameDeltaTime, 0.0f) << "a zero delta stays zero";
}

TEST_F(FramePacingTest, TimeScaleAndAveragedDelta) {
  SetTimeScale(2.0f);
  Frame(10.0);
  EXPECT_NEAR(FrameDeltaTime, 0.020f, 1e-4);
  SetTimeScale(1.0f);
  AverageDeltaTime.SetValue(true);
  Frame(40.0);
  // The frame before gave 20 ms after scaling and this one takes 40, so the average is 30 ms. The
  // next line shows that this average, not the raw 40, is kept as the previous delta.
  EXPECT_NEAR(FrameDeltaTime, (0.020f + 0.040f) / 2, 1e-4);
  EXPECT_FLOAT_EQ(PreviousDeltaTime, FrameDeltaTime);
}

TEST_F(FramePacingTest, AverageFrameRateOverTheLastTenFrames) {
  // Frame times of 2^-6 and 2^-5 s give exact rates of 64 and 32.
  clock_.stepPerRead = 0;
  ResetFramePacing();
  PaceFrame();  // measures 0 s: a sample at the floor's rate
  const double first = 1.0 / static_cast<double>(MinFrameTime);
  EXPECT_EQ(AverageFrameRate, static_cast<int32_t>(std::ceil(first)));
  Frame(15.625);
  EXPECT_EQ(AverageFrameRate, static_cast<int32_t>(std::ceil((first + 64) / 2))) << "two samples so far";
  // Together with the frame above these make nine samples of 64 besides the first, which fills all
  // ten places.
  for (int i = 0; i < 8; ++i) Frame(15.625);
  EXPECT_EQ(AverageFrameRate, static_cast<int32_t>(std::ceil((first + 9 * 64) / 10)));
  Frame(15.625);
  EXPECT_EQ(AverageFrameRate, 64) << "the oldest sample was replaced";
  // Nine samples of 64 and one of 32 average 60.8, which shows that the rate is rounded up.
  Frame(31.25);
  EXPECT_EQ(AverageFrameRate, 61) << "(9 x 64 + 32) / 10 rounded up";
}

// Fills the ring with equal frames, then lets a short one pull the average down slightly and
// checks that the frame is stretched to that average.
TEST_F(FramePacingTest, SmoothingWaitsTowardsTheRecentAverage) {
  // A step of one nanosecond keeps the 30 ms frames practically equal, so none falls far enough
  // below the average to sleep.
  clock_.stepPerRead = 1;
  SmoothFrameTime.SetValue(true);
  SmoothingFrameRate.SetValue(20.0f);  // samples capped at 50 ms
  for (int i = 0; i < FrameTimeRingSize; ++i) Frame(30.0);
  EXPECT_EQ(clock_.sleeps, 0) << "steady frames never wait";
  // Back to a microsecond, so that polling covers the remaining wait in few steps.
  clock_.stepPerRead = 1000;
  Frame(10.0);
  // 39 samples of 30 ms and the new one of 10 ms give 29.5 ms, so about 19.5 ms are spent waiting.
  const double goal = (39 * 30.0 + 10.0) / 40;
  EXPECT_GE(MeasuredFrameTime * 1000.0, goal - 1e-3);
  EXPECT_LT(MeasuredFrameTime * 1000.0, goal + 0.1);
  EXPECT_NEAR(FrameDeltaTime, 0.010f, 1e-4) << "the delta is the frame's own time";
}

// The total already includes the delta, so the frame spans total - delta to total. With a period
// of 1, the span 0.95 to 1.05 crosses 1.0 and 0.85 to 0.95 does not; reaching 2.5 exactly counts
// for a period of 0.5. Zero and negative periods are never crossed.
TEST_F(FramePacingTest, CrossedPeriod) {
  struct Case {
    float total;
    float delta;
    float period;
    bool crossed;
  };
  const Case cases[] = {
      {1.05f, 0.1f, 1.0f, true}, {0.95f, 0.1f, 1.0f, false}, {2.5f, 0.1f, 0.5f, true},
      {2.3f, 0.1f, 0.5f, false}, {1.0f, 0.1f, 0.0f, false},  {1.0f, 0.1f, -1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "total " << c.total << ", delta " << c.delta << ", period " << c.period);
    TotalTime = c.total;
    FrameDeltaTime = c.delta;
    EXPECT_EQ(CrossedPeriod(c.period), c.crossed);
  }
}

TEST_F(FramePacingTest, TimestampTextIsBuiltOncePerFrame) {
  const char* text = GetFrameTimestampText();
  ASSERT_EQ(std::strlen(text), 23u);  // YYYY-MM-DD hh:mm:ss.mmm
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[10], ' ');
  EXPECT_EQ(text[19], '.');
  char first[32];
  // Copied so that the comparison is with the earlier text itself, even if both calls return the
  // same buffer. The 23 characters and the terminator fit in 32.
  std::strcpy(first, text);
  EXPECT_STREQ(GetFrameTimestampText(), first) << "the same frame keeps its text";
}

}  // namespace
}  // namespace engine
