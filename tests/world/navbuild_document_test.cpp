/*
 * Checks that the navigation build settings keep their values through three stored forms: a
 * document node tree, a member document and tagged binary. The forms are read into a fresh
 * settings object and compared with the source as a whole, so a lost field shows up as a default
 * value. Other tests pin the defaults and the byte offsets of the settings records, and what a
 * failed read leaves behind. A bad text or node value ends only the record that holds it, while a
 * wrong hash in the binary form ends the whole read.
 */
#include "world/navbuild/nav_build_document.h"
#include "world/navbuild/nav_document_demo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "engine/document/tagged_binary.h"
#include "engine/stream.h"

namespace engine {
namespace {

// Position after writing is the number of bytes written, so the result holds exactly the document,
// whatever room the stream has beyond it.
std::vector<uint8_t> Written(const NavBuildSettings& document) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  document.WriteBinary(writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Position());
}

NavBuildSettings Filled() { return FilledNavDocument(); }

TEST(NavBuildDocumentTest, Defaults) {
  const NavBuildSettings d;
  EXPECT_FALSE(d.flag);
  EXPECT_TRUE(d.toggle.state);
  EXPECT_TRUE(d.traversal.namedNumbers.entries.empty() && d.traversal.listA.entries.empty() &&
              d.traversal.listF.entries.empty() && d.profileValues.entries.empty());
  EXPECT_EQ(d.generation.upX, 0.0f);
  EXPECT_EQ(d.generation.upY, 1.0f);
  EXPECT_EQ(d.generation.upZ, 0.0f);
  // Comparing bits pins the exact float; a default that differed only in its last place would fail
  // here.
  EXPECT_EQ(std::bit_cast<uint32_t>(d.generation.value), 0x3f851eb8u);
  EXPECT_EQ(std::bit_cast<uint32_t>(d.generation.blockA.scalar[4]), 0x3f7f069eu);
  EXPECT_EQ(std::bit_cast<uint32_t>(d.generation.blockA.scalar[10]), 0x3f7f069eu);
  EXPECT_EQ(std::bit_cast<uint32_t>(d.generation.blockA.scalar[11]), 0x3fc25aeeu);
  EXPECT_EQ(std::bit_cast<uint32_t>(d.generation.blockE.scalar11to18[1]), 0x3f7d70a4u);
  EXPECT_TRUE(d.auxiliaryData.enabled);
  EXPECT_EQ(d.auxiliaryData.parameter, 16);
  EXPECT_FALSE(d.visibility.enabled);
  EXPECT_EQ(NavFloatSetting{}.value, -1.0f);
  EXPECT_EQ(NavIntSetting{}.number, 0);
  EXPECT_EQ(d.generation.mode3.value, 2);
  EXPECT_EQ(d.generation.blockD.mode.value, 1);
}

TEST(NavBuildDocumentTest, ImageLayouts) {
  const NavGenerationSettings g;
  // Gives the byte offset of a field inside g, which also reaches fields of nested blocks.
  // Inserting or resizing a member shifts the rows after it.
  const auto at = [&](const void* field) {
    return static_cast<const char*>(field) - reinterpret_cast<const char*>(&g);
  };
  const struct {
    ptrdiff_t offset, expected;
  } rows[] = {
      {static_cast<ptrdiff_t>(sizeof(NavGenerationSettings)), 300},
      {at(&g.blockA), 44},
      {at(&g.blockA.flag), 96},
      {at(&g.mode2), 100},
      {at(&g.blockB.flag2), 121},
      {at(&g.blockC), 124},
      {at(&g.mode3), 128},
      {at(&g.flag1), 132},
      {at(&g.blockD.mode), 144},
      {at(&g.flag2), 148},
      {at(&g.mode4), 160},
      {at(&g.blockE), 164},
      {at(&g.blockE.count), 164 + 40},
      {at(&g.blockE.flag3), 164 + 88},
      {at(&g.blockE.blockF), 164 + 92},
      {at(&g.blockE.blockF.flag2), 164 + 92 + 29},
      {at(&g.blockE.blockF.scalar7), 164 + 92 + 40},
      {static_cast<ptrdiff_t>(sizeof(NavAuxiliaryDataSettings)), 12},
      {static_cast<ptrdiff_t>(offsetof(NavAuxiliaryDataSettings, radius)), 8},
      {static_cast<ptrdiff_t>(sizeof(NavVisibilitySettings)), 60},
      {static_cast<ptrdiff_t>(offsetof(NavVisibilitySettings, hiddenPathStep)), 56},
  };
  // The sums in the table follow the nesting: blockE at 164, blockF 92 into it and scalar7 40 into
  // that give 296, which leaves the last 4 of the 300 bytes. Rows have no names, so a failure
  // reports the row index, counted from 0.
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i].offset, rows[i].expected) << "row " << i;
}

TEST(NavBuildDocumentTest, ThreeFormsRoundTrip) {
  const NavBuildSettings source = Filled();
  DocumentNode node;
  source.WriteNode(node);
  NavBuildSettings fromNode;
  fromNode.ReadNode(node);
  EXPECT_TRUE(NavDocumentsEqual(fromNode, source));

  MemberDocument value;
  // Each form is written from what the previous one gave back, not from the source, so a loss at
  // any stage carries on to the comparisons after it.
  fromNode.WriteMember(value);
  NavBuildSettings fromMember;
  fromMember.ReadMember(&value);
  EXPECT_TRUE(NavDocumentsEqual(fromMember, source));
  const MemberDocument* toggle = MemberDocument::GetMember(&value, "toggle");
  ASSERT_EQ(MemberDocument::GetType(toggle), MemberType::Object);
  EXPECT_NE(MemberDocument::GetMember(toggle, "state"), nullptr);

  const std::vector<uint8_t> bytes = Written(fromMember);
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  NavBuildSettings fromBinary;
  ASSERT_TRUE(fromBinary.ReadBinaryTagged(reader));
  // The reader has to use up the bytes exactly; a leftover would mean that writer and reader
  // disagree on what the document contains.
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_TRUE(NavDocumentsEqual(fromBinary, source));
  EXPECT_TRUE(NavDocumentSurvivesThreeForms(source));
  EXPECT_TRUE(NavDocumentSurvivesThreeForms(NavBuildSettings{}));
}

// Gives every plain field of the document's records a value of its own
// (each enumeration its next named value), so that a field left out of a
// form, or two fields of one record sharing a key, shows after a round trip.
// The keyed lists keep what they hold.
struct DistinctValues {
  int32_t n = 0;
  template <class F>
  void operator()(const char*, F& field) {
    // Counted before the type is looked at, so nested records and lists use up a number too. A
    // field visited third gets 203.25 as a float or -3 as an integer.
    ++n;
    if constexpr (std::is_same_v<F, bool>) {
      field = !field;
    } else if constexpr (std::is_same_v<F, float>) {
      field = 200.25f + static_cast<float>(n);
    } else if constexpr (std::is_same_v<F, int32_t>) {
      field = -n;
    } else if constexpr (RecordEnumeration<F>) {
      // The remainder wraps the last named value round to 0, so the result is always one the text
      // forms have a name for.
      field.value = (field.value + 1) % EnumCount<F>;
    } else if constexpr (ValueRecord<F>) {
      // Goes down into a nested record with the same visitor. A type that fits no branch, such as
      // a keyed list, is left as it is.
      F::Fields(field, *this);
    }
  }
};

TEST(NavBuildDocumentTest, EveryFieldSurvivesBothTextForms) {
  // Starts from the filled document because the visitor does not add list entries; the lists would
  // otherwise go through the forms empty.
  NavBuildSettings source = Filled();
  DistinctValues distinct;
  NavBuildSettings::Fields(source, distinct);

  DocumentNode node;
  source.WriteNode(node);
  NavBuildSettings fromNode;
  fromNode.ReadNode(node);
  EXPECT_TRUE(NavDocumentsEqual(fromNode, source));

  MemberDocument value;
  source.WriteMember(value);
  NavBuildSettings fromMember;
  fromMember.ReadMember(&value);
  EXPECT_TRUE(NavDocumentsEqual(fromMember, source));
  EXPECT_FALSE(DocumentFailureFlag());
}

TEST(NavBuildDocumentTest, BinaryStopsAtTheToggleHash) {
  std::vector<uint8_t> bytes = Written(Filled());
  // Document hash, flag (one byte), then the toggle's hash.
  uint32_t word = 0;
  // The toggle's hash starts at byte 5, after 4 bytes of document hash and 1 of flag. That offset
  // is not aligned for a 32-bit read, hence the copy.
  std::memcpy(&word, bytes.data() + 5, 4);
  ASSERT_EQ(word, 0xbacf96c6u);
  // Changing one bit is enough to make the hash wrong while the bytes before it stay readable.
  bytes[5] ^= 0x10u;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  NavBuildSettings back;
  EXPECT_FALSE(back.ReadBinaryTagged(reader));
  EXPECT_TRUE(back.flag);
  // The flag was read before the bad hash and keeps its stored value; everything after it must
  // still be at its default.
  NavBuildSettings expected;
  expected.flag = true;
  EXPECT_TRUE(NavDocumentsEqual(back, expected));
}

TEST(NavBuildDocumentTest, TextFailureStopsOnlyItsRecord) {
  MemberDocument doc;
  ParseResult result;
  // The text gives flag1 and flag2 the opposite of their defaults. If reading went on past the bad
  // scalar1, both checks on them below would fail.
  ASSERT_TRUE(MemberDocument::Parse(R"({"generation": {
      "blockB": {"seedSearch": 2.0, "seedRadius": 3.0, "scalar1": "bad", "flag1": true, "flag2": false},
      "blockC": {"enabled": true}, "mode3": "first", "scalar5": 0.5}})",
                                    doc, result));
  NavBuildSettings d;
  d.ReadMember(&doc);
  const NavGenerationBlockB& b = d.generation.blockB;
  EXPECT_EQ(b.seedSearch, 2.0f);
  EXPECT_EQ(b.seedRadius, 3.0f);
  EXPECT_EQ(b.scalar1, 0.1f);
  EXPECT_FALSE(b.flag1);
  EXPECT_TRUE(b.flag2);
  // These belong to the enclosing record or to a sibling, so the failure in blockB must not reach
  // them. mode3 moves from its default of 2 to 0, the value named first.
  EXPECT_TRUE(d.generation.blockC.enabled);
  EXPECT_EQ(d.generation.mode3.value, 0);
  EXPECT_EQ(d.generation.scalar5, 0.5f);
  // The failure is dealt with inside the read, so the flag must not stay set for whoever reads a
  // document next.
  EXPECT_FALSE(DocumentFailureFlag());
}

TEST(NavBuildDocumentTest, NodeFailureStopsOnlyItsRecordAndEmptyFormsChangeNothing) {
  // blockB's third member is a table where a number belongs.
  DocumentTable blockB;
  blockB.SetChild(std::string_view("seedSearch"), DocumentNode::FromFloat(2.0f));
  blockB.SetChild(std::string_view("seedRadius"), DocumentNode::FromFloat(3.0f));
  // An empty table stands where a number is expected. As in the text case, the two members before
  // it are kept and the two after it stay at their defaults.
  blockB.SetChild(std::string_view("scalar1"), DocumentTable().ToNode());
  blockB.SetChild(std::string_view("flag1"), DocumentNode::FromBool(true));
  blockB.SetChild(std::string_view("flag2"), DocumentNode::FromBool(false));
  DocumentTable blockC;
  blockC.SetChild(std::string_view("enabled"), DocumentNode::FromBool(true));
  DocumentTable generation;
  generation.SetChild(std::string_view("blockB"), blockB.ToNode());
  generation.SetChild(std::string_view("blockC"), blockC.ToNode());
  generation.SetChild(std::string_view("scalar5"), DocumentNode::FromFloat(0.5f));
  DocumentTable root;
  root.SetChild(std::string_view("generation"), generation.ToNode());
  NavBuildSettings d;
  d.ReadNode(root.ToNode());
  EXPECT_EQ(d.generation.blockB.seedSearch, 2.0f);
  EXPECT_EQ(d.generation.blockB.seedRadius, 3.0f);
  EXPECT_EQ(d.generation.blockB.scalar1, 0.1f);
  EXPECT_FALSE(d.generation.blockB.flag1);
  EXPECT_TRUE(d.generation.blockB.flag2);
  EXPECT_TRUE(d.generation.blockC.enabled);
  EXPECT_EQ(d.generation.scalar5, 0.5f);
  EXPECT_FALSE(DocumentFailureFlag());

  // An empty table or object leaves a filled document as it was.
  const NavBuildSettings filled = Filled();
  NavBuildSettings fromNode = filled;
  // Reading into a filled document shows that a missing key means no change; a reader that reset
  // absent fields to their defaults would fail here.
  fromNode.ReadNode(DocumentTable().ToNode());
  EXPECT_TRUE(NavDocumentsEqual(fromNode, filled));
  NavBuildSettings fromMember = filled;
  const MemberDocument empty = MemberDocument::NewObject();
  fromMember.ReadMember(&empty);
  EXPECT_TRUE(NavDocumentsEqual(fromMember, filled));
}

TEST(NavBuildDocumentTest, UnnamedEntryIsTheEmptyMember) {
  NavBuildSettings d;
  // A default InternedString is not set. It has no text to serve as a key, so the entry is written
  // under the empty key.
  d.profileValues.entries.push_back({InternedString(), {0.75f}});
  MemberDocument value;
  d.WriteMember(value);
  const MemberDocument* profiles = MemberDocument::GetMember(&value, "profileValues");
  ASSERT_EQ(MemberDocument::GetType(profiles), MemberType::Object);
  const MemberDocument* unnamed = MemberDocument::GetMember(profiles, "");
  ASSERT_EQ(MemberDocument::GetType(unnamed), MemberType::Object);
  NavBuildSettings back;
  back.ReadMember(&value);
  ASSERT_EQ(back.profileValues.entries.size(), 1u);
  // The empty key has to come back as an unset name, so that the entry equals the one written and
  // not one with a set but empty name.
  EXPECT_FALSE(back.profileValues.entries[0].name.IsSet());
  EXPECT_EQ(back.profileValues.entries[0].record.value, 0.75f);
}

}  // namespace
}  // namespace engine
