/*
 * Writes animation records and component descriptors in three forms, a node tree, a member
 * document and a tagged binary stream, and reads them back. The forms treat gaps differently: the
 * document forms keep what a record already held where an entry is missing or does not match,
 * while the binary reader stops at a wrong tag and answers false. Many tests therefore start from
 * a record with known old values, to tell what was read from what was left alone. Some flip bytes
 * at offsets worked out from the end of the stream, so those numbers depend on the exact layout.
 * Descriptors are counted objects and have to be released, not deleted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/animation_component_desc.h"
#include "anim/animation_records.h"
#include "engine/document/document_fields.h"
#include "engine/document/node_kinds.h"
#include "engine/stream.h"

namespace engine {
namespace {

// Makes a copy of the written bytes, so a test can damage them without touching the stream.
std::vector<uint8_t> Bytes(const MemoryStream& stream) {
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// Copies the bytes because a word after a string may lie at an odd offset. The word comes out in
// the machine's own byte order, and the caller has to make sure that 4 bytes remain from the
// offset on.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t word = 0;
  std::memcpy(&word, bytes.data() + offset, 4);
  return word;
}

KeyedStringPair Pair(const char* key, const char* first, const char* second, int32_t mode) {
  KeyedStringPair pair;
  pair.key = InternedString::FromCString(key);
  pair.first = first;
  pair.second = second;
  pair.mode = mode;
  return pair;
}

// Mode 2 has no text, so the document forms lose it and a reader falls back to the default, while
// the binary form stores the number and keeps it.
TEST(AnimationRecords, ModeTwoWritesNoTextInEveryForm) {
  const KeyedStringPairArray array{Pair("walk", "a", "b", 2)};
  DocumentNode node;
  WriteKeyedStringPairsNode(array, node);
  const DocumentTable entry = node.GetTable().GetTable("walk");
  EXPECT_EQ(entry.GetCount(), 3);  // the mode entry is there, without value
  EXPECT_FALSE(entry.GetChild(anim_text::Mode).HasValue());

  MemberDocument member;
  WriteKeyedStringPairsMember(array, member);
  const MemberDocument* modeMember =
      MemberDocument::GetMember(MemberDocument::GetMember(&member, "walk"), anim_text::Mode);
  // The member has to exist and be null. An absent member would be a different result, and the
  // pointer check tells the two apart.
  ASSERT_NE(modeMember, nullptr);
  EXPECT_EQ(MemberDocument::GetType(modeMember), MemberType::Null);

  // Read back into a new record, mode 2 comes back as 0.
  KeyedStringPairArray back;
  ReadKeyedStringPairsMember(&member, back);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].mode, 0);
  EXPECT_EQ(back[0].first.View(), "a");

  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteKeyedStringPairsBinary(array, writer);
  const std::vector<uint8_t> bytes = Bytes(stream);
  EXPECT_EQ(WordAt(bytes, 0), KeyedStringPairArrayTag);
  EXPECT_EQ(WordAt(bytes, 4), 1u);
  // A record ends with its mode tag and mode, 4 bytes each, so in an array of one they are the
  // last 8 bytes of the stream.
  EXPECT_EQ(WordAt(bytes, bytes.size() - 8), PairModeTag);
  EXPECT_EQ(WordAt(bytes, bytes.size() - 4), 2u);
}

TEST(AnimationRecords, EnumerationsByText) {
  struct Case {
    int32_t value;
    bool writes;
    const char* text;
  };
  // Values 0 and 5 write their names. 6 writes nothing, so the target keeps its old text, while 9
  // does write, but an empty text. An out-of-range value can thus end in either way.
  const Case cases[] = {{0, true, anim_text::ChoiceNames[0]}, {5, true, anim_text::ChoiceNames[5]},
                        {6, false, ""}, {9, true, ""}};
  for (const Case& c : cases) {
    AnimationChoice choice(c.value);
    MemberDocument out = MemberDocument::FromCString("kept");
    choice.WriteMember(out);
    EXPECT_EQ(MemberDocument::GetStringView(&out), c.writes ? c.text : "kept") << c.value;
    // The written text reads back without changing an unmatched value.
    AnimationChoice back(c.value);
    // For 6 the reader sees "kept" and for 9 an empty text. Neither matches a name, so back stays
    // at the number it started with.
    back.ReadMember(&out);
    EXPECT_EQ(back.value, c.value) << c.value;
  }
  AnimationOption option(1);
  option.ReadNode(DocumentNode::FromString(anim_text::OptionNames[3]));
  EXPECT_EQ(option.value, 3);
  // The option stands at 3 from the read before. A text that matches no name leaves it there and
  // does not reset it.
  option.ReadNode(DocumentNode::FromString("unknown"));
  EXPECT_EQ(option.value, 3);

  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  // The stream holds the tag of another enumeration. The reader compares that word before it
  // accepts a value, so one kind of enumeration cannot be read as another.
  PairMode(1).WriteBinary(writer);
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  AnimationChoice wrong;
  EXPECT_FALSE(wrong.ReadBinary(reader));  // another type word
}

TEST(AnimationRecords, BinaryArrayReads) {
  // Count 0 empties the array.
  {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    WriteKeyedStringPairsBinary({}, writer);
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    // The array starts with one record, so an empty result shows that the reader cleared it.
    KeyedStringPairArray array{Pair("x", "1", "2", 1)};
    EXPECT_TRUE(ReadKeyedStringPairsBinaryTagged(array, reader));
    EXPECT_TRUE(array.empty());
  }
  // A wrong mode tag: first and second read, mode kept, false.
  {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    WriteKeyedStringPairsBinary({Pair("k", "one", "two", 1)}, writer);
    std::vector<uint8_t> bytes = Bytes(stream);
    // Eight bytes from the end is the first byte of the mode tag. Both texts lie before it and
    // have been read by the time the tag is refused.
    bytes[bytes.size() - 8] ^= 0xff;
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    // The old record has mode 7. The count read is 1, so the existing element is filled in place
    // and its mode survives the failure, next to the new text "two".
    KeyedStringPairArray array{Pair("old", "", "", 7)};
    EXPECT_FALSE(ReadKeyedStringPairsBinaryTagged(array, reader));
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0].second.View(), "two");
    EXPECT_EQ(array[0].mode, 7);
  }
  // A count the data cannot hold stops with the stream's error, nothing
  // resized.
  {
    // The count claims 1073741824 records and nothing follows it. The reader has to refuse it
    // before it resizes the array, or a damaged file could ask for a huge amount of memory.
    const uint32_t words[] = {KeyedStringPairArrayTag, 0x40000000u};
    MemoryStream in(words, sizeof(words));
    TaggedBinaryReader reader(in);
    KeyedStringPairArray array{Pair("keep", "", "", 0)};
    EXPECT_FALSE(ReadKeyedStringPairsBinaryTagged(array, reader));
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(array.size(), 1u);
  }
}

TEST(AnimationRecords, OneRuleInTheStream) {
  // Layout: rule tag, first, second, mode tag, mode (2 is the plain word).
  StringPairRule rule = Pair("unused", "ab", "c", 2);
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteStringPairRuleBinary(rule, writer);
  const std::vector<uint8_t> bytes = Bytes(stream);
  // A text is a 4-byte length and its characters without a terminator, so the sum is 4 + 6 + 5 + 4
  // + 4 = 23 bytes. The key "unused" has no place in it: a single rule is stored without its key.
  ASSERT_EQ(bytes.size(), 4u + (4 + 2) + (4 + 1) + 4 + 4);
  EXPECT_EQ(WordAt(bytes, 0), KeyedStringPairTag);
  EXPECT_EQ(WordAt(bytes, bytes.size() - 8), PairModeTag);
  EXPECT_EQ(WordAt(bytes, bytes.size() - 4), 2u);
  {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    StringPairRule back;
    ASSERT_TRUE(ReadStringPairRuleBinary(back, reader));
    EXPECT_EQ(back.first.View(), "ab");
    EXPECT_EQ(back.second.View(), "c");
    EXPECT_EQ(back.mode, 2);
  }
  {
    // The body reader starts at first.
    MemoryStream in(bytes.data() + 4, bytes.size() - 4);
    TaggedBinaryReader reader(in);
    StringPairRule back;
    ASSERT_TRUE(ReadStringPairRuleBinaryBody(back, reader));
    EXPECT_EQ(back.mode, 2);
  }
  // A wrong tag answers false; what was read before it stays.
  struct Case {
    size_t flipAt;
    const char* first;
    int32_t mode;
  };
  // With the first byte flipped nothing is read and "keep" stays. The other offset is 23 - 8 = 15,
  // the mode tag: "ab" has replaced the old text by then, but the mode is still 9.
  for (const Case& c : {Case{0, "keep", 9}, Case{bytes.size() - 8, "ab", 9}}) {
    std::vector<uint8_t> bad = bytes;
    bad[c.flipAt] ^= 0xff;
    MemoryStream in(bad.data(), bad.size());
    TaggedBinaryReader reader(in);
    StringPairRule back = Pair("", "keep", "", 9);
    EXPECT_FALSE(ReadStringPairRuleBinary(back, reader)) << c.flipAt;
    EXPECT_EQ(back.first.View(), c.first) << c.flipAt;
    EXPECT_EQ(back.mode, c.mode) << c.flipAt;
  }
}

TEST(AnimationRecords, DocumentKeysAreUnique) {
  // A key already in the array is updated in place, a second read of a key
  // updates the same record.
  MemberDocument value;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"run": {"first": "a"}, "walk": {"second": "w"}})", value));
  MemberDocument again;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"run": {"mode": "append"}})", again));
  // "walk" is there already at position 0, so it gets "w" as its second text and keeps "f", which
  // the document does not name. "run" is new and goes to the end at position 1. The second
  // document adds only its mode, "append", read as 1, and "a" stays.
  KeyedStringPairArray array{Pair("walk", "f", "s", 0)};
  ReadKeyedStringPairsMember(&value, array);
  ReadKeyedStringPairsMember(&again, array);
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(array[0].first.View(), "f");
  EXPECT_EQ(array[0].second.View(), "w");
  EXPECT_EQ(array[1].first.View(), "a");
  EXPECT_EQ(array[1].mode, 1);

  // Node tree: a base named later starts from a new record; an unnamed
  // entry without key adds nothing; a named base is copied.
  DocumentTable table;
  DocumentTable a;
  a.SetChild(anim_text::Base, DocumentNode::FromString("later"));
  // The order in which entries are added is the point here. "early" names "later" before that
  // record exists and so gets empty texts; "copy" comes after it and takes over "L".
  table.SetChild("early", a.ToNode());
  DocumentTable later;
  later.SetChild(anim_text::First, DocumentNode::FromString("L"));
  table.SetChild("later", later.ToNode());
  DocumentTable copy;
  copy.SetChild(anim_text::Base, DocumentNode::FromString("later"));
  table.SetChild("copy", copy.ToNode());
  DocumentTable unnamed;
  unnamed.SetChild(anim_text::Key, DocumentNode::FromString(""));
  table.SetChild(InternedString(), unnamed.ToNode());
  KeyedStringPairArray nodes;
  ReadKeyedStringPairsNode(nodes, table.ToNode());
  // Four entries were added and 3 records come out, because the one with neither a name nor a key
  // is dropped.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].first.View(), "");
  EXPECT_EQ(nodes[2].first.View(), "L");
}

TEST(AnimationRecords, NamedFloatsFromATableSkipNulls) {
  DocumentTable table;
  DocumentTable one;
  one.SetChild(anim_text::Name, DocumentNode::FromString("a"));
  one.SetChild(anim_text::Value, DocumentNode::FromFloat(2.0f));
  table.SetChild("x", one.ToNode());
  table.SetChild("y", DocumentNode(NullNodeType, nullptr));
  // The same table is stored under two keys, and both entries are kept although both are named
  // "a": this list does not merge equal names. With the record already at the front and the null
  // entry skipped, that makes 1 + 2 = 3.
  table.SetChild("z", one.ToNode());
  NamedFloatArray array{NamedFloat{EngineString("front"), 1.0f}};
  ReadNamedFloatsNode(array, table.ToNode());
  ASSERT_EQ(array.size(), 3u);
  EXPECT_EQ(array[0].name.View(), "front");
  EXPECT_EQ(array[2].value, 2.0f);
}

// ----- the component descriptor ------------------------------------------------------

struct DescDeleter {
  void operator()(AnimationComponentDesc* d) const { CountedObject::Release(d); }
};
using DescPtr = std::unique_ptr<AnimationComponentDesc, DescDeleter>;

TEST(AnimationComponentDescTest, DefaultsAndThreeFormsRoundTrip) {
  DescPtr desc(AnimationComponentDesc::Create());
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->arenaSize, 20000);
  EXPECT_EQ(desc->definitionLimitA, -1);
  EXPECT_EQ(desc->definitionLimitB, -1);
  EXPECT_EQ(desc->allocatorOption, 0);
  EXPECT_FALSE(desc->optionFlag);
  EXPECT_TRUE(desc->layerThresholds.empty());

  // The values set here differ from the defaults just checked, so a field that one of the forms
  // drops shows up as 20000, false or an empty list.
  desc->SetAssetName(InternedString::FromCString("hero"));
  desc->arenaSize = 4096;
  desc->optionFlag = true;
  desc->layerThresholds = {NamedFloat{EngineString("upper"), 0.5f}, NamedFloat{EngineString("lower"), 2.0f}};

  // Compares against desc as it stands at the time of the call. The ASSERT inside leaves only this
  // lambda, so the test goes on with the next form after a failure. Both thresholds are exact in
  // binary, so plain equality will do.
  auto same = [&](const AnimationComponentDesc& b) {
    EXPECT_EQ(b.AssetName(), desc->AssetName());
    EXPECT_EQ(b.arenaSize, 4096);
    EXPECT_TRUE(b.optionFlag);
    ASSERT_EQ(b.layerThresholds.size(), 2u);
    EXPECT_EQ(b.layerThresholds[1].name.View(), "lower");
    EXPECT_EQ(b.layerThresholds[1].value, 2.0f);
  };
  DocumentNode node;
  desc->WriteNode(node);
  DescPtr fromNode(AnimationComponentDesc::Create());
  fromNode->ReadNode(node);
  same(*fromNode);

  MemberDocument member;
  desc->WriteMember(member);
  DescPtr fromMember(AnimationComponentDesc::Create());
  fromMember->ReadMember(&member);
  same(*fromMember);

  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  desc->WriteBinary(writer);
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  DescPtr fromBinary(AnimationComponentDesc::Create());
  EXPECT_TRUE(fromBinary->ReadBinary(reader));
  same(*fromBinary);

  // A node without the layers key keeps the list.
  DocumentTable partial;
  partial.SetChild(anim_text::ArenaSize, DocumentNode::FromInt(7));
  // fromNode still holds the values of the first read. A second read changes the fields the node
  // names and leaves the others, so it updates a descriptor and does not reset it.
  fromNode->ReadNode(partial.ToNode());
  EXPECT_EQ(fromNode->arenaSize, 7);
  EXPECT_EQ(fromNode->layerThresholds.size(), 2u);

  // Copies keep distinct references; a copy onto itself changes nothing.
  DescPtr copy(AnimationComponentDesc::Create());
  // The target comes first. Each descriptor owns a separate name reference, so giving one a new
  // name later does not rename the other.
  AnimationComponentDesc::CopyFrom(copy.get(), desc.get());
  same(*copy);
  EXPECT_NE(copy->source, desc->source);
  // A copy that cleared its target's list before reading the source would lose both layers here.
  AnimationComponentDesc::CopyFrom(copy.get(), copy.get());
  same(*copy);
}

// The node form as a table: a new descriptor's defaults under the keys in
// their stored order, the layers as an empty array.
TEST(AnimationComponentDescTest, ANewDescriptorsTableHoldsItsDefaultsInOrder) {
  DescPtr desc(AnimationComponentDesc::Create());
  const DocumentTable table = desc->ToTable();
  const char* keys[] = {anim_text::Asset,           anim_text::ArenaSize,  anim_text::LimitA, anim_text::LimitB,
                        anim_text::AllocatorOption, anim_text::OptionFlag, anim_text::Layers};
  ASSERT_EQ(table.GetCount(), 7);
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(table.GetKeyAt(i).View(), keys[i]);
  const int32_t ints[] = {20000, -1, -1, 0};
  // The first key is the asset's, which is no integer, so the four numbers belong to the keys from
  // position 1 on. The variable starts at 7, which none of them is, so a read that stored nothing
  // would be noticed.
  for (int32_t i = 0; i < 4; ++i) {
    int32_t value = 7;
    EXPECT_TRUE(table.GetChild(keys[i + 1]).ReadInt(value)) << keys[i + 1];
    EXPECT_EQ(value, ints[i]) << keys[i + 1];
  }
  // The fallback is true, so false can only come from a stored value.
  EXPECT_FALSE(table.GetBool(anim_text::OptionFlag, true));
  const DocumentArray layers = table.GetChild(anim_text::Layers).GetArray();
  // The two checks together tell an empty array, which is stored, from a missing one.
  EXPECT_FALSE(layers.IsNull());
  EXPECT_EQ(layers.GetCount(), 0);
}

// The reader accepts two node types for the name and the writer produces one of them, so documents
// written either way can be loaded.
TEST(AnimationComponentDescTest, AssetNameGoesThroughTheNameReference) {
  DescPtr desc(AnimationComponentDesc::Create());
  desc->SetAssetName(InternedString::FromCString("hero"));
  // The node form stores the name as an interned name; a plain string, as
  // older documents hold it, still reads.
  DocumentNode node;
  desc->WriteNode(node);
  EXPECT_EQ(node.GetTable().GetChild(anim_text::Asset).GetType(), InternedNameNodeType);
  DocumentTable older;
  older.SetChild(anim_text::Asset, DocumentNode::FromString("villain"));
  DescPtr fromOlder(AnimationComponentDesc::Create());
  fromOlder->ReadNode(older.ToNode());
  EXPECT_EQ(fromOlder->AssetName().View(), "villain");

  // A member-document asset of another type leaves the name and does not
  // cut the record short.
  MemberDocument member;
  desc->WriteMember(member);
  // Replaces the name just written with an integer. The arena size is changed too, to show that
  // reading goes on past the asset it could not use.
  MemberDocument::SetMember(&member, anim_text::Asset, MemberDocument::FromInt(5));
  MemberDocument::SetMember(&member, anim_text::ArenaSize, MemberDocument::FromInt(777));
  DescPtr fromMember(AnimationComponentDesc::Create());
  fromMember->SetAssetName(InternedString::FromCString("kept"));
  fromMember->ReadMember(&member);
  EXPECT_EQ(fromMember->AssetName().View(), "kept");
  EXPECT_EQ(fromMember->arenaSize, 777);
}

TEST(AnimationComponentDescTest, BadSecondLayerTagReadsTheFirst) {
  DescPtr desc(AnimationComponentDesc::Create());
  desc->layerThresholds = {NamedFloat{EngineString("a"), 1.0f}, NamedFloat{EngineString("b"), 3.0f}};
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  desc->WriteBinary(writer);
  std::vector<uint8_t> bytes = Bytes(stream);
  // The second layer: tag, u32 length 1, 'b', float.
  bytes[bytes.size() - 4 - 1 - 4 - 4] ^= 0x1;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  DescPtr back(AnimationComponentDesc::Create());
  EXPECT_FALSE(back->ReadBinary(reader));
  // The list already has its full size of 2 when the second tag fails. That element keeps the
  // values of a new record, an empty name and -1, so after a false result the list can hold
  // elements that were never read.
  ASSERT_EQ(back->layerThresholds.size(), 2u);
  EXPECT_EQ(back->layerThresholds[0].name.View(), "a");
  EXPECT_EQ(back->layerThresholds[1].name.View(), "");
  EXPECT_EQ(back->layerThresholds[1].value, -1.0f);
}

TEST(AnimationComponentDescTest, RegisteringTwiceKeepsOneEntry) {
  // The registry is local to the test. The second registration has to return the address of the
  // first, so pointers handed out earlier remain the registered ones.
  TypeRecordRegistry registry("AnimTestClass", "test");
  MemberDesc* first = RegisterAnimationComponentDescDefault(&registry);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(RegisterAnimationComponentDescDefault(&registry), first);
  EXPECT_EQ(registry.FindType(AnimationComponentDesc::TypeName), first);
  RecordDescriptor* made = first->create();
  ASSERT_NE(dynamic_cast<AnimationComponentDesc*>(made), nullptr);
  // create gives an object with one reference and no owning pointer, so the test has to release it
  // itself.
  CountedObject::Release(made);
}

// A member that is not in a registry can be given the same operations directly. They work through
// base pointers, so the casts check that the factory really makes this descriptor type.
TEST(AnimationComponentDescTest, TheOpsSetterGivesAMemberTheDescriptorsFactoryAndCopy) {
  MemberDesc member;
  SetAnimationComponentDescOps(&member);
  SetAnimationComponentDescOps(nullptr);  // no member: nothing to set
  ASSERT_NE(member.create, nullptr);
  ASSERT_NE(member.copy, nullptr);
  auto* from = dynamic_cast<AnimationComponentDesc*>(member.create());
  auto* to = dynamic_cast<AnimationComponentDesc*>(member.create());
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(from->arenaSize, 20000);
  from->arenaSize = 7;
  // Writes the name through the reference object, past SetAssetName. After the copy the names have
  // to be equal while the objects holding them stay different.
  from->source->name = InternedString::FromCString("walker");
  // The target is the first argument, as in CopyFrom. True means that the copy was made.
  EXPECT_TRUE(member.copy(to, from));
  EXPECT_EQ(to->arenaSize, 7);
  EXPECT_EQ(to->source->name, from->source->name);
  EXPECT_NE(to->source, from->source);
  CountedObject::Release(from);
  CountedObject::Release(to);
}

}  // namespace
}  // namespace engine
