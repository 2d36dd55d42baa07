#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "effects/runtime/flare_manager.h"
#include "platform/render/device_services.h"
#include "render/scene_renderer_fixture.h"
#include "render/scenedraw/view_post.h"
#include "render/viewfx/view_effect_manager.h"
#include "tests/support/effect_recorder.h"

namespace engine {
namespace {

using namespace scene_test;

class SceneEffectsTest : public SceneRendererTest {
 protected:
  // An even grey light everywhere: a mesh shows its base colour.
  void EvenLight() {
    view.ambient = Float3{1.0f, 1.0f, 1.0f};
    view.sunColour = Float3{0.0f, 0.0f, 0.0f};
  }
  Float2 Pixel(const Float3& p) { return Project(p); }
  const uint8_t* AtPoint(const std::vector<uint8_t>& out, const Float3& p) {
    const Float2 at = Project(p);
    return At(out, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y));
  }
};

TEST_F(SceneEffectsTest, ABillboardCoversItsProjectedSquareWithItsColourAndAlphaByBlend) {
  view.background[0] = 0.0f, view.background[1] = 0.0f, view.background[2] = 1.0f;
  const Float3 at{0.3f, -0.2f, 5.0f};
  const float half = 0.5f;
  struct Case {
    const char* name;
    EffectBlend blend;
    float colour[4];
    float turn;  // radians
    Float3 inside;
  } cases[] = {
      {"alpha", EffectBlend::Alpha, {1.0f, 0.0f, 0.0f, 0.5f}, 0.0f, {0.5f, 0.0f, 0.5f}},
      {"additive", EffectBlend::Additive, {1.0f, 0.6f, 0.0f, 0.5f}, 0.0f, {0.5f, 0.3f, 1.0f}},
      {"premultiplied", EffectBlend::Premultiplied, {0.4f, 0.0f, 0.0f, 0.5f}, 0.0f, {0.4f, 0.0f, 0.5f}},
      {"turned", EffectBlend::Alpha, {0.0f, 1.0f, 0.0f, 1.0f}, 0.7853982f, {0.0f, 1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    EffectRecorder effects;
    EffectBillboard b;
    b.position = at;
    b.halfWidth = b.halfHeight = half;
    b.cosine = std::cos(c.turn);
    b.sine = std::sin(c.turn);
    std::copy(c.colour, c.colour + 4, b.colour);
    b.blend = c.blend;
    effects.billboards.push_back(b);
    ASSERT_TRUE(DrawWithEffects(*renderer, view, {}, effects)) << c.name;
    EXPECT_EQ(renderer->LastEffects().billboards, 1) << c.name;
    const std::vector<uint8_t> out = Read(renderer->Output());
    const Float2 low = Project(Float3{at.x - half, at.y + half, at.z});
    const Float2 high = Project(Float3{at.x + half, at.y - half, at.z});
    const Float2 middle = Project(at);
    const float reach = (high.x - low.x) * 0.5f;  // the half-size in pixels
    int32_t inside = 0;
    int32_t outside = 0;
    for (int32_t y = 0; y < Size; ++y) {
      for (int32_t x = 0; x < Size; ++x) {
        // The pixel's offset from the middle in the quad's own turned axes.
        const float dx = x + 0.5f - middle.x;
        const float dy = y + 0.5f - middle.y;
        const float u = std::fabs(dx * std::cos(c.turn) + dy * std::sin(c.turn));
        const float v = std::fabs(-dx * std::sin(c.turn) + dy * std::cos(c.turn));
        const float edge = std::max(u, v);
        const uint8_t* p = At(out, x, y);
        if (edge < reach - 1.5f) {
          ExpectColour(p, c.inside, std::string(c.name) + " inside");
          ++inside;
        } else if (edge > reach + 1.5f) {
          ExpectColour(p, Float3{0.0f, 0.0f, 1.0f}, std::string(c.name) + " outside");
          ++outside;
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
    EXPECT_GT(inside, 200) << c.name;
    EXPECT_GT(outside, 200) << c.name;
  }
}

TEST_F(SceneEffectsTest, AMappedVeilOverTheBackgroundShowsItsOwnColourAtAnyCover) {
  // Mapped and encoded for display: a grey veil over a background of the
  // grey's own displayed colour leaves it as it is, however thin the veil
  // (a thin veil of smoke over the sky is no glow brighter than the smoke).
  view.toneMap = true;
  const float grey = 0.6f;
  const float shown = std::pow(grey / (1.0f + grey), 1.0f / 2.2f);
  view.background[0] = view.background[1] = view.background[2] = shown;
  const Float3 at{0.0f, 0.0f, 5.0f};
  for (float cover : {0.1f, 0.35f, 0.8f}) {
    EffectRecorder effects;
    EffectBillboard veil;
    veil.position = at;
    veil.halfWidth = veil.halfHeight = 0.5f;
    veil.blend = EffectBlend::Premultiplied;
    veil.colour[0] = veil.colour[1] = veil.colour[2] = grey * cover;
    veil.colour[3] = cover;
    effects.billboards.push_back(veil);
    ASSERT_TRUE(DrawWithEffects(*renderer, view, {}, effects));
    const std::vector<uint8_t> out = Read(renderer->Output());
    ExpectColour(AtPoint(out, at), Float3{shown, shown, shown}, "cover " + std::to_string(cover));
  }
}

TEST_F(SceneEffectsTest, BillboardsHideBehindTheSceneAndBlendBackToFront) {
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  view.ambient = Float3{1.0f, 1.0f, 1.0f};
  view.sunColour = Float3{0.0f, 0.0f, 0.0f};
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  // A box at z 6 in front of the left billboard only.
  SceneMesh wall{Box(1.0f, grey), Matrix4::Translation(Float3{-2.0f, 0.0f, 6.0f}), {}};
  EffectRecorder effects;
  auto add = [&effects](const Float3& at, float r, float g, float b) {
    EffectBillboard board;
    board.position = at;
    board.halfWidth = board.halfHeight = 0.6f;
    board.colour[0] = r, board.colour[1] = g, board.colour[2] = b, board.colour[3] = 0.5f;
    effects.billboards.push_back(board);
  };
  add(Float3{-2.0f, 0.0f, 9.0f}, 1.0f, 1.0f, 1.0f);  // behind the box
  // Near red handed first, far green second: drawn far first all the same.
  add(Float3{2.0f, 0.0f, 6.0f}, 1.0f, 0.0f, 0.0f);
  add(Float3{2.2f, 0.0f, 8.0f}, 0.0f, 1.0f, 0.0f);
  ASSERT_TRUE(DrawWithEffects(*renderer, view, {wall}, effects));
  const std::vector<uint8_t> out = Read(renderer->Output());
  const Float2 hidden = Project(Float3{-2.0f, 0.0f, 6.0f});
  ExpectColour(At(out, static_cast<int32_t>(hidden.x), static_cast<int32_t>(hidden.y)), Float3{0.5f, 0.5f, 0.5f},
               "behind the box");
  const Float2 both = Project(Float3{2.0f, 0.0f, 6.0f});
  // Green over black, then red over that.
  ExpectColour(At(out, static_cast<int32_t>(both.x), static_cast<int32_t>(both.y)), Float3{0.5f, 0.25f, 0.0f},
               "red over green");
}

// Billboards of the three blends, overlapping and handed in no order, lie
// back to front each by its own blend, all in one draw: straight green
// far, added red, then premultiplied blue near.
TEST_F(SceneEffectsTest, BillboardsOfEveryBlendLieBackToFrontInOneDraw) {
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  EffectRecorder effects;
  auto add = [&effects](float z, EffectBlend blend, float r, float g, float b) {
    EffectBillboard board;
    board.position = Float3{0.0f, 0.0f, z};
    board.halfWidth = board.halfHeight = 0.6f;
    board.colour[0] = r, board.colour[1] = g, board.colour[2] = b, board.colour[3] = 0.5f;
    board.blend = blend;
    effects.billboards.push_back(board);
  };
  add(6.0f, EffectBlend::Premultiplied, 0.0f, 0.0f, 0.4f);
  add(8.0f, EffectBlend::Alpha, 0.0f, 1.0f, 0.0f);
  add(7.0f, EffectBlend::Additive, 1.0f, 0.0f, 0.0f);
  ASSERT_TRUE(DrawWithEffects(*renderer, view, {}, effects));
  EXPECT_EQ(renderer->LastEffects().billboards, 3);
  EXPECT_EQ(renderer->LastEffects().draws, 1);
  const std::vector<uint8_t> out = Read(renderer->Output());
  // Green at half over black, red added at half, then half of that under
  // the blue.
  ExpectColour(AtPoint(out, Float3{0.0f, 0.0f, 6.0f}), Float3{0.25f, 0.25f, 0.4f}, "all three");
}

TEST_F(SceneEffectsTest, AStripCoversTheBandBetweenItsVertices) {
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  EffectRecorder effects;
  EffectStrip strip;
  strip.blend = EffectBlend::Additive;
  // A band from x -1 to 1, y 0 to 0.4, at z 5: two vertices a step.
  for (float x : {-1.0f, 0.0f, 1.0f}) {
    for (float y : {0.0f, 0.4f}) {
      EffectVertex v;
      v.position = Float3{x, y, 5.0f};
      v.colour[0] = 0.0f, v.colour[1] = 0.8f, v.colour[2] = 0.0f, v.colour[3] = 0.5f;
      strip.vertices.push_back(v);
    }
  }
  effects.strips.push_back(strip);
  ASSERT_TRUE(DrawWithEffects(*renderer, view, {}, effects));
  EXPECT_EQ(renderer->LastEffects().strips, 1);
  const std::vector<uint8_t> out = Read(renderer->Output());
  for (const Float3& inside : {Float3{-0.9f, 0.2f, 5.0f}, Float3{0.0f, 0.1f, 5.0f}, Float3{0.9f, 0.3f, 5.0f}}) {
    const Float2 p = Project(inside);
    ExpectColour(At(out, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)), Float3{0.0f, 0.4f, 0.0f}, "inside");
  }
  for (const Float3& outside : {Float3{0.0f, -0.2f, 5.0f}, Float3{0.0f, 0.6f, 5.0f}, Float3{1.2f, 0.2f, 5.0f}}) {
    const Float2 p = Project(outside);
    ExpectColour(At(out, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)), Float3{0.0f, 0.0f, 0.0f}, "outside");
  }
}

// A straight line between two keys (time, value), as a flash's curve.
struct LineCurve : CountedObject {
  float t0 = 0.0f, v0 = 0.0f, t1 = 1.0f, v1 = 0.0f;
};
float SampleLine(const CountedObject* curve, float time) {
  const auto* line = static_cast<const LineCurve*>(curve);
  const float share = std::clamp((time - line->t0) / (line->t1 - line->t0), 0.0f, 1.0f);
  return line->v0 + (line->v1 - line->v0) * share;
}

TEST_F(SceneEffectsTest, AVignetteDarkensTheCornersByItsAmountOverItsBlendTime) {
  view.background[0] = view.background[1] = view.background[2] = 1.0f;
  ::render::ScreenEffectSlots& slots = ::render::ScreenEffectSlots::Global();
  slots.Reset();
  ::render::ScreenEffectRecord vignette;
  vignette.type = VignetteSlotType;
  vignette.values = {0.0f, 0.0f, 0.0f, 0.6f, 1.0f, 1.0f};
  vignette.fadeTime = 0.5f;
  slots.Set(0, vignette);
  ViewEffectManager effects;
  ViewPostState state;
  struct Step {
    float dt;
    bool set;
    float corner;  // the share of the background left in the corners
  } steps[] = {{0.25f, true, 1.0f - 0.3f}, {0.5f, true, 1.0f - 0.6f}, {0.25f, false, 1.0f - 0.3f},
               {0.5f, false, 1.0f}};
  for (const Step& step : steps) {
    if (!step.set) slots.Clear(0, VignetteSlotType);
    view.post.clear();
    state.Update(step.dt, effects, slots, 0, &view.post);
    ASSERT_TRUE(renderer->Draw(view, {}));
    const std::vector<uint8_t> out = Read(renderer->Output());
    for (const auto& corner : {std::pair{0, 0}, std::pair{Size - 1, 0}, std::pair{0, Size - 1}, std::pair{Size - 1, Size - 1}}) {
      const float c = step.corner;
      ExpectColour(At(out, corner.first, corner.second), Float3{c, c, c}, "corner");
    }
    ExpectColour(At(out, Size / 2, Size / 2), Float3{1.0f, 1.0f, 1.0f}, "centre");
  }
  slots.Reset();
}

TEST_F(SceneEffectsTest, AFadeAtHalfTimeGivesHalfItsColour) {
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  SetViewCurveSampler(&SampleLine);
  ViewEffectManager effects;
  ViewEffectRecord flash;
  flash.type = FlashEffectType;
  flash.colour[0] = 1.0f, flash.colour[1] = 0.5f, flash.colour[2] = 0.0f, flash.colour[3] = 1.0f;
  auto* line = new LineCurve();
  line->t1 = 2.0f;
  line->v0 = 1.0f;  // fading out over two seconds
  flash.curve = CountedRef::Adopt(line);
  flash.duration = 2.0f;
  effects.Push(0, flash);
  ViewPostState state;
  const ::render::ScreenEffectSlots& slots = ::render::ScreenEffectSlots::Global();
  struct Step {
    float dt;
    float share;
  } steps[] = {{0.0f, 1.0f}, {1.0f, 0.5f}, {1.0f, 0.0f}};
  for (const Step& step : steps) {
    view.post.clear();
    state.Update(step.dt, effects, slots, 0, &view.post);
    ASSERT_TRUE(renderer->Draw(view, {}));
    const std::vector<uint8_t> out = Read(renderer->Output());
    for (const auto& at : {std::pair{0, 0}, std::pair{Size / 2, Size / 2}}) {
      ExpectColour(At(out, at.first, at.second), Float3{step.share, 0.5f * step.share, 0.0f}, "fade");
    }
  }
  SetViewCurveSampler(nullptr);
}

TEST_F(SceneEffectsTest, ASoftParticleFadesNearTheSurfaceBehindItAndAHardOneDoesNot) {
  EvenLight();
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  // A wall whose face is at z 6, a red billboard 0.2 in front of it.
  SceneMesh wall{Box(1.0f, grey), Matrix4::Translation(Float3{0.0f, 0.0f, 7.0f}), {}};
  struct Case {
    float softness;
    float alpha;  // what is left of the billboard's 0.5
  } cases[] = {{0.0f, 0.5f}, {0.5f, 0.5f * 0.4f}, {0.1f, 0.5f}, {2.0f, 0.5f * 0.1f}};
  for (const Case& c : cases) {
    EffectRecorder effects;
    EffectBillboard board;
    board.position = Float3{0.0f, 0.0f, 5.8f};
    board.halfWidth = board.halfHeight = 0.3f;
    board.colour[0] = 1.0f, board.colour[1] = 0.0f, board.colour[2] = 0.0f, board.colour[3] = 0.5f;
    board.softness = c.softness;
    effects.billboards.push_back(board);
    ASSERT_TRUE(DrawWithEffects(*renderer, view, {wall}, effects));
    const std::vector<uint8_t> out = Read(renderer->Output());
    const std::string what = "softness " + std::to_string(c.softness);
    ExpectColour(AtPoint(out, Float3{0.0f, 0.0f, 5.8f}), Float3{c.alpha + 0.5f * (1.0f - c.alpha), 0.5f * (1.0f - c.alpha),
                                                             0.5f * (1.0f - c.alpha)},
                 what);
  }
}

TEST_F(SceneEffectsTest, ADecalColoursOnlyTheGroundInsideItsBox) {
  EvenLight();
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  auto ground = Square(6.0f, Float3{0.0f, 1.0f, 0.0f}, Float3{1.0f, 0.0f, 0.0f});
  ground->baseColour[0] = 0.2f, ground->baseColour[1] = 0.6f, ground->baseColour[2] = 0.2f;
  const std::vector<SceneMesh> meshes = {
      SceneMesh{ground, Matrix4::Translation(Float3{0.0f, -1.0f, 6.0f}), {}},
      // A block standing on the ground, half inside the decal's box: its
      // upright faces are not the ground's.
      SceneMesh{Box(0.3f, grey), Matrix4::Translation(Float3{0.8f, -0.7f, 5.0f}), {}},
  };
  const Float3 centre{0.0f, -1.0f, 5.0f};
  const Float3 half{1.0f, 0.3f, 1.0f};
  EffectRecorder effects;
  EffectDecal decal;
  decal.box.m[0][0] = half.x, decal.box.m[1][1] = half.y, decal.box.m[2][2] = half.z;
  decal.box.m[3][0] = centre.x, decal.box.m[3][1] = centre.y, decal.box.m[3][2] = centre.z;
  decal.colour[0] = 1.0f, decal.colour[1] = 0.0f, decal.colour[2] = 0.0f, decal.colour[3] = 1.0f;
  effects.decals.push_back(decal);
  ASSERT_TRUE(DrawWithEffects(*renderer, view, meshes, effects));
  EXPECT_EQ(renderer->LastEffects().decals, 1);
  const std::vector<uint8_t> out = Read(renderer->Output());

  // Each pixel's ray: where it meets the ground, and whether the block is
  // in the way.
  Matrix4 vp;
  Matrix4 inverse;
  Matrix4::Multiply(&vp, view.view, view.projection);
  ASSERT_TRUE(Matrix4::Invert(&inverse, vp));
  auto unproject = [&inverse](float x, float y, float z) {
    const float in[4] = {x, y, z, 1.0f};
    float r[4] = {};
    for (int32_t c = 0; c < 4; ++c) {
      for (int32_t k = 0; k < 4; ++k) r[c] += in[k] * inverse.m[k][c];
    }
    return Float3{r[0] / r[3], r[1] / r[3], r[2] / r[3]};
  };
  // Whether the ray meets the block clear of the band where the block
  // stands on the ground (*edge: within that band, either colour is fair).
  auto hitsBlock = [](const Float3& from, const Float3& d, bool* edge) {
    const Float3 low{0.5f, -1.0f, 4.7f}, high{1.1f, -0.4f, 5.3f};
    float enter = 0.0f, leave = 1e9f;
    const float o[3] = {from.x, from.y, from.z}, v[3] = {d.x, d.y, d.z};
    const float lo[3] = {low.x, low.y, low.z}, hi[3] = {high.x, high.y, high.z};
    for (int32_t a = 0; a < 3; ++a) {
      if (std::fabs(v[a]) < 1e-9f) {
        if (o[a] < lo[a] || o[a] > hi[a]) return false;
        continue;
      }
      float t0 = (lo[a] - o[a]) / v[a], t1 = (hi[a] - o[a]) / v[a];
      if (t0 > t1) std::swap(t0, t1);
      enter = std::max(enter, t0), leave = std::min(leave, t1);
    }
    if (enter > leave) return false;
    *edge = from.y + v[1] * enter < low.y + 0.05f;
    return !*edge;
  };
  int32_t inside = 0, outside = 0, wrong = 0;
  for (int32_t y = Size / 2 + 4; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      const float nx = (x + 0.5f) / Size * 2.0f - 1.0f;
      const float ny = 1.0f - (y + 0.5f) / Size * 2.0f;
      const Float3 near = unproject(nx, ny, 0.0f);
      const Float3 d = unproject(nx, ny, 1.0f) - near;
      if (d.y >= 0.0f) continue;
      const float t = (-1.0f - near.y) / d.y;
      const Float3 g = near + d * t;
      const float dx = std::fabs(g.x - centre.x) - half.x;
      const float dz = std::fabs(g.z - centre.z) - half.z;
      const bool red = Colour(At(out, x, y)).x > 0.9f;
      bool edge = false;
      if (hitsBlock(near, d, &edge)) {
        wrong += red ? 1 : 0;  // the block's faces keep their grey
      } else if (edge) {
        continue;
      } else if (dx < -0.05f && dz < -0.05f) {
        ++inside;
        wrong += red ? 0 : 1;
      } else if (dx > 0.05f || dz > 0.05f) {
        ++outside;
        wrong += red ? 1 : 0;
      }
    }
  }
  EXPECT_GT(inside, 150);
  EXPECT_GT(outside, 1000);
  // A few pixels along the block's outline may take its neighbours' slope.
  EXPECT_LE(wrong, 12);
  ExpectColour(AtPoint(out, Float3{-0.5f, -1.0f, 4.5f}), Float3{1.0f, 0.0f, 0.0f}, "ground inside");
  ExpectColour(AtPoint(out, Float3{0.0f, -1.0f, 6.5f}), Float3{0.2f, 0.6f, 0.2f}, "ground beyond");
  ExpectColour(AtPoint(out, Float3{0.8f, -0.85f, 4.7f}), Float3{0.5f, 0.5f, 0.5f}, "the block's face");
}

// The box's near side is culled by its triangles' turn: a box whose
// matrix mirrors it, or one the eye stands inside (only its far side in
// view), still colours the ground it holds.
TEST_F(SceneEffectsTest, ADecalShowsFromOutsideAndInsideItsBoxMirroredOrNot) {
  EvenLight();
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  auto ground = Square(12.0f, Float3{0.0f, 1.0f, 0.0f}, Float3{1.0f, 0.0f, 0.0f});
  ground->baseColour[0] = 0.2f, ground->baseColour[1] = 0.6f, ground->baseColour[2] = 0.2f;
  const std::vector<SceneMesh> meshes = {SceneMesh{ground, Matrix4::Translation(Float3{0.0f, -1.0f, 6.0f}), {}}};
  struct Case {
    const char* name;
    Float3 centre, half;
    bool mirrored;
  } cases[] = {
      {"outside", {0.0f, -1.0f, 5.0f}, {1.0f, 0.3f, 1.0f}, false},
      {"outside, mirrored", {0.0f, -1.0f, 5.0f}, {1.0f, 0.3f, 1.0f}, true},
      // The eye at the origin, inside a box from z -3 to 11 and y -3 to 1.
      {"the eye inside", {0.0f, -1.0f, 4.0f}, {3.0f, 2.0f, 7.0f}, false},
      {"the eye inside, mirrored", {0.0f, -1.0f, 4.0f}, {3.0f, 2.0f, 7.0f}, true},
  };
  for (const Case& c : cases) {
    EffectRecorder effects;
    EffectDecal decal;
    decal.box.m[0][0] = c.mirrored ? -c.half.x : c.half.x;
    decal.box.m[1][1] = c.half.y, decal.box.m[2][2] = c.half.z;
    decal.box.m[3][0] = c.centre.x, decal.box.m[3][1] = c.centre.y, decal.box.m[3][2] = c.centre.z;
    decal.colour[0] = 1.0f, decal.colour[1] = 0.0f, decal.colour[2] = 0.0f, decal.colour[3] = 1.0f;
    effects.decals.push_back(decal);
    ASSERT_TRUE(DrawWithEffects(*renderer, view, meshes, effects)) << c.name;
    const std::vector<uint8_t> out = Read(renderer->Output());
    ExpectColour(AtPoint(out, Float3{-0.5f, -1.0f, 4.5f}), Float3{1.0f, 0.0f, 0.0f}, std::string(c.name) + ": inside");
    ExpectColour(AtPoint(out, Float3{0.3f, -1.0f, 5.5f}), Float3{1.0f, 0.0f, 0.0f}, std::string(c.name) + ": inside");
    ExpectColour(AtPoint(out, Float3{0.0f, -1.0f, 11.8f}), Float3{0.2f, 0.6f, 0.2f}, std::string(c.name) + ": beyond");
  }
}

// Decals of one image go as one draw, each box reading its own record: each
// colours its own place, a mirrored one among them.
TEST_F(SceneEffectsTest, DecalsOfOneImageAreOneDrawEachInItsOwnColour) {
  EvenLight();
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  auto ground = Square(12.0f, Float3{0.0f, 1.0f, 0.0f}, Float3{1.0f, 0.0f, 0.0f});
  ground->baseColour[0] = ground->baseColour[1] = ground->baseColour[2] = 0.2f;
  const std::vector<SceneMesh> meshes = {SceneMesh{ground, Matrix4::Translation(Float3{0.0f, -1.0f, 6.0f}), {}}};
  const struct {
    float x;
    bool mirrored;
    Float3 colour;
  } marks[] = {{-1.5f, false, {1.0f, 0.0f, 0.0f}}, {0.0f, true, {0.0f, 1.0f, 0.0f}}, {1.5f, false, {0.0f, 0.0f, 1.0f}}};
  EffectRecorder effects;
  for (const auto& mark : marks) {
    EffectDecal decal;
    decal.box.m[0][0] = mark.mirrored ? -0.5f : 0.5f;
    decal.box.m[1][1] = 0.3f, decal.box.m[2][2] = 0.5f;
    decal.box.m[3][0] = mark.x, decal.box.m[3][1] = -1.0f, decal.box.m[3][2] = 5.0f;
    decal.colour[0] = mark.colour.x, decal.colour[1] = mark.colour.y, decal.colour[2] = mark.colour.z;
    decal.colour[3] = 1.0f;
    effects.decals.push_back(decal);
  }
  ASSERT_TRUE(DrawWithEffects(*renderer, view, meshes, effects));
  EXPECT_EQ(renderer->LastEffects().decals, 3);
  EXPECT_EQ(renderer->LastEffects().draws, 1);
  const std::vector<uint8_t> out = Read(renderer->Output());
  for (const auto& mark : marks) {
    ExpectColour(AtPoint(out, Float3{mark.x, -1.0f, 5.0f}), mark.colour, "x " + std::to_string(mark.x));
    ExpectColour(AtPoint(out, Float3{mark.x + 0.75f, -1.0f, 5.0f}), Float3{0.2f, 0.2f, 0.2f},
                 "between, x " + std::to_string(mark.x + 0.75f));
  }
}

TEST_F(SceneEffectsTest, AFlareBehindABoxIsHiddenAndOneInTheOpenShows) {
  EvenLight();
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  SceneMesh wall{Box(1.0f, grey), Matrix4::Translation(Float3{-2.0f, 0.0f, 6.0f}), {}};
  EffectRecorder effects;
  auto add = [&effects](uint64_t key, const Float3& at) {
    EffectFlare flare;
    flare.key = key;
    flare.position = at;
    flare.halfSize = 0.5f;
    flare.colour[0] = 1.0f, flare.colour[1] = 0.8f, flare.colour[2] = 0.0f, flare.colour[3] = 1.0f;
    effects.flares.push_back(flare);
  };
  add(1, Float3{-2.0f, 0.0f, 9.0f});  // behind the box
  add(2, Float3{2.0f, 0.0f, 9.0f});   // in the open
  add(3, Float3{0.0f, 0.0f, -5.0f});  // behind the eye
  ASSERT_TRUE(DrawWithEffects(*renderer, view, {wall}, effects));
  // Measured in this frame, answered once it has finished: at the latest
  // when its frame context comes round again.
  EXPECT_EQ(renderer->LastEffects().flaresQueried, 3);
  EXPECT_EQ(renderer->LastEffects().flaresDrawn, 0);
  EXPECT_EQ(renderer->FlareVisibility(2), -1.0f);
  for (int32_t f = 0; f < platform::gpu::FramesInFlight; ++f) ASSERT_TRUE(DrawWithEffects(*renderer, view, {wall}, effects));
  EXPECT_EQ(renderer->FlareVisibility(1), 0.0f);
  EXPECT_GT(renderer->FlareVisibility(2), 0.99f);
  EXPECT_EQ(renderer->FlareVisibility(3), 0.0f);
  EXPECT_EQ(renderer->LastEffects().flaresDrawn, 1);
  const std::vector<uint8_t> out = Read(renderer->Output());
  ExpectColour(AtPoint(out, Float3{2.0f, 0.0f, 9.0f}), Float3{1.0f, 0.8f, 0.0f}, "the open flare");
  ExpectColour(AtPoint(out, Float3{-2.0f, 0.0f, 6.0f}), Float3{0.5f, 0.5f, 0.5f}, "the box before the hidden one");
  // Half behind the edge of the box's far side (x -1 at z 7): about half seen.
  effects.flares.clear();
  add(4, Float3{-1.0f * 9.0f / 7.0f, 0.0f, 9.0f});
  effects.flares.back().probe = 0.4f;  // some pixels across
  for (int32_t f = 0; f <= platform::gpu::FramesInFlight; ++f) ASSERT_TRUE(DrawWithEffects(*renderer, view, {wall}, effects));
  EXPECT_NEAR(renderer->FlareVisibility(4), 0.5f, 0.15f);
}

// The flare manager's occlusion queries, issued, read back and drawn in the
// order its frame steps take them (read back and drawn in post colour,
// queried in post output, then the frame drawn), measured by the device
// against the scene's depth into the one probe of each flare's key: one in
// the open seen whole and its glow drawn, one behind a box hidden and
// undrawn, one half behind the box's edge about half seen; no probe square
// measured besides. With nothing to measure them, every query stays
// unanswered and counts as hidden.
TEST_F(SceneEffectsTest, TheFlaresOcclusionQueriesAreMeasuredByTheDeviceAndFadeTheirFlares) {
  EvenLight();
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  // Above the eye's level (y 0 to 2): a rectangle turned upside down
  // would miss it.
  SceneMesh box{Box(1.0f, grey), Matrix4::Translation(Float3{-2.0f, 1.0f, 6.0f}), {}};
  FlareManager* manager = CreateFlareManager();
  ASSERT_NE(manager, nullptr);
  FlareView flareView;
  Matrix4::Multiply(&flareView.viewProjection, view.view, view.projection);
  const Matrix4& vp = flareView.viewProjection;
  struct Case {
    const char* name;
    Float3 at;
    bool visible;
    float share;
  } cases[] = {
      {"in the open", {2.0f, 1.0f, 9.0f}, true, 1.0f},
      {"behind the box", {-2.0f, 1.0f, 9.0f}, false, 0.0f},
      // The box's far edge (x -1 at z 7) seen at z 9.
      {"half behind its edge", {-1.0f * 9.0f / 7.0f, 1.0f, 9.0f}, true, 0.5f},
  };
  std::vector<FlareInstance*> flares;
  for (const Case& c : cases) {
    FlareInstance* flare = manager->CreateInstance();
    flare->position = c.at;
    flare->views[0].sizes.assign(1, Float2{1.0f, 1.0f});
    flares.push_back(flare);
  }
  // One frame: what the update asks (a 10 x 10 pixel query of each), the
  // steps' read-back, issue and queries, and the frame drawn.
  auto frame = [&](EffectDrawTarget* target) {
    manager->ReadOcclusionResults(flareView, target);
    if (target != nullptr) manager->AddToFrame(flareView, target);
    for (size_t i = 0; i < flares.size(); ++i) {
      FlareViewRecord& r = flares[i]->views[0];
      const Float3& p = cases[i].at;
      const float x = p.x * vp.m[0][0] + p.y * vp.m[1][0] + p.z * vp.m[2][0] + vp.m[3][0];
      const float y = p.x * vp.m[0][1] + p.y * vp.m[1][1] + p.z * vp.m[2][1] + vp.m[3][1];
      const float z = p.x * vp.m[0][2] + p.y * vp.m[1][2] + p.z * vp.m[2][2] + vp.m[3][2];
      const float w = p.x * vp.m[0][3] + p.y * vp.m[1][3] + p.z * vp.m[2][3] + vp.m[3][3];
      r.projected = Vector4{x / w, y / w, z / w, w};
      r.queryWidth = r.queryHeight = 10.0f;
      r.pixelArea = 100;
      r.flags |= FlareRecordQueryRequested;
    }
    EXPECT_EQ(manager->IssueOcclusionQueries(target, flareView, Size, Size), static_cast<int32_t>(flares.size()));
    return renderer->Draw(view, {box}, renderer->EffectTarget());
  };
  // The first frame's queries measured in it, answered once it has
  // finished, read back in the frame after that; the flares drawn by
  // their measurement from then on.
  for (int32_t f = 0; f <= platform::gpu::FramesInFlight + 1; ++f) {
    ASSERT_TRUE(frame(renderer->EffectTarget()));
    // One measurement a flare: its queries, no probe square besides.
    EXPECT_LE(renderer->LastEffects().flaresQueried, static_cast<int32_t>(flares.size())) << f;
  }
  const std::vector<uint8_t> out = Read(renderer->Output());
  for (size_t i = 0; i < flares.size(); ++i) {
    const FlareViewRecord& r = flares[i]->views[0];
    const Case& c = cases[i];
    EXPECT_EQ((r.flags & FlareRecordVisible) != 0, c.visible) << c.name;
    const float seen = renderer->EffectTarget()->FlareSeen(FlareManager::MeasureKey(&r));
    EXPECT_NEAR(seen, c.share, 0.2f) << c.name;
    EXPECT_EQ(renderer->FlareVisibility(FlareManager::MeasureKey(&r)), seen) << c.name;
  }
  EXPECT_NEAR(flares[0]->views[0].visibility, FlareVisibleFull, 1e-5f);
  EXPECT_EQ(renderer->LastEffects().flaresDrawn, 2);
  // The open flare's glow lights the black sky; the hidden one's place
  // shows the box.
  const uint8_t* open = AtPoint(out, cases[0].at);
  EXPECT_GT(open[0] + open[1] + open[2], 3 * 60) << "the open flare's glow";
  ExpectColour(AtPoint(out, Float3{-2.0f, 1.0f, 6.0f}), Float3{0.5f, 0.5f, 0.5f}, "the box before the hidden one");

  // Nothing measures: no answer, drawn as hidden.
  for (int32_t f = 0; f <= platform::gpu::FramesInFlight; ++f) ASSERT_TRUE(frame(nullptr));
  manager->ReadOcclusionResults(flareView, nullptr);
  for (size_t i = 0; i < flares.size(); ++i) {
    const FlareViewRecord& r = flares[i]->views[0];
    EXPECT_EQ(r.flags & FlareRecordVisible, 0) << cases[i].name;
    EXPECT_EQ(r.visibility, 0.0f) << cases[i].name;
  }
  ReleaseFlareManager();
}

TEST_F(SceneEffectsTest, FogCoversTheLitSceneByItsDistanceAndLeavesTheSky) {
  EvenLight();
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  SceneMesh wall{Box(1.0f, grey), Matrix4::Translation(Float3{0.0f, 0.0f, 7.0f}), {}};
  view.fogColour = Float3{1.0f, 1.0f, 1.0f};
  view.fogDensity = 0.1f;
  ASSERT_TRUE(renderer->Draw(view, {wall}));
  const std::vector<uint8_t> out = Read(renderer->Output());
  // The face's middle is 6 from the eye; a point near its corner farther.
  for (const Float3& p : {Float3{0.0f, 0.0f, 6.0f}, Float3{0.8f, 0.8f, 6.0f}}) {
    const float distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    const float share = 1.0f - std::exp(-0.1f * distance);
    const float c = 0.5f + 0.5f * share;
    ExpectColour(AtPoint(out, p), Float3{c, c, c}, "fogged face");
  }
  ExpectColour(At(out, 2, 2), Float3{0.0f, 0.0f, 0.0f}, "sky");
}

TEST_F(SceneEffectsTest, ATintAndABlurComeInOverTheirBlendTimes) {
  view.background[0] = view.background[1] = view.background[2] = 1.0f;
  ::render::ScreenEffectSlots& slots = ::render::ScreenEffectSlots::Global();
  slots.Reset();
  ::render::ScreenEffectRecord tint;
  tint.type = TintSlotType;
  tint.values = {1.0f, 0.5f, 0.0f, 1.0f};
  tint.fadeTime = 1.0f;
  slots.Set(0, tint);
  ViewEffectManager effects;
  ViewPostState state;
  view.post.clear();
  state.Update(0.5f, effects, slots, 0, &view.post);
  ASSERT_TRUE(renderer->Draw(view, {}));
  // Half way in: white times (1, 0.5, 0) by half.
  ExpectColour(At(Read(renderer->Output()), Size / 2, Size / 2), Float3{1.0f, 0.75f, 0.5f}, "half a tint");
  slots.Reset();

  // A black box over the left half of a white view; a hard blur, at once.
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  SceneMesh left{Box(5.0f, black), Matrix4::Translation(Float3{-5.0f, 0.0f, 10.0f}), {}};
  ::render::ScreenEffectRecord blur;
  blur.type = BlurSlotType;
  blur.values[0] = 1.0f;
  slots.Set(0, blur);
  ViewPostState blurred;
  view.post.clear();
  blurred.Update(0.1f, effects, slots, 0, &view.post);
  ASSERT_EQ(view.post.size(), 1u);
  ASSERT_TRUE(renderer->Draw(view, {left}));
  const std::vector<uint8_t> out = Read(renderer->Output());
  const int32_t edge = static_cast<int32_t>(Project(Float3{0.0f, 0.0f, 5.0f}).x);
  ExpectColour(At(out, edge - 20, Size / 2), Float3{0.0f, 0.0f, 0.0f}, "far left");
  ExpectColour(At(out, edge + 20, Size / 2), Float3{1.0f, 1.0f, 1.0f}, "far right");
  const float across = Colour(At(out, edge, Size / 2)).x;
  EXPECT_GT(across, 0.3f);
  EXPECT_LT(across, 0.7f);
  slots.Reset();
}

TEST_F(SceneEffectsTest, ASurfaceIsShadedByTheSlopesOfItsHeightField) {
  view.ambient = Float3{0.2f, 0.2f, 0.2f};
  view.sunColour = Float3{1.0f, 1.0f, 1.0f};
  view.sunDirection = Float3{-1.0f, -1.0f, 0.0f};  // from the +x side, 45 degrees up
  view.shadows = false;
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  const int32_t n = 16;
  struct Case {
    const char* name;
    float rise;  // height change across the field (-1..1 values)
  } cases[] = {{"flat", 0.0f}, {"falling toward the sun", -1.0f}, {"rising toward the sun", 1.0f}};
  float lit[3] = {};
  for (int32_t c = 0; c < 3; ++c) {
    EffectRecorder effects;
    EffectSurface surface;
    surface.box.m[3][0] = 0.0f, surface.box.m[3][1] = -1.0f, surface.box.m[3][2] = 5.0f;
    surface.width = surface.height = n;
    for (int32_t z = 0; z < n; ++z) {
      for (int32_t x = 0; x < n; ++x) surface.heights.push_back(cases[c].rise * (x / (n - 1.0f) - 0.5f));
    }
    surface.colour[0] = surface.colour[1] = surface.colour[2] = 0.5f, surface.colour[3] = 1.0f;
    effects.surfaces.push_back(surface);
    ASSERT_TRUE(DrawWithEffects(*renderer, view, {}, effects)) << cases[c].name;
    EXPECT_EQ(renderer->LastEffects().surfaces, 1);
    const std::vector<uint8_t> out = Read(renderer->Output());
    lit[c] = Colour(AtPoint(out, Float3{0.0f, -1.0f, 5.0f})).x;
    ExpectColour(AtPoint(out, Float3{0.0f, 0.5f, 5.0f}), Float3{0.0f, 0.0f, 0.0f}, "above the surface");
  }
  EXPECT_NEAR(lit[0], 0.5f * (0.2f + std::sqrt(0.5f)), 0.02f);
  EXPECT_GT(lit[1], lit[0] + 0.02f);
  EXPECT_LT(lit[2], lit[0] - 0.02f);
  // A bad field (values that do not fill it) draws nothing.
  EffectRecorder bad;
  bad.surfaces.emplace_back();
  bad.surfaces.back().width = bad.surfaces.back().height = 4;
  ASSERT_TRUE(DrawWithEffects(*renderer, view, {}, bad));
  EXPECT_EQ(renderer->LastEffects().surfaces, 0);
}

}  // namespace
}  // namespace engine
