#pragma once
// One effect pass record drawn by the particle renderer in one of three
// modes: mode 0 into the renderer's default targets (unless the record
// overrides them), mode 1 with the effect's texture at texture slot 106,
// mode 2 as it stands; the effect's billboards go to the frame's effects
// target, timed on the drawing device's GPU timers (one per mode, and a
// frame timer with mode 0) unless the effect's timing switch is off.
#include <cstdint>

#include "effects/particles/draw_submission.h"
#include "effects/particles/particle_render.h"

namespace engine::platform {
class CommandContext;
class Texture;
namespace gpu {
class Device;
struct Query;
}  // namespace gpu
}  // namespace engine::platform

namespace engine {

class EffectDrawTarget;

inline constexpr int32_t EffectPassTextureSlot = 106;
inline constexpr uint32_t EffectPassSkipFlag = 0x8;  // bit 3 of the render flags

// What a pass record reads of its effect.
struct EffectRenderData {
  uint32_t flags = 0;
  platform::Texture* texture = nullptr;
  uint8_t timingSwitch = 0;  // 0: the pass is timed
  BillboardDraw* draws = nullptr;
  int32_t drawKind = 0;  // the pass kind its billboards are drawn as
};

struct EffectPassRecord {
  EffectRenderData* render = nullptr;
  const ParticleRenderSettings* drawSettings = nullptr;
  int32_t mode = 0;  // 0, 1 or 2
  uint32_t timingTag = 0;
  bool overrideFlag = false;
};

// A device timer made on first use, its active flag and the tag of the
// pass it times; the frame timer keeps the device's timing value at its
// start.
struct GpuPassTimer {
  platform::gpu::Query* timer = nullptr;
  bool active = false;
  uint32_t tag = 0;
  uint64_t startValue = 0;
};

// The renderer's operations an effect pass uses (its target set, texture
// binding, view and state set-up and timing value); the defaults do
// nothing, for a renderer that has none of them.
class EffectPassRenderer {
 public:
  virtual ~EffectPassRenderer() = default;
  virtual void BindDefaultTargets(platform::CommandContext*) {}
  virtual void RestoreTargets(platform::CommandContext*) {}
  virtual void BindTexture(platform::CommandContext*, int32_t, platform::Texture*) {}
  virtual void SetUpView(platform::CommandContext*, bool) {}
  virtual void SetUpState(platform::CommandContext*) {}
  virtual uint64_t TimingValue() const { return 0; }
};

namespace ParticleRender {

// The renderer's pass timers: modes 0 to 2 and the frame timer.
GpuPassTimer& PassTimer(int32_t mode);
GpuPassTimer& FrameTimer();
// The drawing device the timers are made on (null: passes go untimed).
void SetPassTimerDevice(platform::gpu::Device* device);
// Destroys the timers (the device's shutdown).
void ReleasePassTimers();

// Draws the record (its seven steps); the billboards drawn.
int32_t DrawEffectPass(const EffectPassRecord& record, platform::CommandContext* context,
                       EffectPassRenderer& renderer, EffectDrawTarget* frame);

}  // namespace ParticleRender

}  // namespace engine
