#include <gtest/gtest.h>

#include "platform/render/render_device.h"
#include "render/frame/screen_texture_list.h"
#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

using platform::Texture;

class ScreenTextureListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    own = device.Textures()->CreateTexture("own", 0x10, 1, nullptr);
    screen.hasRenderData = true;
    screen.surfaceTexture = own;
  }
  platform::RenderDevice device{64, 64};
  ScreenTextureList list{&device, 32, 16};
  Texture* own = nullptr;
  ScreenSurfaceObject screen;
};

TEST_F(ScreenTextureListTest, OnlyObjectsWithASurfaceTextureRegister) {
  ScreenSurfaceObject bare;
  EXPECT_FALSE(list.Add(&bare));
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

TEST_F(ScreenTextureListTest, AVisibleObjectShowsThePictureAndGetsItsOwnTextureBack) {
  ASSERT_NE(list.Texture(), nullptr);
  ASSERT_TRUE(list.Add(&screen));
  EXPECT_EQ(list.MarkVisible(&screen, 1), 0);
  list.Apply();
  list.MarkVisible(&screen, 1);
  list.Apply();  // twice in one frame
  EXPECT_EQ(screen.surfaceTexture, list.Texture());
  EXPECT_EQ(list.At(0)->savedTexture, own) << "its own texture is kept, not the list's";
  list.Restore();
  EXPECT_EQ(screen.surfaceTexture, own);
  EXPECT_EQ(list.At(0)->visible, 0);
  EXPECT_EQ(list.MarkVisible(nullptr, 1), -1);
}

TEST_F(ScreenTextureListTest, TheFirstBlitOfAViewConsumesItsWish) {
  ASSERT_TRUE(list.Add(&screen));
  Texture* output = device.Textures()->CreateTexture("output", 0x10, 1, nullptr);
  EXPECT_FALSE(list.Blit(0, output)) << "nobody wants the picture";
  list.MarkVisible(&screen, 2);
  EXPECT_FALSE(list.Blit(0, output));
  device.BeginFrame(1);
  EXPECT_TRUE(list.Blit(1, output));
  EXPECT_FALSE(list.Blit(1, output)) << "consumed by the first blit";
  EXPECT_FALSE(list.Blit(5, output));
  device.EndFrame();
}

class ScreenTextureFrameTest : public RenderFixture {};

TEST_F(ScreenTextureFrameTest, TheFrameShowsThePictureOnVisibleScreensAndRestoresThemAfter) {
  ScreenTextureList list(&device, 32, 16);
  Texture* own = device.Textures()->CreateTexture("own", 0x10, 1, nullptr);
  ScreenSurfaceObject screen;
  screen.hasRenderData = true;
  screen.surfaceTexture = own;
  ASSERT_TRUE(list.Add(&screen));
  renderer->screenTextures = &list;
  list.MarkVisible(&screen, 1);
  Frame(1);
  EXPECT_FALSE(list.WantsView(0)) << "the main view's blit took the wish";
  EXPECT_EQ(list.At(0)->savedTexture, nullptr);
  EXPECT_EQ(screen.surfaceTexture, own);
  renderer->screenTextures = nullptr;
}

}  // namespace
}  // namespace engine::testing
