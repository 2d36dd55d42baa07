#include "effects/particles/effect_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/render/vulkan/device_log.h"
#include "platform/render/vulkan/vulkan_device.h"

namespace engine {
namespace {

// The renderer's operations as the pass calls them, in order.
class CallLog : public EffectPassRenderer {
 public:
  void BindDefaultTargets(platform::CommandContext*) override { calls.push_back("targets"); }
  void RestoreTargets(platform::CommandContext*) override { calls.push_back("restore"); }
  void BindTexture(platform::CommandContext*, int32_t slot, platform::Texture* texture) override {
    calls.push_back((texture != nullptr ? "bind " : "unbind ") + std::to_string(slot));
  }
  void SetUpView(platform::CommandContext*, bool notMode2) override { calls.push_back(notMode2 ? "view" : "view2"); }
  void SetUpState(platform::CommandContext*) override { calls.push_back("state"); }
  std::vector<std::string> calls;
};

// Each mode binds and undoes its own state around the draw; a timed pass
// starts and ends its mode's timer (mode 0 the frame timer too) on the
// drawing device; the skip flag draws nothing at all.
TEST(EffectPass, ModesBindTheirStateAndTimedPassesRunTheirTimers) {
  platform::gpu::DeviceOptions options;
  options.backend = platform::gpu::Backend::Recording;
  std::unique_ptr<platform::gpu::Device> device = platform::gpu::Device::Create(options, nullptr);
  ASSERT_NE(device, nullptr);
  ParticleRender::SetPassTimerDevice(device.get());
  platform::Texture texture(1, "effect", 0);
  struct Case {
    int32_t mode;
    bool overrideFlag;
    uint8_t timingSwitch;
    uint32_t flags;
    std::vector<std::string> calls;
    int32_t timers;  // queries begun and ended
  };
  const Case cases[] = {
      {0, false, 0, 0, {"targets", "view", "state", "restore"}, 2},
      {0, true, 0, 0, {"view", "state"}, 2},
      {1, false, 0, 0, {"bind 106", "view", "state", "unbind 106"}, 1},
      {2, false, 1, 0, {"view2", "state"}, 0},
      {1, false, 0, EffectPassSkipFlag, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    device->BeginFrame();
    EffectRenderData render;
    render.flags = c.flags;
    render.texture = &texture;
    render.timingSwitch = c.timingSwitch;
    EffectPassRecord record;
    record.render = &render;
    record.mode = c.mode;
    record.overrideFlag = c.overrideFlag;
    record.timingTag = 77;
    CallLog renderer;
    EXPECT_EQ(ParticleRender::DrawEffectPass(record, nullptr, renderer, nullptr), 0);
    EXPECT_EQ(renderer.calls, c.calls);
    EXPECT_FALSE(ParticleRender::PassTimer(c.mode).active);
    EXPECT_FALSE(ParticleRender::FrameTimer().active);
    if (c.timers > 0) {
      EXPECT_EQ(ParticleRender::PassTimer(c.mode).tag, 77u);
    }
    device->EndFrame();
    int32_t begun = 0, ended = 0;
    for (const platform::gpu::DeviceOp& op : device->FrameOperations()) {
      begun += op.op == platform::gpu::Op::BeginQuery ? 1 : 0;
      ended += op.op == platform::gpu::Op::EndQuery ? 1 : 0;
    }
    EXPECT_EQ(begun, c.timers);
    EXPECT_EQ(ended, c.timers);
  }
  ParticleRender::ReleasePassTimers();
  EXPECT_EQ(ParticleRender::PassTimer(0).timer, nullptr);
  ParticleRender::SetPassTimerDevice(nullptr);
  // Without a device the pass goes untimed and still draws.
  EffectRenderData render;
  EffectPassRecord record;
  record.render = &render;
  CallLog renderer;
  ParticleRender::DrawEffectPass(record, nullptr, renderer, nullptr);
  EXPECT_EQ(renderer.calls.size(), 4u);
  EXPECT_EQ(ParticleRender::PassTimer(0).timer, nullptr);
}

}  // namespace
}  // namespace engine
