#include "render/scenedraw/event_replay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

namespace gpu = platform::gpu;
using platform::Texture;
constexpr int32_t Size = 64;

std::unique_ptr<gpu::Device> MakeDevice() {
  std::string why;
  gpu::DeviceOptions options;
  options.validation = true;
  std::unique_ptr<gpu::Device> device = gpu::Device::Create(options, &why);
  EXPECT_NE(device, nullptr) << why;
  return device;
}

// One recorded frame: a clear, a textured rectangle, an additive strip and
// a copy of the result.
struct RecordedFrame {
  platform::RenderDevice recorder{Size, Size};
  Texture target{1, "target", 0};
  Texture copy{2, "copy", 0};
  Texture checker{3, "checker", 0};
  Texture white{4, "white", 0};

  RecordedFrame() {
    target.SetStorage(1, Size, Size, 1);
    copy.SetStorage(1, Size, Size, 1);
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (int32_t i = 0; i < 16; ++i) {
      const bool on = ((i % 4) + (i / 4)) % 2 == 0;
      pixels[i * 4 + 0] = on ? 255 : 0;
      pixels[i * 4 + 2] = on ? 0 : 255;
      pixels[i * 4 + 3] = 255;
    }
    checker.SetStorage(1, 4, 4, 1, pixels.data());
    const std::vector<uint8_t> ones(4 * 4 * 4, 255);
    white.SetStorage(1, 4, 4, 1, ones.data());

    recorder.BeginFrame(1);
    platform::CommandContext* context = recorder.Context();
    context->SetRenderTargets(&target, nullptr, 0);
    platform::ClearRecord clear;
    clear.colour[0] = 0.1f, clear.colour[1] = 0.2f, clear.colour[2] = 0.3f, clear.colour[3] = 1.0f;
    context->Clear(1, &clear);
    platform::PipelineOptions blit;
    blit.textures[0] = &checker;
    context->SetPipeline(platform::CommandContext::BlitPipeline, blit);
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    context->DrawRect(8, 8, 16, 16, uv);
    platform::PipelineOptions add;
    add.textures[0] = &white;
    add.blendMode = 2;
    add.colourFactors[0] = 0.0f, add.colourFactors[1] = 0.5f, add.colourFactors[2] = 0.0f;
    context->SetPipeline(0, add);
    const float strip[16] = {40, 40, 0, 0, 60, 40, 1, 0, 40, 60, 0, 1, 60, 60, 1, 1};
    context->DrawStrip(strip, 4);
    platform::CopyRecord record{&target, &copy, 0, 0};
    context->CopyTexture(&record);
    recorder.EndFrame();
  }
};

std::vector<uint8_t> Play(gpu::Device* device, const RecordedFrame& frame) {
  EventReplay replay(device);
  EXPECT_TRUE(replay.Play(frame.recorder.Events(), frame.recorder.EventCount()));
  EXPECT_EQ(replay.Draws(), 2);
  std::vector<uint8_t> pixels;
  EXPECT_TRUE(device->ReadPixels(replay.ImageOf(&frame.copy), &pixels));
  return pixels;
}

TEST(EventReplayTest, AFramesEventsCarryWhatItDrewAndReplayToTheSameImage) {
  RecordedFrame frame;
  std::unique_ptr<gpu::Device> first = MakeDevice();
  std::unique_ptr<gpu::Device> second = MakeDevice();
  ASSERT_TRUE(first != nullptr && second != nullptr);
  const std::vector<uint8_t> a = Play(first.get(), frame);
  const std::vector<uint8_t> b = Play(second.get(), frame);
  ASSERT_EQ(a.size(), static_cast<size_t>(Size * Size * 4));
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1) << i;

  auto at = [&](int32_t x, int32_t y) { return &a[static_cast<size_t>(y * Size + x) * 4]; };
  // The clear colour where nothing was drawn (and copied to the second texture).
  EXPECT_NEAR(at(2, 2)[0], 26, 1);
  EXPECT_NEAR(at(2, 2)[1], 51, 1);
  EXPECT_NEAR(at(2, 2)[2], 77, 1);
  // The rectangle holds the (filtered) checker: mostly red over its first
  // texel, mostly blue over the next.
  EXPECT_GT(at(10, 10)[0], 180);
  EXPECT_LT(at(10, 10)[2], 75);
  EXPECT_LT(at(14, 10)[0], 75);
  EXPECT_GT(at(14, 10)[2], 180);
  // The strip added half green to the clear colour, with its factors.
  EXPECT_NEAR(at(50, 50)[1], 51 + 128, 2);
  EXPECT_NEAR(at(50, 50)[0], 26, 1);
  EXPECT_EQ(first->ValidationMessages(), 0) << first->FirstMessage();
  EXPECT_EQ(second->ValidationMessages(), 0) << second->FirstMessage();
}

}  // namespace
}  // namespace engine
