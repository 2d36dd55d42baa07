/*
 * Tests the entry list and the component data as stored records in three forms: tagged binary,
 * document node and member document. The helpers turn records into bytes and back and build
 * streams word by word, so bad input can be spelled out directly. A list begins with its tag and
 * entry count. Component data begins with its own tag and an id for its list, 0xffffffff when
 * there is none. Beyond round trips, the tests check what a refused read leaves behind and how the
 * shared failure flag is treated.
 */
#include "gameobjects/components/entry_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/document/document_fields.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/stream.h"

namespace {

using namespace engine;
using namespace engine::gameobjects;

// Only the bytes up to the stream's position are returned, which is where the writer stopped.
std::vector<uint8_t> BinaryOf(const RecordIO& record) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  record.WriteBinary(writer);
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Position());
}
bool ReadBinary(RecordIO& record, const std::vector<uint8_t>& bytes) {
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  return record.ReadBinary(reader);
}
// The index counts words, so index 1 means bytes 4 to 7. Nothing checks the length here: the
// caller must know that the buffer reaches that far.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t index) {
  uint32_t word = 0;
  std::memcpy(&word, bytes.data() + index * 4, 4);
  return word;
}
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(words.size() * 4);
  size_t i = 0;
  // Word n lands at byte 4 * n in the machine's own byte order, the same order in which WordAt
  // reads it.
  for (uint32_t w : words) std::memcpy(out.data() + 4 * i++, &w, 4);
  return out;
}

// Values count up from 1 in list order, so "a", "b", "c" get 1, 2, 3. Being distinct, they reveal
// entries that come back swapped or shifted.
std::vector<ListEntry> EntriesOf(std::initializer_list<const char*> names) {
  std::vector<ListEntry> entries;
  int32_t n = 0;
  for (const char* name : names) {
    entries.emplace_back();
    entries.back().name = name;
    entries.back().value = ++n;
  }
  return entries;
}

TEST(EntryListTest, ListRoundTripsInTheThreeForms) {
  for (auto names : {std::initializer_list<const char*>{}, {"a"}, {"a", "b", "c"}}) {
    EntryListResource source;
    source.entries = EntriesOf(names);
    EntryListResource binary;
    ASSERT_TRUE(ReadBinary(binary, BinaryOf(source)));
    DocumentNode node;
    source.WriteNode(node);
    EntryListResource fromNode;
    fromNode.ReadNode(node);
    MemberDocument member;
    source.WriteMember(member);
    EntryListResource fromMember;
    fromMember.ReadMember(&member);
    // All three results pass through one comparison with the source, so each form has to keep the
    // count, the order, the names and the values.
    for (const EntryListResource* read : {&binary, &fromNode, &fromMember}) {
      ASSERT_EQ(read->entries.size(), source.entries.size());
      for (size_t i = 0; i < source.entries.size(); ++i) {
        EXPECT_EQ(read->entries[i].name.View(), source.entries[i].name.View());
        EXPECT_EQ(read->entries[i].value, source.entries[i].value);
      }
    }
  }
  const std::vector<uint8_t> empty = BinaryOf(EntryListResource());
  ASSERT_EQ(empty.size(), 8u) << "tag and count only";
  EXPECT_EQ(WordAt(empty, 0), EntryListResource::Tag);
  EXPECT_EQ(WordAt(empty, 1), 0u);
  DocumentNode node;
  EntryListResource().WriteNode(node);
  const DocumentArray array = node.GetTable().GetChild(std::string_view("entries")).GetArray();
  // An empty list is written as an array with no items, which a reader can tell apart from an
  // array that is missing.
  EXPECT_FALSE(array.IsNull()) << "an empty array";
  EXPECT_EQ(array.GetCount(), 0);
}

TEST(EntryListTest, BadListStreamsAndMembersLeaveTheListAlone) {
  // The first two streams fail at the tag and the last two at the count. The count of 0x7fffffff
  // has no entry bytes behind it at all.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } const cases[] = {
      {"another tag", Words({0x12345678u, 0u})},
      {"the component's tag", Words({EntryListComponentData::Tag, 0u})},
      {"a count past the bytes left", Words({EntryListResource::Tag, 0x7fffffffu})},
      {"no count", Words({EntryListResource::Tag})},
  };
  for (const Case& c : cases) {
    EntryListResource list;
    list.entries = EntriesOf({"kept", "too"});
    EXPECT_FALSE(ReadBinary(list, c.bytes)) << c.what;
    // Both old entries survive, so a reader must not empty the list before tag and count have been
    // accepted.
    EXPECT_EQ(list.entries.size(), 2u) << c.what;
  }
  EntryListResource list;
  list.entries = EntriesOf({"kept"});
  MemberDocument value = MemberDocument::NewObject();
  MemberDocument::SetMember(&value, "entries", MemberDocument::NewObject());
  list.ReadMember(&value);
  ASSERT_EQ(list.entries.size(), 1u) << "a member that is not an array";
  list.ReadMember(nullptr);
  EXPECT_EQ(list.entries.size(), 1u);
}

// A failure still pending when a reader starts (left by the record around
// it) means the record is damaged: the reader takes none of its fields, and
// clears the failure so the next record reads.
TEST(EntryListTest, ReadersTakeNothingWhileAReadFailureIsPending) {
  EntryListComponentData source;
  auto* written = new EntryListResource();
  written->entries = EntriesOf({"new", "list", "here"});
  // The data now owns the list, but written stays usable as long as source lives, and it is used
  // below to store the list on its own.
  source.list = CountedRef::Adopt(written);
  source.settings.mode = 9;
  DocumentNode node;
  source.WriteNode(node);
  MemberDocument member;
  source.WriteMember(member);
  DocumentNode listNode;
  written->WriteNode(listNode);
  MemberDocument listMember;
  written->WriteMember(listMember);

  // Two records in two forms make four readers. The kept list is checked for all of them, because
  // reading the data must not touch its nested list either.
  enum Form { DataNode, DataMember, ListNode, ListMember };
  for (Form form : {DataNode, DataMember, ListNode, ListMember}) {
    EntryListComponentData data;
    auto* kept = new EntryListResource();
    kept->entries = EntriesOf({"kept"});
    data.list = CountedRef::Adopt(kept);
    data.settings.mode = 3;
    // The flag is shared and each reader clears it, so it has to be raised anew for every pass.
    DocumentFailureFlag() = true;
    switch (form) {
      case DataNode: data.ReadNode(node); break;
      case DataMember: data.ReadMember(&member); break;
      case ListNode: kept->ReadNode(listNode); break;
      case ListMember: kept->ReadMember(&listMember); break;
    }
    EXPECT_FALSE(DocumentFailureFlag()) << form;
    // The pointer is compared and not only the contents, so a list replaced by an equal one would
    // be noticed.
    ASSERT_EQ(data.List(), kept) << form;
    EXPECT_EQ(kept->entries.size(), 1u) << form;
    EXPECT_EQ(data.settings.mode, 3) << form;
  }
  // Without this control the checks above would also pass for a node that can never be read.
  EntryListComponentData fresh;
  fresh.ReadNode(node);
  ASSERT_NE(fresh.List(), nullptr) << "with no failure pending the same node reads";
  EXPECT_EQ(fresh.List()->entries.size(), 3u);
}

TEST(EntryListTest, ComponentDataWritesItsListAndSettings) {
  EntryListComponentData data;
  data.settings.mode = 7;
  const std::vector<uint8_t> bare = BinaryOf(data);
  ASSERT_EQ(WordAt(bare, 0), EntryListComponentData::Tag);
  EXPECT_EQ(WordAt(bare, 1), 0xffffffffu) << "no list: the id and no body";
  EntryListComponentData readBare;
  // A list is put in beforehand, so the null after reading shows that the missing-list id removes
  // one that was there.
  readBare.list = CountedRef::Adopt(new EntryListResource());
  ASSERT_TRUE(ReadBinary(readBare, bare));
  EXPECT_EQ(readBare.List(), nullptr);
  EXPECT_EQ(readBare.settings.mode, 7);

  auto* shared = new EntryListResource();
  shared->entries = EntriesOf({"x", "y"});
  data.list = CountedRef::Adopt(shared);
  EntryListComponentData binary;
  ASSERT_TRUE(ReadBinary(binary, BinaryOf(data)));
  DocumentNode node;
  data.WriteNode(node);
  EntryListComponentData fromNode;
  fromNode.ReadNode(node);
  MemberDocument member;
  data.WriteMember(member);
  EntryListComponentData fromMember;
  fromMember.ReadMember(&member);
  for (const EntryListComponentData* read : {&binary, &fromNode, &fromMember}) {
    ASSERT_NE(read->List(), nullptr);
    ASSERT_EQ(read->List()->entries.size(), 2u);
    EXPECT_EQ(read->List()->entries[1].name.View(), "y");
    EXPECT_EQ(read->settings.mode, 7);
  }

  EntryListComponentData nullList;
  DocumentNode nullNode;
  nullList.WriteNode(nullNode);
  // The binary form marks a missing list with an id; the node form simply has no such child.
  EXPECT_FALSE(nullNode.GetTable().GetChild(std::string_view("list")).HasValue()) << "left out";
  EntryListComponentData back;
  back.list = CountedRef::Adopt(new EntryListResource());
  back.ReadNode(nullNode);
  EXPECT_EQ(back.List(), nullptr) << "reads back null";

  EntryListComponentData wrong;
  // The first stream is refused for its tag. The second has the right tag and fails at the id
  // after it.
  EXPECT_FALSE(ReadBinary(wrong, Words({EntryListResource::Tag, 0xffffffffu})));
  EXPECT_FALSE(ReadBinary(wrong, Words({EntryListComponentData::Tag, 0x1234u}))) << "an unknown list type";
}

}  // namespace
