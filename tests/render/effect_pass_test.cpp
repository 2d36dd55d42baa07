// The effects pass as the effects' draw target: what is issued shows in the
// frame it was issued for and in no later one, and past the frame's bound
// the rest is refused while what was taken draws as issued.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "render/scene_renderer_fixture.h"

namespace engine {
namespace {

using namespace scene_test;

// Draws effects through the real renderer and judges them by pixels read back. SetUp lights the
// scene flat and keeps the renderer's effect target; a test then issues items on that target and
// calls Frame, which draws the ground with them and returns the picture. The order of issue and
// Frame calls decides which picture an item belongs to. Two of the tests first draw a frame with
// nothing issued and compare single projected points with it. The counters from LastEffects back
// up the pixels and describe the frame last drawn.
class EffectPassTest : public SceneRendererTest {
 protected:
  void SetUp() override {
    SceneRendererTest::SetUp();
    // White ambient with a black sun takes direction out of the lighting, and the black background
    // lets an effect's colour be read without anything added behind it.
    view.ambient = Float3{1.0f, 1.0f, 1.0f};
    view.sunColour = Float3{0.0f, 0.0f, 0.0f};
    view.background[0] = view.background[1] = view.background[2] = 0.0f;
    auto ground = Square(6.0f, Float3{0.0f, 1.0f, 0.0f}, Float3{1.0f, 0.0f, 0.0f});
    ground->baseColour[0] = 0.2f, ground->baseColour[1] = 0.6f, ground->baseColour[2] = 0.2f;
    meshes = {SceneMesh{ground, Matrix4::Translation(Float3{0.0f, -1.0f, 6.0f}), {}}};
    target = renderer->EffectTarget();
    // A fatal failure in SetUp keeps the test body from running, so the tests use target without
    // checking it.
    ASSERT_NE(target, nullptr);
  }
  // The casts cut the projected place down to a whole pixel. Nothing is clamped here, so the point
  // has to project inside the image.
  Float3 ColourAtPoint(const std::vector<uint8_t>& out, const Float3& p) {
    const Float2 at = Project(p);
    return Colour(At(out, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y)));
  }
  std::vector<uint8_t> Frame() {
    // EXPECT rather than ASSERT, since gtest's fatal assertions can't be used in a function that
    // returns a value.
    EXPECT_TRUE(renderer->Draw(view, meshes, target));
    return Read(renderer->Output());
  }
  // The largest difference of the three channels: above 0.3 means at least one channel changed
  // clearly, below 0.02 means all three agree.
  static float Apart(const Float3& a, const Float3& b) {
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
  }
  static EffectBillboard Quad(const Float3& at, float half, const float colour[4]) {
    EffectBillboard b;
    b.position = at;
    b.halfWidth = b.halfHeight = half;
    std::copy(colour, colour + 4, b.colour);
    return b;
  }
  std::vector<SceneMesh> meshes;
  EffectPass* target = nullptr;
};

TEST_F(EffectPassTest, ADrawShowsInTheFrameItWasIssuedForAndNotInTheNext) {
  const std::vector<uint8_t> none = Frame();
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const float blue[4] = {0.1f, 0.2f, 1.0f, 1.0f};
  struct Case {
    const char* name;
    // The callables capture the colours above by reference, so they must not outlive this test's
    // body.
    std::function<bool(EffectDrawTarget*)> issue;
    Float3 at;  // a point it covers
  };
  const Case cases[] = {
      {"billboard", [&](EffectDrawTarget* t) { return t->Billboard(Quad(Float3{0.3f, 0.3f, 5.0f}, 0.4f, red)); },
       Float3{0.3f, 0.3f, 5.0f}},
      {"strip",
       [&](EffectDrawTarget* t) {
         EffectStrip strip;
         for (int32_t k = 0; k < 4; ++k) {
           EffectVertex v;
           // Bit 0 of k picks the side and bit 1 the height, giving the zigzag a strip needs:
           // (-0.8, 0.8), (-0.2, 0.8), (-0.8, 0.2), (-0.2, 0.2). The middle is (-0.5, 0.5), the
           // point probed.
           v.position = Float3{(k & 1) != 0 ? -0.2f : -0.8f, (k & 2) != 0 ? 0.2f : 0.8f, 5.0f};
           v.colour[0] = 0.0f, v.colour[2] = 0.0f;
           strip.vertices.push_back(v);
         }
         return t->Strip(strip);
       },
       Float3{-0.5f, 0.5f, 5.0f}},
      {"mesh particle",
       [&](EffectDrawTarget* t) {
         // The box reaches 0.3 from its middle at depth 5, so the probe below lies on its near
         // face at 4.7.
         return t->Mesh(EffectMesh{Box(0.3f, blue), Matrix4::Translation(Float3{0.5f, 0.5f, 5.0f})});
       },
       Float3{0.5f, 0.5f, 4.7f}},
      {"decal",
       [&](EffectDrawTarget* t) {
         EffectDecal decal;
         // The diagonal sizes the box and row 3 places it. Its middle is at y = -1, the ground's
         // height, so the ground runs through it and gives the decal a surface to show on.
         decal.box.m[0][0] = 1.0f, decal.box.m[1][1] = 0.3f, decal.box.m[2][2] = 1.0f;
         decal.box.m[3][0] = 0.0f, decal.box.m[3][1] = -1.0f, decal.box.m[3][2] = 5.0f;
         std::copy(red, red + 4, decal.colour);
         return t->Decal(decal);
       },
       Float3{-0.5f, -1.0f, 4.5f}},
      {"surface",
       [&](EffectDrawTarget* t) {
         EffectSurface surface;
         surface.box.m[3][0] = 0.0f, surface.box.m[3][1] = -0.5f, surface.box.m[3][2] = 5.0f;
         surface.width = surface.height = 4;
         // One height for each point of the 4 x 4 grid; change the count together with width and
         // height. All zero keeps the surface flat at the box's own height, -0.5, where the probe
         // is.
         surface.heights.assign(16, 0.0f);
         std::copy(blue, blue + 4, surface.colour);
         return t->Surface(surface);
       },
       Float3{0.0f, -0.5f, 5.0f}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.issue(target)) << c.name;
    const std::vector<uint8_t> shown = Frame();
    EXPECT_GT(Apart(ColourAtPoint(shown, c.at), ColourAtPoint(none, c.at)), 0.3f) << c.name;
    // Nothing issued for the next frame: nothing of it stays.
    const std::vector<uint8_t> after = Frame();
    EXPECT_LT(Apart(ColourAtPoint(after, c.at), ColourAtPoint(none, c.at)), 0.02f) << c.name;
    const EffectDrawStats& drew = renderer->LastEffects();
    EXPECT_EQ(drew.billboards + drew.strips + drew.decals + drew.surfaces + drew.draws, 0) << c.name;
  }
  // A flare glows once measured, in the frames it is issued for only.
  EffectFlare flare;
  flare.key = 7;
  flare.position = Float3{0.0f, 0.6f, 6.0f};
  flare.halfSize = 0.4f;
  flare.colour[0] = 1.0f, flare.colour[1] = 0.8f, flare.colour[2] = 0.0f;
  std::vector<uint8_t> shown;
  // Runs FramesInFlight + 1 frames, since the measurement is answered some frames later. The flare
  // is issued anew for each one, and only the last picture is kept.
  for (int32_t f = 0; f <= platform::gpu::FramesInFlight; ++f) {
    ASSERT_TRUE(target->Flare(flare));
    shown = Frame();
  }
  EXPECT_EQ(renderer->LastEffects().flaresDrawn, 1);
  EXPECT_GT(Apart(ColourAtPoint(shown, flare.position), ColourAtPoint(none, flare.position)), 0.3f);
  const std::vector<uint8_t> after = Frame();
  EXPECT_EQ(renderer->LastEffects().flaresDrawn, 0);
  EXPECT_EQ(renderer->LastEffects().flaresQueried, 0);
  EXPECT_LT(Apart(ColourAtPoint(after, flare.position), ColourAtPoint(none, flare.position)), 0.02f);
  // Issued and then not drawn (the run's frame dropped): gone as well.
  ASSERT_TRUE(cases[0].issue(target));
  target->Discard();
  EXPECT_LT(Apart(ColourAtPoint(Frame(), cases[0].at), ColourAtPoint(none, cases[0].at)), 0.02f);
}

TEST_F(EffectPassTest, PastTheBoundTheRestIsRefusedAndWhatWasTakenDrawsWhole) {
  const std::vector<uint8_t> none = Frame();
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  const Float3 left{-0.6f, 0.5f, 5.0f};
  const Float3 right{0.6f, 0.5f, 5.0f};
  // Six vertices are the two triangles of one quad. The division rounds down, so fewer than six
  // vertices are left over once room billboards are in.
  const uint32_t room = SceneRenderer::MaxEffectVertices / 6;  // billboards a frame takes
  ASSERT_TRUE(target->Billboard(Quad(left, 0.3f, red)));
  // The rest of the room filled by quads behind the eye (nothing of them
  // reaches the picture).
  for (uint32_t i = 1; i < room; ++i) {
    ASSERT_TRUE(target->Billboard(Quad(Float3{0.0f, 0.0f, -5.0f - static_cast<float>(i % 97)}, 0.1f, grey))) << i;
  }
  EXPECT_FALSE(target->Billboard(Quad(right, 0.3f, green)));
  EffectStrip strip;
  strip.vertices.resize(4);
  for (EffectVertex& v : strip.vertices) v.position = right;
  // The strip is refused after billboards alone used up the room, so the bound is shared between
  // the kinds.
  EXPECT_FALSE(target->Strip(strip));
  const std::vector<uint8_t> full = Frame();
  // The count is of billboards taken, including those behind the eye that leave no pixel.
  EXPECT_EQ(renderer->LastEffects().billboards, static_cast<int32_t>(room));
  EXPECT_EQ(renderer->LastEffects().strips, 0);
  EXPECT_LT(Apart(ColourAtPoint(full, left), Float3{1.0f, 0.0f, 0.0f}), 0.02f);
  EXPECT_LT(Apart(ColourAtPoint(full, right), ColourAtPoint(none, right)), 0.02f);
  // The next frame starts with the whole room again.
  ASSERT_TRUE(target->Billboard(Quad(right, 0.3f, green)));
  const std::vector<uint8_t> next = Frame();
  EXPECT_EQ(renderer->LastEffects().billboards, 1);
  EXPECT_LT(Apart(ColourAtPoint(next, right), Float3{0.0f, 1.0f, 0.0f}), 0.02f);
  EXPECT_LT(Apart(ColourAtPoint(next, left), ColourAtPoint(none, left)), 0.02f);
}

TEST_F(EffectPassTest, ABlendOutsideTheThreeDrawsAsPremultipliedLight) {
  const Float3 at{0.0f, 0.5f, 5.0f};
  // The numbers tell the blends apart over black: premultiplied gives 0.4 + 0 * (1 - 0.5) = 0.4,
  // while fading by alpha would give 0.4 * 0.5 = 0.2, far outside the 0.03 allowed.
  const float colour[4] = {0.4f, 0.0f, 0.0f, 0.5f};
  EffectBillboard b = Quad(at, 0.3f, colour);
  b.blend = static_cast<EffectBlend>(9);
  ASSERT_TRUE(target->Billboard(b));
  const std::vector<uint8_t> out = Frame();
  EXPECT_EQ(renderer->LastEffects().billboards, 1);
  // Over black: its colour as it is, not faded by its alpha.
  EXPECT_LT(Apart(ColourAtPoint(out, at), Float3{0.4f, 0.0f, 0.0f}), 0.03f);
}

}  // namespace
}  // namespace engine
