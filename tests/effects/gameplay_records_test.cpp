// The gameplay module's records: tags, defaults, round trips in the three
// formats, records made by type name, keyed maps and spawn slots, and the
// registries they are made through.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_registries.h"
#include "engine/stream.h"
#include "core/objects/ui_class_desc.h"

namespace engine::gameplay {
namespace {

// The fixture registers the effect and particle record types before every test, since the helpers
// below look types up by name in the registries and create records from what they find. SetUp runs
// once per test, so in one process the two registration calls are repeated and have to stand that.
class GameplayRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEffectRecordTypes();
    RegisterParticleRecordType();
  }
};

// Writes a record in its binary form and returns the bytes. The tests also use this as equality:
// two records count as equal when their bytes match, so a field that WriteBinary leaves out is not
// compared. R needs only a const WriteBinary, so both registered records and plain settings fit.
template <class R>
std::vector<uint8_t> Bytes(const R& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  record.WriteBinary(writer);
  const auto* data = static_cast<const uint8_t*>(stream.Data());
  // Copied out because the data pointer belongs to the stream, which ends with this function.
  return std::vector<uint8_t>(data, data + stream.ByteSize());
}

// Reads the first words of a record as tags. A derived record writes its own tag and then its
// base's, so a count above 1 walks up the chain. The result of ReadTag is not checked, so count
// must not exceed the tags that open the record.
std::vector<uint32_t> LeadingWords(const std::vector<uint8_t>& bytes, int count) {
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  std::vector<uint32_t> words;
  for (int i = 0; i < count; ++i) {
    uint32_t word = 0;
    reader.ReadTag(&word);
    words.push_back(word);
  }
  return words;
}

// A curve of two keys, value a at time 0 and value b at time 1. The raw pointer goes straight to a
// reference, so no caller has to delete it.
KeyframeCurveRef Ramp(float a, float b) {
  auto* curve = new KeyframeCurve();
  curve->keys = {{0.0f, a}, {1.0f, b}};
  return KeyframeCurveRef::Adopt(curve);
}

// A definition record made through its registry, as the readers would meet it, rather than on the
// stack. The unchecked cast holds because the type was looked up under DefaultDefinitionRecord's
// own name.
DescriptorRef Definition(int32_t value) {
  const MemberDesc* type = GetEffectDefinitionClassDesc()->FindOrResolveType(DefaultDefinitionRecord::TypeName);
  DescriptorRef made = CountedRef::Adopt(CreateRecord(type));
  static_cast<DefaultDefinitionRecord*>(RecordOf(made))->value = value;
  return made;
}

// The type found goes to CreateRecord without a null check, so T must be registered in the
// registry passed in. Callers may static_cast the result to T for the same reason.
template <class T>
DescriptorRef Make(TypeRecordRegistry* registry) {
  return CountedRef::Adopt(CreateRecord(registry->FindType(T::TypeName)));
}

// Sets fields at several depths (own, inherited, embedded, referenced) to values unlike the
// defaults, such as length 12 against -1, so that a field lost by a reader or a copy shows up in
// the bytes.
DescriptorRef VariedDirectedArea() {
  DescriptorRef made = Make<DirectedAreaDefinition>(GetEffectRequestClassDesc());
  auto* d = static_cast<DirectedAreaDefinition*>(RecordOf(made));
  d->eventDefinition.ref = Definition(7);
  d->baseThreshold = 0.25f;
  d->scoreCurve = Ramp(0.0f, 2.0f);
  d->attenuateByDistance = false;
  d->pair = {1.5f, -2.0f};
  d->excludeOwner = true;
  d->visibility.testVisibility = true;
  d->visibility.originHeight = 1.75f;
  // Falls from 1 to 0 while scoreCurve rises from 0 to 2, so two curves read into each other's
  // place would be noticed.
  d->visibility.visibilityCurve = Ramp(1.0f, 0.0f);
  d->maxTargets = 9;
  d->radius = 3.0f;
  d->length = 12.0f;
  d->flattenDirection = true;
  return made;
}

// A spawn record with two slots that set different fields, plus a nested record from another
// registry. Slots that differ make a swapped or repeated slot visible when the bytes are compared.
DescriptorRef VariedSpawn() {
  DescriptorRef made = Make<SurfaceSpawnDefinition>(GetEffectSpawnClassDesc());
  auto* s = static_cast<SurfaceSpawnDefinition*>(RecordOf(made));
  s->slots.items.resize(2);
  s->slots.items[0].asset = "sparks";
  s->slots.items[0].attachToBone = true;
  s->slots.items[0].vector = {0.0f, 2.0f, 3.0f};
  s->slots.items[1].asset = "dust";
  s->slots.items[1].chance = 0.5f;
  s->slots.items[1].minUp = 0.25f;
  s->alignToNormal = false;
  s->farDistance = 40.0f;
  s->densityMax = 3;
  s->range.leaveMark = true;
  s->range.markSize = 0.3f;
  // The particle effect reads back through the particle record registry.
  s->particleEffect.ref = Make<ParticleEffectRecord>(GetParticleRecordClassDesc());
  static_cast<ParticleEffectRecord*>(RecordOf(s->particleEffect.ref))->effect = "sparks burst";
  return made;
}

// ---- tags -----------------------------------------------------------------------

TEST_F(GameplayRecordsTest, TagsFollowTheChainAndOpenEveryBinaryForm) {
  struct Case {
    const char* type;
    TypeRecordRegistry* registry;
    uint32_t tag;
  };
  // Some types share a tag: DirectedAreaDefinition and DirectedAreaDefinitionB both open with
  // 0xf66266b2. A tag therefore checks the layout but cannot tell which type to create; that has
  // to come from the type's name or index.
  const Case cases[] = {
      {BaseRequestDefinition::TypeName, GetEffectRequestClassDesc(), 0xb76ce22cu},
      {PlainRequestDefinition::TypeName, GetEffectRequestClassDesc(), 0xb76ce22cu},
      {TargetedRequestDefinition::TypeName, GetEffectRequestClassDesc(), 0x5d217ff1u},
      {DirectedAreaDefinition::TypeName, GetEffectRequestClassDesc(), 0xf66266b2u},
      {DirectedAreaDefinitionB::TypeName, GetEffectRequestClassDesc(), 0xf66266b2u},
      {WideAreaDefinition::TypeName, GetEffectRequestClassDesc(), 0xf34000b4u},
      {AreaDefinition::TypeName, GetEffectRequestClassDesc(), 0x3ca63190u},
      {SurfaceSpawnDefinition::TypeName, GetEffectSpawnClassDesc(), 0x9fd05983u},
      {SurfaceSpawnDefinitionB::TypeName, GetEffectSpawnClassDesc(), 0x9fd05983u},
      {DefaultDefinitionRecord::TypeName, GetEffectDefinitionClassDesc(), 0xe1b950d3u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const MemberDesc* type = c.registry->FindOrResolveType(c.type);
    // Has to stop the test, not just report, because the type is used to create a record on the
    // next line.
    ASSERT_NE(type, nullptr);
    DescriptorRef record = CountedRef::Adopt(CreateRecord(type));
    ASSERT_TRUE(record);
    EXPECT_EQ(LeadingWords(Bytes(*RecordOf(record)), 1)[0], c.tag);
  }
  EXPECT_EQ(ImpactEffectSet::Tag(), 0x735d9e79u);
  EXPECT_EQ(SurfaceEffectTable::Tag(), 0x63816d90u);
  EXPECT_EQ(LeadingWords(Bytes(HitTargetSettings()), 1)[0], 0x29786171u);
  EXPECT_EQ(LeadingWords(Bytes(ExposureComponentSettings()), 1)[0], 0u);  // 0 is a real tag

  // The order is most derived first: the record's own tag, then the one TargetedRequestDefinition
  // opens with, then the one BaseRequestDefinition opens with. Reading has to follow the same
  // order.
  const std::vector<uint32_t> directed = LeadingWords(Bytes(DirectedAreaDefinition()), 3);
  EXPECT_EQ(directed, (std::vector<uint32_t>{0xf66266b2u, 0x5d217ff1u, 0xb76ce22cu}));
  // The derived type without a constant of its own repeats its base's tag.
  EXPECT_EQ(LeadingWords(Bytes(PlainRequestDefinition()), 2), (std::vector<uint32_t>{0xb76ce22cu, 0xb76ce22cu}));
}

TEST_F(GameplayRecordsTest, AWrongTagAnywhereRejectsTheRecord) {
  std::vector<uint8_t> bytes = Bytes(DirectedAreaDefinition());
  {
    std::vector<uint8_t> bad = bytes;
    // One changed bit in the first byte is enough to make the leading tag differ.
    bad[0] ^= 1;
    MemoryStream in(bad.data(), bad.size());
    TaggedBinaryReader reader(in);
    DirectedAreaDefinition back;
    EXPECT_FALSE(back.ReadBinary(reader));
  }
  {
    // The embedded pair's tag, after the fields before it.
    DirectedAreaDefinition record;
    // A value that is written ahead of the pair and is unlike the default, so the last check can
    // tell that the read got this far before it failed.
    record.baseScore = 4.0f;
    bytes = Bytes(record);
    const uint32_t pairTag = FloatPair::Tag;
    uint8_t pattern[4];
    std::memcpy(pattern, &pairTag, 4);
    // Looks for the tag as it lies in this machine's memory, so it relies on the writer storing
    // words in the same byte order. The assertion after it stops the test if the pattern is not
    // there.
    auto at = std::search(bytes.begin(), bytes.end(), pattern, pattern + 4);
    ASSERT_NE(at, bytes.end());
    *at ^= 0x40;
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    DirectedAreaDefinition back;
    EXPECT_FALSE(back.ReadBinary(reader));
    // A failed read is not rolled back: fields read before the wrong tag keep their new values. A
    // caller that gets false must not take the record as unchanged.
    EXPECT_EQ(back.baseScore, 4.0f);
  }
}

// ---- defaults ---------------------------------------------------------------------

TEST_F(GameplayRecordsTest, NewRecordsHoldTheirDefaults) {
  WideAreaDefinition wide;
  EXPECT_EQ(wide.radiusB, 15.0f);
  EXPECT_EQ(wide.lengthB, 1.0f);
  EXPECT_TRUE(wide.attenuateByDistance);
  EXPECT_EQ(wide.visibility.originHeight, 0.5f);
  EXPECT_EQ(wide.maxTargets, 100);
  EXPECT_TRUE(wide.queryModelWithoutNode);
  EXPECT_EQ(DirectedAreaDefinition().length, -1.0f);
  EXPECT_TRUE(DirectedAreaDefinition().directionFromOwner);
  const SpawnSlot slot;
  EXPECT_EQ(slot.chance, 1.0f);
  EXPECT_EQ(slot.minUp, -1.0f);
  EXPECT_EQ(slot.maxUp, 1.0f);
  const SurfaceSpawnDefinition spawn;
  EXPECT_TRUE(spawn.alignToNormal);
  EXPECT_EQ(spawn.chance, 1.0f);
  EXPECT_TRUE(spawn.slots.items.empty());
  EXPECT_EQ(spawn.range.markParameter, 1.0f);
  DescriptorRef made = Make<AreaDefinition>(GetEffectRequestClassDesc());
  // CreateRecord hands over one reference and Adopt takes it without adding another. A count of 2
  // here would mean that the record is never freed.
  EXPECT_EQ(RecordOf(made)->RefCount(), 1);
  EXPECT_EQ(RecordOf(made)->headerIndex, -1);
}

// ---- round trips ------------------------------------------------------------------------

enum class Form { NodeTree, Member, Binary };

// Writes a record in one form and reads it into a fresh record of the same type, so whatever the
// result holds beyond the defaults came through the document. The checks are EXPECT and not ASSERT
// because gtest's fatal assertions need a function that returns void.
DescriptorRef ReadBackAs(const RecordDescriptor& written, Form form) {
  DescriptorRef back = CountedRef::Adopt(CreateRecord(written.typeRecord));
  RecordDescriptor* into = RecordOf(back);
  switch (form) {
    case Form::NodeTree: {
      DocumentNode node;
      written.WriteNode(node);
      EngineString text;
      // The tree goes out to text and is parsed again, so the text writer and the parser are
      // covered as well. The member form below is handed over in memory.
      EXPECT_TRUE(WriteDocumentText(node, text));
      DocumentNode parsed;
      DocumentTextError error;
      EXPECT_TRUE(ParseDocumentText(text.View(), parsed, error)) << error.message.CStr();
      into->ReadNode(parsed);
      break;
    }
    case Form::Member: {
      MemberDocument value;
      written.WriteMember(value);
      into->ReadMember(&value);
      break;
    }
    case Form::Binary: {
      const std::vector<uint8_t> bytes = Bytes(written);
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      EXPECT_TRUE(into->ReadBinary(reader));
      // The reader has to consume exactly what was written. Bytes left over would shift whatever
      // follows the record in a larger stream.
      EXPECT_EQ(in.Remaining(), 0);
      break;
    }
  }
  // ReadNode and ReadMember give no result to test here, so a failure in them shows only in this
  // shared flag. Left raised, it would also cut short the next document read.
  EXPECT_FALSE(DocumentFailureFlag());
  return back;
}

TEST_F(GameplayRecordsTest, EveryRecordReadsBackInEachForm) {
  DescriptorRef table = Make<ImpactEffectSet>(GetUiClassDesc());
  auto* set = static_cast<ImpactEffectSet*>(RecordOf(table));
  // Filled maps make the table's round trip cover nested records, each with its own curves, slots
  // and references.
  set->requests.entries.push_back({InternedString::FromCString("blast"), VariedDirectedArea()});
  set->surfaces.entries.push_back({InternedString::FromCString("stone"), VariedSpawn()});
  DescriptorRef surfaces = Make<SurfaceEffectTable>(GetUiClassDesc());
  static_cast<SurfaceEffectTable*>(RecordOf(surfaces))->surfaces.entries.push_back(
      {InternedString::FromCString("metal"), VariedSpawn()});
  DescriptorRef wide = Make<WideAreaDefinition>(GetEffectRequestClassDesc());
  static_cast<WideAreaDefinition*>(RecordOf(wide))->lengthB = 6.0f;
  DescriptorRef spawnB = Make<SurfaceSpawnDefinitionB>(GetEffectSpawnClassDesc());
  static_cast<SurfaceSpawnDefinitionB*>(RecordOf(spawnB))->gated = true;

  const DescriptorRef records[] = {VariedDirectedArea(), VariedSpawn(), Definition(-5), table, surfaces, wide, spawnB};
  // Seven records in three forms give 21 round trips.
  for (const DescriptorRef& record : records) {
    for (Form form : {Form::NodeTree, Form::Member, Form::Binary}) {
      SCOPED_TRACE(testing::Message() << RecordOf(record)->GetTypeName() << " form " << static_cast<int>(form));
      // Guards the test itself: a record equal to a newly made one would pass even if the reader
      // did nothing. A new type added to the list needs at least one field changed from its
      // default.
      ASSERT_NE(Bytes(*RecordOf(record)), Bytes(*RecordOf(CountedRef::Adopt(CreateRecord(RecordOf(record)->typeRecord)))));
      DescriptorRef back = ReadBackAs(*RecordOf(record), form);
      EXPECT_EQ(Bytes(*RecordOf(back)), Bytes(*RecordOf(record)));
    }
  }

  // ReadBackAs needs a type record to create its target from, so the settings, which are made
  // directly, go through the three forms by hand.
  HitTargetSettings settings;
  settings.text = "target";
  for (Form form : {Form::NodeTree, Form::Member, Form::Binary}) {
    HitTargetSettings back;
    if (form == Form::NodeTree) {
      DocumentNode node;
      settings.WriteNode(node);
      back.ReadNode(node);
    } else if (form == Form::Member) {
      MemberDocument value;
      settings.WriteMember(value);
      back.ReadMember(&value);
    } else {
      const std::vector<uint8_t> bytes = Bytes(settings);
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      EXPECT_TRUE(back.ReadBinary(reader));
    }
    EXPECT_EQ(back.text.View(), "target");
  }
}

TEST_F(GameplayRecordsTest, MemberDocumentsKeepCurvesOnNullAndClearAbsentReferences) {
  DescriptorRef made = VariedDirectedArea();
  auto* d = static_cast<DirectedAreaDefinition*>(RecordOf(made));
  // Kept as a bare pointer to compare identity. The check below wants the very same curve object,
  // not an equal one.
  KeyframeCurve* curve = d->scoreCurve.Get();
  // The document holds two members only. That gives three outcomes in one read: a null curve is
  // kept, a number is stored, and the reference that is not mentioned is cleared.
  MemberDocument value = MemberDocument::NewObject();
  MemberDocument::SetMember(&value, "scoreCurve", MemberDocument::NewNull());
  MemberDocument::SetMember(&value, "baseScore", MemberDocument::FromNumber(3.0));
  d->ReadMember(&value);
  EXPECT_EQ(d->scoreCurve.Get(), curve);
  EXPECT_EQ(d->baseScore, 3.0f);
  EXPECT_FALSE(d->eventDefinition.ref);  // absent: cleared
  // A null document changes nothing.
  d->baseScore = 8.0f;
  d->ReadMember(nullptr);
  EXPECT_EQ(d->baseScore, 8.0f);
}

TEST_F(GameplayRecordsTest, AFailureRaisedBeforeTheReadKeepsEveryFieldAndIsLowered) {
  // A failure left raised by an earlier reader: the record reads nothing and
  // lowers the flag, so the reads after it are not cut short too.
  DefaultDefinitionRecord definitionSource;
  definitionSource.value = 9;
  HitTargetSettings settingsSource;
  settingsSource.text = "written";
  struct Case {
    const char* name;
    bool settings;
    bool member;
    bool written;  // false: a node without a value
  };
  const Case cases[] = {
      {"definition, node tree", false, false, true},
      {"definition, member", false, true, true},
      {"definition, node without value", false, false, false},
      {"settings, node tree", true, false, true},
      {"settings, member", true, true, true},
      {"settings, node without value", true, false, false},
  };
  // Both targets are new for each case, and the sources hold 9 and "written", so any field that
  // was read despite the flag differs from its default afterwards.
  for (const Case& c : cases) {
    DefaultDefinitionRecord definition;
    HitTargetSettings settings;
    // Only the chosen object is read into. The other one stays at its defaults, which is why both
    // can be checked after every case.
    RecordIO& into = c.settings ? static_cast<RecordIO&>(settings) : static_cast<RecordIO&>(definition);
    const RecordIO& source =
        c.settings ? static_cast<const RecordIO&>(settingsSource) : static_cast<const RecordIO&>(definitionSource);
    DocumentNode node;
    MemberDocument value;
    if (c.written && c.member) source.WriteMember(value);
    if (c.written && !c.member) source.WriteNode(node);
    // Raised only after the source is written, so that the read alone meets it.
    DocumentFailureFlag() = true;
    if (c.member) {
      into.ReadMember(&value);
    } else {
      into.ReadNode(node);
    }
    EXPECT_FALSE(DocumentFailureFlag()) << c.name;
    EXPECT_EQ(definition.value, 0) << c.name;
    EXPECT_TRUE(settings.text.Empty()) << c.name;
  }
  // The flag outlives this test, so it is lowered here even if a check above failed; otherwise
  // later tests would start with it raised.
  DocumentFailureFlag() = false;
}

// ---- records by type name ------------------------------------------------------------------

TEST_F(GameplayRecordsTest, RecordsMadeByTypeName) {
  TypeRecordRegistry* requests = GetEffectRequestClassDesc();
  const MemberDesc* wideType = requests->FindType(WideAreaDefinition::TypeName);
  ASSERT_NE(wideType, nullptr);
  // Owned by the type. The count is taken before anything is made, so the checks below do not
  // depend on how many others hold the default.
  RecordDescriptor* shared = RecordOf(wideType->defaultDescriptor);
  const int32_t before = shared->RefCount();
  {
    // Only the type: the shared default, one count more.
    MemberDocument value = MemberDocument::NewObject();
    MemberDocument::SetMember(&value, TypeNameKey, MemberDocument::FromCString(WideAreaDefinition::TypeName));
    DescriptorRef made = CreateObjectFromMemberDocument(requests, &value, nullptr);
    // No copy is made when the document names nothing but a type, so a change made through this
    // reference would change the default for everyone who shares it.
    EXPECT_EQ(RecordOf(made), shared);
    EXPECT_EQ(shared->RefCount(), before + 1);
  }
  // The reference made in the block is gone, and its count with it.
  EXPECT_EQ(shared->RefCount(), before);

  // A null type clears a map entry; reading twice leaves one entry per key.
  RequestClassMap map;
  MemberDocument doc;
  ASSERT_TRUE(MemberDocument::ParseView(
      R"({"a": {"type": "AreaDefinition", "radius": 2}, "b": {"type": "WideAreaDefinition", "wideLength": 4}})", doc));
  ReadMemberField(&doc, map);
  ReadMemberField(&doc, map);
  ASSERT_EQ(map.entries.size(), 2u);
  EXPECT_EQ(static_cast<AreaDefinition*>(RecordOf(map.entries[0].record))->radius, 2.0f);
  MemberDocument cleared;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"a": {"type": null, "radius": 1}})", cleared));
  ReadMemberField(&cleared, map);
  // Clearing drops the record and keeps the key, and the radius beside the null type is ignored.
  // Entry b is not in this document and stays as it was.
  ASSERT_EQ(map.entries.size(), 2u);
  EXPECT_FALSE(map.entries[0].record);

  // Node tree: an entry starts from the base entry it names, and a key that
  // names a type gives a record of it.
  DocumentNode tree;
  DocumentTextError error;
  ASSERT_TRUE(ParseDocumentText(
      "first = { type = \"AreaDefinition\" radius = 5 areaLength = 2 }\n"
      "second = { base = \"first\" areaLength = 9 }\n"
      "WideAreaDefinition = { wideRadius = 3 }\n",
      tree, error))
      << error.message.CStr();
  RequestClassMap nodeMap;
  ReadNodeField(tree, nodeMap);
  ASSERT_EQ(nodeMap.entries.size(), 3u);
  // A checked cast, because the type of the record is itself under test: a record of another type
  // gives null here.
  const auto* second = dynamic_cast<AreaDefinition*>(RecordOf(nodeMap.entries[1].record));
  ASSERT_NE(second, nullptr);
  // The second entry sets only areaLength. Its radius of 5 comes from the first entry, while its
  // own 9 replaces the 2 it started with.
  EXPECT_EQ(second->radius, 5.0f);
  EXPECT_EQ(second->lengthC, 9.0f);
  const auto* byKey = dynamic_cast<WideAreaDefinition*>(RecordOf(nodeMap.entries[2].record));
  ASSERT_NE(byKey, nullptr);
  EXPECT_EQ(byKey->radiusB, 3.0f);

  // A plain text keeps the held record's type.
  DirectedAreaDefinition holder;
  holder.eventDefinition.ref = Definition(4);
  DocumentNode text = DocumentNode::FromString("SomethingElse");
  // The text does not name the held type, so a reader that took it as a type name would lose or
  // replace the record.
  ReadNodeField(text, holder.eventDefinition);
  ASSERT_TRUE(holder.eventDefinition.ref);
  EXPECT_STREQ(holder.eventDefinition.Get()->GetTypeName(), DefaultDefinitionRecord::TypeName);
}

TEST_F(GameplayRecordsTest, AKeyHeldTwiceIsReadIntoItsFirstEntry) {
  // A map read from a stream may hold a key twice; the document readers and
  // Find must agree on the entry that the key stands for.
  const auto area = [](float radius) {
    DescriptorRef made = Make<AreaDefinition>(GetEffectRequestClassDesc());
    static_cast<AreaDefinition*>(RecordOf(made))->radius = radius;
    return made;
  };
  const auto radiusAt = [](const RequestClassMap& map, size_t i) {
    return static_cast<const AreaDefinition*>(RecordOf(map.entries[i].record))->radius;
  };
  const InternedString key = InternedString::FromCString("a");
  RequestClassMap map;
  // Pushed straight into the entries, since reading a document twice leaves one entry per key and
  // would not produce this state.
  map.entries.push_back({key, area(1.0f)});
  map.entries.push_back({key, area(2.0f)});

  MemberDocument doc;
  // Only areaLength is given, so the radius tells which entry the new record was started from: 1
  // means the first, 2 the second.
  ASSERT_TRUE(MemberDocument::ParseView(R"({"a": {"type": "AreaDefinition", "areaLength": 6}})", doc));
  ReadMemberField(&doc, map);
  ASSERT_EQ(map.entries.size(), 2u);
  EXPECT_EQ(static_cast<const AreaDefinition*>(RecordOf(map.entries[0].record))->lengthC, 6.0f);
  EXPECT_EQ(radiusAt(map, 0), 1.0f);  // made from the entry it replaces
  EXPECT_EQ(radiusAt(map, 1), 2.0f);

  // Node tree: the entry is re-made from the first one, and a base that
  // names the key starts from the first one too.
  DocumentNode tree;
  DocumentTextError error;
  ASSERT_TRUE(ParseDocumentText("a = { areaLength = 8 }\nc = { base = \"a\" }\n", tree, error))
      << error.message.CStr();
  ReadNodeField(tree, map);
  // The key a is matched to its first entry and c is appended, so two entries become three. The
  // radius of c is 1, taken from the first a and not from the second.
  ASSERT_EQ(map.entries.size(), 3u);
  // Compares addresses, as two entries have the same key. The pointer refers into the entries and
  // holds only until they are resized.
  EXPECT_EQ(map.Find(key), &map.entries[0]);
  EXPECT_EQ(static_cast<const AreaDefinition*>(RecordOf(map.entries[0].record))->lengthC, 8.0f);
  EXPECT_EQ(radiusAt(map, 1), 2.0f);
  EXPECT_EQ(radiusAt(map, 2), 1.0f);
}

// ---- binary maps and slots ---------------------------------------------------------------

TEST_F(GameplayRecordsTest, BinaryMapsAndSlots) {
  // An empty reference is written as all ones and reads back empty.
  SpawnClassMap map;
  map.entries.push_back({InternedString::FromCString("x"), {}});
  map.entries.push_back({InternedString::FromCString("y"), VariedSpawn()});
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTaggedField(map, writer);
  const auto* data = static_cast<const uint8_t*>(stream.Data());
  std::vector<uint8_t> bytes(data, data + stream.ByteSize());
  {
    // Read by hand and not through the map reader, to pin the layout: the count, then for each
    // entry its key and the type index that stands for its record.
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    uint32_t count = 0;
    reader.ReadTag(&count);
    EngineString key;
    reader.ReadString(&key);
    uint32_t index = 0;
    reader.ReadUInt(&index);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(index, 0xffffffffu);
  }
  // Two entries read into five leave two.
  SpawnClassMap five;
  // All five hold a record under another key, so anything left over from the old contents would be
  // seen.
  for (int i = 0; i < 5; ++i) five.entries.push_back({InternedString::FromCString("k"), VariedSpawn()});
  {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_TRUE(ReadTaggedField(five, reader));
  }
  ASSERT_EQ(five.entries.size(), 2u);
  // This place held a record before the read. An empty reference in the stream has to clear it,
  // not skip it.
  EXPECT_FALSE(five.entries[0].record);
  EXPECT_EQ(five.entries[1].key.View(), "y");
  ASSERT_TRUE(five.entries[1].record);

  // A bad second slot tag stops there.
  SpawnSlotArray slots;
  slots.items.resize(3);
  slots.items[0].asset = "one";
  MemoryStream slotStream;
  TaggedBinaryWriter slotWriter(slotStream);
  WriteTaggedField(slots, slotWriter);
  const auto* slotData = static_cast<const uint8_t*>(slotStream.Data());
  std::vector<uint8_t> slotBytes(slotData, slotData + slotStream.ByteSize());
  const uint32_t tag = SpawnSlot::Tag;
  uint8_t pattern[4];
  std::memcpy(pattern, &tag, 4);
  auto first = std::search(slotBytes.begin(), slotBytes.end(), pattern, pattern + 4);
  // Starts behind the first match, so the tag found is the next slot's and the first slot stays
  // readable.
  auto second = std::search(first + 4, slotBytes.end(), pattern, pattern + 4);
  ASSERT_NE(second, slotBytes.end());
  *second ^= 1;
  SpawnSlotArray back;
  MemoryStream in(slotBytes.data(), slotBytes.size());
  TaggedBinaryReader reader(in);
  EXPECT_FALSE(ReadTaggedField(back, reader));
  // The array takes its full size before the slots are read, so a failure at the second slot
  // leaves three: the first one filled, the others not completed.
  ASSERT_EQ(back.items.size(), 3u);
  EXPECT_EQ(back.items[0].asset.View(), "one");
}

TEST_F(GameplayRecordsTest, HostileCountsAndIndicesFailBeforeAnyResize) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
  };
  // Each case is a lone count with no entries behind it, 2,147,483,647 for the map and
  // 1,073,741,824 for the slots. The reader has to compare the count with the data left before it
  // makes room.
  const Case cases[] = {
      {"map count past the data", {0x7fffffffu}},
      {"slot count past the data", {0x40000000u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    for (uint32_t word : c.words) writer.WriteTag(word);
    const auto* data = static_cast<const uint8_t*>(stream.Data());
    std::vector<uint8_t> bytes(data, data + stream.ByteSize());
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    SpawnClassMap map;
    SpawnSlotArray slots;
    // The label decides which reader runs: one that begins with "map" goes to the map, all others
    // to the slots. Rewording a label can therefore change what its case tests.
    const bool ok = std::string(c.what).rfind("map", 0) == 0 ? ReadTaggedField(map, reader)
                                                             : ReadTaggedField(slots, reader);
    EXPECT_FALSE(ok);
    // Empty containers show that the count was turned down before the resize, unlike the bad slot
    // tag above, which fails after it.
    EXPECT_TRUE(map.entries.empty());
    EXPECT_TRUE(slots.items.empty());
  }
  // A type index that names no type fails the map read.
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  writer.WriteTag(1);
  writer.WriteString("k");
  // The count of 1 and the key are in order, so the read gets as far as the index and fails there.
  writer.WriteUInt(999);
  const auto* data = static_cast<const uint8_t*>(stream.Data());
  std::vector<uint8_t> bytes(data, data + stream.ByteSize());
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  SpawnClassMap map;
  EXPECT_FALSE(ReadTaggedField(map, reader));
}

// ---- copies -----------------------------------------------------------------------------

TEST_F(GameplayRecordsTest, CopiesTakeEveryFieldAndKeepTheCount) {
  DescriptorRef source = VariedDirectedArea();
  DescriptorRef target = Make<DirectedAreaDefinition>(GetEffectRequestClassDesc());
  // A second owner of the target. The source has a count of 1, so if the copy took the count over
  // as well, the target would no longer report 2 and could be freed while still in use.
  DescriptorRef extra = target;  // count 2
  const MemberDesc* type = RecordOf(source)->typeRecord;
  // The target comes first and the source second.
  ASSERT_TRUE(type->copy(RecordOf(target), RecordOf(source)));
  EXPECT_EQ(Bytes(*RecordOf(target)), Bytes(*RecordOf(source)));
  EXPECT_EQ(RecordOf(target)->RefCount(), 2);
  // Onto itself: nothing changes, curves keep their counts.
  auto* d = static_cast<DirectedAreaDefinition*>(RecordOf(source));
  const int32_t curveCount = d->scoreCurve.Get()->RefCount();
  // Copying a record onto itself must not release a curve before taking it again, nor add a count.
  // The unchanged curve count checks both.
  ASSERT_TRUE(type->copy(RecordOf(source), RecordOf(source)));
  EXPECT_EQ(d->scoreCurve.Get()->RefCount(), curveCount);
  // Three slots onto five leave three.
  DescriptorRef spawn = VariedSpawn();
  DescriptorRef five = Make<SurfaceSpawnDefinition>(GetEffectSpawnClassDesc());
  static_cast<SurfaceSpawnDefinition*>(RecordOf(five))->slots.items.resize(5);
  ASSERT_TRUE(RecordOf(spawn)->typeRecord->copy(RecordOf(five), RecordOf(spawn)));
  EXPECT_EQ(static_cast<SurfaceSpawnDefinition*>(RecordOf(five))->slots.items.size(), 2u);
}

}  // namespace
}  // namespace engine::gameplay
