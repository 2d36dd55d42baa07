#include "effects/records/shape_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "record_round_trip.h"

namespace engine {
namespace {

using namespace test;

ColorCurveRef Colours() {
  auto* curve = new ColorCurve();
  curve->keys = {{0.0f, Vector4{1, 0, 0, 1}}, {1.0f, Vector4{0, 0, 1, 0.5f}}};
  return ColorCurveRef::Adopt(curve);
}

KeyframeCurveRange Keyed() {
  KeyframeCurveRange curve;
  curve.curve.keys = {{0.0f, 2.0f}, {1.0f, 3.0f}};
  curve.scale = Float2{0.5f, 4.0f};
  return curve;
}

ShapeMainSettingsParams Varied() {
  ShapeMainSettingsParams r;
  r.shapeFlagA = true;
  r.flagC = true;
  r.shapeFlagD = false;
  r.textureColor.value = 1;
  r.shapeValueA = 2.0f;
  r.colorOrCurve = Colours();
  r.shapeValueB = -3.0f;
  r.floatOrCurve.mode = 1;
  r.floatOrCurve.valueCurve = Keyed();
  r.floatOrCurve.valueRange = FloatPair{0.25f, 0.75f};
  r.shapeValueC = 5.0f;
  r.shapeValueE = 0.5f;
  r.shapeCurveChoice.mode = 1;
  r.shapeCurveChoice.curve = Curve(0.0f, 1.0f);
  r.shapeValueF = 7.0f;
  r.coefE = 0.125f;
  r.twoWayValue.value = 1;
  r.reference.sheet.name.name = "sheet";
  r.shapeRange = Float2{-1.0f, 2.0f};
  r.shapeFlagE = true;
  r.referenceRange.flag = true;
  r.flaggedValues = TwoFlaggedFloatsParams{0.2f, true, 0.3f, false};
  r.flaggedLimit = FlaggedValueParams{true, 9.0f};
  return r;
}

TEST(ShapeRecords, NewRecordsHoldTheirDefaults) {
  const ShapeMainSettingsParams r;
  EXPECT_TRUE(!r.shapeFlagA && !r.shapeFlagB && !r.flagC && r.shapeFlagD && !r.shapeFlagE);
  EXPECT_EQ(r.textureColor.value, 0);
  EXPECT_EQ(r.twoWayValue.value, 0);
  for (float one : {r.shapeValueA, r.shapeValueB, r.shapeValueD, r.shapeValueF}) EXPECT_EQ(one, 1.0f);
  for (float zero : {r.shapeValueC, r.shapeValueE, r.coefE}) EXPECT_EQ(zero, 0.0f);
  EXPECT_EQ(r.colorOrCurve.Get(), nullptr);
  EXPECT_EQ(r.floatOrCurve.mode, 0);
  EXPECT_EQ(r.floatOrCurve.valueRange.min, 1.0f);
  EXPECT_EQ(r.floatOrCurve.valueRange.max, 1.0f);
  EXPECT_EQ(r.shapeCurveChoice.mode, 0);
  EXPECT_EQ(r.flaggedLimit.flaggedValue, -1.0f);
  EXPECT_FALSE(r.flaggedLimit.valueFlag);
}

// Every record in every form, the choice in both its modes; every prefix of
// the stream fails.
TEST(ShapeRecords, EveryRecordRoundTripsInEveryForm) {
  const ShapeMainSettingsParams main = Varied();
  CheckRoundTripsOf(main, "main settings", false);
  CheckPrefixesOf(main, "main settings");
  ShapeMainSettingsParams ranged = main;
  ranged.floatOrCurve.mode = 0;
  CheckRoundTripsOf(ranged, "main settings, range", false);
  for (int32_t mode : {0, 1}) {
    RangeOrKeyframeParams choice = main.floatOrCurve;
    choice.mode = mode;
    CheckRoundTripsOf(choice, "range or keyframe", false);
    CheckPrefixesOf(choice, "range or keyframe");
  }
  CheckRoundTripsOf(main.flaggedValues, "two flagged floats", true);
  CheckRoundTripsOf(main.flaggedLimit, "flagged value", true);
  TextureScalarsParams texture;
  texture.reference.name = "noise";
  texture.textureScaleA = 2.0f;
  texture.textureScaleB = -1.0f;
  texture.shapeFlagE = true;
  CheckRoundTripsOf(texture, "texture scalars", true);
  CheckPrefixesOf(texture, "texture scalars");
}

std::vector<uint8_t> Stream(const std::function<void(TaggedBinaryWriter&)>& write) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  write(writer);
  const uint8_t* data = static_cast<const uint8_t*>(stream.Data());
  return std::vector<uint8_t>(data, data + stream.ByteSize());
}

size_t Find(const std::vector<uint8_t>& bytes, uint32_t word) {
  uint8_t pattern[4];
  std::memcpy(pattern, &word, 4);
  return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), pattern, pattern + 4) - bytes.begin());
}

TEST(ShapeRecords, TheStreamHasItsFixedLeadsAndOrder) {
  const std::vector<uint8_t> bytes = Bytes(ShapeMainSettingsParams{});
  // The lead, four bools, then the colour source's lead and value.
  const std::vector<uint8_t> head = Stream([](TaggedBinaryWriter& w) {
    w.WriteTag(0x68544446u);
    for (bool flag : {false, false, false, true}) w.WriteBool(flag);
    w.WriteTag(0xd8e2faf6u);
    w.WriteInt(0);
    w.WriteFloat(1.0f);
  });
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  size_t last = 0;
  for (uint32_t lead : {0x69f5730eu, 0xb0a88567u, 0xdb874f0au, 0x2708ab38u, 0x79aac236u, 0xa69ec3b8u,
                        0xd46597dfu, 0x739f5058u}) {
    const size_t at = Find(bytes, lead);
    EXPECT_LT(at, bytes.size()) << std::hex << lead;
    EXPECT_GT(at, last) << std::hex << lead;  // in the stored order
    last = at;
  }
  EXPECT_EQ(Bytes(FlaggedValueParams{}), Stream([](TaggedBinaryWriter& w) {
              w.WriteTag(0x739f5058u);
              w.WriteBool(false);
              w.WriteFloat(-1.0f);
            }));
  TextureScalarsParams texture;
  texture.reference.name = "noise";
  EXPECT_EQ(Bytes(texture), Stream([](TaggedBinaryWriter& w) {
              w.WriteTag(0x24505e8fu);
              w.WriteString("noise");
              w.WriteFloat(0.0f);
              w.WriteFloat(0.0f);
              w.WriteBool(false);
            }));
}

// A choice stored with kind -1 keeps the choice it had, and the next word is
// the next field.
TEST(ShapeRecords, AChoiceOfKindMinusOneKeepsThePreviousOne) {
  ShapeMainSettingsParams written;
  written.shapeValueC = 6.5f;
  std::vector<uint8_t> bytes = Bytes(written);
  const size_t lead = Find(bytes, 0x69f5730eu);
  ASSERT_LT(lead, bytes.size());
  // kind 0 and the range's form (lead, min, max) become kind -1.
  const uint32_t minusOne = 0xffffffffu;
  std::memcpy(&bytes[lead + 4], &minusOne, 4);
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(lead + 8), bytes.begin() + static_cast<std::ptrdiff_t>(lead + 20));
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  ShapeMainSettingsParams back = Varied();
  ASSERT_TRUE(ReadTagged(back, reader));
  EXPECT_EQ(in.Remaining(), 0);
  EXPECT_EQ(back.floatOrCurve.mode, 1);
  EXPECT_EQ(back.floatOrCurve.valueCurve.curve.keys.size(), 2u);
  EXPECT_EQ(back.shapeValueC, 6.5f);
}

TEST(ShapeRecords, DocumentRulesOfTheCurveAndTheChoice) {
  // A null colour member keeps the curve; another present member replaces it.
  ShapeMainSettingsParams kept = Varied();
  MemberDocument value;
  WriteToMember(ShapeMainSettingsParams{}, value);
  ReadFromMember(&value, kept);
  EXPECT_NE(kept.colorOrCurve.Get(), nullptr);
  MemberDocument::SetMember(&value, "colorOrCurve", MemberDocument::FromCString("x"));
  WriteToMember(Varied(), value);
  ShapeMainSettingsParams replaced;
  ReadFromMember(&value, replaced);
  ASSERT_NE(replaced.colorOrCurve.Get(), nullptr);
  EXPECT_EQ(replaced.colorOrCurve->keys.size(), 2u);

  // An unknown kind text leaves the choice, and the fields after it are read.
  DocumentNode node;
  WriteToNode(Varied(), node);
  DocumentTable choice;
  choice.SetChild(std::string_view(UnionSelectorKey), DocumentNode::FromString("Sideways"));
  // (A view of the written node shares its table: a change goes to a copy,
  // which is what is read.)
  DocumentTable table = node.GetTable();
  table.SetChild(std::string_view("floatOrCurve"), choice.ToNode());
  ShapeMainSettingsParams read;  // kind 0, where the written choice has kind 1
  ReadFromNode(table.ToNode(), read);
  EXPECT_EQ(read.floatOrCurve.mode, 0);
  EXPECT_EQ(read.shapeValueC, 5.0f);
  EXPECT_TRUE(read.flaggedLimit.valueFlag);
}

ShapeSettingsParams VariedSettings() {
  ShapeSettingsParams r;
  r.settingA = 3.0f;
  r.settingE = -2.0f;
  r.settingRange = Float2{0.5f, 2.0f};
  r.vectorPair.flag = true;
  r.vectorPair.pairVector = Float3{1, 2, 3};
  r.vectorPair.pairMode.value = 1;
  r.settingMode.value = 1;
  r.settingCurve = Curve(1.0f, 0.0f);
  r.settingFlag = true;
  r.appearance.nameRangeOption.objectName = "spark";
  r.appearance.nameRangeOption.countValue = 7;
  r.appearance.nameRangeOption.wrappedFlaggedFloat.vectorE.multiplier = 3.0f;
  r.appearance.nameOptionB.objectName = "b";
  r.appearance.nameColorOption.modeA.value = 1;
  r.appearance.nameColorOption.textureColor.texture.name = "smoke";
  r.appearance.nameColorOption.textureColor.textureDualRange.textureRange.reference.name = "mask";
  r.appearance.nameColorOption.textureColor.colorB = Color{0.5f, 0.0f, 1.0f, 0.25f};
  r.appearance.nameCountOption.countValue = -4;
  r.appearance.nameOptionD.objectName = "";
  return r;
}

ShapeMotionParams VariedMotion() {
  ShapeMotionParams r;
  r.vectorC = Float3{0, -9.8f, 0};
  r.valueM.constantValue = 2.0f;
  r.valueM.factorCurve = Curve(0.0f, 1.0f);
  r.motionCurve = Curve(1.0f, 2.0f);
  r.sources.resize(3);
  r.sources[0].sourceName = "wind";
  r.sources[1].mode = 1;
  r.sources[1].sourceValue.floatSource.mode = 1;
  r.sources[1].sourceValue.floatSource.numberValue = 4.0f;
  r.sources[1].sourceValue.vectorSource.mode = 1;
  r.sources[1].sourceValue.vectorSource.vectorLiteral = Float3{1, 0, 0};
  r.sources[1].sourceValue.pairVector.valueRange.multiplier = 0.5f;
  r.sources[1].sourceValue.sourceValueB = 6.0f;
  r.sources[2].mode = 1;
  r.sources[2].sourceValue.vectorSource.vectorName = "up";
  return r;
}

TEST(ShapeRecords, SettingsAndMotionBlocksRoundTripInEveryForm) {
  const ShapeSettingsParams fresh;
  EXPECT_EQ(fresh.settingA, -1.0f);
  EXPECT_EQ(fresh.settingC, 8.0f);
  EXPECT_EQ(fresh.vectorPair.multiplier.y, 1.0f);
  EXPECT_EQ(fresh.vectorPair.multiplier.z, 0.0f);
  EXPECT_EQ(fresh.appearance.nameRangeOption.countValue, 2);
  EXPECT_EQ(fresh.appearance.nameColorOption.textureColor.scalarD, 0.75f);
  EXPECT_EQ(fresh.appearance.nameColorOption.textureColor.textureDualRange.textureRange.scalarA, 0.001f);
  EXPECT_NE(fresh.appearance.nameOptionA.objectName.View(), fresh.appearance.nameOptionB.objectName.View());
  EXPECT_TRUE(ShapeMotionParams{}.sources.empty());
  for (int32_t kind = 0; kind < ShapeAppearanceParams::ModeCount; ++kind) {
    ShapeSettingsParams settings = VariedSettings();
    settings.appearance.mode = kind;
    const std::string name = "settings, appearance " + std::to_string(kind);
    CheckRoundTripsOf(settings, name.c_str(), false);
  }
  CheckPrefixesOf(VariedSettings(), "settings");
  CheckRoundTripsOf(VariedMotion(), "motion", false);
  CheckPrefixesOf(VariedMotion(), "motion");
  // The counts of the choices (no appearance, no pair) live in the stream
  // only: the documents write nothing for them.
  ShapeSettingsParams noMesh = VariedSettings();
  noMesh.appearance.mode = ShapeAppearanceParams::ModeCount;
  ShapeMotionParams noPair = VariedMotion();
  noPair.sources[1].sourceValue.pairVector.mode = 1;
  ShapeSettingsParams settingsBack;
  ReadBack(noMesh, settingsBack, Format::TaggedBinary);
  EXPECT_EQ(Bytes(settingsBack), Bytes(noMesh));
  ShapeMotionParams motionBack;
  ReadBack(noPair, motionBack, Format::TaggedBinary);
  EXPECT_EQ(Bytes(motionBack), Bytes(noPair));
  EXPECT_EQ(motionBack.sources[1].sourceValue.pairVector.mode, 1);
}

// A source given by value is stored word by word: its own lead and kind,
// the value's lead, the three choices each with its lead and kind (the pair
// and its number only when the third choice holds them), then the two values.
TEST(ShapeRecords, ASourceByValueIsStoredWordByWord) {
  for (const int32_t pairKind : {0, 1}) {
    TextOrSourceParams source;
    source.mode = 1;
    SourceParams& value = source.sourceValue;
    value.floatSource.mode = 1;
    value.floatSource.numberValue = 4.0f;
    value.vectorSource.mode = 0;
    value.vectorSource.vectorName = "up";
    value.pairVector.mode = pairKind;
    value.pairVector.valueRange.constantValue = Float2{1.0f, 2.0f};
    value.pairVector.valueRange.multiplier = 0.5f;
    value.sourceValueA = 2.5f;
    value.sourceValueB = 6.0f;
    const std::vector<uint8_t> expected = Stream([pairKind](TaggedBinaryWriter& w) {
      w.WriteTag(0x40bdd21eu);
      w.WriteInt(1);
      w.WriteTag(0xa6b3d281u);
      w.WriteTag(0x5d47b4d1u);
      w.WriteInt(1);
      w.WriteFloat(4.0f);
      w.WriteTag(0xbf595838u);
      w.WriteInt(0);
      w.WriteString("up");
      w.WriteTag(0x5e35fe58u);
      w.WriteInt(pairKind);
      if (pairKind == 0) {
        w.WriteTag(0xe704c8ddu);
        w.WriteFloat(1.0f);
        w.WriteFloat(2.0f);
        w.WriteFloat(0.5f);
      }
      w.WriteFloat(2.5f);
      w.WriteFloat(6.0f);
    });
    EXPECT_EQ(Bytes(source), expected) << pairKind;
    TextOrSourceParams back;
    ReadBack(source, back, Format::TaggedBinary);
    EXPECT_EQ(back.mode, 1);
    EXPECT_EQ(back.sourceValue.sourceValueB, 6.0f);
    EXPECT_EQ(back.sourceValue.pairVector.mode, pairKind);
  }
}

TEST(ShapeRecords, MotionSourcesInTheStream) {
  // An empty pair choice is its lead and its kind alone.
  OptionalPairParams none;
  none.mode = 1;
  EXPECT_EQ(Bytes(none), Stream([](TaggedBinaryWriter& w) {
              w.WriteTag(0x5e35fe58u);
              w.WriteInt(1);
            }));
  // A count of 0 empties the list; a longer list is made of new elements.
  ShapeMotionParams back = VariedMotion();
  {
    const std::vector<uint8_t> empty = Bytes(ShapeMotionParams{});
    MemoryStream in(empty.data(), empty.size());
    TaggedBinaryReader reader(in);
    ASSERT_TRUE(ReadTagged(back, reader));
    EXPECT_TRUE(back.sources.empty());
  }
  // An element of kind -1 keeps a new element's defaults; the next is read.
  const std::vector<uint8_t> bytes = Stream([](TaggedBinaryWriter& w) {
    w.WriteTag(0x7c3c7d0cu);
    for (int i = 0; i < 3; ++i) w.WriteFloat(0.0f);
    w.WriteTag(0xa578ac61u);
    w.WriteFloat(0.0f);
    WriteTaggedField(FloatCurveRef(), w);
    WriteTaggedField(FloatCurveRef(), w);
    w.WriteTag(2);
    w.WriteTag(0x40bdd21eu);
    w.WriteInt(-1);
    w.WriteTag(0x40bdd21eu);
    w.WriteInt(0);
    w.WriteString("gust");
  });
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  ASSERT_TRUE(ReadTagged(back, reader));
  EXPECT_EQ(in.Remaining(), 0);
  ASSERT_EQ(back.sources.size(), 2u);
  EXPECT_EQ(back.sources[0].sourceName.View(), TextOrSourceParams{}.sourceName.View());
  EXPECT_EQ(back.sources[1].sourceName.View(), "gust");
  // A wrong nested lead fails the block.
  std::vector<uint8_t> broken = Bytes(VariedSettings());
  const size_t pair = Find(broken, 0x7652522fu);
  ASSERT_LT(pair, broken.size());
  broken[pair] ^= 1u;
  MemoryStream bad(broken.data(), broken.size());
  TaggedBinaryReader badReader(bad);
  ShapeSettingsParams settings;
  EXPECT_FALSE(ReadTagged(settings, badReader));
  EXPECT_EQ(settings.settingA, 3.0f);  // read before the failure
}

// The appearance stores its kind and the chosen alternative alone; a kind
// outside the alternatives is kept as read and stores nothing past itself.
TEST(ShapeRecords, TheAppearanceStoresItsKindAndTheChosenAlternativeOnly) {
  EXPECT_EQ(Bytes(ShapeAppearanceParams{}), Stream([](TaggedBinaryWriter& w) {
              w.WriteTag(0x2cb8fbcfu);
              w.WriteInt(0);
              w.WriteTag(0x5b807591u);
              w.WriteString("nameRangeOption");
              w.WriteFloat(0.0f);
              w.WriteTag(0x439f481eu);
              w.WriteTag(0);
              w.WriteTag(2);
              w.WriteTag(0x51f3c03au);
              w.WriteTag(0x69e27270u);
              w.WriteTag(0xb0a88567u);
              for (float f : {0.0f, 0.0f, 1.0f, 0.0f}) w.WriteFloat(f);
            }));
  // Each default name is the key of its option (NameParamsB has its own).
  const ShapeAppearanceParams fresh;
  EXPECT_EQ(fresh.nameOptionA.objectName.View(), "nameOptionA");
  EXPECT_EQ(fresh.nameOptionC.objectName.View(), "nameOptionC");
  EXPECT_EQ(fresh.nameOptionD.objectName.View(), "nameOptionD");
  EXPECT_EQ(fresh.nameCountOption.objectName.View(), "nameCountOption");

  struct Case {
    int32_t kind;
    const char* name;  // the payload of kind 2, or null
    bool accepted;
    int32_t kindAfter;
  };
  const Case cases[] = {
      {-1, nullptr, true, 3},     // nothing read past the kind; the record stays
      {9, nullptr, true, 9},      // kept as read, no payload
      {2, "fresh", true, 2},      // only the second name-only alternative
      {2, nullptr, false, 2},     // its lead missing: the kind is stored already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << (c.name ? c.name : ""));
    const std::vector<uint8_t> bytes = Stream([&c](TaggedBinaryWriter& w) {
      w.WriteTag(0x2cb8fbcfu);
      w.WriteInt(c.kind);
      if (c.name != nullptr) {
        w.WriteTag(0x2caa0295u);
        w.WriteString(c.name);
      } else if (!c.accepted) {
        w.WriteTag(0x92efd12au);
      }
      w.WriteTag(0x5eedu);  // the holder's next word
    });
    ShapeAppearanceParams back = VariedSettings().appearance;
    back.mode = 3;
    const ShapeAppearanceParams before = back;
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_EQ(ReadTagged(back, reader), c.accepted);
    EXPECT_EQ(back.mode, c.kindAfter);
    if (c.accepted) {
      EXPECT_EQ(in.Remaining(), 4);
    }
    EXPECT_EQ(back.nameOptionB.objectName.View(), c.name ? std::string_view(c.name) : before.nameOptionB.objectName.View());
    EXPECT_EQ(Bytes(back.nameRangeOption), Bytes(before.nameRangeOption));
    EXPECT_EQ(Bytes(back.nameColorOption), Bytes(before.nameColorOption));
    EXPECT_EQ(Bytes(back.nameCountOption), Bytes(before.nameCountOption));
  }

  // Written back, kind 9 is the lead and the kind alone, an empty table in
  // the node tree and nothing in the member document; the count (7) leaves
  // the node as it was.
  ShapeAppearanceParams unknown;
  unknown.mode = 9;
  EXPECT_EQ(Words(Bytes(unknown)), (std::vector<uint32_t>{0x2cb8fbcfu, 9u}));
  DocumentNode node = DocumentNode::FromInt(7);
  WriteToNode(unknown, node);
  ASSERT_TRUE(IsTableNode(node));
  EXPECT_EQ(node.GetTable().GetCount(), 0);
  MemberDocument value;
  WriteToMember(unknown, value);
  EXPECT_EQ(MemberDocument::GetType(&value), MemberType::Null);
  ShapeAppearanceParams count;
  count.mode = ShapeAppearanceParams::ModeCount;
  DocumentNode untouched = DocumentNode::FromInt(7);
  WriteToNode(count, untouched);
  int32_t stayed = 0;
  EXPECT_TRUE(untouched.ReadInt(stayed));
  EXPECT_EQ(stayed, 7);

  // A document without a kind reads the current kind's alternative; an
  // unknown kind text ends the reader.
  DocumentTable option;
  option.SetChild(std::string_view("objectName"), DocumentNode::FromString("spark"));
  DocumentTable table;
  table.SetChild(std::string_view("nameRangeOption"), option.ToNode());
  ShapeAppearanceParams read;
  ReadFromNode(table.ToNode(), read);
  EXPECT_EQ(read.mode, 0);
  EXPECT_EQ(read.nameRangeOption.objectName.View(), "spark");
  table.SetChild(std::string_view(UnionSelectorKey), DocumentNode::FromString("Sideways"));
  ShapeAppearanceParams kept;
  ReadFromNode(table.ToNode(), kept);
  EXPECT_EQ(kept.nameRangeOption.objectName.View(), "nameRangeOption");
}

// The texture layers nest with a lead at each level; a wrong innermost lead
// fails the whole record and leaves what follows it.
TEST(ShapeRecords, TextureLayersNestWithTheirLeads) {
  TextureColorParams varied;
  varied.flag = true;
  varied.texture.name = "smoke";
  varied.textureDualRange.reference.name = "mask";
  varied.textureDualRange.textureRange.reference.name = "noise";
  varied.scalarC = 5.0f;
  varied.colorA = Color{0.5f, 0.25f, 0.0f, 1.0f};
  varied.scalarI = 3.0f;
  // A new record read over a varied one restores every default, the three
  // empty names included.
  TextureColorParams restored = varied;
  ReadBack(TextureColorParams{}, restored, Format::TaggedBinary);
  EXPECT_EQ(Bytes(restored), Bytes(TextureColorParams{}));
  EXPECT_TRUE(restored.textureDualRange.textureRange.reference.name.Empty());

  std::vector<uint8_t> bytes = Bytes(TextureColorParams{});
  const size_t outer = Find(bytes, 0xa2a31557u);
  const size_t middle = Find(bytes, 0x596e5706u);
  const size_t inner = Find(bytes, 0xe30f13d3u);
  EXPECT_EQ(outer, 0u);
  EXPECT_LT(middle, inner);
  ASSERT_LT(inner, bytes.size());
  const uint32_t other = 0x12345678u;
  std::memcpy(&bytes[inner], &other, 4);
  TextureColorParams broken = varied;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  EXPECT_FALSE(ReadTagged(broken, reader));
  EXPECT_EQ(broken.scalarC, 5.0f);
  EXPECT_EQ(broken.colorA.y, 0.25f);
  EXPECT_EQ(broken.scalarI, 3.0f);
  EXPECT_EQ(broken.textureDualRange.textureRange.reference.name.View(), "noise");

  // A null reference member keeps the name; the material's texture has a
  // key of its own, so a top-level `reference` does not fill it.
  MemberDocument object = MemberDocument::NewObject();
  MemberDocument::SetMember(&object, "reference", MemberDocument::NewNull());
  TextureDualRangeParams dual;
  dual.reference.name = "keep";
  ReadFromMember(&object, dual);
  EXPECT_EQ(dual.reference.name.View(), "keep");
  MemberDocument::SetMember(&object, "reference", MemberDocument::FromCString("stone"));
  TextureColorParams material;
  ReadFromMember(&object, material);
  EXPECT_TRUE(material.texture.name.Empty());
  ReadFromMember(&object, dual);
  EXPECT_EQ(dual.reference.name.View(), "stone");
}

}  // namespace
}  // namespace engine
