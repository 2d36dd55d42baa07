#include "effects/records/keyed_tables.h"

#include <gtest/gtest.h>

namespace engine::effects {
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

}  // namespace
}  // namespace engine::effects
