#include "effects/ribbons/record_set_leads.h"

#include <gtest/gtest.h>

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
    const ValueLead* lead = FindSecondSetLead(c.hash);
    ASSERT_NE(lead, nullptr) << std::hex << c.hash;
    EXPECT_STREQ(lead->typeName, c.type);
  }
  EXPECT_EQ(FindSecondSetLead(0x12345678u), nullptr);
  // The manual ribbon's kind has the constant 0: its lead is the common one.
  int32_t common = 0;
  for (const ValueLead& lead : SecondSetLeads()) common += lead.hash == 0xcdcc39f7u ? 1 : 0;
  EXPECT_EQ(common, 2);
  EXPECT_EQ(SecondSetLeads().size(), 91u);
}

TEST(SecondSetLeads, AStreamOfEveryLeadReadsBackInOrderAndItsEndAnswersFalse) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  for (const ValueLead& lead : SecondSetLeads()) writer.WriteTag(lead.hash);
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  for (const ValueLead& lead : SecondSetLeads()) EXPECT_TRUE(lead.check(reader)) << lead.typeName;
  EXPECT_EQ(in.Remaining(), 0);
  for (const ValueLead& lead : SecondSetLeads()) EXPECT_FALSE(lead.check(reader)) << lead.typeName;
}

}  // namespace
}  // namespace engine
