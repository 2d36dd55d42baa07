/*
 * Checks the table behind SecondSetLeads, whose entries pair a record type's leading hash with its
 * name and a check that reads the hash from a binary stream. One test looks entries up by hash,
 * one writes all the hashes to a stream and runs the checks over it, and one compares the table
 * with a written-out list. Several types can share a hash, so the table holds duplicates and the
 * tests count entries, not distinct hashes.
 */
#include "effects/ribbons/record_set_leads.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/document/tagged_binary.h"
#include "engine/stream.h"

namespace engine {
namespace {

TEST(SecondSetLeads, ChainedLevelsAndNestedRecords) {
  struct Case {
    uint32_t hash;
    const char* type;
  };
  const Case cases[] = {
      {0x5b81557eu, "EffectDescriptorBase"}, {0xdddd07e8u, "EffectModuleDescriptor"},
      {0xef71048eu, "ParticleSystemDescriptor"}, {0xcdcc39f7u, "RibbonSettings"},
      {0x81581437u, "TrailSettings"},        {0xbf4146a3u, "LightningSettings"},
      {0x9dcc147fu, "BeamSettings"},         {0x5e8b3ae9u, "BallisticArcSettings"},
      {0xb43f74c0u, "SweptRibbonSettings"},  {0x64c80bf0u, "BoltFloatOrCurve"},
      {0x40bdd21eu, "TextOrSourceParams"},   {0x2caa0295u, "NameParamsA"},
      {0x68544446u, "ShapeMainSettingsParams"}, {0xa70072aeu, "BranchEnd"},
      {0x439f481eu, "ShapeCountSign"},      {0xaddbaaaau, "EntryTableModuleDescriptor"},
      {0x00000000u, "EntryDescriptorBase"}, {0x09e8d38cu, "EntryDescriptor"},
      {0xdc3653c1u, "NamedModuleListDescriptor"}, {0xfd2993c1u, "CompoundEffectDescriptor"},
      {0xcb346d2du, "ParticleStateModuleDescriptor"}, {0xc21d4849u, "ParticleTrailDescriptor"},
      {0x0386974fu, "SwitchedFloatPairParams"}, {0x3fef25f1u, "TwoWayEnumF"},
      {0x32a03147u, "EffectModuleSetDescriptor"}, {0xcba996d9u, "FourWayEnum"},
  };
  for (const Case& c : cases) {
    // Absence is a null pointer, not a hash of 0: 0x00000000 is an entry like the others. For a
    // shared hash one entry is returned, as with 0xcdcc39f7, which gives RibbonSettings although
    // the table holds it twice.
    const ValueLead* lead = FindSecondSetLead(c.hash);
    ASSERT_NE(lead, nullptr) << std::hex << c.hash;
    EXPECT_STREQ(lead->typeName, c.type);
  }
  EXPECT_EQ(FindSecondSetLead(0x12345678u), nullptr);
  // The manual ribbon's kind has the constant 0: its lead is the common one.
  int32_t common = 0;
  for (const ValueLead& lead : SecondSetLeads()) common += lead.hash == 0xcdcc39f7u ? 1 : 0;
  EXPECT_EQ(common, 2);
  // The size counts duplicates, so a new entry changes it even when its hash is already there.
  EXPECT_EQ(SecondSetLeads().size(), 91u);
}

TEST(SecondSetLeads, AStreamOfEveryLeadReadsBackInOrderAndItsEndAnswersFalse) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  for (const ValueLead& lead : SecondSetLeads()) writer.WriteTag(lead.hash);
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  // Each check consumes one hash, so the loop must run in the order of writing. Once it has used
  // up the stream, the same reader gives the second loop nothing to read, and every check must
  // answer false, the one for hash 0 too.
  for (const ValueLead& lead : SecondSetLeads()) EXPECT_TRUE(lead.check(reader)) << lead.typeName;
  EXPECT_EQ(in.Remaining(), 0);
  for (const ValueLead& lead : SecondSetLeads()) EXPECT_FALSE(lead.check(reader)) << lead.typeName;
}

// Every lead of the set, as many times as record types share it (the
// chained levels first, then the nested records): each is in the table.
TEST(SecondSetLeads, TheTableHoldsEveryLeadOfTheSet) {
  const uint32_t leads[] = {
      0x5b81557eu, 0xdddd07e8u, 0xaddbaaaau, 0x00000000u, 0x09e8d38cu, 0xdc3653c1u,
      0xfd2993c1u, 0xef71048eu, 0xcb346d2du, 0xcdcc39f7u, 0xc21d4849u, 0x81581437u,
      0xbf4146a3u, 0xcdcc39f7u, 0x9dcc147fu, 0x5e8b3ae9u, 0xb43f74c0u, 0x9043e5e8u,
      0x949f7b2au, 0xc56aa8a4u, 0x9b0bf307u, 0x4f826d5eu, 0x2d2e5e65u, 0x10e76fc4u,
      0x34f349aeu, 0x34f349aeu, 0xdccf3f2eu, 0x26bd17b2u, 0x446adf19u, 0x7f6326c6u,
      0x0386974fu, 0xb6155f0bu, 0x756274deu, 0xfd5aa445u, 0xe2833ee8u, 0x4f7fa4e3u,
      0x8502710eu, 0x75a75eb7u, 0x2b083648u, 0x474ea9e0u, 0x96280cf6u, 0x5d734f75u,
      0x93c3b47cu, 0x64c80bf0u, 0x64c80bf0u, 0x64c80bf0u, 0xc3087ac0u, 0x596e5706u,
      0x98f18219u, 0x69f5730eu, 0xa578ac61u, 0xa0ae2078u, 0x7652522fu, 0xe30f13d3u,
      0xd46597dfu, 0x40bdd21eu, 0xbf595838u, 0xa6b3d281u, 0x5e35fe58u, 0xe704c8ddu,
      0x5d47b4d1u, 0x739f5058u, 0x12d26602u, 0x7c3c7d0cu, 0x4797cfb1u, 0x69e27270u,
      0xe9fe0f78u, 0x24505e8fu, 0x509e5986u, 0x90e0b7b2u, 0x0c6a228bu, 0x2cb8fbcfu,
      0x35f068e5u, 0xa2a31557u, 0x2caa0295u, 0x92efd12au, 0x2caa0295u, 0x2caa0295u,
      0x5b807591u, 0x51f3c03au, 0x2caa0295u, 0x68544446u, 0x61da6c50u, 0xd8e2faf6u,
      0xf1f31d12u, 0xcba996d9u, 0xa70072aeu, 0x2708ab38u, 0x439f481eu, 0x3fef25f1u,
  };
  // Counting per hash keeps the duplicates in play: 0x2caa0295 stands four times in the list and
  // 0x64c80bf0 three times, so the table needs at least as many.
  std::map<uint32_t, int32_t> wanted;
  for (const uint32_t hash : leads) ++wanted[hash];
  std::map<uint32_t, int32_t> held;
  for (const ValueLead& lead : SecondSetLeads()) ++held[lead.hash];
  // The table may hold more than the list: it has 91 entries against 90 here, the extra one being
  // 0x32a03147 from the first test. A hash not in the table reads as 0 from the map and fails the
  // comparison.
  for (const auto& [hash, count] : wanted) EXPECT_GE(held[hash], count) << std::hex << hash;
}

}  // namespace
}  // namespace engine
