// The device's one pipeline cache, and the constants block sizes its
// pipelines take from their shaders' SPIR-V and hold the draws to.
#include "platform/render/vulkan/pipeline_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "render/scenedraw/draw_helpers.h"
#include "render/shaders/effects_rects_vert.spv.h"
#include "render/shaders/effects_upsample_frag.spv.h"
#include "render/shaders/fullscreen_vert.spv.h"
#include "render/shaders/particle_sort_comp.spv.h"
#include "render/shaders/viewblur_frag.spv.h"
#include "render/shaders/viewpost_frag.spv.h"
#include "tests/support/validated_device.h"

namespace engine {
namespace {

namespace gpu = platform::gpu;

class PipelineCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = testing::MakeValidatedDevice();
    ASSERT_NE(device, nullptr);
    target = device->CreateImage(gpu::Format::Rgba8, 16, 16, 1, gpu::Sampled | gpu::ColourTarget);
    ASSERT_NE(target, nullptr);
  }
  void TearDown() override {
    device->DestroyImage(target);
    EXPECT_EQ(device->ValidationMessages(), 0) << device->FirstMessage();
  }
  static gpu::PipelineDesc Blur() {
    return OneTargetDesc(kSpv_fullscreen_vert, sizeof(kSpv_fullscreen_vert), kSpv_viewblur_frag,
                         sizeof(kSpv_viewblur_frag), gpu::Format::Rgba8);
  }
  // One full-screen draw of the pipeline inside a frame, given `size` bytes
  // of constants (none for 0); whether the device took it.
  bool DrawWith(gpu::Pipeline* pipeline, size_t size, uint32_t vertices = 3) {
    std::vector<uint8_t> block(size, 0);
    if (!device->BeginFrame()) return false;
    gpu::PassDesc pass;
    pass.colours[0] = target;
    pass.colourCount = 1;
    bool drew = false;
    if (device->BeginPass(pass)) {
      device->BindPipeline(pipeline);
      if (size > 0) device->SetUniforms(block.data(), block.size());
      drew = device->Draw(vertices);
      device->EndPass();
    }
    return device->EndFrame() && drew;
  }

  std::unique_ptr<gpu::Device> device;
  gpu::Image* target = nullptr;
};

TEST_F(PipelineCacheTest, OneDescriptionGivesOnePipelineWhereverItsShadersLie) {
  gpu::PipelineCache& cache = device->Pipelines();
  const int64_t before = cache.Made();
  gpu::Pipeline* blur = cache.Get(Blur());
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(cache.Get(Blur()), blur);
  // The same words copied elsewhere are the same module.
  const std::vector<uint32_t> copy(kSpv_viewblur_frag, kSpv_viewblur_frag + std::size(kSpv_viewblur_frag));
  gpu::PipelineDesc moved = Blur();
  moved.fragmentCode = copy.data();
  EXPECT_EQ(cache.Get(moved), blur);
  EXPECT_EQ(cache.Made(), before + 1);

  // Each part of the key makes another pipeline.
  gpu::PipelineDesc blended = Blur();
  blended.stateWord = gpu::state::BlendAlpha;
  gpu::PipelineDesc wide = Blur();
  wide.colourFormats[0] = gpu::Format::Rgba16F;
  gpu::PipelineDesc other = Blur();
  other.fragmentCode = kSpv_viewpost_frag;
  other.fragmentBytes = sizeof(kSpv_viewpost_frag);
  gpu::PipelineDesc biased = Blur();
  biased.depthBias = 1.5f;
  std::vector<gpu::Pipeline*> seen{blur};
  for (const gpu::PipelineDesc& desc : {blended, wide, other, biased}) {
    gpu::Pipeline* made = cache.Get(desc);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), made), 0);
    seen.push_back(made);
  }
  gpu::Pipeline* sort = cache.Compute(kSpv_particle_sort_comp, sizeof(kSpv_particle_sort_comp));
  ASSERT_NE(sort, nullptr);
  EXPECT_EQ(cache.Compute(kSpv_particle_sort_comp, sizeof(kSpv_particle_sort_comp)), sort);
  EXPECT_EQ(cache.Made(), before + 6);

  // A description the device refuses is answered null, and not tried again.
  gpu::PipelineDesc broken = Blur();
  broken.colourCount = 5;
  const int32_t held = cache.Size();
  EXPECT_EQ(cache.Get(broken), nullptr);
  EXPECT_EQ(cache.Get(broken), nullptr);
  EXPECT_EQ(cache.Size(), held + 1);
  // The pipelines are drawn with after all this.
  const float shape[4] = {0.5f, 1.0f, 1.0f, 0.0f};
  ASSERT_TRUE(device->BeginFrame());
  gpu::PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  ASSERT_TRUE(device->BeginPass(pass));
  device->BindPipeline(cache.Get(Blur()));
  device->SetUniforms(shape, sizeof(shape));
  EXPECT_TRUE(device->Draw(3));
  device->EndPass();
  EXPECT_TRUE(device->EndFrame());
}

// viewblur.frag reads BlurConstants, one vec4: a block shorter than that,
// or none at all, is refused at the draw with a message that names the
// block and its size; a longer one holds it.
TEST_F(PipelineCacheTest, AConstantsBlockOfAnotherSizeThanTheShadersIsRefusedAtTheDraw) {
  gpu::Pipeline* blur = device->Pipelines().Get(Blur());
  ASSERT_NE(blur, nullptr);
  LogCapture log;
  struct Case {
    size_t size;
    bool drawn;
    const char* message;
  };
  const Case cases[] = {
      {16, true, ""},
      {8, false, "constants block of 8 bytes refused: the pipeline's shaders read 16 bytes of BlurConstants"},
      {32, true, ""},
      {0, false, "draw without a constants block refused: the pipeline's shaders read 16 bytes of BlurConstants"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const int32_t before = device->BlockRefusals();
    EXPECT_EQ(DrawWith(blur, c.size), c.drawn);
    EXPECT_EQ(device->BlockRefusals(), before + (c.drawn ? 0 : 1));
  }
  EXPECT_EQ(device->FirstBlockRefusal(), cases[1].message);
  // Logged as an error once for the pipeline, not at every draw.
  EXPECT_TRUE(log.Contains(cases[1].message));
  EXPECT_EQ(log.Count(), 1u);

  // A command list's draws are held to the same sizes.
  gpu::CommandList* list = device->CreateCommandList();
  ASSERT_NE(list, nullptr);
  gpu::PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  ASSERT_TRUE(device->BeginFrame());
  ASSERT_TRUE(list->Begin(pass));
  list->BindPipeline(blur);
  const float shortBlock[2] = {1.0f, 1.0f};
  list->SetUniforms(shortBlock, sizeof(shortBlock));
  const int32_t before = device->BlockRefusals();
  EXPECT_FALSE(list->Draw(3));
  const float shape[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  list->SetUniforms(shape, sizeof(shape));
  EXPECT_TRUE(list->Draw(3));
  EXPECT_TRUE(list->End());
  EXPECT_TRUE(device->ExecutePass(pass, &list, 1));
  EXPECT_TRUE(device->EndFrame());
  EXPECT_EQ(device->BlockRefusals(), before + 1);
  device->DestroyCommandList(list);
}

// The effects layer's rectangles follow its header in an open array: any
// count of them fits, the header alone does not leave the shaders short.
TEST_F(PipelineCacheTest, ABlockEndingInAnOpenArrayTakesAnyCountOfElements) {
  gpu::PipelineDesc desc = OneTargetDesc(kSpv_effects_rects_vert, sizeof(kSpv_effects_rects_vert),
                                         kSpv_effects_upsample_frag, sizeof(kSpv_effects_upsample_frag),
                                         gpu::Format::Rgba8);
  gpu::Pipeline* rects = device->Pipelines().Get(desc);
  ASSERT_NE(rects, nullptr);
  EXPECT_TRUE(DrawWith(rects, 64 + 16, 6));
  EXPECT_TRUE(DrawWith(rects, 64 + 5 * 16, 30));
  EXPECT_FALSE(DrawWith(rects, 48, 6));
  EXPECT_EQ(device->BlockRefusals(), 1);
}

}  // namespace
}  // namespace engine
