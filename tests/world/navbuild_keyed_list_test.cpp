#include "world/navbuild/nav_keyed_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/tagged_binary.h"
#include "engine/stream.h"

namespace engine {
namespace {

InternedString Name(const char* text) { return InternedString::FromCString(text); }

// An entry table of a node-tree list: members, then `name`/`base` attributes.
DocumentNode EntryTable(std::initializer_list<std::pair<const char*, float>> members, const char* name = nullptr,
                        const char* base = nullptr) {
  DocumentTable table;
  for (const auto& [key, value] : members) table.SetChild(std::string_view(key), DocumentNode::FromFloat(value));
  if (name != nullptr) table.SetChild(std::string_view("name"), DocumentNode::FromString(name));
  if (base != nullptr) table.SetChild(std::string_view("base"), DocumentNode::FromString(base));
  return table.ToNode();
}

TEST(NavKeyedListTest, FindIndex) {
  NavKeyedList<NavIntSetting> list;
  EXPECT_EQ(NavKeyedList<NavIntSetting>::FindIndex(list.entries.data(), 0, Name("a")), -1);
  list.entries = {{Name("a"), {1}}, {Name("b"), {2}}, {Name("b"), {3}}};
  EXPECT_EQ(list.FindIndex(Name("b")), 1);
  EXPECT_EQ(list.Find(Name("b"))->number, 2);
  EXPECT_EQ(list.FindIndex(Name("c")), -1);
  EXPECT_EQ(NavKeyedList<NavIntSetting>::FindIndex(list.entries.data(), -2, Name("a")), -1);
}

TEST(NavKeyedListTest, NodeReadMergesByNameAndCopiesEarlierBases) {
  NavKeyedList<NavTraversalKindE> list;
  list.entries.resize(1);
  list.entries[0].name = Name("walk");
  list.entries[0].record.kindParam23 = 9.0f;

  DocumentTable doc;
  // An existing name: updated in place, its base ignored, its other values kept.
  doc.SetChild(std::string_view("walk"), EntryTable({{"kindParam22", 4.0f}}, nullptr, "none"));
  // A new entry copied from the entry just updated, then its own members.
  doc.SetChild(std::string_view("run"), EntryTable({{"kindParam24", 6.0f}}, nullptr, "walk"));
  // Its base names an entry read only later: defaults.
  doc.SetChild(std::string_view("crawl"), EntryTable({}, nullptr, "late"));
  // Names itself as base: nothing to copy, defaults.
  doc.SetChild(std::string_view("self"), EntryTable({{"kindParam25", 2.0f}}, nullptr, "self"));
  // Unnamed entries: by their `name` attribute, or nothing without one.
  doc.SetChild(std::string_view(""), EntryTable({{"kindParam22", 1.0f}}, "late"));
  doc.SetChild(std::string_view(""), EntryTable({{"kindParam22", 1.0f}}));
  doc.SetChild(std::string_view(""), EntryTable({{"kindParam22", 1.0f}}, ""));

  ReadNodeAny(doc.ToNode(), list);
  const std::vector<std::string> names = {"walk", "run", "crawl", "self", "late"};
  ASSERT_EQ(list.entries.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(list.entries[i].name.View(), names[i]);
  const NavTraversalKindE& walk = list.entries[0].record;
  EXPECT_EQ(walk.kindParam22, 4.0f);
  EXPECT_EQ(walk.kindParam23, 9.0f);
  const NavTraversalKindE& run = list.entries[1].record;
  EXPECT_EQ(run.kindParam22, 4.0f);
  EXPECT_EQ(run.kindParam23, 9.0f);
  EXPECT_EQ(run.kindParam24, 6.0f);
  EXPECT_EQ(list.entries[2].record.kindParam23, 0.5f);
  EXPECT_EQ(list.entries[3].record.kindParam23, 0.5f);
  EXPECT_EQ(list.entries[3].record.kindParam25, 2.0f);
  EXPECT_EQ(list.entries[4].record.kindParam22, 1.0f);
}

TEST(NavKeyedListTest, TextFormsRoundTrip) {
  NavKeyedList<NavFloatSetting> list;
  list.entries = {{Name("fine"), {0.25f}}, {Name("coarse"), {4.0f}}, {Name("rough"), {-1.0f}}};
  DocumentNode node;
  WriteNodeAny(list, node);
  MemberDocument value;
  WriteMemberAny(list, value);
  NavKeyedList<NavFloatSetting> fromNode;
  ReadNodeAny(node, fromNode);
  NavKeyedList<NavFloatSetting> fromMember;
  fromMember.entries = {{Name("coarse"), {1.0f}}};
  ReadMemberAny(&value, fromMember);
  ASSERT_EQ(fromNode.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fromNode.entries[i].name, list.entries[i].name);
    EXPECT_EQ(fromNode.entries[i].record.value, list.entries[i].record.value);
  }
  // The member form merges: the existing name keeps its place.
  ASSERT_EQ(fromMember.entries.size(), 3u);
  EXPECT_EQ(fromMember.entries[0].name.View(), "coarse");
  EXPECT_EQ(fromMember.entries[0].record.value, 4.0f);
  EXPECT_EQ(fromMember.entries[1].name.View(), "fine");
}

std::vector<uint8_t> Written(const NavKeyedList<NavIntSetting>& list) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTaggedAny(list, writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Position());
}

NavKeyedList<NavIntSetting> Holding(int32_t n) {
  NavKeyedList<NavIntSetting> list;
  for (int32_t i = 0; i < n; ++i) {
    char text[16];
    FormatString(text, sizeof(text), "e%d", i);
    list.entries.push_back({Name(text), {100 + i}});
  }
  return list;
}

TEST(NavKeyedListTest, BinaryReplacesByPosition) {
  NavKeyedList<NavIntSetting> source;
  source.entries = {{Name("x"), {7}}, {Name("e0"), {8}}};
  const std::vector<uint8_t> two = Written(source);
  const std::vector<uint8_t> none = Written(NavKeyedList<NavIntSetting>{});
  struct Case {
    const std::vector<uint8_t>* bytes;
    int32_t held;
    size_t after;
  };
  for (const Case& k : {Case{&none, 3, 0}, Case{&two, 3, 2}, Case{&two, 0, 2}, Case{&two, 1, 2}}) {
    NavKeyedList<NavIntSetting> list = Holding(k.held);
    MemoryStream in(k.bytes->data(), k.bytes->size());
    TaggedBinaryReader reader(in);
    ASSERT_TRUE(ReadTaggedAny(list, reader));
    ASSERT_EQ(list.entries.size(), k.after);
    if (k.after == 2) {
      EXPECT_EQ(list.entries[0].name.View(), "x");
      EXPECT_EQ(list.entries[0].record.number, 7);
      EXPECT_EQ(list.entries[1].name.View(), "e0");
      EXPECT_EQ(list.entries[1].record.number, 8);
    }
  }
}

TEST(NavKeyedListTest, BinaryRefusesBadCountsAndStopsAtWrongHash) {
  for (const uint32_t count : {0x80000000u, 0xffffffffu, 4u}) {
    NavKeyedList<NavIntSetting> source = Holding(2);
    std::vector<uint8_t> bytes = Written(source);
    std::memcpy(bytes.data(), &count, 4);
    NavKeyedList<NavIntSetting> list = Holding(1);
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_FALSE(ReadTaggedAny(list, reader)) << count;
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.GetErrorOffset(), 4);
    ASSERT_EQ(list.entries.size(), 1u) << count;
    EXPECT_EQ(list.entries[0].record.number, 100);
  }

  // A wrong hash in the second entry: its name is read, its value kept.
  NavKeyedList<NavIntSetting> source;
  source.entries = {{Name("a"), {1}}, {Name("b"), {2}}};
  std::vector<uint8_t> bytes = Written(source);
  const size_t secondHash = bytes.size() - 8;
  bytes[secondHash] ^= 0xffu;
  NavKeyedList<NavIntSetting> list = Holding(3);
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  EXPECT_FALSE(ReadTaggedAny(list, reader));
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].record.number, 1);
  EXPECT_EQ(list.entries[1].name.View(), "b");
  EXPECT_EQ(list.entries[1].record.number, 101);
}

}  // namespace
}  // namespace engine
