/*
 * Each PaceFrame call turns timer readings into a delta time: it waits for the cap, takes the
 * frame time, optionally waits again for smoothing, then scales, averages and clamps the result.
 * State carries over between calls: LastFrameTicks is where the next measurement starts, and the
 * two rings hold earlier samples. CrossedPeriod works from FrameDeltaTime and TotalTime as
 * PaceFrame left them, so it belongs after that call.
 */
#include "core/jobs/frame_pacing.h"

#include <cmath>
#include <cstdio>

#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "engine/atomics.h"
#include "engine/thread.h"
#include "engine/time.h"

namespace engine {

float FrameDeltaTime = 0.0f;
float TotalTime = 0.0f;
float MeasuredFrameTime = 0.0f;
int32_t AverageFrameRate = 0;
float PreviousDeltaTime = 0.0f;
int64_t LastFrameTicks = 0;
float FrameCappedTime = 0.0f;
float TimeScale = 1.0f;
float FixedFrameTime = 0.0f;

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;
constexpr float kHalf = 0.5f;
constexpr double kRingFactor = 1.0 / FrameTimeRingSize;  // the 40-sample sum to an average

template <int32_t N>
struct SampleRing {
  double samples[N] = {};
  double sum = 0.0;
  int32_t index = 0;
  int32_t count = 0;

  // The sum is taken afresh from the samples: a running sum would drift
  // after a large sample leaves the ring.
  void Put(double sample) {
    samples[index] = sample;
    index = (index + 1) % N;
    if (count < N) ++count;
    sum = 0.0;
    // While the ring fills, the samples sit at 0 to count - 1, so summing the first count entries
    // is right both before and after the index wraps.
    for (int32_t i = 0; i < count; ++i) sum += samples[i];
  }
};

SampleRing<FrameRateRingSize> gRateRing;
SampleRing<FrameTimeRingSize> gTimeRing;
// A flag rather than a test for LastFrameTicks being 0, since 0 can be a real timer reading.
bool gHaveReading = false;

PacingSleepFunction gSleep = nullptr;
void* gSleepContext = nullptr;

void Sleep(uint32_t milliseconds) {
  if (gSleep != nullptr) {
    gSleep(milliseconds, gSleepContext);
  } else {
    SleepMilliseconds(milliseconds);
  }
}

// Seconds since the last reading; `now` gets the reading taken.
double Elapsed(int64_t* now) {
  *now = GetTimerTicks();
  const uint64_t ticks = static_cast<uint64_t>(*now) - static_cast<uint64_t>(LastFrameTicks);
  return static_cast<double>(ticks) / static_cast<double>(GetTimerFrequency());
}

// Sleeps whole milliseconds, then spins, until `goal` seconds have passed.
// Returns whether it slept.
bool WaitUntil(double goal, double* elapsed, int64_t* now) {
  bool slept = false;
  for (;;) {
    // Rounding down leaves the last fraction of a millisecond to SpinUntil: with a goal of 0.01667
    // and 0.004 elapsed, 12.67 becomes a 12 ms sleep. The time is measured again after each sleep,
    // which may end early or late.
    const double ms = std::floor((goal - *elapsed) * kMillisecondsPerSecond);
    if (!(ms > 0.0)) break;
    Sleep(ms > 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(ms));
    slept = true;
    *elapsed = Elapsed(now);
  }
  return slept;
}

void SpinUntil(double goal, double* elapsed, int64_t* now) {
  while (*elapsed < goal) {
    SpinPause();
    *elapsed = Elapsed(now);
  }
}

}  // namespace

void PaceFrame() {
  float cap = 0.0f;
  const float background = BackgroundMaxFrameRate.Value();
  const float foreground = MaxFrameRate.Value();
  if ((LoadFlags(&EngineStateFlags) & EngineStateCheckWindow) != 0 && background > PacingEpsilon) {
    cap = background;
  } else if (foreground > PacingEpsilon) {
    cap = foreground;
  }

  int64_t now = 0;
  if (!gHaveReading) {
    // The first frame measures from here.
    LastFrameTicks = GetTimerTicks();
    gHaveReading = true;
  }
  double elapsed = Elapsed(&now);

  if (cap > 0.0f) {
    const double target = 1.0 / cap;
    const bool slept = WaitUntil(target, &elapsed, &now);
    if (!slept && MinimalMode.Value()) SpinPause();
    SpinUntil(target, &elapsed, &now);
  }
  // Taken before the smoothing wait, so that wait counts in MeasuredFrameTime but not in the delta
  // time or the rate average.
  const double frameTime = elapsed;

  // The floor limits one sample to about 10000 frames per second, which an uncapped first frame of
  // nearly no length would exceed.
  gRateRing.Put(1.0 / (frameTime > MinFrameTime ? frameTime : MinFrameTime));
  AverageFrameRate = static_cast<int32_t>(std::ceil(gRateRing.sum / gRateRing.count));

  if (SmoothFrameTime.Value()) {
    const float rate = SmoothingFrameRate.Value();
    const double limit = rate != 0.0f ? 1.0 / rate : 0.0;
    const double sample = limit < elapsed ? limit : elapsed;
    gTimeRing.Put(sample);
    // The divisor is 40 even while the ring fills, so early averages come out low: ten samples of
    // 0.016 give 0.004, below the sample, and no wait. In a full ring, 39 samples of 0.016 and a
    // new one of 0.008 give 0.0158, and the short frame is held until then.
    const double average = gTimeRing.sum * kRingFactor;
    const double goal = average > sample ? average : 0.0;
    WaitUntil(goal, &elapsed, &now);
    SpinUntil(goal, &elapsed, &now);
  }

  MeasuredFrameTime = static_cast<float>(elapsed);
  LastFrameTicks = now;

  float dt = static_cast<float>(frameTime) * (BaseTimeScale > MinFrameTime ? BaseTimeScale : MinFrameTime) * TimeScale;
  if (FixedFrameTime > 0.0f) dt = FixedFrameTime;
  // A delta near zero skips the averaging, so a time scale of 0 stops time in this very frame.
  if (AverageDeltaTime.Value() && std::fabs(dt) >= PacingEpsilon) dt = (PreviousDeltaTime + dt) * kHalf;
  // Stored before the clamps but after the averaging: 0.016 followed by 0.032 gives 0.024, and
  // another 0.032 gives 0.028.
  PreviousDeltaTime = dt;

  const uint32_t mode = LoadFlags(&FrameModeFlags);
  FrameCappedTime = 0.0f;
  if ((mode & FrameModeUnclamped) == 0 && dt > MaxDeltaTime) {
    // A delta of 0.25 is cut to 0.1 and leaves 0.15 here.
    FrameCappedTime = dt - MaxDeltaTime;
    dt = MaxDeltaTime;
  }
  if (std::fabs(dt) >= PacingEpsilon && dt < MinDeltaTime) dt = MinDeltaTime;

  FrameDeltaTime = dt;
  if ((mode & (FrameModePaused | FrameModeRenderB)) == 0) TotalTime += dt;
}

void SetTimeScale(float scale) { TimeScale = scale; }

void SetFixedFrameTime(float seconds) { FixedFrameTime = seconds; }

void ResetTotalTime() { TotalTime = 0.0f; }

bool CrossedPeriod(float period) {
  if (!(period > 0.0f)) return false;
  // Compares whole periods before and after the frame: for a period of 5, going from 9.99 to 10.02
  // changes 1 to 2. Several multiples passed in one frame still give a single true.
  const float before = std::trunc((TotalTime - FrameDeltaTime) / period);
  const float after = std::trunc(TotalTime / period);
  return before != after;
}

const char* GetFrameTimestampText() {
  static char text[256] = {};
  static bool built = false;
  static uint32_t builtFrame = 0;
  const uint32_t frame = GetFrameCounter();
  // The flag is needed because frame 0 would match the initial builtFrame and return an empty
  // text. The buffer is shared, so a caller that needs the text beyond this frame must copy it.
  if (!built || frame != builtFrame) {
    const LocalTime t = GetLocalTime();
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    built = true;
    builtFrame = frame;
  }
  return text;
}

void SetPacingSleepFunction(PacingSleepFunction sleep, void* context) {
  gSleep = sleep;
  gSleepContext = sleep != nullptr ? context : nullptr;
}

void ResetFramePacing() {
  gRateRing = {};
  gTimeRing = {};
  gHaveReading = false;
  LastFrameTicks = 0;
  FrameCappedTime = 0.0f;
  FrameDeltaTime = 0.0f;
  TotalTime = 0.0f;
  MeasuredFrameTime = 0.0f;
  AverageFrameRate = 0;
  PreviousDeltaTime = 0.0f;
}

}  // namespace engine
