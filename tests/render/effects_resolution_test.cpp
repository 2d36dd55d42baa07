// The effects drawn at the resolution the render settings ask for: a field
// of small opaque billboards keeps its area in every mode while its edges
// soften with the layer's texels, nothing bleeds over a nearer box, the
// blends give what they give at full resolution, and a change of the
// setting shows in the next frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/particles/emitter_table.h"
#include "effects/runtime/effect_system.h"
#include "render/frame/pass_statistics.h"
#include "render/scene_renderer_fixture.h"
#include "render/scenedraw/effects_resolution.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "tests/support/effect_recorder.h"
#include "tests/support/gpu_particle_records.h"

namespace engine {
namespace {

using namespace scene_test;

struct ModeCase {
  const char* setting;
  int32_t mode;
  int32_t block;  // pixels a side of one layer texel
};
constexpr ModeCase Modes[] = {{"full", EffectsResolution::Full, 1},
                              {"half", EffectsResolution::Half, 2},
                              {"quarter", EffectsResolution::Quarter, 4}};

class EffectsResolutionTest : public SceneRendererTest {
 protected:
  void SetUp() override {
    SceneRendererTest::SetUp();
    // The test views are small: their fields cover most of them, which
    // would draw at full resolution in every mode.
    renderer->SetEffectsFullShare(2.0);
    view.ambient = Float3{1.0f, 1.0f, 1.0f};
    view.sunColour = Float3{0.0f, 0.0f, 0.0f};
  }
  // World units a pixel spans at depth z (across the middle of the view).
  float UnitsPerPixel(float z) { return 1.0f / (Project(Float3{1.0f, 0.0f, z}).x - Project(Float3{0.0f, 0.0f, z}).x); }

  // A 4 x 4 field of opaque red squares at depth z, each `side` pixels
  // across, their middles `pitch` pixels apart around the view's middle.
  EffectRecorder Field(float z, float side, float pitch) {
    EffectRecorder effects;
    const float unit = UnitsPerPixel(z);
    for (int32_t row = 0; row < 4; ++row) {
      for (int32_t column = 0; column < 4; ++column) {
        EffectBillboard b;
        b.position = Float3{(static_cast<float>(column) - 1.5f) * pitch * unit,
                            (static_cast<float>(row) - 1.5f) * pitch * unit, z};
        b.halfWidth = b.halfHeight = 0.5f * side * unit;
        b.colour[0] = 1.0f, b.colour[1] = 0.0f, b.colour[2] = 0.0f, b.colour[3] = 1.0f;
        effects.billboards.push_back(b);
      }
    }
    return effects;
  }

  // A GPU particle living on through the test, an opaque red square
  // `pixels` across at depth 10.
  engine::testing::GpuEmitterRecord RedParticle(float pixels) {
    engine::testing::GpuEmitterRecord record;
    record.lifetimeMin = record.lifetimeMax = 100.0f;
    record.sizeMin = record.sizeMax = 0.5f * pixels * UnitsPerPixel(10.0f);
    record.colour = 0xffff0000u;
    return record;
  }

  std::vector<uint8_t> DrawIn(const char* setting, const std::vector<SceneMesh>& meshes, const EffectRecorder& effects) {
    GetRenderSettings().effectsResolution = setting;
    EXPECT_TRUE(DrawWithEffects(*renderer, view, meshes, effects)) << setting;
    return Read(renderer->Output());
  }
};

// Pixels at least half red, and pixels between (a soft edge's).
struct Coverage {
  int32_t inside = 0;
  int32_t edge = 0;
};
Coverage Measure(const std::vector<uint8_t>& out) {
  Coverage c;
  for (size_t i = 0; i < out.size(); i += 4) {
    const int32_t red = out[i];
    if (red >= 128) ++c.inside;
    if (red > 25 && red < 230) ++c.edge;
  }
  return c;
}

TEST_F(EffectsResolutionTest, AFieldOfSmallParticlesKeepsItsAreaAndItsEdgesSoftenWithTheLayersTexels) {
  const EffectRecorder effects = Field(10.0f, 12.0f, 28.0f);
  Coverage measured[3];
  int32_t widths[3] = {};
  for (int32_t m = 0; m < 3; ++m) {
    const ModeCase& c = Modes[m];
    const std::vector<uint8_t> out = DrawIn(c.setting, {}, effects);
    EXPECT_EQ(renderer->LastEffectsMode(), c.mode) << c.setting;
    measured[m] = Measure(out);
    // Along the row through the middle of the field's third row, each
    // square's left edge: the pixels from the last dark to the first full
    // one.
    const Float2 middle = Project(effects.billboards[8].position);
    const int32_t y = static_cast<int32_t>(middle.y);
    int32_t widest = 0;
    for (int32_t column = 0; column < 4; ++column) {
      const Float2 at = Project(effects.billboards[static_cast<size_t>(8 + column)].position);
      const int32_t x = static_cast<int32_t>(at.x);
      int32_t first = x, last = x;
      while (first > 0 && At(out, first - 1, y)[0] > 25) --first;
      while (last > 0 && At(out, last - 1, y)[0] >= 230) --last;
      widest = std::max(widest, last - first);
    }
    widths[m] = widest;
    if (c.block == 1) {
      EXPECT_LE(widest, 1) << "a hard edge at full resolution";
    } else {
      EXPECT_GE(widest, c.block / 2) << c.setting << ": a bilinear edge over the layer's texels";
      EXPECT_LE(widest, 2 * c.block) << c.setting;
    }
  }
  const int32_t full = measured[0].inside;
  ASSERT_GT(full, 16 * 100);
  for (int32_t m = 1; m < 3; ++m) {
    EXPECT_NEAR(measured[m].inside, full, full * 0.15) << Modes[m].setting;
  }
  EXPECT_LT(widths[0], widths[1]) << "half's edge over full's";
  EXPECT_LT(widths[1], widths[2]) << "quarter's edge over half's";
  EXPECT_LE(measured[0].edge, 16) << "full";
  EXPECT_GT(measured[1].edge, measured[0].edge + 16 * 8) << "half over full";
  EXPECT_GT(measured[2].edge, measured[1].edge + 16 * 8) << "quarter over half";
}

// A cover of most of the view skips the reduced layer: the same field at
// the default share draws with full resolution's hard edges in a quarter
// mode and says so, and a field over a corner of the view still goes
// through the layer.
TEST_F(EffectsResolutionTest, ACoverOfMostOfTheViewDrawsAtFullResolution) {
  renderer->SetEffectsFullShare(EffectsResolution::FullShare);
  const EffectRecorder wide = Field(10.0f, 12.0f, 28.0f);
  const Coverage full = Measure(DrawIn("full", {}, wide));
  const Coverage most = Measure(DrawIn("quarter", {}, wide));
  EXPECT_EQ(renderer->LastEffectsMode(), EffectsResolution::Full);
  EXPECT_EQ(most.inside, full.inside);
  EXPECT_EQ(most.edge, full.edge);
  EffectRecorder corner = Field(10.0f, 6.0f, 28.0f);
  corner.billboards.resize(1);
  const Coverage sharp = Measure(DrawIn("full", {}, corner));
  const Coverage reduced = Measure(DrawIn("quarter", {}, corner));
  EXPECT_EQ(renderer->LastEffectsMode(), EffectsResolution::Quarter);
  EXPECT_GT(reduced.edge, sharp.edge + 4) << "a bilinear edge over the layer's texels";
}

// The GPU particles go at the effects' resolution too, with no billboard
// in the frame: one opaque square keeps its area while its edges soften
// with the layer's texels.
TEST_F(EffectsResolutionTest, GpuParticlesAreDrawnAtTheEffectsResolution) {
  GpuParticlePool pool(device.get(), 16);
  ASSERT_TRUE(pool.Ready());
  const engine::testing::GpuEmitterRecord record = RedParticle(32.0f);
  ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, record, Float3{0.0f, 0.0f, 10.0f}));
  pool.Queue(engine::testing::EmitterSpawn(1, Float3{0.0f, 0.0f, 1.0f}, 0.0f));
  renderer->SetGpuParticles(&pool, 1.0f / 60.0f, Float3{});
  Coverage measured[3];
  for (int32_t m = 0; m < 3; ++m) {
    std::vector<uint8_t> out;
    for (int32_t f = 0; f <= gpu::FramesInFlight; ++f) out = DrawIn(Modes[m].setting, {}, EffectRecorder{});
    EXPECT_EQ(renderer->LastEffectsMode(), Modes[m].mode) << Modes[m].setting;
    EXPECT_EQ(pool.LiveCount(), 1) << Modes[m].setting;
    measured[m] = Measure(out);
  }
  renderer->SetGpuParticles(nullptr, 0.0f, Float3{});
  const int32_t full = measured[0].inside;
  ASSERT_GT(full, 900);
  for (int32_t m = 1; m < 3; ++m) EXPECT_NEAR(measured[m].inside, full, full * 0.2) << Modes[m].setting;
  EXPECT_LE(measured[0].edge, 8) << "a hard edge at full resolution";
  EXPECT_GT(measured[1].edge, measured[0].edge + 30) << "half over full";
  EXPECT_GT(measured[2].edge, measured[1].edge + 30) << "quarter over half";
}

// The reduced layer covers only where the GPU particles may be, known from
// their spawns: a particle thrown across the view keeps its area in a
// quarter layer frame after frame, as far from its start as it goes.
TEST_F(EffectsResolutionTest, AGpuParticleThrownAcrossTheViewStaysInsideTheLayersCover) {
  constexpr int32_t Frames = 24;
  constexpr float Step = 1.0f / 60.0f;
  const float unit = UnitsPerPixel(10.0f);
  std::vector<int32_t> areas[2];
  for (int32_t m : {0, 1}) {
    GpuParticlePool pool(device.get(), 16);
    ASSERT_TRUE(pool.Ready());
    engine::testing::GpuEmitterRecord record = RedParticle(12.0f);
    // From the left of the 128-pixel view to its right, 4 pixels a frame
    // (three of the cover's tiles in all), falling a little by its force.
    record.force = Float3{0.0f, -150.0f * unit, 0.0f};
    ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, record, Float3{-46.0f * unit, 16.0f * unit, 10.0f}));
    pool.Queue(engine::testing::EmitterSpawn(1, Float3{1.0f, 0.0f, 0.0f}, 240.0f * unit));
    renderer->SetGpuParticles(&pool, Step, Float3{});
    for (int32_t f = 0; f < Frames; ++f) {
      areas[m].push_back(Measure(DrawIn(m == 0 ? "full" : "quarter", {}, EffectRecorder{})).inside);
    }
    EXPECT_EQ(renderer->LastEffectsMode(), m == 0 ? EffectsResolution::Full : EffectsResolution::Quarter);
    renderer->SetGpuParticles(nullptr, 0.0f, Float3{});
  }
  // The first frames' pictures come before the particle's first step.
  for (int32_t f = gpu::FramesInFlight; f < Frames; ++f) {
    EXPECT_GT(areas[0][f], 100) << "frame " << f;
    EXPECT_NEAR(areas[1][f], areas[0][f], areas[0][f] * 0.35) << "frame " << f;
  }
}

TEST_F(EffectsResolutionTest, AParticleBehindANearerBoxStaysHiddenInEveryMode) {
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  const float half = 0.8f;
  SceneMesh box{Box(half, grey), Matrix4::Translation(Float3{0.0f, 0.0f, 6.0f}), {}};
  const Float2 low = Project(Float3{-half, half, 6.0f - half});
  const Float2 high = Project(Float3{half, -half, 6.0f - half});
  // Squares behind it, each astride its outline: half hidden, half
  // beside it.
  const float z = 10.0f;
  const float unit = UnitsPerPixel(z);
  const float reach = (high.x - low.x) * 0.5f * unit;  // the outline's distance from the middle, at z
  EffectRecorder effects;
  const Float3 places[] = {{-reach, 0.2f * reach, z}, {reach, -0.3f * reach, z}, {0.1f * reach, reach, z},
                           {-0.2f * reach, -reach, z}};
  for (const Float3& at : places) {
    EffectBillboard b;
    b.position = at;
    b.halfWidth = b.halfHeight = 12.0f * unit;
    b.colour[0] = 1.0f, b.colour[1] = 0.0f, b.colour[2] = 0.0f, b.colour[3] = 1.0f;
    effects.billboards.push_back(b);
  }
  for (const ModeCase& c : Modes) {
    const std::vector<uint8_t> out = DrawIn(c.setting, {box}, effects);
    // The box's face, but for the pixels its outline crosses, stays grey:
    // the reduced layer's texels astride the outline take no part in the
    // face's pixels.
    int32_t bled = 0, face = 0;
    for (int32_t y = static_cast<int32_t>(std::ceil(low.y)) + 1; y < static_cast<int32_t>(high.y) - 1; ++y) {
      for (int32_t x = static_cast<int32_t>(std::ceil(low.x)) + 1; x < static_cast<int32_t>(high.x) - 1; ++x) {
        const uint8_t* p = At(out, x, y);
        ++face;
        if (std::abs(static_cast<int32_t>(p[0]) - static_cast<int32_t>(p[1])) > 6) ++bled;
      }
    }
    EXPECT_GT(face, 400) << c.setting;
    EXPECT_EQ(bled, 0) << c.setting << ": red over the nearer box";
    // The halves beside it show up to the outline: the pixels beside it
    // take the effects from the layer's texels of their own depth, not
    // from those astride the outline (which the box hides them in).
    for (const Float3& at : places) {
      // Its middle sits on the outline; two pixels outward from it.
      const Float2 middle = Project(at);
      const float dx = middle.x - (low.x + high.x) * 0.5f, dy = middle.y - (low.y + high.y) * 0.5f;
      const bool across = std::fabs(dx) > std::fabs(dy);
      const int32_t x = static_cast<int32_t>(middle.x + (across ? std::copysign(2.0f, dx) : 0.0f));
      const int32_t y = static_cast<int32_t>(middle.y + (across ? 0.0f : std::copysign(2.0f, dy)));
      EXPECT_GT(At(out, x, y)[0], 200) << c.setting << " beside the box at " << x << ", " << y;
    }
  }
}

TEST_F(EffectsResolutionTest, EachBlendLeavesTheSameColourInsideAsAtFullResolution) {
  // Overlapping large items of each blend over a grey wall and over the
  // background: well inside them the reduced layer laid over the lit image
  // gives what drawing them straight into it gave.
  const float grey[4] = {0.4f, 0.4f, 0.4f, 1.0f};
  // Its face at depth 10.5, over the left half of the view.
  SceneMesh wall{Box(1.5f, grey), Matrix4::Translation(Float3{-1.6f, 0.0f, 12.0f}), {}};
  view.background[0] = 0.1f, view.background[1] = 0.2f, view.background[2] = 0.3f;
  EffectRecorder effects;
  auto add = [&effects](EffectBlend blend, const Float3& at, const float colour[4], float softness) {
    EffectBillboard b;
    b.position = at;
    b.halfWidth = b.halfHeight = 1.2f;
    std::copy(colour, colour + 4, b.colour);
    b.blend = blend;
    b.softness = softness;
    effects.billboards.push_back(b);
  };
  const float smoke[4] = {0.8f, 0.7f, 0.6f, 0.4f};
  const float glow[4] = {0.2f, 0.5f, 0.9f, 0.6f};
  const float veil[4] = {0.3f, 0.0f, 0.2f, 0.5f};
  add(EffectBlend::Alpha, Float3{-0.1f, 0.05f, 9.0f}, smoke, 0.0f);
  add(EffectBlend::Additive, Float3{0.1f, -0.05f, 8.5f}, glow, 0.0f);
  add(EffectBlend::Premultiplied, Float3{0.0f, 0.1f, 8.0f}, veil, 0.0f);
  // Inside all three, two over the wall and two over the background.
  const Float3 probes[] = {{-0.6f, 0.6f, 8.0f}, {-0.6f, -0.6f, 8.0f}, {0.6f, 0.6f, 8.0f}, {0.6f, -0.6f, 8.0f}};
  const std::vector<uint8_t> full = DrawIn("full", {wall}, effects);
  for (const ModeCase& c : Modes) {
    const std::vector<uint8_t> out = DrawIn(c.setting, {wall}, effects);
    for (const Float3& probe : probes) {
      const Float2 at = Project(probe);
      const uint8_t* expected = At(full, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y));
      ExpectColour(At(out, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y)), Colour(expected),
                   std::string(c.setting) + " at " + std::to_string(probe.x) + ", " + std::to_string(probe.y));
    }
  }
}

TEST_F(EffectsResolutionTest, ASettingChangedBetweenFramesShowsInTheNextFrame) {
  const EffectRecorder effects = Field(10.0f, 12.0f, 28.0f);
  const std::vector<uint8_t> first = DrawIn("full", {}, effects);
  const std::vector<uint8_t> reduced = DrawIn("quarter", {}, effects);
  EXPECT_EQ(renderer->LastEffectsMode(), EffectsResolution::Quarter);
  EXPECT_GT(Measure(reduced).edge, Measure(first).edge + 16 * 8);
  const std::vector<uint8_t> again = DrawIn("full", {}, effects);
  EXPECT_EQ(renderer->LastEffectsMode(), EffectsResolution::Full);
  int32_t differing = 0;
  for (size_t i = 0; i < first.size(); ++i) differing += std::abs(first[i] - again[i]) > 1 ? 1 : 0;
  EXPECT_EQ(differing, 0) << "back at full resolution, the first frame's picture";
  // A frame with nothing to draw still says which resolution it would use.
  GetRenderSettings().effectsResolution = "half";
  ASSERT_TRUE(renderer->Draw(view, {}, nullptr));
  EXPECT_EQ(renderer->LastEffectsMode(), EffectsResolution::Half);
}

// A thin band (a trail's, a bolt's) beside broad billboards: the billboards
// go through the reduced layer, the band keeps its full-resolution edges.
// In a quarter layer a band three pixels across kept a texel of it and
// showed as blocks smeared along its edges.
TEST_F(EffectsResolutionTest, AThinStripKeepsItsFullResolutionEdgesBesideAReducedLayer) {
  EffectRecorder effects = Field(10.0f, 12.0f, 28.0f);
  const float unit = UnitsPerPixel(9.0f);
  EffectStrip band;
  // Across the view at a slant, three pixels high, in front of the field.
  for (int32_t i = 0; i <= 8; ++i) {
    const float x = (static_cast<float>(i) - 4.0f) * 14.0f * unit;
    const float y = (static_cast<float>(i) - 4.0f) * 3.0f * unit;
    for (float side : {-1.5f, 1.5f}) {
      EffectVertex v;
      v.position = Float3{x, y + side * unit, 9.0f};
      v.colour[0] = 0.0f, v.colour[1] = 1.0f, v.colour[2] = 0.0f, v.colour[3] = 1.0f;
      band.vertices.push_back(v);
    }
  }
  effects.strips.push_back(band);
  const std::vector<uint8_t> full = DrawIn("full", {}, effects);
  for (const ModeCase& c : Modes) {
    const std::vector<uint8_t> out = DrawIn(c.setting, {}, effects);
    EXPECT_EQ(renderer->LastEffectsMode(), c.mode);
    int32_t band = 0, differing = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
      // The band's green, where either picture has any of it.
      if (full[i + 1] < 25 && out[i + 1] < 25) continue;
      ++band;
      differing += std::abs(full[i + 1] - out[i + 1]) > 8 ? 1 : 0;
    }
    EXPECT_GT(band, 100 * 3) << c.setting;
    EXPECT_EQ(differing, 0) << c.setting << ": of " << band << " pixels of the band";
  }
}

std::vector<EffectReach> ReachesOf(const EffectRecorder& effects) {
  std::vector<EffectReach> reaches;
  for (const EffectBillboard& b : effects.billboards) reaches.push_back(BillboardReach(b));
  for (const EffectStrip& strip : effects.strips) AddStripReaches(strip, &reaches);
  return reaches;
}

// The cover the layer's passes draw over: tiles round what each item may
// reach, the whole image for an item behind the eye, nothing off the image.
TEST(EffectsResolutionCover, HoldsEachItemsReachInWholeTilesAndNothingElse) {
  RenderCamera camera;
  camera.aspect = 1.0f;
  camera.UpdateMatrices();
  Matrix4 viewProjection;
  Matrix4::Multiply(&viewProjection, camera.view, camera.projection);
  constexpr int32_t Side = 256;
  constexpr int32_t Tile = EffectsResolution::TileSize;
  auto billboard = [](const Float3& at, float half) {
    EffectBillboard b;
    b.position = at;
    b.halfWidth = b.halfHeight = half;
    return b;
  };
  auto covered = [&](const EffectsResolution::Cover& cover, int32_t x, int32_t y) {
    for (const EffectsResolution::Area& r : cover.rects) {
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    }
    return false;
  };
  // A small billboard in the middle: the tiles round it only.
  {
    EffectRecorder effects;
    effects.billboards.push_back(billboard(Float3{0.0f, 0.0f, 10.0f}, 0.1f));
    const EffectsResolution::Cover cover = EffectsResolution::ScreenCover(ReachesOf(effects), viewProjection, Side, Side);
    ASSERT_FALSE(cover.Empty());
    EXPECT_TRUE(covered(cover, Side / 2, Side / 2));
    EXPECT_FALSE(covered(cover, 0, 0));
    EXPECT_LE(cover.bounds.width, 2 * Tile);
    for (const EffectsResolution::Area& r : cover.rects) EXPECT_EQ(r.x % Tile, 0);
  }
  // A strip bent round a corner: its triangles' tiles, not its whole box.
  {
    EffectRecorder effects;
    EffectStrip strip;
    for (const Float3& p : {Float3{-3.0f, 3.0f, 10.0f}, Float3{-3.0f, 2.9f, 10.0f}, Float3{3.0f, 3.0f, 10.0f},
                            Float3{3.0f, 2.9f, 10.0f}, Float3{3.0f, -3.0f, 10.0f}, Float3{2.9f, -3.0f, 10.0f}}) {
      EffectVertex v;
      v.position = p;
      strip.vertices.push_back(v);
    }
    effects.strips.push_back(strip);
    const EffectsResolution::Cover cover = EffectsResolution::ScreenCover(ReachesOf(effects), viewProjection, Side, Side);
    EXPECT_FALSE(covered(cover, Side / 4, 3 * Side / 4)) << "the open corner of the bend";
    // Rows of tiles never overlap: the upsample blends each pixel once.
    int32_t area = 0;
    for (const EffectsResolution::Area& r : cover.rects) area += r.width * r.height;
    int32_t counted = 0;
    for (int32_t y = 0; y < Side; ++y) {
      for (int32_t x = 0; x < Side; ++x) counted += covered(cover, x, y) ? 1 : 0;
    }
    EXPECT_EQ(counted, area);
  }
  // Behind the eye, or a broken place: all of it. Off to the side: none.
  struct Case {
    const char* name;
    Float3 at;
    float half;
    bool whole;
    bool empty;
  } cases[] = {
      {"astride the eye", {0.0f, 0.0f, 0.05f}, 1.0f, true, false},
      {"broken", {std::nanf(""), 0.0f, 10.0f}, 0.1f, true, false},
      {"off the image", {40.0f, 0.0f, 10.0f}, 0.1f, false, true},
  };
  for (const Case& c : cases) {
    EffectRecorder effects;
    effects.billboards.push_back(billboard(c.at, c.half));
    const EffectsResolution::Cover cover = EffectsResolution::ScreenCover(ReachesOf(effects), viewProjection, Side, Side);
    EXPECT_EQ(cover.Empty(), c.empty) << c.name;
    if (c.whole) {
      ASSERT_EQ(cover.rects.size(), 1u) << c.name;
      EXPECT_EQ(cover.rects[0].width, Side) << c.name;
      EXPECT_EQ(cover.rects[0].height, Side) << c.name;
    }
  }
}

// The reduced layer's images are the render graph's: made at the render
// size over the layer's texel and moved by it before the effects pass
// draws into them and samples them (the fixture's device reports no
// message). A frame whose graph skips one of their moves is reported by
// the validation layer: nothing else puts it in a layout its uses need.
TEST_F(EffectsResolutionTest, TheLayersImagesAreTheGraphsAndItAloneMovesThem) {
  const EffectRecorder field = Field(10.0f, 6.0f, 28.0f);
  DrawIn("quarter", {}, field);
  ASSERT_EQ(renderer->LastEffectsMode(), EffectsResolution::Quarter);
  const RenderGraph& graph = renderer->Graph();
  struct Use {
    GraphTarget target;
    uint32_t use;
  };
  const Use uses[] = {{scene_targets::EffectsColour, gpu::Sampled | gpu::ColourTarget},
                      {scene_targets::EffectsDepth, gpu::Sampled | gpu::DepthTarget},
                      {scene_targets::EffectsDistance, gpu::Sampled | gpu::ColourTarget}};
  for (const Use& u : uses) {
    gpu::Image* image = graph.ImageOf(u.target);
    ASSERT_NE(image, nullptr) << u.target.id;
    EXPECT_EQ(device->ImageWidth(image), (Size + 3) / 4) << u.target.id;
    EXPECT_EQ(device->ImageHeight(image), (Size + 3) / 4) << u.target.id;
    const auto& moves = graph.Transitions();
    EXPECT_TRUE(std::any_of(moves.begin(), moves.end(), [&](const RenderGraph::Transition& move) {
      return move.target == u.target && move.use == u.use;
    })) << u.target.id;
  }
  // At full resolution the graph makes no layer.
  DrawIn("full", {}, field);
  EXPECT_EQ(renderer->Graph().ImageOf(scene_targets::EffectsColour), nullptr);

  // The layer's messages may reach every device's messenger: the
  // fixture's device goes first, and each case draws on a device of its own.
  renderer.reset();
  engine::testing::ExpectNoValidationMessages(device.get());
  device.reset();
  for (const Use& u : uses) {
    std::unique_ptr<gpu::Device> own = engine::testing::MakeValidatedDevice();
    ASSERT_NE(own, nullptr);
    {
      SceneRenderer scene(own.get(), 256);
      ASSERT_TRUE(scene.Ready());
      ASSERT_TRUE(scene.Resize(Size, Size));
      scene.SetEffectsFullShare(2.0);
      scene.Graph().SuppressBarriersOf(u.target);
      GetRenderSettings().effectsResolution = "quarter";
      ASSERT_TRUE(DrawWithEffects(scene, view, {}, field));
      ASSERT_TRUE(own->Finish());
    }
    EXPECT_GT(own->ValidationMessages(), 0) << u.target.id;
    EXPECT_NE(own->FirstMessage().find("layout"), std::string::npos) << u.target.id << ": " << own->FirstMessage();
  }
}

// The frame's measured particle step is what the device counted of the main
// view's particle draws: the share of the view the billboards and the GPU
// particles cover, at whatever resolution they were drawn, gathered by the
// frame a frame or more later and read by the emitters as their load; with
// no particle in the view, none.
TEST_F(EffectsResolutionTest, TheGatheredCoverageIsTheShareOfTheViewTheParticlesDrewAtAnyResolution) {
  ASSERT_TRUE(EffectSystem::Init());
  const float unit = UnitsPerPixel(10.0f);
  GpuParticlePool pool(device.get(), 16);
  ASSERT_TRUE(pool.Ready());
  const engine::testing::GpuEmitterRecord record = RedParticle(32.0f);
  ASSERT_TRUE(engine::testing::UploadEmitterRecord(pool, record, Float3{20.0f * unit, 20.0f * unit, 10.0f}));
  pool.Queue(engine::testing::EmitterSpawn(1, Float3{0.0f, 0.0f, 1.0f}, 0.0f));
  renderer->SetGpuParticles(&pool, 1.0f / 60.0f, Float3{});
  // One 48-pixel billboard, another over half of it (its pixels written
  // twice count twice), beside the particle.
  EffectRecorder boards;
  for (float x : {-20.0f, -8.0f}) {
    EffectBillboard b;
    b.position = Float3{x * unit, -20.0f * unit, 10.0f};
    b.halfWidth = b.halfHeight = 24.0f * unit;
    b.colour[0] = 1.0f, b.colour[3] = 1.0f;
    boards.billboards.push_back(b);
  }
  const float share = (48.0f * 48.0f * 2.0f + 32.0f * 32.0f) / static_cast<float>(Size * Size);
  // The particle is drawn once its spawn's count is read back.
  for (int32_t f = 0; f < gpu::FramesInFlight; ++f) DrawIn("full", {}, boards);
  for (const ModeCase& m : Modes) {
    // The answers come once the device has them: at the latest when the
    // frame's slot is used again.
    for (int32_t f = 0; f <= gpu::FramesInFlight; ++f) DrawIn(m.setting, {}, boards);
    EXPECT_EQ(renderer->LastEffectsMode(), m.mode) << m.setting;
    ASSERT_EQ(pool.LiveCount(), 1) << m.setting;
    const PassStatistics gathered = GatherPassStatistics(GetPassStatisticsSlots());
    EXPECT_NEAR(gathered.passCoverage, share, share * (m.block == 1 ? 0.02f : 0.08f)) << m.setting;
    EXPECT_GT(gathered.passGpuTime, 0.0f) << "timed on the device: " << m.setting;
    EXPECT_EQ(GetParticleRenderLoad(), gathered.passCoverage) << "the load the emitters read: " << m.setting;
  }
  renderer->SetGpuParticles(nullptr, 0.0f, Float3{});
  for (int32_t f = 0; f <= gpu::FramesInFlight; ++f) DrawIn("full", {}, EffectRecorder{});
  EXPECT_EQ(GatherPassStatistics(GetPassStatisticsSlots()).passCoverage, 0.0f);
  EXPECT_EQ(GetParticleRenderLoad(), 0.0f);
  EffectSystem::Shutdown();
}

// A device that never answers (the recording back end) leaves the step
// unmeasured: nothing thins.
TEST_F(EffectsResolutionTest, OnTheRecordingBackEndTheCoverageStaysZero) {
  platform::gpu::DeviceOptions options;
  options.backend = platform::gpu::Backend::Recording;
  std::unique_ptr<gpu::Device> recording = gpu::Device::Create(options, nullptr);
  ASSERT_NE(recording, nullptr);
  SetDeviceMeasuredStep(GetPassStatisticsSlots(), 0, 0.0f, 0.0f);
  {
    SceneRenderer scene(recording.get(), 256);
    ASSERT_TRUE(scene.Ready());
    ASSERT_TRUE(scene.Resize(Size, Size));
    const EffectRecorder field = Field(10.0f, 12.0f, 28.0f);
    for (int32_t f = 0; f < 2 * gpu::FramesInFlight + 2; ++f) ASSERT_TRUE(DrawWithEffects(scene, view, {}, field));
    EXPECT_EQ(scene.LastEffects().billboards, 16);
    EXPECT_EQ(GatherPassStatistics(GetPassStatisticsSlots()).passCoverage, 0.0f);
  }
}

}  // namespace
}  // namespace engine
