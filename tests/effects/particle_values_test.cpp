/*
 * Checks that the particle value records and unions survive writing and reading in the tagged
 * binary stream and in member documents. The Vary overloads fill a value with test data, and
 * CheckEveryMode passes it to the shared round-trip and prefix checks, once per mode for unions.
 * Further tests pin exact binary layouts by building the expected bytes by hand with Stream, and
 * pin the defaults of fresh values. The rest feed the readers wrong hashes, odd mode words,
 * unknown names and partial documents, then check both the result and what the target still holds.
 */
#include "effects/records/particle_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "tests/effects/record_round_trip.h"

namespace engine {
namespace {

using namespace test;

// Fills only the keys, at times 0 and 2; a goes into the red of the first key and b into the green
// of the second. Adopt takes over the pointer from new, so callers have nothing to release.
ColorCurveRef Colors(float a, float b) {
  ColorCurve* curve = new ColorCurve();
  curve->keys = {{0.0f, Color{a, 0.0f, 0.0f, 1.0f}}, {2.0f, Color{0.0f, b, 0.5f, 0.25f}}};
  return ColorCurveRef::Adopt(curve);
}

// The Vary overloads build on one another: a record's overload calls those of its members. A plain
// function sees only overloads declared above it, so a new one must stand before its first caller.
void Vary(CurveFlagRange& r) {
  r.curve = Curve(1.0f, 2.0f);
  r.flag = true;
  r.range = {-1.0f, 5.0f};
}
void Vary(NamedPlanarSettingPair& r) {
  r.sheet.name.name = "smoke";
  r.sheet.index = 3;
  r.pair.first.mode = 1;
  r.pair.first.custom.start.initial = {1.0f, 2.0f};
  // Changes the second setting's custom part without touching its mode, unlike the first, which is
  // switched to mode 1.
  r.pair.second.custom.loop = false;
}
void Vary(NamedShortPlanarSettingPair& r) {
  r.sheet.name.name = "sparks";
  r.pair.first.choice.value = 2;
  r.pair.second.mode = 1;
  r.pair.second.custom.frameCount = 16.0f;
}
void Vary(NamedChoicePair& r) {
  r.sheet.name.name = "glow";
  r.pair.first.choice.value = 4;
  r.pair.second.choice.value = 1;
}

// Every alternative of a union is varied; the mode is set by the caller.
void Vary(RateCurve& r) {
  r.range = {2.0f, 3.0f};
  r.curve = Curve(0.0f, 10.0f);
  r.loop = true;
}
void Vary(SpawnBurst& r) {
  r.countRange = {5.0f, 9.0f};
  r.time = 0.25f;
  r.flag = true;
}
// CheckEveryMode replaces the mode set here for its round trips, but the prefix check and any
// record that holds this union use it as it stands. Within SpawnSettings, for instance, the rate
// is in mode 2.
void Vary(SpawnRate& u) {
  u.steady = {1.0f, 2.0f};
  Vary(u.rateCurve);
  Vary(u.burst);
  u.mode = 2;
}
void Vary(CurveRange& r) {
  r.curve = Curve(4.0f, 1.0f);
  r.range = {0.5f, 0.75f};
}
// Serves the unions whose constant takes two floats and whose curve record has its own Vary
// overload. Mode 1 selects the curve.
template <class U>
void VaryConstantOrCurve(U& u) {
  u.constant = {7.0f, 8.0f};
  Vary(u.curve);
  u.mode = 1;
}
void Vary(Float2OrCurveRange& u) { VaryConstantOrCurve(u); }
void Vary(Float2OrCurveFlagRange& u) { VaryConstantOrCurve(u); }
void Vary(AltFloat2OrCurveFlagRange& u) { VaryConstantOrCurve(u); }
void Vary(PairOrCurveFlagRange& u) {
  u.constant = {-2.0f, 2.0f};
  Vary(u.curve);
  u.mode = 1;
}
void Vary(ColorOrCurve& u) {
  u.constant = Color{0.1f, 0.2f, 0.3f, 0.4f};
  u.curve = Colors(1.0f, 0.5f);
  u.mode = 1;
}
// One template covers both Float2CurveOrKind and UnitFloat2CurveOrKind, which have no overload of
// their own. Mode 2 selects the kind, whose value is 1 here.
template <uint32_t H, int I>
void Vary(Float2CurveOrKindOf<H, I>& u) {
  u.constant = {3.0f, 4.0f};
  Vary(u.curve);
  u.kind.value = 1;
  u.mode = 2;
}
void Vary(Float2CurveOrKindWithFloat& r) {
  Vary(r.value);
  r.scalar = 6.5f;
}
void Vary(SpawnSettings& r) {
  r.maxParticles = 200;
  r.coneAngle = 0.5f;
  r.flag = true;
  r.scalar2 = 10.0f;
  Vary(r.firstSpeed);
  // Only the constant is changed and the mode is left alone, so the two speeds of one record are
  // not varied alike.
  r.secondSpeed.constant = {1.0f, 4.0f};
  Vary(r.spawnRate);
  // The mode is set along with the bone prefix, because filling an alternative does not select it.
  r.spawnSource.mode = 2;
  r.spawnSource.bones.bonePrefix = "arm_";
  r.startOffset = 1.0f;
  r.startOffsetSpread = 2.0f;
  r.randomOffset = 3.0f;
  r.randomOffsetScale = {1.0f, 0.5f, 0.25f};
}
void Vary(PlanarSettingWithFloat& r) {
  r.flag = true;
  Vary(r.setting);
  r.value.constant = 3.0f;
}
void Vary(PlanarSettingWithFloat2& r) {
  r.flag = true;
  Vary(r.setting);
  Vary(r.value);
}
void Vary(ShortPlanarSettingWithCurves& r) {
  r.flag = true;
  r.secondFlag = true;
  Vary(r.setting);
  Vary(r.curve);
  Vary(r.weighted);
  r.amount = 0.75f;
}
// Flips both flags: a fresh pair holds false and true, so neither field can pass by keeping its
// default.
void Vary(FlagPair& r) {
  r.first = true;
  r.second = false;
}
void Vary(TextOrCurve& u) {
  u.text = "bolt";
  u.curve = Curve(2.0f, 3.0f);
  u.mode = 1;
}
void Vary(FlaggedTextOrCurve& r) {
  r.flag = true;
  Vary(r.value);
}
void Vary(SpinRanges& r) {
  r.angle = {0.0f, 6.0f};
  r.speed = {-1.0f, 1.0f};
  r.drag = 0.5f;
}
void Vary(DrivenRange& r) {
  r.input.value = 2;
  Vary(r.range);
}
void Vary(FlaggedFloat2Pair& r) {
  r.flag = true;
  r.first = {1.0f, 2.0f};
  r.second = {3.0f, 4.0f};
}
void Vary(ScalarBlock& r) {
  r.flag = true;
  r.scalar1 = 1.0f;
  r.scalar2 = 2.0f;
  r.scalar3 = 3.0f;
  r.scalar4 = 4.0f;
  r.index = 12;
  r.secondFlag = true;
  r.thirdFlag = true;
  Vary(r.ranges);
}
void Vary(FlaggedScalarTriple& r) {
  r.flag = true;
  r.scalar1 = 2.0f;
  r.scalar2 = 3.0f;
  r.scalar3 = 4.0f;
}
void Vary(NamedChoiceBlock& r) {
  r.flag = true;
  Vary(r.named);
  r.scalar1 = 1.0f;
  r.scalar2 = 50.0f;
  r.scalar3 = 2.0f;
  r.color = Color{0.5f, 0.5f, 0.0f, 1.0f};
  r.scalar4 = 3.0f;
  r.scalar5 = 4.0f;
}
// Touches every kind of member the record has, nested ones through their own overloads. Values
// differ from the defaults where those are pinned below: scalar3 goes from 10 to 20 and the
// constant of floatOrCurve from 0 to 0.5.
void Vary(FlatAppearance& r) {
  Vary(r.setting);
  r.scalar1 = 1.0f;
  r.scalar2 = 2.0f;
  r.kind.value = 3;
  r.scalar3 = 20.0f;
  r.scalar4 = 4.0f;
  r.scalar5 = 5.0f;
  r.secondKind.value = 2;
  r.firstFlag = false;
  r.secondFlag = true;
  Vary(r.colorOrCurve);
  Vary(r.startRange);
  r.scalar6 = 6.0f;
  r.scalar7 = 7.0f;
  r.color = Color{1.0f, 0.0f, 1.0f, 0.5f};
  r.scalar8 = 8.0f;
  r.floatOrCurve.constant = 0.5f;
  Vary(r.namedChoice);
  Vary(r.flaggedText);
  Vary(r.shortSetting);
  Vary(r.setting2);
  Vary(r.triple);
}
void Vary(CompactFlatAppearance& r) {
  Vary(r.setting);
  r.scalar1 = 1.0f;
  r.scalar2 = 2.0f;
  r.value.mode = 1;
  r.value.curve = Curve(0.0f, 1.0f);
}
void Vary(SpatialAppearance& r) {
  r.kind.value = 4;
  r.scalar1 = 1.0f;
  Vary(r.colorOrCurve);
  Vary(r.startRange);
  r.scalar2 = 2.0f;
}
void Vary(FlatSpin& r) {
  r.flag = true;
  r.secondFlag = false;
  Vary(r.spinRanges);
  r.thirdFlag = true;
  Vary(r.driven);
  r.axisFlag = true;
  r.axis = {0.0f, 1.0f, 0.0f};
  r.scalar = 0.5f;
}
void Vary(CompactFlatSpin& r) {
  r.flag = true;
  Vary(r.spinRanges);
  Vary(r.driven);
  r.axisFlag = true;
}
void Vary(SpatialSpin& r) {
  r.randomOrientation = true;
  r.axisKind.value = 2;
  r.first = {1.0f, 2.0f};
  r.second = {3.0f, 4.0f};
  r.third = {5.0f, 6.0f};
}
void Vary(FlatVisual& r) {
  Vary(r.flags);
  r.kindFlag = true;
  Vary(r.setting);
  r.duration = 2.0f;
  Vary(r.appearance);
  Vary(r.spin);
}
void Vary(CompactFlatVisual& r) {
  r.duration = 3.0f;
  Vary(r.appearance);
  Vary(r.spin);
}
void Vary(SpatialVisual& r) {
  r.flag = true;
  r.secondFlag = true;
  r.text = "rock";
  Vary(r.appearance);
  Vary(r.spin);
}
// Fills all three visuals, so each has data when CheckEveryMode selects it. The mode left here, 1,
// selects the compact one.
void Vary(ParticleVisual& u) {
  Vary(u.flat);
  Vary(u.compactFlat);
  Vary(u.spatial);
  u.mode = 1;
}
void Vary(ColorResourceBlock& r) {
  r.kind.value = 3;
  // The flag of a fresh block is true, so false is the varied value.
  r.flag = false;
  r.color = {0.5f, 0.25f, 1.0f, 0.75f};
  r.scalar1 = 2.0f;
  r.scalar3 = 4.0f;
  r.scalar5 = -1.0f;
  r.resources.resize(2);
  r.resources[0].name = "embers";
  r.resources[1].name = "";
  r.secondColor = {0.0f, 1.0f, 0.0f, 0.5f};
  r.scalar6 = 3.0f;
  r.scalar8 = 0.125f;
  auto* curve = new KeyframeCurve();
  // The count is set first, since the keys are then filled by index.
  curve->SetKeyCount(2);
  curve->SetKey(0, 0.0f, 1.0f);
  curve->SetKey(1, 1.0f, 0.25f);
  r.curve = KeyframeCurveRef::Adopt(curve);
}

using ParticleValueTypes =
    std::tuple<RateCurve, SpawnBurst, SpawnRate, CurveRange, Float2OrCurveRange, Float2OrCurveFlagRange,
               PairOrCurveFlagRange, ColorOrCurve, Float2CurveOrKind, UnitFloat2CurveOrKind,
               Float2CurveOrKindWithFloat, SpawnSettings, PlanarSettingWithFloat, PlanarSettingWithFloat2,
               ShortPlanarSettingWithCurves, FlagPair, TextOrCurve, FlaggedTextOrCurve, SpinRanges,
               AltFloat2OrCurveFlagRange, DrivenRange, FlaggedFloat2Pair, ScalarBlock, FlaggedScalarTriple,
               NamedChoiceBlock, FlatAppearance, CompactFlatAppearance, SpatialAppearance, FlatSpin, CompactFlatSpin,
               SpatialSpin, FlatVisual, CompactFlatVisual, SpatialVisual, ParticleVisual, ColorResourceBlock>;

// Unions in each of their modes, records once. Varied curves stay in a
// document when defaults are read over them, so defaults overwriting a
// varied value are checked in the stream.
template <class T>
void CheckEveryMode(const char* name) {
  // T needs a default constructor and a Vary overload. Adding a type to ParticleValueTypes without
  // an overload that accepts it fails to compile.
  T varied;
  Vary(varied);
  if constexpr (EffectUnion<T>) {
    for (int32_t mode = 0; mode < T::ModeCount; ++mode) {
      // Every mode starts from a new copy, so nothing a check does to the mode or plain fields of
      // one copy carries over to the next.
      T inMode = varied;
      inMode.mode = mode;
      // The temporary string lives until the end of this full expression, so its c_str() stays
      // valid throughout the call.
      CheckRoundTripsOf(inMode, (std::string(name) + " mode " + std::to_string(mode)).c_str(), false);
    }
  } else {
    CheckRoundTripsOf(varied, name, false);
  }
  // Runs once per type, also for unions, with the mode that Vary chose; for SpawnRate that is 2.
  CheckPrefixesOf(varied, name);
}

// The tuple exists only for its types. The probes are taken by value, so decltype gives each plain
// type, and the comma fold checks them in tuple order. The typeid name is just a label in failures
// and differs between compilers.
TEST(ParticleValues, EveryTypeRoundTripsInEveryFormatAndEveryUnionInEveryMode) {
  std::apply([](auto... probes) { (CheckEveryMode<decltype(probes)>(typeid(probes).name()), ...); },
             ParticleValueTypes{});
}

// Expected streams are written step by step.
std::vector<uint8_t> Stream(const std::function<void(TaggedBinaryWriter&)>& write) {
  // Runs the callback on a writer over a local memory stream and copies the bytes out before that
  // stream is destroyed, so the result stands on its own.
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  write(writer);
  const uint8_t* data = static_cast<const uint8_t*>(stream.Data());
  return std::vector<uint8_t>(data, data + stream.ByteSize());
}

// The tagged form of a float pair at zero: its hash and two floats, 12 bytes in all.
void WritePairDefaults(TaggedBinaryWriter& w) {
  w.WriteTag(0xb0a88567u);
  w.WriteFloat(0.0f);
  w.WriteFloat(0.0f);
}

// Each case compares a value's written bytes with a sequence spelled out by hand. A changed hash,
// field order or default breaks it, even where a round trip would still succeed because writer and
// reader changed together.
TEST(ParticleValues, BinaryLayouts) {
  SpawnRate overTime;
  overTime.mode = 1;
  Float2CurveOrKind kind;
  kind.mode = 2;
  kind.kind.value = 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> written;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"spawn rate over time, no curve", Bytes(overTime), Stream([](TaggedBinaryWriter& w) {
         // A union writes its own hash and its mode, then only the selected alternative, which
         // leads with a hash of its own. Here that is the rate curve: two range floats, a presence
         // flag for the curve and the loop flag.
         w.WriteTag(0xcc5eda90u);
         w.WriteInt(1);
         w.WriteTag(0xf4b02d10u);
         w.WriteFloat(0.0f);
         w.WriteFloat(0.0f);
         w.WriteBool(false);  // no curve
         w.WriteBool(false);
       })},
      {"kind alternative", Bytes(kind), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0xd1d5ca46u);
         w.WriteInt(2);
         w.WriteTag(0x45ab702eu);
         // WriteTag serves for any plain 32-bit word as well as for hashes; this one is the kind's
         // value, 1.
         w.WriteTag(1u);
       })},
      {"kind with a float", Bytes(Float2CurveOrKindWithFloat{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0x74303fb1u);
         // The nested union's hash follows the record's directly. The mode and two floats after it
         // belong to the union, and the last float is the record's scalar.
         w.WriteTag(0xd1d5ca46u);
         w.WriteInt(0);
         w.WriteFloat(0.0f);
         w.WriteFloat(0.0f);
         w.WriteFloat(0.0f);
       })},
      {"flag pair", Bytes(FlagPair{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0x7c00bbebu);
         w.WriteBool(false);
         w.WriteBool(true);
       })},
      {"flagged text", Bytes(FlaggedTextOrCurve{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0x1a2753c0u);
         w.WriteBool(false);
         w.WriteTag(0x6dcaa553u);
         // A fresh value is in mode 0, which selects the text.
         w.WriteInt(0);
         w.WriteString(value_text::DefaultText);
       })},
      {"spin ranges", Bytes(SpinRanges{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0xe57e248bu);
         WritePairDefaults(w);
         WritePairDefaults(w);
         w.WriteFloat(0.0f);
       })},
      {"spatial spin", Bytes(SpatialSpin{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0x03daf418u);
         w.WriteBool(false);
         w.WriteTag(0x41467b85u);
         // The axis kind starts at 6 rather than 0, so this word also pins its default.
         w.WriteTag(6u);
         for (int i = 0; i < 3; ++i) WritePairDefaults(w);
       })},
      {"spatial appearance", Bytes(SpatialAppearance{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0x95374a3bu);
         w.WriteTag(0x98fbf900u);
         w.WriteTag(0u);
         w.WriteFloat(0.0f);
         // The two unions are written by WriteTagged itself, so this case pins their place in the
         // record and the fields around them, not their inner layout.
         WriteTagged(ColorOrCurve{}, w);
         WriteTagged(PairOrCurveFlagRange{}, w);
         w.WriteFloat(1.0f);
       })},
      {"colour block", Bytes(ColorResourceBlock{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0x56511528u);
         w.WriteTag(0x8c5c7a89u);
         w.WriteTag(0u);
         w.WriteBool(true);
         // Nine floats stand before the resource list: four for the colour, then five scalars.
         for (float f : {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f}) w.WriteFloat(f);
         w.WriteTag(0u);  // no resources
         // Seven floats follow the list: four for the second colour, all 1, then three scalars, of
         // which the last defaults to 0.5.
         for (float f : {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.5f}) w.WriteFloat(f);
         w.WriteBool(false);  // no curve
       })},
      {"planar setting with a float", Bytes(PlanarSettingWithFloat{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0xd77dd1ccu);
         w.WriteBool(false);
         WriteTagged(NamedPlanarSettingPair{}, w);
         w.WriteTag(0xdb874f0au);
         w.WriteInt(0);
         w.WriteFloat(1.0f);
       })},
  };
  // A mismatch is reported with the case's name and the loop goes on, so one run shows every
  // layout that differs.
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;

  // The spawn settings start with the four plain fields and the first
  // speed in its constant mode, and end with the random offset scale.
  const std::vector<uint8_t> settings = Bytes(SpawnSettings{});
  const std::vector<uint8_t> head = Stream([](TaggedBinaryWriter& w) {
    w.WriteTag(0x8763b9c8u);
    w.WriteTag(0u);
    w.WriteFloat(0.0f);
    w.WriteBool(false);
    w.WriteFloat(5000.0f);
    w.WriteTag(0xf3ba166bu);
    w.WriteInt(0);
  });
  // Guards the two comparisons below. std::equal with three iterators does not check the length of
  // the second range, and the tail starts 12 bytes before the end. The strict comparison also
  // keeps head and tail from overlapping.
  ASSERT_GT(settings.size(), head.size() + 12);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), settings.begin()));
  // Three floats of 4 bytes each; 0.0f is all zero bits, so the default scale shows as 12 zero
  // bytes.
  EXPECT_EQ(std::vector<uint8_t>(settings.end() - 12, settings.end()), std::vector<uint8_t>(12, 0));

  // A named choice block leads with its hash, the flag, then the composite.
  const std::vector<uint8_t> block = Bytes(NamedChoiceBlock{});
  const std::vector<uint8_t> lead = Stream([](TaggedBinaryWriter& w) {
    w.WriteTag(0xbb6cd9ceu);
    w.WriteBool(false);
    w.WriteTag(0x3d330181u);
  });
  EXPECT_TRUE(std::equal(lead.begin(), lead.end(), block.begin()));
}

// Pins values that tell similar types apart, such as a constant starting at 0.5 in one union and
// at 0 in another, and defaults set by an enclosing record rather than by the member's own type.
TEST(ParticleValues, Defaults) {
  const SpawnRate rate;
  EXPECT_EQ(rate.mode, 0);
  EXPECT_FALSE(rate.rateCurve.curve);
  EXPECT_FALSE(rate.rateCurve.loop || rate.burst.flag);
  EXPECT_EQ(Float2OrCurveRange{}.constant.x, 0.5f);
  EXPECT_EQ(UnitFloat2CurveOrKind{}.constant.y, 1.0f);
  EXPECT_EQ(Float2CurveOrKind{}.constant.x, 0.0f);
  EXPECT_EQ(SpawnSettings{}.scalar2, 5000.0f);
  EXPECT_EQ(FlatAppearance{}.floatOrCurve.constant, 0.0f);  // where a fresh FloatOrCurve holds 1
  EXPECT_EQ(CompactFlatAppearance{}.value.constant, 1.0f);
  const NamedChoiceBlock block;
  EXPECT_EQ(block.scalar2, 100.0f);
  EXPECT_EQ(block.scalar3, 1.0f);
  const ParticleVisual visual;
  EXPECT_EQ(visual.mode, 0);
  EXPECT_FALSE(visual.flat.flags.first);
  EXPECT_TRUE(visual.flat.flags.second);
  EXPECT_EQ(visual.flat.duration, 0.5f);
  EXPECT_EQ(visual.flat.spin.axis.x, 1.0f);
  EXPECT_EQ(visual.flat.setting.value.constant, 1.0f);
  EXPECT_EQ(visual.flat.appearance.shortSetting.setting.pair.second.custom.frameCount, 256.0f);
}

// Streams that go wrong part-way: the reader stops with false, keeping what
// it read before.
template <class T>
bool ReadWords(const std::vector<uint8_t>& bytes, T& into) {
  // Returns the reader's verdict and leaves the partly filled value with the caller, which can
  // then check how far reading got.
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  return ReadTagged(into, reader);
}

TEST(ParticleValues, BinaryReadersStopAtTheFirstWrongHash) {
  // A curve payload whose lead is another word: false, the mode stored.
  auto curveLeadRefused = [](auto range, uint32_t hash) {
    const bool read = ReadWords(Stream([hash](TaggedBinaryWriter& w) {
                                  w.WriteTag(hash);
                                  w.WriteInt(1);
                                  w.WriteTag(0xb0a88567u);
                                }),
                                range);
    // Both halves matter: the read must fail, and the mode must show that the word before the
    // payload was already stored.
    return !read && range.mode == 1;
  };
  EXPECT_TRUE(curveLeadRefused(PairOrCurveFlagRange{}, 0xeb6fdefeu));
  EXPECT_TRUE(curveLeadRefused(AltFloat2OrCurveFlagRange{}, 0x88b36bf0u));
  {
    SpawnSettings varied;
    Vary(varied);
    SpawnSettings settings;
    EXPECT_FALSE(ReadWords(Stream([&varied](TaggedBinaryWriter& w) {
                   w.WriteTag(0x8763b9c8u);
                   w.WriteTag(0xffffffffu);  // taken as it is
                   w.WriteFloat(1.0f);
                   w.WriteBool(true);
                   w.WriteFloat(2.0f);
                   // These members are written whole and valid, so the reader gets past them and
                   // fails only at the word that follows.
                   WriteTagged(varied.firstSpeed, w);
                   WriteTagged(varied.secondSpeed, w);
                   WriteTagged(varied.spawnRate, w);
                   w.WriteTag(0xe62b9227u);
                 }),
                 settings));
    // The count is signed and not range-checked on reading: the word 0xffffffff comes back as -1.
    EXPECT_EQ(settings.maxParticles, -1);
    // Comparing written bytes covers the selected alternative with its nested values, without
    // needing a comparison operator.
    EXPECT_EQ(Bytes(settings.spawnRate), Bytes(varied.spawnRate));
    EXPECT_EQ(settings.spawnSource.mode, 0);
  }
  {
    FlatAppearance appearance;
    EXPECT_FALSE(ReadWords(Stream([](TaggedBinaryWriter& w) {
                   w.WriteTag(0xc067dd6eu);
                   NamedPlanarSettingPair setting;
                   // An index other than the default proves that the setting was really read
                   // before the failure.
                   setting.sheet.index = 5;
                   WriteTagged(setting, w);
                   w.WriteFloat(1.0f);
                   w.WriteFloat(2.0f);
                   w.WriteTag(0x35e70b7eu);  // the second kind's hash where the first belongs
                   w.WriteTag(1u);
                 }),
                 appearance));
    EXPECT_EQ(appearance.setting.sheet.index, 5);
    EXPECT_EQ(appearance.scalar2, 2.0f);
    // The kind keeps 0 although the stream offers 1, because its hash is checked before its value
    // is taken. The next scalar, never reached, keeps its default of 10.
    EXPECT_EQ(appearance.kind.value, 0);
    EXPECT_EQ(appearance.scalar3, 10.0f);
  }
  {
    ShortPlanarSettingWithCurves setting;
    EXPECT_FALSE(ReadWords(Stream([](TaggedBinaryWriter& w) {
                   w.WriteTag(0x5a4e0d8du);
                   w.WriteBool(true);
                   w.WriteBool(true);
                   w.WriteTag(0x79aac236u);  // another composite's hash
                 }),
                 setting));
    EXPECT_TRUE(setting.flag && setting.secondFlag);
  }
  {
    ScalarBlock block;
    Vary(block);
    // Replaces the 12 from Vary to show that a negative index survives the stream.
    block.index = -1;
    ScalarBlock back;
    ASSERT_TRUE(ReadWords(Bytes(block), back));
    EXPECT_EQ(back.index, -1);
  }
}

// A mode word of -1 reads as success and leaves mode 0, while 3 is stored as it is and needs no
// payload. Modes 1 and 2 expect their own record's hash; another one fails the read but leaves the
// mode stored.
TEST(ParticleValues, VisualModesInTheStream) {
  struct Case {
    const char* name;
    int32_t modeWord;
    std::vector<uint32_t> payload;
    bool ok;
    int32_t mode;
  };
  const Case cases[] = {
      {"no mode", -1, {}, true, 0},
      {"a mode past the three", 3, {}, true, 3},
      {"compact payload of another type", 1, {0x782753c1u}, false, 1},
      {"spatial payload of another type", 2, {0x95374a3bu}, false, 2},
  };
  for (const Case& c : cases) {
    ParticleVisual visual;
    // A marker other than the default 0.5. No case carries a flat payload, so it must still be
    // there afterwards, including when the mode ends as 0.
    visual.flat.duration = 9.0f;
    const bool ok = ReadWords(Stream([&c](TaggedBinaryWriter& w) {
                                w.WriteTag(0xc5763ae8u);
                                w.WriteInt(c.modeWord);
                                for (uint32_t word : c.payload) w.WriteTag(word);
                              }),
                              visual);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(visual.mode, c.mode) << c.name;
    EXPECT_EQ(visual.flat.duration, 9.0f) << c.name;
  }
  ParticleVisual four;
  four.mode = 3;
  // A mode without an alternative writes the hash and the mode and nothing after them.
  EXPECT_EQ(Words(Bytes(four)), (std::vector<uint32_t>{0xc5763ae8u, 3u}));
}

// Spawn rates: a mode word past the alternatives is kept and written back
// bare; the alternative without a value is the word 0.
TEST(ParticleValues, SpawnRateModesPastTheAlternatives) {
  const std::vector<uint32_t> words = {0xcc5eda90u, 4u};
  // The stream takes a size in bytes, so the count of 32-bit words is multiplied by 4.
  MemoryStream in(words.data(), words.size() * 4);
  TaggedBinaryReader reader(in);
  SpawnRate rate;
  ASSERT_TRUE(ReadTagged(rate, reader));
  EXPECT_EQ(rate.mode, 4);
  EXPECT_EQ(Words(Bytes(rate)), words);
  rate.mode = 3;
  EXPECT_EQ(Words(Bytes(rate)), (std::vector<uint32_t>{0xcc5eda90u, 3u, 0u}));
  // The word after mode 3 must be 0. With 1 there the read fails, yet the mode has already been
  // stored.
  const std::vector<uint32_t> bad = {0xcc5eda90u, 3u, 1u};
  MemoryStream badIn(bad.data(), bad.size() * 4);
  TaggedBinaryReader badReader(badIn);
  SpawnRate back;
  EXPECT_FALSE(ReadTagged(back, badReader));
  EXPECT_EQ(back.mode, 3);
}

TEST(ParticleValues, DocumentsKeepWhatTheyDoNotHold) {
  // A null curve is written as a present null member and read back as none.
  {
    RateCurve rate;
    MemberDocument value;
    WriteToMember(rate, value);
    const MemberDocument* curve = MemberDocument::GetMember(&value, "rateCurve");
    // Separates a member that is absent from one that is present and null; the type check below
    // then settles the second.
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(MemberDocument::GetType(curve), MemberType::Null);
    RateCurve back;
    ReadFromMember(&value, back);
    EXPECT_FALSE(back.curve);
  }
  // The colour union's null curve leaves a curve it had.
  {
    ColorOrCurve written;
    written.mode = 1;
    MemberDocument value;
    WriteToMember(written, value);
    ASSERT_NE(MemberDocument::GetMember(&value, value_text::VaryingKey), nullptr);
    ColorOrCurve back;
    // Gives the target a curve of its own, so the checks below can tell a curve that was kept from
    // one that was cleared.
    back.curve = Colors(1.0f, 1.0f);
    ReadFromMember(&value, back);
    EXPECT_EQ(back.mode, 1);
    ASSERT_TRUE(back.curve);
    EXPECT_EQ(back.curve->keys.size(), 2u);
  }
  // A colour curve read from a document comes with its entries baked from
  // its keys, so the runtime can sample it at once.
  {
    ColorOrCurve written;
    written.mode = 1;
    written.curve = Colors(1.0f, 1.0f);
    MemberDocument value;
    WriteToMember(written, value);
    ColorOrCurve back;
    ReadFromMember(&value, back);
    ASSERT_TRUE(back.curve);
    // Reading builds a new curve object and does not share the one that was written.
    EXPECT_NE(back.curve.Get(), written.curve.Get());
    EXPECT_EQ(back.curve->rate, 256.0f);
    // Entries hold samples taken at the middle of their steps: entry 0 at 0.5 / 256, about 0.002,
    // and entry 255 at 255.5 / 256, about 0.998.
    const Color first = back.curve->Evaluate(0.5f / 256.0f);
    EXPECT_EQ(back.curve->entries[0].x, first.x);
    EXPECT_EQ(back.curve->entries[255].y, back.curve->Evaluate(255.5f / 256.0f).y);
  }
  struct Case {
    const char* name;
    const char* text;
    std::function<void(ParticleVisual&)> check;
  };
  // The cases apart from the first two name no mode, so the visual stays in mode 0 and its flat
  // part is read.
  const Case cases[] = {
      {"only the selected visual is read",
       R"({"mode": "Spatial", "spatial": {"model": "tree"}, "flat": {"duration": 7}})",
       [](ParticleVisual& v) {
         EXPECT_EQ(v.mode, 2);
         EXPECT_EQ(v.spatial.text.View(), "tree");
         EXPECT_EQ(v.flat.duration, 0.5f);
       }},
      {"an unknown selector stops the union", R"({"mode": "Round", "flat": {"duration": 7}})",
       [](ParticleVisual& v) {
         // The failed selector ends the read before any payload: the flat duration of 7 is ignored
         // even though the mode that remains, 0, selects the flat visual.
         EXPECT_EQ(v.mode, 0);
         EXPECT_EQ(v.flat.duration, 0.5f);
       }},
      {"an unknown kind name keeps the kind and reading goes on",
       R"({"flat": {"appearance": {"shape": "Cube", "depthFade": 3}}})",
       [](ParticleVisual& v) {
         EXPECT_EQ(v.flat.appearance.kind.value, 0);
         // The member after the bad name is still read: depthFade changes scalar3 from its default
         // 10 to 3.
         EXPECT_EQ(v.flat.appearance.scalar3, 3.0f);
       }},
      {"an unknown input name keeps the input and reads the range",
       R"({"flat": {"spin": {"driven": {"input": "Heat", "drivenRange": {"uniform": [2, 3]}}}}})",
       [](ParticleVisual& v) {
         EXPECT_EQ(v.flat.spin.driven.input.value, 0);
         // The uniform list fills the constant pair in order, so [2, 3] gives x = 2 and y = 3.
         EXPECT_EQ(v.flat.spin.driven.range.constant.y, 3.0f);
       }},
      {"a setting without its sheet name keeps the name",
       R"({"flat": {"appearance": {"shortSetting": {"setting": {"index": 4, "first": {"mode": "Choice", "choice": "Ramp"}}}}}})",
       [](ParticleVisual& v) {
         const NamedShortPlanarSettingPair& s = v.flat.appearance.shortSetting.setting;
         EXPECT_EQ(s.sheet.name.name.View(), "kept");
         EXPECT_EQ(s.sheet.index, 4);
         EXPECT_EQ(s.pair.first.choice.value, 3);
       }},
  };
  for (const Case& c : cases) {
    MemberDocument value;
    ASSERT_TRUE(MemberDocument::ParseView(c.text, value)) << c.name;
    ParticleVisual visual;
    // Set for every case, though only the last looks at it: a marker shows whether a missing sheet
    // name leaves the old one in place.
    visual.flat.appearance.shortSetting.setting.sheet.name.name = "kept";
    ReadFromMember(&value, visual);
    // The checks inside the lambdas carry no case name, so the trace adds it to their failures.
    SCOPED_TRACE(c.name);
    c.check(visual);
  }
  // The colour block: its kind under its kind's first name, the tint and
  // start range keys of the appearances, resources as a list of names; a
  // null curve leaves the curve it had.
  {
    MemberDocument value;
    ASSERT_TRUE(MemberDocument::ParseView(
        R"({"Solid": "Palette", "tint": [1, 0, 0, 1], "startRange": 2, "resources": ["ash", "soot"], "curve": null})",
        value));
    ColorResourceBlock block;
    // Starts from a varied block, so each check tells a read value from an old one: the kind goes
    // from 3 to 1, the green of the second colour from 1 to 0, and scalar6 from 3 to 2.
    Vary(block);
    ReadFromMember(&value, block);
    EXPECT_EQ(block.kind.value, 1);
    EXPECT_EQ(block.secondColor.y, 0.0f);
    EXPECT_EQ(block.scalar6, 2.0f);
    ASSERT_EQ(block.resources.size(), 2u);
    EXPECT_EQ(block.resources[1].name.View(), "soot");
    // Must stop the test on failure, since the next line dereferences the curve. Its two keys are
    // those set by Vary.
    ASSERT_TRUE(block.curve);
    EXPECT_EQ(block.curve->keys.size(), 2u);
  }
  // Spawn settings holding one member change that member only.
  MemberDocument only;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"spawnScalar": 12})", only));
  SpawnSettings settings;
  ReadFromMember(&only, settings);
  SpawnSettings expected;
  expected.scalar2 = 12.0f;
  // Compares the records as written, so a change to any other written field would show, not just
  // one to scalar2.
  EXPECT_EQ(Bytes(settings), Bytes(expected));
}

}  // namespace
}  // namespace engine
