#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/scene/model_instance.h"
#include "effects/particles/particle_looks.h"
#include "effects/ribbons/ribbon_effect.h"
#include "effects/ribbons/ribbon_frame.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_meshes.h"
#include "effects/ribbons/ribbon_params.h"
#include "effects/ribbons/ribbon_points.h"
#include "effects/ribbons/ribbon_renderer.h"
#include "effects/ribbons/ribbon_settings.h"
#include "engine/log_capture.h"
#include "engine/random.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/render/view_model.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/frame/view_set.h"
#include "render/scene/render_pass_jobs.h"
#include "tests/support/effect_recorder.h"
#include "views/view_registry.h"

namespace engine {

namespace {

RibbonSettings* NewSettings() { return new RibbonSettings(); }

// The frame's ribbon option for one test, put back after it.
class RibbonOptionScope {
 public:
  explicit RibbonOptionScope(bool on) : previous_(GetRenderSettings().ribbonOptionalPath) {
    GetRenderSettings().ribbonOptionalPath = on;
  }
  ~RibbonOptionScope() { GetRenderSettings().ribbonOptionalPath = previous_; }

 private:
  bool previous_;
};

// A ribbon whose strips tests fill by hand.
class TestRibbon : public RibbonEffect {
 public:
  explicit TestRibbon(RibbonSettings* settings) {
    descriptor = CatalogueDescriptorRef::Adopt(settings);
    state |= EffectPlaying;
  }
  RibbonSettings* Mutable() { return descriptor.As<RibbonSettings>(); }
  void AddSegmentOf(int32_t points) {
    RibbonSegment* segment = segments.Append(RibbonSegment());
    for (int32_t i = 0; i < points; ++i) AddPoint(segments.count - 1, {static_cast<float>(i), 0.0f, 0.0f});
    (void)segment;
  }
  int32_t ticks = 0;
  bool Tick(const RibbonFrame& frame, float dt) override {
    ++ticks;
    return RibbonEffect::Tick(frame, dt);
  }
};

std::vector<const platform::RenderEvent*> Ops(const platform::RenderDevice& device, platform::ContextOp op) {
  std::vector<const platform::RenderEvent*> found;
  for (int32_t i = 0; i < device.EventCount(); ++i) {
    const platform::RenderEvent& e = device.Events()[i];
    if (e.kind == platform::RenderEventKind::ContextOp && e.op == op) found.push_back(&e);
  }
  return found;
}

}  // namespace

TEST(RibbonMeshes, EachModeBuildsItsShape) {
  struct Case {
    uint32_t mode;
    int32_t key;
    int32_t vertices, stride, indices, primitives, topology;
  };
  const Case cases[] = {
      {0, 0, 9, 8, 9, 7, 1},   {3, -3, 5, 8, 5, 3, 1}, {0, 1, 4, 8, 4, 2, 1},  {0, 2, 4, 8, 4, 2, 1},
      {1, 0, 8, 16, 12, 4, 0}, {2, 0, 16, 16, 24, 8, 0}, {4, 0, 4, 16, 6, 2, 0}, {5, 4, 10, 16, 24, 8, 0},
      {6, 7, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    RibbonMaterialEntry entry;
    entry.BuildMesh(c.mode, c.key);
    EXPECT_EQ(entry.mode, c.mode);
    EXPECT_EQ(entry.key, c.key);
    EXPECT_EQ(entry.vertexCount, c.vertices) << c.mode << "/" << c.key;
    EXPECT_EQ(entry.vertexStride, c.stride) << c.mode << "/" << c.key;
    EXPECT_EQ(entry.indices.count, c.indices) << c.mode << "/" << c.key;
    EXPECT_EQ(entry.primitiveCount, c.primitives) << c.mode << "/" << c.key;
    EXPECT_EQ(entry.topology, c.topology) << c.mode << "/" << c.key;
    EXPECT_EQ(entry.vertexBufferSlot, -1);
  }
}

TEST(RibbonMeshes, GeneratedStripsAndTubeLieWhereTheyShould) {
  const float negative[5][2] = {{0, 0.5f}, {0, -0.5f}, {0.5f, 0.5f}, {1, -0.5f}, {1, 0.5f}};
  const float positive[5][2] = {{0, -0.5f}, {1, -0.5f}, {0, 0}, {1, 0.5f}, {0, 0.5f}};
  RibbonMaterialEntry minus;
  minus.BuildMesh(0, -3);
  RibbonMaterialEntry plus;
  plus.BuildMesh(3, 3);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(minus.Vertex(i)[0], negative[i][0]) << i;
    EXPECT_FLOAT_EQ(minus.Vertex(i)[1], negative[i][1]) << i;
    EXPECT_FLOAT_EQ(plus.Vertex(i)[0], positive[i][0]) << i;
    EXPECT_FLOAT_EQ(plus.Vertex(i)[1], positive[i][1]) << i;
    EXPECT_EQ(plus.Index(i), i);
  }

  RibbonMaterialEntry tube;
  tube.BuildMesh(5, 4);
  const float* seamStart = tube.Vertex(0);
  const float* seamEnd = tube.Vertex(4);
  for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(seamStart[k], seamEnd[k], 1e-6f);
  EXPECT_EQ(seamStart[3], 0.0f);
  EXPECT_EQ(seamEnd[3], 1.0f);
  // Every triangle faces away from the axis.
  for (int32_t t = 0; t < tube.primitiveCount; ++t) {
    const float* a = tube.Vertex(tube.Index(3 * t));
    const float* b = tube.Vertex(tube.Index(3 * t + 1));
    const float* c = tube.Vertex(tube.Index(3 * t + 2));
    const Float3 ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const Float3 ac{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Float3 n = Cross(ab, ac);
    const Float3 centre{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
    EXPECT_GT(n.y * centre.y + n.z * centre.z, 0.0f) << t;
  }
  // A side count from a file is bounded.
  RibbonMaterialEntry huge;
  huge.BuildMesh(5, 1 << 30);
  EXPECT_LE(huge.vertexCount, 2 * 1024 + 2);
}

TEST(RibbonParams, PreparationFollowsTheSettings) {
  RibbonSettings settings;
  settings.rangeEnds[0] = 5.0f;
  settings.rangeEnds[1] = 2.0f;
  settings.fadeNear = 10.0f;
  settings.fadeFar = 30.0f;
  settings.hasOverrideValue = true;
  settings.overrideValue = 0.25f;
  settings.renderMode = 4;
  settings.selectorFlagB = true;
  RandomGenerator random(1);
  RibbonRenderParams params;
  EXPECT_EQ(params.overrideValue, -1.0f);
  params.Prepare(settings, random, 4);
  EXPECT_EQ(params.rangeStart, 2.0f);
  EXPECT_FLOAT_EQ(params.rangeInverse, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(params.fadeInverseSpan, 1.0f / 20.0f);
  EXPECT_EQ(params.overrideValue, 0.25f);
  EXPECT_EQ(params.meshVertexCount, 4);
  EXPECT_EQ(params.renderModeClass, 3);
  EXPECT_EQ(params.selectorClass, 3);

  // Equal ends and a zero lifetime give finite values.
  settings.rangeEnds[1] = 5.0f;
  settings.fadeFar = settings.fadeNear;
  settings.lifetime = 0.0f;
  params.Prepare(settings, random, 4);
  EXPECT_TRUE(std::isfinite(params.rangeInverse));
  EXPECT_TRUE(std::isfinite(params.fadeInverseSpan));
  EXPECT_TRUE(std::isfinite(params.timeRatio));

  const int32_t modes[] = {0, 1, 2, 3, 4, 5, 6, 9};
  const uint8_t classes[] = {0, 2, 2, 1, 3, 2, 4, 1};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(RibbonRenderModeClass(modes[i]), classes[i]) << modes[i];
}

// Each layer's draws come from the generator handed in, in order: the
// scroll speed and its direction, the two jitters of the base vector, the
// angle and its rate; layer 1 draws only while it is enabled, after layer 0.
TEST(RibbonParams, LayerDrawsFollowTheStepsInOrder) {
  RibbonSettings settings;
  const auto fill = [](RibbonTextureLayer& layer, float base) {
    layer.scrollSpeedRange = {base + 1.0f, base + 2.0f};
    layer.scrollAngleRange = {0.1f, 1.2f};
    layer.baseVector = {base, -base};
    layer.baseVectorJitter[0] = 0.5f;
    layer.baseVectorJitter[1] = 0.25f;
    layer.angleRange = {base + 3.0f, base + 4.0f};
    layer.angleRateRange = {base + 5.0f, base + 6.0f};
  };
  fill(settings.layer0, 10.0f);
  fill(settings.layer1, 20.0f);
  const auto expectLayer = [](const RibbonLayerParams& got, const RibbonTextureLayer& layer, RandomGenerator& replay) {
    const float speed = replay.NextFloatInRange(layer.scrollSpeedRange);
    const float direction = replay.NextFloatInRange(layer.scrollAngleRange);
    EXPECT_NEAR(got.scrollSpeed.x, speed * std::cos(direction), 1e-4f);
    EXPECT_NEAR(got.scrollSpeed.y, speed * std::sin(direction), 1e-4f);
    const float jx = replay.NextJitter(layer.baseVectorJitter[0]);
    const float jy = replay.NextJitter(layer.baseVectorJitter[1]);
    EXPECT_FLOAT_EQ(got.vector.x, layer.baseVector.x + jx);
    EXPECT_FLOAT_EQ(got.vector.y, layer.baseVector.y + jy);
    EXPECT_FLOAT_EQ(got.angle, replay.NextFloatInRange(layer.angleRange));
    EXPECT_FLOAT_EQ(got.angleRate, replay.NextFloatInRange(layer.angleRateRange));
  };
  for (const bool layer1 : {false, true}) {
    settings.layer1.enabled = layer1;
    RandomGenerator random(77);
    RandomGenerator replay(77);
    RibbonRenderParams params;
    params.Prepare(settings, random, 4);
    expectLayer(params.layer0, settings.layer0, replay);
    if (layer1) {
      expectLayer(params.layer1, settings.layer1, replay);
    } else {
      EXPECT_EQ(params.layer1.angleRate, 0.0f) << "a disabled layer 1 keeps its defaults";
    }
    EXPECT_EQ(random.NextFloat(), replay.NextFloat()) << "no draw beyond the layers' own";
  }
}

// The extra group and the two layers' textures: taken while their switch is
// on, kept as they were while it is off; the textures are counted
// references that the block drops on release.
TEST(RibbonParams, TheExtraGroupAndLayerTexturesFollowTheirSwitches) {
  ClearEffectImages();
  auto image = [](const char* name) {
    auto texture = std::make_shared<MeshTexture>();
    RegisterEffectImage(name, texture);
    return texture;
  };
  const auto layer0 = image("params layer0.tex");
  const auto layer1 = image("params layer1.tex");
  const auto extraA = image("params extraA.tex");
  const auto extraB = image("params extraB.tex");
  const auto extraC = image("params extraC.tex");

  RibbonRenderParams params;
  EXPECT_EQ(params.extraEnabled, 0);
  EXPECT_EQ(params.extraValueA, 1.0f);
  EXPECT_EQ(params.extraTriple[1], 1.0f);
  EXPECT_EQ(params.extraQuad[2], 1.0f);
  EXPECT_EQ(params.extraQuad[3], 1.0f);
  EXPECT_EQ(params.extraValueD, 1.0f);
  EXPECT_EQ(params.extraColourB[0], 1.0f);

  RibbonSettings settings;
  settings.layer0.texture = "params layer0.tex";
  settings.layer1.texture = "params layer1.tex";
  RibbonExtraGroup& extra = settings.extra;
  extra.textureA = "params extraA.tex";
  extra.textureB = "params extraB.tex";
  extra.hasTextureB = true;
  extra.textureC = "params extraC.tex";
  extra.hasTextureC = false;
  extra.pairA[0] = 2.0f, extra.pairA[1] = 3.0f;
  extra.pairB[1] = 4.0f;
  extra.flag = 1;
  extra.valueA = 5.0f;
  extra.triple[2] = 6.0f;
  extra.quad[0] = 7.0f;
  extra.valueB = 8.0f;
  extra.valueC = 9.0f;
  extra.valueD = 10.0f;
  extra.colourA = Color{0.5f, 0.25f, 1.0f, 1.0f};
  extra.colourB = Color{1.0f, 0.5f, 0.5f, 0.75f};

  // Both switches off: layer 0's texture only; the rest keep the defaults.
  RandomGenerator random(3);
  params.Prepare(settings, random, 9);
  EXPECT_EQ(params.layer0Texture, layer0);
  EXPECT_EQ(params.layer1Texture, nullptr);
  EXPECT_EQ(params.extraTextureA, nullptr);
  EXPECT_EQ(params.extraEnabled, 0);
  EXPECT_EQ(params.extraValueA, 1.0f);
  EXPECT_EQ(params.extraColourA[1], 1.0f);

  // Both on: every field of the group, the colours times the scale (1).
  settings.layer1.enabled = true;
  extra.enabled = true;
  params.Prepare(settings, random, 9);
  EXPECT_EQ(params.layer1Texture, layer1);
  EXPECT_EQ(params.extraEnabled, 1);
  EXPECT_EQ(params.extraTextureA, extraA);
  EXPECT_EQ(params.extraTextureB, extraB);
  EXPECT_EQ(params.extraTextureC, nullptr);  // its has-byte is clear
  EXPECT_EQ(params.spareTexture, nullptr);
  EXPECT_EQ(params.extraPairA[0], 2.0f);
  EXPECT_EQ(params.extraPairA[1], 3.0f);
  EXPECT_EQ(params.extraPairB[1], 4.0f);
  EXPECT_EQ(params.extraFlag, 1);
  EXPECT_EQ(params.extraValueA, 5.0f);
  EXPECT_EQ(params.extraTriple[2], 6.0f);
  EXPECT_EQ(params.extraQuad[0], 7.0f);
  EXPECT_EQ(params.extraValueB, 8.0f);
  EXPECT_EQ(params.extraValueC, 9.0f);
  EXPECT_EQ(params.extraValueD, 10.0f);
  EXPECT_EQ(params.extraColourA[1], 0.25f);
  EXPECT_EQ(params.extraColourB[3], 0.75f);
  EXPECT_EQ(layer1.use_count(), 3);  // the test's, the image table's and the block's

  // Off again: the group's values and textures and layer 1's stay as they
  // were; only the switch byte follows.
  extra.hasTextureC = true;
  extra.valueA = 50.0f;
  settings.layer1.enabled = false;
  settings.layer1.texture.clear();
  extra.enabled = false;
  params.Prepare(settings, random, 9);
  EXPECT_EQ(params.extraEnabled, 0);
  EXPECT_EQ(params.extraTextureA, extraA);
  EXPECT_EQ(params.extraTextureC, nullptr);
  EXPECT_EQ(params.extraValueA, 5.0f);
  EXPECT_EQ(params.layer1Texture, layer1);

  // A reprepared block replaces its references rather than adding to them,
  // and the release drops all six.
  settings.layer1.enabled = true;
  settings.layer1.texture = "params layer1.tex";
  params.Prepare(settings, random, 9);
  params.Prepare(settings, random, 9);
  EXPECT_EQ(layer1.use_count(), 3);
  RibbonRenderRecord records[2];
  records[1].params = params;
  RibbonRenderParams::ReleaseAll(records, 2);
  params.ReleaseTextures();
  for (const auto* texture : {&layer0, &layer1, &extraA, &extraB, &extraC}) EXPECT_EQ(texture->use_count(), 2);
  ClearEffectImages();
  for (const auto* texture : {&layer0, &layer1, &extraA, &extraB, &extraC}) EXPECT_EQ(texture->use_count(), 1);
}

TEST(RibbonPoints, ColoursFadeAtTheEndsAndScaleByIntensity) {
  RibbonGradient gradient;
  EXPECT_EQ(RibbonGradientColour(gradient, 0.5f, 5.0f, 0.0f, 10.0f, 1.0f), 0xffffffffu);
  gradient.headFade = 0.5f;  // half the ribbon
  EXPECT_EQ(RibbonGradientColour(gradient, 0.5f, 10.0f, 0.0f, 10.0f, 1.0f) >> 24, 0u);
  EXPECT_EQ(RibbonGradientColour(gradient, 0.5f, 0.0f, 0.0f, 10.0f, 1.0f) >> 24, 255u);
  // A ribbon of length 0 with relative fades does not fade.
  EXPECT_EQ(RibbonGradientColour(gradient, 0.5f, 3.0f, 3.0f, 3.0f, 1.0f), 0xffffffffu);
  gradient.fadeMode = 1;
  EXPECT_EQ(RibbonGradientColour(gradient, 0.5f, 10.0f, 0.0f, 10.0f, 0.5f), 0x7f000000u);
}

// With a table the colour blends the two entries around age x scale - 0.5
// (held at the first and the last entry); a tail fade given as a distance
// scales alpha, or in fade mode 1 the three channels.
TEST(RibbonPoints, GradientTablesBlendTheirEntriesAndTheTailFadesByDistance) {
  RibbonGradient gradient;
  for (int32_t k = 0; k < 256; ++k) {
    gradient.table.push_back(Vector4{static_cast<float>(k), static_cast<float>(255 - k), 0.0f, 255.0f});
  }
  gradient.tailFade = 2.0f;
  gradient.tailFadeAbsolute = true;
  struct Case {
    float age, distance;
    int32_t fadeMode;
    uint32_t colour;
  };
  const Case cases[] = {
      {0.5f, 5.0f, 0, 0xff7f7f00u},  // entries 127 and 128 halfway
      {0.0f, 5.0f, 0, 0xff00ff00u},  // before the first entry's centre
      {1.0f, 5.0f, 0, 0xffff0000u},  // past the last entry
      {0.5f, 1.0f, 0, 0x7f7f7f00u},  // half the tail fade: alpha halved
      {0.5f, 1.0f, 1, 0xff3f3f00u},  // fade mode 1: the channels instead
  };
  for (const Case& c : cases) {
    gradient.fadeMode = c.fadeMode;
    EXPECT_EQ(RibbonGradientColour(gradient, c.age, c.distance, 0.0f, 10.0f, 1.0f), c.colour)
        << c.age << " " << c.distance << " " << c.fadeMode;
  }
}

// The push away from the newest point has no direction at the newest
// point itself: such a point only drifts.
TEST(RibbonPoints, ThePushSkipsAPointOnTheNewestOne) {
  RibbonMotion motion;
  motion.drift = {0.0f, 0.0f, 2.0f};
  motion.pushStrength = 1.0f;
  motion.pushTable.present = true;
  for (float& s : motion.pushTable.samples) s = 1.0f;
  const Float3 newest{1.0f, 1.0f, 0.0f};
  const Float3 still = RibbonMotionStep(motion, Float3{1.0f, 1.0f, -1.0f}, AgeSample{}, newest, 0.5f, {});
  EXPECT_EQ(still.x, 1.0f);
  EXPECT_EQ(still.y, 1.0f);
  EXPECT_EQ(still.z, 0.0f);
  const Float3 pushed = RibbonMotionStep(motion, Float3{3.0f, 1.0f, -1.0f}, AgeSample{}, newest, 0.5f, {});
  EXPECT_FLOAT_EQ(pushed.x, 3.5f);
}

TEST(RibbonPoints, BirthAndUpdate) {
  RibbonSettings settings;
  settings.lifetime = 0.0f;
  settings.lightAdd = -2.0f;  // every channel dark
  RibbonPoint point;
  InitRibbonPointAt(point, settings, {1, 2, 3}, {1.0f, 0.5f, 0.25f, 0.75f}, nullptr);
  EXPECT_EQ(point.lightPacked, 0xffffffffu);
  EXPECT_FLOAT_EQ(point.lightIntensity, -1.0f);
  EXPECT_EQ(point.lightW, 0.75f);
  settings.lightAdd = 0.0f;
  InitRibbonPointAt(point, settings, {1, 2, 3}, {1.0f, 0.5f, 0.0f, 1.0f}, nullptr);
  EXPECT_EQ(point.lightPacked, 0xff8000u);
  EXPECT_EQ(point.lifeFade, 1.0f);  // no life curve

  // The life curve at the point's age, at birth and when asked.
  {
    RibbonSettings faded;
    auto* curve = new FloatCurve();
    for (int32_t i = 0; i < FloatCurve::SampleCount; ++i) curve->samples[i] = 1.0f - static_cast<float>(i) / 63.0f;
    curve->rate = 63.0f;
    curve->start = 0.0f;
    faded.lifeFadeCurve = FloatCurveRef::Adopt(curve);
    RibbonPoint aged;
    InitRibbonPointAtAge(aged, faded, {0, 0, 0}, 0.5f, {1, 1, 1, 1}, nullptr);
    EXPECT_EQ(aged.age, 0.5f);
    EXPECT_FLOAT_EQ(aged.lifeFade, RibbonPointLifeCurve(aged, faded));
    EXPECT_FLOAT_EQ(aged.lifeFade, SampleFloatCurve(curve, 0.5f));
    EXPECT_LT(aged.lifeFade, 1.0f);
  }

  UpdateRibbonPoint(point, settings, 0.016f, 1.0f, {}, point, point);
  EXPECT_EQ(point.age, 1.0f);  // lifetime 0: of age in one update
  UpdateRibbonPoint(point, settings, 0.016f, 1.0f, {}, point, point);
  EXPECT_EQ(point.age, 1.0f);

  RibbonPoint separator;
  separator.age = -1.0f;
  separator.colour = 7;
  UpdateRibbonPoint(separator, settings, 1.0f, 1.0f, {}, separator, separator);
  EXPECT_EQ(separator.colour, 7u);
  EXPECT_EQ(separator.age, -1.0f);

  // Drift moves a point; a force table without an offset adds nothing.
  settings.motion.drift = {1, 0, 0};
  settings.motion.forceTable.present = true;
  for (float& s : settings.motion.forceTable.samples) s = 5.0f;
  const Float3 moved = RibbonMotionStep(settings.motion, {0, 0, 0}, AgeSample{}, {9, 9, 9}, 0.5f, {});
  EXPECT_FLOAT_EQ(moved.x, 0.5f);
  EXPECT_FLOAT_EQ(moved.y, 0.0f);
}

// The step at a parameter reads each table through its own domain: the
// force table over 0..1, the push table over 2..4 (32 samples a unit).
TEST(RibbonPoints, TheStepAtAParameterReadsEachTableThroughItsOwnDomain) {
  RibbonMotion motion;
  motion.forceTable.present = true;
  motion.pushTable.present = true;
  for (int32_t k = 0; k < 64; ++k) {
    motion.forceTable.samples[k] = static_cast<float>(k);
    motion.pushTable.samples[k] = static_cast<float>(k);
  }
  motion.pushTable.scale = 32.0f;
  motion.pushTable.offset = 2.0f;
  const Float3 offset{0.0f, 1.0f, 0.0f};
  const Float3 newest{-1.0f, 0.0f, 0.0f};  // the push is along +x
  // The force alone (no push): at x = 0.5 sample 31.5 (u = 0.5 x 64 - 0.5);
  // at x = 3, past the table, the last sample.
  EXPECT_FLOAT_EQ(RibbonMotionStepAt(motion, {0, 0, 0}, 0.5f, newest, 1.0f, offset).y, 31.5f);
  EXPECT_FLOAT_EQ(RibbonMotionStepAt(motion, {0, 0, 0}, 3.0f, newest, 1.0f, offset).y, 63.0f);
  // The push alone (no offset): below its domain the first sample, 0; at
  // x = 3, u = (3 - 2) x 32 - 0.5 = 31.5.
  motion.pushStrength = 1.0f;
  EXPECT_FLOAT_EQ(RibbonMotionStepAt(motion, {0, 0, 0}, 0.5f, newest, 1.0f, {}).x, 0.0f);
  EXPECT_FLOAT_EQ(RibbonMotionStepAt(motion, {0, 0, 0}, 3.0f, newest, 1.0f, {}).x, 31.5f);
  // Over the default domain the step at the age is the step at its sample.
  motion.pushTable.scale = 64.0f;
  motion.pushTable.offset = 0.0f;
  const Float3 atAge = RibbonMotionStep(motion, {0, 0, 0}, AgeSampleAt(0.3f), newest, 0.5f, offset);
  const Float3 atX = RibbonMotionStepAt(motion, {0, 0, 0}, 0.3f, newest, 0.5f, offset);
  EXPECT_FLOAT_EQ(atAge.x, atX.x);
  EXPECT_FLOAT_EQ(atAge.y, atX.y);
}

TEST(RibbonPoints, ModifiersUseTheirOwnStateAndAPeriodOfZeroHolds) {
  RibbonSettings settings;
  RibbonDirectionModifier byTime;
  byTime.kind = 0;
  byTime.directionMode = 1;
  byTime.period = 0.0f;
  RibbonDirectionModifier byDistance;
  byDistance.kind = 1;
  byDistance.directionMode = 1;
  byDistance.period = 1.0f;
  byDistance.amplitudeA = 1.0f;
  settings.modifiers = {byTime, byDistance, byTime, byTime};  // the fourth has no state
  RibbonSegment segment;
  RandomGenerator random(3);
  UpdateSegmentModifiers(segment, settings, random, 5.0f, 0);
  EXPECT_EQ(segment.modifiers[0].timer, 0.0f);
  EXPECT_EQ(LengthSquared(segment.modifiers[0].currentDirection), 0.0f);
  UpdateSegmentModifiers(segment, settings, random, 1.5f, 1);
  EXPECT_NEAR(segment.modifiers[1].timer, 0.5f, 1e-6f);
  EXPECT_NEAR(LengthSquared(segment.modifiers[1].currentDirection), 1.0f, 1e-4f);
  EXPECT_EQ(segment.modifiers[0].timer, 0.0f);
  const Float3 sum = SumModifierOffsets(segment, settings, 1);
  EXPECT_NEAR(Length(sum), 0.5f, 1e-3f);  // halfway from zero to a unit direction
}

// The band the scene renderer draws through a ribbon's points: across the
// line and facing the eye, as wide as each point's width, its colour and
// alpha times the life fade; a point not simulated ends a band.
TEST(RibbonPoints, PointsBecomeBandsFacingTheEye) {
  RibbonPoint points[5];
  for (int32_t i = 0; i < 5; ++i) {
    points[i].position = Float3{static_cast<float>(i), 0.0f, 5.0f};
    points[i].width = 0.5f;
    points[i].colour = 0x80ff4000u;  // alpha 0x80, red 0xff, green 0x40
    points[i].lifeFade = 0.5f;
  }
  EffectRecorder frame;
  EXPECT_EQ(RibbonRenderer::AddStrips(points, 5, Float3{0.0f, 0.0f, 0.0f}, nullptr), 0);  // no target
  ASSERT_EQ(RibbonRenderer::AddStrips(points, 5, Float3{0.0f, 0.0f, 0.0f}, &frame), 1);
  ASSERT_EQ(frame.strips[0].vertices.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    const EffectVertex& v = frame.strips[0].vertices[i];
    EXPECT_NEAR(std::fabs(v.position.y), 0.25f, 1e-5f) << i;
    EXPECT_NEAR(v.position.z, 5.0f, 1e-5f) << i;  // across the view, not toward the eye
    EXPECT_NEAR(v.colour[0], 1.0f, 1e-5f);
    EXPECT_NEAR(v.colour[1], 0x40 / 255.0f, 1e-5f);
    EXPECT_NEAR(v.colour[3], 0x80 / 255.0f * 0.5f, 1e-5f);
  }
  EXPECT_LT(frame.strips[0].vertices[0].position.y * frame.strips[0].vertices[1].position.y, 0.0f);
  // A separator in the middle: two bands of two points each.
  points[2].age = -1.0f;
  frame.Clear();
  EXPECT_EQ(RibbonRenderer::AddStrips(points, 5, Float3{0.0f, 0.0f, 0.0f}, &frame), 2);
}

TEST(RibbonPoints, TheAmbientLightKeepsItsColourAtZeroOrAbove) {
  platform::LightSampler* sampler = platform::GetLightSampler();
  const Vector4 saved = sampler->light;
  sampler->light = {-1.0f, 2.0f, -3.0f, -4.0f};
  uint16_t cell = 0;
  int32_t index = 0;
  Vector4 out;
  const Vector4 answer = SampleRibbonAmbientLight(&cell, &index, Float3{1, 2, 3}, &out);
  EXPECT_EQ(answer.x, -1.0f);  // the sampler's own answer
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.y, 2.0f);
  EXPECT_EQ(out.z, 0.0f);
  EXPECT_EQ(out.w, -4.0f);  // the fourth value as given
  // A lit point's segment takes the same light.
  RibbonSettings* settings = NewSettings();
  settings->lightingA = true;
  auto* effect = new TestRibbon(settings);
  effect->segments.Append(RibbonSegment());
  effect->AddPoint(0, Float3{50, 0, 0});
  const Vector4& light = effect->segments.At(0).light;
  EXPECT_EQ(light.x, 0.0f);
  EXPECT_EQ(light.y, 2.0f);
  EXPECT_EQ(light.w, -4.0f);
  RibbonEffect::Release(effect);
  sampler->light = saved;
}

TEST(RibbonEffect, AddPointStartsAtARandomDistanceAndLightsOnlyWhenAsked) {
  RibbonSettings* settings = NewSettings();
  settings->startDistanceRange = {2.0f, 3.0f};
  auto* effect = new TestRibbon(settings);
  effect->AddPoint(0, {0, 0, 0});  // no segment: nothing
  EXPECT_EQ(effect->segments.count, 0);
  effect->AddSegmentOf(3);
  const RibbonPointRing& ring = effect->segments.At(0).points;
  ASSERT_EQ(ring.count, 3);
  EXPECT_GE(ring.At(0).distance, 2.0f);
  EXPECT_LE(ring.At(0).distance, 3.0f);
  EXPECT_FLOAT_EQ(ring.At(2).distance - ring.At(0).distance, 2.0f);
  EXPECT_EQ(effect->segments.At(0).light.w, 1.0f);  // lighting off

  platform::LightSampler* sampler = platform::GetLightSampler();
  const int32_t before = sampler->queries;
  settings->lightingA = true;
  effect->AddPoint(0, {10, 0, 0});
  effect->AddPoint(0, {10.1f, 0, 0});  // within the resampling distance
  EXPECT_EQ(sampler->queries, before + 1);

  effect->SetIntensity(1.5f);
  EXPECT_EQ(effect->intensity, 1.0f);
  effect->SetIntensity(-1.0f);
  EXPECT_EQ(effect->intensity, 0.0f);
  effect->SetTimeScale(-2.0f);
  EXPECT_EQ(effect->timeScale, 0.0f);
  settings->fadeNear = 10.0f;
  settings->fadeFar = 20.0f;
  settings->fadeFarValue = 0.25f;
  EXPECT_EQ(effect->GetDistanceFadeAt(5.0f), 1.0f);
  EXPECT_EQ(effect->GetDistanceFadeAt(25.0f), 0.25f);
  RibbonEffect::Release(effect);  // rendererSlot -1: no slot touched
}

TEST(RibbonEffect, TheSettingsAccessorsReadTheRecordAndTheNearestViewer) {
  RibbonSettings* settings = NewSettings();
  settings->renderMode = 3;
  settings->pointSpacing = 2.0f;
  settings->bendValue = 0.5f;
  settings->halfWidth = 0.5f;
  settings->scrollVector = {1.0f, 0.0f};
  settings->scrollAngleRange = {1.5707964f, 1.5707964f};
  settings->fadeNear = 10.0f;
  settings->fadeFar = 20.0f;
  settings->fadeFarValue = 0.0f;
  auto* effect = new TestRibbon(settings);
  EXPECT_EQ(effect->GetRenderMode(), 3);
  EXPECT_FLOAT_EQ(effect->GetPointSpacing(0.5f), 4.0f);
  EXPECT_GT(effect->GetPointSpacing(0.0f), 2.0f);  // no fade: a floor, not a division by zero
  EXPECT_TRUE(std::isfinite(effect->GetPointSpacing(0.0f)));
  EXPECT_FLOAT_EQ(effect->GetBendCosine(0.5f), 0.75f);
  EXPECT_FLOAT_EQ(effect->GetBendCosine(0.0f), 1.0f);
  // The scroll vector turned a quarter and scaled.
  const Float2 scroll = effect->GetTextureScroll(2.0f);
  EXPECT_NEAR(scroll.x, 0.0f, 1e-5f);
  EXPECT_NEAR(scroll.y, 2.0f, 1e-5f);

  // The nearest viewer only comes closer to the owner (at the origin here).
  effect->SetNearestViewer({100.0f, 0.0f, 0.0f});
  effect->UpdateNearestViewer({15.0f, 0.0f, 0.0f});
  effect->UpdateNearestViewer({50.0f, 0.0f, 0.0f});
  EXPECT_EQ(effect->nearestViewerPosition.x, 15.0f);
  EXPECT_FLOAT_EQ(effect->GetDistanceFade(), 0.5f);
  EXPECT_FLOAT_EQ(effect->GetDistanceFadeForPoint({15.0f, 0.0f, 0.0f}), 1.0f);
  EXPECT_FLOAT_EQ(effect->GetDistanceFadeForPoint({-15.0f, 0.0f, 0.0f}), 0.0f);

  // Side positions: half a width off the line towards the next point; an
  // index of 0 or less counts from the end.
  effect->AddSegmentOf(3);
  const Float3 first = effect->GetPointSidePosition(0, 1);
  EXPECT_FLOAT_EQ(first.x, 1.0f);
  EXPECT_FLOAT_EQ(std::fabs(first.y), 0.5f);
  const Float3 fromEnd = effect->GetPointSidePosition(0, -2);
  EXPECT_FLOAT_EQ(fromEnd.x, 1.0f);
  EXPECT_FLOAT_EQ(fromEnd.y, first.y);
  RibbonEffect::Release(effect);
}

// A restart asked of a ribbon restarts its points only when it has none, has
// an owner and its settings restart on request; it is marked in every case.
TEST(RibbonEffect, ARestartRequestResetsOnlyAnEmptyOwnedRibbonThatAsksForIt) {
  class CountingRibbon : public TestRibbon {
   public:
    using TestRibbon::TestRibbon;
    void ResetPoints() override { ++resets; }
    int32_t resets = 0;
  };
  struct Case {
    bool owned, restartOnRequest;
    int32_t points;
    int32_t resets;
  };
  const Case cases[] = {{true, true, 0, 1}, {true, true, 2, 0}, {false, true, 0, 0}, {true, false, 0, 0}};
  int32_t ownerStandIn = 0;
  for (const Case& c : cases) {
    RibbonSettings* settings = NewSettings();
    settings->restartOnRequest = c.restartOnRequest;
    auto* effect = new CountingRibbon(settings);
    if (c.points > 0) effect->AddSegmentOf(c.points);
    if (c.owned) effect->owner = reinterpret_cast<EffectOwner*>(&ownerStandIn);
    effect->RequestRestart();
    effect->owner = nullptr;
    EXPECT_EQ(effect->resets, c.resets) << c.owned << c.restartOnRequest << c.points;
    EXPECT_EQ(effect->restartRequested, 1);
    RibbonEffect::Release(effect);
  }
}

TEST(RibbonEffect, TheRibbonOptionMeasuresWideBandsAlongTheirEdgesAndSamplesLightInModeTwo) {
  // A band half a unit wide turning left twice: (0,0) (1,0) (1,1) (0,1).
  struct Case {
    bool option;
    int32_t renderMode;
    float third, fourth;  // distances of the last two points
  };
  const float edge = std::sqrt(2.5f);  // between the side positions at the first turn
  const Case cases[] = {
      {false, 0, 2.0f, 3.0f},
      {true, 0, 1.0f + edge, 2.0f + edge},
      {true, 1, 2.0f, 3.0f},  // not a camera-facing band: centres
  };
  for (const Case& c : cases) {
    const RibbonOptionScope option(c.option);
    RibbonSettings* settings = NewSettings();
    settings->renderMode = c.renderMode;
    settings->halfWidth = 0.5f;
    settings->startDistanceRange = {0.0f, 0.0f};
    auto* effect = new TestRibbon(settings);
    effect->segments.Append(RibbonSegment());
    for (Float3 p : {Float3{0, 0, 0}, Float3{1, 0, 0}, Float3{1, 1, 0}, Float3{0, 1, 0}}) effect->AddPoint(0, p);
    const RibbonPointRing& ring = effect->segments.At(0).points;
    ASSERT_EQ(ring.count, 4);
    EXPECT_FLOAT_EQ(ring.At(1).distance, 1.0f) << c.option << "/" << c.renderMode;
    EXPECT_FLOAT_EQ(ring.At(2).distance, c.third) << c.option << "/" << c.renderMode;
    EXPECT_FLOAT_EQ(ring.At(3).distance, c.fourth) << c.option << "/" << c.renderMode;

    settings->lightingA = true;
    effect->AddPoint(0, {50.0f, 0.0f, 0.0f});
    EXPECT_EQ(platform::GetLightSampler()->lastMode, c.option ? 2 : 0);
    RibbonEffect::Release(effect);
  }
}

TEST(RibbonEffect, PeriodsTooSmallForTheStepKeepThePointsNumbers) {
  // Stored periods that are numbers but so small that one frame's step (or
  // one point's distance) over them overflows the phase and the timer.
  RibbonSettings* settings = NewSettings();
  settings->scaleNoisePeriod = 1.0e-45f;
  settings->rotationNoisePeriod = 1.0e-45f;
  settings->scaleMin = 0.5f;
  settings->scaleMax = 2.0f;
  settings->rotationMax = 90.0f;
  RibbonDirectionModifier byDistance;
  byDistance.kind = 1;
  byDistance.directionMode = 1;
  byDistance.fixedDirection = {0.0f, 1.0f, 0.0f};
  byDistance.period = 1.0e-45f;
  byDistance.amplitudeA = 1.0f;
  settings->modifiers = {byDistance};
  auto* effect = new TestRibbon(settings);
  effect->AddSegmentOf(2);
  const RibbonFrame frame;
  for (int32_t i = 0; i < 3; ++i) effect->Tick(frame, 0.016f);
  effect->AddPoint(0, {5.0f, 0.0f, 0.0f});
  effect->AddPoint(0, {6.0f, 0.0f, 0.0f});
  const RibbonPoint& added = effect->segments.At(0).points.At(3);
  EXPECT_TRUE(std::isfinite(added.offset.x) && std::isfinite(added.offset.y) && std::isfinite(added.offset.z));
  EXPECT_TRUE(std::isfinite(added.noiseScale));
  EXPECT_GE(added.noiseScale, 0.5f);
  EXPECT_LE(added.noiseScale, 2.0f);
  EXPECT_TRUE(std::isfinite(added.rotation));
  RibbonEffect::Release(effect);
}

class RibbonRendererFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::SetRenderDevice(&device_);
    device_.BeginFrame(1);
    renderer_ = std::make_unique<RibbonRenderer>();
    previousFrame_ = GetEffectDrawTarget();
    SetEffectDrawTarget(&frame_);
  }
  void TearDown() override {
    SetEffectDrawTarget(previousFrame_);
    renderer_->ReleaseAllEffects();
    renderer_.reset();
    device_.EndFrame();
    platform::SetRenderDevice(previous_);
  }
  TestRibbon* Add(int32_t points, int32_t renderMode = 6) {
    RibbonSettings* settings = NewSettings();
    settings->renderMode = renderMode;
    auto* effect = new TestRibbon(settings);
    effect->AddSegmentOf(points);
    effect->rendererSlot = renderer_->Register(effect);
    return effect;
  }
  platform::RenderDevice device_;
  platform::RenderDevice* previous_ = nullptr;
  std::unique_ptr<RibbonRenderer> renderer_;
  EffectRecorder frame_;
  EffectDrawTarget* previousFrame_ = nullptr;
};

TEST_F(RibbonRendererFixture, SlotsFillFromTheCursorAndTheLastOneIsRefused) {
  std::vector<TestRibbon*> effects;
  for (int32_t i = 0; i < RibbonRenderer::SlotCount; ++i) effects.push_back(Add(0));
  EXPECT_EQ(effects[5]->rendererSlot, 5);
  EXPECT_EQ(renderer_->FindFreeSlot(), -1);  // all taken
  LogCapture capture;
  TestRibbon* extra = Add(0);
  EXPECT_EQ(extra->rendererSlot, -1);
  EXPECT_TRUE(capture.Contains("2048"));
  RibbonEffect::Release(extra);

  // Freed slot 5 is not reused while the cursor sits past it.
  TestRibbon* kept = effects[5];
  kept->AddRef();  // held elsewhere: it outlives the renderer's release
  renderer_->ReleaseAllEffects();
  EXPECT_EQ(kept->rendererSlot, -1);
  EXPECT_EQ(kept->renderer, nullptr);
  EXPECT_EQ(renderer_->EffectAt(5), nullptr);
  RibbonEffect::Release(kept);  // its destructor touches no slot
  auto fresh = std::make_unique<RibbonRenderer>();
  RibbonSettings* settings = NewSettings();
  std::vector<TestRibbon*> few;
  for (int32_t i = 0; i < 10; ++i) {
    few.push_back(new TestRibbon(NewSettings()));
    few.back()->rendererSlot = fresh->Register(few.back());
  }
  fresh->Unregister(few[5]);
  RibbonEffect::Release(few[5]);
  // The same scan without taking the slot: the cursor stays where it was.
  EXPECT_EQ(fresh->FindFreeSlot(), 10);
  EXPECT_EQ(fresh->FindFreeSlot(), 10);
  EXPECT_EQ(fresh->Cursor(), 9);
  auto* next = new TestRibbon(settings);
  EXPECT_EQ(fresh->Register(next), 10);  // the cursor sits on 9, which is taken
  fresh->ClearSlot(10);
  auto* after = new TestRibbon(NewSettings());
  EXPECT_EQ(fresh->Register(after), 10);
  fresh->ReleaseAllEffects();
  RibbonEffect::Release(next);
}

TEST_F(RibbonRendererFixture, TicksEverySlotOnceAcrossWorkersAndRemovesWhenLastHeld) {
  std::vector<TestRibbon*> effects;
  for (int32_t i = 0; i < 100; ++i) effects.push_back(Add(2));
  TestRibbon* held = effects[7];
  held->AddRef();  // held elsewhere
  held->RequestRemove();
  TestRibbon* alone = effects[8];
  alone->RequestRemove();

  LogCapture capture;
  std::atomic<int32_t> counter{0};
  const Float3 viewer{1, 2, 3};
  const RibbonFrame frame{&viewer, 1};
  std::vector<std::thread> workers;
  for (int32_t w = 0; w < 4; ++w) workers.emplace_back([&] { renderer_->UpdateSlots(&counter, frame, 0.016f); });
  for (std::thread& worker : workers) worker.join();
  for (int32_t i = 0; i < 100; ++i) {
    if (i == 7 || i == 8) continue;
    EXPECT_EQ(effects[static_cast<size_t>(i)]->ticks, 1) << i;
  }
  EXPECT_EQ(renderer_->Stats().ticked, 98);
  EXPECT_EQ(renderer_->EffectAt(8), nullptr);  // released: its slot is free
  EXPECT_EQ(renderer_->EffectAt(7), held);
  EXPECT_EQ(held->ticks, 0);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(effects[0]->nearestViewerPosition.y, 2.0f);

  counter = 0;
  renderer_->UpdateSlots(&counter, frame, 0.016f);
  EXPECT_EQ(capture.Count(), 2u);  // logged again the next frame
  RibbonEffect::Release(held);
  counter = 0;
  renderer_->UpdateSlots(&counter, frame, 0.016f);
  EXPECT_EQ(renderer_->EffectAt(7), nullptr);
}

TEST_F(RibbonRendererFixture, GathersOncePerViewIntoTheFourLists) {
  TestRibbon* plain = Add(3);
  TestRibbon* bounded = Add(3);
  bounded->Mutable()->bounded = true;
  bounded->Mutable()->lighting = true;
  TestRibbon* late = Add(3);
  late->Mutable()->late = true;
  TestRibbon* optional = Add(3);
  optional->Mutable()->optionalPass = true;
  TestRibbon* single = Add(1);  // nothing to draw
  (void)plain;
  (void)single;

  RibbonView view;
  bool lighting = false;
  BoundingBox bounds;
  renderer_->GatherDrawLists(view, &bounds, &lighting);
  EXPECT_TRUE(lighting);
  EXPECT_EQ(renderer_->DrawListCount(RibbonPlainList), 1);
  EXPECT_EQ(renderer_->DrawListCount(RibbonBoundedList), 1);
  EXPECT_EQ(renderer_->DrawListCount(RibbonLateList), 1);
  EXPECT_EQ(renderer_->DrawListCount(RibbonOptionalList), 0);  // the optional pass is off
  EXPECT_EQ(renderer_->RecordAt(optional->rendererSlot)->passMode, 3);

  Add(3);  // a new effect after the gather: the view is not gathered again this frame
  renderer_->GatherDrawLists(view, nullptr, nullptr);
  EXPECT_EQ(renderer_->DrawListCount(RibbonPlainList), 1);
  renderer_->BeginFrame();
  renderer_->GatherDrawLists(view, nullptr, nullptr);
  EXPECT_EQ(renderer_->DrawListCount(RibbonPlainList), 2);

  // With the frame's ribbon option on, the optional pass's effect has its list.
  const RibbonOptionScope option(true);
  renderer_->BeginFrame();
  renderer_->GatherDrawLists(view, nullptr, nullptr);
  EXPECT_EQ(renderer_->DrawListCount(RibbonOptionalList), 1);
  EXPECT_EQ(renderer_->DrawListCount(RibbonPlainList), 2);
}

TEST_F(RibbonRendererFixture, StripsFillBatchesOfFiveHundredFourteenVertices) {
  TestRibbon* effect = Add(512);
  effect->AddSegmentOf(2);
  RibbonView view;
  view.position = {0.0f, 0.0f, 10.0f};  // beside the points, so every band faces it
  renderer_->GatherDrawLists(view, nullptr, nullptr);
  const RibbonDrawContext context{device_.Context(), 0};
  renderer_->DrawList(context, view, RibbonPlainList, 0.016f);

  const auto scopes = Ops(device_, platform::ContextOp::BeginBatchScope);
  ASSERT_EQ(scopes.size(), 1u);
  EXPECT_EQ(scopes[0]->a, RibbonRenderer::BatchTag);
  EXPECT_EQ(Ops(device_, platform::ContextOp::EndBatchScope).size(), 1u);
  // The long segment fills the first batch (its points and two separators).
  EXPECT_EQ(renderer_->Stats().batches, 2);
  EXPECT_EQ(renderer_->Stats().points, 514);
  EXPECT_EQ(renderer_->Stats().vertices, 518);

  // Each segment is one band of two vertices a point, issued to the frame.
  ASSERT_EQ(frame_.strips.size(), 2u);
  const std::vector<EffectVertex>& band = frame_.strips[0].vertices;
  ASSERT_EQ(band.size(), 1024u);
  EXPECT_NEAR(band[0].position.x, 0.0f, 1e-4f);
  EXPECT_NEAR(band[1022].position.x, 511.0f, 1e-4f);
  EXPECT_EQ(frame_.strips[1].vertices.size(), 4u);
  // The context draws each batch as a strip of its vertices (mode 6) from
  // the context's vertex buffer, the second from where the first ended.
  const auto draws = Ops(device_, platform::ContextOp::DrawVertices);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0]->a, 1u);
  EXPECT_EQ(draws[0]->c, 514u);
  EXPECT_EQ(draws[1]->c, 4u);
  EXPECT_TRUE(Ops(device_, platform::ContextOp::DrawBatchInstanced).empty());
  platform::DynamicBuffer* vertices = renderer_->GetVertexBuffer(context);
  platform::DynamicBuffer* constants = renderer_->GetConstantBuffer(context);
  ASSERT_NE(vertices, nullptr);
  ASSERT_NE(constants, nullptr);
  EXPECT_EQ(vertices->UsedUnits(), 518u * 6u);
  uint32_t firstVertex = 0;
  std::memcpy(&firstVertex, constants->Data() + platform::DynamicBuffer::UnitBytes, sizeof(firstVertex));
  EXPECT_EQ(firstVertex, 514u);
  // The points go in as they are: the buffer's first vertex is the first point.
  RibbonPoint first;
  std::memcpy(static_cast<void*>(&first), vertices->Data(), sizeof(first));
  EXPECT_EQ(std::memcmp(&first, &effect->segments.At(0).points.At(0), sizeof(first)), 0);
  const auto binds = Ops(device_, platform::ContextOp::BindDynamicBuffer);
  ASSERT_EQ(binds.size(), 4u);
  EXPECT_EQ(binds[0]->object, vertices);
  EXPECT_EQ(binds[1]->object, constants);
}

// A primitive mode draws count - 2 instances of its mesh, three points
// each; a buffer that cannot be mapped draws nothing and says so; the
// next frame starts the buffers over, and released buffers are made
// again. A context with no device is given nothing.
TEST_F(RibbonRendererFixture, PrimitiveModesDrawInstancesFromThePerContextBuffers) {
  Add(10, 4);
  RibbonView view;
  view.position = {0.0f, 0.0f, 10.0f};
  renderer_->GatherDrawLists(view, nullptr, nullptr);
  const RibbonDrawContext context{device_.Context(), 2};
  renderer_->DrawList(context, view, RibbonPlainList, 0.016f);
  const auto instanced = Ops(device_, platform::ContextOp::DrawBatchInstanced);
  ASSERT_EQ(instanced.size(), 1u);
  EXPECT_EQ(instanced[0]->a, 6u);  // the quad's six indices
  EXPECT_EQ(instanced[0]->b, 10u);  // ten points and two separators
  EXPECT_EQ(instanced[0]->c >> 16, RibbonRenderer::PointsPerInstance);
  EXPECT_EQ(instanced[0]->c & 0xffffu, 0u);  // a triangle list
  EXPECT_EQ(renderer_->GetVertexBuffer(RibbonDrawContext{device_.Context(), 0})->UsedUnits(), 0u)
      << "each context index its own buffers";
  platform::DynamicBuffer* vertices = renderer_->GetVertexBuffer(context);
  EXPECT_EQ(vertices->UsedUnits(), 12u * 6u);

  renderer_->BeginFrame();
  EXPECT_EQ(vertices->UsedUnits(), 0u);
  vertices->refuseMap = true;
  LogCapture capture;
  renderer_->GatherDrawLists(view, nullptr, nullptr);
  renderer_->DrawList(context, view, RibbonPlainList, 0.016f);
  EXPECT_EQ(Ops(device_, platform::ContextOp::DrawBatchInstanced).size(), 1u) << "no second draw";
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_TRUE(capture.Contains("12")) << "the vertex count is logged";

  const int32_t buffers = platform::DynamicBufferCount();
  renderer_->ReleaseBuffers(&device_);
  EXPECT_EQ(platform::DynamicBufferCount(), buffers - 3);  // index 2's pair and index 0's vertex buffer
  EXPECT_NE(renderer_->GetVertexBuffer(context), nullptr);

  platform::CommandContext tracking(nullptr);
  EXPECT_EQ(renderer_->GetVertexBuffer(RibbonDrawContext{&tracking, 1}), nullptr);
  EXPECT_EQ(renderer_->GetVertexBuffer(RibbonDrawContext{device_.Context(), 4}), nullptr);
}

// The render-state objects of the mode bytes: made once each, on first use.
TEST_F(RibbonRendererFixture, CachedRenderStatesFollowTheModeByte) {
  const int32_t before = platform::RenderStateCount();
  const struct {
    uint8_t mode;
    uint64_t word;
  } cases[] = {{0, 0x8000000000ull}, {1, 0x8000000000ull}, {2, 0x8008000000000ull},
               {3, 0x8008000000000ull}, {4, 0}, {5, 255}, {255, 255}};
  for (const auto& c : cases) {
    const platform::RenderStateObject* state = renderer_->GetCachedState(c.mode);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->word, c.word) << int{c.mode};
    EXPECT_EQ(renderer_->GetCachedState(c.mode), state);
  }
  EXPECT_EQ(platform::RenderStateCount() - before, 7);
}

// Frame rendering runs the ribbons: the frame's view preparation begins
// the frame and ticks the slots, and the transparent effects pass of views
// 0 and 1 gathers and draws their lists on the step's context; other
// passes and views draw nothing. The device's release takes the buffers.
TEST_F(RibbonRendererFixture, FrameRenderingTicksGathersAndDrawsTheLists) {
  ViewSet views;
  Renderer renderer(&device_, &views, GetModuleRenderPassJobs());
  RibbonRenderModules modules(renderer.Modules(), renderer_.get());
  views.viewCount = 3;
  for (ViewRecord& record : views.views) record.camera.position = {0.0f, 0.0f, 10.0f};
  TestRibbon* effect = Add(6);
  effect->nearestViewerPosition = {0.0f, 0.0f, 0.0f};
  RenderStepArgs args;
  modules.Step(renderer, RenderStep::ViewPreparation, args);
  EXPECT_EQ(modules.Frames(), 1);
  EXPECT_EQ(renderer_->Stats().ticked, 1);
  EXPECT_EQ(effect->nearestViewerPosition.z, 10.0f) << "the nearest of the frame's views";

  for (int32_t pass : {0, 1, 2}) {
    args.view = &views.views[0];
    args.value = pass;
    modules.Step(renderer, RenderStep::EffectTransparent, args);
  }
  args.view = &views.views[2];  // not one of the ribbons' views
  args.value = 3;
  modules.Step(renderer, RenderStep::EffectTransparent, args);
  EXPECT_EQ(modules.ViewsDrawn(), 0);
  EXPECT_TRUE(frame_.strips.empty());

  args.view = &views.views[0];
  modules.Step(renderer, RenderStep::EffectTransparent, args);
  EXPECT_EQ(modules.ViewsDrawn(), 1);
  EXPECT_EQ(frame_.strips.size(), 1u);
  const auto draws = Ops(device_, platform::ContextOp::DrawVertices);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->c, 8u);  // six points and two separators
  ASSERT_NE(renderer_->GetVertexBuffer(RibbonDrawContext{device_.Context(), 0}), nullptr);

  const int32_t buffers = platform::DynamicBufferCount();
  args = RenderStepArgs{};
  modules.Step(renderer, RenderStep::EffectDeviceRelease, args);
  EXPECT_EQ(platform::DynamicBufferCount(), buffers - 2);
}

// A beam drawn from a first-person view model is corrected for the engine's
// first view, which the frame hands to every tick.
TEST_F(RibbonRendererFixture, FrameRenderingHandsBeamsTheEnginesFirstView) {
  platform::ViewModelSettings& viewModel = platform::GetViewModelSettings();
  const platform::ViewModelSettings saved = viewModel;
  viewModel.focal = 1.0f;
  viewModel.depthScale = 0.5f;
  View eye;  // at the origin, looking along z, focal length 2
  eye.fieldOfView = 2.0f * std::atan(0.5f);
  ViewSet views;
  Renderer renderer(&device_, &views, GetModuleRenderPassJobs());
  RibbonRenderModules modules(renderer.Modules(), renderer_.get());
  SceneNode node;
  node.worldPosition = Float3{4, 0, 10};
  auto* settings = new BeamSettings();
  settings->lifetime = 1000.0f;
  settings->duration = 100.0f;
  settings->modeWord = 1;
  settings->pointSpacing = 1.0f;
  settings->maxLength = 20.0f;
  auto* beam = new BeamEffect();
  beam->descriptor = CatalogueDescriptorRef::Adopt(settings);
  beam->state |= EffectPlaying;
  beam->owner = reinterpret_cast<EffectOwner*>(uintptr_t{0x1000});
  beam->attachNode = &node;
  beam->RequestRestart();
  beam->SetTargetPosition(Float3{1, 0, 15});
  beam->rendererSlot = renderer_->Register(beam);
  RenderStepArgs args;
  struct Case {
    View* first;
    Float3 start;
  };
  const Case cases[] = {{nullptr, {4, 0, 10}}, {&eye, {1, 0, 5}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SetView(0, c.first, false));
    modules.Step(renderer, RenderStep::ViewPreparation, args);
    const RibbonPoint& first = beam->segments.At(0).points.At(0);
    EXPECT_NEAR(first.position.x, c.start.x, 1e-4f) << (c.first != nullptr);
    EXPECT_NEAR(first.position.z, c.start.z, 1e-4f) << (c.first != nullptr);
  }
  SetView(0, nullptr, false);
  renderer_->ReleaseAllEffects();
  viewModel = saved;
}

// Joined strips draw every segment of 4 points or more as one band.
class JoinedRibbon : public TestRibbon {
 public:
  using TestRibbon::TestRibbon;
  void Draw(const RibbonDrawContext& context, const RibbonView& view, RibbonRenderRecord& record) override {
    renderer->DrawJoinedStrips(context, view, record.material, segments, false, false);
  }
};

TEST_F(RibbonRendererFixture, JoinedStripsRepeatTheJoinsAndPassOverShortSegments) {
  auto* effect = new JoinedRibbon(NewSettings());
  for (int32_t points : {4, 3, 6}) effect->AddSegmentOf(points);
  effect->rendererSlot = renderer_->Register(effect);
  RibbonView view;
  view.position = {0.0f, 0.0f, 10.0f};  // beside the points, so every band faces it
  renderer_->GatherDrawLists(view, nullptr, nullptr);
  renderer_->DrawList(RibbonDrawContext{device_.Context(), 0}, view, RibbonPlainList, 0.016f);
  // One batch: the two long segments and the two vertices joining them.
  EXPECT_EQ(renderer_->Stats().batches, 1);
  EXPECT_EQ(renderer_->Stats().vertices, 4 + 2 + 6);
  EXPECT_EQ(renderer_->Stats().points, 10);
  ASSERT_EQ(frame_.strips.size(), 2u);
  EXPECT_EQ(frame_.strips[0].vertices.size(), 8u);
  EXPECT_EQ(frame_.strips[1].vertices.size(), 12u);
  EXPECT_NEAR(frame_.strips[1].vertices[11].position.x, 5.0f, 1e-4f);
}

TEST_F(RibbonRendererFixture, InstancedModesDrawTheirMeshAndAFullCacheRefusesTheRest) {
  TestRibbon* tube = Add(4, 5);
  tube->Mutable()->tubeSides = 4;
  RibbonView view;
  view.position = {0.0f, 0.0f, 10.0f};  // beside the points, so every band faces it
  renderer_->GatherDrawLists(view, nullptr, nullptr);
  renderer_->DrawList(RibbonDrawContext{device_.Context(), 1}, view, RibbonPlainList, 0.016f);
  const RibbonMaterialEntry* tubeMesh = renderer_->RecordAt(tube->rendererSlot)->material;
  ASSERT_NE(tubeMesh, nullptr);
  EXPECT_EQ(tubeMesh->DrawIndexCount(), 24);  // 3 x 8 triangles
  EXPECT_EQ(renderer_->Stats().vertices, 6);  // 4 points and the two separators
  ASSERT_EQ(frame_.strips.size(), 1u);
  EXPECT_EQ(frame_.strips[0].vertices.size(), 8u);
  EXPECT_EQ(Ops(device_, platform::ContextOp::ApplyStateGroup).size(), 1u);

  for (int32_t key = 1; key < RibbonRenderer::MaxMaterials; ++key) {
    ASSERT_NE(renderer_->FindOrCreateMaterial(0, key), nullptr);
  }
  EXPECT_EQ(renderer_->MaterialCount(), RibbonRenderer::MaxMaterials);
  LogCapture capture;
  EXPECT_EQ(renderer_->FindOrCreateMaterial(3, 77), nullptr);
  EXPECT_EQ(renderer_->FindOrCreateMaterial(3, 78), nullptr);
  EXPECT_EQ(capture.Count(), 1u);  // logged once
  EXPECT_NE(renderer_->FindOrCreateMaterial(5, 4), nullptr);  // cached pairs are still found
}

// The renderer's end empties the mesh cache; no slot is left naming a
// released mesh, and a later gather builds what it needs again.
TEST_F(RibbonRendererFixture, ReleasingTheMeshCacheEmptiesItAndSlotsBuildAgain) {
  TestRibbon* tube = Add(4, 5);
  tube->Mutable()->tubeSides = 4;
  ASSERT_NE(renderer_->FindOrCreateMaterial(0, 3), nullptr);
  RibbonView view;
  view.position = {0.0f, 0.0f, 10.0f};
  renderer_->GatherDrawLists(view, nullptr, nullptr);
  ASSERT_EQ(renderer_->MaterialCount(), 2);
  const RibbonMaterialEntry* tubeMesh = renderer_->RecordAt(tube->rendererSlot)->material;
  ASSERT_NE(tubeMesh, nullptr);

  renderer_->ReleaseMaterials();
  EXPECT_EQ(renderer_->MaterialCount(), 0);
  EXPECT_EQ(renderer_->RecordAt(tube->rendererSlot)->material, nullptr);
  EXPECT_EQ(tubeMesh->vertexData.count, 0);
  EXPECT_EQ(tubeMesh->indices.count, 0);
  EXPECT_EQ(tubeMesh->indices.items, nullptr);

  renderer_->BeginFrame();
  renderer_->GatherDrawLists(view, nullptr, nullptr);
  EXPECT_EQ(renderer_->MaterialCount(), 1);
  ASSERT_NE(renderer_->RecordAt(tube->rendererSlot)->material, nullptr);
  EXPECT_EQ(renderer_->RecordAt(tube->rendererSlot)->material->DrawIndexCount(), 24);
}

}  // namespace engine
