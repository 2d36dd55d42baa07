#pragma once
// Frame pacing: at the start of every frame PaceFrame measures the time
// since the previous frame, sleeps or spins to respect the frame-rate caps
// (MaxFrameRate, or BackgroundMaxFrameRate while the window is in the
// background), keeps the running averages, and sets the program-wide frame
// delta time and total time.
//
// Main thread only, before the frame graph runs; other threads read
// FrameDeltaTime and TotalTime during the graph. Time comes from the engine
// timer (SetTimerSource replaces it).
#include <cstdint>

namespace engine {

// Seconds of simulation time of this frame.
extern float FrameDeltaTime;
// The sum of the delta times of the frames that were neither paused nor in
// frame-mode bit 0x2.
extern float TotalTime;
// The real time between the last two frames, after all waiting.
extern float MeasuredFrameTime;
// The average frame rate of the last ten frames, rounded up.
extern int32_t AverageFrameRate;
extern float PreviousDeltaTime;
// The timer reading at the end of the last PaceFrame.
extern int64_t LastFrameTicks;
// Seconds of this frame's delta time that the MaxDeltaTime cap cut off (0
// when it did not cut): the simulation never sees them, so whoever reports
// how far game time fell behind wall time adds them in.
extern float FrameCappedTime;

// Scale of the delta time (SetTimeScale), and a fixed delta time that
// replaces the measured one when above 0 (SetFixedFrameTime).
extern float TimeScale;
extern float FixedFrameTime;

// Build-time constants of the pacing.
inline constexpr float BaseTimeScale = 1.0f;
inline constexpr float PacingEpsilon = 1e-6f;
inline constexpr float MinFrameTime = 1e-4f;  // floor of a frame-rate sample's frame time
inline constexpr float MaxDeltaTime = 0.1f;   // cap of the delta time (unless frame-mode bit 0x10)
inline constexpr float MinDeltaTime = 1e-4f;  // floor of a non-zero delta time
inline constexpr int32_t FrameRateRingSize = 10;
inline constexpr int32_t FrameTimeRingSize = 40;

void PaceFrame();
void SetTimeScale(float scale);
void SetFixedFrameTime(float seconds);
void ResetTotalTime();

// True when the last frame passed a multiple of `period` seconds of total
// time; false for a period that is not above 0.
bool CrossedPeriod(float period);

// The local time as "YYYY-MM-DD hh:mm:ss.mmm", rebuilt once per frame.
const char* GetFrameTimestampText();

// The waits of PaceFrame go through this (SleepMilliseconds unless
// replaced; null restores it), so tests can pair it with their own timer.
using PacingSleepFunction = void (*)(uint32_t milliseconds, void* context);
void SetPacingSleepFunction(PacingSleepFunction sleep, void* context = nullptr);

// Back to the state before the first frame: the rings emptied, no timer
// reading yet (the next frame measures 0), the times and averages 0.
// TimeScale and FixedFrameTime are kept.
void ResetFramePacing();

}  // namespace engine
