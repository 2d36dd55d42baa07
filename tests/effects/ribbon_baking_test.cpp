// What a ribbon reads by role comes from its stored blocks after every read:
// render mode, mesh counts, texture layers, widths, lifetime, per-point
// values and noise.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_params.h"
#include "effects/ribbons/ribbon_settings.h"
#include "effects/ribbons/trail_effect.h"
#include "engine/random.h"
#include "core/scene/model_instance.h"
#include "record_round_trip.h"

namespace engine {
namespace {

using test::Format;

// A non-null owner with no object behind it. The effect code run by these tests may store or
// compare it but must not read through it.
EffectOwner* const SomeOwner = reinterpret_cast<EffectOwner*>(uintptr_t{0x1000});

// The record read back from `written` through one form, into `into`.
void ReadThrough(const CatalogueDescriptor& written, CatalogueDescriptor& into, Format format) {
  // Each case writes `written` to a temporary of its form and reads that straight into `into`,
  // which is not reset first. Whatever `into` held before the call is therefore part of what a
  // test can check.
  switch (format) {
    case Format::NodeTree: {
      DocumentNode node;
      WriteRecordNode(written, node);
      ReadRecordNode(into, node);
      break;
    }
    case Format::MemberDocument: {
      MemberDocument value;
      WriteRecordMember(written, value);
      ReadRecordMember(into, &value);
      break;
    }
    case Format::TaggedBinary: {
      MemoryStream stream;
      TaggedBinaryWriter writer(stream);
      WriteRecordBinary(written, writer);
      // A second stream over the written bytes lets the reader begin at their start.
      MemoryStream in(stream.Data(), stream.ByteSize());
      TaggedBinaryReader reader(in);
      // A failed ASSERT returns from this helper alone, so the caller's own checks still run on
      // whatever `into` then holds.
      ASSERT_TRUE(ReadRecordBinary(into, reader));
      break;
    }
  }
}

constexpr Format Forms[] = {Format::NodeTree, Format::MemberDocument, Format::TaggedBinary};

// Each case is stored, read back through each form and checked by its render mode and by the
// signed count that MaterialKey gives. For kind 0 with count 5, modeA 1 gives 5 and modeA 0 gives
// -5. INT_MIN with modeA 1 keeps its sign and stops at -RibbonMaxStripCount, while INT_MAX tube
// sides stop at RibbonMaxTubeSides.
TEST(RibbonBaking, TheRenderModeAndMeshCountsComeFromTheAppearance) {
  struct Case {
    int32_t kind;
    int32_t countValue;
    int32_t modeA;
    int32_t renderMode;
    int32_t materialKey;
  };
  // Kinds 0 and 3 count strips (negated when modeA is 0), 5 tube sides;
  // stored counts are raw words, bounded to what a mesh is built with.
  const Case cases[] = {{0, 5, 0, 0, -5},    {0, 5, 1, 0, 5},     {3, 7, 1, 3, 7},
                        {3, 7, 0, 3, -7},    {5, 12, 0, 5, 12},   {5, INT_MAX, 0, 5, RibbonMaxTubeSides},
                        {0, INT_MIN, 1, 0, -RibbonMaxStripCount}, {1, 9, 1, 1, 0},   {6, 9, 1, 6, 0}};
  for (Format format : Forms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(format) << " kind " << c.kind << " count "
                                      << c.countValue);
      RibbonSettings stored;
      ShapeAppearanceParams& shape = stored.shapeSettings.appearance;
      shape.mode = c.kind;
      // The same count goes into all three alternatives, so the kind alone decides which one
      // matters. Kinds 1 and 6 must give key 0 although a 9 is stored in each of them.
      shape.nameRangeOption.countValue = c.countValue;
      shape.nameRangeOption.modeA.value = c.modeA;
      shape.nameColorOption.countValue = c.countValue;
      shape.nameColorOption.modeA.value = c.modeA;
      // No modeA is set here: the tube count is not negated, as the case of kind 5 with modeA 0
      // and key 12 shows.
      shape.nameCountOption.countValue = c.countValue;
      RibbonSettings back;
      ReadThrough(stored, back, format);
      EXPECT_EQ(back.renderMode, c.renderMode);
      EXPECT_EQ(back.MaterialKey(), c.materialKey);
    }
  }
}

// Reads two records in turn into the same object. The second read has to set the roles again from
// the new blocks, including those that its kind does not use, or values of the tube would remain.
TEST(RibbonBaking, AReadInPlaceBakesAgainAndABadKindDrawsAsSixLoggedOnce) {
  for (Format format : Forms) {
    SCOPED_TRACE(static_cast<int>(format));
    RibbonSettings tube;
    tube.shapeSettings.appearance.mode = 5;
    tube.shapeSettings.appearance.nameCountOption.countValue = 12;
    tube.shapeSettings.settingD = 3.0f;
    RibbonSettings into;
    ReadThrough(tube, into, format);
    EXPECT_EQ(into.renderMode, 5);
    EXPECT_EQ(into.tubeSides, 12);
    EXPECT_EQ(into.lifetime, 3.0f);
    // A new record of kind 0 read into the same record: nothing of kind 5 stays.
    RibbonSettings plain;
    // `plain` is untouched, so 12 sides must fall back to the default count and the lifetime of 3
    // to 1.
    ReadThrough(plain, into, format);
    EXPECT_EQ(into.renderMode, 0);
    EXPECT_EQ(into.tubeSides, RibbonSettings::DefaultTubeSides);
    EXPECT_EQ(into.lifetime, 1.0f);
  }
  // A kind past the seven is stored as read (only the stream can hold it)
  // and draws as mode 6, with one log for the read.
  RibbonSettings bad;
  bad.shapeSettings.appearance.mode = 9;
  RibbonSettings into;
  // The counter is a running total that earlier reads may have raised, so the test compares the
  // difference.
  const int32_t before = RibbonRenderModesBounded();
  ReadThrough(bad, into, Format::TaggedBinary);
  EXPECT_EQ(into.shapeSettings.appearance.mode, 9);
  EXPECT_EQ(into.renderMode, 6);
  // Key 0 is also what a stored kind 6 gives, so the bounded record has no mesh count either.
  EXPECT_EQ(into.MaterialKey(), 0);
  EXPECT_EQ(RibbonRenderModesBounded() - before, 1);
}

// Gives the stored blocks values that can be recognised again and looks for them in the roles
// after a read through each form. The outer texture block becomes layer 0 and the range nested in
// it becomes layer 1. The setting block supplies widths, lifetime and scale noise, the vector pair
// supplies offset noise, and the two main settings supply the per-point values.
TEST(RibbonBaking, LayersWidthsValuesAndNoiseComeFromTheirRecords) {
  RibbonSettings stored;
  // The material alternative holds the layers; the stored forms hold it
  // when it is the chosen one.
  stored.shapeSettings.appearance.mode = 3;
  TextureColorParams& material = stored.shapeSettings.appearance.nameColorOption.textureColor;
  // These two scalars become the ends of layer 0's angle range, 0.5 and 1.5.
  material.scalarG = 0.5f;
  material.scalarH = 1.5f;
  TextureDualRangeParams& first = material.textureDualRange;
  first.flag = true;
  // This flag is what makes layer 0's mode 1. The nested range is given no such flag, and layer 1
  // is expected to have mode 0.
  first.flagX = true;
  first.spanB = Float2{1.0f, 2.0f};
  first.scalarB = 0.25f;
  first.textureRange.flag = true;
  first.textureRange.spanA = Float2{3.0f, 4.0f};
  first.textureRange.scalarA = 0.125f;
  stored.shapeSettings.settingRange = Float2{0.5f, 0.75f};
  stored.shapeSettings.settingCurve = test::Curve(1.0f, 2.0f);
  stored.shapeSettings.settingFlag = true;
  stored.shapeSettings.settingD = 2.5f;
  stored.shapeSettings.settingE = 0.3f;
  stored.shapeSettings.settingMode.value = 1;
  stored.shapeSettings.vectorPair.flag = true;
  stored.shapeSettings.vectorPair.pairValue = 0.2f;
  stored.shapeSettings.vectorPair.pairVector = Float3{1.0f, 2.0f, 3.0f};
  stored.shapeSettings.vectorPair.pairMode.value = 1;
  stored.mainSettings.shapeCurveChoice.mode = 1;
  stored.mainSettings.shapeCurveChoice.curve = test::Curve(0.0f, 4.0f);
  stored.mainSettings.referenceRange.flag = true;
  // Mode 1 picks the curve alternative, whose own range becomes value32BaseRange while its curve
  // becomes the table.
  stored.mainSettings.referenceRange.value.mode = 1;
  stored.mainSettings.referenceRange.value.curve.curve = test::Curve(2.0f, 2.0f);
  stored.mainSettings.referenceRange.value.curve.range = Float2{0.1f, 0.2f};
  for (Format format : Forms) {
    SCOPED_TRACE(static_cast<int>(format));
    RibbonSettings b;
    ReadThrough(stored, b, format);
    EXPECT_TRUE(b.layer0.enabled);
    EXPECT_EQ(b.layer0.mode, 1);
    EXPECT_EQ(b.layer0.scrollSpeedRange.y, 2.0f);
    EXPECT_EQ(b.layer0.baseVectorJitter[1], 0.25f);
    EXPECT_EQ(b.layer0.angleRange.x, 0.5f);
    EXPECT_EQ(b.layer0.angleRange.y, 1.5f);
    EXPECT_TRUE(b.layer1.enabled);
    EXPECT_EQ(b.layer1.mode, 0);
    EXPECT_EQ(b.layer1.scrollSpeedRange.x, 3.0f);
    EXPECT_EQ(b.layer1.baseVectorJitter[0], 0.125f);
    EXPECT_EQ(b.widthRange.y, 0.75f);
    // An ASSERT, because the next line goes through the pointer.
    ASSERT_NE(b.widthCurve.Get(), nullptr);
    EXPECT_EQ(b.widthCurve->Evaluate(1.0f), 2.0f);
    EXPECT_EQ(b.widthCurveMode, 1);
    EXPECT_EQ(b.lifetime, 2.5f);
    EXPECT_EQ(b.value88Mode, 1);
    ASSERT_TRUE(b.value88Table.present);
    // The sample lies at the middle of its step: (63 + 0.5) / 64 is about 0.992, so a curve from 0
    // to 4 gives 3.96875 there and not its end value 4.
    EXPECT_NEAR(b.value88Table.samples[63], 4.0f * 63.5f / 64.0f, 1e-4f);
    EXPECT_EQ(b.value32TableMode, 1);
    EXPECT_TRUE(b.value32Table.present);
    EXPECT_EQ(b.value32BaseRange.y, 0.2f);
    EXPECT_TRUE(b.offsetNoiseEnabled);
    EXPECT_EQ(b.offsetNoisePeriods[2], 0.2f);
    EXPECT_EQ(b.offsetNoiseAmplitudes[1], 2.0f);
    EXPECT_EQ(b.offsetNoiseByDistance, 1);
    EXPECT_EQ(b.scaleNoiseByDistance, 1);
    EXPECT_EQ(b.scaleNoisePeriod, 0.3f);
    // A clear switch of the range leaves its curve unused.
    stored.mainSettings.referenceRange.flag = false;
    // `b` still has table mode 1 from the first read, so a 0 afterwards shows that this read
    // cleared it.
    ReadThrough(stored, b, format);
    // Put back because the next form writes the same `stored` record.
    stored.mainSettings.referenceRange.flag = true;
    EXPECT_EQ(b.value32TableMode, 0);
  }
  // The strip alternative's scalar is the spin of mode 0.
  RibbonSettings strips;
  // A fresh record is of kind 0, whose alternative this is, so no mode has to be chosen first.
  strips.shapeSettings.appearance.nameRangeOption.scalarJ = 90.0f;
  RibbonSettings b;
  ReadThrough(strips, b, Format::MemberDocument);
  EXPECT_EQ(b.spinRate, 90.0f);
}

// The far set of the stored visibility block is the ribbon's distance fade:
// the effect's fade over distance and the fade span its draws are given.
TEST(RibbonBaking, TheDistanceFadeComesFromTheVisibilityFarSet) {
  RibbonSettings stored;
  stored.visibility.farFade.fadeStart = 10.0f;
  stored.visibility.farFade.fadeEnd = 30.0f;
  stored.visibility.farFade.alphaFactor = 0.25f;
  stored.visibility.nearFade.fadeStart = 3.0f;  // the near set has no ribbon role
  for (Format format : Forms) {
    SCOPED_TRACE(static_cast<int>(format));
    // On the heap because the effect's descriptor adopts it below. The raw pointer is used no
    // later than the effect's release.
    auto* settings = new RibbonSettings();
    ReadThrough(stored, *settings, format);
    RibbonEffect* effect = new TrailEffect();
    effect->descriptor = CatalogueDescriptorRef::Adopt(settings);
    const struct {
      float distance;
      float fade;
    } cases[] = {{0.0f, 1.0f}, {10.0f, 1.0f}, {20.0f, 0.625f}, {30.0f, 0.25f}, {500.0f, 0.25f}};
    // The factor stays 1 up to the start, falls in a straight line to alphaFactor at the end and
    // holds there. Distance 20 is halfway from 10 to 30, so it gives 1 - 0.5 * (1 - 0.25) = 0.625.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(effect->GetDistanceFadeAt(c.distance), c.fade) << c.distance;
    RandomGenerator random(5);
    RibbonRenderParams params;
    params.Prepare(*settings, random, 4);
    EXPECT_EQ(params.fadeStart, 10.0f);
    // The span is stored as its inverse, 1 / (30 - 10) = 0.05.
    EXPECT_FLOAT_EQ(params.fadeInverseSpan, 1.0f / 20.0f);
    RibbonEffect::Release(effect);
  }
  // A fresh block fades nothing at any distance.
  auto* plain = new RibbonSettings();
  // The defaults go through a write and a read as well, so the fade tested is the one baked from a
  // fresh visibility block.
  ReadThrough(RibbonSettings(), *plain, Format::TaggedBinary);
  RibbonEffect* effect = new TrailEffect();
  effect->descriptor = CatalogueDescriptorRef::Adopt(plain);
  for (float d : {0.0f, 0.5f, 1000.0f}) EXPECT_EQ(effect->GetDistanceFadeAt(d), 1.0f) << d;
  RibbonEffect::Release(effect);
}

// ----- a stored asset alone drives the kinds ------------------------------

// The stored side of one asset and, by hand, the roles it stands for.
void SetStored(RibbonSettings& s) {
  ShapeAppearanceParams& shape = s.shapeSettings.appearance;
  shape.mode = 3;
  shape.nameColorOption.countValue = 6;
  // With modeA 1 the count of 6 stays positive, which SetRoles states as a count and a separate
  // flag.
  shape.nameColorOption.modeA.value = 1;
  TextureDualRangeParams& first = shape.nameColorOption.textureColor.textureDualRange;
  first.flag = true;
  // Both ends are equal, so a draw from this range can give no other value than 0.5. The second
  // layer and the width are set the same way.
  first.spanB = Float2{0.5f, 0.5f};
  first.textureRange.flag = true;
  first.textureRange.spanA = Float2{0.25f, 0.25f};
  first.textureRange.scalarA = 0.0f;
  s.shapeSettings.settingRange = Float2{2.0f, 2.0f};
  s.shapeSettings.settingD = 4.0f;
  s.mainSettings.shapeCurveChoice.constant = 3.0f;
}
void SetRoles(RibbonSettings& s) {
  s.renderMode = 3;
  s.secondStripCount = 6;
  s.secondStripCountPositive = true;
  s.layer0.enabled = true;
  s.layer0.scrollSpeedRange = Float2{0.5f, 0.5f};
  s.layer1.enabled = true;
  s.layer1.scrollSpeedRange = Float2{0.25f, 0.25f};
  s.widthRange = Float2{2.0f, 2.0f};
  s.lifetime = 4.0f;
  s.value88Constant = 3.0f;
  // SetStored has no line for the two value32 ranges; on the stored side they come from blocks
  // left as constructed.
  s.value32Range = Float2{0.5f, 0.5f};
  s.value32BaseRange = DefaultRange;  // the range of the curve alternative, drawn at spawn
}

// What the renderer takes of an effect: its mode, mesh key, render
// parameters and points.
struct Drawn {
  int32_t renderMode = 0;
  int32_t materialKey = 0;
  RibbonRenderParams params;
  std::vector<RibbonPoint> points;
};

Drawn DrawOf(RibbonEffect& effect, const RibbonSettings& settings) {
  Drawn drawn;
  drawn.renderMode = settings.renderMode;
  drawn.materialKey = settings.MaterialKey();
  // The same seed for both sides makes Prepare draw the same numbers, so a difference in the
  // parameters comes from the settings.
  RandomGenerator random(5);
  drawn.params.Prepare(settings, random, 4);
  // Points of all segments go into one list, in segment order and then ring order.
  for (int32_t s = 0; s < effect.segments.count; ++s) {
    const RibbonPointRing& ring = effect.segments.At(s).points;
    for (int32_t i = 0; i < ring.count; ++i) drawn.points.push_back(ring.At(i));
  }
  return drawn;
}

void ExpectSame(const Drawn& a, const Drawn& b) {
  EXPECT_EQ(a.renderMode, b.renderMode);
  EXPECT_EQ(a.materialKey, b.materialKey);
  EXPECT_EQ(a.params.layer0ModeIsOne, b.params.layer0ModeIsOne);
  EXPECT_EQ(a.params.renderModeClass, b.params.renderModeClass);
  EXPECT_EQ(a.params.layer0.scrollSpeed.x, b.params.layer0.scrollSpeed.x);
  EXPECT_EQ(a.params.layer1.scrollSpeed.x, b.params.layer1.scrollSpeed.x);
  EXPECT_EQ(a.params.timeRatio, b.params.timeRatio);
  ASSERT_EQ(a.points.size(), b.points.size());
  // Without this, two effects that produced no points at all would pass as equal.
  ASSERT_FALSE(a.points.empty());
  for (size_t i = 0; i < a.points.size(); ++i) {
    // Points are plain 96-byte vertices: equal bytes draw the same.
    EXPECT_EQ(std::memcmp(&a.points[i], &b.points[i], sizeof(RibbonPoint)), 0) << "point " << i;
  }
}

// Settings of kind K from the stored asset alone (read through the stream)
// or from role values, run by `run` on a fresh effect.
template <class Effect, class Settings, class Prepare, class Run>
void CheckKind(Prepare prepare, Run run) {
  auto make = [&](bool fromStored) {
    auto* settings = new Settings();
    prepare(*settings);
    if (fromStored) {
      Settings asset;
      // The kind's own values are needed on the asset as well, since the read fills `settings`
      // from it and would otherwise bring in defaults.
      prepare(asset);
      SetStored(asset);
      ReadThrough(asset, *settings, Format::TaggedBinary);
    } else {
      SetRoles(*settings);
    }
    return settings;
  };
  Drawn drawn[2];
  for (int32_t fromStored = 0; fromStored < 2; ++fromStored) {
    Settings* settings = make(fromStored != 0);
    Effect* effect = new Effect();
    // Declared inside the loop so that it outlives the effect that points to it: the release at
    // the end of the body comes before the node is destroyed.
    SceneNode node;
    effect->descriptor = CatalogueDescriptorRef::Adopt(settings);
    // State, owner and node are set directly, before `run`, so that the effect is already playing
    // when it is first ticked.
    effect->state |= EffectPlaying;
    effect->owner = SomeOwner;
    effect->attachNode = &node;
    // Seeded again for each side, because the first run may advance the shared generator and leave
    // the second with other numbers.
    GlobalRandomGenerator().Seed(99);
    run(*effect);
    // Taken before the release, after which neither the effect nor its adopted settings may be
    // used.
    drawn[fromStored] = DrawOf(*effect, *settings);
    RibbonEffect::Release(effect);
  }
  ExpectSame(drawn[0], drawn[1]);
}

// Covers three ways of making points: a trail from motion over several ticks, a bolt from one
// direct call, and a beam from a target and two ticks.
TEST(RibbonBaking, ATrailABoltAndABeamFromAStoredAssetDrawAsByRoles) {
  {
    SCOPED_TRACE("trail");
    CheckKind<TrailEffect, TrailSettings>([](TrailSettings& s) { s.twoFlagValueA = 20.0f; },
                                          [](TrailEffect& trail) {
                                            // Ten steps of 0.05 at speed 1 move the emitter 0.5
                                            // along x. The position passed agrees with the
                                            // velocity, and the total time of 0.5 is well inside
                                            // the lifetime of 4.
                                            for (int32_t i = 0; i < 10; ++i) {
                                              const Float3 velocity{1.0f, 0.0f, 0.0f};
                                              trail.SetMotion(trail.emitterPosition + velocity * 0.05f, velocity);
                                              trail.Tick(RibbonFrame{}, 0.05f);
                                            }
                                          });
  }
  {
    SCOPED_TRACE("bolt");
    CheckKind<LightningEffect, LightningSettings>(
        [](LightningSettings& s) {
          s.levelRange = Float2{2.0f, 4.0f};
          s.branchProbability.constant = 0.0f;
          s.noiseRate = 0;
        },
        [](LightningEffect& bolt) {
          // The bolt is generated without a tick, and both of its seeds are fixed, so the two
          // sides build it from identical parameters.
          BoltParams params;
          params.start = BoltEndpoint::FixedAt(Float3{0, 0, 0}, 1);
          params.end = BoltEndpoint::FixedAt(Float3{10, 0, 0}, 2);
          params.levels = 3;
          params.minLevels = 2;
          params.displacement = 0.2f;
          params.offsetSeed = 7;
          params.branchSeed = 11;
          bolt.GenerateBolt(params, 0);
        });
  }
  {
    SCOPED_TRACE("beam");
    CheckKind<BeamEffect, BeamSettings>(
        [](BeamSettings& s) {
          s.pointSpacing = 1.0f;
          s.maxLength = 20.0f;
          s.duration = 100.0f;
        },
        [](BeamEffect& beam) {
          // The restart and the target come before the first tick. The target is 6 from the
          // origin, within maxLength 20, and two ticks of 0.01 end far short of the duration of
          // 100.
          beam.RequestRestart();
          beam.SetTargetPosition(Float3{0, 0, 6});
          beam.Tick(RibbonFrame{}, 0.01f);
          beam.Tick(RibbonFrame{}, 0.01f);
        });
  }
}

// A source given as a record (kind 1) keeps its kind and payload through
// the member document, like every other form.
TEST(RibbonBaking, AKindOneSourceSurvivesTheMemberDocument) {
  RibbonSettings stored;
  TextOrSourceParams source;
  source.mode = 1;
  source.sourceValue.sourceValueA = 2.5f;
  // The source nested in the record has a kind of its own, so the choice must survive at both
  // levels.
  source.sourceValue.floatSource.mode = 1;
  source.sourceValue.floatSource.numberValue = 4.0f;
  // A default source of kind 0 goes first, which checks that the two kinds can stand side by side
  // in order.
  stored.shapeMotion.sources = {TextOrSourceParams{}, source};
  RibbonSettings back;
  // Starts longer than the stored list, so the read has to replace the contents and shrink it to
  // two; appending would leave seven.
  back.shapeMotion.sources.resize(5);
  ReadThrough(stored, back, Format::MemberDocument);
  // An ASSERT, because the lines below index both elements.
  ASSERT_EQ(back.shapeMotion.sources.size(), 2u);
  EXPECT_EQ(back.shapeMotion.sources[0].mode, 0);
  EXPECT_EQ(back.shapeMotion.sources[1].mode, 1);
  EXPECT_EQ(back.shapeMotion.sources[1].sourceValue.sourceValueA, 2.5f);
  EXPECT_EQ(back.shapeMotion.sources[1].sourceValue.floatSource.mode, 1);
  EXPECT_EQ(back.shapeMotion.sources[1].sourceValue.floatSource.numberValue, 4.0f);
}

}  // namespace
}  // namespace engine
