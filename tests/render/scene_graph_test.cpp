// The front end's steps enable the scene renderer's passes, and its output
// blit step is what puts the picture out: a front end frame recorded on the
// recording device, its steps handed on by the scene step modules to the
// scene renderer's graph, then the scene drawn on a validated device.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "render/scenedraw/scene_renderer.h"
#include "render/scenedraw/scene_steps.h"
#include "tests/render/render_fixture.h"
#include "tests/render/scene_renderer_fixture.h"

namespace engine::testing {
namespace {

namespace gpu = platform::gpu;
using scene_test::Size;

class SceneGraphTest : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    gpuDevice = MakeValidatedDevice();
    ASSERT_NE(gpuDevice, nullptr);
    scene = std::make_unique<SceneRenderer>(gpuDevice.get(), 256);
    ASSERT_TRUE(scene->Ready());
    ASSERT_TRUE(scene->Resize(Size, Size));
    steps = std::make_unique<SceneStepModules>(&modules);
    steps->SetGraph(&scene->Graph());
    renderer->SetModules(steps.get());
    RenderCamera eye;
    eye.aspect = 1.0f;
    eye.UpdateMatrices();
    view.view = eye.view;
    view.projection = eye.projection;
    view.cameraPosition = eye.Position();
    view.ambient = Float3{0.5f, 0.5f, 0.5f};
    view.toneMap = false;
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    box.streams = scene_test::Box(1.0f, red);
    box.world = Matrix4::Translation(Float3{0.0f, 0.0f, 5.0f});
  }
  void TearDown() override {
    renderer->SetModules(nullptr);
    steps.reset();
    scene.reset();
    ExpectNoValidationMessages(gpuDevice.get());
    gpuDevice.reset();
    RenderFixture::TearDown();
  }
  // A front end frame, then the scene drawn with the passes its steps ask for.
  void DrawFrame(bool withBox = true) {
    Frame(1);
    ASSERT_TRUE(scene->Draw(view, withBox ? std::vector<SceneMesh>{box} : std::vector<SceneMesh>{}));
  }
  // The red of the output's middle and of a corner (which the box misses).
  std::pair<int32_t, int32_t> MiddleAndCorner() {
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(gpuDevice->ReadPixels(scene->Output(), &rgba));
    if (rgba.size() != static_cast<size_t>(Size * Size * 4)) return {-1, -1};
    const size_t middle = (static_cast<size_t>(Size / 2) * Size + Size / 2) * 4;
    return {rgba[middle], rgba[0]};
  }
  // A whole blur of that reach (a narrow one at the full size, a wide one
  // at half of it from ReducedBlurRadius on).
  static ViewPostEffect Blur(float band) {
    ViewPostEffect blur;
    blur.kind = ViewPostKind::Blur;
    blur.amount = 1.0f;
    blur.band = band;
    return blur;
  }
  bool Has(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  std::unique_ptr<gpu::Device> gpuDevice;
  std::unique_ptr<SceneRenderer> scene;
  std::unique_ptr<SceneStepModules> steps;
  SceneView view;
  SceneMesh box;
};

TEST_F(SceneGraphTest, ThePictureGoesOutThroughTheFrontEndsOutputBlit) {
  // The view's output step runs (the output option on): the box reaches
  // the frame's output.
  GetRenderSettings().outputScaling = true;
  DrawFrame();
  EXPECT_EQ(scene->LastPasses(), static_cast<uint32_t>(AllScenePasses));
  EXPECT_TRUE(scene->Graph().Ran("shadow"));
  ASSERT_NE(scene->Output(), nullptr);
  // The last pass wrote the frame's output: the view's own image, no copy.
  EXPECT_EQ(scene->Output(), scene->Graph().ImageOf(scene_targets::ViewOutput));
  const auto [middle, corner] = MiddleAndCorner();
  EXPECT_GT(middle, 100);
  EXPECT_LT(corner, 10);

  // A frame whose steps skip the output blit: nothing reaches the output,
  // and the passes that only fed it are dropped.
  GetRenderSettings().outputScaling = false;
  DrawFrame();
  EXPECT_EQ(scene->Output(), nullptr);
  EXPECT_TRUE(scene->Graph().Kept().empty());
  const std::vector<std::string> dropped = scene->Graph().Dropped();
  EXPECT_TRUE(Has(dropped, "composition"));
  EXPECT_TRUE(Has(dropped, "lit"));
  EXPECT_TRUE(Has(dropped, "shadow"));

  // And back, into the same images.
  GetRenderSettings().outputScaling = true;
  const int64_t made = scene->Graph().ImagesMade();
  DrawFrame();
  ASSERT_NE(scene->Output(), nullptr);
  EXPECT_GT(MiddleAndCorner().first, 100);
  EXPECT_EQ(scene->Graph().ImagesMade(), made);
}

TEST_F(SceneGraphTest, PassesFollowTheFrontEndsSteps) {
  GetRenderSettings().outputScaling = true;
  DrawFrame();
  const std::vector<std::string> all = scene->Graph().Kept();
  for (const char* name : {"shadow", "depth pre-pass", "lit", "effects", "composition"}) {
    EXPECT_TRUE(Has(all, name)) << name;
  }
  // Steps noted on the graph by hand, without the opaque and transparent
  // ones: the lit pass does not run and the composition that reads its
  // image is refused, so nothing reaches the output.
  for (RenderStep step : {RenderStep::CascadeBegin, RenderStep::SceneDrawA, RenderStep::EffectDepthAware,
                          RenderStep::CompositionMain, RenderStep::OutputBlit}) {
    scene->Graph().NoteStep(step);
  }
  ASSERT_TRUE(scene->Draw(view, {box}));
  EXPECT_FALSE(scene->Graph().Ran("lit"));
  EXPECT_TRUE(Has(scene->Graph().Refused(), "composition"));
  EXPECT_EQ(scene->Output(), nullptr);
}

// Driven by the front end's steps, a frame in which none was noted draws
// nothing and says so: no device frame, no output, no earlier picture in
// its place; a frame whose steps are noted but that has no mesh shows the
// background, not the last frame's box.
TEST_F(SceneGraphTest, AFrameWithNoStepNotedDrawsNothingAndOneWithoutMeshesNoOldPicture) {
  GetRenderSettings().outputScaling = true;
  DrawFrame();
  ASSERT_GT(MiddleAndCorner().first, 100);
  // The frame context moves on with every device frame.
  const int32_t slot = gpuDevice->FrameSlot();
  EXPECT_FALSE(scene->Draw(view, {}));  // no front end frame: no step noted
  EXPECT_TRUE(scene->LastFrameHadNoSteps());
  EXPECT_EQ(scene->LastPasses(), 0u);
  EXPECT_EQ(scene->Output(), nullptr);
  EXPECT_EQ(scene->Lit(), nullptr);
  EXPECT_EQ(gpuDevice->FrameSlot(), slot);
  EXPECT_TRUE(scene->Graph().Kept().empty());

  DrawFrame(false);
  EXPECT_FALSE(scene->LastFrameHadNoSteps());
  ASSERT_NE(scene->Output(), nullptr);
  const auto [middle, corner] = MiddleAndCorner();
  EXPECT_LT(middle, 10);
  EXPECT_LT(corner, 10);

  // Without a front end driving it, the graph runs every pass again.
  steps->SetGraph(nullptr);
  EXPECT_FALSE(scene->Graph().StepDriven());
  ASSERT_TRUE(scene->Draw(view, {box}));
  EXPECT_EQ(scene->LastPasses(), static_cast<uint32_t>(AllScenePasses));
  EXPECT_GT(MiddleAndCorner().first, 100);
}

TEST_F(SceneGraphTest, AFrameWhoseGraphLostItsBarriersIsReportedByTheValidationLayer) {
  // The graph alone moves its images between layouts (the other tests
  // draw the same frame with its moves, and the layer says nothing):
  // without them, what a graph that lost its barriers records, nothing
  // else moves them, and the layer reports an image sampled in a layout
  // nothing put it in (the lit image, drawn and then composed).
  GetRenderSettings().outputScaling = true;
  scene->Graph().SuppressBarriers(true);
  DrawFrame();
  ASSERT_TRUE(gpuDevice->Finish());
  EXPECT_GT(gpuDevice->ValidationMessages(), 0);
  EXPECT_NE(gpuDevice->FirstMessage().find("layout"), std::string::npos) << gpuDevice->FirstMessage();
  // Its messages are this test's: the device goes before the fixture
  // looks for any.
  renderer->SetModules(nullptr);
  steps.reset();
  scene.reset();
  gpuDevice.reset();
}

// The main view's full-view images are the graph's: made by it at their
// sizes (the half-size one rounded up) and moved by it before the
// full-view passes copy into them, draw into them and sample them (the
// fixture's device reports no message). A frame whose graph skips one
// image's moves is reported by the validation layer: nothing else puts it
// in a layout its uses need.
TEST_F(SceneGraphTest, TheFullViewImagesAreTheGraphsAndItAloneMovesThem) {
  GetRenderSettings().outputScaling = true;
  const ViewPostEffect narrow = Blur(2.0f);
  const ViewPostEffect wide = Blur(SceneRenderer::ReducedBlurRadius + 2.0f);
  view.post = {narrow, wide};
  DrawFrame();
  ASSERT_TRUE(scene->Graph().Ran("full-view passes"));
  gpu::Image* copy = scene->Graph().ImageOf(scene_targets::PostCopy);
  gpu::Image* reduced = scene->Graph().ImageOf(scene_targets::PostReduced);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(gpuDevice->ImageWidth(copy), Size);
  EXPECT_EQ(gpuDevice->ImageWidth(reduced), (Size + 1) / 2);
  EXPECT_EQ(gpuDevice->ImageHeight(reduced), (Size + 1) / 2);
  for (GraphTarget target : {scene_targets::PostCopy, scene_targets::PostReduced}) {
    const auto& moves = scene->Graph().Transitions();
    EXPECT_TRUE(std::any_of(moves.begin(), moves.end(), [&](const RenderGraph::Transition& move) {
      return move.target == target && move.use == (gpu::Sampled | gpu::ColourTarget);
    })) << target.id;
  }
  // Blurred twice, the box's middle stays red.
  EXPECT_GT(MiddleAndCorner().first, 100);
}

TEST_F(SceneGraphTest, AFullViewImageTheGraphDoesNotMoveIsReportedByTheValidationLayer) {
  // The layer's messages may reach every device's messenger: the
  // fixture's device goes first, and each case draws on a device of its own.
  renderer->SetModules(nullptr);
  steps.reset();
  scene.reset();
  gpuDevice.reset();
  const ViewPostEffect narrow = Blur(2.0f);
  const ViewPostEffect wide = Blur(SceneRenderer::ReducedBlurRadius + 2.0f);
  struct Case {
    const char* what;
    GraphTarget target;
    ViewPostEffect blur;
  };
  for (const Case& c : {Case{"the narrow blur's copy", scene_targets::PostCopy, narrow},
                        Case{"the wide blur's half-size image", scene_targets::PostReduced, wide}}) {
    std::unique_ptr<gpu::Device> device = MakeValidatedDevice();
    ASSERT_NE(device, nullptr);
    {
      SceneRenderer own(device.get(), 256);
      ASSERT_TRUE(own.Ready());
      ASSERT_TRUE(own.Resize(Size, Size));
      own.Graph().SuppressBarriersOf(c.target);
      view.post = {c.blur};
      ASSERT_TRUE(own.Draw(view, {box})) << c.what;
      ASSERT_TRUE(device->Finish());
    }
    EXPECT_GT(device->ValidationMessages(), 0) << c.what;
    EXPECT_NE(device->FirstMessage().find("layout"), std::string::npos) << c.what << ": " << device->FirstMessage();
  }
}

}  // namespace
}  // namespace engine::testing
