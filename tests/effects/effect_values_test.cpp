/*
 * Checks that effect value types survive the tagged binary stream and two document forms, the
 * member document and the node tree. Vary overloads move a value off its defaults, and two
 * templates walk the tuple AllValueTypes, handing its types to shared round-trip and prefix
 * checks. The later tests pin exact word layouts, what unions and composites keep on partial or
 * wrong input, and how lists change length. In the stream a record opens with its type hash,
 * called its lead below; a union follows that with its mode and then the current payload. A new
 * type needs a Vary overload above the templates and an entry in the tuple.
 */
#include "effects/records/effect_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include "tests/effects/record_round_trip.h"

namespace engine {
namespace {

using namespace test;

// One value per type that differs from its defaults in every field the
// current mode stores (and in the mode itself).
void Vary(ColorResourceKind& e) { e.value = 3; }
void Vary(DefinitionKind& e) { e.value = 2; }
void Vary(ThreeWayChoice& e) { e.value = 1; }
void Vary(TermKind& e) { e.value = 6; }
void Vary(ThreeWayMode& e) { e.value = 2; }
void Vary(FiveWayKind& e) { e.value = 4; }
void Vary(BinaryKind& e) { e.value = 1; }
void Vary(ValueChoice& e) { e.value = 3; }
void Vary(TwoWayKind& e) { e.value = 1; }
void Vary(ThreeWayKind& e) { e.value = 2; }
void Vary(RangeInput& e) { e.value = 1; }
void Vary(ThreeWayOption& e) { e.value = 2; }
void Vary(SixWayKind& e) { e.value = 5; }
void Vary(TwoWayOption& e) { e.value = 1; }
void Vary(FloatPair& r) { r = {0.25f, 4.0f}; }
void Vary(ScalarValue& r) { r.value = -3.5f; }
void Vary(CurveFlagRange& r) {
  r.curve = Curve(1.0f, 2.0f);
  r.flag = true;
  r.range = {-1.0f, 5.0f};
}
void Vary(RangedCurve& r) {
  r.curve = Curve(3.0f, -1.0f);
  r.range = {2.0f, 3.0f};
}
// Serves ScalarOrCurve, ConstantOrCurve and FloatOrCurve, which have no overload of their own
// here. They differ in their template arguments, so one body moves them all to the curve mode.
template <uint32_t H, const char* const* M, const char* K, const char* C>
void Vary(FloatConstantOrCurve<H, M, K, C>& u) {
  u.mode = 1;
  u.constant = 7.0f;  // not stored in mode 1: the reader keeps what it had
  u.curve = Curve(0.5f, 1.5f);
}
void Vary(FloatPairOrCurveFlagRange& u) {
  u.mode = 1;
  // Relies on the CurveFlagRange overload above: a call in a plain function sees only overloads
  // declared before it, so part types must come before the types that hold them.
  Vary(u.curve);
}
void Vary(FloatTriple& r) { r = {4.0f, 5.0f, 6.0f}; }
void Vary(NameEntry& r) { r.name = InternedString::FromCString("spark"); }
void Vary(RangeListBlock& r) {
  r.first = 1.0f;
  r.second = 90.0f;
  r.values = {1.0f, 2.0f, 3.0f};
  r.third = 0.5f;
  r.fourth = 0.25f;
  r.triples.resize(2);
  // Only the second of the two triples is changed, so the list holds a default element next to a
  // varied one.
  r.triples[1].third = 9.0f;
}
void Vary(NameListBlock& r) {
  r.first = 2.0f;
  r.second = 8.0f;
  r.flag = false;
  r.names.resize(2);
  r.names[0].name = InternedString::FromCString("a");
  r.names[1].name = InternedString::FromCString("b");
}
void Vary(TextureSheetEntry& r) {
  r.texture.name = "smoke";
  r.vector = {2.0f, 4.0f};
  r.first = 8.0f;
  r.second = 2.0f;
}
// Mode 1 makes the scalar the current payload. VectorTerm below leaves the same kind of operand in
// its vector mode, so both payloads are covered.
void Vary(Vector3OrScalar& u) {
  u.mode = 1;
  u.scalar.value = 2.5f;
}
void Vary(ScalarTerm& r) {
  r.value = 1.5f;
  r.kind.value = 2;
}
void Vary(VectorTerm& r) {
  // Zero is a change here: a fresh VectorTerm has kind 4, as the fresh spawn source layout further
  // down shows.
  r.kind.value = 0;
  r.operand.vector = {1.0f, 2.0f, 3.0f};
}
// Changes the term and leaves the nested union's mode alone, while the next overload switches to
// the flag. Between them the two payloads of the union are exercised.
template <uint32_t H, class U>
void Vary(FlaggedTermOrFlagOf<H, U>& r) {
  r.flag = true;
  r.value.term.value = 9.0f;
}
template <uint32_t H>
void Vary(TermOrFlagOf<H>& u) {
  u.mode = 1;
  u.flag = false;
}
void Vary(TermOrText& u) {
  u.mode = 1;
  u.text = "label";
}
void Vary(DualRange& r) {
  r.rate = {10.0f, 20.0f};
  r.startFrame = {1.0f, 3.0f};
  r.endsLife = false;
}
void Vary(CurveSpec& r) {
  r.curve = Curve(0.0f, 15.0f);
  r.startSpread = 2.0f;
}
void Vary(RangeOrCurve& u) {
  u.mode = 1;
  Vary(u.curve);
}
void Vary(RangeOrCurveSetting& r) {
  // The default is true, so false is the varied value; frameCount likewise moves away from its
  // default of 256.
  r.loop = false;
  r.frameCount = 16.0f;
  // The timing stays in its range mode and holds no curve. HoldsCurve below depends on this:
  // switching to the curve here would mean listing this type there as well.
  Vary(r.timing.range);
}
void Vary(Float2WithPair& r) {
  r.speed = {3.0f, 4.0f};
  r.direction = {-1.0f, 1.0f};
}
void Vary(Float2Couple& r) {
  r.scale = {2.0f, 3.0f};
  r.scaleJitter = {0.5f, 0.25f};
}
void Vary(PairWithFloat2& r) {
  r.initial = {1.0f, 2.0f};
  r.rate = {0.5f, 0.75f};
}
void Vary(BinaryKindRecord& r) { r.kind.value = 1; }
void Vary(PlanarSpec& r) {
  Vary(r.kind);
  Vary(r.start);
  Vary(r.motion);
  Vary(r.size);
}
void Vary(PlanarSpecShort& r) {
  Vary(r.kind);
  Vary(r.start);
}
// Moves to the custom payload and varies it through the overload for its type, so the choice
// itself keeps its default. ChoiceOnly below covers a changed choice.
template <uint32_t H, class C, const char* const* M, const char* K>
void Vary(ChoiceOr<H, C, M, K>& u) {
  u.mode = 1;
  Vary(u.custom);
}
void Vary(ChoiceOnly& u) { u.choice.value = 3; }
template <uint32_t H, class F, class S>
void Vary(ChoiceUnionPair<H, F, S>& r) {
  Vary(r.first);
  Vary(r.second);
}
void Vary(NamedIndex& r) {
  r.name.name = "fire";
  // A fresh index is -1, written as the word 0xffffffff, so 7 differs from it.
  r.index = 7;
}
template <uint32_t H, class P>
void Vary(NamedSettingPair<H, P>& r) {
  Vary(r.sheet);
  Vary(r.pair);
}
void Vary(BoneSource& r) {
  Vary(r.value);
  r.bonePrefix = "hand_";
}
void Vary(SpawnSource& u) {
  // Mode 2 selects the bones, so the other payloads stay at their defaults and do not reach the
  // stream.
  u.mode = 2;
  Vary(u.bones);
}
void Vary(NamedPoint& r) {
  r.name = "muzzle";
  r.position = {1.0f, -2.0f, 0.5f};
  // A fresh point has value1 at 1 and value2 at 0; the point list test at the end counts on both.
  r.value1 = 3.0f;
  r.value2 = 0.25f;
  r.flag = true;
}
// A list of points with a default one in the middle.
struct PointsHolder {
  // The tests need a hash for the holder because the list is not a record by itself; the holder
  // gives it a lead and a member name.
  static constexpr uint32_t TypeHash = 0x5eed0031u;
  NamedPointList points;
  // Self is deduced, so the same member list serves a const holder being written and a mutable one
  // being read. The name "points" is the key the documents of the point list test use.
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("points", self.points);
  }
};
// Gives three points: a fully varied one, an untouched one, and one with only its name set. A
// reader that mixes up neighbouring elements would then show a difference.
void Vary(PointsHolder& r) {
  r.points.resize(3);
  Vary(r.points[0]);
  r.points[2].name = "tip";
}

using AllValueTypes =
    std::tuple<ColorResourceKind, DefinitionKind, ThreeWayChoice, TermKind, ThreeWayMode, FiveWayKind, BinaryKind,
               ValueChoice, TwoWayKind, ThreeWayKind, RangeInput, ThreeWayOption, SixWayKind, TwoWayOption, FloatPair,
               ScalarValue, CurveFlagRange, RangedCurve, ScalarOrCurve, ConstantOrCurve, FloatOrCurve,
               FloatPairOrCurveFlagRange, FloatTriple, NameEntry, RangeListBlock, NameListBlock, TextureSheetEntry,
               Vector3OrScalar, ScalarTerm, VectorTerm, TermOrFlag, FlaggedTermOrFlag, TermOrText, DualRange,
               CurveSpec, RangeOrCurve, RangeOrCurveSetting, Float2WithPair, Float2Couple, PairWithFloat2,
               BinaryKindRecord, PlanarSpec, PlanarSpecShort, ChoiceOrPlanarSpec, ChoiceOrPlanarSpecShort,
               ChoiceOrCurveSetting, ChoiceOnly, ChoiceSettingPair, ChoicePair, PlanarSettingPair,
               ShortPlanarSettingPair, NamedIndex, NamedPlanarSettingPair, NamedChoiceSettingPair,
               NamedShortPlanarSettingPair, NamedChoicePair, BoneSource, AltTermOrFlag, AltFlaggedTermOrFlag,
               SpawnSource, NamedPoint, PointsHolder>;

// True for types whose varied value has a curve as its current payload or as a direct field. It
// must agree with the Vary overloads: a type moved to a curve there belongs in this list.
template <class T>
inline constexpr bool HoldsCurve = std::is_same_v<T, CurveFlagRange> || std::is_same_v<T, RangedCurve> ||
                                   std::is_same_v<T, ScalarOrCurve> || std::is_same_v<T, ConstantOrCurve> ||
                                   std::is_same_v<T, FloatOrCurve> || std::is_same_v<T, FloatPairOrCurveFlagRange> ||
                                   std::is_same_v<T, CurveSpec> || std::is_same_v<T, RangeOrCurve>;

// Must stand below the Vary overloads. They live in an unnamed namespace, where argument-dependent
// lookup does not reach for types declared outside it, so the call finds only those already
// declared at this point.
template <class T>
void CheckRoundTrips(const char* name) {
  T varied;
  Vary(varied);
  // A null curve in a document keeps the reader's curve, so defaults
  // overwriting a varied curve holder are checked in the stream only.
  CheckRoundTripsOf(varied, name, !HoldsCurve<T>);
}

TEST(EffectValues, EveryTypeRoundTripsInEveryFormatDefaultsIncluded) {
  // The tuple's values are not used; the parameters are taken by value so that decltype gives the
  // plain type without a reference. The comma fold runs the checks in tuple order, and the typeid
  // name only labels failures, its text depending on the compiler.
  std::apply([](auto... probes) { (CheckRoundTrips<decltype(probes)>(typeid(probes).name()), ...); },
             AllValueTypes{});
}

template <class T>
void CheckPrefixes(const char* name) {
  T varied;
  Vary(varied);
  // Starts from the varied value so that the truncated streams belong to the payload Vary selects,
  // not to the default one.
  CheckPrefixesOf(varied, name);
}

TEST(EffectValues, EveryPrefixFailsCleanly) {
  std::apply([](auto... probes) { (CheckPrefixes<decltype(probes)>(typeid(probes).name()), ...); }, AllValueTypes{});
}

// Shared texts are one text: a name of one enumeration reads into another.
TEST(EffectValues, SharedNamesReadAcrossEnumerations) {
  struct Case {
    const char* text;
    // The value before reading. It differs from expected where the text should be found and equals
    // it where the text should be ignored, so an overwritten value and a kept one can be told
    // apart.
    int32_t start;
    int32_t expected;
  };
  const Case sixWay[] = {
      {TermKind::Names[3], 0, 3},
      {TermKind::Names[6], 2, 2},  // TermKind's seventh name is not a six-way name
      {"", 1, 1},
  };
  for (const Case& c : sixWay) {
    SixWayKind kind{c.start};
    ReadFromNode(DocumentNode::FromString(c.text), kind);
    EXPECT_EQ(kind.value, c.expected) << c.text;
  }
  ColorResourceKind color{0};
  ReadFromNode(DocumentNode::FromString(ThreeWayKind::Names[1]), color);
  // The text is matched, not the index: entry 1 of ThreeWayKind is entry 2 of ColorResourceKind.
  EXPECT_EQ(color.value, 2);
  EXPECT_STREQ(TwoWayOption::Names[1], ThreeWayKind::Names[1]);
  EXPECT_EQ(RangeInput::Names[0], value_text::Default);
  // A driven range's input texts name what drives it: 1 speed, 2 age.
  for (const auto& [text, expected] : {std::pair{"Speed", 1}, std::pair{"Age", 2}}) {
    RangeInput input{0};
    ReadFromNode(DocumentNode::FromString(text), input);
    EXPECT_EQ(input.value, expected) << text;
  }
}

TEST(EffectValues, BinaryLayoutsOfNestedRecords) {
  VectorTerm term;
  term.kind.value = 1;
  term.operand.mode = 1;
  term.operand.scalar.value = 2.0f;
  // Nested records bring their own leads: the term's lead, the kind's lead and its value 1, the
  // operand's lead and its mode 1, then the scalar's lead and its float. That makes seven words.
  EXPECT_EQ(Words(Bytes(term)),
            (std::vector<uint32_t>{0x4a1530a5u, 0x41467b85u, 1u, 0x608371c2u, 1u, 0x8c71424cu, FloatBits(2.0f)}));

  FloatPair pair{0.25f, 4.0f};
  // Plain floats have no lead, so a pair is three words: one lead and two values.
  EXPECT_EQ(Words(Bytes(pair)), (std::vector<uint32_t>{0xb0a88567u, FloatBits(0.25f), FloatBits(4.0f)}));

  // A body reader starts right after the hash.
  ScalarTerm scalar;
  Vary(scalar);
  const std::vector<uint8_t> bytes = Bytes(scalar);
  // Skips the four bytes of the lead, which ReadTaggedBody expects to have been consumed already.
  MemoryStream in(bytes.data() + 4, bytes.size() - 4);
  TaggedBinaryReader reader(in);
  ScalarTerm back;
  ASSERT_TRUE(ReadTaggedBody(back, reader));
  // Writing the result again and comparing bytes covers the stored fields at once, without needing
  // an equality operator on the record.
  EXPECT_EQ(Bytes(back), bytes);
}

TEST(EffectValues, UnionPayloadHashesAndTheNoModeWord) {
  // Mode 1 followed by a pair where the curve record belongs: false, the mode kept.
  {
    // The third word is the lead of a FloatPair, a valid hash in the wrong place. The union's own
    // lead and mode are correct, so the read fails only at the payload.
    std::vector<uint32_t> words = {0x2f9f5f19u, 1u, 0xb0a88567u, 0u, 0u};
    MemoryStream in(words.data(), words.size() * 4);
    TaggedBinaryReader reader(in);
    FloatPairOrCurveFlagRange range;
    EXPECT_FALSE(ReadTagged(range, reader));
    // The mode is stored before the payload's lead is checked, so a failed read can leave a union
    // switched to a mode whose payload was not filled.
    EXPECT_EQ(range.mode, 1);
  }
  // Mode -1 changes nothing and succeeds.
  {
    // The stream ends after the mode word, so the read can succeed only if no payload is asked
    // for. The start value of 3 shows that the constant is untouched.
    std::vector<uint32_t> words = {0x7eca64c7u, 0xffffffffu};
    MemoryStream in(words.data(), words.size() * 4);
    TaggedBinaryReader reader(in);
    ConstantOrCurve value(3.0f);
    EXPECT_TRUE(ReadTagged(value, reader));
    EXPECT_EQ(value.mode, 0);
    EXPECT_EQ(value.constant, 3.0f);
  }
  // The three float unions are distinct types in the stream.
  {
    const std::vector<uint8_t> bytes = Bytes(ScalarOrCurve{});
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    FloatOrCurve other;
    // Both unions were fresh and would carry the same kind of payload; the differing lead is what
    // makes the read fail.
    EXPECT_FALSE(ReadTagged(other, reader));
  }
}

TEST(EffectValues, UnionWithoutSelectorKeepsItsModeAndCountModeWritesNothing) {
  MemberDocument value;
  // Holds members for both alternatives but no selector. The union stays in mode 0, so 5 goes to
  // the constant and the curve member is passed over.
  ASSERT_TRUE(MemberDocument::ParseView(R"({"curve": [[0, 1], [1, 2]], "value": 5})", value));
  ScalarOrCurve fresh;
  ReadFromMember(&value, fresh);
  EXPECT_EQ(fresh.mode, 0);
  EXPECT_EQ(fresh.constant, 5.0f);
  EXPECT_FALSE(fresh.curve);

  FloatOrCurve counted;
  // Modes 0 and 1 have payloads; 2 is their count and names no alternative. Starting from a node
  // that already has text makes any write visible.
  counted.mode = 2;
  DocumentNode untouched = DocumentNode::FromString("kept");
  WriteToNode(counted, untouched);
  EXPECT_EQ(untouched.GetString(), "kept");
  MemberDocument none;
  WriteToMember(counted, none);
  EXPECT_EQ(MemberDocument::GetType(&none), MemberType::Null);
}

// Spawn sources: the alternative without a value is the word 0, the count
// mode writes no payload, and any other word in its place fails the read.
TEST(EffectValues, SpawnSourceLayouts) {
  struct Case {
    int32_t mode;
    std::vector<uint32_t> words;
  };
  // Mode 4 has no value and writes a zero word where a payload would begin; mode 5 is the count
  // and stops after the mode.
  const Case cases[] = {
      {4, {0xe62b9226u, 4u, 0u}},
      {5, {0xe62b9226u, 5u}},
  };
  for (const Case& c : cases) {
    SpawnSource source;
    source.mode = c.mode;
    EXPECT_EQ(Words(Bytes(source)), c.words) << c.mode;
    MemoryStream in(c.words.data(), c.words.size() * 4);
    TaggedBinaryReader reader(in);
    SpawnSource back;
    ASSERT_TRUE(ReadTagged(back, reader));
    EXPECT_EQ(back.mode, c.mode);
    // The mode changed but the payload of mode 0 did not: reading either case touches no other
    // alternative.
    EXPECT_EQ(Bytes(back.vectorTerm), Bytes(VectorTerm{}));
  }
  // Same as the mode 4 case but with 7 in place of the zero word. The read fails, yet the mode is
  // already 4.
  std::vector<uint32_t> bad = {0xe62b9226u, 4u, 7u};
  MemoryStream in(bad.data(), bad.size() * 4);
  TaggedBinaryReader reader(in);
  SpawnSource back;
  EXPECT_FALSE(ReadTagged(back, reader));
  EXPECT_EQ(back.mode, 4);

  ChoiceOnly only;
  only.choice.value = 3;
  EXPECT_EQ(Words(Bytes(only)), (std::vector<uint32_t>{0x81f3af01u, 0u, 0xab78d1a6u, 3u}));
}

// Builds expected bytes with the same writer the records use, from calls spelled out by hand. The
// bytes are copied into a vector because the stream is local and ends with the function.
std::vector<uint8_t> Stream(const std::function<void(TaggedBinaryWriter&)>& write) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  write(writer);
  const uint8_t* data = static_cast<const uint8_t*>(stream.Data());
  return std::vector<uint8_t>(data, data + stream.ByteSize());
}

// Writes a ChoiceOnly as four words: the union's lead, mode 0, the choice's lead and the choice.
// The byte offset used further down to damage a pair relies on this length.
void WriteChoiceOnly(TaggedBinaryWriter& w, int32_t choice) {
  w.WriteTag(0x81f3af01u);
  w.WriteInt(0);
  w.WriteTag(0xab78d1a6u);
  w.WriteTag(static_cast<uint32_t>(choice));
}

// Sheet timing, planar composites, choice pairs, sheet references and bone
// sources in the stream: unions carry their mode and the current payload
// only, composites each base complete, the sheet index a bare word.
TEST(EffectValues, SheetSettingAndBoneSourceLayouts) {
  RangeOrCurveSetting curveTiming;
  // Selects the curve without giving one, so the layout must show an absent curve as a false flag
  // and still write the fields after it.
  curveTiming.timing.mode = 1;
  BinaryKindRecord world;
  world.kind.value = 1;
  BoneSource bones;
  bones.value.mode = 1;
  bones.value.text = "label";
  bones.bonePrefix = "hand_";
  ChoicePair choices;
  choices.second.choice.value = 3;
  struct Case {
    const char* name;
    std::vector<uint8_t> written;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"timing by curve, no curve", Bytes(curveTiming), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0xaa4dd00cu);
         // The loop flag comes before the timing union and frameCount after it, so the payload
         // sits between the setting's own two fields: true, the union, then 256.
         w.WriteBool(true);
         w.WriteTag(0xbdad055fu);
         w.WriteInt(1);
         w.WriteTag(0x80ffd3c6u);
         w.WriteBool(false);  // no curve
         w.WriteFloat(0.0f);
         w.WriteFloat(256.0f);
       })},
      {"fresh timing by range", Bytes(RangeOrCurveSetting{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0xaa4dd00cu);
         w.WriteBool(true);
         w.WriteTag(0xbdad055fu);
         w.WriteInt(0);
         w.WriteTag(0xedb0c211u);
         // Four floats for the two ranges, rate and startFrame, which have no leads. The bool
         // after them is endsLife, still part of the range payload; 256 is back in the outer
         // record.
         for (int i = 0; i < 4; ++i) w.WriteFloat(0.0f);
         w.WriteBool(true);
         w.WriteFloat(256.0f);
       })},
      {"kind record", Bytes(world), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0xf3a0a611u);
         w.WriteTag(0x53f0b836u);
         w.WriteTag(1u);
       })},
      {"fresh planar record, every base complete", Bytes(PlanarSpec{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0x15d67988u);
         w.WriteTag(0xf3a0a611u);
         w.WriteTag(0x53f0b836u);
         w.WriteTag(0u);
         w.WriteTag(0x085cabe1u);
         // This lead belongs to the first two zeros, the pair; the other two are the bare rate
         // that follows it.
         w.WriteTag(0xb0a88567u);
         for (int i = 0; i < 4; ++i) w.WriteFloat(0.0f);
         w.WriteTag(0x81404d52u);
         // The third base has the opposite order: its bare range comes first and the pair with its
         // lead second.
         w.WriteFloat(DefaultRange.x);
         w.WriteFloat(DefaultRange.y);
         w.WriteTag(0xb0a88567u);
         w.WriteFloat(0.0f);
         w.WriteFloat(0.0f);
         w.WriteTag(0x6f6a392au);
         for (float f : {1.0f, 1.0f, 0.0f, 0.0f}) w.WriteFloat(f);
       })},
      {"choice pair", Bytes(choices), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0x7197af73u);
         WriteChoiceOnly(w, 0);
         WriteChoiceOnly(w, 3);
       })},
      {"fresh named choice pair", Bytes(NamedChoicePair{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0x3d330181u);
         w.WriteTag(0x4ca4aef2u);
         w.WriteString("");
         w.WriteTag(0xffffffffu);
         w.WriteTag(0x7197af73u);
         WriteChoiceOnly(w, 0);
         WriteChoiceOnly(w, 0);
       })},
      {"bone source by text", Bytes(bones), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0xcb88a169u);
         w.WriteTag(0x1221cf68u);
         w.WriteInt(1);
         w.WriteString("label");
         w.WriteString("hand_");  // no lead of its own
       })},
      {"fresh spawn source", Bytes(SpawnSource{}), Stream([](TaggedBinaryWriter& w) {
         w.WriteTag(0xe62b9226u);
         w.WriteInt(0);
         w.WriteTag(0x4a1530a5u);
         w.WriteTag(0x41467b85u);
         // A fresh term has kind 4 and a vector operand, hence mode 0 and three bare floats.
         w.WriteTag(4u);
         w.WriteTag(0x608371c2u);
         w.WriteInt(0);
         for (int i = 0; i < 3; ++i) w.WriteFloat(0.0f);
       })},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;

  // A bone source reads its prefix also after a text-or-term without a value.
  {
    // Mode -1 in the nested union means no payload follows, so the prefix comes directly after it.
    // The nested mode keeps its 0, and the outer record still reads on.
    const std::vector<uint8_t> bytes = Stream([](TaggedBinaryWriter& w) {
      w.WriteTag(0xcb88a169u);
      w.WriteTag(0x1221cf68u);
      w.WriteInt(-1);
      w.WriteString("spine_");
    });
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    BoneSource back;
    ASSERT_TRUE(ReadTagged(back, reader));
    EXPECT_EQ(back.value.mode, 0);
    EXPECT_EQ(back.bonePrefix.View(), "spine_");
  }
  // A pair and a composite stop at the first part whose lead is wrong and
  // keep what came before it.
  {
    std::vector<uint8_t> bytes = Bytes(choices);
    // Word 0 is the pair's lead and words 1 to 4 are the first union, so word 5 opens the second.
    // Flipping one bit is enough to make the hash wrong.
    bytes[4 * 5] ^= 1;  // the second union's lead
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    ChoicePair back;
    // Set to 2 so that the 0 expected below proves the first union was read from the stream before
    // the second one failed.
    back.first.choice.value = 2;
    EXPECT_FALSE(ReadTagged(back, reader));
    EXPECT_EQ(back.first.choice.value, 0);
    EXPECT_EQ(back.second.choice.value, 0);
  }
  {
    PlanarSpecShort written;
    written.kind.kind.value = 1;
    written.start.rate = {2.0f, 3.0f};
    std::vector<uint8_t> bytes = Bytes(written);
    // Words 0 to 3 are the composite's lead, the kind record's lead, the kind's lead and its
    // value; word 4 opens the start record. So the kind arrives as 1 while the rate stays 0
    // instead of becoming 2.
    bytes[4 * 4] ^= 1;  // the second base's lead
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    PlanarSpecShort back;
    EXPECT_FALSE(ReadTagged(back, reader));
    EXPECT_EQ(back.kind.kind.value, 1);
    EXPECT_EQ(back.start.rate.x, 0.0f);
  }
  // The sheet index is taken as it stands.
  {
    const std::vector<uint8_t> bytes = Stream([](TaggedBinaryWriter& w) {
      w.WriteTag(0x4ca4aef2u);
      w.WriteString("fire");
      // The largest positive int32 value, to show that the reader applies no upper limit to the
      // index.
      w.WriteTag(0x7fffffffu);
    });
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    NamedIndex back;
    ASSERT_TRUE(ReadTagged(back, reader));
    EXPECT_EQ(back.name.name.View(), "fire");
    EXPECT_EQ(back.index, 0x7fffffff);
  }
}

// Documents of the sheet settings and spawn sources: composites are one
// object of their bases' members, a selected alternative reads its own
// payload only, and what a document does not hold keeps its value.
TEST(EffectValues, SheetSettingAndSpawnSourceDocuments) {
  // A composite's members stand side by side in one object.
  {
    MemberDocument value;
    WriteToMember(PlanarSpecShort{}, value);
    ASSERT_EQ(MemberDocument::GetType(&value), MemberType::Object);
    std::vector<std::string> names;
    for (size_t i = 0; i < MemberDocument::GetSize(&value); ++i) {
      names.emplace_back(MemberDocument::GetMemberName(&value, i));
    }
    // The order counts in this comparison: bases go out in sequence, and the composite adds no
    // level of nesting. The member "change" is the start record's rate field.
    EXPECT_EQ(names, (std::vector<std::string>{"space", "initial", "change"}));
    MemberDocument pair;
    WriteToMember(NamedChoicePair{}, pair);
    names.clear();
    for (size_t i = 0; i < MemberDocument::GetSize(&pair); ++i) {
      names.emplace_back(MemberDocument::GetMemberName(&pair, i));
    }
    // The sheet reference and the pair are both flattened into the outer object, but the unions
    // inside the pair keep an object each, as the next check shows for "second".
    EXPECT_EQ(names, (std::vector<std::string>{"sheet", "index", "first", "second"}));
    EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(&pair, "second")), MemberType::Object);
  }
  // A timing curve that is null is a present null member and reads back null.
  {
    MemberDocument value;
    WriteToMember(CurveSpec{}, value);
    const MemberDocument* curve = MemberDocument::GetMember(&value, value_text::Curve);
    // Tells a member that is present and null from one that is missing, which would give a null
    // pointer here.
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(MemberDocument::GetType(curve), MemberType::Null);
    CurveSpec back;
    ReadFromMember(&value, back);
    EXPECT_FALSE(back.curve);
  }
  struct Case {
    const char* name;
    const char* text;
    std::function<void(const PlanarSpecShort&, const ChoiceOrCurveSetting&, const NamedChoicePair&,
                       const SpawnSource&)>
        check;
  };
  // Each document is read into all four holders (only the one it is meant
  // for finds its members); the holders start varied.
  const Case cases[] = {
      {"an unknown kind name keeps the kind and reading goes on", R"({"space": "Sideways", "change": [3, 4]})",
       [](const PlanarSpecShort& p, const ChoiceOrCurveSetting&, const NamedChoicePair&, const SpawnSource&) {
         // "Sideways" is no kind name, so the prepared 1 stays, and the rate after it is still
         // read as 3 and 4.
         EXPECT_EQ(p.kind.kind.value, 1);
         EXPECT_EQ(p.start.rate.x, 3.0f);
         EXPECT_EQ(p.start.rate.y, 4.0f);
       }},
      {"the custom timing reads its three members and keeps the choice",
       R"({"mode": "CustomTiming", "customTiming": {"loop": false, "frameCount": 8,
           "timing": {"mode": "Varying", "varying": {"startSpread": 2}}}})",
       [](const PlanarSpecShort&, const ChoiceOrCurveSetting& c, const NamedChoicePair&, const SpawnSource&) {
         EXPECT_EQ(c.mode, 1);
         // Selecting the custom payload leaves the choice at the prepared 2, so the inactive
         // alternative is not reset.
         EXPECT_EQ(c.choice.value, 2);
         EXPECT_FALSE(c.custom.loop);
         EXPECT_EQ(c.custom.frameCount, 8.0f);
         EXPECT_EQ(c.custom.timing.mode, 1);
         EXPECT_EQ(c.custom.timing.curve.startSpread, 2.0f);
       }},
      {"a sheet reference without its name keeps the name and reads the index",
       R"({"index": 5, "second": {"choice": "Ramp"}})",
       [](const PlanarSpecShort&, const ChoiceOrCurveSetting&, const NamedChoicePair& n, const SpawnSource&) {
         EXPECT_EQ(n.sheet.name.name.View(), "kept");
         EXPECT_EQ(n.sheet.index, 5);
         EXPECT_EQ(n.pair.second.choice.value, 3);
       }},
      {"a capsules payload with only its flag keeps the rest",
       R"({"mode": "Capsules", "onCapsules": {"flag": true}})",
       [](const PlanarSpecShort&, const ChoiceOrCurveSetting&, const NamedChoicePair&, const SpawnSource& s) {
         EXPECT_EQ(s.mode, 3);
         EXPECT_TRUE(s.capsules.flag);
         // Mode 1 was prepared in the holder, not given by the document: the capsules payload is
         // updated in place rather than rebuilt.
         EXPECT_EQ(s.capsules.value.mode, 1);
       }},
      {"the alternative without a value changes the mode only", R"({"mode": "External", "external": null})",
       [](const PlanarSpecShort&, const ChoiceOrCurveSetting&, const NamedChoicePair&, const SpawnSource& s) {
         EXPECT_EQ(s.mode, 4);
         EXPECT_EQ(s.capsules.value.mode, 1);
         EXPECT_EQ(s.bones.bonePrefix.View(), "hand_");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemberDocument value;
    ASSERT_TRUE(MemberDocument::ParseView(c.text, value));
    // Holders are made anew for each document so that one case cannot affect the next. The values
    // set here are the ones the checks expect to find kept, so the two must be changed together.
    PlanarSpecShort planar;
    planar.kind.kind.value = 1;
    ChoiceOrCurveSetting timing;
    timing.choice.value = 2;
    NamedChoicePair named;
    named.sheet.name.name = "kept";
    SpawnSource source;
    source.capsules.value.mode = 1;
    source.bones.bonePrefix = "hand_";
    ReadFromMember(&value, planar);
    ReadFromMember(&value, timing);
    ReadFromMember(&value, named);
    ReadFromMember(&value, source);
    c.check(planar, timing, named, source);
  }
  // The node tree: a selector naming the alternative without a value reads
  // nothing else; an empty table leaves a composite as it was.
  {
    DocumentTable table;
    table.SetChild(std::string_view(UnionSelectorKey), DocumentNode::FromString(value_text::ExternalMode));
    // Present although the selector names another alternative: the bones must stay byte for byte
    // as they were, which shows that the child is not read.
    table.SetChild(std::string_view("onBones"), DocumentNode());
    SpawnSource source;
    Vary(source);
    const std::vector<uint8_t> bones = Bytes(source.bones);
    ReadFromNode(table.ToNode(), source);
    EXPECT_EQ(source.mode, 4);
    EXPECT_EQ(Bytes(source.bones), bones);
    PlanarSpec planar;
    Vary(planar);
    const std::vector<uint8_t> before = Bytes(planar);
    ReadFromNode(DocumentTable().ToNode(), planar);
    EXPECT_EQ(Bytes(planar), before);
  }
}

// Point lists: an array gives the list its length, elements read in place;
// a node-tree table appends one point per entry and keeps the others.
TEST(EffectValues, PointListsResizeFromArraysAndAppendFromTables) {
  struct Case {
    const char* name;
    bool member;
    const char* text;
    size_t start;
    size_t expected;
    // An index past the end of the list, such as 9 for a list of two, means that no point reads
    // the value.
    size_t readAt;         // the point that reads value 4
    const char* readName;  // its name afterwards
  };
  // The expected lengths follow from the two rules. An array of two entries cuts five points to
  // two, while a node table with three entries turns two points into five, so its first entry
  // lands at index 2.
  const Case cases[] = {
      {"member array over five", true, R"({"points": [{"value": 4}, null]})", 5, 2, 0, "old"},
      {"member array over none", true, R"({"points": [{"value": 4}, {}]})", 0, 2, 0, ""},
      {"member object keeps the list", true, R"({"points": {"a": {"value": 4}}})", 2, 2, 9, nullptr},
      {"node array over two", false, "points = [{ value = 4 }, {}, {}]", 2, 3, 0, "old"},
      {"node table appends", false, "points = { a = { value = 4 }, b = {}, c = {} }", 2, 5, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PointsHolder holder;
    holder.points.resize(c.start);
    // Marks the points that existed before the read, so an element read in place can be told from
    // a newly made one.
    for (NamedPoint& p : holder.points) p.name = "old";
    if (c.member) {
      MemberDocument value;
      ASSERT_TRUE(MemberDocument::ParseView(c.text, value));
      ReadFromMember(&value, holder);
    } else {
      DocumentNode node;
      DocumentTextError error;
      ASSERT_TRUE(ParseDocumentText(c.text, node, error)) << error.message.CStr();
      ReadFromNode(node, holder);
    }
    // An assertion rather than an expectation, since the loop below means nothing for a list of
    // the wrong length. It returns from the whole test, so the remaining cases are not run.
    ASSERT_EQ(holder.points.size(), c.expected);
    for (size_t i = 0; i < holder.points.size(); ++i) {
      const NamedPoint& p = holder.points[i];
      // Points other than the one at readAt must show the default of 1, whether they were there
      // before or were added.
      EXPECT_EQ(p.value1, i == c.readAt ? 4.0f : 1.0f) << i;
      EXPECT_EQ(p.value2, 0.0f) << i;
      if (i == c.readAt) {
        // Compared at readAt alone, so the null name of the case without such a point is not used.
        EXPECT_EQ(p.name.View(), c.readName);
      }
    }
  }
}

}  // namespace
}  // namespace engine
