/*
 * Checks the traversal-kind records and the navigation enumerations for their defaults, byte
 * layout and three stored forms: tagged binary, DocumentNode and MemberDocument. A kind is a
 * shared head, NavTraversalKind, followed by fields of its own, and several cases show that the
 * two parts are read separately. Round-trip cases write a record, read it into a fresh one and
 * compare. For the field-by-field check, DistinctValues fills a record and TaggedImage turns it
 * into bytes, so the binary form is the yardstick for both text forms.
 */
#include "world/navbuild/nav_traversal_kinds.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "engine/document/tagged_binary.h"
#include "engine/stream.h"

namespace engine {
namespace {

// Copies from the start up to the current position, so call it after the last write and before
// anything moves the position.
std::vector<uint8_t> Bytes(const MemoryStream& stream) {
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Position());
}
// Copies the word out because the offset need not be aligned. There is no bounds check: the caller
// must know that four bytes follow `at`.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t word = 0;
  std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

TEST(NavTraversalKindTest, Defaults) {
  const NavTraversalKindA a;
  EXPECT_FALSE(a.enabled);
  // Comparing bits pins the exact floats, those nearest 1.47 and 1.57; a default off by one last
  // place fails.
  EXPECT_EQ(std::bit_cast<uint32_t>(a.angle1), 0x3fbc28f6u);
  EXPECT_EQ(std::bit_cast<uint32_t>(a.angle2), 0x3fc8f5c3u);
  EXPECT_EQ(a.headScalar, 0.0f);
  EXPECT_TRUE(a.headFlag);
  EXPECT_EQ(a.headCount, 15);
  EXPECT_EQ(a.auxScalar1 + a.auxScalar2 + a.color.x + a.color.y + a.color.z + a.color.w, 0.0f);
  // The order here must match `expected` entry by entry; a failure prints the index that differs.
  const float own[] = {a.kindParam1, a.kindParam2, a.kindParam3, a.kindParam4,  a.kindParam5,  a.kindParam6,
                       a.kindParam7, a.kindParam8, a.kindParam9, a.kindParam10, a.kindParam11, a.slopeLimit};
  const float expected[] = {0.0078125f, 0.6f, 0.4f, 1.5f, 0.2f, 1.0f, 1.5f, 0.5f, 0.0f, 0.0f, 1.0f, 60.0f};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(own[i], expected[i]) << i;
  EXPECT_EQ(NavTraversalKindB{}.slopeLimit, 60.0f);
  EXPECT_EQ(NavTraversalKindC{}.slopeLimit, 30.0f);
  EXPECT_EQ(NavTraversalKindE{}.kindParam22, 0.5f);
  EXPECT_EQ(NavTraversalKindF{}.kindParam22, 2.0f);
}

// Offsets of the image measured on a live record (the kinds are not
// standard-layout, so offsetof is not asked).
template <class T, class F>
ptrdiff_t OffsetOf(const T& record, const F& field) {
  // The distance in bytes between two addresses, meaningful only when `field` lies inside
  // `record`.
  return reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&record);
}

TEST(NavTraversalKindTest, ImageLayouts) {
  const NavTraversalKindA a;
  const NavTraversalKindB b;
  const NavTraversalKindC c;
  const NavTraversalKindD d;
  const NavTraversalKindE e;
  const NavTraversalKindF f;
  // The first row is the head itself. It has no fields of its own, so its literal 48 merely
  // satisfies the loop's offset check.
  const struct {
    size_t size, expectedSize;
    ptrdiff_t firstOwn;
  } rows[] = {
      {sizeof(NavTraversalKind), 48, 48},
      {sizeof(a), 96, OffsetOf(a, a.kindParam1)},
      {sizeof(b), 96, OffsetOf(b, b.kindParam2)},
      {sizeof(c), 84, OffsetOf(c, c.kindParam15)},
      {sizeof(d), 72, OffsetOf(d, d.kindParam12)},
      {sizeof(e), 64, OffsetOf(e, e.kindParam22)},
      {sizeof(f), 68, OffsetOf(f, f.gapWidth)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.size, row.expectedSize);
    // Whatever its total size, a kind's own fields start right where the 48-byte head ends.
    EXPECT_EQ(row.firstOwn, 48);
  }
  EXPECT_EQ(OffsetOf(a, a.angle1), 4);
  EXPECT_EQ(OffsetOf(a, a.headFlag), 16);
  EXPECT_EQ(OffsetOf(a, a.headCount), 20);
  EXPECT_EQ(OffsetOf(a, a.color), 32);
  // The last float: 92 + 4 gives the full size of 96, so no padding follows it.
  EXPECT_EQ(OffsetOf(a, a.slopeLimit), 92);
}

TEST(NavTraversalKindTest, BinaryFormOfKindE) {
  NavTraversalKindE e;
  e.enabled = true;
  e.kindParam25 = 7.5f;
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(e, writer);
  const std::vector<uint8_t> bytes = Bytes(stream);
  ASSERT_GE(bytes.size(), 8u);
  // Two hashes lead the image: the kind's own at byte 0, then the head's at byte 4.
  EXPECT_EQ(WordAt(bytes, 0), 0xcd16fa8cu);
  EXPECT_EQ(WordAt(bytes, 4), 0x8f593a41u);
  float last = 0.0f;
  // kindParam25 is written last, so the final four bytes must hold its 7.5.
  std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
  EXPECT_EQ(last, 7.5f);

  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  NavTraversalKindE back;
  ASSERT_TRUE(ReadTagged(back, reader));
  EXPECT_TRUE(back.enabled);
  EXPECT_EQ(back.kindParam25, 7.5f);
  // The reader has used up exactly what the writer produced.
  EXPECT_EQ(reader.Remaining(), 0);

  // The head alone, led by its own hash, is read by the head's reader.
  MemoryStream headOnly(bytes.data() + 4, bytes.size() - 4);
  // The kind's own fields still follow the head in this stream; they do not keep the head's read
  // from succeeding.
  TaggedBinaryReader headReader(headOnly);
  NavTraversalKind head;
  EXPECT_TRUE(ReadTagged(head, headReader));
  EXPECT_TRUE(head.enabled);
}

TEST(NavTraversalKindTest, WrongHeadHashChangesNothing) {
  NavTraversalKindA written;
  written.enabled = true;
  written.kindParam1 = 9.0f;
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(written, writer);
  std::vector<uint8_t> bytes = Bytes(stream);
  // Byte 4 begins the second word. The kind's hash at bytes 0 to 3 still matches, so the read gets
  // past it and is refused at the head.
  bytes[4] ^= 0x01u;  // the head's hash
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  NavTraversalKindA back;
  EXPECT_FALSE(ReadTagged(back, reader));
  // The written record had true and 9.0, so the default values here show that nothing was copied
  // before the refusal.
  EXPECT_FALSE(back.enabled);
  EXPECT_EQ(back.kindParam1, 0.0078125f);
}

TEST(NavTraversalKindTest, TextFormsAreFlatAndRoundTrip) {
  NavTraversalKindC c;
  c.enabled = true;
  c.headCount = -4;
  c.color = {0.1f, 0.2f, 0.3f, 0.4f};
  c.kindParam20 = 8.0f;
  c.slopeLimit = 12.0f;

  DocumentNode node;
  WriteToNode(c, node);
  const DocumentTable table = node.GetTable();
  // One member from the head and one from the kind's own part are both found directly in the top
  // table, with no nested object between.
  EXPECT_TRUE(table.GetChild(std::string_view("headCount")).HasValue());
  EXPECT_TRUE(table.GetChild(std::string_view("kindParam20")).HasValue());
  NavTraversalKindC fromNode;
  ReadFromNode(node, fromNode);

  MemberDocument value;
  WriteToMember(c, value);
  EXPECT_NE(MemberDocument::GetMember(&value, "enabled"), nullptr);
  EXPECT_NE(MemberDocument::GetMember(&value, "slopeLimit"), nullptr);
  NavTraversalKindC fromMember;
  ReadFromMember(&value, fromMember);

  for (const NavTraversalKindC* back : {&fromNode, &fromMember}) {
    EXPECT_TRUE(back->enabled);
    EXPECT_EQ(back->headCount, -4);
    EXPECT_EQ(back->color.w, 0.4f);
    EXPECT_EQ(back->kindParam20, 8.0f);
    EXPECT_EQ(back->slopeLimit, 12.0f);
  }
}

// Gives every field of a record a value of its own, unlike its default and
// unlike every other field, so that a field left out of a form or two
// fields sharing a key show as a difference after a round trip.
struct DistinctValues {
  // Counts the fields visited. It is never reset between head and own part, so at the end it is
  // also the member count a flat form must have.
  int32_t n = 0;
  template <class F>
  void operator()(const char*, F& field) {
    ++n;
    if constexpr (std::is_same_v<F, bool>) {
      // A bool has just one value unlike its default, so it is flipped.
      field = !field;
    } else if constexpr (std::is_same_v<F, float>) {
      // The second field visited would get 102.25. Quarters are exact in binary, so a round trip
      // can be compared bit for bit.
      field = 100.25f + static_cast<float>(n);
    } else if constexpr (std::is_same_v<F, int32_t>) {
      field = -n;
    } else {
      // The remaining type has four components; with n at 9 they become 9.125, 9.25, 9.375 and
      // 9.5, so swapped components show too.
      const float base = static_cast<float>(n);
      field = {base + 0.125f, base + 0.25f, base + 0.375f, base + 0.5f};
    }
  }
};

// Serialises a record so that two can be compared as byte vectors, covering all that WriteTagged
// stores.
template <class K>
std::vector<uint8_t> TaggedImage(const K& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(record, writer);
  return Bytes(stream);
}

template <class K>
void ExpectEveryFieldSurvivesTheTextForms(const char* kind) {
  K filled;
  DistinctValues distinct;
  // The same visitor goes over the head and then the own part, so numbering runs on and no number
  // is used twice.
  NavTraversalKind::Fields(static_cast<NavTraversalKind&>(filled), distinct);
  K::OwnPart::Fields(static_cast<typename K::OwnPart&>(filled), distinct);
  const std::vector<uint8_t> image = TaggedImage(filled);

  DocumentNode node;
  WriteToNode(filled, node);
  K fromNode;
  ReadFromNode(node, fromNode);
  EXPECT_EQ(TaggedImage(fromNode), image) << kind;
  // Two fields sharing a key would make the count smaller than n. The colour is visited once and
  // so counts as one member.
  EXPECT_EQ(node.GetTable().GetCount(), distinct.n) << kind << ": one member per field, head and own side by side";

  MemberDocument value;
  WriteToMember(filled, value);
  K fromMember;
  ReadFromMember(&value, fromMember);
  EXPECT_EQ(TaggedImage(fromMember), image) << kind;
  EXPECT_EQ(MemberDocument::GetSize(&value), static_cast<size_t>(distinct.n)) << kind;

  // An object without members is no failure and changes nothing.
  K kept = filled;
  DocumentTable emptyTable;
  ReadFromNode(emptyTable.ToNode(), kept);
  const MemberDocument emptyObject = MemberDocument::NewObject();
  ReadFromMember(&emptyObject, kept);
  EXPECT_EQ(TaggedImage(kept), image) << kind;
  EXPECT_FALSE(DocumentFailureFlag());
}

TEST(NavTraversalKindTest, EveryFieldOfEveryKindSurvivesBothTextForms) {
  ExpectEveryFieldSurvivesTheTextForms<NavTraversalKindA>("A");
  ExpectEveryFieldSurvivesTheTextForms<NavTraversalKindB>("B");
  ExpectEveryFieldSurvivesTheTextForms<NavTraversalKindC>("C");
  ExpectEveryFieldSurvivesTheTextForms<NavTraversalKindD>("D");
  ExpectEveryFieldSurvivesTheTextForms<NavTraversalKindE>("E");
  ExpectEveryFieldSurvivesTheTextForms<NavTraversalKindF>("F");
}

TEST(NavTraversalKindTest, UnreadableHeadMemberStopsTheHeadOnly) {
  MemberDocument doc;
  ParseResult result;
  // "wide" cannot be read as a float. The head is read in order up to it: angle1 takes 2.0, angle2
  // keeps its default, and headCount stays 15 instead of becoming 3. The own part is read
  // separately, so kindParam22 still becomes 4.0.
  ASSERT_TRUE(MemberDocument::Parse(R"({"angle1": 2.0, "angle2": "wide", "headCount": 3, "kindParam22": 4.0})", doc,
                                    result));
  NavTraversalKindE e;
  ReadFromMember(&doc, e);
  EXPECT_EQ(e.angle1, 2.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(e.angle2), 0x3fc8f5c3u);
  EXPECT_EQ(e.headCount, 15);
  EXPECT_EQ(e.kindParam22, 4.0f);
  EXPECT_FALSE(DocumentFailureFlag());
}

TEST(NavEnumerationTest, NoneAndUnnamedValues) {
  struct Case {
    int32_t held;
    bool writesValue;
  };
  // A named value, None, and 7, which has no name. None writes nothing; 7 does write a value, but
  // reading it back is refused.
  for (const Case& k : {Case{1, true}, Case{NavGenMode3::None, false}, Case{7, true}}) {
    NavGenMode3 mode;
    mode.value = k.held;
    DocumentNode node;
    WriteToNode(mode, node);
    EXPECT_EQ(node.HasValue(), k.writesValue) << k.held;
    MemberDocument value;
    WriteToMember(mode, value);
    NavGenMode3 fromNode;
    // Starting from 2, which no case holds, tells a value that was read from one that was kept.
    fromNode.value = 2;
    ReadFromNode(node, fromNode);
    NavGenMode3 fromMember;
    fromMember.value = 2;
    ReadFromMember(&value, fromMember);
    const int32_t expected = k.held == 1 ? 1 : 2;  // None and 7 keep what was held
    EXPECT_EQ(fromNode.value, expected) << k.held;
    EXPECT_EQ(fromMember.value, expected) << k.held;

    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    WriteTagged(mode, writer);
    const std::vector<uint8_t> bytes = Bytes(stream);
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    NavGenMode3 back;
    ASSERT_TRUE(ReadTagged(back, reader));
    // The binary form stores the number itself, so None and 7 come back here although the text
    // forms drop them.
    EXPECT_EQ(back.value, k.held);
  }
}

TEST(NavEnumerationTest, CheckTypeHashConsumesOneWord) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  writer.WriteTag(NavBlockDMode::TypeHash);
  writer.WriteTag(0x12345678u);
  const std::vector<uint8_t> bytes = Bytes(stream);
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  EXPECT_TRUE(CheckTypeHash<NavBlockDMode>(reader));
  EXPECT_EQ(reader.Remaining(), 4);
  // A mismatch uses up its word as well: 8 bytes become 4 after the match and 0 after this
  // failure. A caller cannot test the same word against a second type without moving back.
  EXPECT_FALSE(CheckTypeHash<NavBlockFMode>(reader));
  EXPECT_EQ(reader.Remaining(), 0);
}

}  // namespace
}  // namespace engine
