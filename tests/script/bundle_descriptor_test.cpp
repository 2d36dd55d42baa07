/*
 * Checks that a ScriptBundleDescriptor, which holds a name, component references and texts,
 * survives being written and read as tagged binary, as a member document and as a node tree. Two
 * small component classes enter the element registry once for the suite, so that the readers can
 * create them. The fixture fills bundles slot by slot and turns them into bytes and back, and the
 * tests compare values, array sizes and how many component objects are alive. That live count
 * spans all bundles of a test, so it is compared with an earlier reading and not with a fixed
 * number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/descriptor_refs.h"
#include "core/objects/object_registries.h"
#include "engine/document/document_fields.h"
#include "engine/document/tagged_binary.h"
#include "engine/stream.h"
#include "script/utility/bundle_descriptor.h"

namespace {

using namespace engine;
using script::ScriptBundleDescriptor;

// Two component classes of the element registry with one field each, so
// that reuse (the existing element as the base) shows in the values.
template <int N>
class TestComponent final : public RecordDescriptor {
 public:
  // The two classes get different tags, 0x51c0de00 and 0x51c0de01, so a record of one fails the
  // tag check of the other.
  static constexpr uint32_t Tag = 0x51c0de00u + N;
  static const char* Name() { return N == 0 ? "BundleTestComponent" : "BundleOtherComponent"; }
  // Counted per class by the constructor and destructor. A leaked or doubly released component
  // shows up as a wrong difference between two readings.
  static inline int32_t live = 0;
  int32_t value = 0;
  int32_t kept = 0;  // never written: shows which object a read started from

  TestComponent() { ++live; }
  ~TestComponent() override { --live; }
  // One field list serves reading and writing in the three formats. Self is deduced, so const
  // writers and non-const readers share it. Leaving kept out is what makes it a witness: a reused
  // object keeps its old number, a new one has 0.
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("value", self.value);
  }
  const char* GetTypeName() const override { return Name(); }
  bool IsTypeNamed(std::string_view name) const override { return name == Name(); }
  void ReadNode(const DocumentNode& node) override { ReadFieldsFromTable(*this, node.GetTable()); }
  void WriteNode(DocumentNode& out) const override {
    DocumentTable table;
    WriteRecordTypeNode(*this, table);
    WriteFieldsToTable(*this, table);
    out = table.ToNode();
  }
  void ReadMember(const MemberDocument* value) override { ReadFieldsFromObject(*this, value); }
  void WriteMember(MemberDocument& out) const override {
    WriteRecordTypeMember(*this, out);
    WriteFieldsToObject(*this, out);
  }
  void WriteBinary(TaggedBinaryWriter& writer) const override {
    WriteRecordTag(writer, Tag);
    WriteFieldsTagged(*this, writer);
  }
  bool ReadBinary(TaggedBinaryReader& reader) override {
    // The && stops at a wrong tag, so value keeps its old content when the record belongs to
    // another class.
    return CheckRecordTag(reader, Tag) && ReadFieldsTagged(*this, reader);
  }
  static RecordDescriptor* Create() { return new TestComponent(); }
  // dynamic_cast gives null for a null pointer as well as for another class, so both end in false
  // before a field is touched.
  static bool Copy(RecordDescriptor* to, const RecordDescriptor* from) {
    auto* a = dynamic_cast<TestComponent*>(to);
    auto* b = dynamic_cast<const TestComponent*>(from);
    if (a == nullptr || b == nullptr) return false;
    a->value = b->value;
    a->kept = b->kept;
    return true;
  }
};
using ComponentA = TestComponent<0>;
using ComponentB = TestComponent<1>;

struct BundleTest : ::testing::Test {
  // Runs once, before the first test of the suite. Make looks the classes up by name, so they have
  // to be declared by then.
  static void SetUpTestSuite() {
    DeclareDescriptorType(GetElementTypeRegistry(), ComponentA::Name(), NoneTypeName, {&ComponentA::Create, &ComponentA::Copy});
    DeclareDescriptorType(GetElementTypeRegistry(), ComponentB::Name(), NoneTypeName, {&ComponentB::Create, &ComponentB::Copy});
  }
  template <class C>
  static DescriptorRef Make(int32_t value, int32_t kept = 0) {
    // The static_cast is unchecked. It holds because the name looked up is C's own and was
    // declared with C::Create.
    auto* record = static_cast<C*>(CreateRecord(GetElementTypeRegistry()->FindType(C::Name())));
    record->value = value;
    record->kept = kept;
    // The returned reference takes over the new record, so the record dies with its last
    // reference. The live counts depend on this.
    return CountedRef::Adopt(record);
  }
  static DescriptorRef& Slot(ScriptBundleDescriptor& bundle, int32_t i) { return DescriptorRefAt(bundle.components, i); }
  // Null means either an empty slot or a component of another class, so one null check covers
  // presence and class together.
  template <class C>
  static C* At(ScriptBundleDescriptor& bundle, int32_t i) {
    return dynamic_cast<C*>(RecordOf(Slot(bundle, i)));
  }
  // Sizes the arrays first, because the slots are assigned by index. The references in the
  // argument list die at the end of the calling statement; after that the slots hold the
  // components, so a live count taken on the next line is exact.
  static void Fill(ScriptBundleDescriptor& bundle, std::initializer_list<DescriptorRef> components,
                   std::initializer_list<const char*> texts) {
    ResizeDescriptorRefArray(bundle.components, static_cast<int32_t>(components.size()));
    int32_t i = 0;
    for (const DescriptorRef& ref : components) Slot(bundle, i++) = ref;
    bundle.ResizeTexts(static_cast<int32_t>(texts.size()));
    i = 0;
    for (const char* text : texts) ArrayAt<EngineString>(bundle.texts, i++) = EngineString(text);
  }
  static std::string Binary(const ScriptBundleDescriptor& bundle) {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    bundle.WriteBinary(writer);
    // The size is passed along because the record contains zero bytes, which would end a plain C
    // string early.
    return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.Size()));
  }
  static bool ReadBinary(ScriptBundleDescriptor& bundle, const std::string& bytes) {
    MemoryStream stream(bytes.data(), bytes.size());
    TaggedBinaryReader reader(stream);
    return bundle.ReadBinary(reader);
  }
};

TEST_F(BundleTest, EachFormatRoundTripsNameComponentsAndTexts) {
  ScriptBundleDescriptor source;
  source.name = EngineString("bundle");
  // The null sits between two components on purpose: a format that dropped it would move the last
  // one from index 2 to index 1.
  Fill(source, {Make<ComponentA>(3), DescriptorRef(), Make<ComponentB>(9)}, {"one", "two"});
  // A failed ASSERT leaves only this lambda, so the remaining formats are still tried; the
  // SCOPED_TRACE in each block tells which one failed.
  auto check = [](ScriptBundleDescriptor& read) {
    EXPECT_EQ(read.name.View(), "bundle");
    ASSERT_EQ(read.ComponentCount(), 3);
    ASSERT_NE(At<ComponentA>(read, 0), nullptr);
    EXPECT_EQ(At<ComponentA>(read, 0)->value, 3);
    EXPECT_FALSE(Slot(read, 1));
    ASSERT_NE(At<ComponentB>(read, 2), nullptr);
    EXPECT_EQ(At<ComponentB>(read, 2)->value, 9);
    ASSERT_EQ(read.TextCount(), 2);
    EXPECT_EQ(read.TextAt(1).View(), "two");
  };
  {
    SCOPED_TRACE("binary");
    ScriptBundleDescriptor read;
    ASSERT_TRUE(ReadBinary(read, Binary(source)));
    check(read);
  }
  {
    SCOPED_TRACE("member document");
    MemberDocument document;
    source.WriteMembers(document);
    EngineString text;
    // Goes through text and a parse, so the printed form is tested along with the in-memory
    // document.
    MemberDocument::ToText(&document, text, 0, 0);
    MemberDocument parsed;
    ASSERT_TRUE(MemberDocument::ParseView(text.View(), parsed)) << text.View();
    ScriptBundleDescriptor read;
    read.ReadMembers(&parsed);
    check(read);
  }
  {
    SCOPED_TRACE("node tree");
    DocumentNode node;
    source.WriteNodeTree(node);
    ScriptBundleDescriptor read;
    read.ReadNodeTree(node);
    check(read);
  }
}

TEST_F(BundleTest, TheBinaryRecordLeadsWithItsTypeHashAndWritesNoRecordForANullComponent) {
  ScriptBundleDescriptor source;
  Fill(source, {DescriptorRef()}, {});
  const std::string bytes = Binary(source);
  // hash, empty name, count 1, the null marker, text count 0.
  const std::string expected("\x49\xc9\x28\x73" "\0\0\0\0" "\x01\0\0\0" "\xff\xff\xff\xff" "\0\0\0\0", 20);
  // Five fields of four bytes make the 20. The null component costs just its marker, and the text
  // count follows it directly.
  EXPECT_EQ(bytes, expected);
  MemoryStream stream(bytes.data(), bytes.size());
  TaggedBinaryReader reader(stream);
  EXPECT_TRUE(ScriptBundleDescriptor::CheckTypeHash(reader));
  std::string wrong = bytes;
  // Changing 0x49 to 0x48 spoils the hash and nothing else. The name set beforehand then shows
  // that the read stopped before its first field.
  wrong[0] = 0x48;
  ScriptBundleDescriptor read;
  read.name = EngineString("kept");
  EXPECT_FALSE(ReadBinary(read, wrong));
  EXPECT_EQ(read.name.View(), "kept");
}

TEST_F(BundleTest, BinaryReadsResizeToTheStoredCounts) {
  ScriptBundleDescriptor source;
  Fill(source, {Make<ComponentA>(1), Make<ComponentA>(2)}, {"a", "b"});
  ScriptBundleDescriptor read;
  Fill(read, {Make<ComponentA>(7), Make<ComponentA>(8), Make<ComponentB>(9), Make<ComponentA>(10), DescriptorRef()},
       {"1", "2", "3", "4", "5"});
  // Six are alive here: two in source and four in read, whose fifth slot is null.
  const int32_t before = ComponentA::live + ComponentB::live;
  ASSERT_TRUE(ReadBinary(read, Binary(source)));
  EXPECT_EQ(read.TextCount(), 2);
  EXPECT_EQ(read.TextAt(0).View(), "a");
  EXPECT_EQ(read.ComponentCount(), 2);
  EXPECT_EQ(At<ComponentA>(read, 1)->value, 2);
  EXPECT_EQ(ComponentA::live + ComponentB::live, before - 2);  // the surplus two released

  // An empty count empties, releasing every element.
  ScriptBundleDescriptor empty;
  ASSERT_TRUE(ReadBinary(read, Binary(empty)));
  EXPECT_EQ(read.ComponentCount(), 0);
  EXPECT_EQ(read.TextCount(), 0);
  // Only the two held by source remain: 6 - 4 = 2.
  EXPECT_EQ(ComponentA::live + ComponentB::live, before - 4);
}

TEST_F(BundleTest, MalformedBinaryRecordsFailWithoutReadingOn) {
  ScriptBundleDescriptor source;
  source.name = EngineString("n");
  Fill(source, {Make<ComponentA>(4), DescriptorRef()}, {"t1", "t2"});
  const std::string bytes = Binary(source);
  // Every cut of the record fails.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    ScriptBundleDescriptor read;
    EXPECT_FALSE(ReadBinary(read, bytes.substr(0, cut))) << cut;
  }
  // Counts beyond the bytes left are refused before anything grows.
  struct Case {
    const char* what;
    std::string bytes;
  };
  // A valid hash and an empty name, so that a refusal below comes from the field the case names
  // and not from the start of the record.
  const std::string head("\x49\xc9\x28\x73" "\0\0\0\0", 8);
  const Case cases[] = {
      {"component count", head + std::string("\xff\xff\xff\x0f", 4)},
      {"text count", head + std::string("\0\0\0\0" "\xff\xff\xff\x7f", 8)},
      {"negative count", head + std::string("\0\0\0\x80", 4)},
      {"unknown type index", head + std::string("\x01\0\0\0" "\x00\x00\x70\x00" "\0\0\0\0", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptBundleDescriptor read;
    EXPECT_FALSE(ReadBinary(read, c.bytes));
    // One slot is allowed because the unknown type index follows a valid count of 1, so the array
    // may have grown before the element failed. The texts come later and are not reached with a
    // usable count.
    EXPECT_LE(read.components.capacity, 1);
    EXPECT_EQ(read.texts.capacity, 0);
  }
}

TEST_F(BundleTest, MemberArraysReuseTheElementsTheyKeepAndReleaseTheRest) {
  ScriptBundleDescriptor read;
  Fill(read, {Make<ComponentA>(1, 11), Make<ComponentB>(2, 22), Make<ComponentA>(3), Make<ComponentA>(4),
              Make<ComponentA>(5)},
       {"x", "y", "z"});
  const int32_t before = ComponentA::live + ComponentB::live;
  MemberDocument document;
  ASSERT_TRUE(MemberDocument::ParseView(
      R"({"name": "m", "components": [{"type": "BundleTestComponent", "value": 6},
          {"type": "BundleTestComponent", "value": 7}], "texts": ["p"]})",
      document));
  read.ReadMembers(&document);
  EXPECT_EQ(read.name.View(), "m");
  ASSERT_EQ(read.ComponentCount(), 2);
  EXPECT_EQ(At<ComponentA>(read, 0)->value, 6);
  EXPECT_EQ(At<ComponentA>(read, 0)->kept, 11);  // same class: read over the existing one
  ASSERT_NE(At<ComponentA>(read, 1), nullptr);   // other class: replaced
  EXPECT_EQ(At<ComponentA>(read, 1)->kept, 0);
  // Five components become two. Slots 2 to 4 are released, and slot 1 swaps one object for
  // another, which leaves the count even: 5 - 3 = 2.
  EXPECT_EQ(ComponentA::live + ComponentB::live, before - 3);
  EXPECT_EQ(read.TextCount(), 1);

  // A null document changes nothing; a failing member ends the read there.
  read.ReadMembers(nullptr);
  MemberDocument null = MemberDocument::NewNull();
  read.ReadMembers(&null);
  EXPECT_EQ(read.ComponentCount(), 2);
  MemberDocument bad;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"name": 5, "texts": ["q", "r"]})", bad));
  read.ReadMembers(&bad);
  // The number 5 is no valid name, so the two texts behind it are not read and the count stays 1.
  EXPECT_EQ(read.TextCount(), 1);
  // The failed read leaves no failure pending for a later caller to pick up.
  EXPECT_FALSE(TakeDocumentFailure());
  // Every cut of the document text leaves the descriptor as it was.
  const std::string text = R"({"name": "cut", "components": [{"type": "BundleTestComponent", "value": 1}], "texts": ["a"]})";
  for (size_t cut = 0; cut < text.size(); ++cut) {
    MemberDocument partial;
    // Only cuts that fail to parse matter here. The name comes first in the text, so longer cuts
    // contain it whole, and a half-filled document would show up as "cut" in place of "m".
    if (MemberDocument::ParseView(text.substr(0, cut), partial)) continue;
    read.ReadMembers(&partial);
    EXPECT_EQ(read.name.View(), "m") << cut;
  }
}

TEST_F(BundleTest, NodeTreeComponentsComeFromArraysOrTablesNamedAfterTheirClasses) {
  // Builds one component entry. A null type leaves the type child out altogether, which is a
  // different case from the string "None".
  auto component = [](const char* type, int32_t value) {
    DocumentTable table;
    if (type != nullptr) table.SetChild(std::string_view("type"), DocumentNode::FromString(type));
    table.SetChild(std::string_view("value"), DocumentNode::FromInt(value));
    return table.ToNode();
  };
  ScriptBundleDescriptor read;
  Fill(read, {Make<ComponentA>(1, 11), Make<ComponentA>(2, 22), Make<ComponentB>(3, 33)}, {});
  DocumentArray array;
  array.SetEmpty();
  array.Append(component("None", 0));                  // the null marker: null, old released
  array.Append(component(nullptr, 5));                 // no type: the existing class, reused
  array.Append(component("BundleTestComponent", 6));  // another class: replaced
  DocumentTable root;
  root.SetChild(std::string_view("components"), array.ToNode());
  const int32_t before = ComponentA::live + ComponentB::live;
  read.ReadNodeTree(root.ToNode());
  ASSERT_EQ(read.ComponentCount(), 3);
  EXPECT_FALSE(Slot(read, 0));
  EXPECT_EQ(At<ComponentA>(read, 1)->value, 5);
  EXPECT_EQ(At<ComponentA>(read, 1)->kept, 22);
  ASSERT_NE(At<ComponentA>(read, 2), nullptr);
  EXPECT_EQ(At<ComponentA>(read, 2)->kept, 0);
  // Slot 0 loses its object, slot 1 keeps its own and slot 2 trades one for one, so three become
  // two.
  EXPECT_EQ(ComponentA::live + ComponentB::live, before - 1);

  // A table of entries named after classes appends one component per
  // non-null entry, in entry order.
  DocumentTable named;
  // These entries carry no type, so the class comes from the key alone. Unlike the array above,
  // the table leaves the three slots in place and adds two, giving 3 + 2 = 5.
  named.SetChild(std::string_view("BundleOtherComponent"), component(nullptr, 8));
  named.SetChild(std::string_view("BundleTestComponent"), component(nullptr, 9));
  DocumentTable second;
  second.SetChild(std::string_view("components"), named.ToNode());
  read.ReadNodeTree(second.ToNode());
  ASSERT_EQ(read.ComponentCount(), 5);
  EXPECT_EQ(At<ComponentB>(read, 3)->value, 8);
  EXPECT_EQ(At<ComponentA>(read, 4)->value, 9);

  // A failing member ends the read: the texts after a bad name stay.
  read.ResizeTexts(2);
  DocumentTable failing;
  DocumentTable nested;
  // A table cannot be read as a string, which makes the name fail.
  nested.SetChild(std::string_view("x"), DocumentNode::FromInt(1));
  failing.SetChild(std::string_view("name"), nested.ToNode());
  DocumentArray texts;
  // Present but empty, so reading this member would change the count of 2 checked below.
  texts.SetEmpty();
  failing.SetChild(std::string_view("texts"), texts.ToNode());
  read.ReadNodeTree(failing.ToNode());
  EXPECT_EQ(read.TextCount(), 2);
  EXPECT_FALSE(TakeDocumentFailure());
}

}  // namespace
