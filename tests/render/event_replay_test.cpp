#include "render/scenedraw/event_replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/shaders/fullscreen_vert.spv.h"
#include "render/shaders/ui_frag.spv.h"
#include "tests/support/validated_device.h"

namespace engine {
namespace {

namespace gpu = platform::gpu;
using platform::Texture;
constexpr int32_t Size = 64;

std::unique_ptr<gpu::Device> MakeDevice() { return engine::testing::MakeValidatedDevice(); }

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

// The front end's stencil preparation (pipeline 44: four draws after a
// stencil clear, or the single-pass one with no clear) marks bit k of the
// depth target's stencil where its depth is at least (k + 1) / 4. Over
// depths drawn at random (and the ends), a stencil-equal draw covers the
// whole target for the value the depth gives and none of it for another:
// no stale bit of what the stencil held before survives.
TEST(EventReplayTest, TheStencilPreparationMarksTheDepthTargetsStencil) {
  std::unique_ptr<gpu::Device> device = MakeDevice();
  ASSERT_NE(device, nullptr);
  gpu::PipelineDesc desc;
  desc.vertexCode = kSpv_fullscreen_vert;
  desc.vertexBytes = sizeof(kSpv_fullscreen_vert);
  desc.fragmentCode = kSpv_ui_frag;
  desc.fragmentBytes = sizeof(kSpv_ui_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = gpu::Format::Rgba8;
  desc.hasDepth = true;
  desc.depthFormat = gpu::Format::Depth32Stencil8;
  desc.stateWord = gpu::state::StencilEqual;
  gpu::Pipeline* equal = device->CreatePipeline(desc);
  gpu::Image* target = device->CreateImage(gpu::Format::Rgba8, Size, Size, 1, gpu::Sampled | gpu::ColourTarget);
  ASSERT_TRUE(equal != nullptr && target != nullptr);
  const float green[24] = {Size, Size, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};

  // Green pixels of a stencil-equal draw against `stencil`.
  auto covered = [&](gpu::Image* depthImage, uint32_t stencil) -> int32_t {
    if (!device->BeginFrame()) return -1;
    gpu::PassDesc pass;
    pass.colours[0] = target;
    pass.colourCount = 1;
    pass.clearColour = true;
    pass.depth = depthImage;
    if (!device->BeginPass(pass)) return -1;
    device->BindPipeline(equal);
    device->SetUniforms(green, sizeof(green));
    device->SetStencil(stencil, 0xff, 0);
    const bool drew = device->Draw(3);
    device->EndPass();
    std::vector<uint8_t> pixels;
    if (!device->EndFrame() || !drew || !device->ReadPixels(target, &pixels)) return -1;
    int32_t count = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) count += pixels[i + 1] == 255 ? 1 : 0;
    return count;
  };

  std::mt19937 random(174);
  std::vector<float> depths = {0.0f, 1.0f};
  while (depths.size() < 10) {
    const float d = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    // Away from the quarters, where the test's own rounding would decide.
    if (std::fabs(d * 4.0f - std::round(d * 4.0f)) > 0.01f) depths.push_back(d);
  }
  for (size_t i = 0; i < depths.size(); ++i) {
    const float d = depths[i];
    const bool singlePass = i % 2 == 1;
    uint32_t expected = 0;
    for (int32_t k = 0; k < 4; ++k) expected |= d >= static_cast<float>(k + 1) * 0.25f ? 1u << k : 0u;
    platform::RenderDevice recorder{Size, Size};
    Texture depth{1, "depth", 0};
    depth.SetSize(Size, Size, 1, 4);
    recorder.BeginFrame(1);
    platform::CommandContext* context = recorder.Context();
    context->SetRenderTargets(nullptr, &depth, 0);
    platform::ClearRecord clear;
    clear.depth = d;
    clear.stencil = static_cast<float>(random() % 256);  // a stale value the preparation replaces
    context->Clear(2 | 4, &clear);
    platform::PipelineOptions options;
    if (singlePass) {
      options.option = 5;
      options.stencil = 255;
      context->SetPipeline(44, options);
      context->DrawFullscreen();
    } else {
      const platform::ClearRecord zero;
      context->Clear(4, &zero);
      for (int32_t pass = 0; pass < 4; ++pass) {
        options.option = static_cast<uint8_t>(pass + 1);
        options.stencil = 1u << pass;
        context->SetPipeline(44, options);
        context->DrawFullscreen();
      }
    }
    recorder.EndFrame();
    EventReplay replay(device.get());
    ASSERT_TRUE(replay.Play(recorder.Events(), recorder.EventCount()));
    EXPECT_EQ(replay.Draws(), 4) << d;
    gpu::Image* depthImage = replay.ImageOf(&depth);
    ASSERT_NE(depthImage, nullptr);
    EXPECT_EQ(covered(depthImage, expected), Size * Size) << "depth " << d << " single pass " << singlePass;
    EXPECT_EQ(covered(depthImage, expected ^ (1u + random() % 15)), 0) << "depth " << d;
  }
  device->DestroyPipeline(equal);
  device->DestroyImage(target);
  EXPECT_EQ(device->ValidationMessages(), 0) << device->FirstMessage();
}

}  // namespace
}  // namespace engine
