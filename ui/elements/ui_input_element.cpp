/*
 * Links one display object's movie events to script members and native click handlers. OnAttached
 * registers handlers whose small call functions forward to the event methods; roll, button and
 * text events are posted to the script queue, while OnInputEvent calls the script at once and
 * reads its answer back. Keys go the other way, from OfferKeyEvent to the movie root's navigation
 * method. Native click-handler lists sit in a mutex-guarded map keyed by element address, so the
 * destructor has to remove the entry.
 */
#include "ui/elements/ui_input_element.h"

#include <mutex>
#include <unordered_map>

#include "engine/math.h"
#include "engine/script/binding_table.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "script/events/script_events.h"
#include "ui/script/ui_value_records.h"
#include "ui/ui_shared.h"
#include "ui/widgets/ui_input_names.h"
#include "ui/world/ui_field_binding.h"

namespace engine {

namespace {

// The cast is unchecked: it holds because these call functions are registered by UiInputElement
// alone, with itself as the target.
UiInputElement* AsInput(UiElement* e) { return static_cast<UiInputElement*>(e); }

// The event's button member when it is an unsigned (or non-negative) int,
// else 0.
uint32_t ReadButton(const UiValue* args, uint32_t count) {
  // An event without a usable button counts as button 0: a missing member, Int -1 and a UiNumber
  // of 1.0 all read as 0, while Int 1 and UInt 1 read as 1.
  UiValue value;
  if (count == 0 || args == nullptr || !args[0].GetMember(UiInputElementNames::Button, &value)) return 0;
  if (value.Code() == UiUInt) return value.data.u;
  if (value.Code() == UiInt && value.data.i >= 0) return static_cast<uint32_t>(value.data.i);
  return 0;
}

bool ReadBool(const UiValue& object, const char* member) {
  UiValue value;
  return object.GetMember(member, &value) && value.Code() == UiBool && value.data.b;
}

EngineString ReadText(const UiValue& object, const char* member) {
  UiValue value;
  if (!object.GetMember(member, &value) || value.Code() != UiString) return EngineString();
  return EngineString(value.Text());
}

void Acknowledge(const UiValue& event) {
  UiValue result;
  event.Invoke(UiInputElementNames::Acknowledge, &result, nullptr, 0);
}

// Handler call operations of the class.
void OnRollOver(UiElement* e, const UiValue*, uint32_t) { PostElementEvent(e, GetUiInputElementTable(), UiInputElement::RollOverMember); }
void OnRollOut(UiElement* e, const UiValue*, uint32_t) { PostElementEvent(e, GetUiInputElementTable(), UiInputElement::RollOutMember); }
void OnText(UiElement* e, const UiValue*, uint32_t) { AsInput(e)->OnTextEvent(); }
void OnPressA(UiElement* e, const UiValue* a, uint32_t n) { AsInput(e)->OnKindEventA(a, n); }
void OnPressB(UiElement* e, const UiValue* a, uint32_t n) { AsInput(e)->OnKindEventB(a, n); }
void OnInput(UiElement* e, const UiValue* a, uint32_t n) { AsInput(e)->OnInputEvent(a, n); }
void OnClick(UiElement* e, const UiValue* a, uint32_t n) { AsInput(e)->OnClickEvent(a, n); }
void OnPointer(UiElement* e, const UiValue* a, uint32_t n) { AsInput(e)->OnPointerEvent(a, n); }

struct AttachRow {
  const char* name;
  UiElementEventHandler::CallOperation call;
};
// OnAttached registers these in row order. AddElementEventHandler skips a name already in the
// list, so attaching again adds no second copy.
constexpr AttachRow AttachRows[] = {
    {UiInputElementNames::RollOver, &OnRollOver}, {UiInputElementNames::RollOut, &OnRollOut},
    {UiInputElementNames::TextChange, &OnText},   {UiInputElementNames::PressA, &OnPressA},
    {UiInputElementNames::PressB, &OnPressB},     {UiInputElementNames::Input, &OnInput},
};

// The click-handler lists live outside the elements, keyed by address;
// an element's entry goes with it, so a new element at that address starts
// with no handlers.
struct ClickHandlerMap {
  std::mutex lock;
  std::unordered_map<const UiInputElement*, std::unique_ptr<UiClickHandlerList>> lists;
};
ClickHandlerMap& ClickHandlers() {
  static ClickHandlerMap map;
  return map;
}

}  // namespace

UiInputElement::~UiInputElement() {
  ReleaseSecondaryHandler();
  // Declared outside the locked block so the list outlives the guard. If a released handler ends
  // another UiInputElement, this destructor runs again and locks the same non-recursive mutex,
  // which must be free by then.
  std::unique_ptr<UiClickHandlerList> list;
  {
    ClickHandlerMap& map = ClickHandlers();
    std::lock_guard<std::mutex> guard(map.lock);
    auto it = map.lists.find(this);
    if (it != map.lists.end()) {
      list = std::move(it->second);
      map.lists.erase(it);
    }
  }
  // The handlers are released outside the lock: one may own an element.
  list.reset();
}

// Switching the primary handler off hides the list without dropping its entries; switching it on
// again gives back the same list. The lock covers the map, not the contents of the returned list.
UiClickHandlerList* UiInputElement::GetClickHandlers() {
  if (primaryHandlerWanted == 0) return nullptr;
  ClickHandlerMap& map = ClickHandlers();
  std::lock_guard<std::mutex> guard(map.lock);
  std::unique_ptr<UiClickHandlerList>& list = map.lists[this];
  if (list == nullptr) list = std::make_unique<UiClickHandlerList>();
  return list.get();
}

void UiInputElement::PostMember(uint32_t member) { PostElementEvent(this, GetUiInputElementTable(), member); }

void UiInputElement::OnAttached() {
  if (isRoot == 0) {
    for (const AttachRow& row : AttachRows) {
      AddElementEventHandler(handlers, this, row.name, UiHandlerRegistration::Method, row.call);
    }
    // Runs the setter again with the stored flag: a request made before the attach was only
    // recorded and gets its handler here.
    SetPrimaryHandler(primaryHandlerWanted != 0);
  }
  UiElement::OnAttached();
  BindElementFields(GetScriptObject(), displayValue, isRoot != 0, false);
  // Re-made when it was last switched on.
  if (secondaryWanted != 0) SetSecondaryHandler(true);
  if (isRoot == 0) {
    SetSecondBoolMember(secondBool != 0);
    SetBoolMember(firstBool != 0);
  }
}

// Switching off only clears the flag: a handler already made stays registered, while
// GetClickHandlers starts to return null. Switching on twice still leaves one handler, since the
// name is already listed.
void UiInputElement::SetPrimaryHandler(bool value) {
  primaryHandlerWanted = value ? 1 : 0;
  if (!IsAttached() || !value) return;
  AddElementEventHandler(handlers, this, UiInputElementNames::Primary, UiHandlerRegistration::Method, &OnClick);
}

// Before the attach a call changes nothing, not even secondaryWanted. Once attached, the flag
// records the last switch; ReleaseSecondaryHandler does not touch it, so after a release made
// elsewhere the next OnAttached makes the handler again.
void UiInputElement::SetSecondaryHandler(bool value) {
  if (!IsAttached() || value == HasSecondaryHandler()) return;
  secondaryWanted = value ? 1 : 0;
  if (!value) {
    ReleaseSecondaryHandler();
    return;
  }
  secondaryHandler =
      new UiElementEventHandler(UiInputElementNames::Secondary, this, UiHandlerRegistration::Method, &OnPointer);
  secondaryHandler->Attach();
}

// The field is cleared first, so a nested call finds null and returns. Detach comes before Orphan,
// which nulls the element the handler was registered on, and Release comes last because it may
// free the handler.
void UiInputElement::ReleaseSecondaryHandler() {
  if (secondaryHandler == nullptr) return;
  UiElementEventHandler* handler = secondaryHandler;
  secondaryHandler = nullptr;
  handler->Detach();
  handler->Orphan();
  handler->Release();
}

void UiInputElement::ApplyText(const EngineString& text, bool asMarkup) {
  if (!IsAttached()) return;
  UiRootUpdateScope bracket(isRoot != 0);
  displayValue.ApplyText(text.View(), asMarkup);
}
void UiInputElement::ApplyNumber(int32_t number, bool play) {
  if (!IsAttached()) return;
  UiRootUpdateScope bracket(isRoot != 0);
  displayValue.ApplyFrameNumber(static_cast<int32_t>(static_cast<uint32_t>(number)), play);
}
void UiInputElement::ApplyTextA(const EngineString& text) { ApplyText(text, false); }
void UiInputElement::ApplyTextB(const EngineString& text) { ApplyText(text, true); }
void UiInputElement::ApplyNumberA(int32_t number) { ApplyNumber(number, false); }
void UiInputElement::ApplyNumberB(int32_t number) { ApplyNumber(number, true); }

// Returns whether the key was used. Codes 37 to 40 are left, up, right and down, and 9 is Tab. Tab
// and arrows across the axis are swallowed without a move: with navAxis 0, code 37 gives direction
// 0 and returns true, code 40 gives 1 and asks the movie, and code 65 returns false.
bool UiInputElement::OfferKeyEvent(const UiKeyEvent& event, const UiValue& eventValue) {
  if (isRoot != 0 || navEnabled == 0) return false;
  const uint32_t code = event.keyCode;
  const bool consumed = code == 9 || (code >= 37 && code <= 40);
  int32_t direction = 0;
  if (navAxis != 0) {
    direction = code == 37 ? -1 : code == 39 ? 1 : 0;
  } else {
    direction = code == 38 ? -1 : code == 40 ? 1 : 0;
  }
  if (direction == 0) return consumed;
  // From here the movie decides: a missing context or root value, a failed call or a result other
  // than true returns false.
  UiView* context = GetDisplayContext();
  if (context == nullptr || !UiValue::IsDefined(context->RootValue())) return false;
  // navMode 1 picks "wrap", 2 picks "clamp" and any other value picks "free", so the index stays
  // within the three names.
  const char* mode = UiInputElementNames::NavModes[navMode == 1 ? 0 : navMode == 2 ? 1 : 2];
  UiValue args[4] = {displayValue, eventValue, UiValue::Int(direction), UiValue()};
  UiValue::AssignStringPointer(&args[3], mode);
  UiValue result;
  return context->RootValue().Invoke(UiInputElementNames::Navigate, &result, args, 4) && result.Code() == UiBool &&
         result.data.b;
}

void UiInputElement::OnClickEvent(const UiValue* args, uint32_t count) {
  const uint32_t button = ReadButton(args, count);
  if (button == 0) PostMember(ClickMember);
  if (button == 1) PostMember(SecondClickMember);
}

// Posts the general member first, then the one for the button: button 1 gives PressAMember, then
// PressA1Member. Higher buttons post nothing.
void UiInputElement::OnKindEventA(const UiValue* args, uint32_t count) {
  const uint32_t button = ReadButton(args, count);
  if (button > 1) return;
  PostMember(PressAMember);
  PostMember(button == 0 ? PressA0Member : PressA1Member);
}

void UiInputElement::OnKindEventB(const UiValue* args, uint32_t count) {
  const uint32_t button = ReadButton(args, count);
  if (button > 1) return;
  PostMember(PressBMember);
  PostMember(button == 0 ? PressB0Member : PressB1Member);
}

void UiInputElement::OnTextEvent() {
  PostElementEventString(this, GetUiInputElementTable(), TextMember, GetReadOnlyText().View());
  UiClickHandlerList* list = GetClickHandlers();
  if (list == nullptr) return;
  // A copy: a handler may append to the list or drop the element's last
  // holder of another handler while the calls run. One that ends the
  // element (a screen closing) ends the calls.
  const UiClickHandlerList calls = *list;
  // Copied to the stack because a handler may destroy this element; the test before each call must
  // not read a member of it.
  const WeakRef self = weakSelf;
  for (const std::shared_ptr<UiClickHandler>& handler : calls) {
    ScriptObject* object = self.GetAs<ScriptObject>();
    if (object == nullptr || object->IsDestroyed()) return;
    if (handler != nullptr) handler->OnClicked(this);
  }
}

void UiInputElement::OnPointerEvent(const UiValue* args, uint32_t count) {
  if (count == 0 || args == nullptr) return;
  const UiValue& event = args[0];
  const uint32_t button = ReadButton(args, count);
  if (button == 0 && ReadEventKind(event) == 2) Acknowledge(event);
  UiValue target;
  if (button == 1 && event.GetMember(UiInputElementNames::Target, &target) && target.IsDisplayObject() &&
      UiElement::FromDisplayValue(target) == this) {
    PostMember(SecondClickMember);
  }
}

// Calls the script directly instead of posting, because the answer is needed before returning: the
// script may set handled on the boxed record, and the flag then goes back to the movie's event.
// Without a data member the script is not called.
void UiInputElement::OnInputEvent(const UiValue* args, uint32_t count) {
  if (count == 0 || args == nullptr) return;
  const UiValue& event = args[0];
  if (ReadEventKind(event) == 3) return;
  UiValue data;
  if (!event.GetMember(UiInputElementNames::Data, &data)) return;
  UiInputEventRecord record;
  // The handled flag sits on the event itself, the other values on its data object. A missing or
  // wrongly typed member gives an empty text, a false flag or the record's default number.
  record.handled = ReadBool(event, UiInputElementNames::Handled);
  record.text = ReadText(data, UiInputElementNames::DataText);
  UiValue number;
  if (data.GetMember(UiInputElementNames::DataNumber, &number) &&
      (number.Code() == UiInt || number.Code() == UiUInt || number.Code() == UiNumber)) {
    record.number = SaturatingTrunc(number.AsNumber());
  }
  record.detailText = ReadText(data, UiInputElementNames::DataDetail);
  record.inputCode = UiInputNameCode(ReadText(data, UiInputElementNames::DataName).View());
  record.flagA = ReadBool(data, UiInputElementNames::DataFlags[0]);
  record.flagB = ReadBool(data, UiInputElementNames::DataFlags[1]);
  record.flagC = ReadBool(data, UiInputElementNames::DataFlags[2]);

  ScriptRef boxed;
  if (!BoxUiInputEventRecord(&boxed, record)) return;
  ScriptObject* self = GetScriptObject();
  ScriptVm* vm = ScriptVmOf(self);
  if (vm != nullptr && self != nullptr) {
    ScriptValue argument;
    argument.SetObject(boxed.Get());
    vm->InvokeMember(self, GetUiInputElementTable()->MemberHandleOf(InputMember), 1, &argument);
  }
  // The boxed record is the one the script was given, so the answer is read there and not from the
  // local record.
  const UiInputEventRecord* after = UiInputEventRecordOf(boxed.Get());
  if (after != nullptr && after->handled) {
    SetMemberBool(event, UiInputElementNames::Handled, true);
    Acknowledge(event);
  }
}

// Fields that cannot be read, or that hold null or no object, are skipped. Two marked fields
// holding the same object give two visits, so a visit has to bear repeating.
void UiInputElement::ForEachMarked(MarkedVisit visit, void* context) {
  if (isRoot != 0) return;
  ScriptObject* self = GetScriptObject();
  const ClassLayout* layout = platform::FindLayout(ScriptVm::ClassOfObject(self));
  if (layout == nullptr) return;
  for (int32_t i = 0; i < layout->MemberCount(); ++i) {
    const MemberInfo* member = layout->Member(static_cast<uint32_t>(i));
    if (member == nullptr || !member->IsData() || member->Attribute(UiBoundFieldAttribute) == nullptr) continue;
    // A visit may write fields: each value is read afresh and held.
    ScriptValue held;
    if (platform::GetField(self, static_cast<uint32_t>(i), &held) != 0) continue;
    ScriptObject* object = held.AsObject();
    if (object == nullptr) continue;
    visit(context, object, BoundElementOf(object));
  }
}

ScriptRef UiInputElement::CollectMarkedElements() {
  ScriptRef array;
  // A root element returns the null reference here; another element with no marked objects returns
  // an empty array.
  if (isRoot != 0 || !NewScriptArray(&array, ScriptType::Object("UiElement"))) return array;
  ScriptArray* payload = GetScriptArray(array);
  // Each element's own script object: a marked field holding an object of
  // another class adds nothing.
  ForEachMarkedElement([payload](ScriptObject*, UiElement* element) {
    ScriptObject* object = element != nullptr ? element->GetScriptObject() : nullptr;
    if (payload != nullptr && object != nullptr) payload->PushBack(ScriptValue::FromObject(object));
  });
  return array;
}

void UiInputElement::ApplyMarkedA() {
  ForEachMarkedElement([](ScriptObject*, UiElement* element) {
    if (element != nullptr) element->SetThirdBoolMember(true);
  });
}

void UiInputElement::ApplyMarkedB() {
  ForEachMarkedElement([](ScriptObject*, UiElement* element) {
    if (element != nullptr) element->SetThirdBoolMember(false);
  });
}

}  // namespace engine
