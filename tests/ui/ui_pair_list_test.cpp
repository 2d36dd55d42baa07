/*
 * Drives a UiPairList whose movie side is a display node: the fixture puts its own AddRow and
 * Select methods on that node, so a test can compare what the list sends to the movie with what it
 * keeps in pairRows. Attached() installs those methods, attaches the list and then gives it a
 * content element, without which AddRow adds no row. Ownership between list, content element and
 * rows is checked by holding script objects through ScriptRef or only watching them through
 * WeakRef.
 */
#include "ui/elements/ui_pair_list.h"

#include <gtest/gtest.h>

#include <cmath>

#include "script/values/script_containers.h"
#include "tests/ui/ui_widget_fixture.h"
#include "ui/ui_descriptors.h"

namespace engine {
namespace {

using N = UiPairListNames;

// A described object with a caption.
class CaptionObject final : public RecordDescriptor {
 public:
  const char* GetTypeName() const override { return "CaptionObject"; }
  bool IsTypeNamed(std::string_view name) const override { return name == GetTypeName(); }
  void ReadNode(const DocumentNode&) override {}
  void WriteNode(DocumentNode&) const override {}
  void ReadMember(const MemberDocument*) override {}
  void WriteMember(MemberDocument& out) const override {
    WriteRecordTypeMember(*this, out);
    // The caption test expects this text as the display's caption once the list is attached.
    MemberDocument::SetMember(&out, N::CaptionKey, MemberDocument::FromString("Players"));
  }
  void WriteBinary(TaggedBinaryWriter&) const override {}
  bool ReadBinary(TaggedBinaryReader&) override { return true; }
};

struct PairFixture : testing_ui::WidgetFixture {
  ClassRef pairClass;
  // One entry per two-argument AddRow call, in the movie's argument order: first is argument 0,
  // second is argument 1.
  std::vector<std::pair<UiNode*, UiNode*>> added;  // null: the row side is the null value
  std::vector<int32_t> selected;
  std::vector<ScriptRef> elements;

  void SetUp() override {
    WidgetFixture::SetUp();
    pairClass = MakeClass("UiPairList", &LoadUiPairListClass, GetUiPairListTable());
  }
  void TearDown() override {
    // The element references are dropped while the class and the base fixture are still up; the
    // base TearDown runs last, mirroring SetUp.
    elements.clear();
    UnregisterUiPairListClass();
    pairClass = ClassRef();
    WidgetFixture::TearDown();
  }
  // The extra reference in `elements` keeps the object alive until TearDown, so a test may pass
  // Element().Get() straight into a call although the returned temporary dies at the end of that
  // statement.
  ScriptRef Element() {
    ScriptRef ref = NewElement();
    UiElementOf(ref.Get())->Attach(Display());
    elements.push_back(ref);
    return ref;
  }
  UiPairList* Attached(ScriptRef* ref) {
    *ref = New(pairClass);
    UiPairList* list = UiPairListOf(ref->Get());
    // Read before Attach: a list without a display reports a scroll of 0.
    EXPECT_FLOAT_EQ(list->GetScroll(), 0.0f);
    UiValue display = Display();
    display.Node()->SetMethod(
        N::AddRow, UiFunction([this](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t count) {
          if (count == 2) added.emplace_back(args[0].Node(), args[1].Node());
          return true;
        }));
    display.Node()->SetMethod(
        N::Select, UiFunction([this](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t count) {
          if (count == 1) selected.push_back(args[0].data.i);
          return true;
        }));
    list->Attach(display);
    list->SetContent(Element().Get());
    return list;
  }
  ScriptRef Array(std::initializer_list<ScriptObject*> objects) {
    ScriptRef array;
    NewScriptArray(&array, ScriptType::Object("UiElement"));
    for (ScriptObject* o : objects) GetScriptArray(array)->PushBack(ScriptValue::FromObject(o));
    return array;
  }
};

TEST_F(PairFixture, TableBindsSixMethodsThenSixProperties) {
  EXPECT_EQ(testing_ui::CountEntries(GetUiPairListTable()), (testing_ui::TableCounts{0, 6, 0, 5, 1, true}));
}

TEST_F(PairFixture, RowsFromTwoArraysTakeTheirLeftFromTheSecond) {
  ScriptRef ref;
  UiPairList* list = Attached(&ref);
  ScriptRef a0 = Element(), a1 = Element(), a2 = Element(), b0 = Element();
  ScriptRef other = NewView();  // not an element: counts as missing
  // Row 0 pairs a0 with b0. The second array ends there, so a1 and a2 still get rows, with null as
  // the movie's argument 0.
  list->AddRows(Array({a0.Get(), a1.Get(), a2.Get()}), Array({b0.Get()}));
  // The first array is empty and the second holds only a view, so this row would have no element
  // at all; it is skipped and the count stays at 3.
  list->AddRows(Array({}), Array({other.Get()}));
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[0].first, UiElementOf(b0.Get())->displayValue.Node());
  EXPECT_EQ(added[0].second, UiElementOf(a0.Get())->displayValue.Node());
  EXPECT_EQ(added[1].first, nullptr);
  EXPECT_EQ(added[2].first, nullptr);
  EXPECT_EQ(added[2].second, UiElementOf(a2.Get())->displayValue.Node());
  EXPECT_EQ(list->pairRows.size(), 3u);
}

TEST_F(PairFixture, SelectingAnElementSelectsItsRow) {
  ScriptRef ref;
  UiPairList* list = Attached(&ref);
  std::vector<ScriptRef> rights;
  for (int i = 0; i < 5; ++i) {
    rights.push_back(Element());
    list->AddRow(Element().Get(), rights.back().Get());
  }
  // This element is in no row, so nothing is sent to the movie. The one recorded index, 4, comes
  // from the next call, which finds the last of the five rows by its second element.
  list->SelectRowOf(Element().Get());
  list->SelectRowOf(rights[4].Get());
  EXPECT_EQ(selected, (std::vector<int32_t>{4}));
  list->AddRow(nullptr, nullptr);
  EXPECT_EQ(list->pairRows.size(), 5u) << "a row needs one element";
  list->Clear();
  EXPECT_TRUE(list->pairRows.empty());
}

TEST_F(PairFixture, TheDescribedObjectsCaptionNamesTheList) {
  // Made as the VM makes an object from a descriptor record: the list takes
  // the record once the object is complete.
  auto* descriptor = CreateUiReferenceDescriptor(UiDescriptorType);
  descriptor->objects[0] = CountedRef::Adopt(new CaptionObject());
  ScriptRef ref;
  // Adopt hands the descriptor's first count over. The raw pointer is still good for the
  // comparison at the end because the list holds the record.
  ASSERT_TRUE(vm.CreateObjectWithDescriptor(environment.ObjectAllocator(), pairClass, CountedRef::Adopt(descriptor),
                                            &ref));
  UiPairList* list = UiPairListOf(ref.Get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(UiPairListOf(New(pairClass).Get())->GetDescriptor().Get(), nullptr) << "a plain list has none";
  UiValue display = Display();
  list->Attach(display);
  UiValue shown;
  ASSERT_TRUE(display.GetMember(N::Caption, &shown));
  EXPECT_EQ(shown.Text(), "Players");
  EXPECT_EQ(list->GetDescriptor().Get(), descriptor);
}

TEST_F(PairFixture, TheListTakesItsContentElementAndRowsWithIt) {
  ScriptRef ref;
  UiPairList* list = Attached(&ref);
  // This reference and the one in `elements` keep the content object in memory, so IsDestroyed
  // below reports a deliberate disposal and not a freed object.
  ScriptRef content = ScriptRef(list->content.GetAs<ScriptObject>());
  ScriptRef left = Element();
  list->AddRow(left.Get(), nullptr);
  // A value of its own for the display, so that the Detach method can be set without going through
  // the list.
  UiValue display = list->displayValue;
  bool detached = false;
  display.Node()->SetMethod(N::Detach, UiFunction([&](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) {
                              detached = true;
                              return true;
                            }));
  ref = ScriptRef();  // the widget's last reference: its native part goes
  EXPECT_TRUE(detached);
  EXPECT_TRUE(content->IsDestroyed()) << "the content element is disposed of with the list";
  EXPECT_FALSE(left->IsDestroyed()) << "a row's element only leaves the content";
}

// Rows that scripts no longer hold live on in the content element alone:
// clearing the list lets each go, and the element is only freed once its
// move out of the content is done.
TEST_F(PairFixture, ClearingLetsGoOfRowsOnlyTheContentHeld) {
  ScriptRef ref;
  UiPairList* list = Attached(&ref);
  std::vector<WeakRef> rows;
  for (int i = 0; i < 3; ++i) {
    // NewElement is used instead of Element(), whose entry in `elements` would keep each object
    // alive and the weak references from ever clearing.
    ScriptRef left = NewElement(), right = NewElement();
    UiElementOf(left.Get())->Attach(Display());
    UiElementOf(right.Get())->Attach(Display());
    list->AddRow(left.Get(), right.Get());
    rows.push_back(WeakRef::FromObject(left.Get()));
    rows.push_back(WeakRef::FromObject(right.Get()));
  }
  // The loop's own references are gone by now, so a live object here is one that the content
  // element holds.
  for (const WeakRef& row : rows) ASSERT_NE(row.GetAs<ScriptObject>(), nullptr) << "the content holds its rows";
  list->Clear();
  EXPECT_TRUE(list->pairRows.empty());
  for (const WeakRef& row : rows) EXPECT_EQ(row.GetAs<ScriptObject>(), nullptr);
  ScriptRef content = ScriptRef::FromWeak(list->content);
  ASSERT_TRUE(content);
  EXPECT_TRUE(UiElementOf(content.Get())->children.empty());
}

// The movie's numbers that scripts read back through the list's two number
// properties reach them finite: one no float holds reads as 0.
TEST_F(PairFixture, NumbersReadBackFromTheMovieStayFinite) {
  ScriptRef ref;
  UiPairList* list = Attached(&ref);
  UiValue display = list->displayValue;
  display.SetMember(N::ScrollLimit, UiValue::Number(12.5));
  EXPECT_FLOAT_EQ(list->GetScrollLimit(), 12.5f);
  // The largest float is about 3.4e38, so 1e300 and -1e39 are finite doubles that do not fit, and
  // HUGE_VAL is infinity already.
  for (const double bad : {1e300, -1e39, HUGE_VAL}) {
    display.SetMember(N::Scroll, UiValue::Number(bad));
    display.SetMember(N::ScrollLimit, UiValue::Number(bad));
    EXPECT_EQ(list->GetScroll(), 0.0f) << bad;
    EXPECT_EQ(list->GetScrollLimit(), 0.0f) << bad;
  }
}

TEST_F(PairFixture, NoRowsWithoutAContentElement) {
  ScriptRef ref = New(pairClass);
  UiPairList* list = UiPairListOf(ref.Get());
  // Attached() is not used here because it would set a content element; the list has a display and
  // a valid row element, and the row is still refused.
  list->Attach(Display());
  list->AddRow(Element().Get(), nullptr);
  EXPECT_TRUE(list->pairRows.empty());
}

}  // namespace
}  // namespace engine
