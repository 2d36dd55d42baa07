// The UI pass draws what the UI issues to it: images reach the device once
// and again only when their version changes, images left unused go after
// a while, and a frame's vertices past the vertex ring's room still draw.
#include "render/scenedraw/ui_layer_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/scene_renderer_fixture.h"

namespace engine {
namespace {

using namespace scene_test;

class UiLayerPassTest : public SceneRendererTest {
 protected:
  void SetUp() override {
    SceneRendererTest::SetUp();
    pass = renderer->UiPass();
    ASSERT_NE(pass, nullptr);
  }
  // One rectangle (x0, y0) .. (x1, y1) in the UI's pixels (the output's),
  // its image stretched over it, or `colour` when image is -1.
  void Rectangle(float x0, float y0, float x1, float y1, int32_t image, const float (&colour)[4] = {1, 1, 1, 1},
                 float viewWidth = Size, float viewHeight = Size) {
    UiOverlayVertex* v = pass->Vertices(6);
    ASSERT_NE(v, nullptr);
    const float corners[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1},
                                 {x0, y1, 0, 1}, {x1, y0, 1, 0}, {x1, y1, 1, 1}};
    for (int i = 0; i < 6; ++i) v[i] = UiOverlayVertex{corners[i][0], corners[i][1], corners[i][2], corners[i][3]};
    UiOverlayDraw draw;
    draw.vertexCount = 6;
    draw.image = image;
    for (int c = 0; c < 4; ++c) draw.colour[c] = colour[c];
    draw.view[0] = viewWidth;
    draw.view[1] = viewHeight;
    pass->AddDraw(draw, nullptr, 0);
  }
  std::vector<uint8_t> Frame() {
    EXPECT_TRUE(renderer->Draw(view, {}, nullptr, pass));
    return Read(renderer->Output());
  }
  static std::vector<uint8_t> Solid(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b, pixels[i + 3] = 255;
    return pixels;
  }
  UiLayerPass* pass = nullptr;
};

TEST_F(UiLayerPassTest, AnImageIsSentOnceAndAgainOnlyWhenItsVersionChanges) {
  int32_t key = 0;
  struct Case {
    std::vector<uint8_t> pixels;
    uint64_t version;
    int64_t sent;  // bytes this frame sends
    Float3 shown;
  };
  const Case cases[] = {{Solid(255, 0, 0), 7, 64, {1, 0, 0}}, {Solid(255, 0, 0), 7, 0, {1, 0, 0}},
                        {Solid(255, 0, 0), 7, 0, {1, 0, 0}},  {Solid(0, 0, 255), 8, 64, {0, 0, 1}},
                        {Solid(0, 255, 0), 9, 64, {0, 1, 0}}, {Solid(0, 255, 0), 9, 0, {0, 1, 0}},
                        {Solid(255, 0, 0), 10, 64, {1, 0, 0}}};
  int32_t frame = 0;
  for (const Case& c : cases) {
    const std::string what = "frame " + std::to_string(frame++);
    UiOverlayImage image;
    image.key = &key;
    image.version = c.version;
    image.width = image.height = 4;
    image.rows = c.pixels.data();
    image.pitch = 16;
    const int32_t index = pass->Image(image);
    ASSERT_GE(index, 0) << what;
    // The same key twice in a frame is one image.
    EXPECT_EQ(pass->Image(image), index) << what;
    Rectangle(0, 0, Size, Size, index);
    const int64_t before = pass->ImageBytesUploaded();
    const std::vector<uint8_t> out = Frame();
    EXPECT_EQ(pass->ImageBytesUploaded() - before, c.sent) << what;
    ExpectColour(At(out, Size / 2, Size / 2), c.shown, what);
  }
  EXPECT_EQ(pass->HeldImages(), 1);
}

TEST_F(UiLayerPassTest, AnImageNoFrameUsesIsFreedAfterAWhileAndSentAgainWhenBack) {
  int32_t key = 0;
  const std::vector<uint8_t> red = Solid(255, 0, 0);
  UiOverlayImage image;
  image.key = &key;
  image.version = 3;
  image.width = image.height = 4;
  image.rows = red.data();
  image.pitch = 16;
  Rectangle(0, 0, Size, Size, pass->Image(image));
  Frame();
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  for (uint64_t f = 0; f < UiLayerPass::UnusedFrames; ++f) {
    Rectangle(0, 0, 8, 8, -1, grey);
    Frame();
  }
  EXPECT_EQ(pass->HeldImages(), 1) << "kept while it may come back";
  for (int f = 0; f < 2; ++f) {
    Rectangle(0, 0, 8, 8, -1, grey);
    Frame();
  }
  EXPECT_EQ(pass->HeldImages(), 0);
  const int64_t before = pass->ImageBytesUploaded();
  Rectangle(0, 0, Size, Size, pass->Image(image));
  const std::vector<uint8_t> out = Frame();
  EXPECT_EQ(pass->ImageBytesUploaded() - before, 64);
  ExpectColour(At(out, Size / 2, Size / 2), Float3{1, 0, 0}, "back");
}

TEST_F(UiLayerPassTest, AFrameOfMoreVerticesThanTheRingHoldsDrawsThemAllInOrder) {
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
  // Three frames, so each buffer of the ring carries one.
  for (int32_t frame = 0; frame < UiLayerPass::RingSize; ++frame) {
    const std::string what = "frame " + std::to_string(frame);
    Rectangle(0, 0, Size / 2, Size, -1, red);
    // Specks in the corner, past the first buffers' room.
    for (int32_t i = 0; i < 2000; ++i) Rectangle(0, 0, 1, 1, -1, blue);
    Rectangle(Size / 2, 0, Size, Size, -1, green);
    // Drawn after the red half, over part of it.
    Rectangle(Size / 4, Size / 4, Size / 2, Size / 2, -1, blue);
    const std::vector<uint8_t> out = Frame();
    EXPECT_EQ(renderer->LastUiDraws(), 2003) << what;
    ExpectColour(At(out, 10, 100), Float3{1, 0, 0}, what + " left");
    ExpectColour(At(out, 100, 100), Float3{0, 1, 0}, what + " right, drawn past the room");
    ExpectColour(At(out, 40, 40), Float3{0, 0, 1}, what + " the last one over the first");
  }
}

// Draws one after another with the same constants go to the device as one
// draw (the device's draws counted by their vertices), and a draw between
// two of them keeps them apart: what each blends over stays in order.
TEST_F(UiLayerPassTest, NeighbouringDrawsOfTheSameLookAreOneDeviceDrawInTheirOrder) {
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  Rectangle(0, 0, Size / 2, Size / 2, -1, red);
  Rectangle(Size / 2, 0, Size, Size / 2, -1, red);  // joins the one before
  Rectangle(0, 0, Size, Size, -1, green);
  Rectangle(0, Size / 2, Size / 2, Size, -1, red);  // over the green, apart from the first two
  device->KeepOperations(true);
  const std::vector<uint8_t> out = Frame();
  std::vector<int64_t> uiDraws;  // vertex counts of the device's draws of six or more
  for (const gpu::DeviceOp& op : device->FrameOperations()) {
    if (op.op == gpu::Op::Draw && !op.args.empty() && op.args[0] >= 6) uiDraws.push_back(op.args[0]);
  }
  device->KeepOperations(false);
  EXPECT_EQ(renderer->LastUiDraws(), 4);
  EXPECT_EQ(uiDraws, (std::vector<int64_t>{12, 6, 6}));
  ExpectColour(At(out, 100, 100), Float3{0, 1, 0}, "green over the joined red");
  ExpectColour(At(out, 30, 30), Float3{0, 1, 0}, "green over the first red");
  ExpectColour(At(out, 30, 100), Float3{1, 0, 0}, "the last red over the green");
}

TEST_F(UiLayerPassTest, AFrameImageNoViewGivesDrawsNothingAndSendsNothing) {
  int32_t key = 0;
  UiOverlayImage image;
  image.key = &key;
  image.frame = "ui_frame:scene";
  const int32_t index = pass->Image(image);
  ASSERT_GE(index, 0);
  const float red[4] = {1, 0, 0, 1};
  Rectangle(0, 0, Size, Size, index, red);
  Rectangle(0, 0, Size / 2, Size / 2, -1, red);
  const int64_t before = pass->ImageBytesUploaded();
  const std::vector<uint8_t> out = Frame();
  EXPECT_EQ(pass->ImageBytesUploaded(), before);
  EXPECT_EQ(renderer->LastUiDraws(), 1);
  ExpectColour(At(out, 10, 10), Float3{1, 0, 0}, "the solid one");
  ExpectColour(At(out, 100, 100), Float3{view.background[0], view.background[1], view.background[2]},
               "no colour where the frame would be");
}

TEST_F(UiLayerPassTest, DrawsOfAFrameNotDrawnDoNotReachTheNext) {
  const float red[4] = {1, 0, 0, 1};
  // A frame with UI first, so that the frames after it that draw none
  // must not report its draws.
  Rectangle(0, 0, Size, Size, -1, red);
  Frame();
  ASSERT_EQ(renderer->LastUiDraws(), 1);
  Rectangle(0, 0, Size, Size, -1, red);
  // The frame is drawn without the UI: what it issued goes with it.
  ASSERT_TRUE(renderer->Draw(view, {}, nullptr, nullptr));
  pass->Discard();
  const std::vector<uint8_t> out = Frame();
  EXPECT_EQ(renderer->LastUiDraws(), 0);
  ExpectColour(At(out, Size / 2, Size / 2), Float3{view.background[0], view.background[1], view.background[2]},
               "background");
}

// The UI goes over the picture in the composition's own pass when that
// pass is the last over the output, after the full-view passes it takes
// (a vignette), and in a pass of its own after those it cannot take (a
// blur): either way over them, its edges as sharp as it drew them.
TEST_F(UiLayerPassTest, TheUiIsDrawnByTheLastPassOverTheOutputAfterItsFullViewPasses) {
  const float white[4] = {1, 1, 1, 1};
  const Float3 background{view.background[0], view.background[1], view.background[2]};
  ViewPostEffect vignette;
  vignette.kind = ViewPostKind::Vignette;
  vignette.amount = 1.0f;
  vignette.band = 0.5f;
  ViewPostEffect blur;
  blur.kind = ViewPostKind::Blur;
  blur.amount = 1.0f;
  blur.band = 8.0f;
  struct Case {
    const char* name;
    std::vector<ViewPostEffect> post;
    const char* uiPass;  // the graph's pass that drew the UI
  } cases[] = {{"no full-view pass", {}, "composition and UI"},
               {"a vignette", {vignette}, "composition and UI"},
               {"a blur", {blur}, "UI"}};
  for (const Case& c : cases) {
    view.post = c.post;
    // The top left corner, where the vignette is darkest.
    Rectangle(0, 0, Size / 4, Size / 4, -1, white);
    const std::vector<uint8_t> out = Frame();
    EXPECT_EQ(renderer->LastUiDraws(), 1) << c.name;
    const std::vector<std::string> kept = renderer->Graph().Kept();
    EXPECT_NE(std::find(kept.begin(), kept.end(), c.uiPass), kept.end()) << c.name;
    EXPECT_EQ(std::count(kept.begin(), kept.end(), std::string("UI")), std::string(c.uiPass) == "UI" ? 1 : 0)
        << c.name;
    ExpectColour(At(out, 2, 2), Float3{1, 1, 1}, std::string(c.name) + ": the UI in the darkest corner");
    ExpectColour(At(out, Size / 4 - 1, Size / 8), Float3{1, 1, 1}, std::string(c.name) + ": inside the UI's edge");
    ExpectColour(At(out, Size / 2, Size / 2), background, std::string(c.name) + ": the middle");
    if (c.post.empty()) {
      ExpectColour(At(out, Size / 4, Size / 8), background, std::string(c.name) + ": outside the UI's edge");
    }
  }
  view.post.clear();
}

// A UI laid out for a wide screen keeps its shapes on an output of another
// shape (the round map in a portrait window): one scale for both axes, the
// UI's view centred with the frame around it.
TEST_F(UiLayerPassTest, AUiOfAnotherShapeThanTheOutputKeepsItsShapesCentred) {
  const float white[4] = {1, 1, 1, 1};
  const Float3 background{view.background[0], view.background[1], view.background[2]};
  // A square of half the output's side in the middle of a view twice as
  // wide as it is high: a quarter of the square output's side, centred.
  Rectangle(0.75f * Size, 0.25f * Size, 1.25f * Size, 0.75f * Size, -1, white, 2.0f * Size, Size);
  const std::vector<uint8_t> out = Frame();
  EXPECT_EQ(renderer->LastUiDraws(), 1);
  ExpectColour(At(out, Size / 2, Size / 2), Float3{1, 1, 1}, "the square's middle");
  ExpectColour(At(out, 3 * Size / 8 + 2, 3 * Size / 8 + 2), Float3{1, 1, 1}, "inside its top left corner");
  ExpectColour(At(out, 5 * Size / 8 - 2, 5 * Size / 8 - 2), Float3{1, 1, 1}, "inside its bottom right corner");
  // Stretched to the output, the square would reach from a quarter to
  // three quarters of the output's height.
  ExpectColour(At(out, Size / 2, 3 * Size / 10), background, "above it");
  ExpectColour(At(out, Size / 2, 7 * Size / 10), background, "below it");
  ExpectColour(At(out, 3 * Size / 10, Size / 2), background, "left of it");
}

}  // namespace
}  // namespace engine
