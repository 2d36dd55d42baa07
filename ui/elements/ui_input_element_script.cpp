// The script class of UiInputElement (0x7863ef3d): 5 properties, 7 methods
// and 12 script members, in that order, and its registration.
#include "core/objects/script/part_script.h"
#include "engine/script/script_environment.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "ui/elements/ui_input_element.h"
#include "ui/elements/ui_thunks.h"

namespace engine {

namespace {

using UiInputElementScript =
    NativeScriptClass<UiCountedClassTraits<UiInputElement, UiInputElement::ClassHash, &GetUiInputElementTable, false>>;

// Answers from whether the handler exists, not from secondaryWanted, so it reads false until an
// attached element has made one.
bool SecondaryGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiInputElement>(vm, self, argc, value,
                                  [](UiInputElement* e, ScriptValue* v) { ReturnBool(v, e->HasSecondaryHandler()); });
}

// The method is a template argument, so each instantiation is a plain function the table can point
// to. The element is called only if reading the argument did not fail. ApplyTextA and ApplyTextB
// are virtual, so a derived class's override is reached.
template <void (UiInputElement::*Apply)(const EngineString&)>
bool ApplyTextThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiInputElement, 1>(vm, self, argc, argv, [](UiInputElement* e, ScriptArguments& a) {
    const EngineString& text = a.String(0);
    if (!a.Failed()) (e->*Apply)(text);
  });
}
// Same guard as ApplyTextThunk: after a failed argument the element is not called.
template <void (UiInputElement::*Apply)(int32_t)>
bool ApplyNumberThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiInputElement, 1>(vm, self, argc, argv, [](UiInputElement* e, ScriptArguments& a) {
    const int32_t number = a.Int(0);
    if (!a.Failed()) (e->*Apply)(number);
  });
}
// The lambda captures result because the thunk has to fill it; a root element hands back a null
// array.
bool CollectMarkedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiInputElement, 0>(vm, self, argc, argv, [result](UiInputElement* e, ScriptArguments&) {
    ReturnObject(result, e->CollectMarkedElements());
  });
}
template <void (UiInputElement::*Apply)()>
bool ApplyMarkedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiInputElement, 0>(vm, self, argc, argv, [](UiInputElement* e, ScriptArguments&) { (e->*Apply)(); });
}

using InputTable = ScriptBindingTableOf<24>;
// The first type is the return value, the rest are parameters, so a checker must match the thunk
// in its row: CheckArray stands for no arguments and an object returned.
constexpr ScriptSignatureChecker CheckVoidString = &CheckSignatureOf<expect::Void, expect::String>;
constexpr ScriptSignatureChecker CheckVoidInt = &CheckSignatureOf<expect::Void, expect::Int>;
constexpr ScriptSignatureChecker CheckArray = &CheckSignatureOf<expect::AnyObject>;
constexpr ScriptSignatureChecker CheckVoid = &CheckSignatureOf<expect::Void>;

void BuildTable(InputTable& t) {
  constexpr uint32_t Native = ScriptPropertyNativeAccessors;
  // The primary and secondary setters can create a handler, whereas navMode, navAxis and
  // navEnabled are just stored and take effect at the next OfferKeyEvent.
  const UiPropertyRow properties[] = {
      {0xb76a29a1u, &UiByteFieldGet<&UiInputElement::primaryHandlerWanted>, &UiBoolSet<&UiInputElement::SetPrimaryHandler>,
       Native},
      {0x9eef184fu, &UiIntFieldGet<&UiInputElement::navMode>, &UiIntSet<&UiInputElement::SetNavMode>, Native},
      {0x1ae6991eu, &UiIntFieldGet<&UiInputElement::navAxis>, &UiIntSet<&UiInputElement::SetNavAxis>, Native},
      {0xec12474bu, &SecondaryGet, &UiBoolSet<&UiInputElement::SetSecondaryHandler>, Native},
      {0x217e0195u, &UiByteFieldGet<&UiInputElement::navEnabled>, &UiByteFieldSet<&UiInputElement::navEnabled>,
       ScriptPropertyPlainField},
  };
  // The A and B rows differ in one flag: plain text or markup, a number without or with play,
  // marked elements switched on or off.
  const UiMethodRow methods[] = {
      {0x2d64e67fu, &ApplyTextThunk<&UiInputElement::ApplyTextA>, CheckVoidString},
      {0xa8370d80u, &ApplyTextThunk<&UiInputElement::ApplyTextB>, CheckVoidString},
      {0xef2b3f90u, &ApplyNumberThunk<&UiInputElement::ApplyNumberA>, CheckVoidInt},
      {0xed7f4fceu, &ApplyNumberThunk<&UiInputElement::ApplyNumberB>, CheckVoidInt},
      {0x0f6192e7u, &CollectMarkedThunk, CheckArray},
      {0x6ab3b392u, &ApplyMarkedThunk<&UiInputElement::ApplyMarkedA>, CheckVoid},
      {0x8fd5eb19u, &ApplyMarkedThunk<&UiInputElement::ApplyMarkedB>, CheckVoid},
  };
  const uint32_t members[] = {
      UiInputElement::InputMember,    UiInputElement::ClickMember,    UiInputElement::SecondClickMember,
      UiInputElement::PressAMember,   UiInputElement::PressBMember,   UiInputElement::PressA0Member,
      UiInputElement::PressB0Member,  UiInputElement::PressA1Member,  UiInputElement::PressB1Member,
      UiInputElement::RollOutMember,  UiInputElement::RollOverMember, UiInputElement::TextMember,
  };
  // One counter runs through all three loops: slots 0 to 4 are properties, 5 to 11 methods and 12
  // to 23 members, so InputMember gets 12 and TextMember 23. This fills the 24 slots of InputTable
  // exactly; a new row needs a larger table and shifts the slots after it.
  int32_t i = 0;
  for (const UiPropertyRow& row : properties) t.AddProperty(row.hash, row.getter, row.setter, row.flags, t.Slot(i++));
  for (const UiMethodRow& row : methods) t.AddMethod(row.hash, row.thunk, row.checker, t.Slot(i++));
  for (uint32_t member : members) t.AddMember(member, t.Slot(i++));
}

}  // namespace

// Constructed on the first call and the same object from then on, so the event methods and the
// script class work with one table.
ScriptBindingTable* GetUiInputElementTable() {
  static InputTable table(&BuildTable);
  return &table;
}

void RegisterUiInputElementClass() { UiInputElementScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiInputElementClass(ScriptClass* scriptClass) { UiInputElementScript::Register(scriptClass); }
void UnregisterUiInputElementClass() { UiInputElementScript::Release(); }
UiInputElement* UiInputElementOf(ScriptObject* object) { return UiInputElementScript::NativeOf(object); }
ClassRef UiInputElementClass() { return UiInputElementScript::Handle().Get(); }

}  // namespace engine
