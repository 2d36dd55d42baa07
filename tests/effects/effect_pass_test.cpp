#include "effects/particles/effect_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/particles/particle_device_resources.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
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

// The effect modules' draw resources go at their shutdown: each entry's
// buffers and allocations (the third pair with its third texture), then its
// textures, array and name; the list is left empty.
TEST(ParticleDrawResources, ReleaseTakesEveryEntrysBuffersTexturesAndArray) {
  platform::RenderDevice device;
  platform::TextureRegister* textures = platform::GetTextureRegister();
  const int32_t buffersBefore = platform::DeviceBufferCount();
  std::vector<platform::Texture*> made;
  auto& entries = GetParticleDrawResources();
  ASSERT_TRUE(entries.empty());
  for (int32_t pairs : {2, 3}) {
    ParticleDrawResource entry;
    entry.name = EngineString("drawResource" + std::to_string(pairs));
    entry.array.assign(32, 1);
    for (int32_t i = 0; i < pairs; ++i) {
      const std::string name = entry.name.CStr() + std::to_string(i);
      entry.textures[i] = textures->CreateTexture(name.c_str(), 0, 1, nullptr);
      made.push_back(entry.textures[i]);
      entry.buffers[i] = platform::CreateDeviceBuffer(&device, platform::StructuredBufferKind, 0, 4, 16, 16, nullptr);
      ASSERT_NE(entry.buffers[i], nullptr);
      entry.allocations[i] = ::operator new(64);
    }
    entries.push_back(std::move(entry));
  }
  EXPECT_EQ(platform::DeviceBufferCount(), buffersBefore + 5);
  ReleaseParticleDrawResources();
  EXPECT_TRUE(GetParticleDrawResources().empty());
  EXPECT_EQ(platform::DeviceBufferCount(), buffersBefore);
  for (platform::Texture* texture : made) EXPECT_FALSE(textures->Holds(texture));
}

}  // namespace
}  // namespace engine
