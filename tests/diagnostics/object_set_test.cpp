/*
 * Checks that what an object set descriptor writes to a document table, a member document or a
 * tagged binary stream reads back the same. The fixture registers a small payload class under a
 * type name before a test and removes it afterwards, because the readers create entry objects by
 * that name. Fill builds one sample and ExpectSample checks it, so the two must change together.
 * Further tests cover the registered create and copy functions, type keys, misshapen input and the
 * free functions that make objects or map choices.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/reflection/class_desc.h"
#include "diagnostics/tools/object_set.h"
#include "diagnostics/tools/tool_window_module.h"
#include "engine/document/document_fields.h"
#include "engine/stream.h"

namespace engine {
namespace {

// A minimal payload: one float, stored under "n" in both document forms. The binary form is the
// bare float with no name before it, so ReadBinary must consume exactly what WriteBinary produced
// or later reads on the stream go astray.
class NumberObject : public SetObject {
 public:
  static constexpr const char* Name = "test.number";
  std::string_view TypeName() const override { return Name; }
  // The present number is passed as the fallback value for a table that has no "n".
  void ReadDocument(const DocumentTable& table) override { number = table.GetFloat("n", number); }
  void WriteDocument(DocumentTable& table) const override { table.SetChild("n", DocumentNode::FromFloat(number)); }
  void ReadMembers(const MemberDocument* value) override {
    MemberDocument::ReadFloat(value, "n", number);
  }
  void WriteMembers(MemberDocument& out) const override {
    MemberDocument::SetMember(&out, "n", MemberDocument::FromNumber(number));
  }
  bool ReadBinary(TaggedBinaryReader& reader) override { return reader.ReadFloat(&number); }
  void WriteBinary(TaggedBinaryWriter& writer) const override { writer.WriteFloat(number); }
  float number = 0.0f;
};

class ObjectSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cast gives the lambda the return type SetObject* instead of NumberObject*.
    RegisterSetObjectType(NumberObject::Name, [] { return static_cast<SetObject*>(new NumberObject); });
  }
  // The registration lives outside the fixture object, so it would outlast the test if it were not
  // withdrawn here.
  void TearDown() override { UnregisterSetObjectType(NumberObject::Name); }

  // Covers both kinds of entry, one with an object and one without. It leaves flags[4] alone,
  // which a new descriptor already has set.
  static void Fill(ObjectSetDescriptor& d) {
    auto* object = new NumberObject;
    object->number = 2.5f;
    // The entry takes the new object over; nothing here deletes it.
    d.EntryFor(InternedString::FromCString("alpha")).Hold(object);
    // Called for its side effect: asking for an unknown name adds an entry, whose object stays
    // null.
    d.EntryFor(InternedString::FromCString("empty"));
    d.flags[1] = true;
    d.text = EngineString("hello");
    d.value = 7.25f;
  }

  // A null result from Find means that there is no such entry, while a null Object() means an
  // entry without a payload; the sample needs both told apart. A failed ASSERT leaves this helper
  // only, and the calling test goes on.
  static void ExpectSample(const ObjectSetDescriptor& d) {
    ASSERT_EQ(d.entries.size(), 2u);
    const ObjectSetEntry* alpha = d.Find(InternedString::FromCString("alpha"));
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(alpha->Object(), nullptr);
    EXPECT_EQ(static_cast<NumberObject*>(alpha->Object())->number, 2.5f);
    ASSERT_NE(d.Find(InternedString::FromCString("empty")), nullptr);
    EXPECT_EQ(d.Find(InternedString::FromCString("empty"))->Object(), nullptr);
    EXPECT_TRUE(d.flags[1]);
    EXPECT_TRUE(d.flags[4]);
    EXPECT_EQ(d.text.View(), "hello");
    EXPECT_EQ(d.value, 7.25f);
  }
};

TEST_F(ObjectSetTest, EveryFormatReadsBackWhatItWrote) {
  ObjectSetDescriptor written;
  Fill(written);
  {
    DocumentTable table;
    written.WriteDocument(table);
    ObjectSetDescriptor read;
    // The flag is on by default, so it is cleared first; otherwise a reader that skipped it would
    // still pass. The other readers below do the same.
    read.flags[4] = false;
    read.ReadDocument(table);
    ExpectSample(read);
  }
  {
    MemberDocument doc;
    written.WriteMembers(doc);
    ObjectSetDescriptor read;
    read.flags[4] = false;
    read.ReadMembers(&doc);
    ExpectSample(read);
  }
  {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    written.WriteBinary(writer);
    // Writing leaves the position at the end of the data, so the stream has to be rewound before
    // the reader starts.
    stream.Seek(0);
    TaggedBinaryReader reader(stream);
    ObjectSetDescriptor read;
    read.flags[4] = false;
    ASSERT_TRUE(read.ReadBinary(reader));
    ExpectSample(read);
  }
  // A fresh descriptor keeps flag4 through every format.
  const ObjectSetDescriptor fresh;
  DocumentTable table;
  fresh.WriteDocument(table);
  ObjectSetDescriptor fromTable;
  fromTable.flags[4] = false;
  fromTable.ReadDocument(table);
  EXPECT_TRUE(fromTable.flags[4]);
  EXPECT_TRUE(fromTable.entries.empty());
  MemberDocument doc;
  fresh.WriteMembers(doc);
  ObjectSetDescriptor fromMembers;
  fromMembers.flags[4] = false;
  fromMembers.ReadMembers(&doc);
  EXPECT_TRUE(fromMembers.flags[4]);
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  fresh.WriteBinary(writer);
  stream.Seek(0);
  TaggedBinaryReader reader(stream);
  ObjectSetDescriptor fromBinary;
  fromBinary.flags[4] = false;
  ASSERT_TRUE(fromBinary.ReadBinary(reader));
  EXPECT_TRUE(fromBinary.flags[4]);
}

TEST_F(ObjectSetTest, TheToolWindowStartUpEntersTheDescriptorsFactoryInTheRegistry) {
  // Init and Shutdown both run before the lookup, so finding the type below shows that its entry
  // outlives the module.
  ASSERT_TRUE(ToolWindowModule::Init(nullptr));
  ToolWindowModule::Shutdown(nullptr);
  // The entry stays with the registry; a reader making descriptors by type
  // name finds it.
  const PropertyDesc* type = GetModuleClassDesc()->FindProperty(ObjectSetDescriptor::TypeName);
  ASSERT_NE(type, nullptr);
  ASSERT_NE(type->create, nullptr);
  ASSERT_NE(type->copy, nullptr);
  EXPECT_EQ(type->typeKey, ObjectSetDescriptor::ClassTypeKey());
  // The reference holder takes over the created descriptor, so it is also released when an
  // assertion ends the test early.
  CountedRef made = CountedRef::Adopt(type->create());
  auto* read = made.GetAs<ObjectSetDescriptor>();
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->flags[4]);
  ObjectSetDescriptor written;
  Fill(written);
  DocumentTable table;
  written.WriteDocument(table);
  read->flags[4] = false;
  read->ReadDocument(table);
  ExpectSample(*read);
  // The copy entry gives a prototype's values to a new descriptor; the
  // entries share their objects.
  CountedRef copy = CountedRef::Adopt(type->create());
  // The destination comes first and the prototype second.
  ASSERT_TRUE(type->copy(copy.GetAs<DescriptorBase>(), read));
  auto* copied = copy.GetAs<ObjectSetDescriptor>();
  ExpectSample(*copied);
  // Equal pointers mean that a change made to the object through one descriptor shows in the
  // other.
  EXPECT_EQ(copied->Find(InternedString::FromCString("alpha"))->Object(),
            read->Find(InternedString::FromCString("alpha"))->Object());
  // Without a prototype there is nothing to copy, and the call reports false.
  EXPECT_FALSE(type->copy(copy.GetAs<DescriptorBase>(), nullptr));
}

TEST_F(ObjectSetTest, ReadingADescriptorWithoutOwnerGivesItTheClassKeyUnderTheModuleKey) {
  const TypeKey* classKey = ObjectSetDescriptor::ClassTypeKey();
  ASSERT_TRUE(classKey->IsSet());
  // The class key is the derived one and the module key its ancestor, so the order of the operands
  // matters.
  EXPECT_TRUE(classKey->IsA(*GetModuleTypeKey()));
  const ObjectSetDescriptor fresh;
  EXPECT_FALSE(fresh.typeKey.IsSet());  // only a read resolves it

  DocumentTable table;
  fresh.WriteDocument(table);
  ObjectSetDescriptor fromTable;
  fromTable.ReadDocument(table);
  EXPECT_EQ(fromTable.typeKey.TypeIndex(), classKey->TypeIndex());

  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  fresh.WriteBinary(writer);
  stream.Seek(0);
  TaggedBinaryReader reader(stream);
  ObjectSetDescriptor fromBinary;
  ASSERT_TRUE(fromBinary.ReadBinary(reader));
  EXPECT_EQ(fromBinary.typeKey.TypeIndex(), classKey->TypeIndex());
  EXPECT_TRUE(fromBinary.typeKey.IsA(*GetModuleTypeKey()));
}

TEST_F(ObjectSetTest, EntriesOfTheWrongShapeAreLeftAloneAndTheRestIsRead) {
  DocumentTable table;
  // A number stands where the entries' table belongs. The two entries from Fill must survive,
  // while flag2 and text are still read.
  table.SetChild(ObjectSetKey::Entries, DocumentNode::FromInt(3));
  table.SetChild("flag2", DocumentNode::FromBool(true));
  table.SetChild("text", DocumentNode::FromString("t"));
  ObjectSetDescriptor d;
  Fill(d);
  d.ReadDocument(table);
  EXPECT_EQ(d.entries.size(), 2u);
  EXPECT_TRUE(d.flags[2]);
  EXPECT_EQ(d.text.View(), "t");

  MemberDocument doc;
  // Here the entries are an array, which the member reader does not take either. The whole number
  // 4 is still accepted for the float value.
  ASSERT_TRUE(MemberDocument::ParseView(R"({"entries": [{"type": "test.number"}], "flag3": true, "value": 4})", doc));
  ObjectSetDescriptor m;
  Fill(m);
  m.ReadMembers(&doc);
  EXPECT_EQ(m.entries.size(), 2u);
  EXPECT_TRUE(m.flags[3]);
  EXPECT_EQ(m.value, 4.0f);
  // A misshapen entry is skipped quietly and does not count as a document failure.
  EXPECT_FALSE(DocumentFailureFlag());
}

TEST_F(ObjectSetTest, TheFieldCallbacksMakeObjectsByTypeNameAndFillThem) {
  DocumentTable table;
  table.SetChild(ObjectSetKey::Type, DocumentNode::FromString(NumberObject::Name));
  table.SetChild("n", DocumentNode::FromFloat(1.5f));
  // The returned object belongs to the caller, hence the unique_ptr.
  std::unique_ptr<SetObject> made(CreateFromTable(table));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<NumberObject*>(made.get())->number, 1.5f);
  // Setting the same key again replaces the name, and a name without a registered factory gives
  // null.
  table.SetChild(ObjectSetKey::Type, DocumentNode::FromString("test.unknown"));
  EXPECT_EQ(CreateFromTable(table), nullptr);

  // The object reads the table under the type key; a value there is no table.
  DocumentTable inner;
  inner.SetChild("n", DocumentNode::FromFloat(8.0f));
  DocumentTable outer;
  outer.SetChild(ObjectSetKey::Type, inner.ToNode());
  ReadChildInto(made.get(), outer);
  EXPECT_EQ(static_cast<NumberObject*>(made.get())->number, 8.0f);
  // This table holds a text under the type key, so nothing is read: the number stays 8 although
  // the table's own "n" is 1.5.
  ReadChildInto(made.get(), table);
  EXPECT_EQ(static_cast<NumberObject*>(made.get())->number, 8.0f);
  int32_t reads = 0;
  // The lambda captures nothing and gets its counter through the context pointer. Of the two calls
  // below, the table node invokes it and the number 3 does not, which leaves 1.
  const SetTableReader count = [](void* context, const DocumentTable&) { ++*static_cast<int32_t*>(context); };
  ReadTableWith(outer.GetChild(ObjectSetKey::Type), count, &reads);
  ReadTableWith(DocumentNode::FromInt(3), count, &reads);
  EXPECT_EQ(reads, 1);

  MemberDocument doc;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"type": "test.number", "n": 3})", doc));
  std::unique_ptr<SetObject> fromMembers(CreateFromMembers(&doc));
  ASSERT_NE(fromMembers, nullptr);
  EXPECT_EQ(static_cast<NumberObject*>(fromMembers.get())->number, 3.0f);
  ASSERT_TRUE(MemberDocument::ParseView(R"({"n": 3})", doc));
  EXPECT_EQ(CreateFromMembers(&doc), nullptr);

  // Binary: a known type reads its data into the entry; an unknown one fails.
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  // The binary layout is the type name followed directly by the object's data.
  writer.WriteString(NumberObject::Name);
  writer.WriteFloat(6.5f);
  writer.WriteString("test.unknown");
  stream.Seek(0);
  TaggedBinaryReader reader(stream);
  ObjectSetEntry entry;
  ASSERT_TRUE(CreateFromBinary(reader, &entry));
  ASSERT_NE(entry.Object(), nullptr);
  EXPECT_EQ(static_cast<NumberObject*>(entry.Object())->number, 6.5f);
  EXPECT_FALSE(CreateFromBinary(reader, &entry));
  // The failed call also empties the entry, so the object holding 6.5 is no longer there.
  EXPECT_EQ(entry.Object(), nullptr);
}

TEST_F(ObjectSetTest, BinaryReadsRefuseAForeignTagAndAnOversizedCount) {
  FourTextRecord texts;
  texts.texts[0] = EngineString("kind");
  texts.texts[3] = EngineString("last");
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  texts.WriteBinary(writer);
  stream.Seek(0);
  TaggedBinaryReader reader(stream);
  ObjectSetDescriptor d;
  Fill(d);
  EXPECT_FALSE(d.ReadBinary(reader));
  ExpectSample(d);  // nothing read
  // The same stream is a four-text record.
  FourTextRecord back;
  // The reader is not rewound in between, so the refused read must have left the position at the
  // start of the record.
  ASSERT_TRUE(back.ReadBinary(reader));
  EXPECT_EQ(back.texts[0].View(), "kind");
  EXPECT_EQ(back.texts[3].View(), "last");

  MemoryStream big;
  TaggedBinaryWriter bigWriter(big);
  bigWriter.WriteTag(ObjectSetDescriptor::TypeHash);
  // The tag is right, but a million entries are announced and none follow. The read must fail and
  // keep the two entries already held.
  bigWriter.WriteUInt(1000000);
  big.Seek(0);
  TaggedBinaryReader bigReader(big);
  ObjectSetDescriptor e;
  Fill(e);
  EXPECT_FALSE(e.ReadBinary(bigReader));
  EXPECT_EQ(e.entries.size(), 2u);
}

TEST_F(ObjectSetTest, FourTextsTravelThroughBothDocumentsAndChoicesMapBySixTexts) {
  FourTextRecord record;
  // Gives the four texts "a" to "d", all different, so that a swapped pair would be noticed.
  for (int i = 0; i < 4; ++i) record.texts[i] = EngineString(std::string(1, char('a' + i)).c_str());
  DocumentTable table;
  record.WriteDocument(table);
  EXPECT_EQ(table.GetString(ObjectSetKey::Type).View(), "a");
  FourTextRecord fromTable;
  fromTable.ReadDocument(table);
  MemberDocument doc;
  record.WriteMembers(doc);
  FourTextRecord fromMembers;
  fromMembers.ReadMembers(&doc);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fromTable.texts[i].View(), record.texts[i].View());
    EXPECT_EQ(fromMembers.texts[i].View(), record.texts[i].View());
  }

  // Neither text below maps to 9, so the 3 can come only from the lookup of "high".
  int32_t choice = 9;
  ReadChoiceFromNode(DocumentNode::FromString("high"), choice);
  EXPECT_EQ(choice, 3);
  ReadChoiceFromNode(DocumentNode::FromString("nothing"), choice);
  EXPECT_EQ(choice, 3);

  // The binary form: a known text sets the choice, another keeps it, and a
  // stream without a text fails.
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  writer.WriteString("ultra");
  writer.WriteString("nothing");
  stream.Seek(0);
  TaggedBinaryReader reader(stream);
  EXPECT_TRUE(ReadChoiceBinary(reader, choice));
  EXPECT_EQ(choice, 4);
  EXPECT_TRUE(ReadChoiceBinary(reader, choice));
  EXPECT_EQ(choice, 4);
  // Both texts have been consumed by now, so this third read finds the stream at its end.
  EXPECT_FALSE(ReadChoiceBinary(reader, choice));
  EXPECT_EQ(choice, 4);
}

}  // namespace
}  // namespace engine
