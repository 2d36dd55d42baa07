/*
 * Exercises the navigation build descriptor through copying, reflection entries and its document,
 * member and binary forms. The shared helper fills a source with objects, keys, tables, groups and
 * names; a test then copies it or sends it through a form and compares the result, mostly by its
 * binary image. Counted objects report their destruction through an integer, so lost or surplus
 * reference counts show up as wrong totals. Keyed objects are stored by key alone, which is why
 * readers are tried both on empty descriptors and on ones that already hold the objects. The
 * refusal tests damage one value at a time and check that the target keeps what it had.
 */
#include "world/navigation/nav_build_descriptor.h"

#include <gtest/gtest.h>

#include "core/reflection/class_desc.h"
#include "core/reflection/object_type_registry.h"
#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/stream.h"

#include <cstring>
#include <vector>

namespace engine {
namespace {

// Starts with one count, the creator's, and adds one to the caller's integer when destroyed. That
// integer must outlive the object, so tests declare it before any descriptor that may drop the
// last count.
struct Shared : CountedObject {
  explicit Shared(int* gone) : gone(gone) {}
  ~Shared() override { ++*gone; }
  int* gone;
};

// Gives each array of the descriptor at least one element, including a key with a null object and
// a negative named value. It returns void because the ASSERT macros return from the enclosing
// function; a failure ends this helper, not the calling test.
void Fill(NavBuildDescriptor& d, Shared* a, Shared* b) {
  ASSERT_TRUE(d.AddKeyedObject(1, a));
  ASSERT_TRUE(d.AddKeyedObject(2, b));
  ASSERT_TRUE(d.AddKeyedObject(3, nullptr));
  const uint64_t key = 77;
  ASSERT_NE(d.keys.Grow(NavBuildDescriptor::KeyWord, &key), nullptr);
  d.intValue = 5;
  d.wideValue = 0x123456789ull;
  // Table t receives t + 1 equal rows starting at t, so table 2 holds three rows of {2, 3, 4, 5}.
  // Different lengths and contents make swapped or merged tables visible.
  for (uint32_t t = 0; t < 3; ++t) {
    EngineArray* table = d.AddValueTable();
    ASSERT_NE(table, nullptr);
    const NavBuildValue16 v{{t, t + 1, t + 2, t + 3}};
    for (uint32_t k = 0; k <= t; ++k) ASSERT_NE(table->Grow(NavBuildDescriptor::ValueWord, &v), nullptr);
  }
  EngineArray group;
  for (uint64_t k = 10; k < 14; ++k) ASSERT_NE(group.Grow(NavBuildDescriptor::KeyWord, &k), nullptr);
  // The element stored is the array header itself, so the local must not be freed here: its items
  // now belong to the entry in keyGroups.
  ASSERT_NE(d.keyGroups.Grow(NavBuildDescriptor::ArrayWord, &group), nullptr);  // the descriptor owns it now
  ASSERT_TRUE(d.AddNamedValue(9, EngineString("walls")));
  ASSERT_TRUE(d.AddNamedValue(-1, EngineString("a name longer than any inline buffer of a string")));
}

// The target starts with other contents than the source, so the copy has to release, shrink and
// replace instead of only filling empty arrays.
TEST(NavBuildDescriptor, CopyTakesCountsBuildsItsOwnArraysAndReleasesWhatItReplaced) {
  int gone = 0;
  auto* a = new Shared(&gone);
  auto* b = new Shared(&gone);
  auto* old = new Shared(&gone);
  {
    NavBuildDescriptor source;
    Fill(source, a, b);
    NavBuildDescriptor copy;
    ASSERT_TRUE(copy.AddKeyedObject(8, old));
    // The same object sits in the target under key 9 and in the source under key 1, so the copy
    // drops one count of it and takes another.
    ASSERT_TRUE(copy.AddKeyedObject(9, a));
    // Five tables against the source's three: the copy must also lower the table count.
    for (int t = 0; t < 5; ++t) ASSERT_NE(copy.AddValueTable(), nullptr);
    ASSERT_TRUE(copy.AddNamedValue(4, EngineString("old")));
    CountedObject::Release(old);  // the copy holds the last count

    ASSERT_TRUE(NavBuildDescriptor::CopyFrom(&copy, &source));
    EXPECT_EQ(gone, 1) << "the replaced object went";
    // Before the copy the counts were also three, the target's one being for key 9. Four would
    // mean the replaced entry was not released, two that the new one was not counted.
    EXPECT_EQ(a->RefCount(), 3) << "creator, source, copy";
    EXPECT_EQ(b->RefCount(), 3);
    ASSERT_EQ(copy.keyedObjects.count, 3);
    EXPECT_EQ(ArrayAt<NavBuildKeyedObject>(copy.keyedObjects, 1).key, 2u);
    EXPECT_EQ(ArrayAt<NavBuildKeyedObject>(copy.keyedObjects, 2).object, nullptr);
    ASSERT_EQ(copy.keys.count, 1);
    EXPECT_EQ(ArrayAt<uint64_t>(copy.keys, 0), 77u);
    EXPECT_EQ(copy.intValue, 5);
    EXPECT_EQ(copy.wideValue, 0x123456789ull);
    ASSERT_EQ(copy.valueTableCount, 3);
    for (int t = 0; t < 3; ++t) {
      ASSERT_EQ(copy.valueTables[t].count, t + 1);
      EXPECT_NE(copy.valueTables[t].items, source.valueTables[t].items) << "own storage";
      // Row t is the last row of table t and its last word is t + 3, so for t = 2 the third row
      // must end in 5.
      EXPECT_EQ(ArrayAt<NavBuildValue16>(copy.valueTables[t], t).words[3], static_cast<uint32_t>(t + 3));
    }
    ASSERT_EQ(copy.keyGroups.count, 1);
    const EngineArray& group = ArrayAt<EngineArray>(copy.keyGroups, 0);
    // Groups are arrays inside an array. Copying only the outer elements would leave two
    // descriptors owning the same items.
    EXPECT_NE(group.items, ArrayAt<EngineArray>(source.keyGroups, 0).items);
    ASSERT_EQ(group.count, 4);
    EXPECT_EQ(ArrayAt<uint64_t>(group, 3), 13u);
    ASSERT_EQ(copy.namedValues.count, 2);
    EXPECT_EQ(ArrayAt<NavBuildNamedValue>(copy.namedValues, 1).value, -1);
    EXPECT_EQ(ArrayAt<NavBuildNamedValue>(copy.namedValues, 1).name,
              EngineString("a name longer than any inline buffer of a string"));

    // Source and target are the same here, so releasing the old contents before reading the new
    // ones would destroy what is being copied.
    EXPECT_TRUE(NavBuildDescriptor::CopyFrom(&copy, &copy));
    EXPECT_EQ(a->RefCount(), 3) << "a self copy changes nothing";
    EXPECT_EQ(copy.valueTableCount, 3);
    EXPECT_EQ(copy.namedValues.count, 2);
  }
  // Both descriptors are gone, taking a and b from three counts to one. The single destruction so
  // far is that of the replaced object; the two releases below bring the total to three.
  EXPECT_EQ(gone, 1) << "the creator's counts remain";
  EXPECT_EQ(a->RefCount(), 1);
  CountedObject::Release(a);
  CountedObject::Release(b);
  EXPECT_EQ(gone, 3);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Walks the registered entries from lookup to use: a name already held returns its existing entry
// unchanged, and the entry's function pointers then create, copy and identify real objects.
TEST(NavBuildDescriptorEntries, TheClassDescriptorMakesAndCopiesBuildDescriptorsAndKeepsTheFirstEntry) {
  ASSERT_TRUE(AddNavBuildEntries());
  ModuleClassDesc* desc = GetNavClassDesc();
  PropertyDesc* entry = desc->FindProperty(NavBuildEntryNames[0]);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->category.View(), NavBuildEntryCategory);
  PropertyDesc* second = desc->FindProperty(NavBuildEntryNames[1]);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->category.View(), NavBuildEntryNames[0]) << "the second entry is filed under the first";
  // Taken before the repeated adds, so that an add which returned the right entry but still
  // appended another would be noticed.
  const int32_t count = desc->PropertyCount();
  EXPECT_EQ(AddNavPropertyDesc(desc, NavBuildEntryNames[0], "other"), entry) << "the first entry stays";
  EXPECT_EQ(desc->PropertyCount(), count);
  // A second entry of a held name leaves the held entry's creator alone.
  PropertyCreator heldCreator = second->creator;
  PropertyCreator otherCreator = nullptr;
  GetCreatorA(&otherCreator);
  // If both creators were equal, the later check that the held creator stayed would pass even
  // after an overwrite.
  ASSERT_NE(heldCreator, otherCreator);
  EXPECT_EQ(AddNavPropertyDescWithCreator(desc, NavBuildEntryNames[1], "other", otherCreator), second);
  EXPECT_EQ(second->creator, heldCreator);
  EXPECT_EQ(second->category.View(), NavBuildEntryNames[0]);
  EXPECT_EQ(desc->PropertyCount(), count);
  // The two entries make the objects of their own creator: the common
  // base, zero and unnamed, of the creator's type.
  PropertyCreator creators[2] = {};
  GetCreatorA(&creators[0]);
  GetCreatorB(&creators[1]);
  for (int32_t i = 0; i < 2; ++i) {
    PropertyDesc* built = desc->FindProperty(NavBuildEntryNames[i]);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->creator, creators[i]) << i;
    // The cast relies on both creators returning objects built on the same base. Kind tells which
    // creator made the object, and DestroyNavSource ends its life instead of a plain delete.
    auto* source = static_cast<NavSourceBase*>(built->creator());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Kind(), i == 0 ? 'A' : 'B');
    for (uint64_t field : source->fields) EXPECT_EQ(field, 0u);
    EXPECT_EQ(source->extra, 0u);
    EXPECT_TRUE(source->name.View().empty());
    DestroyNavSource(source);
  }
  // The form without a name enters the module's own source entry.
  PropertyDesc* own = AddNavPropertyDescWithCreator(desc, creators[1]);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->name.View(), NavSourceEntryName);
  EXPECT_EQ(own->category.View(), NavBuildEntryCategory);
  EXPECT_EQ(own->creator, creators[1]);
  EXPECT_EQ(desc->FindProperty(NavSourceEntryName), own);
  // Objects from create belong to the caller and are deleted through the base pointer. The casts
  // to NavBuildDescriptor hold because this entry creates that type; copy takes the destination
  // first.
  DescriptorBase* made = entry->create();
  DescriptorBase* other = entry->create();
  ASSERT_NE(made, nullptr);
  static_cast<NavBuildDescriptor*>(made)->intValue = 7;
  EXPECT_TRUE(entry->copy(other, made));
  EXPECT_EQ(static_cast<NavBuildDescriptor*>(other)->intValue, 7);
  delete made;
  delete other;

  MemoryStream tagged;
  TaggedBinaryWriter writer(tagged);
  // Two tags are written and read in order. Each call consumes one, so the first matches the type
  // hash and the second, 0x1234, is refused.
  writer.WriteTag(NavBuildTypeHash);
  writer.WriteTag(0x1234u);
  MemoryStream in(tagged.Data(), static_cast<size_t>(tagged.Position()));
  TaggedBinaryReader reader(in);
  EXPECT_TRUE(ReadNavBuildTypeTag(&reader));
  EXPECT_FALSE(ReadNavBuildTypeTag(&reader));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Two flags, one at the top of the settings and one nested, stand for the whole record. Both are
// set away from what a new descriptor holds, so a reader that does nothing cannot pass.
TEST(NavSettingsDescriptorForms, EveryFormKeepsTheSettingsAndTheBinaryFormChecksItsTag) {
  NavSettingsDescriptor written;
  written.settings.flag = true;
  written.settings.auxiliaryData.enabled = true;

  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  ASSERT_TRUE(written.WriteBinary(writer));
  {
    MemoryStream bytes(stream.Data(), static_cast<size_t>(stream.Position()));
    TaggedBinaryReader reader(bytes);
    NavSettingsDescriptor read;
    ASSERT_TRUE(read.ReadBinary(reader));
    EXPECT_TRUE(read.settings.flag);
    EXPECT_TRUE(read.settings.auxiliaryData.enabled);
  }
  {
    // Works on a copy cut at the write position. Flipping one bit of the first byte damages the
    // tag alone and leaves the settings behind it intact, so the refusal must come from the tag
    // check.
    std::vector<uint8_t> wrong(stream.Data(), stream.Data() + stream.Position());
    wrong[0] ^= 0x01;  // the first tag is no longer the type hash
    MemoryStream bytes(wrong.data(), wrong.size());
    TaggedBinaryReader reader(bytes);
    NavSettingsDescriptor read;
    EXPECT_FALSE(read.ReadBinary(reader));
    EXPECT_FALSE(read.settings.flag);
  }

  DocumentTable table;
  written.WriteDocument(table);
  NavSettingsDescriptor fromNodes;
  fromNodes.ReadDocument(table);
  EXPECT_TRUE(fromNodes.settings.flag);

  MemberDocument members;
  written.WriteMember(&members);
  NavSettingsDescriptor fromMembers;
  fromMembers.ReadMember(&members);
  EXPECT_TRUE(fromMembers.settings.auxiliaryData.enabled);
  NavSettingsDescriptor untouched;
  // A null member is accepted as nothing to read, and the settings keep their initial values.
  untouched.ReadMember(nullptr);
  EXPECT_FALSE(untouched.settings.flag);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Turns a descriptor into bytes so that two can be compared as a whole. EXPECT is used because
// ASSERT cannot return from a function that has a result.
std::vector<uint8_t> Image(const NavBuildDescriptor& d) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  EXPECT_TRUE(d.WriteBinary(writer));
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Position());
}

// Returns a borrowed pointer without taking a count; the index must be below the count of
// keyedObjects.
CountedObject* ObjectAt(const NavBuildDescriptor& d, int32_t i) {
  return ArrayAt<NavBuildKeyedObject>(d.keyedObjects, i).object;
}

// Through one form into `into`.
enum class Form { Nodes, NodeText, Members, Binary };
// Writes and reads back without clearing the target first, so the caller decides what the reader
// finds there. The NodeText and Members forms go through actual text, which also tests how numbers
// are printed and parsed.
void RoundTrip(Form form, const NavBuildDescriptor& from, NavBuildDescriptor& into) {
  switch (form) {
    case Form::Nodes: {
      DocumentTable table;
      from.WriteDocument(table);
      into.ReadDocument(table);
      break;
    }
    case Form::NodeText: {
      DocumentTable table;
      from.WriteDocument(table);
      EngineString text;
      ASSERT_TRUE(WriteDocumentText(table.ToNode(), text));
      DocumentNode parsed;
      DocumentTextError error;
      ASSERT_TRUE(ParseDocumentText(text.View(), parsed, error)) << error.message.View();
      into.ReadDocument(parsed.GetTable());
      break;
    }
    case Form::Members: {
      MemberDocument members;
      from.WriteMember(&members);
      EngineString text;
      MemberDocument::ToText(&members, text, MemberTextCompact, 0);
      MemberDocument parsed;
      ASSERT_TRUE(MemberDocument::ParseView(text.View(), parsed));
      into.ReadMember(&parsed);
      break;
    }
    case Form::Binary: {
      const std::vector<uint8_t> bytes = Image(from);
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      ASSERT_TRUE(into.ReadBinary(reader)) << reader.GetError();
      // Nothing may be left over: a reader that stopped early would otherwise still report
      // success.
      EXPECT_EQ(reader.Remaining(), 0);
      break;
    }
  }
  EXPECT_FALSE(DocumentReadError());
}

// Each form is read twice, into an empty descriptor and into one already holding the same keys.
// The integers sit at the ends of their ranges, where a detour through a narrower or signed type
// would change them.
TEST(NavBuildDescriptorForms, EveryFormCarriesTheDescriptorPartAndTheSettingsAndKeepsObjectsByKey) {
  int gone = 0;
  auto* a = new Shared(&gone);
  auto* b = new Shared(&gone);
  {
    NavBuildDescriptor source;
    Fill(source, a, b);
    source.wideValue = 0xfedcba9876543210ull;  // beyond a double's exact integers
    const uint64_t top = UINT64_MAX;
    ASSERT_NE(source.keys.Grow(NavBuildDescriptor::KeyWord, &top), nullptr);
    source.intValue = INT32_MIN;
    source.settings.flag = true;
    source.settings.generation.count1 = 9;
    NavKeyedListEntry<NavFloatSetting> profile;
    profile.name = InternedString::FromCString("slow");
    profile.record.value = 0.25f;
    source.settings.profileValues.entries.push_back(profile);
    const std::vector<uint8_t> expected = Image(source);

    for (const Form form : {Form::Nodes, Form::NodeText, Form::Members, Form::Binary}) {
      SCOPED_TRACE(static_cast<int>(form));
      NavBuildDescriptor fresh;
      RoundTrip(form, source, fresh);
      // The images match although the source holds objects and the fresh descriptor holds null
      // pointers, since only the keys are written.
      EXPECT_EQ(Image(fresh), expected);
      ASSERT_EQ(fresh.keyedObjects.count, 3);
      EXPECT_EQ(ArrayAt<NavBuildKeyedObject>(fresh.keyedObjects, 1).key, 2u);
      for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ObjectAt(fresh, i), nullptr) << "a pointer is not stored";

      NavBuildDescriptor holder;  // holds the objects under their keys already
      ASSERT_TRUE(CopyNavBuildDescriptor(&holder, &source));
      RoundTrip(form, source, holder);
      // An equal image also shows that reading keys 1, 2 and 3 into a descriptor that has them
      // adds no duplicates.
      EXPECT_EQ(Image(holder), expected);
      EXPECT_EQ(ObjectAt(holder, 0), a);
      EXPECT_EQ(ObjectAt(holder, 1), b);
    }
    EXPECT_EQ(a->RefCount(), 2) << "creator and source: the readers' copies took and gave back their counts";
  }
  CountedObject::Release(a);
  CountedObject::Release(b);
  EXPECT_EQ(gone, 2);
}

// Reads member text into copies of a descriptor that holds key 5 and intValue 3. A good document
// adds to it; a bad one must leave the part and the settings alone, even where other members are
// valid.
TEST(NavBuildDescriptorForms, DocumentsMergeKeyedObjectsAndAMalformedMemberChangesNothing) {
  int gone = 0;
  auto* a = new Shared(&gone);
  NavBuildDescriptor target;
  ASSERT_TRUE(target.AddKeyedObject(5, a));
  target.intValue = 3;
  // From here the target and its copies keep the object alive, so the raw pointer stays good for
  // comparison until the target is destroyed at the end.
  CountedObject::Release(a);

  struct Case {
    const char* name;
    const char* text;  // member text
    bool read;         // the part and the settings are taken
  };
  // Keys may be numbers or hexadecimal strings. In the merge row key 5 keeps its place and 7 is
  // appended, giving two. The other rows parse as text, so their refusal falls to ReadMember;
  // 4294967296 is one more than a 32-bit word can hold.
  const Case cases[] = {
      {"merge", R"({"keyedObjects":["0x7",5],"intValue":-2,"navMeshBuildSettings":{"flag":true}})", true},
      {"bad key", R"({"keyedObjects":["0x7","zz"],"intValue":-2,"navMeshBuildSettings":{"flag":true}})", false},
      {"three words", R"({"valueTables":[[[1,2,3]]],"intValue":-2,"navMeshBuildSettings":{"flag":true}})", false},
      {"word too wide", R"({"valueTables":[[[1,2,3,4294967296]]],"navMeshBuildSettings":{"flag":true}})", false},
      {"name missing", R"({"namedValues":[{"value":1}],"navMeshBuildSettings":{"flag":true}})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavBuildDescriptor d;
    ASSERT_TRUE(CopyNavBuildDescriptor(&d, &target));
    MemberDocument value;
    ASSERT_TRUE(MemberDocument::ParseView(c.text, value));
    d.ReadMember(&value);
    EXPECT_FALSE(DocumentReadError());
    EXPECT_EQ(d.settings.flag, c.read);
    EXPECT_EQ(d.intValue, c.read ? -2 : 3);
    // In the bad key row the valid "0x7" comes before "zz", so a count of one proves that a
    // half-read list is not kept.
    ASSERT_EQ(d.keyedObjects.count, c.read ? 2 : 1);
    EXPECT_EQ(ArrayAt<NavBuildKeyedObject>(d.keyedObjects, 0).key, 5u);
    EXPECT_EQ(ObjectAt(d, 0), a) << "a held key keeps its object";
    if (c.read) {
      EXPECT_EQ(ArrayAt<NavBuildKeyedObject>(d.keyedObjects, 1).key, 7u);
      EXPECT_EQ(ObjectAt(d, 1), nullptr);
    }
  }

  // More value tables than the descriptor holds: refused in the documents too.
  MemberDocument many = MemberDocument::NewObject();
  MemberDocument tables = MemberDocument::NewArray();
  // The inclusive bound makes one table more than MaxValueTables.
  for (int32_t t = 0; t <= NavBuildDescriptor::MaxValueTables; ++t) MemberDocument::Append(&tables, MemberDocument::NewArray());
  MemberDocument::SetMember(&many, nav_descriptor_keys::ValueTables, std::move(tables));
  NavBuildDescriptor d;
  d.ReadMember(&many);
  EXPECT_EQ(d.valueTableCount, 0);
  EXPECT_FALSE(DocumentReadError());
}

TEST(NavBuildDescriptorForms, BinaryCountsBeyondTheDataOrTheTableRefuseWithThePartUnchanged) {
  NavBuildDescriptor source;
  source.intValue = 11;
  EngineArray* table = source.AddValueTable();
  ASSERT_NE(table, nullptr);
  const NavBuildValue16 v{{1, 2, 3, 4}};
  ASSERT_NE(table->Grow(NavBuildDescriptor::ValueWord, &v), nullptr);
  const std::vector<uint8_t> good = Image(source);
  // tag, keyed objects count, keys count, int, wide: the table count follows.
  constexpr size_t TableCountAt = 4 + 4 + 4 + 4 + 8;
  // The source has no keyed objects and no keys, so nothing lies between the counts: the table
  // count is at byte 24 and the first table's value count at byte 28.
  constexpr size_t ValueCountAt = TableCountAt + 4;

  struct Case {
    const char* name;
    size_t at;
    uint32_t word;
  };
  // Each row overwrites one 32-bit count and leaves the rest valid. 0x00ffffff values of 16 bytes
  // each would need about 268 million bytes, far more than the stream has.
  const Case cases[] = {
      {"keyed objects past the end", 4, 0x10000000u},
      {"negative keys count", 8, 0xffffffffu},
      {"one table too many", TableCountAt, NavBuildDescriptor::MaxValueTables + 1},
      {"values past the end", ValueCountAt, 0x00ffffffu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    std::memcpy(&bytes[c.at], &c.word, 4);
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    NavBuildDescriptor d;
    d.intValue = -7;
    EXPECT_FALSE(d.ReadBinary(reader));
    EXPECT_TRUE(reader.Failed());
    // The error is placed just past the bad count, so a wrong value count at byte 28 reports 32:
    // it is refused before any element is read.
    EXPECT_EQ(reader.GetErrorOffset(), static_cast<int64_t>(c.at + 4)) << reader.GetError();
    // In the last two rows the stored 11 precedes the bad count, so it must not reach the
    // descriptor until the whole part has been read.
    EXPECT_EQ(d.intValue, -7);
    EXPECT_EQ(d.valueTableCount, 0);
  }
}

}  // namespace
}  // namespace engine
