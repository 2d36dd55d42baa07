#include <gtest/gtest.h>

#include <vector>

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

TEST_F(ScreenTextureListTest, ACapturedViewGoesThroughAPooledTemporaryKeepingTheListsShape) {
  ASSERT_TRUE(list.Add(&screen));
  Texture* output = device.Textures()->CreateTexture("output", 0x10, 1, nullptr);
  output->SetSize(40, 30, 1, 1);
  EXPECT_FALSE(list.CaptureView(0, output)) << "nobody wants the picture";
  list.MarkVisible(&screen, 1);
  device.BeginFrame(1);
  ASSERT_TRUE(list.CaptureView(0, output));
  EXPECT_FALSE(list.CaptureView(0, output)) << "consumed";
  const platform::FrameReport report = device.EndFrame();
  EXPECT_EQ(report.heldTargets, 0) << "the temporary goes back";
  // Two draws through the capture pipeline: 40 x 20 into the temporary (the
  // list is twice as wide as high), then the whole list texture.
  std::vector<platform::RenderEvent> draws;
  bool acquired = false;
  for (int32_t i = 0; i < device.EventCount(); ++i) {
    const platform::RenderEvent& e = device.Events()[i];
    if (e.kind == platform::RenderEventKind::Acquire && e.a == 4 && e.b == 81) acquired = true;
    if (e.kind == platform::RenderEventKind::ContextOp && e.op == platform::ContextOp::DrawRect) draws.push_back(e);
  }
  EXPECT_TRUE(acquired);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].a, 40u);
  EXPECT_EQ(draws[0].b, 20u);
  EXPECT_EQ(draws[1].a, 32u);
  EXPECT_EQ(draws[1].b, 16u);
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
