#include "effects/records/shape_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "record_round_trip.h"

namespace engine::effects {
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
  node.GetTable().SetChild(std::string_view("floatOrCurve"), choice.ToNode());
  ShapeMainSettingsParams read;
  read.floatOrCurve.mode = 1;
  ReadFromNode(node, read);
  EXPECT_EQ(read.floatOrCurve.mode, 1);
  EXPECT_EQ(read.shapeValueC, 5.0f);
  EXPECT_TRUE(read.flaggedLimit.valueFlag);
}

}  // namespace
}  // namespace engine::effects
