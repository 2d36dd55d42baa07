/*
 * Drives one effect definition through its written forms: a tagged binary stream, a document node,
 * a member document and the type catalogue's factories. The fixture registers a child type, turns
 * records into bytes and fills a definition with values that differ from its defaults. Comparing
 * those bytes is the main test of equality, as it covers fields that no expectation names. The
 * later tests take up the rules around the round trip: distinct keys, typed definitions, a raised
 * failure flag and children without a name.
 */
#include "effects/types/asset_definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "effects/types/effect_descriptors.h"

namespace engine {
namespace {

constexpr const char* ChildType = "assetDefinitionTestEffect";

class AssetDefinition : public ::testing::Test {
 protected:
  // This runs before each test, but the catalogue is reached through a shared getter and keeps its
  // types between tests, so the type is registered only when the lookup finds nothing.
  void SetUp() override {
    TypeCatalogue* catalogue = GetGameplayEffectClassDesc();
    if (catalogue->FindMember(ChildType) == nullptr) {
      RegisterTypeFactories(catalogue, ChildType, RootTypeName,
                            TypeFunctions{&MakeDescriptor<EffectModuleDescriptor>,
                                          &CopyDescriptorAs<EffectModuleDescriptor>, nullptr});
    }
  }
  // The bytes are copied out because the stream is local and its buffer ends with it.
  static std::vector<uint8_t> Bytes(const CatalogueDescriptor& record) {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    WriteRecordBinary(record, writer);
    const auto* data = static_cast<const uint8_t*>(stream.Data());
    return std::vector<uint8_t>(data, data + stream.ByteSize());
  }
  // The length may be less than the vector holds, which lets a test offer a cut-off stream; it
  // must not exceed bytes.size(), as the stream is given the raw pointer.
  static bool Read(CatalogueDescriptor& into, const std::vector<uint8_t>& bytes, size_t length) {
    MemoryStream in(bytes.data(), length);
    TaggedBinaryReader reader(in);
    return ReadRecordBinary(into, reader);
  }
  // A field left at its default would read back correctly even if it were never stored, so these
  // differ: value 2.5 against -1, kind 2 against 1, flag false against true.
  static void Vary(EffectAssetDefinition& d) {
    d.name = InternedString::FromCString("embers");
    d.value = 2.5f;
    d.kind.value = 2;
    d.colorBlock.flag = false;
    d.colorBlock.resources.resize(1);
    d.colorBlock.resources[0].name = "ash";
    d.rangeBlock.values = {1.0f, 2.0f};
    d.nameBlock.names.resize(1);
    d.nameBlock.names[0].name = InternedString::FromCString("spark");
    CatalogueDescriptorRef child = GetGameplayEffectClassDesc()->FindMember(ChildType)->CreateDescriptor();
    child.As<EffectModuleDescriptor>()->duration = 4.0f;
    d.children.entries.push_back({InternedString::FromCString("glow"), child});
    // An entry with a key but an empty reference must survive as well, and keep its place after
    // the filled one.
    d.children.entries.push_back({InternedString::FromCString("none"), CatalogueDescriptorRef()});
  }
};

TEST_F(AssetDefinition, DefaultsAndLead) {
  const EffectAssetDefinition d;
  EXPECT_EQ(d.name.View(), "Default");
  EXPECT_EQ(d.value, -1.0f);
  EXPECT_EQ(d.kind.value, 1);
  EXPECT_TRUE(d.colorBlock.flag);
  EXPECT_EQ(d.rangeBlock.second, 360.0f);
  EXPECT_EQ(d.nameBlock.second, -1.0f);
  EXPECT_TRUE(d.children.entries.empty());
  const std::vector<uint8_t> bytes = Bytes(d);
  // The factory's definition: one count, no type link, slot -1, the defaults.
  const CatalogueDescriptorRef made = CreateEffectAssetDefinition();
  ASSERT_NE(made.As<EffectAssetDefinition>(), nullptr);
  EXPECT_EQ(made->RefCount(), 1);
  EXPECT_EQ(made->typeMember, nullptr);
  EXPECT_EQ(made->typeSlot, -1);
  EXPECT_EQ(Bytes(*made.Get()), bytes);
  // No children: the stream ends with a count of 0.
  uint32_t last = 1;
  // Copied with memcpy because the count sits at whatever offset the stream ends on, which need
  // not be aligned for a uint32_t. The variable starts at 1 so that the 0 must come from the
  // stream.
  std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
  EXPECT_EQ(last, 0u);
  uint32_t lead = 0;
  std::memcpy(&lead, bytes.data(), 4);
  EXPECT_EQ(lead, 0x35f73189u);
  // A stream led by another record's type must be refused rather than read as a definition.
  EffectModuleDescriptor other;
  EffectAssetDefinition into;
  EXPECT_FALSE(Read(into, Bytes(other), Bytes(other).size()));
}

TEST_F(AssetDefinition, RoundTripsWithItsChildrenInEveryForm) {
  EffectAssetDefinition written;
  Vary(written);
  const std::vector<uint8_t> bytes = Bytes(written);
  // A failed ASSERT in here leaves the lambda and not the test, so the remaining forms are still
  // checked.
  auto check = [&](const EffectAssetDefinition& back) {
    EXPECT_EQ(Bytes(back), bytes);
    ASSERT_EQ(back.children.entries.size(), 2u);
    const CatalogueDescriptorRef& glow = back.children.entries[0].object;
    ASSERT_NE(glow.As<EffectModuleDescriptor>(), nullptr);
    EXPECT_EQ(glow.As<EffectModuleDescriptor>()->duration, 4.0f);
    // The child must be a new object: sharing the written one would pass the value check without
    // any reading.
    EXPECT_NE(glow.Get(), written.children.entries[0].object.Get());
    EXPECT_EQ(back.children.entries[1].object.Get(), nullptr);
  };
  EffectAssetDefinition fromBytes;
  ASSERT_TRUE(Read(fromBytes, bytes, bytes.size()));
  check(fromBytes);
  DocumentNode node;
  WriteRecordNode(written, node);
  EffectAssetDefinition fromNode;
  ReadRecordNode(fromNode, node);
  check(fromNode);
  MemberDocument value;
  WriteRecordMember(written, value);
  EffectAssetDefinition fromMember;
  ReadRecordMember(fromMember, &value);
  check(fromMember);
  // Lengths run from 0 to one byte short of the whole, each into a fresh definition, so a missing
  // last byte must fail as surely as an empty stream.
  for (size_t length = 0; length < bytes.size(); ++length) {
    EffectAssetDefinition partial;
    EXPECT_FALSE(Read(partial, bytes, length)) << length;
  }
}

// Every field of the definition and of the records its blocks hold has a
// key of its own, the texture sheet entry's included: no two fields of them
// are read from one member.
TEST_F(AssetDefinition, KeysOfTheDefinitionAndItsRecordsAreDistinct) {
  std::set<std::string> seen;
  std::vector<std::string> repeated;
  // The visitor ignores the value it is handed and so never descends into a nested record; that is
  // why the entry records are visited by hand below. Repeated keys are collected, not counted, so
  // a failure prints them.
  auto keys = [&](const char* key, const auto&) {
    if (!seen.insert(key).second) repeated.push_back(key);
  };
  const EffectAssetDefinition definition;
  const NameEntry name;
  const FloatTriple triple;
  const TextureSheetEntry sheet;
  EffectAssetDefinition::Fields(definition, keys);
  ColorResourceBlock::Fields(definition.colorBlock, keys);
  RangeListBlock::Fields(definition.rangeBlock, keys);
  NameListBlock::Fields(definition.nameBlock, keys);
  NameEntry::Fields(name, keys);
  FloatTriple::Fields(triple, keys);
  TextureSheetEntry::Fields(sheet, keys);
  EXPECT_EQ(repeated, std::vector<std::string>{});
}

// A definition made through a catalogue's type names that type in both
// documents, beside its own kind, and is made again from them.
TEST_F(AssetDefinition, ATypedDefinitionIsMadeAgainFromItsDocuments) {
  constexpr const char* DefinitionType = "assetDefinitionTestDefinition";
  TypeCatalogue* catalogue = GetGameplayEffectClassDesc();
  if (catalogue->FindMember(DefinitionType) == nullptr) {
    RegisterTypeFactories(catalogue, DefinitionType, RootTypeName,
                          TypeFunctions{&MakeDescriptor<EffectAssetDefinition>,
                                        &CopyDescriptorAs<EffectAssetDefinition>, nullptr});
  }
  const CatalogueDescriptorRef written = catalogue->FindMember(DefinitionType)->CreateDescriptor();
  ASSERT_NE(written.As<EffectAssetDefinition>(), nullptr);
  // Neither value is a default (1 and -1), so a definition merely made anew from its type would
  // fail below.
  written.As<EffectAssetDefinition>()->kind.value = 2;
  written.As<EffectAssetDefinition>()->value = 3.0f;
  DocumentNode node;
  WriteRecordNode(*written.Get(), node);
  const CatalogueDescriptorRef fromNode = MakeRecordFromNode(catalogue, node, {});
  MemberDocument value;
  WriteRecordMember(*written.Get(), value);
  bool known = false;
  const CatalogueDescriptorRef fromMember = MakeRecordFromMember(catalogue, &value, {}, &known);
  for (const CatalogueDescriptorRef* back : {&fromNode, &fromMember}) {
    ASSERT_NE(back->As<EffectAssetDefinition>(), nullptr);
    EXPECT_EQ(back->As<EffectAssetDefinition>()->kind.value, 2);
    EXPECT_EQ(back->As<EffectAssetDefinition>()->value, 3.0f);
  }
}

// A reading that starts with the failure flag raised reads nothing of the
// definition and clears the flag, in both documents.
TEST_F(AssetDefinition, AReadStartingWithTheFlagRaisedReadsNothing) {
  EffectAssetDefinition written;
  Vary(written);
  DocumentNode node;
  WriteRecordNode(written, node);
  MemberDocument value;
  WriteRecordMember(written, value);
  // The reference is a default definition's stream; a value of Vary's that slipped through the
  // reading would change the bytes.
  const std::vector<uint8_t> untouched = Bytes(EffectAssetDefinition{});
  for (const bool member : {false, true}) {
    EffectAssetDefinition into;
    // The function returns a reference, so the assignment raises the flag itself. It is raised in
    // each pass, as the reading before has cleared it.
    DocumentFailureFlag() = true;
    if (member) {
      ReadRecordMember(into, &value);
    } else {
      ReadRecordNode(into, node);
    }
    EXPECT_FALSE(DocumentFailureFlag()) << member;
    EXPECT_EQ(Bytes(into), untouched) << member;
  }
}

// A child without a name is stored under the empty text in the member
// document and read back under it.
TEST_F(AssetDefinition, AChildWithoutANameIsKeptUnderTheEmptyText) {
  EffectAssetDefinition written;
  CatalogueDescriptorRef child = GetGameplayEffectClassDesc()->FindMember(ChildType)->CreateDescriptor();
  child.As<EffectModuleDescriptor>()->duration = 6.0f;
  written.children.entries.push_back({InternedString(), child});
  MemberDocument value;
  WriteRecordMember(written, value);
  const MemberDocument* children = MemberDocument::GetMember(&value, "children");
  ASSERT_EQ(MemberDocument::GetSize(children), 1u);
  EXPECT_EQ(MemberDocument::GetMemberName(children, 0), "");
  EffectAssetDefinition back;
  ReadRecordMember(back, &value);
  ASSERT_EQ(back.children.entries.size(), 1u);
  EXPECT_EQ(back.children.entries[0].key.View(), "");
  ASSERT_NE(back.children.entries[0].object.As<EffectModuleDescriptor>(), nullptr);
  EXPECT_EQ(back.children.entries[0].object.As<EffectModuleDescriptor>()->duration, 6.0f);
}

}  // namespace
}  // namespace engine
