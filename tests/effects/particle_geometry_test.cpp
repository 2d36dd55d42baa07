#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/particles/bounds.h"
#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/particle_math.h"
#include "effects/particles/particle_render.h"
#include "effects/runtime/effect_instance.h"
#include "engine/random.h"

namespace engine {
namespace {

class Geometry : public ::testing::Test {
 protected:
  void SetUp() override {
    ParticleRender::Settings() = ParticleRenderSettings{};
    instance.settings = &settings;
  }
  void TearDown() override { ParticleRender::Settings() = ParticleRenderSettings{}; }
  uint32_t Word(int32_t w) {
    uint8_t bytes[64];
    instance.GetDrawConstants(bytes);
    uint32_t v = 0;
    std::memcpy(&v, bytes + 4 * w, 4);
    return v;
  }
  static float AsFloat(uint32_t bits) {
    float f = 0.0f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  EmitterSettings settings;
  EmitterInstance instance;
};

TEST_F(Geometry, DrawConstantsByGeometryKind) {
  struct Case {
    const char* name;
    int32_t kind;
    bool orient;
    bool stretch;
    float reference;
    uint32_t flags;
  };
  const Case cases[] = {
      {"kind 1 plain", 1, false, false, 2.0f, 0x0000},
      {"kind 1 mirrored reference, oriented, stretched", 1, true, true, -4.0f, 0x0200 | 0x1000 | 0x2000},
      {"kind 2 always oriented", 2, false, false, 2.0f, 0x1000},
  };
  for (const Case& c : cases) {
    settings = EmitterSettings{};
    settings.geometryKind = c.kind;
    settings.orient[1] = c.orient;
    settings.stretch[1] = c.stretch;
    settings.sprite.reference[1] = c.reference;
    settings.sprite.lighting = 2;  // kind 1 has no shading mode: never flag 0x0001
    settings.alignReference = Float3{3.0f, 4.0f, 0.0f};
    EXPECT_EQ(Word(12), c.flags) << c.name;
    EXPECT_EQ(AsFloat(Word(1)), c.kind == 1 ? 1.0f / std::fabs(c.reference) : 0.0f) << c.name;
    const bool oriented = c.kind == 2 || c.orient;
    EXPECT_EQ(Word(3), oriented ? (uint32_t{FloatToHalf(0.6f)} | uint32_t{FloatToHalf(0.8f)} << 16) : 0u) << c.name;
    for (int32_t w : {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15}) EXPECT_EQ(Word(w), 0u) << c.name << " word " << w;
  }
  // A short align reference is packed as it is.
  settings.alignReference = Float3{1e-6f, 0.0f, 0.0f};
  EXPECT_EQ(Word(3) & 0xffffu, FloatToHalf(1e-6f));

  // Kind 0: the sprite flags, with the feature switches gating the layers.
  settings = EmitterSettings{};
  settings.sprite.lighting = 2;
  settings.layers[1].enabled = settings.layers[2].enabled = settings.layers[3].enabled = true;
  settings.soft = true;
  settings.sprite.softSecond = 7.0f;
  settings.sprite.layer1Extra = true;
  ParticleRender::Settings().featureSwitches = 0x10;
  EXPECT_EQ(Word(12), 0x0001u | 0x0010u | 0x4000u | 0x0400u);
  EXPECT_EQ(AsFloat(Word(15)), 1.0f);  // clamped
  EXPECT_EQ(AsFloat(Word(8)), 1.0f);
  // Out-of-range quality levels and lighting choices shade with mode 0.
  ParticleRender::Settings().particleQuality = 9;
  EXPECT_EQ(instance.GetShadingMode(), 0);
  ParticleRender::Settings().particleQuality = 2;
  settings.sprite.lighting = 7;
  EXPECT_EQ(instance.GetShadingMode(), 0);
}

TEST_F(Geometry, EmitterRecordsAndRadii) {
  // The sprite record's colour bytes: k3, k2, k1, k4 from the low byte up.
  const float record[8] = {1.0f, 2.0f, 3.0f, 10.0f, 20.0f, 30.0f, 40.0f, 8.0f};
  std::memcpy(settings.sprite.record, record, sizeof(record));
  uint32_t words[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  instance.BuildEmitterRecord(words);
  EXPECT_EQ(words[5], 30u | 20u << 8 | 10u << 16 | 40u << 24);
  EXPECT_EQ(AsFloat(words[1]), 1.0f);
  EXPECT_EQ(AsFloat(words[2]), 8.0f);
  EXPECT_EQ(AsFloat(words[3]), 2.0f);
  EXPECT_EQ(words[0], 9u);  // never written
  EXPECT_EQ(words[6], 9u);
  EXPECT_EQ(words[7], 9u);

  // Sprite radii: pivots and the motion factor; kept without recompute.
  settings.pivot[0] = Float2{1.0f, 0.5f};
  instance.scale = 2.0f;
  ParticleRecord p{};
  p.size = 1.0f;
  p.secondSize = 1.5f;
  p.motionFactor = 3.0f;
  instance.ComputeParticleRadius(p, true);
  EXPECT_FLOAT_EQ(p.radius, 6.0f * 3.0f * 1.5f);  // g = 2 x 1.5 x 2 = 6; h = 18 x 1.5
  p.size = 0.0f;
  instance.ComputeParticleRadius(p, false);
  EXPECT_FLOAT_EQ(p.radius, 27.0f);
  EXPECT_FLOAT_EQ(instance.boundsMax.x, 27.0f);  // the bounds still grow by it
}

TEST_F(Geometry, AppearanceQueriesFollowTheLayersModes) {
  RandomGenerator generator(5);
  instance.randomGenerator = &generator;
  FloatCurve* ramp = new FloatCurve();
  ramp->keys = {Float2{0.0f, 0.2f}, Float2{1.0f, 0.6f}};
  ramp->Bake();
  const FloatCurveRef curve = FloatCurveRef::Adopt(ramp);
  // Layers off: the particle's bytes as they are; no birth values.
  uint8_t value = 7;
  uint8_t offset = 9;
  uint8_t third = 11;
  EXPECT_EQ(instance.EvaluateBlendByte(0.5f, 3, 42), 42);
  EXPECT_EQ(instance.EvaluateAppearanceByte0(0.5f, 3, 42), 42);
  EXPECT_FALSE(instance.InitAppearanceByte0(&value, &offset));
  EXPECT_FALSE(instance.InitBlendBytes(&value, &offset));
  settings.layers[1].enabled = settings.layers[2].enabled = true;
  // Blend: the curve plus the offset byte, clamped; without a curve the value.
  settings.look.blendMode = 1;
  EXPECT_EQ(instance.EvaluateBlendByte(0.5f, 0, 42), 42);
  settings.look.blendCurve = curve;
  const float middle = SampleCurve(*ramp, 0.5f);
  EXPECT_EQ(instance.EvaluateBlendByte(0.5f, 51, 42), static_cast<uint8_t>((middle + 0.2f) * 255.0f + 0.5f));
  EXPECT_EQ(instance.EvaluateBlendByte(0.5f, 255, 42), 255);
  // Appearance: a curve, the age ramp either way, the plain value.
  settings.look.appearance[0].mode = 2;
  EXPECT_EQ(instance.EvaluateAppearanceByte0(0.25f, 0, 0), static_cast<uint8_t>(0.25f * 255.0f + 0.5f));
  settings.look.appearance[0].subMode = 1;
  EXPECT_EQ(instance.EvaluateAppearanceByte0(0.25f, 0, 0), static_cast<uint8_t>(0.75f * 255.0f + 0.5f));
  settings.look.appearance[1].mode = 1;
  settings.look.appearance[1].curve = curve;
  EXPECT_EQ(instance.EvaluateAppearanceByte1(0.5f, 0, 0), static_cast<uint8_t>(middle * 255.0f + 0.5f));
  EXPECT_EQ(instance.EvaluateAppearanceByte1(0.5f, 255, 0), 255);
  // Mode 2 writes no birth value and still answers true.
  EXPECT_TRUE(instance.InitAppearanceByte0(&value, &offset));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(offset, 9);
  settings.look.appearance[1].offsetRange = Float2{0.4f, 0.4f};
  settings.look.appearanceThird = 1.0f;
  EXPECT_TRUE(instance.InitAppearanceByte1(&value, &offset, &third));
  EXPECT_EQ(offset, static_cast<uint8_t>(0.4f * 255.0f + 0.5f));
  EXPECT_EQ(third, 255);
  // Blend bytes at birth: the drawn offset and the curve's start.
  settings.look.blendOffsetRange = Float2{0.1f, 0.1f};
  EXPECT_TRUE(instance.InitBlendBytes(&value, &offset));
  EXPECT_EQ(offset, static_cast<uint8_t>(0.1f * 255.0f + 0.5f));
  EXPECT_EQ(value, static_cast<uint8_t>((0.1f + SampleCurve(*ramp, 0.0f)) * 255.0f + 0.5f));
  // The fade: its constant, or its curve.
  settings.look.fadeConstant = 2.0f;
  EXPECT_EQ(instance.EvaluateFadeByte(0.3f), 255);
  settings.look.fadeMode = 1;
  settings.look.fadeCurve = curve;
  EXPECT_EQ(instance.EvaluateFadeByte(0.5f), static_cast<uint8_t>(middle * 255.0f + 0.5f));
}

// The instance's small queries for outside code: the noise of its shape,
// the mesh special pass by the quality level, opacity and the kind-1 alpha
// by their form, and the birth values of opacity and the motion base (one
// draw each from the instance's generator, none for the curve form's
// motion offset).
TEST_F(Geometry, SmallQueriesOfTheInstance) {
  settings.noiseAmount[3] = 0.7f;
  settings.shapeKind = 3;
  EXPECT_FLOAT_EQ(instance.GetNoiseAmount(), 0.7f);
  settings.shapeKind = 4;
  EXPECT_EQ(instance.GetNoiseAmount(), 0.0f);

  settings.specialPass = true;
  for (int32_t level : {0, 1, 2, 3}) {
    ParticleRender::Settings().qualityLevel = level;
    EXPECT_EQ(instance.GetSpecialPassSwitch(), level >= 2) << level;
  }
  settings.specialPass = false;
  EXPECT_FALSE(instance.GetSpecialPassSwitch());

  FloatCurve* ramp = new FloatCurve();
  ramp->keys = {Float2{0.0f, 0.2f}, Float2{1.0f, 0.6f}};
  ramp->Bake();
  const FloatCurveRef curve = FloatCurveRef::Adopt(ramp);
  const float middle = SampleCurve(*ramp, 0.5f);
  FloatParam& opacity = settings.opacity[0];
  opacity.min = opacity.max = 0.25f;
  EXPECT_EQ(instance.EvaluateOpacity(0.5f, 0.1f, 0.9f), 0.9f);  // the range form keeps the particle's own
  opacity.mode = 1;
  opacity.curve = curve;
  EXPECT_FLOAT_EQ(instance.EvaluateOpacity(0.5f, 0.1f, 0.9f), middle + 0.1f);
  EXPECT_EQ(instance.EvaluateOpacity(0.5f, -5.0f, 0.9f), 0.0f);
  FloatParam& alpha = settings.opacity[1];
  alpha.min = 0.3f;
  EXPECT_FLOAT_EQ(instance.EvaluateKind1Alpha(0.5f), 0.3f);
  alpha.mode = 1;
  alpha.curve = curve;
  EXPECT_FLOAT_EQ(instance.EvaluateKind1Alpha(0.5f), middle);

  RandomGenerator generator(9);
  RandomGenerator same(9);
  instance.randomGenerator = &generator;
  float value = -1.0f;
  float offset = -1.0f;
  opacity.variationMin = opacity.variationMax = 0.05f;
  EXPECT_TRUE(instance.InitOpacity(&value, &offset));
  EXPECT_FLOAT_EQ(offset, 0.05f);
  EXPECT_EQ(value, -1.0f);
  opacity.mode = 0;
  EXPECT_TRUE(instance.InitOpacity(&value, &offset));
  EXPECT_FLOAT_EQ(value, 0.25f);
  same.NextFloat();
  same.NextFloat();
  EXPECT_EQ(generator.GetState(), same.GetState());  // one draw each

  FloatParam& motion = settings.motion[0].parameter;
  motion.min = motion.max = 2.0f;
  value = offset = -1.0f;
  EXPECT_TRUE(instance.InitMotionBase(&value, &offset));
  EXPECT_FLOAT_EQ(value, 2.0f);
  same.NextFloat();
  EXPECT_EQ(generator.GetState(), same.GetState());
  motion.mode = 1;
  motion.variationMin = 0.2f;
  motion.variationMax = 0.6f;
  value = -1.0f;
  EXPECT_TRUE(instance.InitMotionBase(&value, &offset));
  EXPECT_FLOAT_EQ(offset, 0.2f);
  EXPECT_EQ(value, -1.0f);
  EXPECT_EQ(generator.GetState(), same.GetState());  // no draw

  char text[32] = "left";
  instance.Describe(text, sizeof(text));
  EXPECT_STREQ(text, "");  // no owner, no text
}

// The colour curve's 256 entries cover the age; its reading interpolates
// between two neighbouring entries and holds the ends.
TEST_F(Geometry, ColoursComeFromTheConstantOrTheSampledCurve) {
  ColorCurve* ramp = new ColorCurve();
  ramp->keys = {{0.0f, Color{0.0f, 255.0f, 0.0f, 255.0f}}, {1.0f, Color{255.0f, 255.0f, 0.0f, 128.0f}}};
  ramp->Bake();
  const ColorCurveRef curve = ColorCurveRef::Adopt(ramp);
  EXPECT_FLOAT_EQ(ramp->entries[0].x, 255.0f * 0.5f / 256.0f);
  EXPECT_FLOAT_EQ(ramp->entries[255].x, 255.0f * 255.5f / 256.0f);
  struct Case {
    float age;
    float red;
  };
  const Case cases[] = {
      {-1.0f, ramp->entries[0].x},  // before the first cell
      {0.0f, ramp->entries[0].x},
      {0.5f, (ramp->entries[127].x + ramp->entries[128].x) * 0.5f},
      {1.0f, ramp->entries[255].x},  // the last cell's centre lies before 1
      {4.0f, ramp->entries[255].x},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(SampleColourCurve(*ramp, c.age).x, c.red) << c.age;

  float out[4] = {};
  settings.colour[0].constant = Color{10.0f, 20.0f, 30.0f, 40.0f};
  instance.EvaluateColour(out, 0.5f);
  EXPECT_EQ(out[3], 40.0f);  // the constant, its alpha included
  settings.colour[0].mode = 1;  // curve form without a curve: still the constant
  instance.EvaluateColour(out, 0.5f);
  EXPECT_EQ(out[0], 10.0f);
  settings.colour[0].curve = curve;
  instance.EvaluateColour(out, 0.5f);
  EXPECT_FLOAT_EQ(out[0], SampleColourCurve(*ramp, 0.5f).x);
  EXPECT_FLOAT_EQ(out[3], SampleColourCurve(*ramp, 0.5f).w);
  settings.geometryKind = 2;  // mesh particles have their own colour
  instance.EvaluateColour(out, 0.5f);
  EXPECT_EQ(out[0], 255.0f);
}

TEST_F(Geometry, CornersAndBoxes) {
  ParticleRecord p{};
  p.renderPosition = Float3{1.0f, 2.0f, 3.0f};
  p.pivot[0] = p.pivot[1] = 128;
  ParticleDrawItem item;
  item.scale = 0.0f;
  item.rotation = uint32_t{FloatToHalf(1.0f)} << 16;  // angle 0: sine 0, cosine 1
  item.particle = &p;
  EmitterInstance::ViewTransforms view;
  Box3 box;
  ASSERT_TRUE(instance.ComputeParticleCorners(item, view, &box, nullptr, nullptr));
  EXPECT_FLOAT_EQ(box.minX, box.maxX);  // zero extents: a point
  EXPECT_NEAR(box.minY, 2.0f, 1e-6f);
  EXPECT_TRUE(instance.ComputeParticleCorners(item, view, nullptr, nullptr, nullptr));
  item.scale = 1.0f;
  p.motionFactor = 2.0f;
  Vector4 sphere;
  ASSERT_TRUE(instance.ComputeParticleCorners(item, view, &box, &sphere, nullptr));
  EXPECT_NEAR(box.maxX - box.minX, 2.0f, 1e-5f);
  EXPECT_NEAR(box.maxY - box.minY, 4.0f, 1e-5f);
  EXPECT_NEAR(sphere.w, std::sqrt(5.0f), 1e-5f);

  // Points inside leave a box alone; a point outside moves only its faces.
  Box3 grown;
  const float points[5][5] = {{0, 0, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.1f, 0.9f}, {0.3f, 0.3f, 0.3f}};
  Box3::ExpandByPoints(grown, points, 5);
  const Box3 before = grown;
  const float inside[1][5] = {{0.4f, 0.4f, 0.4f}};
  Box3::ExpandByPoints(grown, inside, 1);
  EXPECT_EQ(std::memcmp(&grown, &before, sizeof(Box3)), 0);
  const float outside[1][5] = {{2.0f, 0.5f, 0.5f}};
  Box3::ExpandByPoints(grown, outside, 1);
  EXPECT_EQ(grown.maxX, 2.0f);
  EXPECT_EQ(grown.maxY, 1.0f);
  Box3::ExpandByPoints(grown, outside, 0);
  // A negative radius grows like the positive one.
  Box3 a;
  Box3 b;
  const float centre[3] = {1.0f, 2.0f, 3.0f};
  EXPECT_EQ(Box3::ExpandBySphere(a, centre, -2.0f), 5.0f);
  Box3::ExpandBySphere(b, centre, 2.0f);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(Box3)), 0);
}

// Cull mode 2 stops an emitter whose proxy no view of kind 0 or 1 sees,
// and restarts it once one does.
// A particle's extents: the simple cube of its size (at least the
// settings' largest), and its quad's radius and box, by orientation. The
// quad is 2 wide and 1 high, its pivot at the corner (1, -1).
TEST_F(Geometry, ParticleExtents) {
  instance.scale = 2.0f;
  instance.maxParticleSize = 3.0f;
  ParticleRecord p;
  for (float size : {2.0f, 5.0f}) {
    p.size = size;
    const float r = std::max(size, 3.0f) * 2.0f + MinExtentPad;
    EXPECT_FLOAT_EQ(SimpleExtents(instance, p), r) << size;
    float box[6];
    SimpleExtents(instance, p, box);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(box[i], -r) << size;
      EXPECT_FLOAT_EQ(box[3 + i], r) << size;
    }
  }

  instance.scale = 1.0f;
  p.size = 2.0f;
  p.secondSize = 1.0f;
  struct Radius {
    Float2 pivot;
    float motion;
    float want;
  } radii[] = {{{0.5f, 1.0f}, 1.0f, 6.0f}, {{0.5f, 1.0f}, 0.25f, 3.0f}, {{-0.5f, 0.0f}, -2.0f, 6.0f}};
  for (const Radius& c : radii) {
    settings.pivot[0] = c.pivot;
    p.motionFactor = c.motion;
    EXPECT_FLOAT_EQ(OrientedExtents(instance, p), c.want) << c.pivot.x << " " << c.motion;
  }

  p.motionFactor = 0.5f;
  p.pivot[0] = 255;
  p.pivot[1] = 0;
  const float reach = std::sqrt(20.0f);
  const float quarter = 1.5707963f;
  struct Box {
    const char* name;
    uint32_t flags;
    Float3 axis;
    float rotation;
    float want[6];
  } boxes[] = {
      {"facing the camera", 0, {}, 0.0f, {-reach, 0.0f, -reach, reach, 2.0f, reach}},
      {"facing the camera, turned", 0, {}, quarter, {-reach, -4.0f, -reach, reach, 0.0f, reach}},
      {"across its axis", 0x1000, {0.0f, 1.0f, 0.0f}, 0.0f, {-4.0f, 0.0f, -2.0f, 0.0f, 0.0f, 0.0f}},
      {"across its axis, turned", 0x1000, {0.0f, 1.0f, 0.0f}, quarter, {-2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f}},
      {"across an axis along +Z", 0x1000, {0.0f, 0.0f, 1.0f}, 0.0f, {-2.0f, -4.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
      {"stretched along its axis", 0x2000, {0.0f, 1.0f, 0.0f}, 0.0f, {-4.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f}},
  };
  for (const Box& c : boxes) {
    p.flags = c.flags;
    p.axis = c.axis;
    p.rotation = c.rotation;
    float box[6];
    OrientedExtents(instance, p, box);
    for (int32_t i = 0; i < 6; ++i) EXPECT_NEAR(box[i], c.want[i], 1e-4f) << c.name << " " << i;
  }
}

TEST(CullModes, AnUnseenEmitterStopsAndRestartsWhenSeen) {
  TimedEffectInstance owner;
  owner.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
  EmitterSettings settings;
  settings.cullMode = 2;
  EmitterInstance* e = CreateEmitterInstance(&owner, &settings, "culled", nullptr, nullptr);
  ASSERT_NE(e, nullptr);
  e->Restart();
  e->boundsMin = Float3{9.0f, 0.0f, 0.0f};
  e->boundsMax = Float3{11.0f, 1.0f, 1.0f};
  ParticleViewSet views;
  views.count = 1;
  views.views[0].volume.planes[0] = Vector4{-1.0f, 0.0f, 0.0f, 5.0f};  // x <= 5 only
  views.views[0].volume.planeCount = 1;
  e->UpdateEmission(views, 0.016f);
  EXPECT_NE(e->emitFlags & EmitStoppedUnseen, 0);
  EXPECT_EQ(e->emitFlags & EmitEmitting, 0);
  EXPECT_NE(e->stateFlags & EmitterOutOfView, 0);
  views.views[0].volume.planeCount = 0;
  e->emitFlags &= static_cast<uint16_t>(~EmitEmissionRan);
  e->UpdateEmission(views, 0.016f);
  EXPECT_EQ(e->emitFlags & EmitStoppedUnseen, 0);
  EXPECT_NE(e->emitFlags & EmitEmitting, 0);
  EmitterInstance::Release(e);
  GetEmitterTable().Clear();
}

}  // namespace
}  // namespace engine
