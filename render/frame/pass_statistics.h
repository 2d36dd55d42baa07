#pragma once
// GPU measurement of the frame's four transparent draw steps. Each step has
// a sample-count slot (samples written, divided by the pixels of its target)
// and a timer slot (GPU ticks, divided by the timer frequency). The owner of
// a step opens both right before its draws and closes them in reverse
// order after; once a frame, while the view of slot 0 renders, the frame
// gathers the latest results into one coverage and one GPU time. Results
// arrive a frame late, so what is gathered comes from earlier frames.
//
// Everything here runs on the thread that records the frame's commands;
// nothing is locked.
#include <atomic>
#include <cstdint>

namespace engine {

namespace platform {
class GpuQuery;
class RenderDevice;
}  // namespace platform

struct SampleCountSlot {
  platform::GpuQuery* query = nullptr;  // created on the first opening attempt
  uint8_t open = 0;
  int32_t pixelCount = 0;  // divisor of the most recent opening
};

struct TimerSlot {
  platform::GpuQuery* query = nullptr;
  uint8_t open = 0;
  uint64_t ticksPerSecond = 0;
};

// Opening: the query is created on first use (none without a device, or
// when creation fails) and begun only when the device says it may be; the
// divisor is rewritten at every opening. False: the slot stays closed.
bool OpenSampleSlot(SampleCountSlot& slot, platform::RenderDevice* device, int32_t pixelCount);
bool OpenTimerSlot(TimerSlot& slot, platform::RenderDevice* device, uint64_t ticksPerSecond);
// Closing ends the query only when this frame opened the slot.
void CloseSlot(SampleCountSlot& slot);
void CloseSlot(TimerSlot& slot);
// Hands the query back to the device (without one it is only forgotten);
// the next opening creates a new one.
void ReleaseQuerySlot(SampleCountSlot& slot, platform::RenderDevice* device);
void ReleaseQuerySlot(TimerSlot& slot, platform::RenderDevice* device);

// The four measured steps: 0 the particle renderer's first draw target,
// 1 and 2 the measured effect block's two particle effect draws, 3 its
// final device-layer draw.
constexpr int32_t MeasuredStepCount = 4;
struct PassStatisticsSlots {
  SampleCountSlot samples[MeasuredStepCount];
  TimerSlot timers[MeasuredStepCount];
  // A step the drawing device measures (the first view's particle draws)
  // has no query here: the pass that drew it hands in each answer as the
  // device gives it (SetDeviceMeasuredStep), a frame or more after its
  // draws, from the thread that draws. 0 until the first answer.
  std::atomic<float> deviceCoverage[MeasuredStepCount] = {};
  std::atomic<float> deviceSeconds[MeasuredStepCount] = {};
};
// The process's slots (one set, as there is one device and command context).
PassStatisticsSlots& GetPassStatisticsSlots();
// Releases every query of the slots.
void ReleasePassStatisticsSlots(PassStatisticsSlots& slots, platform::RenderDevice* device);

struct PassStatistics {
  float passCoverage = 0.0f;  // whole targets written by the four steps
  float passGpuTime = 0.0f;   // their GPU time in TimeUnitsPerSecond
};

// The latest answer of a step the drawing device measured: its samples in
// whole targets and its GPU time in seconds. Read by the next gathering in
// place of the step's queries (a step with a query here keeps its query).
void SetDeviceMeasuredStep(PassStatisticsSlots& slots, int32_t step, float coverage, float seconds);

// Reads all eight queries. A slot without a query, or with a divisor of 0,
// contributes 0. The coverage is also handed to SetPassCoverage.
PassStatistics GatherPassStatistics(const PassStatisticsSlots& slots);

// The coverage the particle emitter update reads (0 until the first store).
// Each store is also handed to the listener: the particle runtime takes it
// as its load factor every frame.
void SetPassCoverage(float coverage);
float GetPassCoverage();
using PassCoverageListener = void (*)(float coverage);
void SetPassCoverageListener(PassCoverageListener listener);

}  // namespace engine
