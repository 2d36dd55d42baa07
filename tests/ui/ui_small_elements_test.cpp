/*
 * Drives the small script-bound element classes from both sides, through the VM by hash and
 * through the native element behind a script object, and checks what arrives in the movie and in
 * the script. A test usually makes an object of a registered class, fetches its element, attaches
 * that to a display object and then reads display members or the recorded writes, texts and calls.
 * Class registrations and the text service outlast a single object, so they are undone in
 * TearDown.
 */
#include "ui/elements/ui_small_elements.h"

#include <gtest/gtest.h>

#include "platform/scriptvm/class_layout.h"
#include "script/values/script_containers.h"
#include "tests/ui/ui_widget_fixture.h"
#include "ui/elements/ui_list_widgets.h"
#include "ui/elements/ui_widget_support.h"
#include "ui/elements/ui_input_element.h"
#include "ui/script/ui_small_records.h"
#include "ui/script/ui_value_records.h"
#include "ui/world/ui_world_markers.h"

namespace engine {
namespace {

struct SmallElementsFixture : testing_ui::WidgetFixture {
  ClassRef namedClass, textClass, methodClass, queryClass;
  void SetUp() override {
    WidgetFixture::SetUp();
    namedClass = MakeClass("UiNamedElement", &LoadUiNamedElementClass, GetUiNamedElementTable());
    textClass = MakeClass("UiTextElement", &LoadUiTextElementClass, GetUiTextElementTable());
    methodClass = MakeClass("UiTextMethodElement", &LoadUiTextMethodElementClass, GetUiTextMethodElementTable());
    queryClass = MakeClass("UiTextQuery", &LoadUiTextQueryClass, GetUiTextQueryTable());
  }
  void TearDown() override {
    // A default service replaces the one a test may have installed, so its query does not reach
    // the next test.
    SetUiTextService(UiTextService());
    UnregisterUiNamedElementClass();
    UnregisterUiTextElementClass();
    UnregisterUiTextMethodElementClass();
    UnregisterUiTextQueryClass();
    // The chain empties all four references, and does so before the base fixture takes down the VM
    // that made the classes.
    namedClass = textClass = methodClass = queryClass = ClassRef();
    WidgetFixture::TearDown();
  }
};

// The tables no class test of its own counts: members, methods and the
// properties by their flags (plain field, native accessors, read-only).
TEST(UiTableCounts, TheSmallClassesBindTheirCounts) {
  // The numbers stand in the order of the fields of TableCounts: members, methods, plain, native,
  // read-only. The input element has 12 + 7 + 1 + 4 = 24 counted entries; with no others in the
  // table, its slots run from 16 to 200.
  const struct {
    const char* name;
    ScriptBindingTable* table;
    testing_ui::TableCounts counts;
  } rows[] = {
      {"input event record", GetUiInputEventRecordTable(), {0, 0, 8, 0, 0, true}},
      {"input element", GetUiInputElementTable(), {12, 7, 1, 4, 0, true}},
      {"five floats", GetUiFiveFloatRecordTable(), {0, 0, 5, 0, 0, true}},
      {"text holder", GetUiTextHolderRecordTable(), {0, 0, 1, 0, 0, true}},
      {"named element", GetUiNamedElementTable(), {0, 0, 1, 0, 0, true}},
      {"text element", GetUiTextElementTable(), {0, 0, 0, 1, 0, true}},
      {"text method element", GetUiTextMethodElementTable(), {2, 1, 0, 0, 0, true}},
      {"text query", GetUiTextQueryTable(), {0, 4, 0, 0, 0, true}},
      {"world target", GetUiWorldTargetTable(), {0, 2, 0, 0, 0, true}},
  };
  for (const auto& row : rows) {
    // CountEntries dereferences the table, so a null one has to stop the test first.
    ASSERT_NE(row.table, nullptr) << row.name;
    EXPECT_EQ(testing_ui::CountEntries(row.table), row.counts) << row.name;
  }
}

TEST_F(SmallElementsFixture, MirroredTextReachesTheDisplayOnlyWhenSetWhileLive) {
  ScriptRef ref = New(textClass);
  UiTextElement* e = UiTextElementOf(ref.Get());
  ScriptValue early = ScriptValue::FromString("early");
  // The call returns false and the text is stored all the same, so false does not mean a refused
  // value here.
  EXPECT_FALSE(vm.SetProperty(ref.Get(), 0x0ae3e0f5u, &early));
  EXPECT_EQ(e->text.View(), "early");
  e->Attach(Display());
  // Text set before attaching stays in the element: attaching writes nothing to the text member,
  // and only the setter called on the live element does.
  EXPECT_EQ(Count(writes, UiTextElement::TextMember), 0) << "not pushed at attach";
  e->SetMirroredText(EngineString("late"));
  UiValue shown;
  ASSERT_TRUE(e->displayValue.GetMember(UiTextElement::TextMember, &shown));
  EXPECT_EQ(shown.Text(), "late");
}

// A row shows its owner's item at the event's index: a string as its label,
// an object's marked string field in the named child; anything it cannot
// show hides it. A closed row hides and tells its script at once.
TEST_F(SmallElementsFixture, ListRowShowsItsOwnersItemOrHides) {
  ClassRef listClass = MakeClass("UiList", &LoadUiListClass, GetUiListTable());
  ClassRef itemClass = vm.CreateClass("RowItem");
  // The attribute's argument names the child that shows the field, so the title of an item goes to
  // the child called caption.
  platform::LayoutOf(itemClass.Get())
      ->AddMember("title", platform::FieldMember, ScriptType::String())
      .AddAttribute(UiTextMethodElement::RowFieldAttribute, {ScriptValue::FromString("caption")});
  ScriptRef listRef = New(listClass), item = New(itemClass), strings, objects;
  ASSERT_EQ(platform::SetField(item.Get(), 0, ScriptValue::FromString("Ada")), 0);
  ASSERT_TRUE(NewScriptArray(&strings, ScriptType::String()));
  GetScriptArray(strings)->PushBack(ScriptValue::FromString("alpha"));
  ASSERT_TRUE(NewScriptArray(&objects, ScriptType::Object("RowItem")));
  GetScriptArray(objects)->PushBack(ScriptValue::FromObject(item.Get()));
  UiList* list = UiListOf(listRef.Get());
  list->items = strings;

  ScriptRef ref = New(methodClass);
  UiTextMethodElement* row = UiTextMethodElementOf(ref.Get());
  // The row knows its list only through a weak reference, and an emptied one is a case it must
  // cope with, as tried further down.
  row->ownerList = list->weakSelf;
  UiValue display = Display();
  // The child has to be in the display object before the row attaches and gets its events. Its
  // text log points at a local vector, which collects each text set on it.
  UiValue caption = view.Movie()->AttachSymbol(display, "Panel", "caption");
  std::vector<EngineString> captionTexts;
  caption.Node()->textLog = &captionTexts;
  row->Attach(display);
  // The row is made visible before each event, so a false result can only come from this event and
  // not from an earlier one that hid it.
  const auto rowData = [&](int32_t index) {
    row->SetVisible(true);
    UiValue event = view.Movie()->CreateObject("Object", nullptr, 0);
    event.SetMember(UiWidgetNames::EventIndex, UiValue::Int(index));
    display.DispatchEvent(UiTextMethodElement::RowData, &event, 1);
    return row->IsVisible();
  };
  EXPECT_TRUE(rowData(0));
  EngineString label;
  ASSERT_TRUE(ReadBackString(display, UiTextMethodElement::LabelMember, &label));
  EXPECT_EQ(label.View(), "alpha");
  list->items = objects;
  EXPECT_TRUE(rowData(0));
  ASSERT_EQ(captionTexts.size(), 1u);
  // Only the presence of the title is checked, so the text may carry more around it.
  EXPECT_NE(captionTexts[0].View().find("Ada"), std::string_view::npos);
  // The list has one item, so -1 and 1 lie just outside on either side of the valid index 0.
  for (int32_t index : {-1, 1}) EXPECT_FALSE(rowData(index)) << index;
  // The array still has its entry at index 0, but the object behind it is dead, so a valid index
  // alone is not enough to show a row.
  vm.KillObject(item.Get());
  EXPECT_FALSE(rowData(0)) << "a dead item";
  row->ownerList = WeakRef();
  EXPECT_FALSE(rowData(0)) << "no owner";

  row->SetVisible(true);
  display.DispatchEvent(UiTextMethodElement::RowClosed, nullptr, 0);
  EXPECT_FALSE(row->IsVisible());
  // The log was never cleared in this test, so a size of 1 also shows that the rows hidden by the
  // data events made no call to the script.
  ASSERT_EQ(calls.size(), 1u) << "called at once";
  EXPECT_EQ(calls[0].member, UiTextMethodElement::HiddenMember);
  // This class was registered by the test itself, and the fixture's TearDown does not cover it.
  UnregisterUiListClass();
}

TEST_F(SmallElementsFixture, TextMethodWithoutADisplayObjectDoesNothing) {
  ScriptRef ref = New(methodClass);
  UiTextMethodElement* e = UiTextMethodElementOf(ref.Get());
  ScriptValue text = ScriptValue::FromString("x");
  ScriptValue result;
  // Without a display object the call still succeeds and raises no error. The text is dropped, not
  // kept for later: after attaching, the log holds only the text applied then.
  EXPECT_TRUE(vm.InvokeByHash(ref.Get(), 0xb7a61d35u, 1, &text, &result));
  EXPECT_EQ(vm.GetError().code, 0);
  e->Attach(Display());
  e->ApplyTextToDisplay(EngineString("shown"));
  EXPECT_EQ(Strings(texts), (std::vector<std::string>{"0:shown"}));
}

TEST_F(SmallElementsFixture, NamesAreInternedAndQueriesGiveFreshArrays) {
  ScriptRef named = New(namedClass);
  ScriptValue name = ScriptValue::FromString("panel");
  EXPECT_FALSE(vm.SetProperty(named.Get(), 0x47d7c113u, &name));
  // The name is compared with a second interning of the same characters, so the element must hold
  // the interned form of the script's string.
  EXPECT_EQ(UiNamedElementOf(named.Get())->extraName, InternedString::FromCString("panel"));
  UiTextService service;
  // The query captures nothing, so the installed service does not depend on locals of this test.
  service.query = [](std::string_view text, std::vector<EngineString>* out) {
    out->emplace_back(text);
    out->emplace_back("more");
    return true;
  };
  SetUiTextService(service);
  ScriptRef query = New(queryClass);
  ScriptValue text = ScriptValue::FromString("abc");
  ScriptValue first, second;
  EXPECT_TRUE(vm.InvokeByHash(query.Get(), 0x6d48d9a3u, 1, &text, &first));
  EXPECT_TRUE(vm.InvokeByHash(query.Get(), 0x6d48d9a3u, 1, &text, &second));
  ASSERT_NE(first.AsObject(), nullptr);
  // Both results are held at the same time, so different addresses really mean two arrays. Each
  // query must build its own, or a script changing one answer would change the other.
  EXPECT_NE(first.AsObject(), second.AsObject());
  // The two entries are the text passed in and the fixed second one that the query adds.
  EXPECT_EQ(GetScriptArray(first.ToObjectRef())->Count(), 2);
  EXPECT_TRUE(UiTextQueryOf(query.Get())->results.empty());
}

TEST_F(SmallElementsFixture, BareElementClassesMakeElementsOfTheirOwn) {
  // Each pass registers a class for one hash and unregisters it before the next, so every hash is
  // tried on its own.
  for (uint32_t hash : UiBareElementHashes) {
    ClassRef c = vm.CreateClass("Bare");
    LoadUiBareElementClass(hash, c.Get());
    ScriptRef object = New(c);
    UiElement* element = UiBareElementOf(object.Get());
    ASSERT_NE(element, nullptr) << hash;
    EXPECT_EQ(element->weakSelf.GetAs<ScriptObject>(), object.Get()) << "the hook binds the back reference";
    // The object has an element, but not a text element, so the accessor for that type must give
    // null instead of a wrongly typed pointer.
    EXPECT_EQ(UiTextElementOf(object.Get()), nullptr);
    UnregisterUiBareElementClass(hash);
  }
}

}  // namespace
}  // namespace engine
