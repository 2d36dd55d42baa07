/*
 * Checks that volume descriptors survive being written and read as a member document, a document
 * node and tagged binary. Small helpers turn a record into text or bytes and parse text into
 * documents, so a test can write a descriptor, read it into a fresh one of the same class and
 * compare the two texts. Truncated, damaged and hand-written input goes through the same readers.
 * The last tests call the list field functions directly, with no descriptor around them.
 */
#include "core/objects/volumes/volume_descriptors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/stream.h"

namespace engine {
namespace {

// Compact text lets two member documents be compared as strings, and a mismatch prints both sides.
std::string MemberText(const MemberDocument& value) {
  EngineString text;
  MemberDocument::ToText(&value, text, MemberTextCompact, 0);
  return std::string(text.View());
}

std::string MemberTextOf(const RecordIO& record) {
  MemberDocument out;
  record.WriteMember(out);
  return MemberText(out);
}

// The bytes are copied out because the stream that owns them ends with this function; callers cut
// or patch their own copy.
std::vector<uint8_t> BinaryOf(const RecordIO& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  record.WriteBinary(writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// EXPECT is used because the ASSERT macros return without a value and can't stand in a function
// that returns one. After a parse error the test is marked failed but goes on.
DocumentNode ParseNode(std::string_view text) {
  DocumentNode node;
  DocumentTextError error;
  EXPECT_TRUE(ParseDocumentText(text, node, error)) << error.message.CStr();
  return node;
}

MemberDocument ParseMember(std::string_view text) {
  MemberDocument value;
  EXPECT_TRUE(MemberDocument::ParseView(text, value)) << text;
  return value;
}

// Holds the reference that new creates and drops it at the end of the scope, also when an ASSERT
// leaves the test early. Descriptors are counted, so they are released and not deleted.
template <class D>
struct Released {
  D* d = new D();
  ~Released() { CountedObject::Release(d); }
  D* operator->() const { return d; }
};

// The values differ from the defaults checked in the first test, for example valueA 3 against 1
// and size 4.5 against 10, so a field that a reader skips shows up in the compared text. The
// ASSERT in here leaves only Fill, not the test that called it.
void Fill(VolumeDescriptor& d) {
  d.objectName = "gate";
  VolumeSelector* selector = NewVolumeSelector();
  ASSERT_NE(selector, nullptr);
  selector->included = {"player", "prop"};
  selector->excluded = {"debris"};
  selector->listener = true;
  d.selector.ref = CountedRef::Adopt(selector);
  d.valueA = 3;
  d.valueB = -1;
  d.deferRegistration = 2;
  d.flag = true;
  d.size = 4.5f;
  d.groups = {InternedString::FromCString("doors"), InternedString::FromCString("north")};
}

TEST(VolumeDescriptorTest, NewDescriptorHasTheDocumentedDefaultsAndTags) {
  Released<VolumeDescriptor> d;
  EXPECT_EQ(d->Selector(), nullptr);
  EXPECT_EQ(d->valueA, 1);
  EXPECT_EQ(d->valueB, 0);
  EXPECT_EQ(d->deferRegistration, 0);
  EXPECT_FALSE(d->flag);
  EXPECT_FLOAT_EQ(d->size, 10.0f);
  EXPECT_TRUE(d->groups.empty());
  EXPECT_EQ(VolumeDescriptor::Tag(), 0xbded950eu);
  EXPECT_EQ(ParameterVolumeDescriptor::Tag(), 0x50b94695u);
  const VolumeParameter parameter;
  EXPECT_TRUE(parameter.name.Empty());
  EXPECT_EQ(parameter.value, 0.0f);
}

// Each class, filled, is written in a format, read into a fresh descriptor
// and compared through its member form.
TEST(VolumeDescriptorTest, EveryClassRoundTripsInAllThreeFormats) {
  Released<VolumeDescriptor> plain;
  Fill(*plain.d);
  Released<ParameterVolumeDescriptor> parameters;
  Fill(*parameters.d);
  // The second parameter covers an empty text in the middle of a record and a negative value.
  parameters->parameters = {{"fog", "dense", 0.25f}, {"wind", "", -3.0f}};
  Released<ToggleVolumeDescriptor> toggle;
  Fill(*toggle.d);
  toggle->followOwnerEnabled = true;

  // Each factory makes the same class as its original, since a plain descriptor has no place for
  // the parameters or the toggle field.
  const struct {
    const char* name;
    const VolumeDescriptor* original;
    std::function<VolumeDescriptor*()> make;
  } cases[] = {
      {"volume", plain.d, [] { return new VolumeDescriptor(); }},
      {"parameter volume", parameters.d, [] { return new ParameterVolumeDescriptor(); }},
      {"toggle volume", toggle.d, [] { return new ToggleVolumeDescriptor(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want = MemberTextOf(*c.original);
    {
      MemberDocument written;
      c.original->WriteMember(written);
      VolumeDescriptor* back = c.make();
      back->ReadMember(&written);
      EXPECT_EQ(MemberTextOf(*back), want);
      CountedObject::Release(back);
    }
    {
      DocumentNode written;
      c.original->WriteNode(written);
      VolumeDescriptor* back = c.make();
      back->ReadNode(written);
      EXPECT_EQ(MemberTextOf(*back), want);
      CountedObject::Release(back);
    }
    const std::vector<uint8_t> bytes = BinaryOf(*c.original);
    {
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      VolumeDescriptor* back = c.make();
      EXPECT_TRUE(back->ReadBinary(reader));
      // The reader must stop exactly at the end; bytes left over would mean that writer and reader
      // disagree about the layout.
      EXPECT_EQ(reader.Position(), static_cast<int64_t>(bytes.size()));
      EXPECT_EQ(MemberTextOf(*back), want);
      ASSERT_NE(back->Selector(), nullptr);
      EXPECT_EQ(back->Selector()->excluded[0].View(), "debris");
      CountedObject::Release(back);
    }
    // Every cut of the stream fails.
    for (size_t length = 0; length < bytes.size(); ++length) {
      MemoryStream in(bytes.data(), length);
      TaggedBinaryReader reader(in);
      VolumeDescriptor* back = c.make();
      EXPECT_FALSE(back->ReadBinary(reader)) << length;
      CountedObject::Release(back);
    }
  }
}

TEST(VolumeDescriptorTest, MissingSelectorIsWrittenAsNoneAndReadsBackAsNone) {
  Released<VolumeDescriptor> d;
  const std::vector<uint8_t> bytes = BinaryOf(*d.d);
  // The tags of the volume, the named part, its three fields, then the type index.
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  Released<VolumeDescriptor> back;
  ASSERT_TRUE(back->ReadBinary(reader));
  EXPECT_EQ(back->Selector(), nullptr);

  MemberDocument member;
  d->WriteMember(member);
  // No selector is written as null and not as an empty object, so a reader can tell it from a
  // selector with empty lists.
  EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(&member, "selector")), MemberType::Null);
  Released<VolumeDescriptor> fromMember;
  fromMember->ReadMember(&member);
  EXPECT_EQ(fromMember->Selector(), nullptr);
}

TEST(VolumeDescriptorTest, MemberWriteKeepsTheOtherMembersOfAnObjectValue) {
  // Each class writes into the caller's object without dropping what it
  // already holds; an absent value becomes an object.
  Released<VolumeDescriptor> base;
  Released<ParameterVolumeDescriptor> parameters;
  Released<ToggleVolumeDescriptor> toggle;
  const std::vector<const RecordIO*> records = {base.d, parameters.d, toggle.d};
  for (const RecordIO* record : records) {
    // The document already has a member, so a writer that began by assigning a new object would
    // lose it.
    MemberDocument out = ParseMember(R"({"keep":7})");
    record->WriteMember(out);
    EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(&out, "keep")), MemberType::Number)
        << record->GetTypeName();
    EXPECT_NE(MemberDocument::GetMember(&out, "selector"), nullptr) << record->GetTypeName();
    MemberDocument fresh;
    record->WriteMember(fresh);
    EXPECT_EQ(MemberDocument::GetType(&fresh), MemberType::Object);
  }
}

TEST(VolumeDescriptorTest, ParameterRecordWithWrongTagFailsTheRead) {
  Released<ParameterVolumeDescriptor> d;
  d->parameters = {{"a", "x", 1.0f}, {"b", "y", 2.0f}};
  std::vector<uint8_t> bytes = BinaryOf(*d.d);
  // The second record's tag: name "b" and text "y" (5 bytes each with their
  // lengths) and the value follow it.
  const size_t secondTag = bytes.size() - (4 + 5 + 5 + 4);
  uint32_t tag = 0;
  // The list ends the stream, so 4 for the tag, 5 for the name, 5 for the text and 4 for the value
  // put the tag 18 bytes before the end. That offset need not be aligned, hence memcpy.
  std::memcpy(&tag, &bytes[secondTag], 4);
  ASSERT_EQ(tag, VolumeParameter::Tag);
  // One flipped bit leaves the stream's length and other fields as they were, so the failure has
  // to come from the tag check.
  bytes[secondTag] ^= 0x10;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  Released<ParameterVolumeDescriptor> back;
  EXPECT_FALSE(back->ReadBinary(reader));
}

TEST(VolumeDescriptorTest, HandWrittenDocumentsReadTheirSelectorAndLists) {
  // A selector table without a type name is a selector.
  Released<ParameterVolumeDescriptor> d;
  d->ReadNode(ParseNode(R"(selector = { included = ["player"], listener = true }, valueA = 4,
                           groups = ["doors"], parameters = [{ name = "fog", value = 2 }])"));
  ASSERT_NE(d->Selector(), nullptr);
  ASSERT_EQ(d->Selector()->included.size(), 1u);
  EXPECT_EQ(d->Selector()->included[0].View(), "player");
  EXPECT_TRUE(d->Selector()->listener);
  EXPECT_EQ(d->valueA, 4);
  ASSERT_EQ(d->groups.size(), 1u);
  EXPECT_EQ(d->groups[0].View(), "doors");
  ASSERT_EQ(d->parameters.size(), 1u);
  EXPECT_EQ(d->parameters[0].name.View(), "fog");
  EXPECT_FLOAT_EQ(d->parameters[0].value, 2.0f);

  // Groups that are not an array leave the list; a null parameter element
  // leaves that record; an array of one shrinks the list of two.
  Released<ParameterVolumeDescriptor> m;
  m->groups = {InternedString::FromCString("keep")};
  m->parameters = {{"old", "t", 1.0f}, {"gone", "", 0.0f}};
  const MemberDocument value = ParseMember(R"({"groups": "doors", "parameters": [null], "valueB": 2})");
  m->ReadMember(&value);
  ASSERT_EQ(m->groups.size(), 1u);
  EXPECT_EQ(m->groups[0].View(), "keep");
  ASSERT_EQ(m->parameters.size(), 1u);
  EXPECT_EQ(m->parameters[0].name.View(), "old");
  // The unusable groups value does not stop the read: fields after it still arrive.
  EXPECT_EQ(m->valueB, 2);
}

TEST(VolumeListFieldsTest, TableNodesAppendAndArrayNodesReplace) {
  StringList list;
  const DocumentNode table = ParseNode(R"(list = { a = "x", b = null, c = "y" })").GetTable().GetChild("list");
  // Two reads of the same table give x, y, x, y. Each adds two strings and passes over the null,
  // so the size is 4 and not 6.
  ReadNodeField(table, list);
  ReadNodeField(table, list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].View(), "x");
  EXPECT_EQ(list[1].View(), "y");
  EXPECT_EQ(list[3].View(), "y");

  // Five records beforehand show that an array replaces the list; the empty table counts as a
  // record, so three remain.
  VolumeParameterList parameters(5);
  ReadNodeField(ParseNode(R"(p = [{ name = "a" }, { name = "b" }, {}])").GetTable().GetChild("p"), parameters);
  ASSERT_EQ(parameters.size(), 3u);
  EXPECT_EQ(parameters[1].name.View(), "b");

  // An empty list is still an array node.
  DocumentNode written;
  WriteNodeField(StringList{}, written);
  EXPECT_TRUE(IsArrayNode(written));
  EXPECT_EQ(written.GetArray().GetCount(), 0);
}

TEST(VolumeListFieldsTest, BinaryCountsBeyondTheBoundOrTheDataAreRefused) {
  // Eight bytes hold the 4-byte count and four more. The first count is one past the bound. Three
  // records can't fit, as one alone needs a 4-byte tag and a 4-byte value.
  for (uint32_t count : {MaxVolumeListEntries + 1, 0x7fffffffu, 3u}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> bytes(8, 0);
    std::memcpy(bytes.data(), &count, 4);
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    VolumeParameterList list;
    EXPECT_FALSE(ReadTaggedField(list, reader));
    EXPECT_TRUE(list.empty());
  }
}

}  // namespace
}  // namespace engine
