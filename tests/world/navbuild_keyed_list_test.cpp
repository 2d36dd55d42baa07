/*
 * Tests a list of named records through its lookup and through its three stored forms: node tree,
 * member document and tagged binary. The text forms merge by name, so an existing entry keeps its
 * place, while the binary form replaces by position and can leave an entry half updated when it
 * fails. One test reads the same bytes directly from memory and through another kind of stream,
 * and expects the same outcome down to the error offset and the padding.
 */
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
  // An empty `name` is still written, unlike a null one, so a test can tell an empty attribute
  // from a missing one.
  if (name != nullptr) table.SetChild(std::string_view("name"), DocumentNode::FromString(name));
  if (base != nullptr) table.SetChild(std::string_view("base"), DocumentNode::FromString(base));
  return table.ToNode();
}

TEST(NavKeyedListTest, FindIndex) {
  NavKeyedList<NavIntSetting> list;
  // An empty vector's `data()` may be null, so a count of 0 must not touch it.
  EXPECT_EQ(NavKeyedList<NavIntSetting>::FindIndex(list.entries.data(), 0, Name("a")), -1);
  list.entries = {{Name("a"), {1}}, {Name("b"), {2}}, {Name("b"), {3}}};
  // Two entries are called b, and the first one, at index 1 with the number 2, is found.
  EXPECT_EQ(list.FindIndex(Name("b")), 1);
  EXPECT_EQ(list.Find(Name("b"))->number, 2);
  EXPECT_EQ(list.FindIndex(Name("c")), -1);
  // A negative count is treated as no entries, although a is there.
  EXPECT_EQ(NavKeyedList<NavIntSetting>::FindIndex(list.entries.data(), -2, Name("a")), -1);
}

TEST(NavKeyedListTest, NodeReadMergesByNameAndCopiesEarlierBases) {
  NavKeyedList<NavTraversalKindE> list;
  list.entries.resize(1);
  list.entries[0].name = Name("walk");
  // The document below does not give this member, so it shows what survives the merge. It differs
  // from the default of 0.5.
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
  // `walk` keeps its first place and the new names follow in document order. The two unnamed
  // tables without a usable `name` add nothing, which makes five entries and not seven.
  const std::vector<std::string> names = {"walk", "run", "crawl", "self", "late"};
  ASSERT_EQ(list.entries.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(list.entries[i].name.View(), names[i]);
  const NavTraversalKindE& walk = list.entries[0].record;
  EXPECT_EQ(walk.kindParam22, 4.0f);
  EXPECT_EQ(walk.kindParam23, 9.0f);
  // `run` takes over the 4 just read into `walk` as well as the 9 that `walk` held before the
  // read, and then adds its own 6.
  const NavTraversalKindE& run = list.entries[1].record;
  EXPECT_EQ(run.kindParam22, 4.0f);
  EXPECT_EQ(run.kindParam23, 9.0f);
  EXPECT_EQ(run.kindParam24, 6.0f);
  // `late` was not yet in the list when `crawl` was read, so this is the default and nothing was
  // copied.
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
  // `fine` and `rough` are added behind the entry that was already there, so the order becomes
  // coarse, fine, rough.
  EXPECT_EQ(fromMember.entries[1].name.View(), "fine");
}

std::vector<uint8_t> Written(const NavKeyedList<NavIntSetting>& list) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTaggedAny(list, writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Position());
}

// Makes entries e0, e1 and so on with the numbers 100, 101 and up, so that a value left from
// before a read can be told from one that was read.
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
  // e0 is also the first name in the lists from Holding. Merging by name would leave it at index
  // 0, while replacing by position puts x there.
  source.entries = {{Name("x"), {7}}, {Name("e0"), {8}}};
  const std::vector<uint8_t> two = Written(source);
  const std::vector<uint8_t> none = Written(NavKeyedList<NavIntSetting>{});
  struct Case {
    const std::vector<uint8_t>* bytes;
    int32_t held;
    size_t after;
  };
  // The held lists are longer than, shorter than or empty beside what is read, so the read has to
  // drop entries as well as add them.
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
  // The first two counts have the top bit set and are negative as signed numbers. The third claims
  // four entries where two were written.
  for (const uint32_t count : {0x80000000u, 0xffffffffu, 4u}) {
    NavKeyedList<NavIntSetting> source = Holding(2);
    std::vector<uint8_t> bytes = Written(source);
    std::memcpy(bytes.data(), &count, 4);
    NavKeyedList<NavIntSetting> list = Holding(1);
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_FALSE(ReadTaggedAny(list, reader)) << count;
    EXPECT_TRUE(reader.Failed());
    // The read stops right after the four bytes of the count and before the list is touched, so e0
    // keeps its 100.
    EXPECT_EQ(reader.GetErrorOffset(), 4);
    ASSERT_EQ(list.entries.size(), 1u) << count;
    EXPECT_EQ(list.entries[0].record.number, 100);
  }

  // A wrong hash in the second entry: its name is read, its value kept.
  NavKeyedList<NavIntSetting> source;
  source.entries = {{Name("a"), {1}}, {Name("b"), {2}}};
  std::vector<uint8_t> bytes = Written(source);
  // The last entry ends with four bytes of hash and four of number, so its hash starts eight bytes
  // before the end.
  const size_t secondHash = bytes.size() - 8;
  bytes[secondHash] ^= 0xffu;
  NavKeyedList<NavIntSetting> list = Holding(3);
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  EXPECT_FALSE(ReadTaggedAny(list, reader));
  // The three held entries have become the two of the count, and the failure does not undo that.
  // The second has its new name b beside 101, the number left from Holding.
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].record.number, 1);
  EXPECT_EQ(list.entries[1].name.View(), "b");
  EXPECT_EQ(list.entries[1].record.number, 101);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The same bytes through a stream that is not in memory, so that every entry
// goes through the field readers.
class PlainStream final : public ByteStream {
 public:
  PlainStream(const void* data, size_t size) : view_(data, size) { state_ = StateRead; }
  size_t Read(void* buffer, size_t size) override { return view_.Read(buffer, size); }
  bool Write(const void*, size_t) override { return false; }
  int64_t Position() const override { return view_.Position(); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return view_.Seek(offset, origin); }
  int64_t Size() const override { return view_.Size(); }

 private:
  // The calls go to a MemoryStream inside, so data and positions match those of a direct read and
  // only the type of the stream differs.
  MemoryStream view_;
};

struct ListRead {
  bool ok = false;
  int64_t errorOffset = -1;
  int64_t position = 0;
  std::vector<uint8_t> image;  // the list as read, written again
  std::vector<uint8_t> memory;  // the records' bytes as they lie, pad bytes included
};

// Copies the records as raw memory. Padding belongs to no member, so comparing member by member
// would miss a difference there.
template <class R>
std::vector<uint8_t> RecordBytes(const NavKeyedList<R>& list) {
  std::vector<uint8_t> bytes;
  for (const NavKeyedListEntry<R>& entry : list.entries) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(&entry.record);
    bytes.insert(bytes.end(), at, at + sizeof(R));
  }
  return bytes;
}

// Takes the list by value, so two calls with the same held list start from the same contents. The
// image is written even after a failed read, because the partly changed list has to match too.
template <class R>
ListRead ReadThrough(ByteStream& stream, NavKeyedList<R> list) {
  TaggedBinaryReader reader(stream);
  ListRead result;
  result.ok = ReadTaggedField(list, reader);
  result.errorOffset = reader.GetErrorOffset();
  result.position = reader.Position();
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  WriteTaggedField(list, writer);
  result.image.assign(out.Data(), out.Data() + out.Position());
  result.memory = RecordBytes(list);
  return result;
}

TEST(NavKeyedListTest, BinaryReadFromMemoryMatchesTheFieldReadersOnGoodAndBrokenEntries) {
  NavKeyedList<NavTraversalKindA> source;
  for (int i = 0; i < 3; ++i) {
    NavKeyedListEntry<NavTraversalKindA> entry;
    entry.name = Name(i == 0 ? "n0" : i == 1 ? "n1" : "n2");
    entry.record.enabled = i != 1;
    entry.record.headFlag = i == 1;
    entry.record.headCount = 100 + i;
    entry.record.color = Vector4{1.0f, 2.0f, 3.0f, static_cast<float>(i)};
    entry.record.slopeLimit = 10.0f * static_cast<float>(i);
    source.entries.push_back(entry);
  }
  // What the reading list holds before: more entries than are read, and
  // fewer (the rest are added as they are read).
  NavKeyedList<NavTraversalKindA> longer;
  longer.entries.resize(4);
  // Marks in the second and third entries. When a case breaks off in the second entry, they show
  // which old values are left behind it.
  longer.entries[1].record.kindParam3 = -9.0f;
  longer.entries[2].record.angle2 = -8.0f;
  NavKeyedList<NavTraversalKindA> shorter;
  shorter.entries.resize(1);
  shorter.entries[0].record.angle1 = -7.0f;

  MemoryStream written;
  TaggedBinaryWriter writer(written);
  WriteTaggedField(source, writer);
  const std::vector<uint8_t> good(written.Data(), written.Data() + written.Position());
  // count, then entries of a length word, two name bytes, the kind's lead,
  // the head's lead, the head (42 bytes: enabled first, headFlag at 13) and
  // twelve floats.
  constexpr size_t Entry = 4 + 2 + 4 + 4 + 42 + 48;
  constexpr size_t Second = 4 + Entry;
  ASSERT_EQ(good.size(), 4 + 3 * Entry);

  struct Case {
    const char* name;
    size_t at;          // byte changed (or the size cut to, with cut)
    uint8_t value;
    bool cut;
  };
  // The first case writes the 3 that the count already holds and so changes nothing. The name
  // lengths become 0x7f000002 through the top byte and 240 through the low byte, where 204 bytes
  // are left after the length word. The cut in the floats takes the second entry's last float and
  // one byte of the float before it.
  const Case cases[] = {
      {"whole", 0, 3, false},
      {"kind lead", Second + 6, 0x00, false},
      {"head lead", Second + 10, 0x00, false},
      {"enabled byte", Second + 14, 2, false},
      {"headFlag byte", Second + 14 + 13, 7, false},
      {"name longer than the data", Second + 3, 0x7f, false},
      {"name longer than the image left", Second, 0xf0, false},
      {"cut in the own floats", Second + Entry - 5, 0, true},
      {"cut in the name", Second + 5, 0, true},
  };
  for (const NavKeyedList<NavTraversalKindA>* held : {&longer, &shorter}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(held->entries.size());
      std::vector<uint8_t> bytes = good;
      if (c.cut) {
        bytes.resize(c.at);
      } else {
        bytes[c.at] = c.value;
      }
      MemoryStream memory(bytes.data(), bytes.size());
      PlainStream plain(bytes.data(), bytes.size());
      const ListRead fast = ReadThrough(memory, *held);
      const ListRead slow = ReadThrough(plain, *held);
      EXPECT_EQ(fast.ok, slow.ok);
      // Only the unchanged case may succeed, and it is the one with `at` 0 and no cut.
      EXPECT_EQ(fast.ok, c.at == 0 && !c.cut);
      EXPECT_EQ(fast.errorOffset, slow.errorOffset);
      EXPECT_EQ(fast.position, slow.position);
      EXPECT_EQ(fast.image, slow.image) << "the same names and values";
      // The stored build result keeps kinds as raw images: pad bytes too.
      EXPECT_EQ(fast.memory, slow.memory) << "the same bytes in memory";
      if (fast.ok) {
        // Holds for the longer list as well, whose four entries have to become three.
        EXPECT_EQ(fast.image, good);
      }
    }
  }
}

TEST(NavKeyedListTest, BinaryNamesAreTheInternedNamesBeyondAnyCache) {
  // More names than a per-thread cache holds, read twice: every read name is
  // the one interning gives.
  NavKeyedList<NavIntSetting> source;
  // Multiplying by 7919 keeps the 5000 names distinct, and the largest product, about 39.6
  // million, fits an int.
  for (int i = 0; i < 5000; ++i) source.entries.push_back({Name(("name" + std::to_string(i * 7919)).c_str()), {i}});
  const std::vector<uint8_t> bytes = Written(source);
  for (int pass = 0; pass < 2; ++pass) {
    NavKeyedList<NavIntSetting> list;
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    ASSERT_TRUE(ReadTaggedAny(list, reader));
    ASSERT_EQ(list.entries.size(), source.entries.size());
    for (size_t i = 0; i < list.entries.size(); ++i) {
      ASSERT_EQ(list.entries[i].name, source.entries[i].name) << i;
      ASSERT_EQ(list.entries[i].record.number, static_cast<int32_t>(i));
    }
  }
}

}  // namespace
}  // namespace engine
