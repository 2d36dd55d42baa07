/*
 * Holds runtime-side helpers that turn event arguments, display values and script objects into
 * what the widgets need. The event helpers look only at argument 0, while the text helpers read a
 * field's text and write it back to force a new layout, RefreshComponentText building on
 * RefreshDisplayText. The weak holder is apart from these: its count decides when the module's
 * global and the block are let go.
 */
#include "ui/elements/ui_widget_plumbing.h"

#include "engine/weak_ref.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_misc_widgets.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/elements/ui_widget_support.h"

namespace engine {

UiWeakHolder*& CurrentUiWeakHolder() {
  static UiWeakHolder* holder = nullptr;
  return holder;
}

void UiWeakHolder::Release(UiWeakHolder* holder) {
  // fetch_sub gives the count before the decrement, so 1 means this call dropped the last
  // reference. The acquire-release order makes the other owners' earlier writes visible before the
  // delete.
  if (holder == nullptr || holder->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  UiWeakHolder*& current = CurrentUiWeakHolder();
  // The global may already name another holder, which must stay.
  if (current == holder) current = nullptr;
  WeakRefBlock* block = holder->block;
  holder->block = nullptr;
  WeakRefBlock::Release(block);
  delete holder;
}

int32_t GetEventIndex(const UiValue* args, uint32_t count) {
  UiValue value;
  if (args == nullptr || count == 0 || !args[0].GetMember(UiWidgetNames::EventIndex, &value)) return -1;
  // An index stored as the int 3 gives 3, but one stored as a floating-point number gives -1.
  return value.Code() == UiInt || value.Code() == UiUInt ? value.data.i : -1;
}

bool CallEventMethod(const UiValue& value) {
  UiValue ignored;
  return value.Invoke(UiPlumbingNames::EventMethod, &ignored, nullptr, 0);
}

void ResolveMemberPath(const UiValue& start, std::string_view path, UiValue* out) {
  if (out == nullptr) return;
  const std::string_view separator(UiElementNames::PathSeparator);
  UiValue current = start;
  while (true) {
    // For a path of two parts, the first pass reads the first part from `start` and the second
    // reads the other from that result. Without a separator `end` is npos, and substr then takes
    // the whole rest. The part is copied into an EngineString because GetMember needs a terminated
    // name.
    const size_t end = path.find(separator);
    const EngineString name(path.substr(0, end));
    UiValue next;
    current.GetMember(name.CStr(), &next);
    current = next;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + separator.size());
  }
  *out = current;
}

UiElement* GetEventElement(const UiValue* args, uint32_t count) {
  if (args == nullptr || count == 0) return nullptr;
  return UiElement::FromDisplayValue(args[0]);
}

void SetXyzMembers(const float (&values)[3], const UiValue& target) {
  for (int i = 0; i < 3; ++i) target.SetMember(UiMovieViewNames::LayerMembers[i], UiValue::Number(values[i]));
}

uint32_t RefreshDisplayText(const UiValue& value) {
  EngineString text;
  bool markup = false;
  // The text is read before the interim one overwrites it, and `markup` keeps its form for both
  // writes. When no text can be read, the display stays untouched.
  if (value.ReadText(&text, &markup)) {
    value.ApplyText(UiPlumbingNames::InterimText, markup);
    value.ApplyText(text.View(), markup);
  }
  return value.Code();
}

bool RefreshComponentText(const UiValue& display) {
  if (!display.IsLive()) return false;
  UiValue inner;
  // A component without the inner field still gets its update call, and the result is true as
  // well.
  if (display.GetMember(UiWidgetNames::InnerText, &inner)) RefreshDisplayText(inner);
  UiValue ignored;
  display.Invoke(UiPlumbingNames::UpdateMethod, &ignored, nullptr, 0);
  return true;
}

ScriptObject* FindParentElement(ScriptObject* element) {
  return UiElementTools::LinkedElement(UiAnyElementOf(element));
}

ScriptObject* FindAncestorElement(ScriptObject* element) {
  return UiElementTools::OwningElement(UiAnyElementOf(element));
}

}  // namespace engine
