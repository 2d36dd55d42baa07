/*
 * Drives script lists and combo boxes against a movie and checks what crosses between them:
 * property writes, movie events, script calls and promises. The fixture builds the script classes
 * and registers the class names that the JSON descriptors use; a test then makes an object, gives
 * it a descriptor, attaches a display object and looks at both sides. Writes to the movie are
 * logged in `writes` and script calls in `calls`. A call made at once is in `calls` before Pump, a
 * queued one only after it, so checks placed before and after Pump tell the two apart. Whether a
 * value is set before or after Attach decides if the movie is sent it, so the order of the setup
 * steps is part of what is tested.
 */
#include "ui/elements/ui_list_widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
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

// Adds list, combo and text holder classes to the widget fixture, plus two class names that
// descriptors can refer to. TestRow loads as a plain element and TestList as a real list, so a
// reference to one can make a row and a reference to the other a drop-down.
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
    // TestList goes through the same loader as listClass, so an object made from a descriptor by
    // this name can be read with UiListOf.
    environment.Register(NameHash("TestList"), &listLoader);
    holderClass = vm.CreateClass("UiTextHolder");
    LoadUiTextHolderRecordClass(holderClass.Get());
  }
  void TearDown() override {
    // Undoes SetUp before the base teardown: the classes and names are unregistered and the
    // fixture's class references emptied first, so none of these is still held when the base
    // fixture takes its own state down.
    UnregisterUiListClass();
    UnregisterUiComboBoxClass();
    UnregisterUiTextHolderRecordClass();
    environment.Unregister(NameHash("TestRow"));
    environment.Unregister(NameHash("TestList"));
    listClass = comboClass = holderClass = ClassRef();
    WidgetFixture::TearDown();
  }
  // A text that does not parse marks the test as failed but still returns the document, so callers
  // get a pointer that is not null either way.
  static std::shared_ptr<MemberDocument> Settings(const char* text) {
    auto settings = std::make_shared<MemberDocument>();
    EXPECT_TRUE(MemberDocument::ParseView(text, *settings));
    return settings;
  }
  static UiDescriptorRef Descriptor(const char* text) {
    EngineString error;
    // The parsed document is a temporary that is released at the end of this statement, while the
    // descriptor is returned and used long after. The descriptor therefore has to hold its own
    // copies of what it read.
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
  // Builds the event object the movie would send. A negative button leaves the button member out
  // altogether, which is different from button 0, which is sent as 0.
  UiValue IndexEvent(int32_t index, int32_t button = -1) {
    UiValue event = view.Movie()->CreateObject("Object", nullptr, 0);
    event.SetMember(W::EventIndex, UiValue::Int(index));
    if (button >= 0) event.SetMember(UiEventNames::ButtonMember, UiValue::Int(button));
    return event;
  }
  // An attached list with a row symbol and an item-count method that answers.
  UiList* AttachedList(ScriptRef* ref, const char* settings = R"({"rowSymbol": "Row", "class": "TestRow"})") {
    *ref = New(listClass);
    // The returned pointer is borrowed from *ref. It stays good only while the caller keeps that
    // reference, and the tests that reset the reference do not use the pointer afterwards.
    UiList* list = UiListOf(ref->Get());
    // The descriptor must be in place before Attach, since the row symbol is sent to the movie
    // during the attach.
    list->descriptor = Descriptor(settings);
    UiValue display = Display();
    display.Node()->SetMethod(
        N::ItemCount, UiFunction([](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) { return true; }));
    list->Attach(display);
    return list;
  }
};

TEST_F(ListFixture, TablesBindTheirCounts) {
  // The counts are written out by hand, so a binding added to or removed from either table fails
  // here until the numbers are brought in line.
  EXPECT_EQ(testing_ui::CountEntries(GetUiListTable()), (testing_ui::TableCounts{9, 1, 1, 8, 1, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiComboBoxTable()), (testing_ui::TableCounts{9, 2, 0, 6, 1, true}));
}

// Attach pushes the flags and numbers in the list's order; the selection
// reaches the movie only when set again. Without a row symbol no symbol is
// sent, but the options set before attach still are, and the list still
// hears its movie's selection.
TEST_F(ListFixture, AttachPushesAllButTheSelection) {
  ScriptRef bare = New(listClass);
  UiList* plain = UiListOf(bare.Get());
  // Set while there is no display object: the list has to remember the 3 itself and send it as
  // IntA during Attach.
  plain->SetInt(0, 3);
  writes.clear();
  UiValue bareDisplay = Display();
  plain->Attach(bareDisplay);
  // SettingsText is asked for but not expected, which shows that no symbol was written. The two
  // option writes are also checked for their order.
  EXPECT_EQ(Only(writes, {W::SettingsText, N::FlagA, N::IntA}), (std::vector<std::string>{N::FlagA, N::IntA}));
  EXPECT_EQ(plain->GetInt(0), 3) << "read back from the movie";
  const UiValue selection[1] = {IndexEvent(2)};
  bareDisplay.DispatchEvent(N::SelectionChange, selection, 1);
  EXPECT_EQ(plain->selectedIndex, 2);
  // One movie event gives two script calls in this order: the immediate one, then the queued one.
  EXPECT_EQ(Pump(), (std::vector<uint32_t>{UiList::SelectionNowMember, UiList::SelectionMember}));
  ScriptRef ref = New(listClass);
  UiList* list = UiListOf(ref.Get());
  // Set before Attach on purpose. The index is in the filter below but not in the expected writes,
  // so the attach must leave the movie's selection alone.
  list->SetSelectedIndex(2);
  list->SetInt(1, 4);
  list->descriptor = Descriptor(R"({"rowSymbol": "Row"})");
  writes.clear();
  list->Attach(Display());
  EXPECT_TRUE(FindEventHandler(list->handlers, N::RowCreated));
  EXPECT_EQ(Only(writes, {W::SettingsText, N::FlagA, N::IntA, N::IntB, N::FlagB, N::FlagC, W::SelectedIndex}),
            (std::vector<std::string>{W::SettingsText, N::FlagA, N::IntA, N::IntB, N::FlagB, N::FlagC}));
  EXPECT_EQ(list->GetInt(1), 4) << "read back from the movie";
  // The list already holds 2, yet the same value has to be written again. A shortcut that skips
  // unchanged values would leave the movie without the selection, because Attach did not send it.
  list->SetSelectedIndex(2);
  EXPECT_EQ(Count(writes, W::SelectedIndex), 1);
}

TEST_F(ListFixture, ItemPromisesRejectTheSupersededOneAndWaitForTheMovie) {
  // This list has neither a descriptor nor a display object, so SetItems cannot wait for a movie
  // and hands back a promise that is already rejected. Its code is -1, while a superseded promise
  // gets 0, so a script can tell the two cases apart.
  ScriptRef bare = New(listClass);
  ScriptRef early = UiListOf(bare.Get())->SetItems(Strings({"a"}));
  EXPECT_EQ(GetScriptPromiseState(early), ScriptPromiseState::Rejected) << "no settings text";
  EXPECT_EQ(GetScriptPromiseCode(early), -1);
  ScriptRef ref;
  UiList* list = AttachedList(&ref);
  ScriptRef first = list->SetItems(Strings({"a", "b"}));
  // The second call comes before the movie is ready with the first items. The list tracks one
  // pending promise, so the older one is rejected at this moment and the newer one takes its
  // place.
  ScriptRef second = list->SetItems(Strings({"c"}));
  EXPECT_EQ(GetScriptPromiseState(first), ScriptPromiseState::Rejected);
  EXPECT_EQ(GetScriptPromiseCode(first), 0);
  EXPECT_EQ(GetScriptPromiseState(second), ScriptPromiseState::Pending);
  // Stands in for the movie's report that the items are in place, which is what settles the
  // pending promise.
  list->OnItemsReady();
  EXPECT_EQ(GetScriptPromiseState(second), ScriptPromiseState::Resolved);
  const ScriptValue settled = GetScriptPromiseValue(second);
  // The promise resolves with an object value that holds null, not with an empty value of another
  // kind, so both the tag and the pointer are checked.
  EXPECT_EQ(settled.Tag(), ScriptValueTag::Object);
  EXPECT_EQ(settled.AsObject(), nullptr);
  EXPECT_EQ(list->pendingItems.Get(), nullptr);
}

// A list that goes while its items are pending rejects their promise and
// tells its live display object to dispose of itself, once.
TEST_F(ListFixture, ADestroyedListRejectsItsPendingItemsAndDisposesItsDisplay) {
  ScriptRef ref;
  UiList* list = AttachedList(&ref);
  int32_t disposed = 0;
  list->displayValue.Node()->SetMethod(N::DisposeMethod,
                                       UiFunction([&disposed](UiMovie*, const UiValue*, UiValue*, const UiValue*,
                                                              uint32_t count) {
                                         // A call without arguments adds 1 and a call with
                                         // arguments adds 100. The later check for exactly 1 thus
                                         // catches a missing call (0), a repeated call (2) and a
                                         // call with arguments (100) in one number.
                                         disposed += count == 0 ? 1 : 100;
                                         return true;
                                       }));
  // Three item sets give the promises needed: "a" is superseded by "b", "b" is settled by
  // OnItemsReady, and "c" is left pending for the destruction. The variable `pending` is reused,
  // so from here on it means the promise for "c".
  ScriptRef pending = list->SetItems(Strings({"a"}));
  ScriptRef settled = list->SetItems(Strings({"b"}));
  list->OnItemsReady();
  pending = list->SetItems(Strings({"c"}));
  ASSERT_EQ(GetScriptPromiseState(pending), ScriptPromiseState::Pending);
  // Drops the reference that keeps the list alive, so the list is destroyed here. The promises
  // have their own references and can still be inspected.
  ref.Reset();
  EXPECT_EQ(GetScriptPromiseState(pending), ScriptPromiseState::Rejected);
  EXPECT_EQ(GetScriptPromiseCode(pending), 0);
  EXPECT_EQ(GetScriptPromiseMessage(pending).View(), N::DestroyedText);
  EXPECT_EQ(GetScriptPromiseState(settled), ScriptPromiseState::Resolved) << "a settled promise stays as it was";
  EXPECT_EQ(disposed, 1);
  // Unattached: nothing to dispose of.
  ScriptRef bare = New(listClass);
  // A list that was never attached goes as well. The count must stay at 1 from the first list.
  bare.Reset();
  EXPECT_EQ(disposed, 1);
}

// The item lookup counts only items inside the array; the renderer symbol is
// the item reference's; the rejection names the list's own script class.
TEST_F(ListFixture, ItemsAndTheRendererSymbolAreReadFromTheList) {
  ScriptRef ref;
  UiList* list = AttachedList(&ref);
  // Asking for index 0 before SetItems must give null, so the lookup has to cope with a missing
  // array as well as with a bad index.
  EXPECT_EQ(list->GetItem(0).Get(), nullptr) << "no items yet";
  EXPECT_EQ(list->GetRendererSymbol().View(), "Row");
  ScriptRef array;
  NewScriptArray(&array, ScriptType::Object("UiTextHolder"));
  ScriptRef a = New(holderClass), b = New(holderClass);
  GetScriptArray(array)->PushBack(ScriptValue::FromObject(a.Get()));
  GetScriptArray(array)->PushBack(ScriptValue::FromObject(b.Get()));
  list->SetItems(array);
  // The array holds two items, so 0 and 1 are the valid indexes; -1 and 2 are the nearest values
  // outside on each side.
  const struct {
    int32_t index;
    ScriptObject* item;
  } cases[] = {{-1, nullptr}, {0, a.Get()}, {1, b.Get()}, {2, nullptr}};
  for (const auto& c : cases) {
    // The count is read anew in each round, just before the lookup, so the later difference of 1
    // comes from the returned reference alone.
    const int32_t before = c.item != nullptr ? c.item->refCount : 0;
    ScriptRef item = list->GetItem(c.index);
    EXPECT_EQ(item.Get(), c.item) << c.index;
    if (c.item != nullptr) {
      EXPECT_EQ(c.item->refCount, before + 1) << "the caller holds a count";
    }
  }
  ScriptRef bare = New(listClass);
  EXPECT_TRUE(UiListOf(bare.Get())->GetRendererSymbol().Empty()) << "no descriptor";
  // Made through the reference, so its class is TestList although its code is that of UiList. It
  // is not attached, so SetItems is refused, and the message must show the name TestList.
  ScriptRef derived = ResolveScriptReference(Descriptor(R"({"item": {"class": "TestList", "symbol": "Panel"}})")->itemRef);
  ASSERT_NE(UiListOf(derived.Get()), nullptr);
  ScriptRef refused = UiListOf(derived.Get())->SetItems(Strings({"a"}));
  EXPECT_NE(GetScriptPromiseMessage(refused).View().find("TestList"), std::string_view::npos)
      << GetScriptPromiseMessage(refused).View();
}

TEST_F(ListFixture, ARowGetsOneElementHiddenAndReported) {
  ScriptRef ref;
  UiList* list = AttachedList(&ref);
  const UiValue row = Display();
  // The argument order of a row-created event: the renderer comes third, after the index.
  const UiValue args[3] = {UiValue(), UiValue::Int(0), row};
  list->OnRowCreated(args, 3);
  // The same renderer is reported a second time. The list must recognise it and keep the row it
  // has: one row and one script call, not two.
  list->OnRowCreated(args, 3);
  ASSERT_EQ(list->RowCount(), 1);
  EXPECT_EQ(Pump(), (std::vector<uint32_t>{UiList::RowCreatedMember}));
  UiElement* element = UiAnyElementOf(GetScriptArray(list->rows)->At(0).AsObject());
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->displayValue.Node(), row.Node());
  EXPECT_FALSE(element->IsVisible());
  // A removal event has the renderer as its second argument, where a creation event has it third.
  // The row is found by that display object.
  const UiValue removed[2] = {UiValue(), row};
  list->OnRowRemoved(removed, 2);
  EXPECT_EQ(list->RowCount(), 0);
}

// A list row made by the list hears its items from it.
TEST_F(ListFixture, ListRowsShowTheirListsItems) {
  // This row class has to hear item data, which the plain TestRow element does not show, so a
  // separate name is registered for this test alone.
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
  // The row has to point back to the list that made it, because the data event below brings just
  // an index and the text must come from that list.
  EXPECT_EQ(element->ownerList.GetAs<ScriptObject>(), ref.Get());
  // Index 0 is looked up in the owner's items, which gives "first", and the row writes it to its
  // label in the movie. The test reads the label back from the movie, so the whole path is
  // covered.
  const UiValue event = IndexEvent(0);
  row.DispatchEvent(UiTextMethodElement::RowData, &event, 1);
  EngineString label;
  ASSERT_TRUE(ReadBackString(row, UiTextMethodElement::LabelMember, &label));
  EXPECT_EQ(label.View(), "first");
  // The fixture's teardown does not know this name or class, so the test takes them back itself.
  environment.Unregister(NameHash("TestListRow"));
  UnregisterUiTextMethodElementClass();
}

// Each renderer the movie reports gets a new object of the item reference's
// class, bound to it, hidden and reported; the reference's symbol and the
// second reference's reach the movie at attach.
TEST_F(ListFixture, TheItemReferenceMakesOneRowPerRenderer) {
  ScriptRef ref;
  UiList* list = AttachedList(&ref, R"({"item": {"class": "TestRow", "symbol": "Row"}, "second": {"symbol": "Bar"}})");
  EngineString symbol, second;
  // Two symbols come from two references: the item reference's symbol is sent as the settings
  // text, the second reference's under a name of its own.
  ASSERT_TRUE(ReadBackString(list->displayValue, W::SettingsText, &symbol));
  EXPECT_EQ(symbol.View(), "Row");
  ASSERT_TRUE(ReadBackString(list->displayValue, N::SecondSymbol, &second));
  EXPECT_EQ(second.View(), "Bar");
  constexpr int32_t Rows = 3;
  std::vector<UiValue> renderers;
  for (int32_t i = 0; i < Rows; ++i) {
    renderers.push_back(Display());
    const UiValue args[3] = {UiValue(), UiValue::Int(i), renderers.back()};
    list->OnRowCreated(args, 3);
  }
  ASSERT_EQ(list->RowCount(), Rows);
  // Three renderers give three queued calls, one for each row, with nothing else in between.
  EXPECT_EQ(Pump(), std::vector<uint32_t>(Rows, UiList::RowCreatedMember));
  const ScriptArray* rows = GetScriptArray(list->rows);
  for (int32_t i = 0; i < Rows; ++i) {
    ScriptObject* row = rows->At(i).AsObject();
    EXPECT_EQ(ScriptVm::ClassOfObject(row)->Name().View(), "TestRow");
    const UiElement* element = UiAnyElementOf(row);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->displayValue.Node(), renderers[i].Node());
    EXPECT_FALSE(element->IsVisible());
    // Neighbouring rows are compared to show that a new object is made for each renderer instead
    // of one object being bound again.
    if (i > 0) {
      EXPECT_NE(row, rows->At(i - 1).AsObject());
    }
  }
  // CreateRenderer makes and binds an element without adding it to the rows, so the count stays at
  // 3 and the returned reference is what keeps the element.
  const ScriptRef loose = list->CreateRenderer(Display());
  EXPECT_NE(UiAnyElementOf(loose.Get()), nullptr) << "made and bound, not kept";
  EXPECT_EQ(list->RowCount(), Rows);
}

// Wraps a plain reference in the given number of item references. Two levels give {"item":
// {"item": {"class": "TestRow", "symbol": "Row"}}}: the inner text closes itself, so one brace per
// level is added at the end.
std::string Nested(int32_t levels) {
  std::string text;
  for (int32_t i = 0; i < levels; ++i) text += R"({"item": )";
  text += R"({"class": "TestRow", "symbol": "Row"})";
  return text + std::string(static_cast<size_t>(levels), '}');
}
// Adds members named a0, a1 and so on after the class. The class does not count as an attribute: a
// document with exactly MaxAttributes of these members beside its class is accepted below.
std::string WithAttributes(size_t count) {
  std::string text = R"({"class": "TestRow")";
  for (size_t i = 0; i < count; ++i) text += ", \"a" + std::to_string(i) + "\": \"x\"";
  return text + "}";
}

// A document beyond the bounds or with members of the wrong kind gives no
// descriptor and says why; the bounds themselves are accepted.
TEST_F(ListFixture, DescriptorsAreReadWithinTheirBounds) {
  // Exactly as long as a text may be. The refused cases put one more "r" behind it, giving 257
  // characters against the limit of 256, while the accepted case uses it as it is. Depth and
  // attributes are tested the same way: 8 levels pass and 9 do not, 16 attributes pass and 17 do
  // not.
  const std::string longName(UiWidgetDescriptor::MaxTextSize, 'r');
  // The reason is looked for as a part of the message, so the rest of the wording may change. The
  // last case shows that a null item is treated as no item and that a member holding a number does
  // not make the document invalid.
  const struct {
    std::string document;
    const char* reason;  // null: accepted
  } cases[] = {
      {R"([1])", "not an object"},
      {R"({"item": 3})", "'item' reference is not an object"},
      {R"({"second": "Bar"})", "'second' reference is not an object"},
      {R"({"class": 5})", "class name is not a text"},
      {Nested(UiWidgetDescriptor::MaxDepth + 1), "nested deeper than 8"},
      {WithAttributes(UiWidgetDescriptor::MaxAttributes + 1), "more than 16 attributes"},
      {R"({"class": ")" + longName + R"(r"})", "longer than 256 characters"},
      {R"({"symbol": ")" + longName + R"(r"})", "longer than 256 characters"},
      {Nested(UiWidgetDescriptor::MaxDepth), nullptr},
      {WithAttributes(UiWidgetDescriptor::MaxAttributes), nullptr},
      {R"({"class": ")" + longName + R"("})", nullptr},
      {R"({"item": null, "count": 4})", nullptr},
  };
  for (const auto& c : cases) {
    auto document = std::make_shared<MemberDocument>();
    // Each document must parse as JSON first, so a refusal comes from the descriptor reader and
    // its bounds and not from the parser.
    ASSERT_TRUE(MemberDocument::ParseView(c.document, *document)) << c.document;
    EngineString error;
    const UiDescriptorRef descriptor = ReadWidgetDescriptor(document.get(), &error);
    if (c.reason == nullptr) {
      EXPECT_NE(descriptor, nullptr) << c.document;
      EXPECT_TRUE(error.Empty()) << error.View();
    } else {
      EXPECT_EQ(descriptor, nullptr) << c.document;
      EXPECT_NE(error.View().find(c.reason), std::string_view::npos) << error.View();
    }
  }
  // Starts with an old text to show that the reader clears the error itself. Otherwise a caller
  // that reuses the string would take an earlier failure for a new one.
  EngineString error("old");
  EXPECT_EQ(ReadWidgetDescriptor(nullptr, &error), nullptr);
  EXPECT_TRUE(error.Empty()) << "no document is no error";
}

// Without a usable item reference the movie's renderers get no rows: no
// descriptor or item reference, a symbol that is no text (the list takes no
// items either), a class that makes no element, or no class at all.
TEST_F(ListFixture, AListWithoutAUsableItemReferenceMakesNoRows) {
  // Taking items depends on the row symbol alone, while making rows also needs a usable class.
  // NoSuchRow with the symbol "Row" therefore gets a pending promise but no rows, and the symbol 5
  // gets a rejected promise as well.
  const struct {
    const char* document;
    bool takesItems;
  } cases[] = {
      {nullptr, false},
      {R"({"second": {"symbol": "Bar"}})", false},
      {R"({"item": {"class": "TestRow", "symbol": 5}})", false},
      {R"({"item": {"class": "NoSuchRow", "symbol": "Row"}})", true},
      {R"({"item": {"symbol": "Row"}})", true},
  };
  for (const auto& c : cases) {
    const char* name = c.document != nullptr ? c.document : "none";
    ScriptRef ref = New(listClass);
    UiList* list = UiListOf(ref.Get());
    // Descriptor is not called for the first case, so the list keeps a null descriptor, which
    // differs from one read from a document without an item.
    list->descriptor = c.document != nullptr ? Descriptor(c.document) : nullptr;
    UiValue display = Display();
    display.Node()->SetMethod(
        N::ItemCount, UiFunction([](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) { return true; }));
    list->Attach(display);
    const ScriptRef promise = list->SetItems(Strings({"a"}));
    EXPECT_EQ(GetScriptPromiseState(promise), c.takesItems ? ScriptPromiseState::Pending : ScriptPromiseState::Rejected)
        << name;
    const UiValue args[3] = {UiValue(), UiValue::Int(0), Display()};
    // Sent through the display object and not by calling the list's method, so the test holds
    // whether the list has no handler for the event or has one that makes nothing.
    display.DispatchEvent(N::RowCreated, args, 3);
    EXPECT_EQ(list->RowCount(), 0) << name;
  }
  EXPECT_TRUE(Pump().empty()) << "no row was reported";
}

TEST_F(ListFixture, RowEventsNeedAnIndexInsideTheItems) {
  ScriptRef ref;
  UiList* list = AttachedList(&ref);
  const UiValue press = IndexEvent(1, 1);
  // Sent before there are any items, so even index 1, which is valid later on, must be dropped.
  list->OnRowPress(&press, 1);
  list->SetItems(Strings({"a", "b"}));
  // With two items, index 2 is the first one past the end. It is tried both as a press and as a
  // row event.
  const UiValue past = IndexEvent(2, 0);
  list->OnRowPress(&past, 1);
  list->OnRowEvent(0, &past, 1);
  // Of the five calls, this one and the next are the two that may post. Button 1 selects
  // PressBMember, and the row event's own number 2 selects RowEventMembers[2].
  list->OnRowPress(&press, 1);
  list->OnRowEvent(2, &press, 1);
  EXPECT_EQ(Pump(), (std::vector<uint32_t>{UiList::PressBMember, UiList::RowEventMembers[2]}));
}

TEST_F(ListFixture, SelectionCallsAtOnceThenPostsOldAndNew) {
  ScriptRef ref;
  UiList* list = AttachedList(&ref);
  const UiValue event = IndexEvent(3);
  list->OnSelectionChanged(&event, 1);
  // Checked before Pump: just the immediate call may be here. Pump then returns this one together
  // with the queued one, which is why two members are expected below.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].member, UiList::SelectionNowMember);
  ASSERT_EQ(Pump(), (std::vector<uint32_t>{UiList::SelectionNowMember, UiList::SelectionMember}));
  // The queued call has the old index first and the new one second. A new list has no selection,
  // so the change reads as -1 to 3.
  EXPECT_EQ(calls[1].args[0].AsInt(), -1);
  EXPECT_EQ(calls[1].args[1].AsInt(), 3);
}

// The movie's scroll event reaches the script queued, as a float; a number
// no float holds (none, infinite, past the float's range) arrives as 0.
TEST_F(ListFixture, ScrollEventsPostTheMoviesNumberAsAFiniteFloat) {
  ScriptRef ref;
  UiList* list = AttachedList(&ref);
  // The values cover a fraction, an integer and four that have to become 0. 1e300 is a finite
  // double but far above the largest float, about 3.4e38, so a check for infinity before the
  // conversion would not be enough. 0.75 is exact in a float, so it can be compared with ==.
  const struct {
    UiValue value;
    float expected;
  } cases[] = {{UiValue::Number(0.75), 0.75f}, {UiValue::Int(3), 3.0f},      {UiValue::String("x"), 0.0f},
               {UiValue::Number(std::nan("")), 0.0f}, {UiValue::Number(HUGE_VAL), 0.0f}, {UiValue::Number(1e300), 0.0f}};
  for (const auto& c : cases) {
    UiValue event = view.Movie()->CreateObject("Object", nullptr, 0);
    event.SetMember(N::ScrollValue, c.value);
    list->displayValue.DispatchEvent(N::Scrolled, &event, 1);
  }
  // The size is asserted first because the loop below indexes `calls` by case. It also shows that
  // the bad numbers are still posted, as 0, and not dropped.
  ASSERT_EQ(Pump().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(calls[i].member, UiList::ScrollMember);
    EXPECT_EQ(calls[i].args[0].AsFloat(), cases[i].expected) << i;
  }
}

TEST_F(ListFixture, ComboKeepsItemsOnlyWhenAttachedAndIgnoresIndexMinusOne) {
  ScriptRef ref = New(comboClass);
  UiComboBox* combo = UiComboBoxOf(ref.Get());
  combo->SetItemStrings(Strings({"a", "b"}));
  EXPECT_EQ(combo->items.Get(), nullptr) << "before attach nothing is kept";
  UiValue display = Display();
  combo->Attach(display);
  // Sets "no selection" before the log is cleared, so the selection write found below must come
  // from SetItemStrings itself.
  combo->SetSelectedIndex(-1);
  writes.clear();
  combo->SetItemStrings(Strings({"a", "b"}));
  EXPECT_EQ(Only(writes, {W::Items, W::SelectedIndex}), (std::vector<std::string>{W::Items, W::SelectedIndex}))
      << "the movie's items, then the selection again";
  UiValue selected;
  ASSERT_TRUE(display.GetMember(W::SelectedIndex, &selected));
  // The movie gets the index as an unsigned number, so -1 arrives with all bits set, 4294967295.
  // The type code is checked too, because a signed -1 would have the same bits.
  EXPECT_EQ(selected.Code(), UiUInt);
  EXPECT_EQ(static_cast<uint32_t>(selected.data.i), 0xffffffffu) << "no selection goes unsigned";
  const ScriptArray* holders = GetScriptArray(combo->items);
  ASSERT_NE(holders, nullptr);
  ASSERT_EQ(holders->Count(), 2);
  // The strings are not stored as they are: each is wrapped in a text holder record, and "b" at
  // index 1 shows that the order is kept.
  EXPECT_EQ(UiTextHolderRecordOf(holders->At(1).AsObject())->text.View(), "b");
  EXPECT_EQ(combo->GetRows().Get(), nullptr) << "no drop-down: no rows";
  calls.clear();
  // -1 means no row and is dropped. 4 lies past the two items and is still posted, with the index
  // unchanged as its argument.
  for (int32_t index : {-1, 4}) {
    const UiValue event = IndexEvent(index);
    for (UiEventHandler* handler : combo->handlers) {
      // Picks the handler by its event name and calls it directly, so just this one of the combo's
      // row events is exercised.
      if (SameEventName(handler->GetEventName(), N::ComboRows[0])) handler->Call(&event, 1);
    }
  }
  ASSERT_EQ(Pump(), (std::vector<uint32_t>{UiComboBox::RowMembers[0]}));
  EXPECT_EQ(calls[0].args[0].AsInt(), 4);
}

// At attach a combo with a list reference sends its first text, its row
// count and its second option; the selection, the second text and the first
// option stay the movie's until set again. Without a list reference it sends
// none of them.
TEST_F(ListFixture, AComboSendsItsTextRowsAndSecondOptionAtAttach) {
  using L = UiListNames;
  // Both rounds set the same values before Attach, so any difference in what is sent comes from
  // the list reference in the descriptor.
  for (const bool withList : {true, false}) {
    ScriptRef ref = New(comboClass);
    UiComboBox* combo = UiComboBoxOf(ref.Get());
    combo->SetSelectedIndex(2);
    combo->SetTextB(EngineString("later"));
    combo->SetFlag(0, true);
    combo->SetFlag(1, true);
    // An empty document still gives a descriptor. The second round thus tests a missing item
    // reference, not a missing descriptor.
    combo->descriptor = Descriptor(withList ? R"({"item": {"class": "TestList", "symbol": "Panel"}})" : R"({})");
    writes.clear();
    combo->Attach(Display());
    const std::vector<std::string> sent =
        Only(writes, {W::SelectedIndex, L::TextA, L::VisibleRows, L::TextB, L::ComboFlags[0], L::ComboFlags[1]});
    if (withList) {
      // The order is part of the check. TextB and the first flag were set above and are still
      // missing, so having a value is not what decides whether it is sent.
      EXPECT_EQ(sent, (std::vector<std::string>{L::TextA, L::VisibleRows, L::ComboFlags[1]}));
    } else {
      EXPECT_TRUE(sent.empty());
    }
    writes.clear();
    // The combo already holds 2, so an unchanged value must be written too once there is a display
    // object.
    combo->SetSelectedIndex(2);
    EXPECT_EQ(Count(writes, W::SelectedIndex), 1) << "sent once set after attach";
  }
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
  // The same array object, not a copy with equal contents: the combo and its drop-down share the
  // items.
  EXPECT_EQ(drop->items.Get(), combo->items.Get());
  calls.clear();
  combo->CloseList();
  EXPECT_EQ(combo->DropList(), nullptr);
  // Pump has not run yet, so the closing call was made directly from CloseList.
  ASSERT_EQ(calls.size(), 1u) << "told at once";
  EXPECT_EQ(calls[0].member, UiComboBox::ClosingMember);
  // Closing with nothing open does nothing: the script must not be told twice about one closing.
  combo->CloseList();
  EXPECT_EQ(calls.size(), 1u);
}

// The combo's four plain movie events each post their script member, with
// the drop-down open or closed.
TEST_F(ListFixture, ComboPostsItsPlainEventsOpenOrClosed) {
  ScriptRef ref = New(comboClass);
  UiComboBox* combo = UiComboBoxOf(ref.Get());
  combo->descriptor = Descriptor(PopupDescriptor);
  UiValue display = Display();
  combo->Attach(display);
  // Listed in the order in which the events are sent below. The fourth event posts OpenedMember,
  // which is kept apart from the three in PlainMembers.
  const std::vector<uint32_t> expected = {UiComboBox::PlainMembers[0], UiComboBox::PlainMembers[1],
                                          UiComboBox::PlainMembers[2], UiComboBox::OpenedMember};
  for (const bool open : {false, true}) {
    if (open) {
      ASSERT_TRUE(combo->OpenList().IsLive());
    }
    // Runs and forgets whatever the setup or the opening has queued, so the comparison sees the
    // four plain events alone.
    Pump();
    calls.clear();
    for (const char* name : N::ComboPlain) display.DispatchEvent(name, nullptr, 0);
    EXPECT_EQ(Pump(), expected) << (open ? "open" : "closed");
  }
}

// A destroyed combo tells its live display object to dispose of itself,
// once; its open drop-down list is dropped without the closing event.
TEST_F(ListFixture, ADestroyedComboDisposesItsDisplay) {
  ScriptRef ref = New(comboClass);
  UiComboBox* combo = UiComboBoxOf(ref.Get());
  combo->descriptor = Descriptor(PopupDescriptor);
  UiValue display = Display();
  int32_t disposed = 0;
  display.Node()->SetMethod(N::DisposeMethod, UiFunction([&disposed](UiMovie*, const UiValue*, UiValue*,
                                                                     const UiValue*, uint32_t count) {
                              disposed += count == 0 ? 1 : 100;
                              return true;
                            }));
  combo->Attach(display);
  ASSERT_TRUE(combo->OpenList().IsLive());
  calls.clear();
  // Destroys the combo while its list is still open. Both the immediate calls and the queue are
  // checked afterwards, so a closing event would be noticed either way.
  ref.Reset();
  EXPECT_EQ(disposed, 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(Pump().empty());
}

// The movie's open event is answered with the open list's display object:
// an open while open closes the old list first; without a descriptor, null.
TEST_F(ListFixture, ComboAnswersTheOpenEventWithItsList) {
  ScriptRef ref = New(comboClass);
  UiComboBox* combo = UiComboBoxOf(ref.Get());
  UiValue display = Display();
  combo->Attach(display);
  // The event object goes in as the argument and the reply comes back through `answer`, which is
  // how the movie gets the list it asked for.
  UiValue event = view.Movie()->CreateObject("Object", nullptr, 0), answer;
  display.DispatchEvent(UiListNames::ComboOpen, &event, 1, &answer);
  EXPECT_EQ(answer.Code(), UiNull) << "no descriptor: null";
  // Set after Attach: the open event reads the descriptor when it arrives, so the answer changes
  // from null to a list without attaching again.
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

// Each open makes a new list from the item reference, shown with its symbol,
// given the combo's items and making its rows from the reference's own item
// reference; a close tells the list its parent is gone and lets it go.
TEST_F(ListFixture, ThePopupIsMadeFromTheItemReferenceOnOpenAndReleasedOnClose) {
  ClassRef popupClass = environment.BuildClass("TestList");
  // The discard function is declared and then given a body on TestList's own class, so each
  // drop-down made from this class reports itself when it is told that its parent is gone.
  ASSERT_NE(ScriptVm::DeclareMember(popupClass->Scope(), UiDiscardFunction, nullptr), 0u);
  // Declared before `ref`, so it is destroyed after it. The combo still has a list open when the
  // test ends, and the recording function writes into this vector.
  std::vector<ScriptObject*> discarded;
  ASSERT_TRUE(vm.ImplementMember(popupClass->Scope(), UiDiscardFunction,
                                 [&discarded](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
                                   discarded.push_back(self);
                                   return false;
                                 }));
  ScriptRef ref = New(comboClass);
  UiComboBox* combo = UiComboBoxOf(ref.Get());
  combo->descriptor = Descriptor(PopupDescriptor);
  UiValue display = Display();
  combo->Attach(display);
  EngineString listSymbol, rowSymbol;
  // The nesting of the descriptor decides which symbol goes where: the outer item's "Panel" is the
  // list's symbol and the inner item's "Row" is sent as the settings text.
  ASSERT_TRUE(ReadBackString(display, N::ListSymbol, &listSymbol));
  EXPECT_EQ(listSymbol.View(), "Panel");
  ASSERT_TRUE(ReadBackString(display, W::SettingsText, &rowSymbol));
  EXPECT_EQ(rowSymbol.View(), "Row");
  combo->SetItemStrings(Strings({"a", "b"}));

  ASSERT_TRUE(combo->OpenList().IsLive());
  const ScriptRef first = combo->dropList;
  UiList* popup = combo->DropList();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(ScriptVm::ClassOfObject(first.Get())->Name().View(), "TestList");
  // The drop-down takes over the nested descriptor itself, one level down, and so finds the row
  // class and the row symbol where any list would.
  EXPECT_EQ(popup->descriptor, combo->descriptor->itemRef);
  EXPECT_EQ(popup->settingsText.View(), "Row");
  EXPECT_EQ(popup->items.Get(), combo->items.Get());
  const UiValue args[3] = {UiValue(), UiValue::Int(0), Display()};
  // Sent to the drop-down's display object, not the combo's, so the row is made by the list itself
  // from the inner reference.
  popup->displayValue.DispatchEvent(N::RowCreated, args, 3);
  ASSERT_EQ(popup->RowCount(), 1);
  EXPECT_EQ(ScriptVm::ClassOfObject(GetScriptArray(popup->rows)->At(0).AsObject())->Name().View(), "TestRow");

  // Taken while the combo still holds the list. `first` keeps one count of its own, so the object
  // outlives the close and the drop by exactly 1 can be measured.
  const int32_t held = first.Get()->refCount;
  combo->CloseList();
  EXPECT_EQ(discarded, (std::vector<ScriptObject*>{first.Get()}));
  EXPECT_EQ(combo->dropList.Get(), nullptr);
  EXPECT_EQ(first.Get()->refCount, held - 1) << "the combo let the list go";

  // An open while open: the old list is told and let go before the new one.
  combo->OpenList();
  const ScriptRef second = combo->dropList;
  ASSERT_NE(second.Get(), nullptr);
  EXPECT_NE(second.Get(), first.Get());
  // `second` is still open here. It has to be the next entry in `discarded`, and the list opened
  // now must not be there, which shows that the old one was told and not the new one.
  combo->OpenList();
  EXPECT_EQ(discarded, (std::vector<ScriptObject*>{first.Get(), second.Get()}));
  EXPECT_NE(combo->dropList.Get(), second.Get());
  EXPECT_NE(combo->DropList(), nullptr);
}

// Without a reference that makes a list the open event is answered with
// null and nothing stays open.
TEST_F(ListFixture, AComboWithoutAListReferenceStaysClosed) {
  // Four ways to have no list: no item at all, a second reference only, an item whose class makes
  // an element that is not a list, and an item with a symbol but no class. The third is the subtle
  // one: an object can be made, yet it must not be kept as the drop-down.
  for (const char* document :
       {R"({})", R"({"second": {"symbol": "Bar"}})", R"({"item": {"class": "TestRow", "symbol": "Panel"}})",
        R"({"item": {"symbol": "Panel"}})"}) {
    ScriptRef ref = New(comboClass);
    UiComboBox* combo = UiComboBoxOf(ref.Get());
    combo->descriptor = Descriptor(document);
    UiValue display = Display();
    combo->Attach(display);
    UiValue event = view.Movie()->CreateObject("Object", nullptr, 0), answer;
    display.DispatchEvent(UiListNames::ComboOpen, &event, 1, &answer);
    EXPECT_EQ(answer.Code(), UiNull) << document;
    EXPECT_EQ(combo->dropList.Get(), nullptr) << document;
  }
}

}  // namespace
}  // namespace engine
