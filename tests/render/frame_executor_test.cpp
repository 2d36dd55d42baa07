/*
 * Runs recorded render events on a Vulkan device and judges the result by the pixels read back. A
 * recorder keeps the calls made between BeginFrame and EndFrame as a list of events; a
 * FrameExecutor then runs that list, logs the operations with their outcomes, and gives the device
 * image that belongs to a recorded texture. The tests hold the log against the recorder's list, or
 * the pixels against values worked out by hand. Textures are named by address throughout, so they
 * have to stay in place until their images have been read. Each test also requires that the
 * validation layer reported nothing.
 */
#include "render/scenedraw/frame_executor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/render/ui_draw_services.h"
#include "render/shaders/fullscreen_vert.spv.h"
#include "render/shaders/ui_frag.spv.h"
#include "tests/render/render_fixture.h"

namespace engine {
namespace {

namespace gpu = platform::gpu;
using platform::ContextOp;
using platform::Texture;
using Outcome = FrameExecutor::Outcome;
// Being a constant expression, it may stand among the floats of a braced array, where a run-time
// integer would be a narrowing error.
constexpr int32_t Size = 64;

// A device with the validation layer; null (the test skips) where the
// loader finds none.
std::unique_ptr<gpu::Device> MakeDevice(std::string* why) {
  // On failure the reason goes to why, which the macro below prints as the skip message.
  gpu::DeviceOptions options;
  options.validation = true;
  return gpu::Device::Create(options, why);
}

// Declares the device and its reason string in the caller's scope, so it cannot be wrapped in
// braces. GTEST_SKIP returns from the enclosing function, so the macro belongs directly in a test
// body; in a helper it would leave only the helper. Pasting the name into why_ lets one test use
// it twice.
#define MAKE_DEVICE_OR_SKIP(name)                                     \
  std::string why_##name;                                             \
  std::unique_ptr<gpu::Device> name = MakeDevice(&why_##name);        \
  if (name == nullptr) GTEST_SKIP() << "no Vulkan device: " << why_##name

// The recorder's operations in order, with their places in its list.
std::vector<std::pair<ContextOp, int32_t>> Recorded(const platform::RenderDevice& recorder) {
  std::vector<std::pair<ContextOp, int32_t>> ops;
  for (int32_t i = 0; i < recorder.EventCount(); ++i) {
    // The place is the index in the full event list, with other kinds of event counted too.
    // Comparing it with the executor's log therefore catches a right operation taken from the
    // wrong event.
    if (recorder.Events()[i].kind == platform::RenderEventKind::ContextOp) ops.emplace_back(recorder.Events()[i].op, i);
  }
  return ops;
}

std::vector<std::pair<ContextOp, int32_t>> Executed(const FrameExecutor& executor) {
  std::vector<std::pair<ContextOp, int32_t>> ops;
  for (const FrameExecutor::Executed& e : executor.Log()) ops.emplace_back(e.op, e.event);
  return ops;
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
    // Four bytes for each of 4 by 4 texels, all zero at first, so green stays 0. Texels whose
    // column and row add up to an even number are red and the others blue: the first is red, its
    // neighbour blue.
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
    // Sixteen pixels over four texels give four pixels each. The first texel covers x 8 to 11 and
    // the second 12 to 15, which is why the test looks at x = 10 and x = 14.
    context->DrawRect(8, 8, 16, 16, uv);
    platform::PipelineOptions add;
    add.textures[0] = &white;
    add.blendMode = 2;
    // White times these factors adds 0.5 to green, about 128 of 255, and nothing to red or blue.
    add.colourFactors[0] = 0.0f, add.colourFactors[1] = 0.5f, add.colourFactors[2] = 0.0f;
    context->SetPipeline(0, add);
    // Four corners, each as x, y, u, v, in strip order: they span 40 to 60 both ways, clear of the
    // rectangle that ends at 24.
    const float strip[16] = {40, 40, 0, 0, 60, 40, 1, 0, 40, 60, 0, 1, 60, 60, 1, 1};
    context->DrawStrip(strip, 4);
    platform::CopyRecord record{&target, &copy, 0, 0};
    context->CopyTexture(&record);
    recorder.EndFrame();
  }
};

std::vector<uint8_t> Execute(gpu::Device* device, const RecordedFrame& frame) {
  FrameExecutor executor(device);
  EXPECT_TRUE(executor.Execute(frame.recorder.Events(), frame.recorder.EventCount()));
  // The rectangle and the strip; the clear and the copy are not counted as draws.
  EXPECT_EQ(executor.Draws(), 2);
  EXPECT_EQ(Executed(executor), Recorded(frame.recorder)) << executor.Describe();
  std::vector<uint8_t> pixels;
  // Reads the copy, not the target, so the picture is right only if the copy ran after both draws.
  EXPECT_TRUE(device->ReadPixels(executor.ImageOf(&frame.copy), &pixels));
  return pixels;
}

TEST(FrameExecutorTest, AFramesOperationsDrawTheSamePictureOnTwoDevices) {
  RecordedFrame frame;
  MAKE_DEVICE_OR_SKIP(first);
  MAKE_DEVICE_OR_SKIP(second);
  // The same recorded frame is run twice, each time by a new executor on its own device, so
  // nothing made for the first run can help the second.
  const std::vector<uint8_t> a = Execute(first.get(), frame);
  const std::vector<uint8_t> b = Execute(second.get(), frame);
  ASSERT_EQ(a.size(), static_cast<size_t>(Size * Size * 4));
  ASSERT_EQ(a.size(), b.size());
  // One step of difference is allowed for rounding, since 0.1 and 0.3 fall halfway between two
  // bytes: 25.5 and 76.5.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1) << i;

  // Rows follow each other without padding, four bytes a pixel: pixel (2, 2) starts at byte (2 *
  // 64 + 2) * 4 = 520.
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
  // The strip's red factor is 0, so red here has to remain what the clear left.
  EXPECT_NEAR(at(50, 50)[0], 26, 1);
  EXPECT_EQ(first->ValidationMessages(), 0) << first->FirstMessage();
  EXPECT_EQ(second->ValidationMessages(), 0) << second->FirstMessage();
}

// A whole frame of the front end, every option on: the operations the
// recorder holds are the ones the device executed, one for one in the same
// order, none refused, and its clears and draws ran.
class FrontEndFrameTest : public testing::RenderFixture {};

TEST_F(FrontEndFrameTest, TheRecordersOperationsAreTheSequenceTheDeviceExecutes) {
  // Named gpuDevice because the fixture's own device is the recorder, whose events are read below.
  MAKE_DEVICE_OR_SKIP(gpuDevice);
  testing::TurnEveryOptionOn(GetRenderSettings());
  ASSERT_TRUE(device.Reset(160, 90, -1, nullptr, false));
  // One executor serves all the frames, so images made for the first can be found again later. Its
  // log must still match a single frame's list on the second pass, so it has to start afresh with
  // each Execute.
  FrameExecutor executor(gpuDevice.get());
  for (int32_t frame = 0; frame < 2; ++frame) {
    Frame();
    ASSERT_TRUE(executor.Execute(device.Events(), device.EventCount()));
    const auto recorded = Recorded(device);
    // Guards the comparison below: two empty lists would be equal too.
    ASSERT_GT(recorded.size(), 100u);
    EXPECT_EQ(Executed(executor), recorded) << executor.Describe();
    EXPECT_EQ(executor.Count(Outcome::Refused), 0) << executor.Describe();
    EXPECT_GT(executor.Count(Outcome::Drew), 0);
    EXPECT_GT(executor.Draws(), 0);
    // Together with the count of refusals, this shows that each recorded operation ended in one of
    // these three outcomes and none dropped out unlogged.
    EXPECT_EQ(executor.Count(Outcome::Drew) + executor.Count(Outcome::Applied) + executor.Count(Outcome::NoEffect),
              static_cast<int32_t>(recorded.size()));
    // The frame's scopes and saved states close as they opened.
    EXPECT_EQ(executor.ScopeDepth(), 0);
    // Checked after each frame, because a scope or state left open would carry over into the next.
    EXPECT_EQ(executor.StateDepth(), 0);
  }
  // The scene clear gives no record: its target holds the clear parameters
  // set before it (no later operation draws into it).
  const Texture* cleared = nullptr;
  const platform::RenderTargetSet* set = nullptr;
  for (int32_t i = 0; i < device.EventCount() && cleared == nullptr; ++i) {
    const platform::RenderEvent& e = device.Events()[i];
    if (e.kind != platform::RenderEventKind::ContextOp) continue;
    // Remembers the latest target set, as the clear itself does not name its target. The op is
    // tested before the cast because the type behind args depends on it.
    if (e.op == ContextOp::SetRenderTargetSet) set = static_cast<const platform::RenderTargetSet*>(e.args);
    // A null args pointer marks the clear that has no record of its own. Finding the first one
    // ends the loop.
    if (e.op == ContextOp::Clear && e.args == nullptr && set != nullptr) cleared = set->colours[0];
  }
  ASSERT_NE(cleared, nullptr);
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(gpuDevice->ReadPixels(executor.ImageOf(cleared), &pixels));
  ASSERT_FALSE(pixels.empty());
  // Samples a few spots instead of the whole image. Dividing by 4 and multiplying again rounds the
  // step down to whole pixels, so i keeps pointing at a red byte: for 160 by 90 the step is 8228
  // bytes.
  for (size_t i = 0; i < pixels.size(); i += pixels.size() / 7 / 4 * 4) {
    EXPECT_NEAR(pixels[i + 0], 5, 1) << i;
    EXPECT_NEAR(pixels[i + 1], 5, 1) << i;
    EXPECT_NEAR(pixels[i + 2], 8, 1) << i;
  }
  // The second frame's targets are the first's images again.
  const int32_t images = executor.ImageCount();
  // A third frame of the same size must find all its images already there; a count that grew would
  // mean images are made anew for each frame.
  Frame();
  ASSERT_TRUE(executor.Execute(device.Events(), device.EventCount()));
  EXPECT_EQ(executor.ImageCount(), images);
  // The frames before the last were timed on the device.
  EXPECT_GE(executor.GpuFramesTimed(), 1);
  EXPECT_GT(executor.GpuMilliseconds(), 0.0);
  EXPECT_EQ(gpuDevice->ValidationMessages(), 0) << gpuDevice->FirstMessage();
}

// State operations that decide where and what the device draws, each read
// back as a property of the picture.
TEST(FrameExecutorTest, StateOperationsDecideWhereAndWhatIsDrawn) {
  MAKE_DEVICE_OR_SKIP(device);
  const std::vector<uint8_t> ones(4 * 4 * 4, 255);
  // One row of the table: what to record, which image to read back, and the red byte expected at
  // each of its pixels. Red is enough, as the draws are white and the clears differ in red.
  struct Case {
    const char* name;
    // Records into the context with the textures; names the texture and
    // level read back.
    std::function<void(platform::CommandContext*, Texture* a, Texture* b, Texture* white)> record;
    // Level 1 is of use for a only, since b is created with a single level.
    int32_t level;
    bool readB;
    // The expected red byte at (x, y) of what is read back.
    std::function<int32_t(int32_t x, int32_t y)> red;
  };
  // Fills whatever target and viewport are current with white, so the picture shows which ones the
  // operations before it left in force.
  const auto fullWhite = [](platform::CommandContext* context, Texture* white) {
    platform::PipelineOptions options;
    options.textures[0] = white;
    context->SetPipeline(platform::CommandContext::BlitPipeline, options);
    context->DrawFullscreen();
  };
  const Case cases[] = {
      {"a clear without a record takes the clear parameters",
       [](platform::CommandContext* context, Texture* a, Texture*, Texture*) {
         context->SetRenderTargets(a, nullptr);
         platform::ClearRecord parameters;
         // Comes out as 0.6 * 255 = 153, a value that neither a white draw nor a zero clear could
         // leave.
         parameters.colour[0] = 0.6f, parameters.colour[3] = 1.0f;
         parameters.depth = 255.0f, parameters.stencil = 255.0f;
         context->SetClearParameters(parameters);
         context->Clear(1 | 32, nullptr);
       },
       0, false, [](int32_t, int32_t) { return 153; }},
      {"a popped state draws into the targets pushed",
       [&](platform::CommandContext* context, Texture* a, Texture* b, Texture* white) {
         context->SetRenderTargets(a, nullptr);
         // Saves a as the target. After the pop the white has to land there, although b was set
         // last.
         context->PushState();
         context->SetRenderTargets(b, nullptr);
         context->PopState();
         fullWhite(context, white);
       },
       0, false, [](int32_t, int32_t) { return 255; }},
      {"... and none into the targets set between",
       [&](platform::CommandContext* context, Texture* a, Texture* b, Texture* white) {
         const platform::ClearRecord zero;
         context->SetRenderTargets(b, nullptr);
         // Gives b known contents, so that a white pixel in it can only come from the draw that
         // follows.
         context->Clear(1, &zero);
         context->SetRenderTargets(a, nullptr);
         context->PushState();
         context->SetRenderTargets(b, nullptr);
         context->PopState();
         fullWhite(context, white);
       },
       0, true, [](int32_t, int32_t) { return 0; }},
      {"a viewport holds a full-screen draw to its box",
       [&](platform::CommandContext* context, Texture* a, Texture*, Texture* white) {
         context->SetRenderTargets(a, nullptr);
         // The last two numbers are the right and bottom edges, not a size: columns 16 to 47 and
         // rows 8 to 39 turn white.
         platform::SetViewport(context, 16, 8, 48, 40);
         fullWhite(context, white);
       },
       0, false, [](int32_t x, int32_t y) { return x >= 16 && x < 48 && y >= 8 && y < 40 ? 255 : 0; }},
      {"new targets take the whole target again",
       [&](platform::CommandContext* context, Texture* a, Texture*, Texture* white) {
         context->SetRenderTargets(a, nullptr);
         platform::SetViewport(context, 16, 8, 48, 40);
         // Setting the same texture again is enough to drop the viewport; the box must not outlive
         // the call.
         context->SetRenderTargets(a, nullptr);
         fullWhite(context, white);
       },
       0, false, [](int32_t, int32_t) { return 255; }},
      {"a draw into a level leaves the first level as it was",
       [&](platform::CommandContext* context, Texture* a, Texture*, Texture* white) {
         const platform::ClearRecord zero;
         context->SetRenderTargets(a, nullptr);
         context->Clear(1, &zero);
         // Moves drawing to the second level after the first was cleared, so any white in level 0
         // would show that the draw went to the wrong level.
         context->SetTargetLevel(a, 1);
         fullWhite(context, white);
       },
       0, false, [](int32_t, int32_t) { return 0; }},
      {"... and fills its level",
       [&](platform::CommandContext* context, Texture* a, Texture*, Texture* white) {
         context->SetTargetLevel(a, 1);
         fullWhite(context, white);
       },
       1, false, [](int32_t, int32_t) { return 255; }},
      {"a selected source level is what a draw reads",
       [&](platform::CommandContext* context, Texture* a, Texture* b, Texture* white) {
         // Only level 1 of a is ever written. White arriving in b therefore proves that the
         // selected level was read and not level 0.
         context->SetTargetLevel(a, 1);
         fullWhite(context, white);
         context->SelectSourceLevel(a, 1);
         context->SetRenderTargets(b, nullptr);
         platform::PipelineOptions options;
         options.textures[0] = a;
         context->SetPipeline(platform::CommandContext::BlitPipeline, options);
         context->DrawFullscreen();
       },
       0, true, [](int32_t, int32_t) { return 255; }},
      {"... and its levels restored, the first level",
       [&](platform::CommandContext* context, Texture* a, Texture* b, Texture* white) {
         context->SetTargetLevel(a, 1);
         fullWhite(context, white);
         context->SelectSourceLevel(a, 1);
         // Undoes the selection, so the draw reads level 0 again. Nothing in this row writes that
         // level, and b is expected to be black.
         context->RestoreLevels(a);
         context->SetRenderTargets(b, nullptr);
         platform::PipelineOptions options;
         options.textures[0] = a;
         context->SetPipeline(platform::CommandContext::BlitPipeline, options);
         context->DrawFullscreen();
       },
       0, true, [](int32_t, int32_t) { return 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recorder, textures and executor are new for each row, so no target, viewport or image
    // carries over. Only the device is shared.
    platform::RenderDevice recorder{Size, Size};
    Texture a{1, "a", 0};
    Texture b{2, "b", 0};
    Texture white{3, "white", 0};
    // The second level is what the rows with SetTargetLevel draw into; it measures 32 by 32.
    a.SetSize(Size, Size, 2, 1);
    b.SetSize(Size, Size, 1, 1);
    white.SetStorage(1, 4, 4, 1, ones.data());
    recorder.BeginFrame(1);
    c.record(recorder.Context(), &a, &b, &white);
    recorder.EndFrame();
    FrameExecutor executor(device.get());
    ASSERT_TRUE(executor.Execute(recorder.Events(), recorder.EventCount()));
    EXPECT_EQ(Executed(executor), Recorded(recorder));
    EXPECT_EQ(executor.Count(Outcome::Refused), 0) << executor.Describe();
    gpu::Image* image = executor.ImageOf(c.readB ? &b : &a, c.level);
    ASSERT_NE(image, nullptr) << executor.Describe();
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadPixels(image, &pixels));
    const int32_t width = device->ImageWidth(image), height = device->ImageHeight(image);
    // Each level halves the size: 64 >> 0 is 64 and 64 >> 1 is 32. This also confirms that the
    // image belongs to the level asked for.
    EXPECT_EQ(width, Size >> c.level);
    // Wrong pixels are counted and reported once, as a check on each would print up to 4096
    // failures for one row.
    int32_t wrong = 0;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // The byte is promoted to int before the subtraction, so the difference may go below zero
        // without wrapping.
        wrong += std::abs(pixels[static_cast<size_t>(y * width + x) * 4] - c.red(x, y)) > 1 ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0) << executor.Describe();
  }
  EXPECT_EQ(device->ValidationMessages(), 0) << device->FirstMessage();
}

// The front end's stencil preparation (pipeline 44: four draws after a
// stencil clear, or the single-pass one with no clear) marks bit k of the
// depth target's stencil where its depth is at least (k + 1) / 4. Over
// depths drawn at random (and the ends), a stencil-equal draw covers the
// whole target for the value the depth gives and none of it for another:
// no stale bit of what the stencil held before survives.
TEST(FrameExecutorTest, TheStencilPreparationMarksTheDepthTargetsStencil) {
  MAKE_DEVICE_OR_SKIP(device);
  // A probe pipeline of the test's own: it paints only where the stencil equals the reference
  // value, which makes the stencil readable as colour. Its depth format has to agree with the
  // depth image it is bound with.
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
    // Every failure gives -1, which neither expectation below accepts: one wants 4096 pixels and
    // the other 0. A plain 0 would pass for a draw that covered nothing.
    if (!device->BeginFrame()) return -1;
    gpu::PassDesc pass;
    pass.colours[0] = target;
    pass.colourCount = 1;
    // The colour is cleared for each probe, or the green of the one before would be counted again.
    pass.clearColour = true;
    pass.depth = depthImage;
    if (!device->BeginPass(pass)) return -1;
    device->BindPipeline(equal);
    device->SetUniforms(green, sizeof(green));
    // All eight bits take part under 0xff, so a stale bit above the four marked ones also breaks
    // the match.
    device->SetStencil(stencil, 0xff, 0);
    const bool drew = device->Draw(3);
    device->EndPass();
    std::vector<uint8_t> pixels;
    // EndFrame comes first in the condition, so the frame is closed even when the draw failed. The
    // pixels can be read only after that.
    if (!device->EndFrame() || !drew || !device->ReadPixels(target, &pixels)) return -1;
    int32_t count = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) count += pixels[i + 1] == 255 ? 1 : 0;
    return count;
  };

  // A fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
  std::mt19937 random(174);
  std::vector<float> depths = {0.0f, 1.0f};
  // Adds eight depths to the two ends.
  while (depths.size() < 10) {
    const float d = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    // Away from the quarters, where the test's own rounding would decide.
    if (std::fabs(d * 4.0f - std::round(d * 4.0f)) > 0.01f) depths.push_back(d);
  }
  for (size_t i = 0; i < depths.size(); ++i) {
    const float d = depths[i];
    // The two ways take turns over the depths: 0 goes through the four draws and 1 through the
    // single pass.
    const bool singlePass = i % 2 == 1;
    uint32_t expected = 0;
    // One bit for each quarter reached: a depth of 0.6 passes 0.25 and 0.5 and gives binary 0011,
    // or 3; a depth of 1 gives 15 and a depth of 0 gives 0.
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
      // No clear comes before this one, so the pass itself has to overwrite the random stencil
      // value, upper bits included.
      options.option = 5;
      options.stencil = 255;
      context->SetPipeline(44, options);
      context->DrawFullscreen();
    } else {
      const platform::ClearRecord zero;
      // Clears the stencil alone. The depth just written has to survive, as the four draws are
      // tested against it.
      context->Clear(4, &zero);
      for (int32_t pass = 0; pass < 4; ++pass) {
        // Each pass sets one bit and has its own option: the pass with index 2 uses option 3 and
        // stencil value 4.
        options.option = static_cast<uint8_t>(pass + 1);
        options.stencil = 1u << pass;
        context->SetPipeline(44, options);
        context->DrawFullscreen();
      }
    }
    recorder.EndFrame();
    FrameExecutor executor(device.get());
    ASSERT_TRUE(executor.Execute(recorder.Events(), recorder.EventCount()));
    // Holds for both ways, although the single-pass one records just one full-screen draw.
    EXPECT_EQ(executor.Draws(), 4) << d;
    gpu::Image* depthImage = executor.ImageOf(&depth);
    ASSERT_NE(depthImage, nullptr);
    EXPECT_EQ(covered(depthImage, expected), Size * Size) << "depth " << d << " single pass " << singlePass;
    // The number mixed in runs from 1 to 15 and is never 0, so the probe value always differs from
    // the expected one: 3 ^ 5 = 6, for example.
    EXPECT_EQ(covered(depthImage, expected ^ (1u + random() % 15)), 0) << "depth " << d;
  }
  // Both are destroyed while the device still lives and before the messages are counted, so a
  // complaint about their destruction would fail the test too.
  device->DestroyPipeline(equal);
  device->DestroyImage(target);
  EXPECT_EQ(device->ValidationMessages(), 0) << device->FirstMessage();
}

}  // namespace
}  // namespace engine
