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
    screen.sceneObject = 0x100000007ull;
  }
  ScreenTextureList list;
  ScreenSurfaceObject screen;
};

TEST_F(ScreenTextureListTest, OnlyObjectsWithRenderDataAndASceneObjectRegister) {
  ScreenSurfaceObject bare;
  bare.sceneObject = 9;
  EXPECT_FALSE(list.Add(&bare)) << "no render data";
  ScreenSurfaceObject nameless;
  nameless.hasRenderData = true;
  EXPECT_FALSE(list.Add(&nameless)) << "no scene object whose meshes show it";
  EXPECT_EQ(bare.flags, 0u);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Add(&screen));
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
  EXPECT_TRUE(list.TakePicture(0));
  EXPECT_FALSE(list.TakePicture(0)) << "consumed by the first";
  EXPECT_TRUE(list.TakePicture(1));
  EXPECT_FALSE(list.TakePicture(5));
  list.Restore();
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
  renderer->screenTextures = &list;
  list.MarkVisible(&screen, 1);
  Frame(1);
  EXPECT_FALSE(list.TakePicture(0)) << "the main view's end took the wish";
  EXPECT_TRUE(list.PictureTaken(0));
  ASSERT_EQ(list.Shown().size(), 1u);
  EXPECT_EQ(list.At(0)->visible, 0) << "restored";
  renderer->screenTextures = nullptr;
}

}  // namespace
}  // namespace engine::testing
