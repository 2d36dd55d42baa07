/*
 * Walks a script object's class layout and ties its marked element fields to display objects found
 * by path under a parent display value. BindElementFields resolves the path, creates and stores a
 * missing element, checks its class through BoundElementOf and attaches it; attaching can bind
 * that element's own fields, so a per-thread depth counter bounds the recursion. The remaining
 * functions read or write single members and bracket root changes with hooks.
 */
#include "ui/world/ui_field_binding.h"

#include <cstring>

#include "engine/math.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_button_widgets.h"
#include "ui/elements/ui_input_element.h"
#include "ui/elements/ui_list_widgets.h"
#include "ui/elements/ui_misc_widgets.h"
#include "ui/elements/ui_small_widgets.h"
#include "ui/elements/ui_text_widgets.h"
#include "ui/elements/ui_widget_plumbing.h"
#include "ui/elements/ui_widget_support.h"

namespace engine {

namespace {

// The element classes whose natives the binding reads. An object of any
// other class is never read as an element.
using ElementClassOf = ClassRef (*)();
constexpr ElementClassOf kElementClasses[] = {
    &UiElementClass,       &UiInputElementClass, &UiTextFieldClass,       &UiTextAreaClass,
    &UiButtonClass,        &UiLabelClass,        &UiMenuClass,            &UiMenuItemClass,
    &UiListClass,          &UiComboBoxClass,     &UiOptionStepperClass,   &UiSliderClass,
    &UiAnchoredWidgetClass, &UiContentLoaderClass,
};

bool IsElementClass(const ScriptClass* scriptClass) {
  if (scriptClass == nullptr) return false;
  for (ElementClassOf classOf : kElementClasses) {
    const ClassRef known = classOf();
    // An empty class ref is passed over, so an element class that is not available matches
    // nothing; derived classes match through their base.
    if (known && platform::ClassIsA(scriptClass, known.Get())) return true;
  }
  return false;
}

bool SameText(const char* a, const char* b) {
  // strcmp needs non-null arguments, so a null name compares as the empty string.
  return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// The first attribute of the binding name on the member, in order.
const ScriptAttribute* BindingAttribute(const MemberInfo& member) {
  for (const ScriptAttribute& attribute : member.attributes) {
    if (SameText(attribute.name.CStr(), UiBoundFieldAttribute)) return &attribute;
  }
  return nullptr;
}

thread_local int32_t t_bindingDepth = 0;

}  // namespace

UiElement* BoundElementOf(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  // The native is read through its own class's holder, so a widget's
  // element is found whatever its place among the element's bases.
  return IsElementClass(ScriptVm::ClassOfObject(object)) ? UiAnyElementOf(object) : nullptr;
}

UiValue ResolveDisplayPath(const UiValue& parent, std::string_view path) {
  if (path.empty()) return UiValue();
  // A part that names nothing gives an undefined value, and so does every
  // read after it: the path names a display object only when all its parts
  // lead to one.
  UiValue found;
  ResolveMemberPath(parent, path, &found);
  return found.IsLive() ? found : UiValue();
}

void BindElementFields(ScriptObject* object, const UiValue& parent, bool isRoot, bool keepPosition) {
  // The outermost call enters at depth 0 and the 32nd level at 31; a call that finds 32 returns
  // before touching any field.
  if (object == nullptr || object->IsDestroyed() || t_bindingDepth >= UiFieldBindingMaxDepth) return;
  ScriptClass* ownerClass = ScriptVm::ClassOfObject(object);
  const ClassLayout* layout = platform::FindLayout(ownerClass);
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (layout == nullptr) return;
  // Paired with the decrement after the loop: fields are skipped with continue, since a return in
  // between would leave the count raised and use up depth for later bindings on this thread.
  ++t_bindingDepth;
  for (int32_t i = 0; i < layout->MemberCount(); ++i) {
    const MemberInfo* member = layout->Member(static_cast<uint32_t>(i));
    if (member == nullptr || !member->IsData() || member->GetType().Kind() != ScriptTypeKind::Object) continue;
    const ScriptAttribute* attribute = BindingAttribute(*member);
    if (attribute == nullptr) continue;

    EngineString path;
    // With the arguments "a" and "b" the path is "b"; a last argument that is no string leaves it
    // empty, so the element is attached to an undefined value.
    if (attribute->values.empty()) {
      path = member->name;
    } else if (const EngineString* text = attribute->values.back().AsString()) {
      path = *text;
    }
    const UiValue child = ResolveDisplayPath(parent, path.View());

    ScriptValue held;
    if (platform::GetField(object, static_cast<uint32_t>(i), &held) != 0) continue;
    ScriptRef element(held.AsObject());
    // A missing or destroyed element is made anew from the field's declared type; a live one stays
    // and is only attached again.
    if (element.Get() == nullptr || element.Get()->IsDestroyed()) {
      element.Reset();
      ScriptClass* fieldClass = platform::ClassOfType(ownerClass->Vm(), member->GetType());
      if (environment == nullptr || fieldClass == nullptr) continue;
      environment->Vm()->CreateObject(environment->ObjectAllocator(), ClassRef::FromClass(fieldClass), &element);
      if (element.Get() == nullptr) continue;
      // Stored before attaching, so the owner's field already holds the element while its own
      // fields are bound.
      platform::SetField(object, static_cast<uint32_t>(i), ScriptValue::FromObject(element.Get()));
    }
    UiElement* bound = BoundElementOf(element.Get());
    if (bound == nullptr) continue;
    bound->isRoot = isRoot ? 1 : 0;
    bound->keepPosition = keepPosition ? 1 : 0;
    bound->Attach(child);
  }
  --t_bindingDepth;
}

float GetNumberMember(const UiValue& value, const char* member) {
  UiValue read;
  float number = 0.0f;
  if (value.GetMember(member, &read) && read.Code() == UiNumber) number = read.AsFiniteFloat();
  return number;
}

bool SetIntMember(const UiValue& value, const char* member, int32_t number) {
  return value.SetMember(member, UiValue::Int(number));
}

// The answer is true for a root element even with no hook installed. Hand it to End, which goes by
// this flag and not by isRoot, so a change of isRoot in between still leaves the pair matched.
bool UiRootChangeGuard::Begin(const UiElement* element) {
  if (element == nullptr || element->isRoot == 0) return false;
  if (UiElement::RootUpdateBeginHook != nullptr) UiElement::RootUpdateBeginHook();
  return true;
}

void UiRootChangeGuard::End(bool armed) {
  if (armed && UiElement::RootUpdateEndHook != nullptr) UiElement::RootUpdateEndHook();
}

}  // namespace engine
