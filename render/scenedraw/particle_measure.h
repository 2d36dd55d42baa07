#pragma once
// The frame's measured particle step, measured where its pixels are drawn:
// the main view's billboards, strips and GPU particles of the effects pass.
// Each of their device passes counts its samples with a query of its own,
// divided by the pixels of the target it draws into (a reduced layer's
// samples by the layer's pixels), and a timer spans them all. The answers
// come a frame or more later, when the device has them (never waited for),
// and go to the frame's pass statistics as step 0, which the particle
// emitters thin their spawns by. While a measurement waits for its answer
// the frames are not measured: a query begun again would drop it. On a
// device that never answers (the recording back end) nothing arrives and the
// step's coverage stays 0.
#include <cstdint>

#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

class ParticleStepMeasure {
 public:
  explicit ParticleStepMeasure(platform::gpu::Device* device);
  ~ParticleStepMeasure();
  ParticleStepMeasure(const ParticleStepMeasure&) = delete;
  ParticleStepMeasure& operator=(const ParticleStepMeasure&) = delete;

  // In the frame, before the effects: an answered measurement is handed on.
  void Collect();
  // Around the main view's particle draws; `timed` also times them.
  void Begin(bool timed);
  void End();
  // Inside one device pass drawing particles into `target`, around its
  // draws (nothing while no measurement is open, or out of queries).
  void BeginSamples(platform::gpu::Image* target);
  void EndSamples();

  // The device passes one frame measures at most (billboards and strips,
  // GPU particles, strips over a reduced layer).
  static constexpr int32_t MaxParts = 3;

 private:
  struct Part {
    platform::gpu::Query* query = nullptr;
    int64_t pixels = 0;
    bool used = false;
  };
  platform::gpu::Device* device_ = nullptr;
  Part parts_[MaxParts];
  platform::gpu::Query* timer_ = nullptr;
  bool measuring_ = false;   // between Begin and End
  bool pending_ = false;     // ended, its answer not collected yet
  bool timerUsed_ = false;   // the pending measurement is timed
  int32_t open_ = -1;        // the part whose samples are being counted
  float seconds_ = 0.0f;     // the last time measured
};

}  // namespace engine
