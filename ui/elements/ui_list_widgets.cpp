/*
 * Drives two list widgets whose visuals live in a movie: state goes out through displayValue, and
 * the movie answers with the events hooked up in OnAttached. For a UiList only the item count
 * crosses over; the movie reports display objects for its rows, each gets a script element built
 * from the descriptor's item reference, and a ready event settles the promise SetItems returned. A
 * UiComboBox keeps items and options itself and builds a fresh UiList for each opening. The
 * descriptor has to be in place before OnAttached, because the symbols sent to the movie are read
 * from it there. The last part exposes both classes to scripts through binding tables whose
 * setters end in the same native methods.
 */
#include "ui/elements/ui_list_widgets.h"

#include <cstdio>
#include <string>

#include "core/objects/script/part_script.h"
#include "engine/log.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "ui/elements/ui_small_elements.h"
#include "ui/elements/ui_thunks.h"
#include "ui/script/ui_small_records.h"
#include "ui/script/ui_value_records.h"
#include "ui/widgets/ui_input_names.h"
#include "ui/world/ui_field_binding.h"

namespace engine {

namespace {

using N = UiListNames;
using W = UiWidgetNames;

// The format must hold exactly one %s, since name is the only argument passed. snprintf cuts the
// text to 255 characters plus the terminator, so a very long class name shortens the message
// instead of overrunning the buffer.
EngineString Formatted(const char* format, const char* name) {
  char text[256];
  std::snprintf(text, sizeof(text), format, name);
  return EngineString(text);
}

// A value that stands for a display object: defined and equal by code.
bool SameDisplay(const UiValue& a, const UiValue& b) {
  // Both sides must be defined before they are compared, so a row that has no display object is
  // never matched by an undefined event argument.
  return UiValue::IsDefined(a) && UiValue::IsDefined(b) && UiValue::Equals(&a, &b);
}

// True only while a promise can still be settled. The null and destroyed tests come first, so the
// state is read from a live object only; settling code asks here first to avoid settling a promise
// twice.
bool Pending(const ScriptRef& promise) {
  return promise.Get() != nullptr && !promise.Get()->IsDestroyed() &&
         GetScriptPromiseState(promise) == ScriptPromiseState::Pending;
}

}  // namespace

// ---------------------------------------------------------------------------
// UiList

UiList::~UiList() {
  // Scripts may still be waiting on the items, so the promise is rejected while the list still
  // holds it; dropping it unsettled would leave them waiting.
  if (Pending(pendingItems)) RejectScriptPromise(pendingItems, 0, N::DestroyedText);
  pendingItems.Reset();
  if (displayValue.IsLive()) InvokeDisplay(displayValue, N::DisposeMethod, nullptr, 0);
  items.Reset();
}

// Starts one item load and returns its promise. At most one load is open: a newer call rejects the
// older promise before making its own. On success the promise stays pending until OnItemsReady
// resolves it, another SetItems replaces it or the list is destroyed.
ScriptRef UiList::SetItems(const ScriptRef& array) {
  if (Pending(pendingItems)) RejectScriptPromise(pendingItems, 0, N::SupersededText);
  pendingItems.Reset();
  ScriptRef promise;
  NewScriptPromise(&promise);
  // Stored before the movie is called, so a ready event raised during that call already finds the
  // promise.
  pendingItems = promise;
  // The messages name the list's own script class (a derived list's too).
  const ScriptClass* scriptClass = ScriptVm::ClassOfObject(static_cast<ScriptObject*>(weakSelf.Get()));
  // The std::string copy gives the message formatter a terminated string; the fixed name stands in
  // when no script class is found.
  const std::string className = scriptClass != nullptr ? std::string(scriptClass->Name().View()) : "UiList";
  // The symbol is also empty before OnAttached has run, so an early call is refused, not queued:
  // the caller has to set the items again after attaching.
  if (settingsText.Empty()) {
    RejectScriptPromise(promise, -1, Formatted(N::NotReadyText, className.c_str()).View());
    return promise;
  }
  // Assigned only after the symbol check, so a refused call leaves the earlier items in place.
  items = array;
  const ScriptArray* values = GetScriptArray(array);
  // A null array counts as 0 and the movie is still told. For an array of 12 it receives just the
  // number 12; the items stay here and are fetched by index through GetItem.
  const UiValue count = UiValue::Int(values != nullptr ? values->Count() : 0);
  if (!InvokeDisplay(displayValue, N::ItemCount, &count, 1)) {
    RejectScriptPromise(promise, -1, Formatted(N::ItemCountFailedText, className.c_str()).View());
  }
  return promise;
}

// IndexInItems also proves that the array exists, which is what lets the second line dereference
// it without another test.
ScriptRef UiList::GetItem(int32_t index) const {
  if (items.Get() == nullptr || items.Get()->IsDestroyed() || !IndexInItems(index)) return ScriptRef();
  return ScriptRef(GetScriptArray(items)->At(index).AsObject());
}

// Reads the descriptor at every call, while settingsText keeps what was read at attach. The two
// differ if the descriptor is changed afterwards, and SetItems goes by settingsText.
EngineString UiList::GetRendererSymbol() const {
  return ReferenceSymbol(descriptor != nullptr ? descriptor->itemRef.get() : nullptr);
}

// Stores and sends any value without a range check; -1 is the starting value. OnSelectionChanged
// writes the field directly instead, because there the movie already has the new selection.
void UiList::SetSelectedIndex(int32_t value) {
  selectedIndex = value;
  MirrorInt(displayValue, W::SelectedIndex, value);
}

// The caller must pass 0 to 2, as the number indexes both arrays unchecked. The stored copy is
// what OnAttached sends to the movie.
void UiList::SetFlag(int32_t which, bool value) {
  static constexpr const char* Names[3] = {N::FlagA, N::FlagB, N::FlagC};
  flags[which] = value;
  MirrorBool(displayValue, Names[which], value);
}

// The number must be 0 or 1: it indexes ints unchecked, and anything but 0 selects the second
// member name.
void UiList::SetInt(int32_t which, int32_t value) {
  ints[which] = value;
  MirrorInt(displayValue, which == 0 ? N::IntA : N::IntB, value);
}

// Asks the movie, not ints, so the answer can differ from the last value set; ints only serves to
// send the values at attach.
int32_t UiList::GetInt(int32_t which) const { return ReadBackInt(displayValue, which == 0 ? N::IntA : N::IntB, 0); }

// The scroll position has no native copy, so OnAttached does not send it again and both getters
// ask the movie.
void UiList::SetScroll(float value) { MirrorNumber(displayValue, N::ScrollSet, value); }
float UiList::GetScroll() const { return ReadBackNumber(displayValue, N::ScrollGet); }
float UiList::GetScrollLimit() const { return ReadBackNumber(displayValue, N::ScrollLimit); }

// The object is kept before the early return, so a triple set while there is no live display is
// sent by OnAttached. The three numbers are read at the time of the call; changing the object
// afterwards does not by itself reach the movie.
void UiList::SetScalars(ScriptObject* triple) {
  scalars = ScriptRef(triple);
  const UiScalarTriple* record = UiScalarTripleOf(triple);
  if (!displayValue.IsLive() || record == nullptr) return;
  MirrorNumber(displayValue, N::ScalarMembers[0], record->first);
  MirrorNumber(displayValue, N::ScalarMembers[1], record->second);
  MirrorNumber(displayValue, N::ScalarMembers[2], record->third);
}

int32_t UiList::RowCount() const {
  const ScriptArray* array = GetScriptArray(rows);
  return array != nullptr ? array->Count() : 0;
}

// With 3 items, 0 to 2 pass while -1 and 3 fail; without an array every index fails. The row
// events rely on this to drop an index that no longer fits the items.
bool UiList::IndexInItems(int32_t index) const {
  const ScriptArray* array = GetScriptArray(items);
  return array != nullptr && index >= 0 && index < array->Count();
}

// Rows are found by their display object, not by item index, so the result is a position in rows.
// Scripts can write the rows field, hence the tests for a missing array and for entries that are
// no elements, which are skipped.
int32_t UiList::FindRow(const UiValue& display) const {
  const ScriptArray* array = GetScriptArray(rows);
  for (int32_t i = 0; array != nullptr && i < array->Count(); ++i) {
    const UiElement* row = UiAnyElementOf(array->At(i).AsObject());
    if (row != nullptr && SameDisplay(row->displayValue, display)) return i;
  }
  return -1;
}

ScriptRef UiList::CreateRenderer(const UiValue& display) {
  if (descriptor == nullptr || descriptor->itemRef == nullptr) return ScriptRef();
  ScriptRef row = ResolveScriptReference(descriptor->itemRef);
  UiElement* element = UiAnyElementOf(row.Get());
  if (element == nullptr) return row;
  // A list row hears its items from this list, also while it attaches.
  if (UiTextMethodElement* listRow = UiTextMethodElementOf(row.Get())) listRow->ownerList = weakSelf;
  element->Attach(display);
  return row;
}

// The second argument has to be an integer, though its value is not used, and the third is the
// row's display object. A display object that already has a row is ignored, so a repeated report
// does not create a second element.
void UiList::OnRowCreated(const UiValue* args, uint32_t count) {
  if (args == nullptr || count < 3 || (args[1].Code() != UiInt && args[1].Code() != UiUInt)) return;
  // The movie makes renderers from the symbol the list sent it: without one
  // a reported renderer is none of this list's.
  if (settingsText.Empty() || FindRow(args[2]) >= 0) return;
  const ScriptRef row = CreateRenderer(args[2]);
  UiElement* element = UiAnyElementOf(row.Get());
  if (element == nullptr) {
    // Once per list: every further row would fail the same way.
    if (descriptor != nullptr && descriptor->itemRef != nullptr && !rowClassReported_) {
      rowClassReported_ = true;
      const EngineString& name = descriptor->itemRef->className;
      if (name.Empty()) {
        LogDirect(0, 5, "ui", "", "UiList: the row reference names no class; the list shows no rows");
      } else {
        LogDirect(0, 5, "ui", "", "UiList: the row class '%s' makes no element; the list shows no rows", name.CStr());
      }
    }
    return;
  }
  // The row is hidden before scripts are told of it, and no method of UiList shows it again; that
  // is left to whoever fills the row.
  element->SetVisible(false);
  // The array is made with the first row, or again if a script cleared the field. It is looked up
  // anew afterwards because rows may now hold a different array.
  if (GetScriptArray(rows) == nullptr) NewScriptArray(&rows, ScriptType::Object("UiElement"));
  if (ScriptArray* array = GetScriptArray(rows)) array->PushBack(ScriptValue::FromObject(row.Get()));
  PostWidgetObject(this, GetUiListTable(), RowCreatedMember, row.Get());
}

// The second argument is the display object of the row that goes. An unknown one changes nothing,
// so a repeated removal does no harm to the other rows.
void UiList::OnRowRemoved(const UiValue* args, uint32_t count) {
  if (args == nullptr || count < 2) return;
  const int32_t index = FindRow(args[1]);
  ScriptArray* array = GetScriptArray(rows);
  if (index < 0 || array == nullptr) return;
  // This reference keeps the row alive through the discard call and the removal, so the pointer
  // compared in the loop stays valid.
  const ScriptRef row = array->At(index).ToObjectRef();
  InvokeScriptByHash(row.Get(), UiDiscardFunction, 0, nullptr);
  // The discard may have changed the rows: look again before removing.
  array = GetScriptArray(rows);
  if (array == nullptr) return;
  // Searches by object, not by the index found above, which the discard call may have shifted. At
  // most one entry goes: removing B from A, B, C leaves A, C.
  for (int32_t i = 0; i < array->Count(); ++i) {
    if (array->At(i).AsObject() != row.Get()) continue;
    // RemoveAt is given only a slot size and knows nothing of the element type, so the value's
    // destructor has to run first to release what it holds on the row.
    ArrayAt<ScriptValue>(array->values, i).~ScriptValue();
    array->values.RemoveAt(i, 1, ScriptArray::ValueWord);
    break;
  }
}

// Turns a press into one of two script events, by button, and only for an index within the current
// items.
void UiList::OnRowPress(const UiValue* args, uint32_t count) {
  const int32_t index = ReadEventIndex(args, count);
  if (!IndexInItems(index)) return;
  // The fallback -1 matches neither 0 nor 1, so a press without a readable button posts nothing,
  // as does one from any further button.
  const int32_t button = ReadEventInt(args, count, UiEventNames::ButtonMember, -1);
  if (button == 0) PostElementEventInt(this, GetUiListTable(), PressAMember, index);
  if (button == 1) PostElementEventInt(this, GetUiListTable(), PressBMember, index);
}

// The number must be 0 to 2 and has to match the position of the event name in N::RowEvents, as
// the handler table in OnAttached pairs them.
void UiList::OnRowEvent(int32_t which, const UiValue* args, uint32_t count) {
  const int32_t index = ReadEventIndex(args, count);
  if (IndexInItems(index)) PostElementEventInt(this, GetUiListTable(), RowEventMembers[which], index);
}

// Going from 2 to 5, the field becomes 5 first, then SelectionNowMember is invoked without
// arguments and can read 5, then SelectionMember is posted with 2 and 5. The second number is read
// after the invoke, so a script that sets the index in between changes what is posted. The index
// is not checked against the items.
void UiList::OnSelectionChanged(const UiValue* args, uint32_t count) {
  const int32_t old = selectedIndex;
  selectedIndex = ReadEventIndex(args, count);
  InvokeWidgetMember(this, GetUiListTable(), SelectionNowMember, 0, nullptr);
  PostWidgetTwoInts(this, GetUiListTable(), SelectionMember, old, selectedIndex);
}

void UiList::OnScroll(const UiValue* args, uint32_t count) {
  const float value = ReadEventFloat(args, count, N::ScrollValue, 0.0f);
  PostWidgetFloat(this, GetUiListTable(), ScrollMember, value);
}

// Without a waiting promise the event is ignored, which covers a second ready event and one that
// follows a rejected load.
void UiList::OnItemsReady() {
  if (!Pending(pendingItems)) return;
  // A null object, as the UI's other promises settle: scripts read nil.
  ResolveScriptPromise(pendingItems, ScriptValue::FromObject(nullptr));
  pendingItems.Reset();
}

void UiList::OnAttached() {
  UiElement::OnAttached();
  // Has to come before anything calls SetItems, which refuses items while this is empty.
  settingsText = ReferenceSymbol(descriptor != nullptr ? descriptor->itemRef.get() : nullptr);
  // Without a row symbol the list takes no items (SetItems refuses them),
  // but it still hears its movie's selection and numbers and shows the
  // options a script set before it attached.
  if (!settingsText.Empty()) displayValue.SetMember(W::SettingsText, UiValue::String(settingsText.View()));
  using Call = UiElementEventHandler::CallOperation;
  // Pairs each movie event with the method that takes it. The casts hold because the handlers are
  // registered for this very list, so a row added here must name a method of UiList.
  const struct {
    const char* name;
    Call call;
  } rows[] = {
      {N::RowCreated, [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiList*>(t)->OnRowCreated(a, c); }},
      {N::RowRemoved, [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiList*>(t)->OnRowRemoved(a, c); }},
      {N::RowPress, [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiList*>(t)->OnRowPress(a, c); }},
      {N::RowEvents[0],
       [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiList*>(t)->OnRowEvent(0, a, c); }},
      {N::RowEvents[1],
       [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiList*>(t)->OnRowEvent(1, a, c); }},
      {N::RowEvents[2],
       [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiList*>(t)->OnRowEvent(2, a, c); }},
      {N::SelectionChange,
       [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiList*>(t)->OnSelectionChanged(a, c); }},
      {N::Scrolled, [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiList*>(t)->OnScroll(a, c); }},
      {N::ItemsReady, [](UiElement* t, const UiValue*, uint32_t) { static_cast<UiList*>(t)->OnItemsReady(); }},
  };
  // The handlers go in before the options below are sent, so an event the movie raises while
  // applying them is already heard.
  for (const auto& row : rows)
    AddElementEventHandler(handlers, this, row.name, UiHandlerRegistration::Method, row.call);
  const EngineString second = ReferenceSymbol(descriptor != nullptr ? descriptor->secondRef.get() : nullptr);
  if (!second.Empty()) displayValue.SetMember(N::SecondSymbol, UiValue::String(second.View()));
  // The selection is the movie's until set again.
  SetFlag(0, flags[0]);
  // The setters double as the replay: each stores its own value again and mirrors it. A list no
  // script has touched sends 0 for both numbers and false, true, false for the three flags.
  SetInt(0, ints[0]);
  SetInt(1, ints[1]);
  SetFlag(1, flags[1]);
  SetFlag(2, flags[2]);
  SetScalars(scalars.Get());
}

// ---------------------------------------------------------------------------
// UiComboBox

UiComboBox::~UiComboBox() {
  if (displayValue.IsLive()) InvokeDisplay(displayValue, N::DisposeMethod, nullptr, 0);
  items.Reset();
  dropList.Reset();
}

// Null means that no drop-down is open, and the other methods use it as that test.
UiList* UiComboBox::DropList() const { return UiListOf(dropList.Get()); }

// Keeps the strings in two forms: the movie gets them as a plain array for the closed combo, while
// items holds objects made from them, since a UiList hands out its items as objects. Without a
// live display or a context nothing changes, so strings set too early are not kept.
void UiComboBox::SetItemStrings(const ScriptRef& strings) {
  UiView* context = GetDisplayContext();
  if (!displayValue.IsLive() || context == nullptr) return;
  ScriptRef holders = NewTextHolderArray(strings);
  displayValue.SetMember(W::Items, ValueListToMovieArray(context->Movie(), strings));
  items = holders;
  if (UiList* list = DropList()) list->SetItems(items);
  // Sends the unchanged index again, now that the movie has a new item array to apply it to.
  SetSelectedIndex(selectedIndex);
}

// Unlike the strings, these are stored even before the combo has a display, and none are sent to
// the combo's own movie object. With the drop-down closed they wait for the next OpenList.
void UiComboBox::SetItemObjects(const ScriptRef& array) {
  items = array;
  if (UiList* list = DropList(); list != nullptr && displayValue.IsLive()) list->SetItems(items);
}

// Rows exist only while the drop-down is open; otherwise the result is an empty reference.
ScriptRef UiComboBox::GetRows() const {
  UiList* list = DropList();
  return displayValue.IsLive() && list != nullptr ? list->rows : ScriptRef();
}

// The movie gets the index as an unsigned number, so -1 arrives as 4294967295, while selectedIndex
// itself still reads -1.
void UiComboBox::SetSelectedIndex(int32_t value) {
  selectedIndex = value;
  MirrorUInt(displayValue, W::SelectedIndex, static_cast<uint32_t>(value));
}
void UiComboBox::SetTextA(const EngineString& value) {
  textA = value;
  MirrorString(displayValue, UiListNames::TextA, textA.View());
}
void UiComboBox::SetVisibleRows(int32_t value) {
  visibleRows = value;
  MirrorInt(displayValue, UiListNames::VisibleRows, value);
}
void UiComboBox::SetTextB(const EngineString& value) {
  textB = value;
  MirrorString(displayValue, UiListNames::TextB, textB.View());
}
// The number must be 0 or 1, as it indexes both arrays unchecked.
void UiComboBox::SetFlag(int32_t which, bool value) {
  flags[which] = value;
  MirrorBool(displayValue, UiListNames::ComboFlags[which], value);
}

// Closes an open list first, so there is never more than one and the old one is always discarded
// before its successor is made. If no list can be made, dropList stays empty and the undefined
// result tells the caller so.
UiValue UiComboBox::OpenList() {
  CloseList();
  const UiDescriptorRef reference = descriptor != nullptr ? descriptor->itemRef : nullptr;
  if (reference == nullptr) return UiValue();
  ScriptRef list = ResolveScriptReference(reference, this);
  UiList* native = UiListOf(list.Get());
  if (native == nullptr) {
    if (reference->className.Empty()) {
      LogDirect(0, 5, "ui", "", "UiComboBox: the list reference names no class; the drop-down stays closed");
    } else {
      LogDirect(0, 5, "ui", "", "UiComboBox: the list class '%s' makes no list; the drop-down stays closed",
                reference->className.CStr());
    }
    return UiValue();
  }
  // Stored before the items are set, so DropList and GetRows already find the new list while it
  // loads.
  dropList = list;
  // The returned promise is dropped: if the list refuses the items, its display object is still
  // handed back and the drop-down opens without them.
  native->SetItems(items);
  return native->displayValue;
}

// The order matters: the closing script runs while dropList is still set and can read the rows,
// then the list is told to discard itself, and only then is it let go. Calling this with nothing
// open does nothing, so OpenList can call it unconditionally.
void UiComboBox::CloseList() {
  if (DropList() == nullptr) return;
  InvokeWidgetMember(this, GetUiComboBoxTable(), ClosingMember, 0, nullptr);
  // A second reference keeps the list alive through the discard call, even if a script changes
  // dropList meanwhile.
  const ScriptRef list = dropList;
  InvokeScriptByHash(list.Get(), UiDiscardFunction, 0, nullptr);
  dropList.Reset();
}

// The field is updated before the script runs, so reading the property and using the argument give
// the same index. It is not sent back, as it came from the movie.
void UiComboBox::OnSelect(const UiValue* args, uint32_t count) {
  selectedIndex = ReadEventIndex(args, count);
  ScriptValue argv[1] = {ScriptValue::FromInt(selectedIndex)};
  InvokeWidgetMember(this, GetUiComboBoxTable(), SelectMember, 1, argv);
}

void UiComboBox::OnAttached() {
  UiElement::OnAttached();
  using Call = UiElementEventHandler::CallOperation;
  // The first three plain events map to PlainMembers by position; the fourth has a member of its
  // own, so that array has one entry fewer than N::ComboPlain.
  const struct {
    const char* name;
    Call call;
  } rows[] = {
      {N::ComboSelect, [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiComboBox*>(t)->OnSelect(a, c); }},
      {N::ComboPlain[0],
       [](UiElement* t, const UiValue*, uint32_t) { PostElementEvent(t, GetUiComboBoxTable(), PlainMembers[0]); }},
      {N::ComboPlain[1],
       [](UiElement* t, const UiValue*, uint32_t) { PostElementEvent(t, GetUiComboBoxTable(), PlainMembers[1]); }},
      {N::ComboPlain[2],
       [](UiElement* t, const UiValue*, uint32_t) { PostElementEvent(t, GetUiComboBoxTable(), PlainMembers[2]); }},
      {N::ComboPlain[3],
       [](UiElement* t, const UiValue*, uint32_t) { PostElementEvent(t, GetUiComboBoxTable(), OpenedMember); }},
      {N::ComboRows[0],
       [](UiElement* t, const UiValue* a, uint32_t c) {
         // Only -1 is filtered here. Unlike UiList, the combo does not compare the index with its
         // items, so a script must expect one past their end.
         const int32_t index = ReadEventIndex(a, c);
         if (index != -1) PostElementEventInt(t, GetUiComboBoxTable(), RowMembers[0], index);
       }},
      {N::ComboRows[1],
       [](UiElement* t, const UiValue* a, uint32_t c) {
         const int32_t index = ReadEventIndex(a, c);
         if (index != -1) PostElementEventInt(t, GetUiComboBoxTable(), RowMembers[1], index);
       }},
      {N::ComboRows[2],
       [](UiElement* t, const UiValue* a, uint32_t c) {
         const int32_t index = ReadEventIndex(a, c);
         if (index != -1) PostElementEventInt(t, GetUiComboBoxTable(), RowMembers[2], index);
       }},
      {N::ComboOpen,
       [](UiElement* t, const UiValue* a, uint32_t c) {
         // The movie reads its answer from the event object.
         const UiValue list = static_cast<UiComboBox*>(t)->OpenList();
         // Without a list the two answers differ: this member is set to undefined, while the
         // call's result is null.
         if (a != nullptr && c > 0) a[0].SetMember(N::ComboAnswer, list);
         // And as the call's result, null without a list.
         if (UiValue* result = CurrentUiEventResult()) *result = list.IsLive() ? list : UiValue::Null();
       }},
      {N::ComboClose, [](UiElement* t, const UiValue*, uint32_t) { static_cast<UiComboBox*>(t)->CloseList(); }},
  };
  // Registered ahead of the early return below, so a combo without a list reference still reports
  // its movie's events.
  for (const auto& row : rows)
    AddElementEventHandler(handlers, this, row.name, UiHandlerRegistration::Method, row.call);
  // Without a list reference the combo opens nothing and sends nothing.
  const UiWidgetDescriptor* list = descriptor != nullptr ? descriptor->itemRef.get() : nullptr;
  // This also skips the texts, the visible row count, the flag and the field binding at the end.
  if (list == nullptr) return;
  // The references are nested: the combo's item reference describes the list, and that list's own
  // item reference describes its rows. The second symbol comes from the combo's descriptor
  // instead.
  listSymbol = ReferenceSymbol(list);
  if (!listSymbol.Empty()) displayValue.SetMember(N::ListSymbol, UiValue::String(listSymbol.View()));
  // The open list's rows: sent even when empty, so the movie drops an old one.
  itemSymbol = ReferenceSymbol(list->itemRef.get());
  displayValue.SetMember(W::SettingsText, UiValue::String(itemSymbol.View()));
  // The descriptor needs no null test any more, because the list reference that passed the check
  // above was read from it.
  secondSymbol = ReferenceSymbol(descriptor->secondRef.get());
  if (!secondSymbol.Empty()) displayValue.SetMember(N::SecondSymbol, UiValue::String(secondSymbol.View()));
  displayValue.SetMember(N::ResetMember, UiValue());
  // The selection, the second text and the first option stay the movie's
  // until a script sets them again: the movie's own selection is not
  // overwritten by the combo's starting index.
  SetTextA(textA);
  // An untouched combo sends the text "select", 5 visible rows and false for the second flag.
  SetVisibleRows(visibleRows);
  SetFlag(1, flags[1]);
  BindElementFields(GetScriptObject(), displayValue, isRoot != 0, false);
}

// ---------------------------------------------------------------------------
// Script classes

namespace {

using ListScript = NativeScriptClass<UiCountedClassTraits<UiList, UiList::ClassHash, &GetUiListTable, false>>;
using ComboScript =
    NativeScriptClass<UiCountedClassTraits<UiComboBox, UiComboBox::ClassHash, &GetUiComboBoxTable, false>>;

constexpr uint32_t Native = ScriptPropertyNativeAccessors;
// The first type is the result and the second the argument: the list's item call hands back a
// promise object, the combo's two calls return nothing.
constexpr ScriptSignatureChecker CheckPromiseObject = &CheckSignatureOf<expect::AnyObject, expect::AnyObject>;
constexpr ScriptSignatureChecker CheckVoidObject = &CheckSignatureOf<expect::Void, expect::AnyObject>;

// Adapts a native string setter to the script call. The argument is read first and Failed is
// checked before the setter runs, so an argument of the wrong kind leaves the widget unchanged;
// the other setters and methods below keep the same order.
template <class T, void (T::*Set)(const EngineString&)>
bool StringSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<T>(vm, self, argc, value, [](T* n, ScriptArguments& a) {
    const EngineString& v = a.String(0);
    if (!a.Failed()) (n->*Set)(v);
  });
}
// The promise from SetItems goes to the script even when it is already rejected; only a bad
// argument leaves the result unwritten.
bool ListItems(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiList, 1>(vm, self, argc, argv, [result](UiList* n, ScriptArguments& a) {
    ScriptRef array = a.ObjectRef(0);
    if (!a.Failed()) ReturnObject(result, n->SetItems(array));
  });
}
template <int32_t Which>
bool ListFlagGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiList>(vm, self, argc, value, [](UiList* n, ScriptValue* v) { ReturnBool(v, n->flags[Which]); });
}
template <int32_t Which>
bool ListFlagSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiList>(vm, self, argc, value, [](UiList* n, ScriptArguments& a) {
    const bool v = a.Bool(0);
    if (!a.Failed()) n->SetFlag(Which, v);
  });
}
// Goes through GetInt and so reads the movie's present value, whereas the flag getters return the
// native copy.
template <int32_t Which>
bool ListIntGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiList>(vm, self, argc, value, [](UiList* n, ScriptValue* v) { ReturnInt(v, n->GetInt(Which)); });
}
template <int32_t Which>
bool ListIntSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiList>(vm, self, argc, value, [](UiList* n, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    if (!a.Failed()) n->SetInt(Which, v);
  });
}
bool ListScrollGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiList>(vm, self, argc, value, [](UiList* n, ScriptValue* v) { ReturnFloat(v, n->GetScroll()); });
}
bool ListLimitGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiList>(vm, self, argc, value,
                          [](UiList* n, ScriptValue* v) { ReturnFloat(v, n->GetScrollLimit()); });
}
// One adapter serves both item calls, with the target method as template argument. The result
// parameter is unnamed because neither method returns anything.
template <void (UiComboBox::*Set)(const ScriptRef&)>
bool ComboArray(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiComboBox, 1>(vm, self, argc, argv, [](UiComboBox* n, ScriptArguments& a) {
    ScriptRef array = a.ObjectRef(0);
    if (!a.Failed()) (n->*Set)(array);
  });
}
bool ComboRowsGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiComboBox>(vm, self, argc, value,
                              [](UiComboBox* n, ScriptValue* v) { ReturnObject(v, n->GetRows()); });
}
template <int32_t Which>
bool ComboFlagGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiComboBox>(vm, self, argc, value,
                              [](UiComboBox* n, ScriptValue* v) { ReturnBool(v, n->flags[Which]); });
}
template <int32_t Which>
bool ComboFlagSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiComboBox>(vm, self, argc, value, [](UiComboBox* n, ScriptArguments& a) {
    const bool v = a.Bool(0);
    if (!a.Failed()) n->SetFlag(Which, v);
  });
}

// The 20 slots are 9 event members, 1 method and 10 properties. Adding an entry means raising the
// number both here and in GetUiListTable.
void BuildListTable(ScriptBindingTableOf<20>& t) {
  AddUiRows(
      t,
      {UiList::RowCreatedMember, UiList::PressAMember, UiList::PressBMember, UiList::RowEventMembers[0],
       UiList::RowEventMembers[1], UiList::RowEventMembers[2], UiList::SelectionNowMember, UiList::SelectionMember,
       UiList::ScrollMember},
      {{0xe716f224u, &ListItems, CheckPromiseObject}},
      {
          {0x28a28362u, &UiObjectFieldGet<&UiList::rows>, &UiObjectFieldSet<&UiList::rows>, ScriptPropertyPlainField},
          {0xe06bbadfu, &UiIntFieldGet<&UiList::selectedIndex>, &UiIntSet<&UiList::SetSelectedIndex>, Native},
          {0xfdd823e7u, &ListFlagGet<0>, &ListFlagSet<0>, Native},
          {0xd1acd444u, &ListIntGet<0>, &ListIntSet<0>, Native},
          {0x2b4e88dau, &ListIntGet<1>, &ListIntSet<1>, Native},
          {0xf3c6c11bu, &ListScrollGet, &UiFloatSet<&UiList::SetScroll>, Native},
          {0x74fa0685u, &ListLimitGet, &RejectPropertyWrite, ScriptPropertyReadOnly},
          {0x16c142bdu, &ListFlagGet<1>, &ListFlagSet<1>, Native},
          {0xfbc938ccu, &ListFlagGet<2>, &ListFlagSet<2>, Native},
          {0x6d79f5abu, &UiObjectFieldGet<&UiList::scalars>, &UiObjectSet<&UiList::SetScalars>, Native},
      });
}

// The 18 slots are 9 event members, 2 methods and 7 properties, and GetUiComboBoxTable has to
// agree. Rows are read-only here because they belong to the open list, while a UiList exposes its
// own as a plain field.
void BuildComboTable(ScriptBindingTableOf<18>& t) {
  AddUiRows(
      t,
      {UiComboBox::SelectMember, UiComboBox::PlainMembers[0], UiComboBox::PlainMembers[1], UiComboBox::PlainMembers[2],
       UiComboBox::RowMembers[0], UiComboBox::RowMembers[1], UiComboBox::RowMembers[2], UiComboBox::OpenedMember,
       UiComboBox::ClosingMember},
      {
          {0xe716f224u, &ComboArray<&UiComboBox::SetItemStrings>, CheckVoidObject},
          {0x9c543138u, &ComboArray<&UiComboBox::SetItemObjects>, CheckVoidObject},
      },
      {
          {0x28a28362u, &ComboRowsGet, &RejectPropertyWrite, ScriptPropertyReadOnly},
          {0xe06bbadfu, &UiIntFieldGet<&UiComboBox::selectedIndex>, &UiIntSet<&UiComboBox::SetSelectedIndex>, Native},
          {0x52589b07u, &UiStringFieldGet<&UiComboBox::textA>, &StringSet<UiComboBox, &UiComboBox::SetTextA>, Native},
          {0x6e3afbeau, &UiIntFieldGet<&UiComboBox::visibleRows>, &UiIntSet<&UiComboBox::SetVisibleRows>, Native},
          {0x9489346eu, &UiStringFieldGet<&UiComboBox::textB>, &StringSet<UiComboBox, &UiComboBox::SetTextB>, Native},
          {0xd6f5e73fu, &ComboFlagGet<0>, &ComboFlagSet<0>, Native},
          {0x4ec82ccbu, &ComboFlagGet<1>, &ComboFlagSet<1>, Native},
      });
}

}  // namespace

// The function-local static is constructed at the first call and then shared, so every event sent
// through the table gets the same pointer.
ScriptBindingTable* GetUiListTable() {
  static ScriptBindingTableOf<20> table(&BuildListTable);
  return &table;
}
ScriptBindingTable* GetUiComboBoxTable() {
  static ScriptBindingTableOf<18> table(&BuildComboTable);
  return &table;
}
void RegisterUiListClass() { ListScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiListClass(ScriptClass* scriptClass) { ListScript::Register(scriptClass); }
void UnregisterUiListClass() { ListScript::Release(); }
// OpenList and DropList depend on null for an object that is no UiList; that is how a wrong class
// in the list reference is noticed.
UiList* UiListOf(ScriptObject* object) { return CountedNativeOf<UiList>(object); }
void RegisterUiComboBoxClass() { ComboScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiComboBoxClass(ScriptClass* scriptClass) { ComboScript::Register(scriptClass); }
void UnregisterUiComboBoxClass() { ComboScript::Release(); }
UiComboBox* UiComboBoxOf(ScriptObject* object) { return CountedNativeOf<UiComboBox>(object); }

ClassRef UiListClass() { return ListScript::Handle().Get(); }
ClassRef UiComboBoxClass() { return ComboScript::Handle().Get(); }

}  // namespace engine
