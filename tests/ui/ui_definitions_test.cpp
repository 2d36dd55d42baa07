/*
 * Checks how UI definitions get from text to objects: a name resolves to a path, a reader returns
 * the text, and the registry keeps the parsed record as an entry found by name or id. TestUiObject
 * and an in-memory file map replace real types and files, so a test stores a document, asks the
 * registry or a descriptor for it and compares values. Descriptors go through node documents,
 * member documents and binary streams, whose rules for absent objects differ. The registry is
 * shared between the tests, so the fixture clears it before and after each one. SplitText is
 * tested on its own at the end.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/document/tagged_binary.h"
#include "engine/stream.h"
#include "core/objects/ui_class_desc.h"
#include "ui/ui_definition_registry.h"
#include "ui/ui_descriptors.h"

namespace engine {
namespace {

// A UI object type of the tests: one int.
class TestUiObject final : public RecordDescriptor {
 public:
  int32_t value = 0;
  const char* GetTypeName() const override { return "UiTestObject"; }
  bool IsTypeNamed(std::string_view name) const override { return name == GetTypeName(); }
  // Leaves `value` alone when the child is missing or is no int. Reading on top of a copied
  // template depends on this: keys the document lacks keep the template's values.
  void ReadNode(const DocumentNode& node) override {
    int32_t v = 0;
    if (node.GetTable().GetChild("value").ReadInt(v)) value = v;
  }
  void WriteNode(DocumentNode& out) const override {
    DocumentTable table;
    WriteRecordTypeNode(*this, table);
    table.SetChild("value", DocumentNode::FromInt(value));
    out = table.ToNode();
  }
  void ReadMember(const MemberDocument* v) override { MemberDocument::ReadInt(v, "value", value); }
  void WriteMember(MemberDocument& out) const override {
    WriteRecordTypeMember(*this, out);
    MemberDocument::SetMember(&out, "value", MemberDocument::FromInt(value));
  }
  void WriteBinary(TaggedBinaryWriter& writer) const override { writer.WriteInt(value); }
  bool ReadBinary(TaggedBinaryReader& reader) override { return reader.ReadInt(&value); }
};
RecordDescriptor* MakeTestObject() { return new TestUiObject(); }
// Registered as the type's copier. Both sides must be TestUiObject, since static_cast does not
// check; a field added to the class has to be copied here too, or copies lose it.
bool CopyTestObject(RecordDescriptor* to, const RecordDescriptor* from) {
  static_cast<TestUiObject*>(to)->value = static_cast<const TestUiObject*>(from)->value;
  return true;
}

// ReadTestFile has no parameter for the fixture, so it finds the files through this pointer. It is
// valid from SetUp to TearDown; a read outside that span would dereference null.
std::map<std::string, std::string>* g_files = nullptr;
bool ReadTestFile(std::string_view path, std::string* text) {
  auto it = g_files->find(std::string(path));
  if (it == g_files->end()) return false;
  *text = it->second;
  return true;
}

struct DefinitionsFixture : ::testing::Test {
  std::map<std::string, std::string> files;
  UiDefinitionRegistry* registry = GetUiDefinitions();
  // Runs for each test although the types may be declared already: declaring a type again returns
  // the first one, so the repetition does no harm. `g_files` is set before the reader that uses
  // it.
  void SetUp() override {
    AddUiDescriptorType("UiTestObject", NoneTypeName, &MakeTestObject, &CopyTestObject);
    DeclareUiReferenceTypes();
    g_files = &files;
    registry->SetReader(&ReadTestFile);
    registry->Clear();
  }
  // Puts back the settings that individual tests change, the object creator and the choice of
  // member documents, so the next test starts with node documents and no creator.
  void TearDown() override {
    registry->Clear();
    registry->SetReader(nullptr);
    registry->SetObjectCreator(nullptr);
    UiDefinitionRegistry::SetUseMemberDocuments(false);
    g_files = nullptr;
  }
  // Gives the resolved path, the same string the registry passes to the reader, so a file stored
  // under Path("panel") is found by GetEntry("panel").
  static std::string Path(const char* name) { return UiDefinitionRegistry::ResolveFileName(name).View().data(); }
};

TEST_F(DefinitionsFixture, NamesResolveBelowTheFolderAndUnsafeOnesAreRefused) {
  EXPECT_EQ(Path("menu"), std::string(UiDefinitionTexts::FolderPrefix) + "menu.ui.def");
  EXPECT_EQ(Path("menu.txt"), std::string(UiDefinitionTexts::FolderPrefix) + "menu.txt") << "a '.' is used as is";
  const int32_t reads = registry->DocumentReads();
  // Among the refused names are an absolute path, a path that starts by going up, and one that
  // climbs out in the middle: a/../../b ends above its start.
  for (const char* bad : {"/etc/menu", "../menu", "a/../../b", ""}) {
    EXPECT_TRUE(UiDefinitionRegistry::ResolveFileName(bad).Empty()) << bad;
    EXPECT_EQ(registry->GetEntry(bad), nullptr) << bad;
  }
  EXPECT_EQ(registry->DocumentReads(), reads) << "nothing is read for a refused name";
}

TEST_F(DefinitionsFixture, EntriesComeFromTheirDocumentOnceByNameAndId) {
  for (bool member : {false, true}) {
    // Without this the second round would get the entry parsed in the first and never read the
    // member document.
    registry->Clear();
    UiDefinitionRegistry::SetUseMemberDocuments(member);
    files.clear();
    files[Path("panel")] = member ? R"({"definition": {"type": "UiTestObject", "value": 7}})"
                                  : "definition = { type = \"UiTestObject\" value = 7 }";
    const int32_t reads = registry->DocumentReads();
    UiDefinitionEntry* entry = registry->GetEntry("panel");
    ASSERT_NE(entry, nullptr) << member;
    EXPECT_EQ(static_cast<TestUiObject*>(entry->Record())->value, 7);
    EXPECT_EQ(registry->GetEntry("panel"), entry);
    EXPECT_EQ(registry->FindById(entry->Id()), entry);
    // An unknown name is looked for once; later requests use the cache.
    EXPECT_EQ(registry->GetEntry("missing"), nullptr);
    EXPECT_EQ(registry->GetEntry("missing"), nullptr);
    // Two reads for four requests by name: one for panel and one for missing. The failed lookup is
    // remembered too, so the second request for missing does not reach the reader.
    EXPECT_EQ(registry->DocumentReads() - reads, 2) << member;
  }
}

TEST_F(DefinitionsFixture, PurgeUnusedRemovesEntriesUsedByNobodyElse) {
  EXPECT_TRUE(registry->PurgeUnused()) << "an empty registry";
  for (const char* name : {"a", "b", "c"}) files[Path(name)] = "definition = { type = \"UiTestObject\" }";
  UiDefinitionEntry* b = registry->GetEntry("b");
  registry->GetEntry("a");
  registry->GetEntry("c");
  ASSERT_EQ(registry->GetEntries().size(), 3u);
  // Stands for a user besides the registry. The entries a and c keep the count they got when
  // loaded, so they are purged and b stays.
  b->useCount = 2;
  EXPECT_TRUE(registry->PurgeUnused());
  ASSERT_EQ(registry->GetEntries().size(), 1u);
  EXPECT_EQ(registry->GetEntries()[0], b);
}

TEST_F(DefinitionsFixture, UnresolvableNamesGiveTheDefaultAndReloadReadsAgain) {
  EXPECT_EQ(registry->GetEntry("nothing"), nullptr) << "no default entry";
  files[Path("fallback")] = "definition = { type = \"UiTestObject\" value = 1 }";
  UiDefinitionEntry* fallback = registry->GetEntry("fallback");
  ASSERT_NE(fallback, nullptr);
  registry->SetDefaultEntry(fallback);
  // Once a default is set, an unknown name gives that entry instead of null, so a null check no
  // longer tells a caller that the name was missing.
  EXPECT_EQ(registry->GetEntry("still-nothing"), fallback);
  DocumentNode node;
  DocumentTextError error;
  ASSERT_TRUE(ParseDocumentText("type = \"UiTestObject\" value = 5", node, error));
  const DocumentTable table = node.GetTable();
  // Refills the entry from the given table: the stored file still says 1 and the record now says
  // 5. The entry's address stays valid.
  EXPECT_TRUE(registry->ReloadEntry("fallback", &table));
  EXPECT_EQ(static_cast<TestUiObject*>(fallback->Record())->value, 5);
  // Reload does not fall back to the default entry: an unknown name is a plain failure, so
  // `fallback` is not overwritten by mistake.
  EXPECT_FALSE(registry->ReloadEntry("unknown", &table));
  registry->SetDefaultEntry(nullptr);
}

TEST_F(DefinitionsFixture, DeclaringATypeTwiceKeepsTheFirst) {
  MemberDesc* first = GetUiClassDesc()->FindType("UiDescriptorPairA");
  ASSERT_NE(first, nullptr);
  const int32_t count = GetUiClassDesc()->TypeCount();
  DeclareUiReferenceTypes();
  EXPECT_EQ(GetUiClassDesc()->FindType("UiDescriptorPairA"), first);
  EXPECT_EQ(GetUiClassDesc()->TypeCount(), count);
  EXPECT_EQ(AddUiDescriptorType("UiDescriptorPairA", "x", &MakeTestObject, nullptr), first);
  // Types 2 and 3 derive from type 1.
  EXPECT_EQ(GetUiClassDesc()->FindType("UiDescriptorPairB")->category.View(), "UiDescriptorPairA");
  EXPECT_EQ(GetUiClassDesc()->FindType("UiDescriptorPairC")->category.View(), "UiDescriptorPairA");
  EXPECT_EQ(GetUiClassDesc()->FindType("UiDescriptor")->category.View(), NoneTypeName);
  EXPECT_EQ(DeclareUiReferenceType(7), nullptr);
}

// A creator, when one is set, makes the object a class name stands for: a
// document of the class name alone gives what it made, a fuller one starts
// from it.
TEST_F(DefinitionsFixture, ASetCreatorMakesTheObjectsOfClassNames) {
  registry->SetObjectCreator([](std::string_view name) {
    RecordDescriptor* made = CreateRecord(GetUiClassDesc()->FindType(name));
    // dynamic_cast gives null for a null pointer and for objects of other classes, so just a
    // TestUiObject gets the 7 that marks the creator's work.
    if (auto* object = dynamic_cast<TestUiObject*>(made)) object->value = 7;
    return CountedRef::Adopt(made);
  });
  MemberDocument onlyClass, other, unknown;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"type": "UiTestObject"})", onlyClass));
  // `unread` is a key that TestUiObject does not look at. It makes the document more than a class
  // name, so the document is read into an object, yet the 7 from the creator survives.
  ASSERT_TRUE(MemberDocument::ParseView(R"({"type": "UiTestObject", "unread": 1})", other));
  ASSERT_TRUE(MemberDocument::ParseView(R"({"type": "NoSuchType"})", unknown));
  UiObjectRef a = ReadUiObjectFromMember(&onlyClass, nullptr);
  UiObjectRef b = ReadUiObjectFromMember(&onlyClass, nullptr);
  ASSERT_NE(UiObjectOf(a), nullptr);
  EXPECT_NE(a.Get(), b.Get()) << "each made by the creator";
  EXPECT_EQ(static_cast<TestUiObject*>(UiObjectOf(a))->value, 7);
  UiObjectRef c = ReadUiObjectFromMember(&other, nullptr);
  ASSERT_NE(UiObjectOf(c), nullptr);
  EXPECT_EQ(static_cast<TestUiObject*>(UiObjectOf(c))->value, 7) << "the made object is the template";
  EXPECT_EQ(ReadUiObjectFromMember(&unknown, nullptr).Get(), nullptr);
  registry->SetObjectCreator(nullptr);
  EXPECT_EQ(ReadUiObjectFromMember(&onlyClass, nullptr).Get(), ReadUiObjectFromMember(&onlyClass, nullptr).Get());
}

TEST_F(DefinitionsFixture, ObjectsReadFromDocumentsByClassName) {
  const MemberDocument nameOnly = MemberDocument::FromString("x");
  MemberDocument onlyClass;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"type": "UiTestObject"})", onlyClass));
  UiObjectRef a = ReadUiObjectFromMember(&onlyClass, nullptr);
  UiObjectRef b = ReadUiObjectFromMember(&onlyClass, nullptr);
  ASSERT_NE(a.Get(), nullptr);
  EXPECT_EQ(a.Get(), b.Get()) << "the shared default object";
  MemberDocument full;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"type": "UiTestObject", "value": 3})", full));
  UiObjectRef c = ReadUiObjectFromMember(&full, nullptr);
  ASSERT_NE(c.Get(), a.Get());
  EXPECT_EQ(static_cast<TestUiObject*>(UiObjectOf(c))->value, 3);
  MemberDocument unknown;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"type": "NoSuchType", "value": 3})", unknown));
  EXPECT_EQ(ReadUiObjectFromMember(&unknown, nullptr).Get(), nullptr);
  // The null text clears a field.
  DocumentNode none;
  std::string_view text = "type = \"None\"";
  DocumentTextError error;
  ASSERT_TRUE(ParseDocumentText(text, none, error));
  UiObjectRef field = c;
  ReadUiObjectNode(none, &field);
  EXPECT_EQ(field.Get(), nullptr);
  ReadUiObjectNode(DocumentNode(), &c);
  EXPECT_NE(c.Get(), nullptr) << "a node without value changes nothing";
}

// A class name that is no descriptor type is the name of a UI definition:
// a descriptor's object is that definition's record, or a copy of it with
// the document's own values; a definition that names itself ends.
TEST_F(DefinitionsFixture, DescriptorObjectsNamedByADefinitionComeFromIt) {
  files[Path("panel")] = "definition = { type = \"UiTestObject\" value = 7 }";
  // Loading loop makes a descriptor whose object names loop again. Without a stop this would
  // recurse until the stack ran out, so the test passes in part by returning at all.
  files[Path("loop")] = "definition = { type = \"UiDescriptorSingle\" object = { type = \"loop\" } }";
  CountedRef d = CountedRef::Adopt(CreateUiReferenceDescriptor(UiDescriptorSingleType));
  auto* descriptor = static_cast<UiReferenceDescriptor*>(d.Get());
  // A failed ASSERT returns from the lambda and not from the test, so later checks still run on
  // whatever the descriptor holds.
  const auto readNode = [&](std::string_view text) {
    DocumentNode node;
    DocumentTextError error;
    ASSERT_TRUE(ParseDocumentText(text, node, error)) << text;
    descriptor->ReadNode(node);
  };
  readNode("object = { class = \"panel\" }");
  UiDefinitionEntry* panel = registry->FindByName("panel");
  ASSERT_NE(panel, nullptr) << "the definition was loaded by the reading";
  auto* copy = static_cast<TestUiObject*>(UiObjectOf(descriptor->objects[0]));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, panel->Record()) << "a node document makes an object of its own";
  EXPECT_EQ(copy->value, 7) << "the definition is the template";

  MemberDocument member;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"object": {"type": "panel"}})", member));
  descriptor->objects[0].Reset();
  // Member documents share where node documents copy: a bare class gives the panel record itself,
  // so a change made through the descriptor would change the definition. An added value, as in the
  // next document, leads to a copy.
  descriptor->ReadMember(&member);
  EXPECT_EQ(UiObjectOf(descriptor->objects[0]), panel->Record()) << "only the class: the definition's own record";
  ASSERT_TRUE(MemberDocument::ParseView(R"({"object": {"type": "panel", "value": 9}})", member));
  descriptor->ReadMember(&member);
  copy = static_cast<TestUiObject*>(UiObjectOf(descriptor->objects[0]));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, panel->Record());
  EXPECT_EQ(copy->value, 9);
  EXPECT_EQ(static_cast<TestUiObject*>(panel->Record())->value, 7) << "the definition is not changed";

  readNode("object = { type = \"loop\" }");
  EXPECT_NE(registry->FindByName("loop"), nullptr);
  readNode("object = { type = \"nowhere\" }");
  EXPECT_EQ(UiObjectOf(descriptor->objects[0]), nullptr) << "neither a type nor a definition";
}

// A member's table that names no class fills the object it holds; an empty
// member takes the definition named like the member as its class.
TEST_F(DefinitionsFixture, AClasslessMemberTableTakesTheClassNamedLikeTheMember) {
  CountedRef other = CountedRef::Adopt(CreateUiReferenceDescriptor(UiDescriptorType));
  DocumentNode node;
  DocumentTextError error;
  ASSERT_TRUE(ParseDocumentText("uiObject = { value = 9 }", node, error));
  // The table has a value but no class, and the member is empty, so there is nothing to make the
  // object from and it stays null.
  static_cast<UiReferenceDescriptor*>(other.Get())->ReadNode(node);
  EXPECT_EQ(UiObjectOf(static_cast<UiReferenceDescriptor*>(other.Get())->objects[0]), nullptr)
      << "no definition of the member's name";

  CountedRef d = CountedRef::Adopt(CreateUiReferenceDescriptor(UiDescriptorSingleType));
  auto* descriptor = static_cast<UiReferenceDescriptor*>(d.Get());
  const auto readNode = [&](std::string_view text) {
    DocumentNode read;
    DocumentTextError readError;
    ASSERT_TRUE(ParseDocumentText(text, read, readError)) << text;
    descriptor->ReadNode(read);
  };
  // The definition looked up for the member `object`. It supplies the class the table lacks and
  // the starting value 7, which the table then replaces with 9 in a copy.
  files[Path(UiObjectNames::NameS)] = "definition = { type = \"UiTestObject\" value = 7 }";
  readNode("object = { value = 9 }");
  auto* made = static_cast<TestUiObject*>(UiObjectOf(descriptor->objects[0]));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->value, 9);
  UiDefinitionEntry* named = registry->FindByName(UiObjectNames::NameS);
  ASSERT_NE(named, nullptr);
  EXPECT_NE(made, named->Record());
  EXPECT_EQ(static_cast<TestUiObject*>(named->Record())->value, 7) << "the definition is only the template";

  // Held already: the table fills an object of the held one's class.
  readNode("object = { value = 4 }");
  made = static_cast<TestUiObject*>(UiObjectOf(descriptor->objects[0]));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->value, 4);
}

TEST_F(DefinitionsFixture, DescriptorsCarryTheirTagsAndObjectsInEveryFormat) {
  // The tag is what tells records apart when reading binary. PairB's is PairA's XOR that of
  // UiDescriptorType, 0xd31be74b ^ 0x03e4e957 = 0xd0ff0e1c, while PairC has PairA's unchanged, so
  // a tag alone does not separate those two.
  const struct {
    const UiReferenceType* type;
    uint32_t tag;
  } cases[] = {
      {&UiDescriptorType, 0x03e4e957u},
      {&UiDescriptorPairAType, 0xd31be74bu},
      {&UiDescriptorPairBType, 0xd31be74bu ^ 0x03e4e957u},
      {&UiDescriptorPairCType, 0xd31be74bu},
      {&UiDescriptorSingleType, 0x809808c0u},
      {&UiDescriptorPairDType, 0xac4914aau},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type->tag, c.tag) << c.type->name;
    CountedRef d = CountedRef::Adopt(CreateUiReferenceDescriptor(*c.type));
    auto* descriptor = static_cast<UiReferenceDescriptor*>(d.Get());
    // Without objects the record is its tag and -1 per object.
    MemoryStream empty;
    TaggedBinaryWriter emptyWriter(empty);
    descriptor->WriteBinary(emptyWriter);
    // 4 bytes of tag and 4 for each absent object's -1: 8 bytes with one object, 12 with two.
    EXPECT_EQ(empty.Size(), 4 + 4 * c.type->count) << c.type->name;
    DocumentNode node;
    descriptor->WriteNode(node);
    EXPECT_FALSE(node.GetTable().GetChild(c.type->members[0]).HasValue()) << "no child without an object";

    auto* object = new TestUiObject();
    object->typeRecord = GetUiClassDesc()->FindType("UiTestObject");
    object->value = 42;
    descriptor->objects[0] = CountedRef::Adopt(object);
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    descriptor->WriteBinary(writer);
    stream.Seek(0);
    CountedRef back = CountedRef::Adopt(CreateUiReferenceDescriptor(*c.type));
    TaggedBinaryReader reader(stream);
    ASSERT_TRUE(static_cast<UiReferenceDescriptor*>(back.Get())->ReadBinary(reader)) << c.type->name;
    auto* read = static_cast<TestUiObject*>(UiObjectOf(static_cast<UiReferenceDescriptor*>(back.Get())->objects[0]));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->value, 42);

    MemberDocument member;
    descriptor->WriteMember(member);
    // Member documents mark an absent object, unlike the node form above, which leaves the child
    // out. A reader of this form has to accept the null value.
    if (c.type->count == 2) {
      // The absent second object is still written, as an empty value.
      const MemberDocument* second = MemberDocument::GetMember(&member, c.type->members[1]);
      ASSERT_NE(second, nullptr) << c.type->name;
      EXPECT_EQ(MemberDocument::GetType(second), MemberType::Null) << c.type->name;
    }
    CountedRef fromMember = CountedRef::Adopt(CreateUiReferenceDescriptor(*c.type));
    auto* target = static_cast<UiReferenceDescriptor*>(fromMember.Get());
    target->ReadMember(&member);
    ASSERT_NE(UiObjectOf(target->objects[0]), nullptr) << c.type->name;
    EXPECT_EQ(static_cast<TestUiObject*>(UiObjectOf(target->objects[0]))->value, 42);
    const MemberDocument null;
    target->ReadMember(&null);
    EXPECT_NE(UiObjectOf(target->objects[0]), nullptr) << "a null value changes nothing";
  }
  // A record of another tag is refused.
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  CountedRef single = CountedRef::Adopt(CreateUiReferenceDescriptor(UiDescriptorSingleType));
  static_cast<UiReferenceDescriptor*>(single.Get())->WriteBinary(writer);
  stream.Seek(0);
  TaggedBinaryReader reader(stream);
  CountedRef pair = CountedRef::Adopt(CreateUiReferenceDescriptor(UiDescriptorPairAType));
  // The tags 0x809808c0 and 0xd31be74b differ, so ReadBinary fails instead of taking the single
  // record's -1 for part of a pair.
  EXPECT_FALSE(static_cast<UiReferenceDescriptor*>(pair.Get())->ReadBinary(reader));
}

// Empty pieces are dropped wherever they arise: "a,b," gives 2 pieces, not 3, and ",,a::b" gives
// 1. The separator counts as a whole, so "::" splits a::b::c into 3 with no empty piece between
// the colons.
TEST(SplitTextTest, PiecesWithoutEmptyOnes) {
  const auto split = [](std::string_view text, std::string_view separator) {
    std::vector<std::string> out;
    for (const EngineString& piece : SplitText(text, separator)) out.emplace_back(piece.View());
    return out;
  };
  EXPECT_EQ(split("a,b,", ","), (std::vector<std::string>{"a", "b"})) << "a trailing separator adds nothing";
  EXPECT_EQ(split(",,a::b", ","), (std::vector<std::string>{"a::b"}));
  EXPECT_EQ(split("a::b::c", "::"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(split("", ",").empty());
}

}  // namespace
}  // namespace engine
