/*
 * The tests write records as member documents, node trees and tagged binary, read them into fresh
 * records and compare the results as compact member text. Format hides the difference between
 * plain value records and reference-counted ones, so one loop can run the round trip and the
 * cut-stream checks for both. The other tests pin what that loop can't show: stored tags, null and
 * default references, limits on counts and nesting, merging into filled containers, and copying.
 * Record types must be declared before a registry is asked for them, which the fixture does ahead
 * of each test. Records made by hand carry one reference that Owned gives back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/container_fields.h"
#include "core/objects/descriptor_refs.h"
#include "core/objects/list_descriptors.h"
#include "core/objects/models/model_descriptor.h"
#include "core/objects/models/model_variation_descriptor.h"
#include "core/objects/models/named_value_list.h"
#include "core/objects/object_registries.h"
#include "core/objects/typed_records.h"
#include "engine/stream.h"

namespace engine {
namespace {

// The member-document form, as a comparable text.
std::string MemberText(const MemberDocument& value) {
  EngineString text;
  MemberDocument::ToText(&value, text, MemberTextCompact, 0);
  return std::string(text.View());
}

// The bytes are copied out because the stream that owns them ends with this function.
std::vector<uint8_t> Bytes(const std::function<void(TaggedBinaryWriter&)>& write) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  write(writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// One record kind in the three formats, behind one interface.
struct Format {
  // The three writers share one original record, kept alive by the shared pointer each of them
  // captures.
  std::function<void(MemberDocument&)> writeMember;
  std::function<void(DocumentNode&)> writeNode;
  std::function<void(TaggedBinaryWriter&)> writeBinary;
  // Each makes a fresh record, reads it and writes its member form.
  std::function<void(const MemberDocument&, MemberDocument&)> viaMember;
  std::function<void(const DocumentNode&, MemberDocument&)> viaNode;
  // The member form is written even after a failed read, so the caller has to look at the returned
  // bool before using the document.
  std::function<bool(TaggedBinaryReader&, MemberDocument&)> viaBinary;
};

// For records that are plain values: the free read and write functions are used, and each read
// starts from a default-constructed record on the stack, so no earlier content can hide a field
// that was not read.
template <class R>
Format ValueRecordFormat(std::shared_ptr<R> original) {
  Format f;
  f.writeMember = [original](MemberDocument& out) { WriteRecordMember(*original, out); };
  f.writeNode = [original](DocumentNode& out) { WriteRecordNode(*original, out); };
  f.writeBinary = [original](TaggedBinaryWriter& w) { WriteRecordTagged(*original, w); };
  f.viaMember = [](const MemberDocument& in, MemberDocument& out) {
    R fresh;
    ReadRecordMember(fresh, &in);
    WriteRecordMember(fresh, out);
  };
  f.viaNode = [](const DocumentNode& in, MemberDocument& out) {
    R fresh;
    ReadRecordNode(fresh, in);
    WriteRecordMember(fresh, out);
  };
  f.viaBinary = [](TaggedBinaryReader& r, MemberDocument& out) {
    R fresh;
    // The outcome is kept until the record has been written out, so a failed read also exercises
    // the writer on a half-read record.
    const bool ok = ReadRecordTagged(fresh, r);
    WriteRecordMember(fresh, out);
    return ok;
  };
  return f;
}

// Records held by reference: fresh ones are made by `make`.
template <class R>
Format RecordIOFormat(std::shared_ptr<R> original, std::function<R*()> make) {
  Format f;
  f.writeMember = [original](MemberDocument& out) { original->WriteMember(out); };
  f.writeNode = [original](DocumentNode& out) { original->WriteNode(out); };
  f.writeBinary = [original](TaggedBinaryWriter& w) { original->WriteBinary(w); };
  // The shared part of the three readers: make a record, read into it, write its member form, and
  // drop the one reference that make returned. The read step comes in as a function so that only
  // the binary form needs to report failure.
  auto run = [make](auto read, MemberDocument& out) {
    R* fresh = make();
    const bool ok = read(*fresh);
    fresh->WriteMember(out);
    CountedObject::Release(fresh);
    return ok;
  };
  f.viaMember = [run](const MemberDocument& in, MemberDocument& out) {
    // Member and node reads return nothing, so the step reports success by itself. It captures by
    // reference, which holds because run calls it before returning.
    run([&](R& r) { r.ReadMember(&in); return true; }, out);
  };
  f.viaNode = [run](const DocumentNode& in, MemberDocument& out) {
    run([&](R& r) { r.ReadNode(in); return true; }, out);
  };
  f.viaBinary = [run](TaggedBinaryReader& reader, MemberDocument& out) {
    return run([&](R& r) { return r.ReadBinary(reader); }, out);
  };
  return f;
}

// Takes over the reference that the caller already has. The deleter releases instead of deleting,
// so a record that something else still references survives the end of the shared pointer.
template <class R>
std::shared_ptr<R> Owned(R* record) {
  return std::shared_ptr<R>(record, [](R* r) { CountedObject::Release(r); });
}

// Builds a list with one element for each name, where a null name leaves an empty slot. The caller
// owns the reference of the returned list.
TypedRecord* NewListOf(std::initializer_list<const char*> elementTypes) {
  auto* list = static_cast<TypedRecordList*>(CreateRecord(GetElementTypeRegistry()->FindType(type_names::TypedRecordList)));
  ResizeDescriptorRefArray(list->items, static_cast<int32_t>(elementTypes.size()));
  int32_t i = 0;
  for (const char* type : elementTypes) {
    // Adopt takes over the reference from creation without adding another, so the list is the sole
    // owner of the element.
    if (type != nullptr) DescriptorRefAt(list->items, i) = CountedRef::Adopt(CreateRecord(GetElementTypeRegistry()->FindType(type)));
    // The index moves on for a null name too: with {A, null, B} the records land in slots 0 and 2.
    ++i;
  }
  return list;
}

// Fields are moved away from their defaults, such as scale 2.5 instead of 1 and modeC 9 instead of
// 2. A field that kept its default would compare equal even if a format lost it.
ModelDescriptor* FilledModelDescriptor() {
  ModelDescriptor* d = NewModelDescriptor();
  d->objectName = "lamp";
  d->keepWorld = true;
  d->modelName.SetText("props/lamp");
  d->switch0 = true;
  d->scale = 2.5f;
  d->scaleVector = {1, 2, 3};
  d->switch1 = true;
  d->switch9 = true;
  auto* linked = static_cast<TypedRecordList*>(CreateRecord(GetSingleTypeRegistry()->FindType(type_names::TypedRecordList)));
  // Only slot 0 is filled, so the nested list also carries a null element through the formats.
  ResizeDescriptorRefArray(linked->items, 2);
  DescriptorRefAt(linked->items, 0) = CountedRef::Adopt(NewListOf({type_names::EmptyTypedRecord}));
  d->linkedDescriptor.ref = CountedRef::Adopt(linked);
  d->singleFlag.flag = true;
  d->instanceSettings.value3 = -4.0f;
  d->instanceSettings.switchB = true;
  d->instanceSettings.valueList.Resize(2);
  d->instanceSettings.valueList.At(1) = 0.5f;
  d->instanceSettings.modes.modeC = 9;
  d->pairList.pairs.Resize(2);
  d->pairList.pairs.At(0) = {3.0f, 7};
  d->pairList.selected = 1;
  d->pairList.extra.nodes = "a,b";
  d->text = "wire";
  d->nodeTransforms.FindOrAdd(InternedString::FromCString("arm"))->value.enabled = true;
  // The empty name is a key like others here, so the formats must bring back an entry without a
  // visible name.
  d->nodeTransforms.FindOrAdd(InternedString::FromCString(""))->value.matrix = Matrix4::Translation({1, 2, 3});
  d->finalSwitch = true;
  return d;
}

ModelVariationDescriptor* FilledVariation() {
  ModelVariationDescriptor* d = NewModelVariationDescriptor();
  d->variationName = "crates";
  d->hideUnselected = true;
  d->linkMode.value = 1;
  return d;
}

// One entry sets only a text and the others only a number, so the half left at its default has to
// survive as well. The last entry has the empty name.
NamedValueListDescriptor* FilledValueList() {
  auto* d = new NamedValueListDescriptor();
  d->modelName.SetText("props/crate");
  d->namedValues.FindOrAdd(InternedString::FromCString("mass"))->value.number = 12.5f;
  d->namedValues.FindOrAdd(InternedString::FromCString("label"))->value.text = "wood";
  d->namedValues.FindOrAdd(InternedString::FromCString(""))->value.number = -1.0f;
  return d;
}

// SetUp runs before each test while the registries last for the whole process, so these
// declarations are repeated and must stand being repeated.
struct FormatsTest : ::testing::Test {
  void SetUp() override {
    DeclareTypedRecordTypes();
    DeclareModelDescriptorType();
    DeclareModelVariationDescriptorType();
    DeclareListDescriptorTypes();
  }
};

// A list descriptor of the type named, made through the list class
// descriptor as the readers make it.
template <class L>
L* NewList(const char* type) {
  // The cast is unchecked, so the type name passed in must belong to L.
  return static_cast<L*>(CreateRecord(GetListDescriptorClassDesc()->FindType(type)));
}

// Fills only the fields that the list descriptor and its two children share. Callers add the
// fields of their own class afterwards.
template <class L>
L* FilledList(const char* type) {
  L* list = NewList<L>(type);
  list->values = {{1, 2}, {-3, 4.5f}};
  list->block = {5, 6, 7, 8};
  return list;
}

// The member form of the original is the yardstick for all three formats. A field that the member
// writer itself left out would therefore go unnoticed here, so a new field needs a look at that
// writer first.
TEST_F(FormatsTest, EveryRecordRoundTripsInAllThreeFormats) {
  auto modes = std::make_shared<ModelSettingsModes>();
  modes->enabled = false;
  modes->modeB = -3;
  auto settings = std::make_shared<ModelInstanceSettings>();
  settings->value6 = 1.0f;
  settings->valueList.Resize(3);
  settings->valueList.At(2) = 8.0f;
  auto flag = std::make_shared<SingleFlagRecord>();
  flag->flag = true;
  auto transform = std::make_shared<FlaggedTransform>();
  transform->enabled = true;
  transform->matrix = Matrix4::Translation({4, 5, 6});
  auto pair = std::make_shared<ValueIndexPair>(ValueIndexPair{2.0f, 3});
  auto pairs = std::make_shared<ValueIndexPairList>();
  pairs->pairs.Resize(3);
  pairs->pairs.At(2) = {9.0f, 1};
  pairs->extra.nodes = "x";
  const MemberDesc* listType = GetElementTypeRegistry()->FindType(type_names::TypedRecordList);
  // The list's type record is looked up once and captured as a pointer, and each call makes a
  // separate record from it.
  auto makeList = [listType] { return static_cast<TypedRecordList*>(CreateRecord(listType)); };
  auto makeTyped = [] { return static_cast<TypedRecord*>(CreateRecord(GetElementTypeRegistry()->FindType(type_names::TypedRecord))); };
  auto makeEmpty = [] {
    return static_cast<EmptyTypedRecord*>(CreateRecord(GetElementTypeRegistry()->FindType(type_names::EmptyTypedRecord)));
  };
  auto named = Owned(new NamedDescriptor());
  named->objectName = "n";
  named->nodeName = "note";

  const struct {
    const char* name;
    Format format;
  } cases[] = {
      {"modes", ValueRecordFormat(modes)},
      {"instance settings", ValueRecordFormat(settings)},
      {"single flag", ValueRecordFormat(flag)},
      {"flagged transform", ValueRecordFormat(transform)},
      {"pair", ValueRecordFormat(pair)},
      {"pair list", ValueRecordFormat(pairs)},
      {"typed record", RecordIOFormat<TypedRecord>(Owned(makeTyped()), makeTyped)},
      {"empty record", RecordIOFormat<EmptyTypedRecord>(Owned(makeEmpty()), makeEmpty)},
      {"empty list", RecordIOFormat<TypedRecordList>(Owned(makeList()), makeList)},
      {"list with null and nested",
       RecordIOFormat<TypedRecordList>(
           Owned(static_cast<TypedRecordList*>(NewListOf({type_names::TypedRecord, nullptr, type_names::TypedRecordList}))),
           makeList)},
      {"named descriptor", RecordIOFormat<NamedDescriptor>(named, [] { return new NamedDescriptor(); })},
      {"model descriptor", RecordIOFormat<ModelDescriptor>(Owned(FilledModelDescriptor()), &NewModelDescriptor)},
      {"variation descriptor", RecordIOFormat<ModelVariationDescriptor>(Owned(FilledVariation()), &NewModelVariationDescriptor)},
      {"named value list", RecordIOFormat<NamedValueListDescriptor>(Owned(FilledValueList()),
                                                                    [] { return new NamedValueListDescriptor(); })},
      {"list descriptor", RecordIOFormat<ListDescriptor>(Owned(FilledList<ListDescriptor>(type_names::ListDescriptor)),
                                                         [] { return NewList<ListDescriptor>(type_names::ListDescriptor); })},
      {"wide list descriptor",
       RecordIOFormat<WideListDescriptor>(Owned([] {
                                            auto* w = FilledList<WideListDescriptor>(type_names::WideListDescriptor);
                                            w->second = {9, 10, 11, 12};
                                            return w;
                                          }()),
                                          [] { return NewList<WideListDescriptor>(type_names::WideListDescriptor); })},
      {"scalar list descriptor",
       RecordIOFormat<ScalarListDescriptor>(Owned([] {
                                              auto* l = FilledList<ScalarListDescriptor>(type_names::ScalarListDescriptor);
                                              l->scalar = 0.25f;
                                              return l;
                                            }()),
                                            [] { return NewList<ScalarListDescriptor>(type_names::ScalarListDescriptor); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemberDocument expected;
    c.format.writeMember(expected);
    // Taken before any reading, so the later comparisons are against the original alone.
    const std::string want = MemberText(expected);

    MemberDocument viaMember;
    // The member form is read back as well, since writing it once proves nothing about its reader.
    c.format.viaMember(expected, viaMember);
    EXPECT_EQ(MemberText(viaMember), want);

    DocumentNode node;
    c.format.writeNode(node);
    MemberDocument viaNode;
    c.format.viaNode(node, viaNode);
    EXPECT_EQ(MemberText(viaNode), want);

    const std::vector<uint8_t> bytes = Bytes(c.format.writeBinary);
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    MemberDocument viaBinary;
    EXPECT_TRUE(c.format.viaBinary(reader, viaBinary));
    // The reader must use exactly the bytes that the writer made. One byte left over would shift
    // whatever follows the record in a longer stream.
    EXPECT_EQ(reader.Remaining(), 0);
    EXPECT_EQ(MemberText(viaBinary), want);

    // Every cut of the stream fails cleanly.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      MemoryStream part(bytes.data(), cut);
      TaggedBinaryReader shortReader(part);
      MemberDocument ignored;
      const bool ok = c.format.viaBinary(shortReader, ignored);
      // A failure may show in the return value or in the reader's own state, and either is enough.
      EXPECT_TRUE(!ok || shortReader.Failed()) << "cut at " << cut;
    }
  }
}

TEST_F(FormatsTest, ANullReferenceReadsBackAsNullOverAFieldThatHeldOne) {
  auto empty = Owned(NewModelDescriptor());  // no linked descriptor
  DocumentNode node;
  // The null is written into the node as a value of its own, which sets it apart from a field that
  // is absent.
  empty->WriteNode(node);
  auto target = Owned(FilledModelDescriptor());
  // The target must hold a reference beforehand, or the null afterwards would prove nothing.
  ASSERT_TRUE(target->linkedDescriptor.ref);
  target->ReadNode(node);
  EXPECT_FALSE(target->linkedDescriptor.ref) << "the null reference round trip gives null";
  // Files without the field keep what the record holds.
  auto kept = Owned(FilledModelDescriptor());
  kept->ReadNode(DocumentTable().ToNode());
  EXPECT_TRUE(kept->linkedDescriptor.ref);
}

TEST_F(FormatsTest, VariationModesAndValueListsKeepTheirOwnForms) {
  // These numbers are part of the stored binary form. Changing one makes the readers refuse data
  // that was written with the old number.
  EXPECT_EQ(ModelVariationDescriptor::Tag, 0xa014bd45u);
  EXPECT_EQ(ModelDescriptor::Tag(), 0x53d8f878u);
  EXPECT_EQ(NamedValueListDescriptor::Tag(), 0x83d2cdf1u);

  // The descriptor writes the mode's tag and one word; the field converter
  // two. Each reader reads its writer's form.
  auto d = Owned(FilledVariation());
  std::vector<uint8_t> bytes = Bytes([&](TaggedBinaryWriter& w) { d->WriteBinary(w); });
  // 23 bytes in all. The 6 are the letters of "crates", the single byte is the flag, and the last
  // two words are the mode's tag and its value.
  ASSERT_EQ(bytes.size(), 4u + 4u + 6u + 1u + 4u + 4u);
  uint32_t last[2];
  // The mode starts at byte 15 of 23, which is not aligned for a 32-bit word, so the two words are
  // copied out instead of being read in place.
  std::memcpy(last, bytes.data() + bytes.size() - 8, 8);
  EXPECT_EQ(last[0], VariationModeField::EnumTag);
  EXPECT_EQ(last[1], 1u);
  VariationModeField field{2};
  bytes = Bytes([&](TaggedBinaryWriter& w) { WriteTaggedField(field, w); });
  // The field converter's form is one word longer than the 8 bytes seen above: the tag and two
  // words make 12.
  EXPECT_EQ(bytes.size(), 12u);
  VariationModeField back;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  ASSERT_TRUE(ReadTaggedField(back, reader));
  EXPECT_EQ(back.value, 2);

  // Mode 3 is written as nothing: reading it back keeps the old value. Texts
  // match exactly; a record naming only the variation keeps the defaults.
  d->linkMode.value = 3;
  DocumentNode node;
  d->WriteNode(node);
  MemberDocument member;
  d->WriteMember(member);
  auto target = Owned(NewModelVariationDescriptor());
  // 2 differs from both the default 0 and the written 3, so finding 2 afterwards means that
  // neither was stored.
  target->linkMode.value = 2;
  target->ReadNode(node);
  EXPECT_EQ(target->linkMode.value, 2);
  target->ReadMember(&member);
  EXPECT_EQ(target->linkMode.value, 2);
  EXPECT_EQ(target->variationName.View(), "crates");
  // A different case, extra letters at the end and an empty text each fail to match, and the field
  // keeps its 1.
  for (const char* text : {"nolinkgroup", "NoLinkGroupX", ""}) {
    VariationModeField f{1};
    ReadNodeField(DocumentNode::FromString(text), f);
    EXPECT_EQ(f.value, 1) << text;
  }
  // Starts at 0, so the 2 can only come from the text.
  VariationModeField exact{0};
  ReadNodeField(DocumentNode::FromString(VariationModeText(2)), exact);
  EXPECT_EQ(exact.value, 2);
  auto onlyName = Owned(NewModelVariationDescriptor());
  DocumentTable table;
  table.SetChild(std::string_view("variationName"), DocumentNode::FromString("barrels"));
  onlyName->ReadNode(table.ToNode());
  EXPECT_EQ(onlyName->variationName.View(), "barrels");
  EXPECT_FALSE(onlyName->hideUnselected);
  EXPECT_EQ(onlyName->linkMode.value, 0);

  // A value count of 0 empties the list; one above the bytes left is
  // refused before anything is made.
  auto values = Owned(FilledValueList());
  auto empty = Owned(new NamedValueListDescriptor());
  empty->modelName.SetText("props/crate");
  // With no values in the record, the count is the last word of the stream, which the second half
  // of this check relies on.
  bytes = Bytes([&](TaggedBinaryWriter& w) { empty->WriteBinary(w); });
  {
    MemoryStream s(bytes.data(), bytes.size());
    TaggedBinaryReader r(s);
    // The target held three entries before the read, so the stored list replaces the old one
    // instead of being merged into it.
    ASSERT_TRUE(values->ReadBinary(r));
    EXPECT_EQ(values->namedValues.Count(), 0);
  }
  // Swaps the final count of 0 for 0x7fffffff. That is the largest positive signed 32-bit number,
  // so a test for negative counts alone would let it through.
  bytes.resize(bytes.size() - 4);
  const uint32_t huge = 0x7fffffffu;
  bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&huge), reinterpret_cast<const uint8_t*>(&huge) + 4);
  {
    MemoryStream s(bytes.data(), bytes.size());
    TaggedBinaryReader r(s);
    // Failure may be reported by the return value or by the reader, so both are looked at.
    EXPECT_FALSE(values->ReadBinary(r) && !r.Failed());
    EXPECT_EQ(values->namedValues.Count(), 0);
  }
}

TEST_F(FormatsTest, TagsChainAndWritersLeadWithThem) {
  EXPECT_EQ(TypedRecord::Tag(), 0u);
  // The two classes share the tag 0, so the tag alone doesn't tell one from the other.
  EXPECT_EQ(EmptyTypedRecord::Tag(), 0u);
  EXPECT_EQ(TypedRecordList::Tag(), 0xeb6919e9u);
  EXPECT_EQ(NamedDescriptor::Tag(), 0x0667477fu);
  EXPECT_EQ(ModelDescriptor::Tag(), 0x53d8f878u);

  auto firstWord = [](const std::vector<uint8_t>& b) {
    // Puts the word together from its bytes, lowest first, whatever the byte order of the machine.
    // The top byte is widened before the shift because a value such as 0xeb moved up by 24 bits
    // would not fit in an int.
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
  };
  auto list = Owned(static_cast<TypedRecordList*>(NewListOf({})));
  EXPECT_EQ(firstWord(Bytes([&](TaggedBinaryWriter& w) { list->WriteBinary(w); })), 0xeb6919e9u);
  auto model = Owned(NewModelDescriptor());
  const std::vector<uint8_t> modelBytes = Bytes([&](TaggedBinaryWriter& w) { model->WriteBinary(w); });
  EXPECT_EQ(firstWord(modelBytes), 0x53d8f878u);
  // A null linked descriptor is the index all ones.
  ASSERT_FALSE(model->linkedDescriptor.ref);

  // A TypedRecord check takes a stored 0 only.
  for (uint32_t word : {0u, 1u, 0xffffffffu}) {
    // The stream holds just this one word, so the outcome depends on the tag check and nothing
    // else.
    const std::vector<uint8_t> b = Bytes([&](TaggedBinaryWriter& w) { w.WriteTag(word); });
    MemoryStream in(b.data(), b.size());
    TaggedBinaryReader reader(in);
    auto record = Owned(static_cast<TypedRecord*>(CreateRecord(GetElementTypeRegistry()->FindType(type_names::TypedRecord))));
    EXPECT_EQ(record->ReadBinary(reader), word == 0) << word;
  }

  // A wrong embedded tag fails the whole descriptor.
  std::vector<uint8_t> bad = modelBytes;
  const uint8_t settingsTag[] = {0x05, 0x00, 0x95, 0xdc};
  // The tag is searched for instead of being taken from a fixed offset, so fields added in front
  // of it don't break the test.
  auto at = std::search(bad.begin(), bad.end(), std::begin(settingsTag), std::end(settingsTag));
  // Must stop the test here: the next step changes the byte that was found, and the end position
  // has no byte.
  ASSERT_NE(at, bad.end());
  *at ^= 1;
  MemoryStream in(bad.data(), bad.size());
  TaggedBinaryReader reader(in);
  auto fresh = Owned(NewModelDescriptor());
  EXPECT_FALSE(fresh->ReadBinary(reader));
}

TEST_F(FormatsTest, ReferenceCountsFromTheStreamAreBounded) {
  // The first two counts turn negative when taken as signed 32-bit numbers. 1000 is an ordinary
  // count, but the stream holds a single element index after it.
  for (uint32_t count : {0x80000000u, 0xffffffffu, 1000u}) {
    SCOPED_TRACE(count);
    const std::vector<uint8_t> b = Bytes([&](TaggedBinaryWriter& w) {
      w.WriteTag(TypedRecordList::Tag());
      w.WriteTag(TypedRecord::Tag());
      w.WriteUInt(count);
      // One null element follows, so the stream is not simply empty after the count.
      w.WriteUInt(NullTypeIndex);
    });
    MemoryStream in(b.data(), b.size());
    TaggedBinaryReader reader(in);
    // The list already holds a record, so the failed read happens over existing content that must
    // still be released properly.
    auto list = Owned(static_cast<TypedRecordList*>(NewListOf({type_names::TypedRecord})));
    EXPECT_FALSE(list->ReadBinary(reader));
    EXPECT_TRUE(reader.Failed());
    EXPECT_FALSE(reader.GetError().empty());
  }
  // Nesting deeper than the guard is refused, not followed.
  const MemberDesc* listType = GetElementTypeRegistry()->FindType(type_names::TypedRecordList);
  const std::vector<uint8_t> deep = Bytes([&](TaggedBinaryWriter& w) {
    // Each level is four words, or 16 bytes: the list's tag, its base's tag, a count of 1 and the
    // type index of the one element, which is again a list. 200 levels make 3200 bytes.
    for (int i = 0; i < 200; ++i) {
      w.WriteTag(TypedRecordList::Tag());
      w.WriteTag(TypedRecord::Tag());
      w.WriteUInt(1);
      w.WriteUInt(static_cast<uint32_t>(listType->typeIndex));
    }
  });
  MemoryStream in(deep.data(), deep.size());
  TaggedBinaryReader reader(in);
  auto list = Owned(static_cast<TypedRecordList*>(CreateRecord(listType)));
  EXPECT_FALSE(list->ReadBinary(reader));
}

TEST_F(FormatsTest, ReferencesByTypeName) {
  const SingleTypeRegistry* registry = GetSingleTypeRegistry();
  MemberDesc* listType = registry->FindType(type_names::TypedRecordList);
  // The registry outlives the test, so the default may already be there, and replacing it would
  // drop the record that others share.
  if (!listType->defaultDescriptor) listType->defaultDescriptor = CountedRef::Adopt(CreateRecord(listType));
  RecordDescriptor* shared = RecordOf(listType->defaultDescriptor);

  // A value naming only its type is the shared default, counted once more.
  MemberDocument onlyType = MemberDocument::NewObject();
  MemberDocument::SetMember(&onlyType, "type", MemberDocument::FromCString(type_names::TypedRecordList));
  // Other holders may have references too, so the check is on the change in the count, not on a
  // fixed number.
  const int32_t before = shared->RefCount();
  DescriptorRef ref = CreateObjectFromMemberDocument(registry, &onlyType, nullptr);
  EXPECT_EQ(RecordOf(ref), shared);
  EXPECT_EQ(shared->RefCount(), before + 1);
  ref.Reset();

  // Node tree: `None` under type is null; under class it names a type.
  DocumentTable none;
  none.SetChild("type", DocumentNode::FromString("None"));
  // The fallback type is given here and still not used: a type that says None is an answer, not a
  // missing type.
  EXPECT_FALSE(CreateObjectFromDocumentNode(registry, none.ToNode(), type_names::TypedRecord, {}));
  DocumentTable byClass;
  byClass.SetChild("class", DocumentNode::FromString(type_names::EmptyTypedRecord));
  DescriptorRef made = CreateObjectFromDocumentNode(registry, byClass.ToNode(), {}, {});
  ASSERT_TRUE(made);
  EXPECT_STREQ(RecordOf(made)->GetTypeName(), type_names::EmptyTypedRecord);
  // No type: the current record's type; else the fallback.
  DocumentTable untyped;
  // The fallback names TypedRecord, but the type of the current record wins.
  DescriptorRef again = CreateObjectFromDocumentNode(registry, untyped.ToNode(), type_names::TypedRecord, made);
  EXPECT_STREQ(RecordOf(again)->GetTypeName(), type_names::EmptyTypedRecord);
  // Without a current record the fallback decides.
  DescriptorRef fallback = CreateObjectFromDocumentNode(registry, untyped.ToNode(), type_names::TypedRecordList, {});
  EXPECT_STREQ(RecordOf(fallback)->GetTypeName(), type_names::TypedRecordList);
  DocumentTable unknown;
  unknown.SetChild("type", DocumentNode::FromString("NoSuchType"));
  // A name that the registry doesn't know gives a null reference.
  EXPECT_FALSE(CreateObjectFromDocumentNode(registry, unknown.ToNode(), {}, {}));

  // Arrays: a shorter array releases the dropped records; an element without
  // value keeps its slot.
  EngineArray field;
  ResizeDescriptorRefArray(field, 3);
  // This slot lies past the end of the two-element array read below, so its reference is one of
  // those dropped.
  DescriptorRefAt(field, 2) = made;
  DocumentArray two;
  // A node without a value stands for "leave this slot alone", which the check on slot 0 confirms.
  two.Append(DocumentNode());
  // An element can be a bare string, which is then taken as the type name.
  two.Append(DocumentNode::FromString(type_names::TypedRecord));
  // An extra reference keeps the record alive for the identity check, whatever the read does to
  // the slots.
  const DescriptorRef keep = made;
  DescriptorRefAt(field, 0) = made;
  ReadDescriptorRefList(two.ToNode(), field);
  ASSERT_EQ(field.count, 2);
  EXPECT_EQ(RecordOf(DescriptorRefAt(field, 0)), RecordOf(keep));
  EXPECT_STREQ(RecordOf(DescriptorRefAt(field, 1))->GetTypeName(), type_names::TypedRecord);
  // The table form appends after the slots held.
  DocumentTable keyed;
  // In the table form the key is the type name and the value holds the record's fields, none in
  // this case.
  keyed.SetChild(type_names::EmptyTypedRecord, DocumentTable().ToNode());
  ReadDescriptorRefList(keyed.ToNode(), field);
  ASSERT_EQ(field.count, 3);
  EXPECT_STREQ(RecordOf(DescriptorRefAt(field, 2))->GetTypeName(), type_names::EmptyTypedRecord);
  MemberDocument empty = MemberDocument::NewArray();
  ReadDescriptorRefArray(&empty, field);
  EXPECT_EQ(field.count, 0);
  FreeDescriptorRefArray(field);
}

TEST_F(FormatsTest, ListDescriptorsAreMadeByTypeNameAndCopiedByTheirTypeRecords) {
  const TypeRecordRegistry* lists = GetListDescriptorClassDesc();
  // The two children name the list as their base; a node naming the type
  // makes that class with its values read.
  EXPECT_EQ(lists->FindType(type_names::WideListDescriptor)->category, type_names::ListDescriptor);
  EXPECT_EQ(lists->FindType(type_names::ListDescriptor)->category, NoneTypeName);
  auto wide = Owned(FilledList<WideListDescriptor>(type_names::WideListDescriptor));
  wide->second = {1, 1, 2, 3};
  DocumentNode node;
  wide->WriteNode(node);
  // ListDescriptor is only the fallback, so getting the wide class back shows that the type
  // written in the node was used.
  DescriptorRef read = CreateObjectFromDocumentNode(lists, node, type_names::ListDescriptor, {});
  auto* made = dynamic_cast<WideListDescriptor*>(RecordOf(read));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->typeRecord, lists->FindType(type_names::WideListDescriptor));
  ASSERT_EQ(made->values.size(), 2u);
  EXPECT_EQ(made->values[1].y, 4.5f);
  EXPECT_EQ(made->second.w, 3.0f);
  // The name test follows the chain of bases upwards, so the base matches and the sibling class
  // doesn't.
  EXPECT_TRUE(made->IsTypeNamed(type_names::ListDescriptor));
  EXPECT_FALSE(made->IsTypeNamed(type_names::ScalarListDescriptor));

  // The copy takes the header and every field; the count stays the target's.
  const MemberDesc* scalarType = lists->FindType(type_names::ScalarListDescriptor);
  auto source = Owned(FilledList<ScalarListDescriptor>(type_names::ScalarListDescriptor));
  source->scalar = 7.0f;
  source->headerIndex = 12;
  auto target = Owned(NewList<ScalarListDescriptor>(type_names::ScalarListDescriptor));
  // Raises the target's count to 2 while the source stays at 1. A copy that also took over the
  // count would show up as 1.
  target->AddRef();
  ASSERT_TRUE(scalarType->copy(target.get(), source.get()));
  EXPECT_EQ(target->scalar, 7.0f);
  EXPECT_EQ(target->headerIndex, 12);
  EXPECT_EQ(target->values.size(), 2u);
  EXPECT_EQ(target->block.z, 7.0f);
  EXPECT_EQ(target->RefCount(), 2);
  // Gives back the extra reference, so that Owned's release is the last one.
  CountedObject::Release(target.get());
  // Onto itself nothing changes; across classes the copy refuses.
  ASSERT_TRUE(scalarType->copy(target.get(), target.get()));
  EXPECT_EQ(target->values.size(), 2u);
  // The source is a wide list and the type record belongs to the scalar list, two siblings whose
  // fields differ.
  EXPECT_FALSE(scalarType->copy(target.get(), wide.get()));
}

TEST_F(FormatsTest, ContainersMergeAndConfineFailures) {
  // Named transforms: `type` copies an earlier entry into a new one only.
  NamedTransformMap map;
  map.FindOrAdd(InternedString::FromCString("keep"))->value.enabled = true;
  DocumentTable source;
  DocumentTable a;
  a.SetChild("enabled", DocumentNode::FromBool(true));
  DocumentNode m;
  WriteNodeField(Matrix4::Translation({7, 0, 0}), m);
  a.SetChild("matrix", m);
  source.SetChild("a", a.ToNode());
  DocumentTable b;
  b.SetChild("type", DocumentNode::FromString("a"));
  // The entry's own fields are read over the copied ones: enabled turns false while the matrix
  // still comes from a.
  b.SetChild("enabled", DocumentNode::FromBool(false));
  source.SetChild("b", b.ToNode());
  DocumentTable bad;
  // A text where a bool belongs makes this one entry fail, while the entries a and b must still be
  // read.
  bad.SetChild("enabled", DocumentNode::FromString("not a bool"));
  source.SetChild("keep", bad.ToNode());
  ReadNodeField(source.ToNode(), map);
  // The entry that was there plus a and b. The failed one already existed and adds nothing.
  ASSERT_EQ(map.Count(), 3);
  const NamedTransformEntry* copied = map.Find(InternedString::FromCString("b"));
  ASSERT_NE(copied, nullptr);
  EXPECT_FALSE(copied->value.enabled);
  EXPECT_EQ(copied->value.matrix.GetTranslation().x, 7.0f);
  EXPECT_TRUE(map.Find(InternedString::FromCString("keep"))->value.enabled);  // the failed read kept it
  // The map reader clears the failure of a single entry, so its caller doesn't see the whole read
  // as failed.
  EXPECT_FALSE(DocumentFailureFlag());

  // Named values read by the same rules: an unkeyed entry is named by its
  // `name` child (none: skipped); a new entry starts as a copy of the one
  // its `type` names, an existing one is read over in place.
  NamedValueMap named;
  named.FindOrAdd(InternedString::FromCString("base"))->value.text = "oak";
  named.FindOrAdd(InternedString::FromCString("old"))->value.number = 3.0f;
  DocumentTable valueSource;
  DocumentTable derived;
  derived.SetChild("type", DocumentNode::FromString("base"));
  derived.SetChild("number", DocumentNode::FromFloat(2.0f));
  valueSource.SetChild("derived", derived.ToNode());
  DocumentTable missingBase;
  missingBase.SetChild("type", DocumentNode::FromString("nowhere"));
  valueSource.SetChild("orphan", missingBase.ToNode());
  DocumentTable overOld;
  // This entry exists already, so the base it names must be ignored. Its text stays empty instead
  // of becoming oak.
  overOld.SetChild("type", DocumentNode::FromString("base"));
  valueSource.SetChild("old", overOld.ToNode());
  DocumentTable byName;
  byName.SetChild("name", DocumentNode::FromString("listed"));
  byName.SetChild("type", DocumentNode::FromString("derived"));
  DocumentTable nameless;
  nameless.SetChild("number", DocumentNode::FromFloat(9.0f));
  ReadNodeField(valueSource.ToNode(), named);
  // base and old from before, derived and orphan from the table.
  ASSERT_EQ(named.Count(), 4);
  const NamedValueEntry* fromBase = named.Find(InternedString::FromCString("derived"));
  ASSERT_NE(fromBase, nullptr);
  EXPECT_EQ(fromBase->value.text.View(), "oak");
  EXPECT_EQ(fromBase->value.number, 2.0f);
  // An unknown base doesn't stop the entry from being made; it starts from the defaults.
  EXPECT_EQ(named.Find(InternedString::FromCString("orphan"))->value.text.View(), "");
  EXPECT_EQ(named.Find(InternedString::FromCString("old"))->value.number, 3.0f);
  EXPECT_EQ(named.Find(InternedString::FromCString("old"))->value.text.View(), "");
  DocumentTable unkeyedTable;
  // An empty key counts as no key, so the name child decides what the entry is called.
  unkeyedTable.SetChild("", byName.ToNode());
  ReadNodeField(unkeyedTable.ToNode(), named);
  const NamedValueEntry* listed = named.Find(InternedString::FromCString("listed"));
  ASSERT_NE(listed, nullptr);
  // The values come down through two copies: derived took oak from base and set 2 itself, and
  // listed then copied both from derived.
  EXPECT_EQ(listed->value.number, 2.0f);
  EXPECT_EQ(listed->value.text.View(), "oak");
  DocumentTable onlyNameless;
  onlyNameless.SetChild("", nameless.ToNode());
  ReadNodeField(onlyNameless.ToNode(), named);
  // The four entries from before plus listed. The nameless one left nothing behind.
  EXPECT_EQ(named.Count(), 5);

  // Pairs: a shorter document keeps the first values where it holds nulls.
  ValueIndexPairArray pairs;
  // Three pairs are cut down to the two elements of the document.
  pairs.Resize(3);
  pairs.At(0) = {1.0f, 1};
  MemberDocument shorter = MemberDocument::NewArray();
  MemberDocument::Append(&shorter, MemberDocument::NewNull());
  MemberDocument::Append(&shorter, MemberDocument::NewObject());
  ReadMemberField(&shorter, pairs);
  ASSERT_EQ(pairs.Count(), 2);
  // The null element leaves the pair {1.0, 1} as it was.
  EXPECT_EQ(pairs.At(0).index, 1);
  // An object without members gives the index -1, which is not a usable position.
  EXPECT_EQ(pairs.At(1).index, -1);

  // Float lists: an element that fails leaves a defined zero.
  FloatList floats;
  DocumentArray values;
  values.Append(DocumentNode::FromFloat(1.5f));
  values.Append(DocumentNode::FromString("x"));
  ReadNodeField(values.ToNode(), floats);
  ASSERT_EQ(floats.Count(), 2);
  EXPECT_EQ(floats.At(1), 0.0f);
  // The flag is shared state that the failed element can leave set, so it is cleared before the
  // next read.
  DocumentFailureFlag() = false;

  // A descriptor from an empty node keeps its defaults.
  auto model = Owned(NewModelDescriptor());
  // None of the fields is in the table, so each keeps what the constructor gave it, nested records
  // included.
  model->ReadNode(DocumentTable().ToNode());
  EXPECT_EQ(model->scale, 1.0f);
  EXPECT_EQ(model->instanceSettings.value6, 10000.0f);
  EXPECT_TRUE(model->instanceSettings.modes.enabled);
  EXPECT_EQ(model->instanceSettings.modes.modeC, 2);
}

TEST_F(FormatsTest, CopiesShareReferencesAndOwnTheirStrings) {
  auto source = Owned(FilledModelDescriptor());
  RecordDescriptor* linked = RecordOf(source->linkedDescriptor.ref);
  const int32_t before = linked->RefCount();
  auto copy = Owned(NewModelDescriptor());
  ASSERT_TRUE(ModelDescriptor::CopyFrom(copy.get(), source.get()));
  // The copy keeps a count of its own. Taking over the source's count would break its later
  // release.
  EXPECT_EQ(copy->RefCount(), 1);
  EXPECT_EQ(RecordOf(copy->linkedDescriptor.ref), linked);
  // The linked record is shared and not duplicated: the same pointer, with one more reference for
  // the second holder.
  EXPECT_EQ(linked->RefCount(), before + 1);
  copy->modelName.SetText("other");
  // The text is not shared, so changing the copy leaves the source alone.
  EXPECT_EQ(source->modelName.Text().View(), "props/lamp");
  // Copying onto itself must neither release the linked record nor count it twice.
  ASSERT_TRUE(ModelDescriptor::CopyFrom(source.get(), source.get()));
  EXPECT_EQ(linked->RefCount(), before + 1);
  EXPECT_TRUE(copy->IsTypeNamed(type_names::NamedDescriptor));
  EXPECT_FALSE(copy->IsTypeNamed("mesh"));
}

}  // namespace
}  // namespace engine
