/*
 * Fills a particle state descriptor and its nested value records with known values, writes them
 * out, reads them back and compares the results. Records pass through three forms: a node tree and
 * a member document, both by way of their text, and a tagged binary stream. Equality is judged on
 * the binary stream, so a field lost in a document form shows up as differing bytes. The failure
 * cases patch a type hash or a count inside such a stream, then check which fields the reader had
 * already filled. The last test hands the same varied descriptor to the strand field inputs.
 */
#include "effects/records/particle_state_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/ribbons/record_set_leads.h"
#include "effects/strands/strand_field.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_types.h"
#include "record_round_trip.h"

namespace engine {
namespace {

using namespace test;

// Copies the serialized record out of the local stream, so the result outlives it. Two records are
// compared through these vectors instead of field by field.
std::vector<uint8_t> RecordBytes(const CatalogueDescriptor& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteRecordBinary(record, writer);
  const uint8_t* data = static_cast<const uint8_t*>(stream.Data());
  return std::vector<uint8_t>(data, data + stream.ByteSize());
}

// Appends the word in the machine's own byte order. The old size is taken before the resize, and
// data() after it, because growing may move the buffer.
void PutWord(std::vector<uint8_t>& bytes, uint32_t word) {
  const size_t at = bytes.size();
  bytes.resize(at + 4);
  std::memcpy(bytes.data() + at, &word, 4);
}

// Tries each byte offset, so a match need not be word aligned. A missing word gives bytes.size(),
// which callers must test before indexing. Adding 4 on the left side of the comparison keeps short
// input from wrapping: for 3 bytes, 4 <= 3 fails at once and 3 is returned.
size_t FindWord(const std::vector<uint8_t>& bytes, uint32_t word) {
  for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (std::memcmp(bytes.data() + at, &word, 4) == 0) return at;
  }
  return bytes.size();
}

// Every stored field off its default, the dual mode at a value with no text.
void Vary(ParticleStateModuleDescriptor& d) {
  // Other tests repeat these values as literals, among them the second flagged range {5, 6} and
  // the pair labels "a" and "b", so a change here has to be made there too.
  d.attachNodeName = "socket";
  d.playOnAttach = true;
  d.meshRef.name = "profile";
  d.nodeTreeRef.name = "strands";
  d.label = "grass";
  d.labelledText.text = "main";
  d.labelledText.pairs = {{EngineString("a"), EngineString("1")}, {EngineString("b"), EngineString("2")}};
  d.phaseDivisor = 4.0f;
  d.timeQuantum = 0.25f;
  d.reversePhase = true;
  d.toggleE = true;
  d.amountF = 20.0f;
  d.amountG = 40.0f;
  d.flaggedRanges = {true, {2.0f, 4.0f}, {5.0f, 6.0f}};
  d.flaggedAmounts = {true, 1.0f, 0.5f};
  d.sixFactors.meshScale = 2.0f;
  d.sixFactors.factorF = 3.0f;
  d.amountI = 0.5f;
  d.extendedRange = {1.0f, 2.0f, 3.0f};
  d.dualMode.value = 1;
  // The one-argument constructor leaves valueB at 0, so pairA varies the first half of a pair and
  // pairD the second.
  d.pairA = ValuePairParams(7.0f);
  d.pairD.valueB = 8.0f;
}

TEST(ParticleStateRecords, DefaultsAndLeads) {
  const ParticleStateModuleDescriptor d;
  EXPECT_EQ(ParticleStateModuleDescriptor::TypeHash(), 0xcb346d2du);
  // The hash is also the exclusive or of two words. The top bytes give 0x90 ^ 0x5b = 0xcb and the
  // lowest give 0x53 ^ 0x7e = 0x2d.
  EXPECT_EQ(ParticleStateModuleDescriptor::TypeHash(), 0x90b53853u ^ 0x5b81557eu);
  EXPECT_EQ(d.amountE, 1.0f);
  EXPECT_EQ(d.amountF, 25.0f);
  EXPECT_EQ(d.amountG, 30.0f);
  EXPECT_EQ(d.amountH, 0.05f);
  EXPECT_EQ(d.amountI, 0.95f);
  // The factors are listed in declaration order so that a failing index names one: index 2 is
  // factorC, the single 0.5 among ones.
  const float factors[] = {d.sixFactors.meshScale, d.sixFactors.factorB, d.sixFactors.factorC,
                           d.sixFactors.factorD,   d.sixFactors.factorE, d.sixFactors.factorF};
  const float expected[] = {1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 1.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(factors[i], expected[i]) << i;
  EXPECT_FALSE(d.flaggedRanges.flag);
  EXPECT_EQ(d.flaggedRanges.rangeA.x, 1.0f);
  EXPECT_EQ(d.flaggedRanges.rangeA.y, 3.0f);
  EXPECT_EQ(d.flaggedRanges.rangeB.x, 1.0f);
  EXPECT_EQ(d.flaggedRanges.rangeB.y, 3.0f);
  EXPECT_EQ(d.flaggedAmounts.amountK, 3.0f);
  EXPECT_EQ(d.flaggedAmounts.amountL, 0.05f);
  EXPECT_EQ(ValuePairParams(2.0f).valueB, 0.0f);

  // The second record set's table names the built records, and each lead's
  // check takes the record's own stream.
  struct Lead {
    uint32_t hash;
    const char* name;
    // Held by value, so the bytes built in the table below are still alive when the loop reads
    // them.
    std::vector<uint8_t> bytes;
  };
  const Lead leads[] = {
      {0xcb346d2du, "ParticleStateModuleDescriptor", RecordBytes(d)},
      {0x9043e5e8u, "ValuePairParams", Bytes(ValuePairParams())},
      {0x2b083648u, "TextWithPairsParams", Bytes(TextWithPairsParams())},
      {0x474ea9e0u, "FlaggedAmountsParams", Bytes(FlaggedAmountsParams())},
      {0x96280cf6u, "StringPairParams", Bytes(StringPairParams())},
      {0x5d734f75u, "SixFactorsParams", Bytes(SixFactorsParams())},
      {0x93c3b47cu, "FlaggedRangesParams", Bytes(FlaggedRangesParams())},
      {0xc3087ac0u, "ExtendedRangeParams", Bytes(ExtendedRangeParams())},
  };
  for (const Lead& lead : leads) {
    SCOPED_TRACE(lead.name);
    const ValueLead* found = FindSecondSetLead(lead.hash);
    // A fatal check, because the next lines dereference the lead. It ends the whole test, so later
    // leads are not tried after a miss.
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->typeName, lead.name);
    MemoryStream in(lead.bytes.data(), lead.bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_TRUE(found->check(reader));
  }
}

TEST(ParticleStateRecords, DescriptorInTheThreeForms) {
  // Registration is done before the class lookup at the end of this test, which needs to find a
  // type under GpuParticleEffectTypeName.
  RegisterObjectEffectTypes();
  RegisterGpuParticleEffectType();
  ParticleStateModuleDescriptor varied;
  Vary(varied);
  const std::vector<uint8_t> bytes = RecordBytes(varied);
  EXPECT_EQ(Words(bytes)[0], 0xcb346d2du);

  // Node tree through its text, member document through its text, binary.
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    // A fresh record for each form: a field that the form drops stays at its default and makes the
    // final byte comparison fail.
    ParticleStateModuleDescriptor back;
    if (form == 0) {
      DocumentNode node;
      WriteRecordNode(varied, node);
      EngineString text;
      ASSERT_TRUE(WriteDocumentText(node, text));
      DocumentNode parsed;
      DocumentTextError error;
      ASSERT_TRUE(ParseDocumentText(text.View(), parsed, error));
      ReadRecordNode(back, parsed);
    } else if (form == 1) {
      MemberDocument value;
      WriteRecordMember(varied, value);
      EngineString text;
      MemberDocument::ToText(&value, text, 0, 0);
      MemberDocument parsed;
      ASSERT_TRUE(MemberDocument::ParseView(text.View(), parsed));
      ReadRecordMember(back, &parsed);
    } else {
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      ASSERT_TRUE(ReadRecordBinary(back, reader));
      // The reader has to consume exactly what the writer produced; leftover bytes would mean the
      // two disagree on the layout.
      EXPECT_EQ(in.Remaining(), 0);
    }
    EXPECT_EQ(RecordBytes(back), bytes);
  }

  // A dual mode with no text: the documents hold the key without a value
  // (reading it back keeps the field), the stream holds the 2.
  varied.dualMode.value = 2;
  DocumentNode node;
  WriteRecordNode(varied, node);
  EXPECT_FALSE(node.GetTable().GetChild(std::string_view("dualMode")).HasValue());
  MemberDocument member;
  WriteRecordMember(varied, member);
  EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(&member, "dualMode")), MemberType::Null);
  const std::vector<uint8_t> two = RecordBytes(varied);
  const size_t at = FindWord(two, 0x3fef25f1u);
  // Covers two cases at once. If the hash is missing, at equals the size and at + 8 lies beyond
  // it; if it is found, the four value bytes that follow it are inside the stream.
  ASSERT_LT(at + 8, two.size());
  uint32_t value = 0;
  std::memcpy(&value, two.data() + at + 4, 4);
  EXPECT_EQ(value, 2u);

  // The type's factory makes this record; its copy takes every field.
  CatalogueMemberDesc* type = GetEffectModuleClassDesc()->FindMember(GpuParticleEffectTypeName);
  ASSERT_NE(type, nullptr);
  CatalogueDescriptorRef made = type->CreateDescriptor();
  // The raw pointer refers to the object held by made, which therefore has to stay in scope while
  // record is used.
  auto* record = made.As<ParticleStateModuleDescriptor>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(RecordBytes(*record), RecordBytes(ParticleStateModuleDescriptor()));
}

// Damages one type hash at a time and checks how far the reader got. A failed read returns false
// but does not roll back the fields it has already stored.
TEST(ParticleStateRecords, BinaryFailuresKeepWhatWasRead) {
  ParticleStateModuleDescriptor varied;
  Vary(varied);
  std::vector<uint8_t> bytes = RecordBytes(varied);
  // Another lead where the amounts block starts: everything before it is read.
  const size_t at = FindWord(bytes, 0x474ea9e0u);
  // Also protects the memcpy below, since a hash that was not found would place the write at the
  // end of the buffer.
  ASSERT_LT(at, bytes.size());
  const uint32_t other = 0x12345678u;
  std::memcpy(bytes.data() + at, &other, 4);
  ParticleStateModuleDescriptor back;
  {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_FALSE(ReadRecordBinary(back, reader));
  }
  EXPECT_TRUE(back.flaggedRanges.flag);
  EXPECT_EQ(back.flaggedRanges.rangeB.x, 5.0f);
  EXPECT_EQ(back.flaggedRanges.rangeB.y, 6.0f);
  // The varied record holds 1.0 here, so the default 3.0 shows that nothing was taken from the
  // block with the changed hash.
  EXPECT_EQ(back.flaggedAmounts.amountK, 3.0f);
  // A wrong own lead reads nothing.
  std::vector<uint8_t> wrong = RecordBytes(varied);
  std::memcpy(wrong.data(), &other, 4);
  ParticleStateModuleDescriptor untouched;
  MemoryStream in(wrong.data(), wrong.size());
  TaggedBinaryReader reader(in);
  EXPECT_FALSE(ReadRecordBinary(untouched, reader));
  // The record was varied before writing, so any field stored despite the bad first word would
  // make these bytes differ from a default record's.
  EXPECT_EQ(RecordBytes(untouched), RecordBytes(ParticleStateModuleDescriptor()));
}

TEST(ParticleStateRecords, PairLists) {
  // One pair is present before each read, which tells the outcomes apart: appending keeps "kept"
  // in front, replacing drops it, and ignoring the input leaves it alone.
  TextWithPairsParams held;
  held.pairs = {{EngineString("kept"), EngineString("0")}};
  // Node tree: a table appends its non-null entries, an array replaces.
  DocumentTable entries;
  DocumentTable one;
  one.SetChild(std::string_view("label"), DocumentNode::FromString("x"));
  entries.SetChild(std::string_view("first"), one.ToNode());
  entries.SetChild(std::string_view("none"), DocumentNode());
  DocumentTable outer;
  outer.SetChild(std::string_view("pairs"), entries.ToNode());
  TextWithPairsParams appended = held;
  ReadFromNode(outer.ToNode(), appended);
  // One held pair plus the "first" entry makes 2; the null "none" entry adds nothing.
  ASSERT_EQ(appended.pairs.size(), 2u);
  EXPECT_EQ(appended.pairs[0].label.View(), "kept");
  EXPECT_EQ(appended.pairs[1].label.View(), "x");

  TextWithPairsParams two;
  two.pairs = {{EngineString("p"), EngineString("q")}, {EngineString("r"), EngineString("s")}};
  TextWithPairsParams replaced = held;
  ReadBack(two, replaced, Format::NodeTree);
  EXPECT_EQ(Bytes(replaced), Bytes(two));
  // Restored because the previous read overwrote it; otherwise the second form would start from a
  // list that already matches.
  replaced = held;
  ReadBack(two, replaced, Format::MemberDocument);
  EXPECT_EQ(Bytes(replaced), Bytes(two));

  // Member document: an object under the key leaves the list.
  MemberDocument value = MemberDocument::NewObject();
  MemberDocument pairs = MemberDocument::NewObject();
  MemberDocument::SetMember(&pairs, "label", MemberDocument::FromCString("y"));
  // The cast hands pairs over as an rvalue, so it should not be used after this line.
  MemberDocument::SetMember(&value, "pairs", static_cast<MemberDocument&&>(pairs));
  TextWithPairsParams left = held;
  ReadFromMember(&value, left);
  EXPECT_EQ(Bytes(left), Bytes(held));

  // No pairs: an empty array in both documents, a count of 0 in the stream.
  const TextWithPairsParams none;
  DocumentNode node;
  WriteToNode(none, node);
  EXPECT_TRUE(IsArrayNode(node.GetTable().GetChild(std::string_view("pairs"))));
  MemberDocument noneValue;
  WriteRecordMember(none, noneValue);
  EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(&noneValue, "pairs")), MemberType::Array);
  // The count is the last word of the stream when no elements follow it.
  EXPECT_EQ(Words(Bytes(none)).back(), 0u);

  // Binary: the second element led by another hash reads the first, fails,
  // and leaves the list at the count read with the rest empty.
  std::vector<uint8_t> bytes = Bytes(two);
  // With an empty text the stream begins with type hash, text word and count, 12 bytes in all, so
  // the first element's hash fills bytes 12 to 15. Searching from byte 16 passes over it and finds
  // the second one. The result is relative to that point, which is why 16 is added again when
  // patching.
  const size_t second = FindWord(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), 0x96280cf6u);
  ASSERT_LT(second, bytes.size());
  const uint32_t other = 0x11111111u;
  std::memcpy(bytes.data() + 16 + second, &other, 4);
  TextWithPairsParams fresh;
  {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_FALSE(ReadTagged(fresh, reader));
  }
  ASSERT_EQ(fresh.pairs.size(), 2u);
  EXPECT_EQ(fresh.pairs[0].labelValue.View(), "q");
  EXPECT_TRUE(fresh.pairs[1].label.Empty());

  // A count the stream cannot hold is refused before the list grows.
  std::vector<uint8_t> huge;
  PutWord(huge, TextWithPairsParams::TypeHash);
  PutWord(huge, 0u);  // empty text
  // Claims 2147483648 elements although no bytes follow. Sizing the list from this count before
  // checking it would ask for a huge allocation.
  PutWord(huge, 0x80000000u);
  TextWithPairsParams guarded = held;
  MemoryStream in(huge.data(), huge.size());
  TaggedBinaryReader reader(in);
  EXPECT_FALSE(ReadTagged(guarded, reader));
  // The one pair held before the read is still there, so the refusal did not clear the list
  // either.
  EXPECT_EQ(guarded.pairs.size(), 1u);
}

TEST(ParticleStateRecords, RoundTripsAndPrefixes) {
  TextWithPairsParams text;
  text.text = "t";
  text.pairs = {{EngineString("a"), EngineString("b")}};
  CheckRoundTripsOf(text, "TextWithPairsParams", true);
  CheckPrefixesOf(text, "TextWithPairsParams");
  // These values differ from the defaults, which are false and {1, 3} for both ranges, so a lost
  // member cannot pass as a default.
  FlaggedRangesParams ranges{true, {0.0f, 2.0f}, {3.0f, 9.0f}};
  CheckRoundTripsOf(ranges, "FlaggedRangesParams", true);
  CheckPrefixesOf(ranges, "FlaggedRangesParams");
}

TEST(ParticleStateRecords, FillTheStrandFieldInputs) {
  ParticleStateModuleDescriptor d;
  Vary(d);
  StrandFieldInputs inputs;
  // A leftover name from an earlier fill. The size of 2 checked below shows that the list is
  // rebuilt and not appended to.
  inputs.groupNames = {EngineString("stale")};
  FillStrandFieldInputs(d, inputs);
  // The expected values match timeQuantum for the segment length, label for the material name and
  // the labelled text for the main group.
  EXPECT_EQ(inputs.segmentLength, 0.25f);
  EXPECT_TRUE(inputs.reverse);
  EXPECT_EQ(inputs.profileScale, 2.0f);
  EXPECT_EQ(inputs.materialName.View(), "grass");
  EXPECT_EQ(inputs.mainGroupName.View(), "main");
  ASSERT_EQ(inputs.groupNames.size(), 2u);
  // Group names come from the pairs' labels, in list order; the values "1" and "2" are not used.
  EXPECT_EQ(inputs.groupNames[0].View(), "a");
  EXPECT_EQ(inputs.groupNames[1].View(), "b");
}

}  // namespace
}  // namespace engine
