#include "effects/records/keyed_tables.h"

#include <gtest/gtest.h>

#include "effects/records/item_tables.h"
#include "tests/effects/record_round_trip.h"

namespace engine {
namespace {

InternedString Key(const char* text) { return InternedString::FromCString(text); }

DocumentNode ParseNode(std::string_view text) {
  DocumentNode node;
  DocumentTextError error;
  EXPECT_TRUE(ParseDocumentText(text, node, error)) << error.message.CStr();
  return node;
}

TextNumberTable Defaults() {
  TextNumberTable table;
  table.entries.push_back({Key("kept"), {"keep", 1}});
  table.entries.push_back({Key("spark"), {"old", 2}});
  return table;
}

// Reading merges into what the table holds, in both documents.
TEST(KeyedTables, ReadersMergeAndWritersRoundTrip) {
  MemberDocument value;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"spark": {"number": 7}, "smoke": {"text": "s", "number": 3}})", value));
  TextNumberTable fromMember = Defaults();
  fromMember.ReadMember(&value);
  ASSERT_EQ(fromMember.entries.size(), 3u);
  EXPECT_EQ(fromMember.Find(Key("kept"))->number, 1);
  EXPECT_EQ(fromMember.Find(Key("spark"))->text, "old");
  EXPECT_EQ(fromMember.Find(Key("spark"))->number, 7);
  EXPECT_EQ(fromMember.entries[2].key, Key("smoke"));

  // Written and read into an empty table, every entry and value returns.
  MemberDocument written;
  fromMember.WriteMember(written);
  TextNumberTable memberBack;
  memberBack.ReadMember(&written);
  DocumentNode node;
  fromMember.WriteNode(node);
  TextNumberTable nodeBack;
  nodeBack.ReadNode(node);
  for (const TextNumberTable* back : {&memberBack, &nodeBack}) {
    ASSERT_EQ(back->entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(back->entries[i].key, fromMember.entries[i].key);
      EXPECT_EQ(back->entries[i].value.text, fromMember.entries[i].value.text);
      EXPECT_EQ(back->entries[i].value.number, fromMember.entries[i].value.number);
    }
  }

  // Something other than an object leaves the table alone.
  MemberDocument array = MemberDocument::NewArray();
  TextNumberTable untouched = Defaults();
  untouched.ReadMember(&array);
  EXPECT_EQ(untouched.entries.size(), 2u);
}

// A new node-tree entry starts from the sibling its base names; an unnamed
// entry is keyed by its text and skipped without one.
TEST(KeyedTables, NodeEntriesStartFromTheirBase) {
  TextNumberTable table = Defaults();
  DocumentNode node = ParseNode(R"(copy = { base = "spark", number = 9 }, self = { base = "self" }, "" = { text = "unnamed", number = 4 }, "" = { number = 5 })");
  table.ReadNode(node);
  ASSERT_NE(table.Find(Key("copy")), nullptr);
  EXPECT_EQ(table.Find(Key("copy"))->text, "old");
  EXPECT_EQ(table.Find(Key("copy"))->number, 9);
  ASSERT_NE(table.Find(Key("self")), nullptr);
  EXPECT_EQ(table.Find(Key("self"))->number, 0);  // never its own base
  ASSERT_NE(table.Find(Key("unnamed")), nullptr);
  EXPECT_EQ(table.Find(Key("unnamed"))->number, 4);
  EXPECT_EQ(table.entries.size(), 5u);  // the entry without name or text is skipped

  TextTable texts;
  texts.entries.push_back({Key("a"), {"first"}});
  texts.entries.push_back({Key("a"), {"second"}});
  EXPECT_EQ(texts.Find(Key("a"))->text, "first");  // the first match wins
}

struct ItemHolder {
  static constexpr uint32_t TypeHash = 0x5eed0033u;
  ItemTable items;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("items", self.items);
  }
};

// Items in the three forms, their three leads in the stream, and a new
// node-tree entry copying its base's item with the asset's path alone.
TEST(KeyedTables, ItemTables) {
  ItemHolder written;
  written.items.entries.push_back({Key("rock"), {}});
  written.items.entries.push_back({Key("tree"), {}});
  TableItem& tree = written.items.entries[1].value;
  tree.head.enabled = false;
  tree.placement.asset.SetPath("models/tree");
  tree.placement.offset = {1.0f, 2.0f, 3.0f};
  tree.shape.scale = {2.0f, 2.0f, 2.0f};
  tree.shape.delay = 0.5f;
  tree.shape.thirdOption = true;
  test::CheckRoundTripsOf(written, "items", false);  // documents merge: an empty table keeps entries
  test::CheckPrefixesOf(written, "items");

  ItemHolder one;
  one.items.entries.push_back({Key("a"), {}});
  const std::vector<uint8_t> bytes = test::Bytes(one);
  MemoryStream expected;
  TaggedBinaryWriter w(expected);
  w.WriteTag(ItemHolder::TypeHash);
  w.WriteTag(1u);
  WriteTaggedField(Key("a"), w);
  w.WriteTag(0x2f47cf5au);
  w.WriteBool(true);
  w.WriteTag(0x90732c82u);
  w.WriteString("");
  for (int i = 0; i < 6; ++i) w.WriteFloat(0.0f);
  w.WriteTag(0x8128111du);
  w.WriteBool(false);
  for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}) w.WriteFloat(f);
  for (int i = 0; i < 3; ++i) w.WriteBool(false);
  const uint8_t* data = static_cast<const uint8_t*>(expected.Data());
  EXPECT_EQ(bytes, std::vector<uint8_t>(data, data + expected.ByteSize()));

  ItemTable table = written.items;
  table.ReadNode(ParseNode(R"(copy = { base = "tree", delay = 2 })"));
  const TableItem* copy = table.Find(Key("copy"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->placement.asset.Path(), "models/tree");
  EXPECT_NE(copy->placement.asset.GetLink(), tree.placement.asset.GetLink());
  EXPECT_FALSE(copy->head.enabled);
  EXPECT_EQ(copy->placement.offset.z, 3.0f);
  EXPECT_EQ(copy->shape.delay, 2.0f);
}

}  // namespace
}  // namespace engine
