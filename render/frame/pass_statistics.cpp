/*
 * Measures how many samples pass and how much GPU time is spent in a few render steps, and sums
 * them up for a frame. Each slot creates its query on first opening and keeps it until released;
 * the divisor stored with it turns the raw result into coverage or time. Where a slot has no
 * query, the figures stored by SetDeviceMeasuredStep are read instead. Gathering also publishes
 * the coverage through an atomic and an optional listener.
 */
#include "render/frame/pass_statistics.h"

#include <atomic>

#include "core/time_units.h"
#include "platform/render/render_device.h"

namespace engine {
namespace {

using platform::GpuQuery;
using platform::RenderDevice;

std::atomic<float> g_passCoverage{0.0f};

// The query of a slot is created on first use (null leaves the slot
// closed); the divisor is stored at every opening.
template <typename Slot, typename Divisor>
bool OpenAny(Slot& slot, RenderDevice* device, GpuQuery* (RenderDevice::*create)(), Divisor Slot::*field,
             Divisor divisor) {
  // The device is needed only for the first opening; later ones reuse the query and accept a null
  // device.
  if (slot.query == nullptr) {
    if (device == nullptr) return false;
    slot.query = (device->*create)();
    if (slot.query == nullptr) return false;
  }
  if (!slot.query->IsUsable()) return false;
  // Stored before Begin and renewed each time, because the target's size may change between frames
  // while the query stays.
  slot.*field = divisor;
  slot.open = 1;
  slot.query->Begin();
  return true;
}

template <typename Slot>
void CloseAny(Slot& slot) {
  // Makes a close without a successful open do nothing, so callers need not check what the open
  // returned.
  if (slot.open != 1) return;
  slot.open = 0;
  if (slot.query != nullptr) slot.query->End();
}

template <typename Slot>
void ReleaseAny(Slot& slot, RenderDevice* device) {
  if (slot.query == nullptr) return;
  if (device != nullptr) device->ReleaseQuery(slot.query);
  slot.query = nullptr;
  slot.open = 0;
}

float Coverage(const PassStatisticsSlots& slots, int32_t step) {
  const SampleCountSlot& slot = slots.samples[step];
  if (slot.query == nullptr) return slots.deviceCoverage[step].load(std::memory_order_relaxed);
  // Guards the division, as a step drawn without a target stores 0 pixels.
  if (slot.pixelCount == 0) return 0.0f;
  const auto samples = static_cast<uint32_t>(slot.query->GetResult());
  // The share of the target covered: 1036800 samples over 2073600 pixels give 0.5. Overdraw can
  // take it above 1.
  return static_cast<float>(samples) / static_cast<float>(slot.pixelCount);
}

float Time(const PassStatisticsSlots& slots, int32_t step) {
  const TimerSlot& slot = slots.timers[step];
  if (slot.query == nullptr) return slots.deviceSeconds[step].load(std::memory_order_relaxed) * core::TimeUnitsPerSecond;
  // A slot opened without a device frequency counts as no time instead of dividing by zero.
  if (slot.ticksPerSecond == 0) return 0.0f;
  const auto ticks = static_cast<uint32_t>(slot.query->GetResult());
  // The divisor converts as an unsigned value: a frequency with the top bit
  // set stays positive.
  const double seconds = static_cast<double>(ticks) / static_cast<double>(slot.ticksPerSecond);
  // For example, 50000 ticks at 100000000 per second are 0.0005 seconds, then scaled to the
  // engine's time units.
  return static_cast<float>(seconds) * core::TimeUnitsPerSecond;
}

}  // namespace

bool OpenSampleSlot(SampleCountSlot& slot, RenderDevice* device, int32_t pixelCount) {
  return OpenAny(slot, device, &RenderDevice::CreateSampleQuery, &SampleCountSlot::pixelCount, pixelCount);
}

bool OpenTimerSlot(TimerSlot& slot, RenderDevice* device, uint64_t ticksPerSecond) {
  return OpenAny(slot, device, &RenderDevice::CreateTimerQuery, &TimerSlot::ticksPerSecond, ticksPerSecond);
}

void CloseSlot(SampleCountSlot& slot) { CloseAny(slot); }
void CloseSlot(TimerSlot& slot) { CloseAny(slot); }
void ReleaseQuerySlot(SampleCountSlot& slot, RenderDevice* device) { ReleaseAny(slot, device); }
void ReleaseQuerySlot(TimerSlot& slot, RenderDevice* device) { ReleaseAny(slot, device); }

PassStatisticsSlots& GetPassStatisticsSlots() {
  // One set for the whole process, built on the first call. Its queries belong to a device, so
  // they have to be released while that device still exists.
  static PassStatisticsSlots slots;
  return slots;
}

void ReleasePassStatisticsSlots(PassStatisticsSlots& slots, RenderDevice* device) {
  for (int32_t i = 0; i < MeasuredStepCount; ++i) {
    ReleaseQuerySlot(slots.samples[i], device);
    ReleaseQuerySlot(slots.timers[i], device);
  }
}

// Out-of-range steps are ignored. The values count only while the step's slot has no query; once
// one exists, its result takes their place.
void SetDeviceMeasuredStep(PassStatisticsSlots& slots, int32_t step, float coverage, float seconds) {
  if (step < 0 || step >= MeasuredStepCount) return;
  slots.deviceCoverage[step].store(coverage, std::memory_order_relaxed);
  slots.deviceSeconds[step].store(seconds, std::memory_order_relaxed);
}

PassStatistics GatherPassStatistics(const PassStatisticsSlots& slots) {
  PassStatistics result;
  // Read and summed in the frame's fixed orders, so the float sums match
  // from run to run.
  const float c0 = Coverage(slots, 0);
  const float c3 = Coverage(slots, 3);
  const float c2 = Coverage(slots, 2);
  const float c1 = Coverage(slots, 1);
  result.passCoverage = c3 + c0 + c2 + c1;
  // A side effect of gathering: the stored coverage changes and the listener runs before the times
  // are read.
  SetPassCoverage(result.passCoverage);
  const float t0 = Time(slots, 0);
  const float t1 = Time(slots, 1);
  const float t2 = Time(slots, 2);
  const float t3 = Time(slots, 3);
  result.passGpuTime = t1 + t0 + t3 + t2;
  return result;
}

namespace {
std::atomic<PassCoverageListener> g_coverageListener{nullptr};
}  // namespace

void SetPassCoverage(float coverage) {
  g_passCoverage.store(coverage, std::memory_order_relaxed);
  // Called after the store and on the same thread, so a listener that calls GetPassCoverage sees
  // at least this value. The acquire pairs with the release in SetPassCoverageListener, which
  // makes data prepared before registration visible here.
  if (PassCoverageListener listener = g_coverageListener.load(std::memory_order_acquire)) listener(coverage);
}
void SetPassCoverageListener(PassCoverageListener listener) {
  g_coverageListener.store(listener, std::memory_order_release);
}
float GetPassCoverage() { return g_passCoverage.load(std::memory_order_relaxed); }

}  // namespace engine
