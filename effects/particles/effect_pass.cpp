/*
 * Brackets one effect's billboard draw with target, texture and state set-up on the renderer and
 * with GPU timers. The timers are globals shared by all passes and exist only on the device last
 * given to SetPassTimerDevice. DrawEffectPass undoes what it bound in the same call.
 */
#include "effects/particles/effect_pass.h"

#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

namespace ParticleRender {

namespace {

GpuPassTimer g_timers[3];
GpuPassTimer g_frameTimer;
platform::gpu::Device* g_timerDevice = nullptr;

// Step 4 for one timer: made on first use; a timer that cannot be made, or
// whose last measurement has not been answered, leaves the pass untimed.
bool StartTimer(GpuPassTimer& timer, uint32_t tag) {
  if (g_timerDevice == nullptr) return false;
  if (timer.timer == nullptr) timer.timer = g_timerDevice->CreateQuery(platform::gpu::QueryKind::Timer);
  if (timer.timer == nullptr) return false;
  if (timer.active) return false;
  timer.tag = tag;
  timer.active = g_timerDevice->BeginQuery(timer.timer);
  return timer.active;
}

// Does nothing for a timer StartTimer left inactive, so callers can end a timer without knowing
// whether it started.
void EndTimer(GpuPassTimer& timer) {
  if (!timer.active) return;
  timer.active = false;
  if (g_timerDevice != nullptr && timer.timer != nullptr) g_timerDevice->EndQuery(timer.timer);
}

}  // namespace

// Out-of-range modes are clamped: -1 gives timer 0 and 7 gives timer 2.
GpuPassTimer& PassTimer(int32_t mode) { return g_timers[mode < 0 ? 0 : (mode > 2 ? 2 : mode)]; }
GpuPassTimer& FrameTimer() { return g_frameTimer; }

void SetPassTimerDevice(platform::gpu::Device* device) {
  // The old queries must be destroyed while g_timerDevice still names the device that made them.
  if (device != g_timerDevice) ReleasePassTimers();
  g_timerDevice = device;
}

void ReleasePassTimers() {
  for (GpuPassTimer* timer : {&g_timers[0], &g_timers[1], &g_timers[2], &g_frameTimer}) {
    if (g_timerDevice != nullptr && timer->timer != nullptr) g_timerDevice->DestroyQuery(timer->timer);
    *timer = GpuPassTimer{};
  }
}

int32_t DrawEffectPass(const EffectPassRecord& record, platform::CommandContext* context,
                       EffectPassRenderer& renderer, EffectDrawTarget* frame) {
  EffectRenderData* render = record.render;
  // 1.
  if (render == nullptr || (render->flags & EffectPassSkipFlag) != 0) return 0;
  const int32_t mode = record.mode;
  const bool ownTargets = mode == 0 && !record.overrideFlag;
  // 2.
  if (ownTargets) renderer.BindDefaultTargets(context);
  if (mode == 1) renderer.BindTexture(context, EffectPassTextureSlot, render->texture);
  // 3.
  renderer.SetUpView(context, mode != 2);
  renderer.SetUpState(context);
  // 4.
  const bool timed = render->timingSwitch == 0;
  if (timed) {
    StartTimer(PassTimer(mode), record.timingTag);
    // The frame timer starts inside the mode 0 timer and is ended before it, so the two nest.
    if (mode == 0 && StartTimer(g_frameTimer, record.timingTag)) g_frameTimer.startValue = renderer.TimingValue();
  }
  // 5. The effect's billboards, then the draw state's temporary block and
  // counts go.
  int32_t drawn = 0;
  if (render->draws != nullptr) {
    // The billboards are read before the release because their records lie in the block that
    // ReleaseBillboardDraw gives back.
    drawn = AddBillboardsToFrame(*render->draws, render->drawKind, frame);
    ReleaseBillboardDraw(context, *render->draws);
  }
  // 6.
  if (ownTargets) renderer.RestoreTargets(context);
  if (mode == 1) renderer.BindTexture(context, EffectPassTextureSlot, nullptr);
  // 7.
  EndTimer(g_frameTimer);
  if (timed) EndTimer(PassTimer(mode));
  return drawn;
}

}  // namespace ParticleRender

}  // namespace engine
