/*
 * Checks the table that ties a 32-bit hash, the lead, to a record type, and the checks that
 * compare such a lead with the next word of a tagged stream. The tests go from lookup by hash,
 * through a stream holding the registered leads in table order, to a whole record read by
 * ReadTagged. They separate two outcomes: a lone check on a foreign lead just answers false, while
 * a record read that meets one fails the reader with an error.
 */
#include "effects/records/value_leads.h"

#include <gtest/gtest.h>

#include <string>

#include "effects/records/effect_values.h"

namespace engine {
namespace {

// Leads as the stored assets carry them.
TEST(ValueLeads, HashToRecordType) {
  struct Case {
    uint32_t hash;
    const char* type;
  };
  const Case cases[] = {
      {0x8c5c7a89u, "ColorResourceKind"}, {0x41467b85u, "TermKind"},        {0xab78d1a6u, "ValueChoice"},
      {0xb0a88567u, "FloatPair"},         {0x2ea5c901u, "CurveFlagRange"},  {0xdb874f0au, "FloatOrCurve"},
      {0x2f9f5f19u, "FloatPairOrCurveFlagRange"}, {0x5eb153a0u, "TextureSheetEntry"},
      {0x56511528u, "ColorResourceBlock"},
      {0x608371c2u, "Vector3OrScalar"},   {0xe0833268u, "AltTermOrFlag"},   {0xbdad055fu, "RangeOrCurve"},
      {0x15d67988u, "PlanarSpec"},        {0x81f3af01u, "ChoiceOnly"},      {0x7197af73u, "ChoicePair"},
      {0x79aac236u, "NamedPlanarSettingPair"}, {0x3d330181u, "NamedChoicePair"},
      {0xe62b9226u, "SpawnSource"},       {0x00000000u, "EmptyRecord"},
      {0x4de1b698u, "NamedPoint"},
      {0x2f47cf5au, "ItemSwitch"}, {0x90732c82u, "ItemPlacement"}, {0x8128111du, "ItemShape"},
      {0xd8e2faf6u, "ShapeColorSource"}, {0x2708ab38u, "ShapeFadeTarget"}, {0xd46597dfu, "TwoFlaggedFloatsParams"},
      {0x739f5058u, "FlaggedValueParams"}, {0x69f5730eu, "RangeOrKeyframeParams"},
      {0x24505e8fu, "TextureScalarsParams"}, {0x68544446u, "ShapeMainSettingsParams"},
      {0xa2a31557u, "TextureColorParams"}, {0x2caa0295u, "NameOnlyParams"}, {0x2cb8fbcfu, "ShapeAppearanceParams"},
      {0x4797cfb1u, "ShapeSettingsParams"}, {0x7c3c7d0cu, "ShapeMotionParams"}, {0x40bdd21eu, "TextOrSourceParams"},
      {0x5e35fe58u, "OptionalPairParams"}, {0xf1f31d12u, "ShapePairMode"}, {0x439f481eu, "ShapeCountSign"},
  };
  for (const Case& c : cases) {
    const ValueLead* lead = FindValueLead(c.hash);
    ASSERT_NE(lead, nullptr) << std::hex << c.hash;
    EXPECT_STREQ(lead->typeName, c.type);
  }
  EXPECT_EQ(FindValueLead(0x12345678u), nullptr);
  // The two halves share no bits, so their combination sets all 32; NoTypeHash in front passes the
  // second hash through unchanged.
  EXPECT_EQ(TemplateTypeHash(0x0000ffffu, 0xffff0000u), 0xffffffffu);
  EXPECT_EQ(TemplateTypeHash(NoTypeHash, 0x1234u), 0x1234u);
}

TEST(ValueLeads, AStreamOfEveryLeadReadsBackInOrder) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  for (const ValueLead& lead : ValueLeads()) writer.WriteTag(lead.hash);
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  // A matching check must also consume its word. If one left it in place, the next lead would be
  // compared with the wrong word and Remaining would not end at 0.
  for (const ValueLead& lead : ValueLeads()) EXPECT_TRUE(lead.check(reader)) << lead.typeName;
  EXPECT_EQ(in.Remaining(), 0);

  // A check that meets another lead answers false and leaves the stream usable.
  const uint32_t words[] = {0x8c71424cu, 0u};
  // 0x8c71424c is not FloatPair's 0xb0a88567. The failed check still moves past it, so the
  // EmptyRecord check meets the second word, 0, which is its own lead.
  MemoryStream other(words, sizeof(words));
  TaggedBinaryReader otherReader(other);
  EXPECT_FALSE(TypeHashCheck<FloatPair>(otherReader));
  EXPECT_FALSE(otherReader.Failed());
  EXPECT_TRUE(TypeHashCheck<EmptyRecord>(otherReader));
}

// A record led by another type's hash fails the stream, naming that hash,
// and the nested record after it is not misread.
TEST(ValueLeads, AForeignLeadFailsTheReadWithItsHash) {
  const uint32_t words[] = {0x4a1530a5u, 0x39afa164u, 1u};  // a VectorTerm whose kind carries SixWayKind's lead
  MemoryStream in(words, sizeof(words));
  TaggedBinaryReader reader(in);
  VectorTerm term;
  EXPECT_FALSE(ReadTagged(term, reader));
  EXPECT_TRUE(reader.Failed());
  EXPECT_NE(std::string(reader.GetError()).find("0x39afa164"), std::string::npos) << reader.GetError();
  // The third word, 1, would be the kind's value if reading went on past the foreign lead; 4 shows
  // that it was not taken.
  EXPECT_EQ(term.kind.value, 4);
}

}  // namespace
}  // namespace engine
