/*
 * Tests the stored forms of the compact emitter blocks, from single parameter records up to the
 * whole GPU emitter descriptor. Records go out and back through a node tree, a member document and
 * a tagged binary stream, and the results are compared as fields, as raw stream words or as
 * re-serialised bytes. Binary blocks open with a type lead, and records with alternatives follow
 * it with a kind that decides which alternative is in the stream. The descriptor test goes one
 * step further and checks that the values read also arrive in the run values the emitter works
 * from.
 */
#include "effects/records/compact_emitter_records.h"

#include "effects/particles/gpu_emitter_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/records/value_leads.h"
#include "record_round_trip.h"

namespace engine {
namespace {

using namespace test;

// Reads one record from hand-written stream words. The target is not reset first, so a caller can
// see which old values survive, and left receives the unread byte count whether or not the read
// succeeded.
bool ReadWords(const std::vector<uint32_t>& words, EmitDirectionParams& into, int64_t* left) {
  MemoryStream in(words.data(), words.size() * 4);
  TaggedBinaryReader reader(in);
  const bool ok = ReadTagged(into, reader);
  *left = in.Remaining();
  return ok;
}

TEST(CompactEmitterRecords, DirectionDefaultsAndKinds) {
  const EmitDirectionParams d;
  EXPECT_EQ(d.mode, 0);
  EXPECT_EQ(d.axisOption.axis.value, 5);
  EXPECT_EQ(d.extendedOption.valueF, 2.0f);
  EXPECT_EQ(d.extendedOption.valueD, 1.0f);
  EXPECT_EQ(d.vectorOption.valueD, 1.0f);
  EXPECT_EQ(d.vectorOption.directionVector.y, 1.0f);
  EXPECT_EQ(d.vectorOption.directionVector.x, 0.0f);
  // Alternative 0 in the stream: the choice, the kind, the record's lead,
  // the axis's lead and the axis.
  EXPECT_EQ(Words(Bytes(d)), (std::vector<uint32_t>{0x9110b4edu, 0u, 0xdaed7881u, 0x39afa164u, 5u}));

  // Kind 3 in every form comes back with its alternative; the others keep
  // the new record's defaults.
  EmitDirectionParams three;
  three.mode = 3;
  three.extendedOption.valueH = 4.0f;
  three.extendedOption.directionVector = {1.0f, 0.0f, 0.0f};
  // Gives an unselected alternative a value that differs from its default, so the 0 expected after
  // the read shows that only the extended option travelled.
  three.pairOption.valueA = 9.0f;  // not the selected one: not stored
  for (Format format : {Format::NodeTree, Format::MemberDocument, Format::TaggedBinary}) {
    SCOPED_TRACE(static_cast<int>(format));
    // A fresh target per format keeps a value read in one form from hiding a loss in the next.
    EmitDirectionParams back;
    ReadBack(three, back, format);
    EXPECT_EQ(back.mode, 3);
    EXPECT_EQ(back.extendedOption.valueH, 4.0f);
    EXPECT_EQ(back.extendedOption.directionVector.x, 1.0f);
    EXPECT_EQ(back.pairOption.valueA, 0.0f);
  }

  // Kind -1 consumes the lead and the kind and keeps the whole record, and
  // the stream goes on; kind 7 is stored and written back alone.
  EmitDirectionParams kept = three;
  int64_t left = -1;
  EXPECT_TRUE(ReadWords({0x9110b4edu, 0xffffffffu, 0xdaed7881u}, kept, &left));
  // Three words are 12 bytes. The lead and the kind take 8, so the last word, although it is a
  // valid alternative lead, must still be unread.
  EXPECT_EQ(left, 4);
  EXPECT_EQ(Bytes(kept), Bytes(three));
  EmitDirectionParams seven;
  EXPECT_TRUE(ReadWords({0x9110b4edu, 7u}, seven, &left));
  EXPECT_EQ(seven.mode, 7);
  // A kind without an alternative survives a rewrite as just the lead and the number, two words in
  // all.
  EXPECT_EQ(Words(Bytes(seven)), (std::vector<uint32_t>{0x9110b4edu, 7u}));
  // Another lead of the alternative or of its axis fails.
  EmitDirectionParams wrong;
  // The first three words are valid, so the failure comes from the fourth, where the axis's lead
  // belongs.
  EXPECT_FALSE(ReadWords({0x9110b4edu, 0u, 0xdaed7881u, 0x12345678u, 1u}, wrong, &left));
  // Here the lead is the one alternative 0 uses, but the kind selects alternative 1, so the pair
  // does not match.
  EXPECT_FALSE(ReadWords({0x9110b4edu, 1u, 0xdaed7881u}, wrong, &left));
}

TEST(CompactEmitterRecords, AxisTexts) {
  // Value 6 (the count) writes the member without a value; reading it back
  // keeps the axis. Any other value outside 0-5 writes an empty text.
  for (int32_t value : {0, 5, 6, 9}) {
    SCOPED_TRACE(value);
    EmitAxisParams axis;
    axis.axis.value = value;
    DocumentNode node;
    WriteToNode(axis, node);
    const DocumentNode child = node.GetTable().GetChild(std::string_view("axis"));
    MemberDocument member;
    WriteRecordMember(axis, member);
    const MemberDocument* field = MemberDocument::GetMember(&member, "axis");
    if (value == 6) {
      EXPECT_FALSE(child.HasValue());
      EXPECT_EQ(MemberDocument::GetType(field), MemberType::Null);
    } else {
      // The conditional also keeps 9 from indexing Names, which only has texts for the values up
      // to 5.
      EXPECT_EQ(child.GetString().View(), value <= 5 ? std::string_view(EmitAxis::Names[value]) : "");
    }
    EmitAxisParams back;
    // 2 is not among the values written, so finding it after the read means the axis was kept,
    // while 0 or 5 means it was read.
    back.axis.value = 2;
    ReadFromNode(node, back);
    EXPECT_EQ(back.axis.value, value <= 5 ? value : 2);
    // Put back to 2 because the node read above has already stored 0 or 5; without this the member
    // read could do nothing and still pass.
    back.axis.value = 2;
    ReadFromMember(&member, back);
    EXPECT_EQ(back.axis.value, value <= 5 ? value : 2);
  }
  for (const char* text : EmitAxis::Names) EXPECT_LE(std::strlen(text), 3u);
}

TEST(CompactEmitterRecords, EmissionBlock) {
  const CompactEmissionParams defaults;
  EXPECT_EQ(Words(Bytes(defaults))[0], 0x003882d2u);
  EXPECT_EQ(defaults.choiceMode.mode, 0);
  CompactEmissionParams varied;
  varied.integerA = -3;
  varied.valueI = 0.5f;
  // The kind has to be set along with the curve, since only the selected alternative is written.
  varied.rangeOrCurveA.mode = 1;
  varied.rangeOrCurveA.curve.curve = Curve(1.0f, 2.0f);
  varied.rangeOrCurveB.constant = {2.0f, 3.0f};
  varied.choiceMode.mode = 2;
  varied.choiceMode.burst.countRange = {4.0f, 6.0f};
  varied.direction.mode = 2;
  varied.direction.vectorOption.valueC = 3.0f;
  varied.vectorB = {1.0f, 2.0f, 3.0f};
  CheckRoundTripsOf(varied, "CompactEmissionParams", true);
  CheckPrefixesOf(varied, "CompactEmissionParams");
  EmitRateParams curve;
  curve.mode = 1;
  curve.rateCurve.curve = Curve(0.0f, 5.0f);
  curve.rateCurve.loop = true;
  CheckRoundTripsOf(curve, "EmitRateParams", true);
  // Word 0 is the block's lead and word 1 the kind, so word 2 is the lead of the selected curve
  // alternative.
  EXPECT_EQ(Words(Bytes(curve))[2], 0xf4b02d10u);
}

TEST(CompactEmitterRecords, ColourLifeAndMotionBlocks) {
  const CompactMotionParams motion;
  EXPECT_TRUE(motion.flagD);
  EXPECT_EQ(motion.valueM, 0.5f);
  EXPECT_EQ(motion.integerB, 5);
  const ReferenceColorParams colour;
  EXPECT_TRUE(colour.wrappedFlaggedFloat.flaggedFloat.flag);
  EXPECT_EQ(colour.wrappedFlaggedFloat.flaggedFloat.valueK, 0.3f);
  EXPECT_EQ(colour.reference.index, -1);
  const CompactLifeParams life;
  EXPECT_TRUE(life.flaggedRange.flagB);
  EXPECT_EQ(life.valueJ, 1.0f);
  // The wrapped float is led by both leads; the life block's range by the
  // flagged range's and the plain range's.
  auto wordAt = [](const std::vector<uint8_t>& bytes, size_t fromEnd) {
    uint32_t word = 0;
    // Copied rather than read through a pointer because the flag byte leaves the words before it
    // at offsets that need not be aligned.
    std::memcpy(&word, bytes.data() + bytes.size() - fromEnd, 4);
    return word;
  };
  const std::vector<uint8_t> colourBytes = Bytes(colour);
  EXPECT_EQ(Words(colourBytes)[0], 0xc0afd73du);
  // Counted back from the end: float 4, flag 1, inner lead 4 and outer lead 4 make 13, and without
  // the outer lead 9.
  EXPECT_EQ(wordAt(colourBytes, 13), 0x73fce058u);  // then the flag byte and the float
  EXPECT_EQ(wordAt(colourBytes, 9), 0x49c066d3u);
  const std::vector<uint8_t> lifeBytes = Bytes(life);
  // The range is the last thing in the block: two floats take 8 bytes and the plain range's lead
  // 4, which gives 12; the flag byte and the flagged range's lead add 5 more, which gives 17.
  EXPECT_EQ(wordAt(lifeBytes, 17), 0xa7f3e40au);
  EXPECT_EQ(wordAt(lifeBytes, 12), 0xb0a88567u);

  // A float-or-curve of kind 0 writes the constant alone and reading it
  // keeps the target's attached curve; kind 5 is kept and reading goes on.
  ReferenceColorParams varied;
  varied.flagC = true;
  varied.reference.name.name = "sheet";
  varied.reference.index = 4;
  varied.floatOrCurve.constant = 2.5f;
  // The source has a curve too, but its kind is still 0, so this curve must not reach the target.
  varied.floatOrCurve.curve = Curve(1.0f, 2.0f);
  varied.twoWayValue.value = 1;
  varied.wrappedFlaggedFloat.flaggedFloat.valueK = 0.7f;
  ReferenceColorParams target;
  target.floatOrCurve.curve = Curve(3.0f, 4.0f);
  ReadBack(varied, target, Format::TaggedBinary);
  EXPECT_EQ(target.floatOrCurve.constant, 2.5f);
  ASSERT_NE(target.floatOrCurve.curve.Get(), nullptr);
  // The target's own curve starts at 3 and the source's at 1, so 3 shows that it was neither
  // replaced nor cleared.
  EXPECT_EQ(target.floatOrCurve.curve.Get()->keys[0].y, 3.0f);
  EXPECT_EQ(target.twoWayValue.value, 1);
  varied.floatOrCurve.mode = 5;
  ReferenceColorParams five;
  ReadBack(varied, five, Format::TaggedBinary);
  EXPECT_EQ(five.floatOrCurve.mode, 5);
  // This float is stored at the end of the block, so its correct value shows the reader was still
  // in step after the unknown kind.
  EXPECT_EQ(five.wrappedFlaggedFloat.flaggedFloat.valueK, 0.7f);

  // Selects the curve, so the round trips below carry the attached curve instead of the constant.
  varied.floatOrCurve.mode = 1;
  CheckRoundTripsOf(varied, "ReferenceColorParams", true);
  CheckPrefixesOf(varied, "ReferenceColorParams");
  CompactLifeParams lifeVaried;
  lifeVaried.duration = {1.0f, 2.0f};
  lifeVaried.flaggedRange = {false, {3.0f, 4.0f}};
  lifeVaried.rangeOrCurveC.mode = 1;
  CheckRoundTripsOf(lifeVaried, "CompactLifeParams", true);
  CompactMotionParams motionVaried;
  motionVaried.integerB = -2;
  motionVaried.flagD = false;
  CheckRoundTripsOf(motionVaried, "CompactMotionParams", true);
  CheckPrefixesOf(motionVaried, "CompactMotionParams");
}

TEST(CompactEmitterRecords, EntryList) {
  const EntrySettingsParams fresh;
  EXPECT_EQ(fresh.paramA.x, 1.0f);
  EXPECT_EQ(fresh.paramA.z, 1.0f);
  EXPECT_EQ(fresh.paramB, 1.0f);

  // Node tree: "b" starts from "a" (in the list), "c" names "d", which
  // comes later: it starts from the defaults; "a" exists: read in place,
  // its kind ignored; an unnamed child keyed by its object name.
  EntryListParams list;
  // The list already holds "a" before the read, with a valueN and a reference name that no child
  // below supplies. Finding them later in another entry proves a copy.
  list.entries.entries.push_back({InternedString::FromText(TextRef("a", 1)), EntrySettingsParams{}});
  list.entries.entries[0].value.valueN = 7.0f;
  list.entries.entries[0].value.nameReference.referenceName = "tex";
  // Builds a child that sets only paramB, plus a kind when one is given, so other fields of an
  // entry must come from its starting point.
  auto child = [](const char* kind, float paramB) {
    DocumentTable t;
    if (kind != nullptr) t.SetChild(std::string_view("kind"), DocumentNode::FromString(kind));
    t.SetChild(std::string_view("paramB"), DocumentNode::FromFloat(paramB));
    return t;
  };
  DocumentTable entries;
  entries.SetChild(std::string_view("b"), child("a", 2.0f).ToNode());
  entries.SetChild(std::string_view("c"), child("d", 3.0f).ToNode());
  entries.SetChild(std::string_view("d"), child(nullptr, 4.0f).ToNode());
  entries.SetChild(std::string_view("a"), child("d", 5.0f).ToNode());
  DocumentTable named = child(nullptr, 6.0f);
  named.SetChild(std::string_view("objectName"), DocumentNode::FromString("e"));
  entries.SetChild(std::string_view(""), named.ToNode());
  DocumentTable outer;
  outer.SetChild(std::string_view("entries"), entries.ToNode());
  ReadFromNode(outer.ToNode(), list);
  const auto& e = list.entries.entries;
  // Four children add entries behind the existing "a", which is updated in place: a, b, c, d, e.
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].value.paramB, 5.0f);
  // The child "a" set only paramB, so the 7 from before the read has to remain.
  EXPECT_EQ(e[0].value.valueN, 7.0f);
  EXPECT_EQ(e[1].key.View(), "b");
  // 7 and "tex" were copied from "a", while the 2 below is the child's own paramB laid over that
  // copy.
  EXPECT_EQ(e[1].value.valueN, 7.0f);
  EXPECT_EQ(e[1].value.nameReference.referenceName.View(), "tex");
  EXPECT_EQ(e[1].value.paramB, 2.0f);
  EXPECT_EQ(e[2].value.valueN, 0.0f);
  EXPECT_EQ(e[2].value.paramB, 3.0f);
  EXPECT_EQ(e[4].key.View(), "e");
  EXPECT_EQ(e[4].value.paramB, 6.0f);
  CheckRoundTripsOf(list, "EntryListParams", false);
  CheckPrefixesOf(list, "EntryListParams");

  // Binary: two equal names both stay; a count of 0 empties the list.
  EntryListParams twice;
  twice.entries.entries = {e[0], e[0]};
  // Starts with five entries, so a size of 2 after the read means the old entries were replaced,
  // not added to.
  EntryListParams back = list;
  ReadBack(twice, back, Format::TaggedBinary);
  EXPECT_EQ(back.entries.entries.size(), 2u);
  ReadBack(EntryListParams(), back, Format::TaggedBinary);
  EXPECT_TRUE(back.entries.entries.empty());
  EXPECT_EQ(Words(Bytes(twice))[0], 0x5f262634u);
}

// Serialises a whole descriptor in binary form. The test below compares these bytes to decide
// whether two descriptors hold the same stored values.
std::vector<uint8_t> DescriptorBytes(const CatalogueDescriptor& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteRecordBinary(record, writer);
  const uint8_t* data = static_cast<const uint8_t*>(stream.Data());
  return std::vector<uint8_t>(data, data + stream.ByteSize());
}

TEST(CompactEmitterRecords, DescriptorDrivesTheGpuEmitterByRole) {
  EXPECT_EQ(GpuEmitterDescriptor::TypeHash(), 0x4295c739u);
  EXPECT_EQ(GpuEmitterDescriptor::TypeHash(), 0x12dd8de9u ^ 0x50484ad0u);
  const GpuEmitterDescriptor defaults;
  // Compares the bit pattern, which pins the default exactly and needs no decimal literal.
  uint32_t chanceBits = 0;
  std::memcpy(&chanceBits, &defaults.visibility.chance, 4);
  EXPECT_EQ(chanceBits, 0x3f8147aeu);

  GpuEmitterDescriptor stored;
  stored.switch2 = true;
  stored.secondFactor = 2.0f;
  stored.emission.choiceMode.mode = 2;
  stored.emission.choiceMode.burst = {{3.0f, 5.0f}, 0.5f, true};
  stored.emission.direction.mode = 7;  // kept as read: the emitter takes the axis
  // Stored only while the kind is 0. The document forms therefore bring back 1, and the binary
  // form with kind 7 leaves the default 5.
  stored.emission.direction.axisOption.axis.value = 1;
  stored.emission.direction.vectorOption.directionVector = {1.0f, 0.0f, 0.0f};
  stored.visibility.chance = 0.25f;
  stored.visibility.anchorMode.value = 2;
  stored.visibility.paramB = Curve(1.0f, 0.5f);
  stored.entryList.flag = true;
  stored.entryList.entries.entries.push_back({InternedString::FromCString("t"), EntrySettingsParams{}});
  stored.entryList.entries.entries[0].value.nameReference.referenceName = "sparkTexture";
  // Handles the runtime filled are neither written nor read.
  stored.parameterBlock.handle = 77;
  // Must be taken before the kind is changed below, since the binary pass expects 7.
  const std::vector<uint8_t> bytes = DescriptorBytes(stored);
  EXPECT_EQ(Words(bytes)[0], 0x4295c739u);
  // The documents have no text for kind 7: they carry kind 0 (the axis too).
  GpuEmitterDescriptor& inDocuments = stored;
  // The lambda changes stored itself, and inDocuments refers to the same object. From here on both
  // document passes write kind 0, while bytes still holds the stream with kind 7.
  const std::vector<uint8_t> documentBytes = [&] {
    stored.emission.direction.mode = 0;
    std::vector<uint8_t> b = DescriptorBytes(stored);
    return b;
  }();

  // Form 0 is the node tree, 1 the member document and 2 the binary stream.
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    GpuEmitterDescriptor read;
    // Set before the read so that the check for 55 afterwards shows the read left this handle
    // alone.
    read.curveBlock.handle = 55;
    if (form == 0) {
      DocumentNode node;
      WriteRecordNode(inDocuments, node);
      int32_t handle = 0;
      EXPECT_TRUE(node.GetTable().GetChild(std::string_view("runtimeHandle")).ReadInt(handle));
      // The node tree carries a runtime handle of -1 instead of a live one; the member document
      // has the field as null.
      EXPECT_EQ(handle, -1);
      ReadRecordNode(read, node);
    } else if (form == 1) {
      MemberDocument value;
      WriteRecordMember(inDocuments, value);
      EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(&value, "runtimeHandle")), MemberType::Null);
      ReadRecordMember(read, &value);
    } else {
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      ASSERT_TRUE(ReadRecordBinary(read, reader));
      EXPECT_EQ(in.Remaining(), 0);
    }
    // Writing the record again must give the bytes of its source, which covers all stored fields
    // at once.
    EXPECT_EQ(DescriptorBytes(read), form == 2 ? bytes : documentBytes);
    EXPECT_EQ(read.curveBlock.handle, 55u);
    EXPECT_NE(read.parameterBlock.handle, 77u);
    read.curveBlock.handle = NoTableSlot;  // no slot of the table was ever taken
    // The same values set by role.
    const GpuEmitterRunValues& run = read.run;
    EXPECT_TRUE(run.localSpace);
    EXPECT_EQ(run.rateFactor, 2.0f);
    EXPECT_EQ(run.spawnMode, 2);
    EXPECT_EQ(run.burstMin, 3.0f);
    EXPECT_EQ(run.burstMax, 5.0f);
    EXPECT_EQ(run.burstDelay, 0.5f);
    EXPECT_EQ(run.shapeKind, form == 2 ? 7 : 0);
    // Only the selected alternative is stored: kind 7 stores none.
    EXPECT_EQ(run.axisChoice, form == 2 ? 5 : 1);
    // The vector {1, 0, 0} was set on an alternative that neither kind 0 nor kind 7 selects, so x
    // stays 0.
    EXPECT_EQ(run.referenceVectors[0].x, 0.0f);
    EXPECT_EQ(run.childProbability, 0.25f);
    EXPECT_EQ(run.cullMode, 2);
    ASSERT_NE(run.distanceCurve.Get(), nullptr);
    EXPECT_TRUE(run.resources.enabled);
    ASSERT_EQ(run.resources.items.size(), 1u);
    EXPECT_EQ(run.resources.items[0].ref.name.View(), "sparkTexture");
    // Reading brings only the name; the resource behind it has not been looked up yet.
    EXPECT_EQ(run.resources.items[0].ref.cached, GpuResourceRef::Unresolved);
  }

  // 77 was made up by this test, so the field is put back to the no-slot value before the record
  // is destroyed.
  stored.parameterBlock.handle = NoTableSlot;

  // A wrong own lead reads nothing.
  std::vector<uint8_t> wrong = bytes;
  // Differs from the descriptor's lead in the lowest bit only, and the rest of the stream stays
  // valid, so the lead alone causes the refusal.
  const uint32_t other = 0x4295c738u;
  std::memcpy(wrong.data(), &other, 4);
  GpuEmitterDescriptor untouched;
  MemoryStream in(wrong.data(), wrong.size());
  TaggedBinaryReader reader(in);
  EXPECT_FALSE(ReadRecordBinary(untouched, reader));
  // The target still serialises like a new descriptor, so the failed read changed no stored field.
  EXPECT_EQ(DescriptorBytes(untouched), DescriptorBytes(GpuEmitterDescriptor()));
}

TEST(CompactEmitterRecords, LeadsNameTheBlocks) {
  struct Lead {
    uint32_t hash;
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Lead leads[] = {
      {0x163af3d3u, "EmitRateParams", Bytes(EmitRateParams())},
      {0x003882d2u, "CompactEmissionParams", Bytes(CompactEmissionParams())},
      {0xc0afd73du, "ReferenceColorParams", Bytes(ReferenceColorParams())},
      {0x406f1c95u, "CompactLifeParams", Bytes(CompactLifeParams())},
      {0xb0402aa0u, "CompactMotionParams", Bytes(CompactMotionParams())},
      {0xba5e8ee9u, "CompactVisibilityParams", Bytes(CompactVisibilityParams())},
      {0x9110b4edu, "EmitDirectionParams", Bytes(EmitDirectionParams())},
      {0x5f262634u, "EntryListParams", Bytes(EntryListParams())},
  };
  for (const Lead& lead : leads) {
    SCOPED_TRACE(lead.name);
    const ValueLead* found = FindValueLead(lead.hash);
    // An assertion rather than an expectation, because the next lines dereference the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->typeName, lead.name);
    MemoryStream in(lead.bytes.data(), lead.bytes.size());
    TaggedBinaryReader reader(in);
    // The check starts at the beginning of the block's bytes, so its reader still has the lead in
    // front of it.
    EXPECT_TRUE(found->check(reader));
  }
}

}  // namespace
}  // namespace engine
