#include "render/scenedraw/particle_measure.h"

#include "render/frame/pass_statistics.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {
// The particle renderer's first draw target is the frame's step 0.
constexpr int32_t ParticleStep = 0;
}  // namespace

ParticleStepMeasure::ParticleStepMeasure(gpu::Device* device) : device_(device) {
  if (device_ == nullptr) return;
  // Without queries (the device has none left) the step goes unmeasured.
  for (Part& part : parts_) part.query = device_->CreateQuery(gpu::QueryKind::Samples);
  timer_ = device_->CreateQuery(gpu::QueryKind::Timer);
}

ParticleStepMeasure::~ParticleStepMeasure() {
  if (device_ == nullptr) return;
  for (Part& part : parts_) device_->DestroyQuery(part.query);
  device_->DestroyQuery(timer_);
  // Its answers go with the device that gave them.
  SetDeviceMeasuredStep(GetPassStatisticsSlots(), ParticleStep, 0.0f, 0.0f);
}

void ParticleStepMeasure::Collect() {
  if (!pending_) return;
  for (const Part& part : parts_) {
    if (part.used && !device_->Ready(part.query)) return;
  }
  if (timerUsed_ && !device_->Ready(timer_)) return;
  // Coverages in whole targets add, whatever each target's size.
  float coverage = 0.0f;
  for (Part& part : parts_) {
    uint64_t samples = 0;
    if (part.used && device_->Result(part.query, &samples) && part.pixels > 0) {
      coverage += static_cast<float>(static_cast<double>(samples) / static_cast<double>(part.pixels));
    }
    part.used = false;
  }
  uint64_t nanoseconds = 0;
  if (timerUsed_ && device_->Result(timer_, &nanoseconds)) seconds_ = static_cast<float>(nanoseconds * 1e-9);
  timerUsed_ = false;
  pending_ = false;
  SetDeviceMeasuredStep(GetPassStatisticsSlots(), ParticleStep, coverage, seconds_);
}

void ParticleStepMeasure::Begin(bool timed) {
  if (device_ == nullptr || pending_ || measuring_) return;
  measuring_ = true;
  timerUsed_ = timed && timer_ != nullptr && device_->BeginQuery(timer_);
}

void ParticleStepMeasure::End() {
  if (!measuring_) return;
  EndSamples();
  if (timerUsed_ && !device_->EndQuery(timer_)) timerUsed_ = false;
  measuring_ = false;
  // A frame that drew no particle pass measured none: 0 at the next collect.
  pending_ = true;
}

void ParticleStepMeasure::BeginSamples(gpu::Image* target) {
  if (!measuring_ || open_ >= 0 || target == nullptr) return;
  for (int32_t i = 0; i < MaxParts; ++i) {
    Part& part = parts_[i];
    if (part.used || part.query == nullptr) continue;
    if (!device_->BeginQuery(part.query)) return;
    part.pixels = static_cast<int64_t>(device_->ImageWidth(target)) * device_->ImageHeight(target);
    open_ = i;
    return;
  }
}

void ParticleStepMeasure::EndSamples() {
  if (open_ < 0) return;
  Part& part = parts_[open_];
  open_ = -1;
  part.used = device_->EndQuery(part.query);
}

}  // namespace engine
