/*
 * Runs a list of screen objects through its frame cycle, first by direct calls and then through
 * the renderer. A screen is added, marked visible with the views it wants, frozen into the shown
 * set by the apply, and has its mark cleared by the restore, while the end of a view consumes that
 * view's wish. The later tests let the device record its events and rebuild from them what was
 * drawn into the list's picture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/frame/screen_texture_list.h"
#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

class ScreenTextureListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.hasRenderData = true;
    // The value needs more than 32 bits: cut to its low half it would read 7, and the comparison
    // with the shown screen's scene object would fail.
    screen.sceneObject = 0x100000007ull;
  }
  ScreenTextureList list;
  ScreenSurfaceObject screen;
};

TEST_F(ScreenTextureListTest, OnlyObjectsWithRenderDataAndASceneObjectRegister) {
  ScreenSurfaceObject bare;
  bare.sceneObject = 9;
  // Each refused object lacks just one of the two conditions, so both are tested apart. A refusal
  // must also leave the flags at 0.
  EXPECT_FALSE(list.Add(&bare)) << "no render data";
  ScreenSurfaceObject nameless;
  nameless.hasRenderData = true;
  EXPECT_FALSE(list.Add(&nameless)) << "no scene object whose meshes show it";
  EXPECT_EQ(bare.flags, 0u);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Add(&screen));
  // True means the object is in the list, not that it was newly entered, so the count stays 1.
  EXPECT_TRUE(list.Add(&screen)) << "already present";
  EXPECT_EQ(list.Count(), 1);
  EXPECT_NE(screen.flags & ScreenTextureObjectBit, 0u);
  list.Remove(&screen);
  EXPECT_EQ(screen.flags & ScreenTextureObjectBit, 0u);
  EXPECT_EQ(list.Count(), 0);
  bare.flags = ScreenTextureObjectBit;
  list.Remove(&bare);  // not found: its bit is cleared all the same
  EXPECT_EQ(bare.flags, 0u);
}

// A frame's screens are the objects visible at its apply step, each with
// the view it wants (view 1 over view 0); they stay what the drawing device
// reads after the restore, until the next apply. A view's wish is taken
// once.
TEST_F(ScreenTextureListTest, TheApplyTakesTheVisibleScreensAndTheEndOfAViewTakesItsWish) {
  ScreenSurfaceObject other;
  other.hasRenderData = true;
  other.sceneObject = 0x100000008ull;
  ASSERT_TRUE(list.Add(&screen));
  ASSERT_TRUE(list.Add(&other));
  EXPECT_FALSE(list.TakePicture(0)) << "nobody wants the picture";
  // The second argument is a mask of views: 1 asks for view 0, and 3 asks for views 0 and 1. The
  // result is the entry's index, or -1 for null.
  EXPECT_EQ(list.MarkVisible(&screen, 1), 0);
  EXPECT_EQ(list.MarkVisible(&other, 3), 1);
  EXPECT_EQ(list.MarkVisible(nullptr, 1), -1);
  list.Apply();
  list.Apply();  // twice in one frame
  std::vector<ScreenShown> shown = list.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].sceneObject, screen.sceneObject);
  EXPECT_EQ(shown[0].view, 0);
  EXPECT_EQ(shown[1].view, 1);
  // Both screens asked for view 0, yet one take uses up the wish of both.
  EXPECT_TRUE(list.TakePicture(0));
  EXPECT_FALSE(list.TakePicture(0)) << "consumed by the first";
  EXPECT_TRUE(list.TakePicture(1));
  EXPECT_FALSE(list.TakePicture(5));
  list.Restore();
  // The restore clears the objects' marks only. As nobody marks them again, the apply that follows
  // finds nothing to show and drops the record of pictures taken.
  EXPECT_EQ(list.At(0)->visible, 0);
  EXPECT_EQ(list.Shown().size(), 2u) << "the frame's until the next apply";
  EXPECT_TRUE(list.PictureTaken(0));
  EXPECT_TRUE(list.PictureTaken(1));

  // The next frame sees nothing: no screen, no picture taken.
  list.Apply();
  EXPECT_TRUE(list.Shown().empty());
  EXPECT_FALSE(list.PictureTaken(0));
}

class ScreenTextureFrameTest : public RenderFixture {};

TEST_F(ScreenTextureFrameTest, TheFrontEndsFrameAppliesTheScreensAndTakesTheMainViewsPicture) {
  ScreenTextureList list;
  ScreenSurfaceObject screen;
  screen.hasRenderData = true;
  screen.sceneObject = 0x100000007ull;
  ASSERT_TRUE(list.Add(&screen));
  // The renderer outlives this local list, so the pointer is set back to null before the test body
  // ends.
  renderer->screenTextures = &list;
  list.MarkVisible(&screen, 1);
  Frame(1);
  EXPECT_FALSE(list.TakePicture(0)) << "the main view's end took the wish";
  // The false above would also come from a view nobody wanted; this tells a consumed wish from a
  // missing one.
  EXPECT_TRUE(list.PictureTaken(0));
  ASSERT_EQ(list.Shown().size(), 1u);
  EXPECT_EQ(list.At(0)->visible, 0) << "restored";
  renderer->screenTextures = nullptr;
}

// The draws into the list's own picture: its pipeline's source and the
// rectangle of each draw (strips and rects alike).
struct PictureDraw {
  uint32_t pipeline = 0;
  const Texture* source = nullptr;
  uint8_t option = 0;
  // The far corner of the draw, in target and in texture coordinates; the near corner is not kept.
  float x1 = 0, y1 = 0, u1 = 0, v1 = 0;
};
// Replays the recorded events in order, carrying the bound target and the latest pipeline along,
// since a draw event names neither.
std::vector<PictureDraw> DrawsInto(const platform::RenderDevice& device, const Texture* target) {
  std::vector<PictureDraw> draws;
  const Texture* bound = nullptr;
  PictureDraw pending;
  for (int32_t i = 0; i < device.EventCount(); ++i) {
    const RenderEvent& e = device.Events()[i];
    if (e.kind != RenderEventKind::ContextOp) continue;
    if (e.op == platform::ContextOp::SetRenderTargets) bound = static_cast<const Texture*>(e.object);
    if (e.op == platform::ContextOp::SetPipeline && e.args != nullptr) {
      const auto* options = static_cast<const platform::PipelineOptions*>(e.args);
      pending.pipeline = e.a;
      pending.source = options->textures[0];
      pending.option = options->option;
    }
    // The test comes after the pipeline is noted, so a pipeline set while another target was bound
    // still counts for a later draw.
    if (bound != target) continue;
    if (e.op == platform::ContextOp::DrawStrip) {
      const auto* v = static_cast<const float*>(e.args);
      PictureDraw d = pending;
      // A vertex is four floats, x, y, u and v, so index 12 starts the fourth one, the corner
      // opposite the first.
      d.x1 = v[12], d.y1 = v[13], d.u1 = v[14], d.v1 = v[15];
      draws.push_back(d);
    }
    if (e.op == platform::ContextOp::DrawRect) {
      const auto* r = static_cast<const platform::RectArguments*>(e.args);
      PictureDraw d = pending;
      // A rect holds origin and size, so their sum gives the same far corner a strip would: 0 +
      // 100 is 100.
      d.x1 = static_cast<float>(r->x + r->width), d.y1 = static_cast<float>(r->y + r->height);
      d.u1 = r->uv[2], d.v1 = r->uv[3];
      draws.push_back(d);
    }
  }
  return draws;
}

TEST_F(ScreenTextureFrameTest, TheWantedViewsPictureIsDrawnIntoTheListsTextureOncePerWish) {
  ScreenTextureList list;
  ASSERT_TRUE(list.CreateTexture(200, 100));
  Texture* picture = list.Texture();
  ASSERT_NE(picture, nullptr);
  // The picture is half the requested size each way: 200 x 100 gives 100 x 50.
  EXPECT_EQ(picture->Width(), 100);
  EXPECT_EQ(picture->Height(), 50);
  ScreenSurfaceObject screen;
  screen.hasRenderData = true;
  screen.sceneObject = 0x100000007ull;
  ASSERT_TRUE(list.Add(&screen));
  renderer->screenTextures = &list;
  list.MarkVisible(&screen, 1);
  Frame(1);
  std::vector<PictureDraw> draws = DrawsInto(device, picture);
  ASSERT_EQ(draws.size(), 1u) << "the main view's end draws its picture";
  EXPECT_EQ(draws[0].pipeline, 0u);
  EXPECT_NE(draws[0].source, nullptr);
  EXPECT_FLOAT_EQ(draws[0].x1, 100.0f);
  EXPECT_FLOAT_EQ(draws[0].y1, 50.0f);
  // No screen is marked again before this frame. The empty result also relies on the device's
  // record no longer holding the first frame's draw.
  Frame(1);
  EXPECT_TRUE(DrawsInto(device, picture).empty()) << "no wish, no draw";
  renderer->screenTextures = nullptr;
}

TEST_F(ScreenTextureFrameTest, ACapturedViewKeepsItsAspectThroughAPooledTemporary) {
  ScreenTextureList list;
  ASSERT_TRUE(list.CreateTexture(200, 200));  // a square picture of 100 x 100
  ScreenSurfaceObject screen;
  screen.hasRenderData = true;
  screen.sceneObject = 0x100000007ull;
  ASSERT_TRUE(list.Add(&screen));
  Texture source(901, "view output", 1);
  // A 2:1 source for a 1:1 picture: drawn straight across, the view would be squashed.
  source.SetSize(160, 80, 1, 1);
  BeginFrame(++counter);
  EXPECT_FALSE(list.CaptureView(renderer->Context(), journal.Pool(), 0, &source)) << "not wanted";
  list.MarkVisible(&screen, 1);
  EXPECT_TRUE(list.CaptureView(renderer->Context(), journal.Pool(), 0, &source));
  EXPECT_FALSE(list.CaptureView(renderer->Context(), journal.Pool(), 0, &source)) << "the wish is consumed";
  EXPECT_TRUE(EndFrame().Clean()) << "the temporary went back to the pool";
  std::vector<PictureDraw> draws = DrawsInto(device, list.Texture());
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].pipeline, 35u);
  EXPECT_EQ(draws[0].option, 2);
  EXPECT_NE(draws[0].source, &source) << "drawn from the temporary";
  // 160 x 80 at the factor 0.5: 80 wide and, for a square picture, as high.
  const Texture* temporary = draws[0].source;
  // The pool may hand out a texture larger than the area used, so the coordinate is a share of its
  // real width: 80 of 128 texels would be 0.625.
  EXPECT_FLOAT_EQ(draws[0].u1, 80.0f / static_cast<float>(temporary->Width()));
  EXPECT_FLOAT_EQ(draws[0].v1, 80.0f / static_cast<float>(temporary->Height()));
  // The capture takes two passes: the source into the temporary with option 1, then the temporary
  // into the picture with option 2.
  std::vector<PictureDraw> first = DrawsInto(device, temporary);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].source, &source);
  EXPECT_EQ(first[0].option, 1);
}

}  // namespace
}  // namespace engine::testing
