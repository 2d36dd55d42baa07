/*
 * Binds the two icon classes to scripts and decides when an icon is displayed. Placement, range,
 * script hiding and the switch each store one flag, and ShouldDisplay joins them, so the calls
 * that set them may come in any order. The icon with an arrow runs the base behaviour first and
 * then passes placement and hiding on to a second icon, or asks that icon for the range answer.
 * The methods that pass calls on get it through Arrow(), which checks the chain of arrows afresh,
 * so the calls cannot run in a circle.
 */
#include "ui/hud/marker_icon.h"

#include "ui/elements/ui_thunks.h"
#include "ui/hud/map_constants.h"

namespace engine {

namespace {

// Answers with the script flag, not with what is on screen: an icon that is off the disc still
// reads false as long as SetHidden has not hidden it.
bool HiddenGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<MarkerIcon>(vm, self, argc, value,
                              [](MarkerIcon* i, ScriptValue* v) { ReturnBool(v, i->hiddenByScript != 0); });
}
// The arrow goes through SetArrow, which refuses an arrow leading back to
// the icon.
bool ArrowSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<MarkerIconWithArrow>(vm, self, argc, value, [](MarkerIconWithArrow* i, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    // A failed argument read leaves the arrow alone, while a null read without failure clears it.
    // The false that SetArrow returns for a refused arrow is dropped here.
    if (!a.Failed()) i->SetArrow(object);
  });
}
bool ArrowModeGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<MarkerIconWithArrow>(vm, self, argc, value,
                                       [](MarkerIconWithArrow* i, ScriptValue* v) { ReturnInt(v, i->arrowMode); });
}

using IconTable = ScriptBindingTableOf<2>;
void BuildIconTable(IconTable& t) {
  // outOfRange is worked out in UpdateRange, so a range written here takes effect at the next
  // distance update.
  t.AddProperty(0x7e6a57a0u, &UiFloatFieldGet<&MarkerIcon::range>, &UiFloatFieldSet<&MarkerIcon::range>,
                ScriptPropertyPlainField, t.Slot(0));
  // The setter goes through the virtual SetHidden, so the displayed flag is recomputed and an icon
  // with an arrow hides its arrow too.
  t.AddProperty(0x0b8e0624u, &HiddenGet, &UiBoolSet<&MarkerIcon::SetHidden>, ScriptPropertyNativeAccessors,
                t.Slot(1));
}
void BuildArrowIconTable(IconTable& t) {
  t.AddProperty(0x8edacc44u, &UiObjectFieldGet<&MarkerIconWithArrow::arrow>, &ArrowSet, ScriptPropertyPlainField,
                t.Slot(0));
  t.AddProperty(0xf8f38b2du, &ArrowModeGet, &UiIntSet<&MarkerIconWithArrow::SetArrowMode>,
                ScriptPropertyNativeAccessors, t.Slot(1));
}

using IconScript =
    NativeScriptClass<UiCountedClassTraits<MarkerIcon, MarkerIcon::ClassHash, &GetMarkerIconTable, false>>;
using ArrowIconScript = NativeScriptClass<
    UiCountedClassTraits<MarkerIconWithArrow, MarkerIconWithArrow::ClassHash, &GetMarkerIconWithArrowTable, false>>;

}  // namespace

ScriptBindingTable* GetMarkerIconTable() {
  static IconTable table(&BuildIconTable);
  return &table;
}
ScriptBindingTable* GetMarkerIconWithArrowTable() {
  static IconTable table(&BuildArrowIconTable);
  return &table;
}

void MarkerIconWithArrow::SetArrowMode(int32_t mode) { arrowMode = mode; }

MarkerIcon* MarkerIconOf(ScriptObject* object) {
  if (MarkerIcon* icon = CountedNativeOf<MarkerIcon>(object)) return icon;
  return CountedNativeOf<MarkerIconWithArrow>(object);
}

UiElement* MapElementOf(ScriptObject* object) {
  if (UiElement* element = CountedNativeOf<UiElement>(object)) return element;
  return MarkerIconOf(object);
}

void LoadMarkerIconClass(ScriptClass* scriptClass) { IconScript::Register(scriptClass); }
void LoadMarkerIconWithArrowClass(ScriptClass* scriptClass) { ArrowIconScript::Register(scriptClass); }
void ReleaseMarkerIconClass() { IconScript::Release(); }
void ReleaseMarkerIconWithArrowClass() { ArrowIconScript::Release(); }
void ReleaseMarkerIconClasses() {
  ReleaseMarkerIconClass();
  ReleaseMarkerIconWithArrowClass();
}
ClassRef MarkerIconClass() { return IconScript::Handle().Get(); }
ClassRef MarkerIconWithArrowClass() { return ArrowIconScript::Handle().Get(); }

// --- MarkerIcon ---------------------------------------------------------------

MarkerIcon::MarkerIcon() { isRoot = 1; }

bool MarkerIcon::ShouldDisplay() const {
  return placed != 0 && hiddenByScript == 0 && outOfRange == 0 && shown != 0;
}

void MarkerIcon::Refresh(bool force) {
  const bool display = ShouldDisplay();
  if (force || display != (visibleFlag != 0)) SetDisplayFlag(display);
}

void MarkerIcon::SetPlacement(const Float2& placement, bool isPlaced) {
  // placed starts at 0, so a new icon is not displayed until the first call with isPlaced true.
  placed = isPlaced ? 1 : 0;
  Refresh(false);
  // Unattached, the element keeps the position and pushes it at attach.
  SetX(placement.x);
  SetY(placement.y);
}

void MarkerIcon::UpdateRange(float distance, bool heightFar) {
  // heightFar decides alone and skips the distance test, so an icon in the NeverOutOfRange mode
  // still goes out of range by height.
  outOfRange = (heightFar || DistanceTest(distance)) ? 1 : 0;
  Refresh(false);
}

void MarkerIcon::SetHidden(bool hidden) {
  hiddenByScript = hidden ? 1 : 0;
  Refresh(false);
}

bool MarkerIcon::OwnUsesRange() const { return range > map_hud::MinDistance; }
bool MarkerIcon::OwnDistanceTest(float distance) const {
  // The limit lies MinDistance inside range. OwnUsesRange comes first because a range at or below
  // MinDistance would give a limit of zero or less, and every positive distance would count as too
  // far.
  return OwnUsesRange() && distance > range - map_hud::MinDistance;
}
bool MarkerIcon::UsesRange() const { return OwnUsesRange(); }
bool MarkerIcon::DistanceTest(float distance) const { return OwnDistanceTest(distance); }

void MarkerIcon::SetShown(bool on) {
  shown = on ? 1 : 0;
  SetDisplayFlag(ShouldDisplay());
}

void MarkerIcon::WriteLabel(std::string_view text) {
  if (!IsAttached()) {
    // Kept for OnAttached; text written while attached goes to the display value alone and leaves
    // label as it was.
    label.Assign(text);
    return;
  }
  if (!UiValue::IsDefined(displayValue)) return;
  const bool root = isRoot != 0;
  // The two hooks form a pair, so the return for an undefined value has to stand before the first
  // of them.
  if (root && RootUpdateBeginHook != nullptr) RootUpdateBeginHook();
  displayValue.SetText(text);
  if (root && RootUpdateEndHook != nullptr) RootUpdateEndHook();
}

void MarkerIcon::SetLabel(std::string_view text) { WriteLabel(text); }

void MarkerIcon::OnAttached() {
  UiElement::OnAttached();
  // Calls WriteLabel and not the virtual SetLabel, because an unplaced icon with an arrow would
  // hand its own kept text to the arrow.
  if (!label.Empty()) WriteLabel(label.View());
  Refresh(false);
}

// --- MarkerIconWithArrow ----------------------------------------------------------

bool MarkerIconWithArrow::LeadsBackHere(MarkerIcon* candidate) const {
  // The chain of arrows from the candidate, bounded: a chain that meets this
  // icon, or runs past the bound (a loop elsewhere), is refused.
  MarkerIcon* current = candidate;
  // If A already has the arrow B and B is offered A, step 0 looks at A and moves on to B, and step
  // 1 finds this icon and answers true. Up to 16 icons are looked at; a chain that goes on after
  // the sixteenth is treated as a loop.
  for (int32_t step = 0; step < MaxArrowChain; ++step) {
    if (current == this) return true;
    auto* withArrow = dynamic_cast<MarkerIconWithArrow*>(current);
    if (withArrow == nullptr) return false;
    // Reads the stored reference directly, since Arrow() runs this same check and could recurse
    // without end around a loop.
    current = MarkerIconOf(withArrow->arrow.Get());
    if (current == nullptr) return false;
  }
  return true;
}

bool MarkerIconWithArrow::SetArrow(ScriptObject* object) {
  // An object that is no icon gives a null candidate and is stored; Arrow() then answers null for
  // it.
  if (MarkerIcon* candidate = MarkerIconOf(object); candidate != nullptr && LeadsBackHere(candidate)) return false;
  arrow = ScriptRef(object);
  return true;
}

MarkerIcon* MarkerIconWithArrow::Arrow() const {
  MarkerIcon* icon = MarkerIconOf(arrow.Get());
  return icon != nullptr && !LeadsBackHere(icon) ? icon : nullptr;
}

void MarkerIconWithArrow::SetPlacement(const Float2& placement, bool isPlaced) {
  MarkerIcon::SetPlacement(placement, isPlaced);
  MarkerIcon* icon = Arrow();
  if (icon == nullptr) return;
  // Off the disc with arrowMode 1, arrowPlaced is true and the arrow takes the same placement and
  // is turned to it. Back inside the disc it becomes false, which takes the arrow off again.
  const bool arrowPlaced = !isPlaced && arrowMode != IconDecides;
  icon->SetPlacement(placement, arrowPlaced);
  if (arrowPlaced) icon->SetRotation(SignedAngle2D(map_hud::ArrowAxis, placement));
}

void MarkerIconWithArrow::SetHidden(bool hidden) {
  MarkerIcon::SetHidden(hidden);
  if (MarkerIcon* icon = Arrow()) icon->SetHidden(hidden);
}

bool MarkerIconWithArrow::UsesRange() const {
  MarkerIcon* icon = Arrow();
  if (icon == nullptr) return OwnUsesRange();
  switch (arrowMode) {
    case ArrowRange:
      return icon->UsesRange();
    case NeverOutOfRange:
      return false;
    // Covers IconDecides and also numbers outside the enum, since SetArrowMode stores what it is
    // given.
    default:
      return OwnUsesRange();
  }
}

bool MarkerIconWithArrow::DistanceTest(float distance) const {
  MarkerIcon* icon = Arrow();
  if (icon == nullptr) return OwnDistanceTest(distance);
  switch (arrowMode) {
    case ArrowRange:
      // The call is virtual, so an arrow that has an arrow of its own answers by its own mode.
      return icon->DistanceTest(distance);
    case NeverOutOfRange:
      return false;
    default:
      return OwnDistanceTest(distance);
  }
}

void MarkerIconWithArrow::SetLabel(std::string_view text) {
  MarkerIcon* icon = Arrow();
  // placed holds the last SetPlacement result and starts at 0, so a label set before the first
  // placement goes to the arrow if there is one.
  if (icon != nullptr && placed == 0) {
    icon->SetLabel(text);
    return;
  }
  WriteLabel(text);
}

}  // namespace engine
