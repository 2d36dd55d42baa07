#include "ui/elements/ui_list_widgets.h"

#include <gtest/gtest.h>

#include <memory>

#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "tests/ui/ui_widget_fixture.h"
#include "ui/elements/ui_small_elements.h"
#include "ui/script/ui_small_records.h"

namespace engine {
namespace {

using N = UiListNames;
using W = UiWidgetNames;

// A drop-down whose open list is a list class shown with the panel symbol,
// making its rows as the test lists do.
constexpr const char* PopupDescriptor =
    R"({"item": {"class": "TestList", "symbol": "Panel", "item": {"class": "TestRow", "symbol": "Row"}}})";

struct ListFixture : testing_ui::WidgetFixture {
  ClassRef listClass, comboClass, holderClass;
  void SetUp() override {
    WidgetFixture::SetUp();
    listClass = MakeClass("UiList", &LoadUiListClass, GetUiListTable());
    comboClass = MakeClass("UiComboBox", &LoadUiComboBoxClass, GetUiComboBoxTable());
    // Rows are made by class name: the row class loads as an element.
    const ScriptEnvironmentHandler loader(&LoadUiElementClass);
    environment.Register(NameHash("TestRow"), &loader);
    const ScriptEnvironmentHandler listLoader(&LoadUiListClass);
    environment.Register(NameHash("TestList"), &listLoader);
    holderClass = vm.CreateClass("UiTextHolder");
    LoadUiTextHolderRecordClass(holderClass.Get());
  }
  void TearDown() override {
    UnregisterUiListClass();
    UnregisterUiComboBoxClass();
    UnregisterUiTextHolderRecordClass();
    environment.Unregister(NameHash("TestRow"));
    environment.Unregister(NameHash("TestList"));
    listClass = comboClass = holderClass = ClassRef();
    WidgetFixture::TearDown();
  }
  static std::shared_ptr<MemberDocument> Settings(const char* text) {
    auto settings = std::make_shared<MemberDocument>();
    EXPECT_TRUE(MemberDocument::ParseView(text, *settings));
    return settings;
  }
  static UiDescriptorRef Descriptor(const char* text) {
    EngineString error;
    UiDescriptorRef descriptor = ReadWidgetDescriptor(Settings(text).get(), &error);
    EXPECT_TRUE(error.Empty()) << error.View();
    return descriptor;
  }
  ScriptRef Strings(std::initializer_list<const char*> texts) {
    ScriptRef array;
    NewScriptArray(&array, ScriptType::String());
    for (const char* text : texts) GetScriptArray(array)->PushBack(ScriptValue::FromString(text));
    return array;
  }
  UiValue IndexEvent(int32_t index, int32_t button = -1) {
    UiValue event = view.Movie()->CreateObject("Object", nullptr, 0);
    event.SetMember(W::EventIndex, UiValue::Int(index));
    if (button >= 0) event.SetMember(UiEventNames::ButtonMember, UiValue::Int(button));
    return event;
  }
  // An attached list with a row symbol and an item-count method that answers.
  UiList* AttachedList(ScriptRef* ref, const char* settings = R"({"rowSymbol": "Row", "class": "TestRow"})") {
    *ref = New(listClass);
    UiList* list = UiListOf(ref->Get());
    list->descriptor = Descriptor(settings);
    UiValue display = Display();
    display.Node()->SetMethod(
        N::ItemCount, UiFunction([](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) { return true; }));
    list->Attach(display);
    return list;
  }
};

TEST_F(ListFixture, TablesBindTheirCounts) {
  EXPECT_EQ(testing_ui::CountEntries(GetUiListTable()), (testing_ui::TableCounts{9, 1, 1, 8, 1, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiComboBoxTable()), (testing_ui::TableCounts{9, 2, 0, 6, 1, true}));
}

// Attach pushes the flags and numbers in the list's order; the selection
// reaches the movie only when set again. Without a row symbol nothing is
// pushed and no handler is made.
TEST_F(ListFixture, AttachPushesAllButTheSelection) {
  ScriptRef bare = New(listClass);
  UiList* plain = UiListOf(bare.Get());
  plain->Attach(Display());
  EXPECT_FALSE(FindEventHandler(plain->handlers, N::RowCreated));
  EXPECT_TRUE(Only(writes, {N::FlagA, N::IntA}).empty());
  ScriptRef ref = New(listClass);
  UiList* list = UiListOf(ref.Get());
  list->SetSelectedIndex(2);
  list->SetInt(1, 4);
  list->descriptor = Descriptor(R"({"rowSymbol": "Row"})");
  writes.clear();
  list->Attach(Display());
  EXPECT_TRUE(FindEventHandler(list->handlers, N::RowCreated));
  EXPECT_EQ(Only(writes, {W::SettingsText, N::FlagA, N::IntA, N::IntB, N::FlagB, N::FlagC, W::SelectedIndex}),
            (std::vector<std::string>{W::SettingsText, N::FlagA, N::IntA, N::IntB, N::FlagB, N::FlagC}));
  EXPECT_EQ(list->GetInt(1), 4) << "read back from the movie";
  list->SetSelectedIndex(2);
  EXPECT_EQ(Count(writes, W::SelectedIndex), 1);
}

TEST_F(ListFixture, ItemPromisesRejectTheSupersededOneAndWaitForTheMovie) {
  ScriptRef bare = New(listClass);
  ScriptRef early = UiListOf(bare.Get())->SetItems(Strings({"a"}));
  EXPECT_EQ(GetScriptPromiseState(early), ScriptPromiseState::Rejected) << "no settings text";
  EXPECT_EQ(GetScriptPromiseCode(early), -1);
  ScriptRef ref;
  UiList* list = AttachedList(&ref);
  ScriptRef first = list->SetItems(Strings({"a", "b"}));
  ScriptRef second = list->SetItems(Strings({"c"}));
  EXPECT_EQ(GetScriptPromiseState(first), ScriptPromiseState::Rejected);
  EXPECT_EQ(GetScriptPromiseCode(first), 0);
  EXPECT_EQ(GetScriptPromiseState(second), ScriptPromiseState::Pending);
  list->OnItemsReady();
  EXPECT_EQ(GetScriptPromiseState(second), ScriptPromiseState::Resolved);
  EXPECT_EQ(list->pendingItems.Get(), nullptr);
}

TEST_F(ListFixture, ARowGetsOneElementHiddenAndReported) {
  ScriptRef ref;
  UiList* list = AttachedList(&ref);
  const UiValue row = Display();
  const UiValue args[3] = {UiValue(), UiValue::Int(0), row};
  list->OnRowCreated(args, 3);
  list->OnRowCreated(args, 3);
  ASSERT_EQ(list->RowCount(), 1);
  EXPECT_EQ(Pump(), (std::vector<uint32_t>{UiList::RowCreatedMember}));
  UiElement* element = UiAnyElementOf(GetScriptArray(list->rows)->At(0).AsObject());
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->displayValue.Node(), row.Node());
  EXPECT_FALSE(element->IsVisible());
  const UiValue removed[2] = {UiValue(), row};
  list->OnRowRemoved(removed, 2);
  EXPECT_EQ(list->RowCount(), 0);
}

// A list row made by the list hears its items from it.
TEST_F(ListFixture, ListRowsShowTheirListsItems) {
  const ScriptEnvironmentHandler rowLoader(&LoadUiTextMethodElementClass);
  environment.Register(NameHash("TestListRow"), &rowLoader);
  ScriptRef ref;
  UiList* list = AttachedList(&ref, R"({"rowSymbol": "Row", "class": "TestListRow"})");
  list->SetItems(Strings({"first"}));
  UiValue row = Display();
  const UiValue args[3] = {UiValue(), UiValue::Int(0), row};
  list->OnRowCreated(args, 3);
  ASSERT_EQ(list->RowCount(), 1);
  UiTextMethodElement* element = UiTextMethodElementOf(GetScriptArray(list->rows)->At(0).AsObject());
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->ownerList.GetAs<ScriptObject>(), ref.Get());
  const UiValue event = IndexEvent(0);
  row.DispatchEvent(UiTextMethodElement::RowData, &event, 1);
  EngineString label;
  ASSERT_TRUE(ReadBackString(row, UiTextMethodElement::LabelMember, &label));
  EXPECT_EQ(label.View(), "first");
  environment.Unregister(NameHash("TestListRow"));
  UnregisterUiTextMethodElementClass();
}

TEST_F(ListFixture, RowEventsNeedAnIndexInsideTheItems) {
  ScriptRef ref;
  UiList* list = AttachedList(&ref);
  const UiValue press = IndexEvent(1, 1);
  list->OnRowPress(&press, 1);
  list->SetItems(Strings({"a", "b"}));
  const UiValue past = IndexEvent(2, 0);
  list->OnRowPress(&past, 1);
  list->OnRowEvent(0, &past, 1);
  list->OnRowPress(&press, 1);
  list->OnRowEvent(2, &press, 1);
  EXPECT_EQ(Pump(), (std::vector<uint32_t>{UiList::PressBMember, UiList::RowEventMembers[2]}));
}

TEST_F(ListFixture, SelectionCallsAtOnceThenPostsOldAndNew) {
  ScriptRef ref;
  UiList* list = AttachedList(&ref);
  const UiValue event = IndexEvent(3);
  list->OnSelectionChanged(&event, 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].member, UiList::SelectionNowMember);
  ASSERT_EQ(Pump(), (std::vector<uint32_t>{UiList::SelectionNowMember, UiList::SelectionMember}));
  EXPECT_EQ(calls[1].args[0].AsInt(), -1);
  EXPECT_EQ(calls[1].args[1].AsInt(), 3);
}

TEST_F(ListFixture, ComboKeepsItemsOnlyWhenAttachedAndIgnoresIndexMinusOne) {
  ScriptRef ref = New(comboClass);
  UiComboBox* combo = UiComboBoxOf(ref.Get());
  combo->SetItemStrings(Strings({"a", "b"}));
  EXPECT_EQ(combo->items.Get(), nullptr) << "before attach nothing is kept";
  combo->Attach(Display());
  combo->SetItemStrings(Strings({"a", "b"}));
  const ScriptArray* holders = GetScriptArray(combo->items);
  ASSERT_NE(holders, nullptr);
  ASSERT_EQ(holders->Count(), 2);
  EXPECT_EQ(UiTextHolderRecordOf(holders->At(1).AsObject())->text.View(), "b");
  EXPECT_EQ(combo->GetRows().Get(), nullptr) << "no drop-down: no rows";
  calls.clear();
  for (int32_t index : {-1, 4}) {
    const UiValue event = IndexEvent(index);
    for (UiEventHandler* handler : combo->handlers) {
      if (SameEventName(handler->GetEventName(), N::ComboRows[0])) handler->Call(&event, 1);
    }
  }
  ASSERT_EQ(Pump(), (std::vector<uint32_t>{UiComboBox::RowMembers[0]}));
  EXPECT_EQ(calls[0].args[0].AsInt(), 4);
}

// The drop-down is a list made from the combo's descriptor, shown with its
// symbol and given the combo's items; closing tells the combo at once and
// drops the list.
TEST_F(ListFixture, ComboOpensAndClosesItsDropDownList) {
  ScriptRef ref = New(comboClass);
  UiComboBox* combo = UiComboBoxOf(ref.Get());
  EXPECT_FALSE(combo->OpenList().IsLive()) << "no descriptor";
  combo->descriptor = Descriptor(PopupDescriptor);
  combo->Attach(Display());
  combo->SetItemStrings(Strings({"a", "b"}));
  const UiValue list = combo->OpenList();
  ASSERT_TRUE(list.IsLive());
  UiList* drop = combo->DropList();
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->items.Get(), combo->items.Get());
  calls.clear();
  combo->CloseList();
  EXPECT_EQ(combo->DropList(), nullptr);
  ASSERT_EQ(calls.size(), 1u) << "told at once";
  EXPECT_EQ(calls[0].member, UiComboBox::ClosingMember);
  combo->CloseList();
  EXPECT_EQ(calls.size(), 1u);
}

// The movie's open event is answered with the open list's display object:
// an open while open closes the old list first; without a descriptor, null.
TEST_F(ListFixture, ComboAnswersTheOpenEventWithItsList) {
  ScriptRef ref = New(comboClass);
  UiComboBox* combo = UiComboBoxOf(ref.Get());
  UiValue display = Display();
  combo->Attach(display);
  UiValue event = view.Movie()->CreateObject("Object", nullptr, 0), answer;
  display.DispatchEvent(UiListNames::ComboOpen, &event, 1, &answer);
  EXPECT_EQ(answer.Code(), UiNull) << "no descriptor: null";
  combo->descriptor = Descriptor(PopupDescriptor);
  display.DispatchEvent(UiListNames::ComboOpen, &event, 1, &answer);
  ASSERT_NE(combo->DropList(), nullptr);
  const ScriptRef first = combo->dropList;  // kept, so a new list cannot take its place
  EXPECT_EQ(answer.Node(), combo->DropList()->displayValue.Node());
  calls.clear();
  display.DispatchEvent(UiListNames::ComboOpen, &event, 1, &answer);
  ASSERT_EQ(calls.size(), 1u) << "the old list was closed first";
  EXPECT_EQ(calls[0].member, UiComboBox::ClosingMember);
  EXPECT_NE(combo->dropList.Get(), first.Get());
  EXPECT_EQ(answer.Node(), combo->DropList()->displayValue.Node());
}

}  // namespace
}  // namespace engine
