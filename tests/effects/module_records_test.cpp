/*
 * Checks that effect module records, their embedded parameter blocks and their tables keep their
 * defaults, type hashes and layout, and survive a trip through a node tree, a member document and
 * a tagged binary stream. The fixture registers the record types plus a one-float test part, and
 * its builders fill records with recognisable values. Round trips compare the bytes of the record
 * read back with those of the original. Other tests change one word of a valid stream, or leave
 * out a document member, and check what was read and what stayed. The rest covers reference
 * counts, registration and name lookup.
 */
#include "effects/records/module_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/ribbons/record_set_leads.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_types.h"
#include "engine/log_capture.h"
#include "record_round_trip.h"

namespace engine {

// Records of the two part registries for the references to hold: a level
// with one float.
class TestPartRecord : public CatalogueDescriptor {
 public:
  EFFECT_RECORD_LEVEL();
  float level = 0.0f;
  // Hands the visitor a key and its field. Self is deduced, so the same listing fits a const
  // record as well as a mutable one.
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("level", self.level);
  }
};
EFFECT_RECORD_LEVEL_DEFINITIONS(TestPartRecord, CatalogueDescriptor, 0x7e57a11u)

namespace {

using namespace test;

constexpr const char* PartTypeName = "TestPart";

// Returns a copy, because the stream's own memory goes with it at the end of the function. Many
// tests compare or alter records through these bytes instead of field by field.
std::vector<uint8_t> RecordBytes(const CatalogueDescriptor& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteRecordBinary(record, writer);
  const uint8_t* data = static_cast<const uint8_t*>(stream.Data());
  return std::vector<uint8_t>(data, data + stream.ByteSize());
}

// False means that the read stopped. Fields read before that point have already changed in the
// record, which several tests depend on.
bool ReadRecordBytes(CatalogueDescriptor& into, const std::vector<uint8_t>& bytes) {
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  return ReadRecordBinary(into, reader);
}

// Searches byte by byte, not in steps of four, because strings of varying length can shift later
// words off a multiple of four. Returns the first match, or bytes.size() when there is none.
size_t FindWord(const std::vector<uint8_t>& bytes, uint32_t word, size_t from = 0) {
  for (size_t at = from; at + 4 <= bytes.size(); ++at) {
    if (std::memcmp(bytes.data() + at, &word, 4) == 0) return at;
  }
  return bytes.size();
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t word = 0;
  std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

// Overwrites four bytes in place and leaves the length alone, so all four must lie inside the
// vector. Copying with memcpy also works at offsets that are not aligned for a word.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t word) { std::memcpy(bytes.data() + at, &word, 4); }

enum class Form { NodeTree, MemberDocument, TaggedBinary };

// Through the form's text (documents) or bytes.
void ReadBackRecord(const CatalogueDescriptor& written, CatalogueDescriptor& into, Form form) {
  switch (form) {
    case Form::NodeTree: {
      DocumentNode node;
      WriteRecordNode(written, node);
      EngineString text;
      // ASSERT inside a helper leaves just the helper, so after a failed write or parse the caller
      // still runs its own comparison.
      ASSERT_TRUE(WriteDocumentText(node, text));
      DocumentNode parsed;
      DocumentTextError error;
      ASSERT_TRUE(ParseDocumentText(text.View(), parsed, error)) << error.message.CStr();
      ReadRecordNode(into, parsed);
      break;
    }
    case Form::MemberDocument: {
      MemberDocument value;
      WriteRecordMember(written, value);
      EngineString text;
      MemberDocument::ToText(&value, text, 0, 0);
      MemberDocument parsed;
      ASSERT_TRUE(MemberDocument::ParseView(text.View(), parsed));
      ReadRecordMember(into, &parsed);
      break;
    }
    case Form::TaggedBinary: {
      const std::vector<uint8_t> bytes = RecordBytes(written);
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      ASSERT_TRUE(ReadRecordBinary(into, reader));
      // The reader must use up the stream exactly; leftover bytes would mean that writer and
      // reader disagree on the layout.
      EXPECT_EQ(in.Remaining(), 0);
      break;
    }
  }
}

// A curve whose deletion the test sees.
struct WatchedCurve : KeyframeCurve {
  explicit WatchedCurve(bool* freed) : freed(freed) { keys = {{0.0f, 1.0f}, {1.0f, 2.0f}}; }
  // Writes through the pointer given at construction, so the flag must outlive the curve; the
  // tests declare it before the reference that holds the curve.
  ~WatchedCurve() override { *freed = true; }
  bool* freed;
};

KeyframeCurveRef Keys(float a, float b) {
  auto* curve = new KeyframeCurve();
  curve->keys = {{0.0f, a}, {1.0f, b}};
  return KeyframeCurveRef::Adopt(curve);
}

class ModuleRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration can run again on types that are already there, and it refills the registries
    // after the test that empties them.
    RegisterObjectEffectTypes();
    RegisterModuleRecordTypes();
    const TypeFunctions functions{&MakeDescriptor<TestPartRecord>, &CopyDescriptorAs<TestPartRecord>};
    // The same test part goes into both part registries, because partRefA and partRefB are filled
    // from different ones.
    RegisterTypeFactories(GetPartAClassDesc(), PartTypeName, RootTypeName, functions);
    RegisterTypeFactories(GetPartBClassDesc(), PartTypeName, RootTypeName, functions);
  }
  // Creates through the catalogue, not with new, so the record carries its typeMember, which the
  // round trips and copies go through. A type that is not registered gives a null reference.
  static CatalogueDescriptorRef Make(TypeCatalogue* catalogue, const char* type) {
    CatalogueMemberDesc* member = catalogue->FindMember(type);
    return member != nullptr ? member->CreateDescriptor() : CatalogueDescriptorRef();
  }
  static CatalogueDescriptorRef Part(TypeCatalogue* catalogue, float level) {
    CatalogueDescriptorRef made = Make(catalogue, PartTypeName);
    made.As<TestPartRecord>()->level = level;
    return made;
  }
  // The seed makes entries tell apart: Entry(1.0f) holds parts with levels 1, 2 and 3, and its
  // second curve runs from 1 to 2. switch1 is turned off because its default is on, so a read that
  // skips it is noticed.
  static CatalogueDescriptorRef Entry(float seed) {
    CatalogueDescriptorRef entry = Make(GetTableEntryClassDesc(), EntryDescriptorTypeName);
    auto* e = entry.As<EntryDescriptor>();
    e->switch1 = false;
    e->reference.textureB.name = "glow";
    e->reference.switchE = true;
    e->paramA.record = Part(GetPartAClassDesc(), seed);
    e->paramB.record = Part(GetPartAClassDesc(), seed + 1.0f);
    e->colorOrCurve.partRef.record = Part(GetPartBClassDesc(), seed + 2.0f);
    e->colorOrCurve.coefV = 0.5f;
    e->quintA.coefR = 3.0f;
    e->vectorE = {true, 1.0f, 2.0f, 3.0f};
    e->curvePair.curveB = Keys(seed, 2.0f);
    e->switchSet.switchI = true;
    return entry;
  }
  // Holds three kinds of table entry: a filled record, a key without an object, and a record of
  // the base type, whose stream is a single zero word.
  static CatalogueDescriptorRef Table() {
    CatalogueDescriptorRef table = Make(GetEffectModuleClassDesc(), EntryTableModuleTypeName);
    auto* t = table.As<EntryTableModuleDescriptor>();
    t->attachNodeName = "lamp";
    t->switchedPair.switchA = false;
    t->floatTripleA.coefC = 0.75f;
    t->curvePairA.curveA = Keys(0.0f, 1.0f);
    t->curvePairB.curveB = Keys(1.0f, 0.0f);
    t->switchN = true;
    t->switchedGroup.quad.coefJ = 0.5f;
    t->switchedGroup.triple.switchC = true;
    t->floatTripleB.coefD = 2.0f;
    t->entryTable.entries.push_back({InternedString::FromCString("first"), Entry(1.0f)});
    t->entryTable.entries.push_back({InternedString::FromCString("empty"), CatalogueDescriptorRef()});
    t->entryTable.entries.push_back({InternedString::FromCString("base"),
                                     Make(GetTableEntryClassDesc(), EntryDescriptorBaseTypeName)});
    return table;
  }
  // Fills parts A and B but leaves partRefC null, so one record carries both held and null
  // references.
  static CatalogueDescriptorRef Compound() {
    CatalogueDescriptorRef compound = Make(GetEffectModuleClassDesc(), CompoundEffectTypeName);
    auto* c = compound.As<CompoundEffectDescriptor>();
    c->attachNodeName = "hand";
    c->textC = "other";
    c->amountN = 2.0f;
    c->flagN = false;
    c->shapeToggleA = true;
    c->textD = "ab";
    c->partRefA.record = Part(GetPartAClassDesc(), 4.0f);
    c->partRefB.record = Part(GetPartBClassDesc(), 5.0f);
    c->nameLookup.lookupName = InternedString::FromCString("spine");
    c->nameLookup.toggleF = true;
    c->floatBlock.integerF = -7;
    c->floatBlock.textB = "SourceA";
    c->colorBlock.colorOrCurve = Color{0.5f, 0.25f, 1.0f, 1.0f};
    c->textureRefText.referenceD.name = "smoke";
    c->textureRefText.ownText = "own";
    c->textE = "e";
    c->vectorH = {1.0f, 2.0f, 3.0f};
    c->floatTriple.amountD = 9.0f;
    c->wayTriple.wayC.value = 3;
    c->flagR = true;
    return compound;
  }
};

TEST_F(ModuleRecords, LeadsDefaultsAndTheLeadTable) {
  EXPECT_EQ(EntryTableModuleDescriptor::TypeHash(), 0xaddbaaaau);
  EXPECT_EQ(EntryDescriptorBase::TypeHash(), 0u);
  EXPECT_EQ(EntryDescriptor::TypeHash(), 0x09e8d38cu);
  EXPECT_EQ(NamedModuleListDescriptor::TypeHash(), 0xdc3653c1u);
  // The list's hash is its own constant combined by exclusive or with the base's lead: 0x87b706bf
  // ^ 0x5b81557e = 0xdc3653c1. The stream tests offer the two halves one at a time and expect both
  // to be refused.
  EXPECT_EQ(NamedModuleListDescriptor::TypeHash(), 0x87b706bfu ^ 0x5b81557eu);
  EXPECT_EQ(CompoundEffectDescriptor::TypeHash(), 0xfd2993c1u);
  EXPECT_EQ(EffectModuleSetDescriptor::TypeHash(), 0x32a03147u);

  const CompoundEffectDescriptor c;
  EXPECT_EQ(c.amountM, 10.0f);
  EXPECT_TRUE(c.flagN);
  EXPECT_FALSE(c.flagJ || c.flagK || c.flagL || c.switchA || c.shapeToggleA || c.flagO || c.flagP || c.flagQ ||
               c.flagR);
  EXPECT_FALSE(c.partRefA.record || c.partRefB.record || c.partRefC.record);
  EXPECT_EQ(c.textC.View(), "axisOption");
  EXPECT_EQ(c.wayTriple.wayA.value, 1);
  EXPECT_EQ(c.wayTriple.wayB.value, 2);
  EXPECT_EQ(c.wayTriple.wayC.value, 0);
  EXPECT_EQ(c.vectorH.x + c.vectorH.y + c.vectorH.z, 0.0f);
  const FloatBlockParams block;
  // Gathered in an array so that a failure prints the index of the differing field, where one
  // chained condition would just say false.
  const float blockFloats[] = {block.scalarK, block.scalarL, block.scalarM, block.scalarN, block.scalarO,
                               block.scalarP, block.scalarQ, block.scalarR, block.scalarS, block.scalarT};
  const float blockExpected[] = {-1.0f, -1.0f, -1.0f, 25.0f, 2.7f, 1.0f, 1.0f, -1.0f, -1.0f, 0.03f};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(blockFloats[i], blockExpected[i]) << i;
  EXPECT_EQ(block.integerF, -1);
  // The default text is the enumeration's name at index 3, which ties the block to the order of
  // FourWayEnum::Names.
  EXPECT_EQ(block.textB.View(), FourWayEnum::Names[3]);
  const ColorBlockParams colors;
  EXPECT_TRUE(!colors.toggleH && colors.toggleI && colors.paramB == 1.0f && colors.scalarU == 100.0f &&
              colors.scalarV == 1.0f && colors.scalarW == 0.5f && colors.scalarX == 10.0f && colors.scalarY == 0.3f);
  EXPECT_EQ(colors.colorOrCurve.x, DefaultColor.x);
  const NameLookupParams lookup;
  EXPECT_TRUE(lookup.factorG == 1.0f && !lookup.toggleF && lookup.toggleG && !lookup.lookupName.IsSet());
  const FloatTripleParams triple;
  EXPECT_TRUE(triple.tripleA == -1.0f && triple.tripleB == -1.0f && triple.amountD == 0.0f);
  const ToggleFloatPairParams toggle;
  EXPECT_TRUE(!toggle.toggleH && toggle.paramB == 1.0f && toggle.amountM == 360.0f);
  EXPECT_TRUE(TextureRefTextParams().referenceD.name.Empty());

  const EntryDescriptor e;
  EXPECT_TRUE(e.switch1);
  EXPECT_EQ(e.colorOrCurve.coefW, 8.0f);
  EXPECT_EQ(e.reference.textureB.name.View(), DefaultEntryTextureName);
  const EntryTableModuleDescriptor t;
  EXPECT_TRUE(t.floatTripleA.coefA == 0.2f && t.floatTripleA.coefB == 0.5f && t.floatTripleA.coefC == 0.5f);
  EXPECT_TRUE(t.floatTripleB.coefD == 0.5f && t.floatTripleB.coefE == 0.0f && t.floatTripleB.coefF == 0.0f);
  EXPECT_TRUE(t.switchedPair.switchA && t.switchedPair.paramA == 1.0f && t.switchedPair.paramB == 1.0f);
  EXPECT_EQ(t.switchedGroup.quad.coefJ, -0.1f);
  EXPECT_EQ(t.switchedGroup.triple.coefM, 0.3f);
  EXPECT_TRUE(t.entryTable.entries.empty());
  EXPECT_EQ(NamedPoint().value1, 1.0f);

  // Every record of these types is a record of the lead table now, and
  // each lead's check takes the record's own stream.
  struct Lead {
    uint32_t hash;
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Full records go through RecordBytes and embedded blocks through Bytes. EntryDescriptorBase has
  // the hash 0, so the lead table must hold a real entry for 0 and not take it for a missing one.
  const Lead leads[] = {
      {0xaddbaaaau, "EntryTableModuleDescriptor", RecordBytes(t)},
      {0x00000000u, "EntryDescriptorBase", RecordBytes(EntryDescriptorBase())},
      {0x09e8d38cu, "EntryDescriptor", RecordBytes(e)},
      {0xdc3653c1u, "NamedModuleListDescriptor", RecordBytes(NamedModuleListDescriptor())},
      {0xfd2993c1u, "CompoundEffectDescriptor", RecordBytes(c)},
      {0x32a03147u, "EffectModuleSetDescriptor", RecordBytes(EffectModuleSetDescriptor())},
      {0x949f7b2au, "ToggleFloatPairParams", Bytes(toggle)},
      {0xc56aa8a4u, "SwitchedFloatGroupParams", Bytes(SwitchedFloatGroupParams())},
      {0x2d2e5e65u, "SwitchQuintParams", Bytes(SwitchQuintParams())},
      {0x10e76fc4u, "PartRefParams", Bytes(PartRefParams())},
      {0x34f349aeu, "CurvePairParams", Bytes(CurvePairParams())},
      {0xdccf3f2eu, "FloatQuintParams", Bytes(FloatQuintParams())},
      {0x26bd17b2u, "SwitchedFloatTripleBParams", Bytes(SwitchedFloatTripleBParams())},
      {0x446adf19u, "TextureRefSwitchesParams", Bytes(TextureRefSwitchesParams())},
      {0x7f6326c6u, "FloatTripleAParams", Bytes(FloatTripleAParams())},
      {0x0386974fu, "SwitchedFloatPairParams", Bytes(SwitchedFloatPairParams())},
      {0xb6155f0bu, "FloatTripleBParams", Bytes(FloatTripleBParams())},
      {0x756274deu, "NameLookupParams", Bytes(lookup)},
      {0xfd5aa445u, "FloatBlockParams", Bytes(block)},
      {0xe2833ee8u, "ColorBlockParams", Bytes(colors)},
      {0x4f7fa4e3u, "FloatTripleParams", Bytes(triple)},
      {0x8502710eu, "TextureRefTextParams", Bytes(TextureRefTextParams())},
      {0x75a75eb7u, "FourWayTripleParams", Bytes(FourWayTripleParams())},
      {0xcba996d9u, "FourWayEnum", Bytes(FourWayEnum())},
      {0xe9fe0f78u, "KeyframeRangeParams", Bytes(KeyframeRangeParams())},
      {0x509e5986u, "FloatKeyframeChoiceParams", Bytes(FloatKeyframeChoiceParams())},
      {0x90e0b7b2u, "FloatChoiceParams", Bytes(FloatChoiceParams())},
      {0x0c6a228bu, "KeyframeChoiceParams", Bytes(KeyframeChoiceParams())},
  };
  for (const Lead& lead : leads) {
    SCOPED_TRACE(lead.name);
    // If two types shared a hash, the lookup would give the wrong name for one of them, so the
    // name comparison also catches clashing leads.
    const ValueLead* found = FindSecondSetLead(lead.hash);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->typeName, lead.name);
    MemoryStream in(lead.bytes.data(), lead.bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_TRUE(found->check(reader));
  }
}

TEST_F(ModuleRecords, RecordsReadBackInTheThreeForms) {
  CatalogueDescriptorRef list = Make(GetEffectModuleClassDesc(), NamedModuleListTypeName);
  auto* l = list.As<NamedModuleListDescriptor>();
  l->attachNodeName = "list";
  // The list nests the compound and the table records and ends with a key that has no object, so
  // one record covers several levels of nesting.
  l->entries.entries.push_back({InternedString::FromCString("compound"), Compound()});
  l->entries.entries.push_back({InternedString::FromCString("table"), Table()});
  l->entries.entries.push_back({InternedString::FromCString("none"), CatalogueDescriptorRef()});
  EffectModuleSetDescriptor set;
  set.modules.entries.push_back({InternedString::FromCString("list"), list});
  set.points.push_back(NamedPoint{EngineString("p"), {1.0f, 2.0f, 3.0f}, 0.5f, 2.0f, true});
  set.points.push_back(NamedPoint{});

  const CatalogueDescriptorRef compoundRecord = Compound();
  const CatalogueDescriptorRef tableRecord = Table();
  const CatalogueDescriptor* written[] = {compoundRecord.Get(), tableRecord.Get(), list.Get(), &set};
  for (const CatalogueDescriptor* record : written) {
    const std::vector<uint8_t> bytes = RecordBytes(*record);
    for (Form form : {Form::NodeTree, Form::MemberDocument, Form::TaggedBinary}) {
      SCOPED_TRACE(testing::Message() << record->RecordTypeHash() << " form " << static_cast<int>(form));
      CatalogueDescriptorRef back;
      EffectModuleSetDescriptor setBack;
      CatalogueDescriptor* into = &setBack;
      // The set is a plain local that no catalogue made, so it is read into a second local. The
      // other records are created anew through their typeMember, which gives a target of the
      // matching type.
      if (record != &set) {
        back = record->typeMember->CreateDescriptor();
        into = back.Get();
      }
      ReadBackRecord(*record, *into, form);
      // Equal bytes stand for equal records: a streamed field that did not come back with its
      // value would differ here.
      EXPECT_EQ(RecordBytes(*into), bytes);
    }
  }

  // The written layouts: the name right after the descriptor's own lead;
  // three null references as three words of no type before the lookup's lead;
  // an entry base as the word 0; an empty list as an empty table, an empty
  // object and a count of 0.
  const CompoundEffectDescriptor plain;
  const std::vector<uint8_t> compound = RecordBytes(plain);
  std::vector<uint8_t> base = RecordBytes(EffectDescriptorBase());
  // Cuts off the base's own lead, because the compound record writes its own lead in that place
  // and then the base's fields unchanged.
  base.erase(base.begin(), base.begin() + 4);
  ASSERT_GT(compound.size(), base.size() + 4);
  EXPECT_TRUE(std::equal(base.begin(), base.end(), compound.begin() + 4));
  const size_t lookupAt = FindWord(compound, NameLookupParams::TypeHash);
  ASSERT_LT(lookupAt, compound.size());
  // With three null references ahead of the lookup, the words 4, 8 and 12 bytes before its lead
  // must all say that no record follows.
  for (size_t k = 1; k <= 3; ++k) EXPECT_EQ(WordAt(compound, lookupAt - 4 * k), NoRecordTypeId) << k;
  // Counts back from the lookup's lead: 12 bytes for the three null references, then the
  // characters of the text, then 4 bytes for its length word. Finding the length there shows that
  // the characters are stored without anything after them.
  const size_t textDAt = lookupAt - 12 - 4 - std::strlen(CompoundEffectTextD);
  EXPECT_EQ(WordAt(compound, textDAt), std::strlen(CompoundEffectTextD));
  EXPECT_EQ(RecordBytes(EntryDescriptorBase()), std::vector<uint8_t>(4, 0));

  // Fixed-size blocks go out as one run of bytes, field by field as the
  // field writers put them.
  const SwitchedFloatTripleBParams vector{true, 1.0f, 2.0f, -3.0f};
  MemoryStream expected;
  TaggedBinaryWriter fields(expected);
  // Built with the field writers in order: lead, bool, three floats. Struct padding slipping into
  // the single run of bytes would show up as a difference.
  fields.WriteTag(SwitchedFloatTripleBParams::TypeHash);
  fields.WriteBool(true);
  for (float value : {1.0f, 2.0f, -3.0f}) fields.WriteFloat(value);
  const auto* start = static_cast<const uint8_t*>(expected.Data());
  EXPECT_EQ(Bytes(vector), std::vector<uint8_t>(start, start + expected.ByteSize()));

  const NamedModuleListDescriptor empty;
  const std::vector<uint8_t> emptyBytes = RecordBytes(empty);
  // The list's stream ends with its entry count, so the last word of an empty one is 0.
  EXPECT_EQ(WordAt(emptyBytes, emptyBytes.size() - 4), 0u);
  DocumentNode node;
  WriteRecordNode(empty, node);
  const DocumentNode entries = node.GetTable().GetChild(std::string_view("entries"));
  ASSERT_TRUE(IsTableNode(entries));
  EXPECT_EQ(entries.GetTable().GetCount(), 0);
  MemberDocument value;
  WriteRecordMember(empty, value);
  const MemberDocument* members = MemberDocument::GetMember(&value, "entries");
  EXPECT_EQ(MemberDocument::GetType(members), MemberType::Object);
  EXPECT_EQ(MemberDocument::GetSize(members), 0u);
}

TEST_F(ModuleRecords, StreamReadersStopAtTheFirstLeadThatDiffers) {
  // A module list led by the base's lead or by its own constant.
  const std::vector<uint8_t> list = RecordBytes(NamedModuleListDescriptor());
  for (uint32_t lead : {0x5b81557eu, 0x87b706bfu}) {
    std::vector<uint8_t> bytes = list;
    PutWord(bytes, 0, lead);
    NamedModuleListDescriptor into;
    EXPECT_FALSE(ReadRecordBytes(into, bytes)) << std::hex << lead;
  }
  // An entry led by the root's 0.
  std::vector<uint8_t> entry = RecordBytes(*Entry(1.0f).Get());
  PutWord(entry, 0, 0u);
  EntryDescriptor into;
  EXPECT_FALSE(ReadRecordBytes(into, entry));
  // The stream was written with switch1 off, so finding the default of true shows that nothing
  // after the refused lead was stored.
  EXPECT_TRUE(into.switch1);

  // A four-way triple whose second enumeration lead differs: the first
  // value only.
  {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    // The triple's lead, then a lead and a value three times. The second of those leads is wrong,
    // so 3 is stored in wayA, while wayB and wayC keep their defaults 2 and 0 although a valid
    // third pair follows.
    for (uint32_t word : {0x75a75eb7u, 0xcba996d9u, 3u, 0x12345678u, 1u, 0xcba996d9u, 1u}) writer.WriteTag(word);
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    FourWayTripleParams ways;
    EXPECT_FALSE(ReadTagged(ways, reader));
    EXPECT_EQ(ways.wayA.value, 3);
    EXPECT_EQ(ways.wayB.value, 2);
    EXPECT_EQ(ways.wayC.value, 0);
  }
  // A float-keyframe choice whose second lead differs stores nothing.
  {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    writer.WriteTag(0x509e5986u);
    // This is the keyframe choice's lead where the float choice's 0x90e0b7b2 belongs. Both modes
    // stay 0, so the 1 that follows is not taken as a selector.
    writer.WriteTag(0x0c6a228bu);
    writer.WriteInt(1);
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    FloatKeyframeChoiceParams choice;
    EXPECT_FALSE(ReadTagged(choice, reader));
    EXPECT_EQ(choice.floatChoice.mode, 0);
    EXPECT_EQ(choice.keyframeChoice.mode, 0);
  }
  // The compound effect whose word after its references is not the lookup's
  // lead: the fields up to the references read, the lookup's not.
  CompoundEffectDescriptor varied;
  // Values off their defaults let the read be followed: factorG is 3 in the stream but must stay 1
  // in the target, because it lies behind the changed lead.
  varied.textD = "q";
  varied.amountO = 4.0f;
  varied.nameLookup.factorG = 3.0f;
  std::vector<uint8_t> bytes = RecordBytes(varied);
  PutWord(bytes, FindWord(bytes, NameLookupParams::TypeHash), 0x11111111u);
  CompoundEffectDescriptor back;
  // Preset so that the stream's null reference can be seen to clear it; that word comes before the
  // changed lead and is therefore still read.
  back.partRefC.record = Part(GetPartAClassDesc(), 1.0f);
  EXPECT_FALSE(ReadRecordBytes(back, bytes));
  EXPECT_EQ(back.amountO, 4.0f);
  EXPECT_EQ(back.textD.View(), "q");
  EXPECT_FALSE(back.partRefC.record);
  EXPECT_EQ(back.nameLookup.factorG, 1.0f);
  // An unknown type id of a nested record fails the stream.
  CompoundEffectDescriptor held;
  held.partRefB.record = Part(GetPartBClassDesc(), 1.0f);
  bytes = RecordBytes(held);
  // Replaces the nested record's type id with one that is not registered, leaving the rest of the
  // stream as written.
  PutWord(bytes, FindWord(bytes, RecordTypeId(held.partRefB.record)), 0x0badbeefu);
  CompoundEffectDescriptor unknown;
  EXPECT_FALSE(ReadRecordBytes(unknown, bytes));
}

TEST_F(ModuleRecords, AnEntryTableStreamStopsAtItsGroupsSwappedLead) {
  // The group carries the triple's lead where the quad's stands: the blocks
  // before it and both curve pairs are read, the switches and the group's
  // values are not, and the table keeps its entries.
  CatalogueDescriptorRef written = Table();
  std::vector<uint8_t> bytes = RecordBytes(*written.Get());
  // The quad's lead directly follows the group's, which the check below confirms, so the patch
  // lands inside the group and not on some other word that happens to match.
  const size_t quadAt = FindWord(bytes, SwitchedFloatQuadParams::TypeHash);
  ASSERT_LT(quadAt, bytes.size());
  EXPECT_EQ(WordAt(bytes, quadAt - 4), SwitchedFloatGroupParams::TypeHash);
  PutWord(bytes, quadAt, SwitchedFloatTripleParams::TypeHash);
  CatalogueDescriptorRef made = Make(GetEffectModuleClassDesc(), EntryTableModuleTypeName);
  auto* into = made.As<EntryTableModuleDescriptor>();
  // An entry of the target's own. The stream holds three entries, so a size of 1 at the end shows
  // that the read stopped before the entry table.
  into->entryTable.entries.push_back({InternedString::FromCString("kept"), Entry(2.0f)});
  EXPECT_FALSE(ReadRecordBytes(*into, bytes));
  EXPECT_EQ(into->attachNodeName.View(), "lamp");
  EXPECT_FALSE(into->switchedPair.switchA);
  EXPECT_EQ(into->floatTripleA.coefC, 0.75f);
  EXPECT_TRUE(into->curvePairA.curveA);
  EXPECT_TRUE(into->curvePairB.curveB);
  // The stream has 0.5 here and 2.0 for coefD; -0.1 and 0.5 are the defaults, so both fields were
  // left unread.
  EXPECT_EQ(into->switchedGroup.quad.coefJ, -0.1f);
  EXPECT_EQ(into->floatTripleB.coefD, 0.5f);
  ASSERT_EQ(into->entryTable.entries.size(), 1u);

  // A module list's member document without an entries object leaves the
  // list as it was, whatever else it reads.
  for (const bool asNumber : {false, true}) {
    MemberDocument value = MemberDocument::NewObject();
    MemberDocument::SetMember(&value, "name", MemberDocument::FromCString("renamed"));
    // The first pass leaves the member out, the second puts a number in its place. Either way the
    // name is taken over while the preset entry stays.
    if (asNumber) MemberDocument::SetMember(&value, "entries", MemberDocument::FromNumber(3.0));
    NamedModuleListDescriptor list;
    list.entries.entries.push_back({InternedString::FromCString("kept"), Table()});
    ReadRecordMember(list, &value);
    EXPECT_EQ(list.attachNodeName.View(), "renamed") << asNumber;
    ASSERT_EQ(list.entries.entries.size(), 1u) << asNumber;
    EXPECT_TRUE(list.entries.entries[0].object) << asNumber;
  }
}

TEST_F(ModuleRecords, EnumerationsChoicesAndBlocksInTheDocuments) {
  // The count writes the key with no value, an unknown value an empty text;
  // neither changes a field read back.
  for (int32_t value : {4, 9}) {
    SCOPED_TRACE(value);
    FourWayTripleParams ways;
    // The enumeration's values run from 0 to 3, so 4 is its count and 9 lies beyond it.
    ways.wayA.value = value;
    DocumentNode node;
    WriteToNode(ways, node);
    const DocumentNode child = node.GetTable().GetChild(std::string_view("wayA"));
    EXPECT_EQ(child.HasValue(), value == 9);
    if (value == 9) {
      EXPECT_TRUE(child.GetString().Empty());
    }
    MemberDocument object;
    WriteToMember(ways, object);
    const MemberDocument* member = MemberDocument::GetMember(&object, "wayA");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(MemberDocument::GetType(member) == MemberType::Null, value == 4);
    for (Format format : {Format::NodeTree, Format::MemberDocument}) {
      FourWayTripleParams back;
      ReadBack(ways, back, format);
      // A fresh block starts with wayA at 1, so a 1 here means that neither the key without a
      // value nor the empty text was stored.
      EXPECT_EQ(back.wayA.value, 1);
    }
  }

  // Single-alternative choices: no selector reads the alternative; the count
  // leaves a node as it was and stores a key with no value inside the pair;
  // in the stream -1 keeps the choice, another value is stored alone.
  DocumentTable table;
  // The table has no selector, so the choice stays in mode 0 and its one alternative is read.
  table.SetChild(std::string_view("floatOption"), DocumentNode::FromFloat(2.5f));
  FloatChoiceParams choice;
  ReadFromNode(table.ToNode(), choice);
  EXPECT_EQ(choice.floatOption, 2.5f);
  FloatKeyframeChoiceParams pair;
  // The one alternative has index 0, so 1 is the count and means that none is chosen.
  pair.floatChoice.mode = 1;
  // The 7 marks the node: written on its own, a choice without an alternative must not touch it.
  // Inside the pair the same choice does leave its key, just without a value.
  DocumentNode untouched = DocumentNode::FromInt(7);
  WriteToNode(pair.floatChoice, untouched);
  int32_t stayed = 0;
  EXPECT_TRUE(untouched.ReadInt(stayed));
  EXPECT_EQ(stayed, 7);
  DocumentNode pairNode;
  WriteToNode(pair, pairNode);
  EXPECT_FALSE(pairNode.GetTable().GetChild(std::string_view("floatChoice")).HasValue());
  EXPECT_TRUE(pairNode.GetTable().GetChild(std::string_view("keyframeChoice")).HasValue());
  // These streams hold a lead and a selector but no float. With -1 the mode stays 0, while 1 and 5
  // are stored as they are; floatOption keeps its 3 throughout, since nothing in the stream
  // replaces it.
  for (int32_t kind : {-1, 1, 5}) {
    SCOPED_TRACE(kind);
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    writer.WriteTag(0x90e0b7b2u);
    writer.WriteInt(kind);
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    FloatChoiceParams read;
    read.floatOption = 3.0f;
    EXPECT_TRUE(ReadTagged(read, reader));
    EXPECT_EQ(read.mode, kind == -1 ? 0 : kind);
    EXPECT_EQ(read.floatOption, 3.0f);
    if (kind == 5) {
      // A selector without an alternative is written back unchanged and with nothing after it, two
      // words in total.
      EXPECT_EQ(Words(Bytes(read)), (std::vector<uint32_t>{0x90e0b7b2u, 5u}));
    }
  }

  // A group whose quad holds an unreadable float keeps the quad's earlier
  // fields; the quad's reader clears its own failure, so the triple is read.
  DocumentTable quad;
  // switchB is read before the text "many" stops the quad, so it stays set, while coefG keeps its
  // default of 1 and coefH its 0.1.
  quad.SetChild(std::string_view("switchB"), DocumentNode::FromBool(true));
  quad.SetChild(std::string_view("coefG"), DocumentNode::FromString("many"));
  DocumentTable triple;
  triple.SetChild(std::string_view("coefK"), DocumentNode::FromFloat(5.0f));
  DocumentTable group;
  group.SetChild(std::string_view("quad"), quad.ToNode());
  group.SetChild(std::string_view("triple"), triple.ToNode());
  SwitchedFloatGroupParams switched;
  ReadFromNode(group.ToNode(), switched);
  EXPECT_TRUE(switched.quad.switchB);
  EXPECT_EQ(switched.quad.coefG, 1.0f);
  EXPECT_EQ(switched.quad.coefH, 0.1f);
  EXPECT_EQ(switched.triple.coefK, 5.0f);
  EXPECT_FALSE(DocumentFailureFlag());

  // Round trips of the embedded blocks and choices, varied.
  KeyframeRangeParams range;
  range.valueCurve.keys = {{0.0f, 1.0f}, {2.0f, 3.0f}};
  range.curveScale = {2.0f, 4.0f};
  CheckRoundTripsOf(range, "KeyframeRangeParams", true);
  FloatKeyframeChoiceParams choices;
  choices.floatChoice.floatOption = 1.5f;
  choices.keyframeChoice.keyframeOption.keys = {{0.5f, 0.25f}};
  CheckRoundTripsOf(choices, "FloatKeyframeChoiceParams", false);
  NameLookupParams lookup;
  lookup.lookupName = InternedString::FromCString("arm");
  lookup.toggleG = false;
  CheckRoundTripsOf(lookup, "NameLookupParams", true);
  MemberDocument lookupValue;
  WriteToMember(NameLookupParams(), lookupValue);
  EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(&lookupValue, "lookupName")), MemberType::String);
  CheckPrefixesOf(choices, "FloatKeyframeChoiceParams");
}

TEST_F(ModuleRecords, AbsentReferenceMembersClearTheReferenceOtherFieldsStay) {
  CatalogueDescriptorRef compound = Compound();
  MemberDocument value;
  WriteRecordMember(*compound.Get(), value);
  // The null reference is written as its key with an empty value and reads
  // back as null.
  EXPECT_NE(MemberDocument::GetMember(&value, "partRefC"), nullptr);
  EXPECT_FALSE(IsPresentMember(MemberDocument::GetMember(&value, "partRefC")));
  MemberDocument reduced = MemberDocument::NewObject();
  const size_t count = MemberDocument::GetSize(&value);
  // Rebuilds the document member by member without partRefB and amountN. Each value goes through
  // its text, which gives reduced values of its own and leaves the source document as it was.
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = MemberDocument::GetMemberName(&value, i);
    if (name == "partRefB" || name == "amountN") continue;
    MemberDocument copy;
    EngineString text;
    MemberDocument::ToText(MemberDocument::GetMemberValue(&value, i), text, 0, 0);
    MemberDocument::ParseView(text.View(), copy);
    MemberDocument::SetMember(&reduced, name, static_cast<MemberDocument&&>(copy));
  }
  CompoundEffectDescriptor into;
  // The presets tell an absent member from a read one. partRefB is missing and partRefC is written
  // empty, and both must end null, while the plain float amountN keeps 6 instead of the 2 that
  // Compound set.
  into.partRefB.record = Part(GetPartBClassDesc(), 8.0f);
  into.partRefC.record = Part(GetPartAClassDesc(), 8.0f);
  into.amountN = 6.0f;
  ReadRecordMember(into, &reduced);
  EXPECT_FALSE(into.partRefB.record);
  EXPECT_FALSE(into.partRefC.record);
  ASSERT_TRUE(into.partRefA.record);
  EXPECT_EQ(into.partRefA.record.As<TestPartRecord>()->level, 4.0f);
  EXPECT_EQ(into.amountN, 6.0f);

  // In the node tree a null reference is its key with no value, and reading
  // it leaves a reference as it was.
  CompoundEffectDescriptor plain;
  DocumentNode node;
  WriteRecordNode(plain, node);
  const DocumentTable plainTable = node.GetTable();
  for (const char* key : {"partRefA", "partRefB", "partRefC"}) {
    bool listed = false;
    // Searches the key list itself, because a child without a value does not show whether its key
    // is there at all.
    for (int32_t i = 0; i < plainTable.GetCount(); ++i) listed = listed || plainTable.GetKeyAt(i).View() == key;
    EXPECT_TRUE(listed) << key;
    EXPECT_FALSE(plainTable.GetChild(std::string_view(key)).HasValue()) << key;
  }
  DocumentNode entryNode;
  WriteRecordNode(EntryDescriptor(), entryNode);
  EXPECT_FALSE(entryNode.GetTable().GetChild(std::string_view("paramD")).HasValue());
  const DocumentNode colour = entryNode.GetTable().GetChild(std::string_view("colorOrCurve"));
  EXPECT_FALSE(colour.GetTable().GetChild(std::string_view("partRef")).HasValue());
  CompoundEffectDescriptor kept;
  kept.partRefB.record = Part(GetPartBClassDesc(), 8.0f);
  // The node lists partRefB without a value. Unlike an empty member in the member document, this
  // leaves the held part in place.
  ReadRecordNode(kept, node);
  EXPECT_TRUE(kept.partRefB.record);
  // An entry's reference member missing keeps the default texture name.
  MemberDocument entryValue;
  WriteRecordMember(EntryDescriptor(), entryValue);
  MemberDocument noReference = MemberDocument::NewObject();
  MemberDocument::SetMember(&noReference, "switch1", MemberDocument::FromBool(false));
  EntryDescriptor entry;
  ReadRecordMember(entry, &noReference);
  EXPECT_FALSE(entry.switch1);
  EXPECT_EQ(entry.reference.textureB.name.View(), DefaultEntryTextureName);
}

TEST_F(ModuleRecords, ADocumentNamingAnUnknownTypeClearsAPartReference) {
  auto typed = [](const char* type) {
    DocumentTable child;
    child.SetChild(std::string_view(RecordTypeKey), DocumentNode::FromString(type));
    return child.ToNode();
  };
  struct Case {
    const char* what;
    DocumentNode child;
    bool kept;
  };
  const Case cases[] = {
      {"a table naming an unknown type", typed("NoSuchPart"), false},
      {"a plain text naming an unknown type", DocumentNode::FromString("NoSuchPart"), false},
      {"a table naming no type: refilled", DocumentTable().ToNode(), true},
      {"a table naming the held type", typed(PartTypeName), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentTable entry;
    entry.SetChild(std::string_view("paramD"), DocumentNode(c.child));
    EntryDescriptor into;
    into.paramD.record = Part(GetPartAClassDesc(), 3.0f);
    ReadRecordNode(into, entry.ToNode());
    EXPECT_EQ(static_cast<bool>(into.paramD.record), c.kept);
    // An unknown type clears the reference but must not leave the document marked as failed.
    EXPECT_FALSE(DocumentFailureFlag());
  }
  // The member document: an unknown type clears, the held type refills.
  for (const bool known : {false, true}) {
    MemberDocument part = MemberDocument::NewObject();
    MemberDocument::SetMember(&part, RecordTypeKey, MemberDocument::FromCString(known ? PartTypeName : "NoSuchPart"));
    MemberDocument::SetMember(&part, "level", MemberDocument::FromNumber(6.0));
    MemberDocument value = MemberDocument::NewObject();
    MemberDocument::SetMember(&value, "colorOrCurve", MemberDocument::NewObject());
    MemberDocument::SetMember(MemberDocument::GetMember(&value, "colorOrCurve"), "partRef",
                              static_cast<MemberDocument&&>(part));
    EntryDescriptor into;
    into.colorOrCurve.partRef.record = Part(GetPartBClassDesc(), 3.0f);
    ReadRecordMember(into, &value);
    ASSERT_EQ(static_cast<bool>(into.colorOrCurve.partRef.record), known);
    if (known) {
      // The part held 3 before, so 6 shows that the document's value reached it. With an unknown
      // type the reference is null and there is no level to look at.
      EXPECT_EQ(into.colorOrCurve.partRef.record.As<TestPartRecord>()->level, 6.0f);
    }
  }
}

TEST_F(ModuleRecords, StreamTablesResizeAndShareTheirObjects) {
  // Three entries, read over by a count of 0: the three objects go.
  TableEntryTable table;
  std::vector<CatalogueDescriptorRef> watched;
  for (const char* key : {"a", "b", "c"}) {
    CatalogueDescriptorRef entry = Entry(1.0f);
    // A second reference outside the table: the count falls from 2 to 1 when the table lets its
    // entry go, and the object is still there to be inspected.
    watched.push_back(entry);
    table.entries.push_back({InternedString::FromCString(key), entry});
  }
  for (const CatalogueDescriptorRef& entry : watched) EXPECT_EQ(entry->RefCount(), 2);
  const std::vector<uint8_t> none(4, 0);  // a count of 0
  {
    MemoryStream in(none.data(), none.size());
    TaggedBinaryReader reader(in);
    EXPECT_TRUE(ReadTaggedField(table, reader));
  }
  EXPECT_TRUE(table.entries.empty());
  for (const CatalogueDescriptorRef& entry : watched) EXPECT_EQ(entry->RefCount(), 1);

  // A written table whose middle entry has no object: it reads back with its
  // key alone, the third normally; the objects read over a table holding a
  // shared object leave its other holder's count.
  TableEntryTable source;
  source.entries.push_back({InternedString::FromCString("one"), Entry(1.0f)});
  source.entries.push_back({InternedString::FromCString("two"), CatalogueDescriptorRef()});
  source.entries.push_back({InternedString::FromCString("three"), Entry(3.0f)});
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTaggedField(source, writer);
  TableEntryTable target;
  CatalogueDescriptorRef shared = Entry(9.0f);
  // Both old entries hold the same object, which makes 3 counts with the local reference. Reading
  // new entries over them must give back both and leave 1.
  target.entries.push_back({InternedString::FromCString("x"), shared});
  target.entries.push_back({InternedString::FromCString("y"), shared});
  EXPECT_EQ(shared->RefCount(), 3);
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  ASSERT_TRUE(ReadTaggedField(target, reader));
  ASSERT_EQ(target.entries.size(), 3u);
  EXPECT_EQ(target.entries[1].key.View(), "two");
  EXPECT_FALSE(target.entries[1].object);
  ASSERT_TRUE(target.entries[2].object);
  EXPECT_EQ(target.entries[2].key.View(), "three");
  EXPECT_EQ(shared->RefCount(), 1);

  // A module set read with fewer modules and points than it holds.
  EffectModuleSetDescriptor small;
  small.modules.entries.push_back({InternedString::FromCString("m"), CatalogueDescriptorRef()});
  const std::vector<uint8_t> bytes = RecordBytes(small);
  EffectModuleSetDescriptor large;
  CatalogueDescriptorRef module = Compound();
  // One module under three keys plus the local reference makes 4 counts. The stream has a single
  // entry without an object and no points, so the read must shrink both lists and bring the count
  // down to 1.
  for (const char* key : {"m", "n", "o"}) large.modules.entries.push_back({InternedString::FromCString(key), module});
  large.points.resize(4);
  EXPECT_EQ(module->RefCount(), 4);
  ASSERT_TRUE(ReadRecordBytes(large, bytes));
  EXPECT_EQ(large.modules.entries.size(), 1u);
  EXPECT_FALSE(large.modules.entries[0].object);
  EXPECT_TRUE(large.points.empty());
  EXPECT_EQ(module->RefCount(), 1);
  // A point with another lead fails the set.
  EffectModuleSetDescriptor pointed;
  pointed.points.resize(1);
  std::vector<uint8_t> pointBytes = RecordBytes(pointed);
  // Differs from the point's lead 0x4de1b698 in the last digit alone, which must be enough for the
  // read to fail.
  PutWord(pointBytes, FindWord(pointBytes, NamedPoint::TypeHash), 0x4de1b699u);
  EffectModuleSetDescriptor failed;
  EXPECT_FALSE(ReadRecordBytes(failed, pointBytes));
}

TEST_F(ModuleRecords, RecordsReleaseWhatTheyHold) {
  // A curve both pairs of a table module share: dropped twice, freed at 0.
  bool freed = false;
  // The count of 3 below is this reference plus the two pairs. When the table goes, the count
  // drops by two to 1 and the curve lives on; Reset gives up the last count and the destructor
  // sets the flag.
  KeyframeCurveRef curve = KeyframeCurveRef::Adopt(new WatchedCurve(&freed));
  {
    CatalogueDescriptorRef table = Make(GetEffectModuleClassDesc(), EntryTableModuleTypeName);
    auto* t = table.As<EntryTableModuleDescriptor>();
    t->curvePairA.curveB = curve;
    t->curvePairB.curveA = curve;
    t->entryTable.entries.push_back({InternedString::FromCString("e"), CatalogueDescriptorRef()});  // null: skipped
    EXPECT_EQ(curve->RefCount(), 3);
  }
  EXPECT_EQ(curve->RefCount(), 1);
  EXPECT_FALSE(freed);
  curve.Reset();
  EXPECT_TRUE(freed);

  // A pair with a null first curve releases the second alone.
  bool secondFreed = false;
  CurvePair pair;
  pair.curveB = KeyframeCurveRef::Adopt(new WatchedCurve(&secondFreed));
  // Must cope with the empty curveA, and it leaves both references null, so the pair's later
  // destruction finds nothing to release a second time.
  pair.Release();
  EXPECT_TRUE(secondFreed);
  EXPECT_FALSE(pair.curveA || pair.curveB);

  // The nested records of a compound effect and of its list go with them.
  CatalogueDescriptorRef part = Part(GetPartAClassDesc(), 1.0f);
  {
    CatalogueDescriptorRef list = Make(GetEffectModuleClassDesc(), NamedModuleListTypeName);
    CatalogueDescriptorRef compound = Compound();
    // The part is now held by the local reference and by a compound that itself sits inside the
    // list, so its count can return to 1 only when the release passes down through both levels.
    compound.As<CompoundEffectDescriptor>()->partRefC.record = part;
    list.As<NamedModuleListDescriptor>()->entries.entries.push_back({InternedString::FromCString("c"), compound});
    EXPECT_EQ(part->RefCount(), 2);
  }
  EXPECT_EQ(part->RefCount(), 1);
}

TEST_F(ModuleRecords, StartUpRegistersTheTypes) {
  struct Case {
    TypeCatalogue* catalogue;
    const char* name;
  };
  const Case cases[] = {{GetEffectModuleClassDesc(), EntryTableModuleTypeName},
                        {GetEffectModuleClassDesc(), NamedModuleListTypeName},
                        {GetEffectModuleClassDesc(), CompoundEffectTypeName},
                        {GetTableEntryClassDesc(), EntryDescriptorBaseTypeName},
                        {GetTableEntryClassDesc(), EntryDescriptorTypeName}};
  RegisterModuleRecordTypes();  // a second time changes nothing
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogueMemberDesc* member = c.catalogue->FindMember(c.name);
    ASSERT_NE(member, nullptr);
    CatalogueDescriptorRef made = member->CreateDescriptor();
    ASSERT_TRUE(made);
    // The record must point back to the member that made it, because copying and creating a
    // matching record both go through that pointer.
    EXPECT_EQ(made->typeMember, member);
    // The copy shares the nested records.
    CatalogueDescriptorRef copy = member->CreateDescriptor();
    member->copyDescriptor(copy.Get(), made.Get());
    EXPECT_EQ(RecordBytes(*copy.Get()), RecordBytes(*made.Get()));
  }
  CatalogueDescriptorRef compound = Compound();
  CatalogueDescriptorRef copy = compound->typeMember->CreateDescriptor();
  compound->typeMember->copyDescriptor(copy.Get(), compound.Get());
  // Compares pointers, not contents: the copy must hold the very same nested part as its source.
  EXPECT_EQ(copy.As<CompoundEffectDescriptor>()->partRefA.record.Get(),
            compound.As<CompoundEffectDescriptor>()->partRefA.record.Get());
  EXPECT_EQ(copy.As<CompoundEffectDescriptor>()->textureRefText.referenceD.name.View(), "smoke");
}

TEST_F(ModuleRecords, TheRegistrationsShutdownEmptiesTheEntryAndPartRegistries) {
  ASSERT_NE(GetTableEntryClassDesc()->FindMember(EntryDescriptorTypeName), nullptr);
  // Empties registries that the whole process shares, so types must be registered again before the
  // next use. The test part is not put back here; SetUp does that for the next test.
  ReleaseEffectClassDescMembers();
  EXPECT_EQ(GetTableEntryClassDesc()->MemberCount(), 0);
  EXPECT_EQ(GetPartAClassDesc()->MemberCount(), 0);
  EXPECT_EQ(GetPartBClassDesc()->MemberCount(), 0);
  // The next start-up registers them again.
  RegisterModuleRecordTypes();
  EXPECT_NE(GetTableEntryClassDesc()->FindMember(EntryDescriptorTypeName), nullptr);
  EXPECT_NE(GetTableEntryClassDesc()->FindMember(EntryDescriptorBaseTypeName), nullptr);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The compound effect's start from its name lookup: the mode by the two
// switches, the mask by the name's place in its object's table; a name the
// table lacks is logged, an empty name or an object without a table is not.
TEST(CompoundNameLookup, ModeAndMaskFromTheSwitchesAndTheNameTable) {
  const InternedString arm = InternedString::FromCString("arm");
  const InternedString leg = InternedString::FromCString("leg");
  const InternedString tail = InternedString::FromCString("tail");
  // The position decides the mask, 0x100 shifted by the index: leg at 0 gives 0x100 and arm at 1
  // gives 0x200.
  std::vector<InternedString> names = {leg, arm};
  std::vector<InternedString> longTable(9, leg);
  // Index 8 would need 0x10000, which does not fit the 16-bit mask, so the result is the default
  // 0x100. Nothing is logged, because the name was found in the table.
  longTable[8] = tail;
  struct Case {
    const char* what;
    bool toggleF, toggleG;
    InternedString name;
    const std::vector<InternedString>* table;
    // 0 when toggleF is on, whatever toggleG says; otherwise 6 with toggleG on and 4 with both
    // off.
    int32_t mode;
    uint16_t mask;
    bool logged;
  };
  const Case cases[] = {
      {"first switch wins", true, true, arm, &names, 0, 0x200, false},
      {"second switch", false, true, leg, &names, 6, 0x100, false},
      {"neither switch", false, false, arm, &names, 4, 0x200, false},
      {"empty name", false, true, InternedString(), &names, 6, 0x100, false},
      {"no table", false, true, arm, nullptr, 6, 0x100, false},
      {"name not in the table", false, true, tail, &names, 6, 0x100, true},
      {"past the mask's bits", false, true, tail, &longTable, 6, 0x100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NameLookupParams lookup;
    lookup.toggleF = c.toggleF;
    lookup.toggleG = c.toggleG;
    lookup.lookupName = c.name;
    // A new capture for each case, so a message from an earlier row is not counted for a later
    // one.
    LogCapture log;
    const NameLookupStart start = ResolveNameLookup(lookup, c.table);
    EXPECT_EQ(start.mode, c.mode);
    EXPECT_EQ(start.mask, c.mask);
    // The text names tail, which the short table lacks. The long table has it, so that row must
    // stay silent too.
    EXPECT_EQ(log.Contains("has no name 'tail'"), c.logged);
  }
}

// The module set's stream, word by word: its lead, the module count, each
// key and the class word (all ones for no object), the point count, and
// each point under its own lead with its five fields in order.
TEST(ModuleSetStream, TheLayoutIsFixed) {
  EffectModuleSetDescriptor set;
  set.modules.entries.push_back({InternedString::FromCString("m"), CatalogueDescriptorRef()});
  set.points.push_back(NamedPoint{EngineString("p"), {1.0f, 2.0f, 3.0f}, 0.5f, 2.0f, true});
  MemoryStream expected;
  TaggedBinaryWriter writer(expected);
  writer.WriteTag(0x32a03147u);
  writer.WriteTag(1);
  writer.WriteString("m");
  // The entry has no object, so it ends with this word and the point count follows at once.
  writer.WriteTag(0xffffffffu);
  writer.WriteTag(1);
  writer.WriteTag(0x4de1b698u);
  writer.WriteString("p");
  for (float value : {1.0f, 2.0f, 3.0f, 0.5f, 2.0f}) writer.WriteFloat(value);
  writer.WriteBool(true);
  const auto* start = static_cast<const uint8_t*>(expected.Data());
  // Compares the streams whole, so an added, missing or reordered field in the set, its entry or
  // its point fails the test.
  EXPECT_EQ(RecordBytes(set), std::vector<uint8_t>(start, start + expected.ByteSize()));
}

}  // namespace
}  // namespace engine
