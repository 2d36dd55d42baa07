/*
 * Connects the widgets with the movie on one side and the script environment on the other. Values
 * go to the display through the Mirror functions and come back through the ReadBack functions,
 * both of which check that the display is live. Script members are either invoked at once or
 * posted to the virtual machine's event queue. Descriptors read from settings are turned into
 * script objects here, and script colours and style rules into values the movie takes.
 */
#include "ui/elements/ui_widget_support.h"

#include <string>

#include "engine/log.h"
#include "engine/math.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "ui/elements/ui_button_widgets.h"
#include "ui/elements/ui_cursor.h"
#include "ui/elements/ui_widget_plumbing.h"
#include "ui/elements/ui_input_element.h"
#include "ui/elements/ui_list_widgets.h"
#include "ui/script/ui_value_records.h"

namespace engine {

EngineString ReadSettingsText(const UiSettingsDocument& settings) {
  if (settings == nullptr) return EngineString();
  const MemberDocument* value = MemberDocument::GetMember(settings.get(), UiWidgetNames::SettingsKey);
  if (MemberDocument::GetType(value) != MemberType::String) return EngineString();
  return MemberDocument::GetString(value);
}

UiDescriptorRef WidgetDescriptorFromSettings(const UiSettingsDocument& settings, std::string_view widget) {
  EngineString error;
  UiDescriptorRef out = ReadWidgetDescriptor(settings.get(), &error);
  // A widget without settings also gets null, but with an empty error, so only a bad document is
  // logged.
  if (!error.Empty()) {
    // The name is a string_view and need not be terminated, so its length is passed to the format.
    LogDirect(0, 5, "ui", "", "%.*s: bad descriptor, nothing is made from it: %s", static_cast<int>(widget.size()),
              widget.data(), error.CStr());
  }
  return out;
}

// Works in a fixed order: build the class, create the object, hand over the descriptor, then load
// the symbol. Each early return gives an empty reference.
ScriptRef ResolveScriptReference(const UiDescriptorRef& reference, const UiElement* owner) {
  ScriptRef out;
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (reference == nullptr || reference->className.Empty() || environment == nullptr) return out;
  const ClassRef scriptClass = environment->BuildClass(reference->className.View());
  ScriptVm* vm = environment->Vm();
  if (scriptClass.Get() == nullptr || vm == nullptr) return out;
  // The result is not tested here; a failed creation leaves `out` without an object, and the
  // lookups below then find no element.
  vm->CreateObject(environment->ObjectAllocator(), scriptClass, &out);
  // The reference's own references serve what it makes; set before it shows.
  if (UiList* list = UiListOf(out.Get())) list->descriptor = reference;
  if (UiComboBox* combo = UiComboBoxOf(out.Get())) combo->descriptor = reference;
  if (UiMenu* container = UiMenuOf(out.Get())) container->descriptor = reference;
  UiElement* element = UiAnyElementOf(out.Get());
  const EngineString symbol = ReferenceSymbol(reference.get());
  if (owner != nullptr && element != nullptr && !symbol.Empty()) {
    // The view is set before Load, so the symbol is loaded with the owner's view in place. If the
    // owner has no view object, Load still runs with the view the element already has.
    if (ScriptObject* view = owner->viewObject.GetAs<ScriptObject>()) element->SetView(view);
    element->Load(symbol);
  }
  return out;
}

void MirrorBool(const UiValue& display, const char* member, bool value) {
  if (display.IsLive()) display.SetMember(member, UiValue::Bool(value));
}
void MirrorInt(const UiValue& display, const char* member, int32_t value) {
  if (display.IsLive()) display.SetMember(member, UiValue::Int(value));
}
void MirrorUInt(const UiValue& display, const char* member, uint32_t value) {
  if (display.IsLive()) display.SetMember(member, UiValue::UInt(value));
}
void MirrorNumber(const UiValue& display, const char* member, double value) {
  if (display.IsLive()) display.SetMember(member, UiValue::Number(value));
}
void MirrorString(const UiValue& display, const char* member, std::string_view value) {
  if (display.IsLive()) display.SetMember(member, UiValue::String(value));
}

int32_t ReadBackInt(const UiValue& display, const char* member, int32_t fallback) {
  UiValue value;
  if (!display.IsLive() || !display.GetMember(member, &value)) return fallback;
  // The fallback serves only a display that is not live or a member that cannot be read. With a
  // fallback of -1, a dead display gives -1, while a member holding a string gives 0.
  return value.Code() == UiInt ? value.data.i : 0;
}
bool ReadBackBool(const UiValue& display, const char* member) {
  UiValue value;
  return display.IsLive() && display.GetMember(member, &value) && value.Code() == UiBool && value.data.b;
}
float ReadBackNumber(const UiValue& display, const char* member) {
  UiValue value;
  float number = 0.0f;
  // A number no float holds reads as 0, as a member that is not a number.
  if (display.IsLive() && display.GetMember(member, &value) && value.Code() == UiNumber) number = value.AsFiniteFloat();
  return number;
}
bool ReadBackString(const UiValue& display, const char* member, EngineString* out) {
  UiValue value;
  // On failure `out` keeps its old text, so callers can preset a default.
  if (!display.IsLive() || !display.GetMember(member, &value) || value.Code() != UiString) return false;
  out->Assign(value.Text());
  return true;
}

bool InvokeDisplay(const UiValue& display, const char* method, const UiValue* args, uint32_t count, UiValue* out) {
  if (!display.IsLive()) return false;
  UiValue ignored;
  // Invoke is handed a place for the result even when the caller wants none.
  return display.Invoke(method, out != nullptr ? out : &ignored, args, count);
}

int32_t ReadEventIndex(const UiValue* args, uint32_t count) { return GetEventIndex(args, count); }

// The member number means something only together with its table, which maps it to the handle the
// virtual machine takes. Arguments go through as given, and the call has run by the time this
// returns.
bool InvokeWidgetMember(UiElement* element, ScriptBindingTable* table, uint32_t member, int32_t argc,
                        ScriptValue* argv) {
  if (element == nullptr || table == nullptr) return false;
  ScriptObject* self = element->GetScriptObject();
  ScriptVm* vm = ScriptVmOf(self);
  if (self == nullptr || vm == nullptr) return false;
  const uint32_t handle = table->MemberHandleOf(member);
  // A member the table cannot resolve gives InvalidMemberHandle and ends here without a call.
  return handle != InvalidMemberHandle && vm->InvokeMember(self, handle, argc, argv);
}

// Needs no binding table, since the function is found by its name hash. The script's own result is
// dropped; the return value tells only whether the call went through.
bool InvokeScriptByHash(ScriptObject* object, uint32_t nameHash, int32_t argc, ScriptValue* argv) {
  ScriptVm* vm = ScriptVmOf(object);
  if (object == nullptr || object->IsDestroyed() || vm == nullptr) return false;
  ScriptValue result;
  return vm->InvokeByHash(object, nameHash, argc, argv, &result);
}

namespace {
// The common part of the three Post functions: it finds the object, its machine and the member
// handle, then lets `post` queue the event with its own kind of payload. `post` runs before this
// returns, so the lambdas need no lifetime beyond the call.
template <class Post>
bool PostWith(UiElement* element, ScriptBindingTable* table, uint32_t member, Post post) {
  if (element == nullptr || table == nullptr) return false;
  ScriptObject* self = element->GetScriptObject();
  ScriptVm* vm = ScriptVmOf(self);
  if (vm == nullptr) return false;
  return post(&vm->EventQueue(), self, table->MemberHandleOf(member));
}
}  // namespace

bool PostWidgetTwoInts(UiElement* element, ScriptBindingTable* table, uint32_t member, int32_t a, int32_t b) {
  return PostWith(element, table, member, [a, b](ScriptEventQueue* q, ScriptObject* o, uint32_t h) {
    return PostScriptEventTwoInts(q, o, h, a, b);
  });
}
bool PostWidgetFloat(UiElement* element, ScriptBindingTable* table, uint32_t member, float value) {
  return PostWith(element, table, member, [value](ScriptEventQueue* q, ScriptObject* o, uint32_t h) {
    return PostScriptEventFloat(q, o, h, value);
  });
}
bool PostWidgetObject(UiElement* element, ScriptBindingTable* table, uint32_t member, ScriptObject* object) {
  return PostWith(element, table, member, [object](ScriptEventQueue* q, ScriptObject* o, uint32_t h) {
    return PostScriptEventObject(q, o, h, object);
  });
}

UiElement* UiAnyElementOf(ScriptObject* object) {
  // By the holder of the native part: an object of another class is never
  // read as an element.
  if (UiElement* e = CountedNativeOf<UiElement>(object)) return e;
  // Input elements and cursors are looked up under their own types, because the lookup goes by the
  // type of the native holder and not by the C++ base class. The widget classes come last, through
  // their table.
  if (UiElement* e = CountedNativeOf<UiInputElement>(object)) return e;
  if (UiElement* e = CountedNativeOf<UiCursor>(object)) return e;
  return UiWidgetElementOf(object);
}

// The channels {255, 128, 0, 255} pack to 0xFFFF8000.
uint32_t PackUiColour(const float (&c)[4]) {
  // Saturating: a script's channel that is no number or out of range has no
  // defined plain conversion.
  const auto channel = [](float v) { return static_cast<uint32_t>(SaturatingTrunc(v)) & 0xffu; };
  // Channels are cut, not clamped: 300 is 0x12C and leaves 0x2C, or 44. Red, green and blue need
  // the mask, or their high bits would spill into the neighbouring channel; for alpha the shift by
  // 24 drops them.
  return (static_cast<uint32_t>(SaturatingTrunc(c[3])) << 24) | (channel(c[0]) << 16) | (channel(c[1]) << 8) |
         channel(c[2]);
}

// Without a readable colour, a `noColour` of 255 gives 0xFFFFFFFF and one of 0 gives 0xFF000000.
uint32_t PackUiColourObject(ScriptObject* colour, float noColour) {
  float c[4] = {noColour, noColour, noColour, UiDefaultColourComponent};
  float read[4];
  // Read into a separate array, so a failed read cannot disturb the defaults in `c`.
  if (ReadScriptColour(ScriptRef(colour), read)) {
    for (int i = 0; i < 4; ++i) c[i] = read[i];
  }
  return PackUiColour(c);
}

void ApplyUiColour(const UiElement& element, const char* function, const UiValue& target, ScriptObject* colour,
                   float noColour) {
  UiView* context = element.GetDisplayContext();
  // The element's own display value only decides whether to go on; the colour goes to `target`,
  // which the caller chooses and which is passed as the first argument.
  if (!element.displayValue.IsLive() || context == nullptr) return;
  // The colour functions belong to the view's display value (its second
  // bound value), not to the movie's root.
  const UiValue& display = context->BoundValue(1).value;
  if (!display.IsLive()) return;
  const UiValue args[2] = {target, UiValue::UInt(PackUiColourObject(colour, noColour))};
  UiValue ignored;
  display.Invoke(function, &ignored, args, 2);
}

// Makes one sheet object in the movie, adds a style object to it for each usable rule, and
// attaches the sheet to the text object last, when its styles are complete.
int32_t ApplyTextStyleRules(const UiView* context, const UiValue& textObject, const ScriptRef& rules) {
  // The comparison relies on the order of the type codes: those below UiBool, null among them, are
  // no object to work on. The two CreateObject results below are tested the same way.
  if (textObject.Code() < UiBool || context == nullptr || context->Movie() == nullptr) return 0;
  UiMovie* movie = context->Movie();
  UiValue sheet = movie->CreateObject(UiWidgetNames::StyleSheetPath, nullptr, 0);
  if (sheet.Code() < UiBool) return 0;
  int32_t added = 0;
  ScriptObject* arrayObject = rules.Get();
  if (arrayObject != nullptr && !arrayObject->IsDestroyed()) {
    // The count is read again for every element: a rule's movie call may
    // reach script code that changes the array.
    for (int32_t i = 0;; ++i) {
      // The array is looked up anew along with its count, so no pointer from an earlier pass is
      // used after a movie call. The loop ends when the array is gone or has shrunk to `i`
      // elements or fewer.
      const ScriptArray* array = GetScriptArray(rules);
      if (array == nullptr || i >= array->Count()) break;
      // Kept in a local for the whole pass, because `rule` points to data belonging to this
      // object.
      const ScriptRef element = array->At(i).ToObjectRef();
      const UiTextStyleRule* rule = UiTextStyleRuleOf(element.Get());
      // A skipped rule does not stop the rest: of three rules where the second has no name, two
      // are added and the result is 2.
      if (rule == nullptr || rule->name.Empty()) continue;
      UiValue style = movie->CreateObject(UiWidgetNames::StyleObjectPath, nullptr, 0);
      if (style.Code() <= UiNull) continue;
      style.SetMember(UiWidgetNames::StyleSecondValueMember, UiValue::String(rule->secondValue.View()));
      // Only the first value has a default. An empty second value is written to the style as an
      // empty string.
      style.SetMember(UiWidgetNames::StyleFirstValueMember,
                      UiValue::String(rule->firstValue.Empty() ? std::string_view(UiWidgetNames::DefaultStyleValue)
                                                               : rule->firstValue.View()));
      // The rule's name is the key under which the sheet files the style.
      const UiValue args[2] = {UiValue::String(rule->name.View()), style};
      UiValue ignored;
      sheet.Invoke(UiWidgetNames::StyleSheetAddMethod, &ignored, args, 2);
      ++added;
    }
  }
  // Reached without usable rules too: a null or destroyed array attaches an empty sheet in place
  // of the earlier one and returns 0.
  textObject.SetMember(UiWidgetNames::TextStyleSheetMember, sheet);
  return added;
}

}  // namespace engine
