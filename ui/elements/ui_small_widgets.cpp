/*
 * Carries values between three widgets' display objects in the UI movie and the scripts that own
 * the widgets. Script calls enter through the binding tables, whose thunks read the arguments and
 * call the widget; its setters store a field and then mirror it to the display object. Changes
 * made in the movie come back through handlers added in OnAttached, which store the new value
 * without writing it back and then invoke the script's change member. The drawing widget keeps no
 * copy of what is drawn: it turns each command into a call on the canvas value fetched at attach.
 */
#include "ui/elements/ui_small_widgets.h"

#include <algorithm>

#include "core/objects/script/part_script.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "ui/elements/ui_event_handler.h"
#include "ui/elements/ui_thunks.h"
#include "ui/elements/ui_widget_plumbing.h"
#include "ui/elements/ui_widget_support.h"
#include "ui/script/ui_small_records.h"
#include "ui/ui_shared.h"
#include "ui/widgets/ui_input_names.h"
#include "ui/world/ui_field_binding.h"

namespace engine {

namespace {
using N = UiSmallWidgetNames;
}  // namespace

// ---------------------------------------------------------------------------
// UiOptionStepper

void UiOptionStepper::SetItems(const ScriptRef& strings) {
  // The array itself is not stored, so OnAttached cannot send it again: items must be set while
  // the display object is live. On any early return the former count stays, and with it the range
  // SetIndex clamps to.
  const ScriptArray* array = GetScriptArray(strings);
  UiView* context = GetDisplayContext();
  if (!displayValue.IsLive() || array == nullptr || array->Count() == 0 || context == nullptr) return;
  count = array->Count();
  displayValue.SetMember(UiWidgetNames::Items, ValueListToMovieArray(context->Movie(), strings));
}

void UiOptionStepper::SetIndex(int32_t value) {
  // With a count of 3, a value of 5 is stored as 2 and -1 as 0. Before any items are set the count
  // is 0 and the stored index is 0 whatever was asked. The next line still sends the unclamped
  // value to the movie.
  index = count <= 0 || value < 0 ? 0 : std::min(value, count - 1);
  MirrorInt(displayValue, UiWidgetNames::SelectedIndex, value);
}

void UiOptionStepper::SetWrap(bool value) {
  wrapFlag = value;
  MirrorBool(displayValue, N::WrapFlag, value);
}

// The count parameter is the number of event arguments and hides the member that counts the items.
// The index is stored directly, not through SetIndex, so the movie's own change is not sent back
// to it.
void UiOptionStepper::OnChange(const UiValue* args, uint32_t count) {
  // The movie's index is taken as it comes: it knows its items.
  index = ReadEventIndex(args, count);
  // Reads as 0 when the event has no such number; the script gets it as the second argument, after
  // the new index.
  const int32_t second = ReadEventInt(args, count, N::StepperSecond, 0);
  ScriptValue argv[2] = {ScriptValue::FromInt(index), ScriptValue::FromInt(second)};
  InvokeWidgetMember(this, GetUiOptionStepperTable(), ChangeMember, 2, argv);
}

void UiOptionStepper::OnAttached() {
  UiElement::OnAttached();
  // The handler list works with plain UiElement pointers. The cast back is valid because the
  // handler is registered with this same object.
  AddElementEventHandler(
      handlers, this, N::StepperChange, UiHandlerRegistration::Method,
      [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiOptionStepper*>(t)->OnChange(a, c); });
  // Unlike the change event, this one expects an answer, so the handler passes on the result slot
  // of the event now being dispatched.
  AddElementEventHandler(handlers, this, N::StepperFilter, UiHandlerRegistration::Method,
                         [](UiElement* t, const UiValue* a, uint32_t c) {
                           static_cast<UiOptionStepper*>(t)->OnFilter(a, c, CurrentUiEventResult());
                         });
  BindElementFields(GetScriptObject(), displayValue, isRoot != 0, false);
  // Sends the stored state to the newly attached display object. The setters are reused for it, so
  // the index is clamped again on the way.
  SetIndex(index);
  SetWrap(wrapFlag);
}

bool UiOptionStepper::RefreshText(int32_t) { return RefreshComponentText(displayValue); }

// Decides where a step lands but leaves the index field alone. For arguments (2, 3, 1) the script
// is asked with current 2, proposed 3 and step 1; if it answers the int 0, the result is 0. If the
// call fails or the answer has another type, 3 stands. For (2, 2, 1) no script runs. The answer is
// not clamped to the items.
int32_t UiOptionStepper::OnFilter(const UiValue* args, uint32_t count, UiValue* result) {
  const auto intArgument = [&](uint32_t i) {
    // A missing argument or one that is not an int counts as 0, so an event with no arguments
    // proposes no step and skips the script.
    return i < count && args[i].Code() == UiInt ? args[i].data.i : 0;
  };
  const int32_t current = intArgument(0), step = intArgument(2);
  int32_t proposed = intArgument(1);
  // Only a real step asks the script; its answer counts when it is an int.
  if (current != proposed) {
    ScriptValue argv[3] = {ScriptValue::FromInt(current), ScriptValue::FromInt(proposed), ScriptValue::FromInt(step)};
    ScriptValue answer;
    ScriptObject* self = GetScriptObject();
    ScriptVm* vm = ScriptVmOf(self);
    // The object can be gone or already destroyed while the movie still sends events; then the
    // proposed index is kept. The answer's tag is tested only after the call succeeded.
    if (self != nullptr && !self->IsDestroyed() && vm != nullptr &&
        vm->InvokeByHash(self, ChangeFilterFunction, 3, argv, &answer) && answer.Tag() == ScriptValueTag::Int) {
      proposed = answer.AsInt();
    }
  }
  // The handler path needs the slot filled, while a direct caller may pass null and use the return
  // value.
  if (result != nullptr) *result = UiValue::Int(proposed);
  return proposed;
}

// ---------------------------------------------------------------------------
// UiSlider

void UiSlider::SetNumber(int32_t which, float v) {
  // The index must be 0 to 5; nothing checks it. The member list also holds the two flag names at
  // 1 and 2, so the mapping jumps over them: 0 is "value", 1 takes entry 0 (minimum), 2 takes
  // entry 3 (maximum), 3 entry 4, 4 entry 5 and 5 entry 6 (smallStep). Reordering SliderMembers
  // breaks both this mapping and the one in SetFlag.
  numbers[which] = v;
  // The numbers after the value use the member list from its start.
  const char* member = which == 0 ? N::SliderValue : N::SliderMembers[which == 1 ? 0 : which + 1];
  // The two step sizes go through the shared number setter, as floats.
  if (which >= 4) {
    if (displayValue.IsLive()) SetMemberNumber(displayValue, member, v);
    return;
  }
  MirrorNumber(displayValue, member, v);
}

void UiSlider::SetFlag(int32_t which, bool v) {
  flags[which] = v;
  // Flag 0 is entry 1 (snapping) and flag 1 is entry 2 (liveDragging), the two entries SetNumber
  // skips.
  MirrorBool(displayValue, N::SliderMembers[1 + which], v);
}

void UiSlider::OnChange(const UiValue* args, uint32_t count) {
  // A number no float holds is no slider value: it reads as 0, as a
  // member that is not a number does.
  const float v = ReadEventFloat(args, count, N::SliderValue, 0.0f);
  // Stored directly instead of through SetNumber, which would write the value back to the movie
  // that has just reported it.
  numbers[0] = v;
  ScriptValue argv[1] = {ScriptValue::FromFloat(v)};
  InvokeWidgetMember(this, GetUiSliderTable(), ChangeMember, 1, argv);
}

bool UiSlider::RefreshText(int32_t) { return RefreshComponentText(displayValue); }

void UiSlider::OnAttached() {
  // Without the base steps: the slider takes no focus or element events.
  AddElementEventHandler(handlers, this, N::SliderChange, UiHandlerRegistration::Method,
                         [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiSlider*>(t)->OnChange(a, c); });
  BindElementFields(GetScriptObject(), displayValue, isRoot != 0, false);
  // The maximum (2) and minimum (1) go out before the value (0), so the movie has both limits when
  // the value arrives. Keep that order when adding a field.
  SetNumber(2, numbers[2]);
  SetNumber(3, numbers[3]);
  SetFlag(1, flags[1]);
  SetNumber(1, numbers[1]);
  SetNumber(0, numbers[0]);
  SetFlag(0, flags[0]);
  SetNumber(4, numbers[4]);
  SetNumber(5, numbers[5]);
}

// ---------------------------------------------------------------------------
// UiDrawingSurface

void UiColorToRgbAlpha(const float (&rgba)[4], int32_t* rgb, float* alpha) {
  // A script's channel that is no number or out of range goes through the
  // saturating truncation: a plain conversion of it is undefined.
  const int32_t r = SaturatingTrunc(rgba[0]), g = SaturatingTrunc(rgba[1]), b = SaturatingTrunc(rgba[2]);
  *rgb = ((r << 16) & 0xffffff) | ((g << 8) & 0xffff) | (b & 0xff);
  // A negative alpha is transparent, not wrapped round to nearly opaque.
  const int32_t whole = SaturatingTrunc(rgba[3]);
  // Alpha comes in as 0 to 255 and only its low eight bits count: 128 gives about 0.502 and 255
  // gives 1, but 256 wraps to 0 and 300 to 44. The colour channels above wrap the same way, so
  // (255, 128, 0) packs to 0xFF8000.
  const float t = whole <= 0 ? 0.0f : static_cast<float>(whole & 0xff);
  *alpha = t <= 0 ? 0.0f : t >= UiAlphaFull ? 1.0f : t * UiAlphaScale;
}

void UiDrawingSurface::OnAttached() {
  UiElement::OnAttached();
  // Cleared first, so that a display object without a canvas child does not leave the widget
  // drawing on the one from an earlier attach.
  canvas = UiValue();
  displayValue.GetMember(N::Canvas, &canvas);
}

bool UiDrawingSurface::Draw(int32_t which, const UiValue* args, uint32_t count) const {
  // Codes up to UiNull stand for no object, which is the state before attach and after the movie
  // values are released. The function index must be 0 to 8, as it selects from CanvasFunctions
  // unchecked.
  if (canvas.Code() <= UiNull) return false;
  UiValue ignored;
  return canvas.Invoke(N::CanvasFunctions[which], &ignored, args, count);
}

void UiDrawingSurface::Fill(ScriptObject* colour) const {
  float rgba[4];
  // Only a live colour object is read.
  if (!ReadScriptColour(ScriptRef(colour), rgba)) return;
  int32_t rgb = 0;
  float alpha = 0;
  UiColorToRgbAlpha(rgba, &rgb, &alpha);
  const UiValue args[2] = {UiValue::Int(rgb), UiValue::Number(alpha)};
  // Function 1 is beginFill; it takes the packed colour first and the alpha second.
  Draw(1, args, 2);
}

bool UiDrawingSurface::GradientFill(const EngineString& type, const ScriptRef& colours, const ScriptRef& ratios,
                                    const float* box, const EngineString& spread, const EngineString& interpolation,
                                    float focus) const {
  const ScriptArray* colourArray = GetScriptArray(colours);
  const ScriptArray* ratioArray = GetScriptArray(ratios);
  // The arrays are created in the movie that owns the canvas, and the owner is only read when the
  // canvas holds a real value.
  UiMovie* movie = canvas.Code() > UiNull ? canvas.owner : nullptr;
  UiView* context = GetDisplayContext();
  // Everything is checked before the first movie object is created, so a refused gradient has no
  // effect on the canvas. The lengths of the two arrays are not compared.
  if (movie == nullptr || colourArray == nullptr || ratioArray == nullptr || colourArray->Count() == 0 ||
      ratioArray->Count() == 0 || box == nullptr || context == nullptr || context->Movie() == nullptr) {
    return false;
  }
  UiValue rgbs = movie->CreateArray(), alphas = movie->CreateArray(), ratioValues = movie->CreateArray();
  for (int32_t i = 0; i < colourArray->Count(); ++i) {
    // A colour that is not a live colour object is skipped.
    float rgba[4];
    // Colours and alphas are written at the source index, not appended. If colour 1 of three is
    // skipped, colour 2 still lands at index 2 and keeps its own ratio.
    if (!ReadScriptColour(colourArray->At(i).ToObjectRef(), rgba)) continue;
    int32_t rgb = 0;
    float alpha = 0;
    UiColorToRgbAlpha(rgba, &rgb, &alpha);
    rgbs.SetElement(i, UiValue::Int(rgb));
    alphas.SetElement(i, UiValue::Number(alpha));
  }
  for (int32_t i = 0; i < ratioArray->Count(); ++i) ratioValues.SetElement(i, UiValue::Int(ratioArray->At(i).AsInt()));
  UiValue gradientBox = context->Movie()->CreateObject(N::GradientBoxClass, nullptr, 0);
  // The box must point to at least five floats; they are handed to the setup call in their stored
  // order.
  const UiValue numbers[5] = {UiValue::Number(box[0]), UiValue::Number(box[1]), UiValue::Number(box[2]),
                              UiValue::Number(box[3]), UiValue::Number(box[4])};
  UiValue ignored;
  gradientBox.Invoke(N::GradientBoxSetup, &ignored, numbers, 5);
  // The order is fixed by the canvas function beginGradientFill: type, colours, alphas, ratios,
  // matrix, spread, interpolation, focal point. The matrix has to be set up by the call above
  // before it is passed.
  const UiValue args[8] = {UiValue::String(type.View()),
                           rgbs,
                           alphas,
                           ratioValues,
                           gradientBox,
                           UiValue::String(spread.View()),
                           UiValue::String(interpolation.View()),
                           UiValue::Number(focus)};
  return Draw(0, args, 8);
}

// ---------------------------------------------------------------------------
// Script classes

namespace {

using StepperScript = NativeScriptClass<
    UiCountedClassTraits<UiOptionStepper, UiOptionStepper::ClassHash, &GetUiOptionStepperTable, false>>;
using SliderScript = NativeScriptClass<UiCountedClassTraits<UiSlider, UiSlider::ClassHash, &GetUiSliderTable, false>>;
using SurfaceScript = NativeScriptClass<
    UiCountedClassTraits<UiDrawingSurface, UiDrawingSurface::ClassHash, &GetUiDrawingSurfaceTable, false>>;

constexpr uint32_t Native = ScriptPropertyNativeAccessors;
// Accepts an object of any class. Whether it really is an array or a colour is found out later, in
// SetItems and Fill, which ignore a wrong one.
constexpr ScriptSignatureChecker CheckVoidObject = &CheckSignatureOf<expect::Void, expect::AnyObject>;

// Shows the pattern of the thunks here: read every argument first, then ask Failed once, and touch
// the widget only if all conversions worked. A bad argument therefore changes nothing.
bool StepperItems(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiOptionStepper, 1>(vm, self, argc, argv, [](UiOptionStepper* n, ScriptArguments& a) {
    ScriptRef items = a.ObjectRef(0);
    if (!a.Failed()) n->SetItems(items);
  });
}

// An accessor's signature has no room for a field index, so the index is a template argument and
// each property row gets its own function.
template <int32_t Which>
bool SliderNumberGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiSlider>(vm, self, argc, value,
                            [](UiSlider* n, ScriptValue* v) { ReturnFloat(v, n->numbers[Which]); });
}
template <int32_t Which>
bool SliderNumberSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiSlider>(vm, self, argc, value, [](UiSlider* n, ScriptArguments& a) {
    const float v = UiNumberArg(a, 0);
    if (!a.Failed()) n->SetNumber(Which, v);
  });
}
template <int32_t Which>
bool SliderFlagGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiSlider>(vm, self, argc, value, [](UiSlider* n, ScriptValue* v) { ReturnBool(v, n->flags[Which]); });
}
template <int32_t Which>
bool SliderFlagSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiSlider>(vm, self, argc, value, [](UiSlider* n, ScriptArguments& a) {
    const bool v = a.Bool(0);
    if (!a.Failed()) n->SetFlag(Which, v);
  });
}

// Drawing commands: Arity numbers handed to canvas function Which.
template <int32_t Which, int Arity>
bool DrawThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiDrawingSurface, Arity>(vm, self, argc, argv, [](UiDrawingSurface* n, ScriptArguments& a) {
    // Room for four numbers, so Arity must not exceed 4. With Arity 0 the loop does not run and
    // the canvas function is called without arguments.
    UiValue values[4];
    for (int i = 0; i < Arity; ++i) values[i] = UiValue::Number(UiNumberArg(a, i));
    if (!a.Failed()) n->Draw(Which, values, Arity);
  });
}
bool FillThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiDrawingSurface, 1>(vm, self, argc, argv, [](UiDrawingSurface* n, ScriptArguments& a) {
    ScriptObject* colour = a.Object(0);
    if (!a.Failed()) n->Fill(colour);
  });
}

// The gradient box is a five-float record; any other object draws nothing.
bool GradientThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // The argument positions must agree with CheckGradient: string, three objects, two strings,
  // number. An object that is no five-float record becomes a null box, which GradientFill refuses.
  return UiMethod<UiDrawingSurface, 7>(vm, self, argc, argv, [](UiDrawingSurface* n, ScriptArguments& a) {
    const EngineString& type = a.String(0);
    ScriptRef colours = a.ObjectRef(1), ratios = a.ObjectRef(2), box = a.ObjectRef(3);
    const EngineString& spread = a.String(4);
    const EngineString& interpolation = a.String(5);
    const float focus = UiNumberArg(a, 6);
    if (a.Failed()) return;
    const UiFiveFloatRecord* record = UiFiveFloatRecordOf(box.Get());
    n->GradientFill(type, colours, ratios, record != nullptr ? record->values : nullptr, spread, interpolation, focus);
  });
}

// Each row takes the next slot, and the number of rows must equal the table's size: one member,
// one method and two properties make 4.
void BuildStepperTable(ScriptBindingTableOf<4>& t) {
  int32_t i = 0;
  t.AddMember(UiOptionStepper::ChangeMember, t.Slot(i++));
  t.AddMethod(0xe716f224u, &StepperItems, CheckVoidObject, t.Slot(i++));
  t.AddProperty(0x79d62cbcu, &UiIntFieldGet<&UiOptionStepper::index>, &UiIntSet<&UiOptionStepper::SetIndex>, Native,
                t.Slot(i++));
  t.AddProperty(0x77e1003eu, &UiBoolFieldGet<&UiOptionStepper::wrapFlag>, &UiBoolSet<&UiOptionStepper::SetWrap>, Native,
                t.Slot(i++));
}

void BuildSliderTable(ScriptBindingTableOf<9>& t) {
  // One member and eight properties fill the nine slots. The template number in each row is the
  // index into numbers or flags, so a getter and its setter must carry the same one.
  AddUiRows(t, {UiSlider::ChangeMember}, {},
            {
                {0x4c124fc8u, &SliderNumberGet<0>, &SliderNumberSet<0>, Native},
                {0x075c6228u, &SliderNumberGet<1>, &SliderNumberSet<1>, Native},
                {0xd9bf393bu, &SliderFlagGet<0>, &SliderFlagSet<0>, Native},
                {0x4a41536eu, &SliderFlagGet<1>, &SliderFlagSet<1>, Native},
                {0x6e89a0efu, &SliderNumberGet<2>, &SliderNumberSet<2>, Native},
                {0xf568e10cu, &SliderNumberGet<3>, &SliderNumberSet<3>, Native},
                {0xa6b1c1eau, &SliderNumberGet<4>, &SliderNumberSet<4>, Native},
                {0x7933e678u, &SliderNumberGet<5>, &SliderNumberSet<5>, Native},
            });
}

constexpr ScriptSignatureChecker CheckVoid = &CheckSignatureOf<expect::Void>;
constexpr ScriptSignatureChecker CheckTwo = &CheckSignatureOf<expect::Void, expect::Float, expect::Float>;
constexpr ScriptSignatureChecker CheckThree =
    &CheckSignatureOf<expect::Void, expect::Float, expect::Float, expect::Float>;
constexpr ScriptSignatureChecker CheckFour =
    &CheckSignatureOf<expect::Void, expect::Float, expect::Float, expect::Float, expect::Float>;

constexpr ScriptSignatureChecker CheckGradient =
    &CheckSignatureOf<expect::Void, expect::String, expect::AnyObject, expect::AnyObject, expect::AnyObject,
                      expect::String, expect::String, expect::Float>;

// Nine methods fill the nine slots. In a DrawThunk row the first number selects the entry of
// CanvasFunctions and the second is the argument count, which the checker must match: <4, 3> is
// drawCircle with three floats.
void BuildSurfaceTable(ScriptBindingTableOf<9>& t) {
  AddUiRows(t, {},
            {
                {0x360ffdcfu, &GradientThunk, CheckGradient},
                {0x72788365u, &FillThunk, CheckVoidObject},
                {0xec0eba1bu, &DrawThunk<2, 0>, CheckVoid},
                {0xd73ff5beu, &DrawThunk<3, 0>, CheckVoid},
                {0x9341921au, &DrawThunk<4, 3>, CheckThree},
                {0x720068bcu, &DrawThunk<5, 4>, CheckFour},
                {0xddf4c21au, &DrawThunk<6, 4>, CheckFour},
                {0xd4feff5au, &DrawThunk<7, 2>, CheckTwo},
                {0xfe622126u, &DrawThunk<8, 2>, CheckTwo},
            },
            {});
}

}  // namespace

// The static local is constructed on the first call, and later calls return the same table. Going
// through a function lets the class traits name the table without depending on the order in which
// globals are initialised.
ScriptBindingTable* GetUiOptionStepperTable() {
  static ScriptBindingTableOf<4> table(&BuildStepperTable);
  return &table;
}
ScriptBindingTable* GetUiSliderTable() {
  static ScriptBindingTableOf<9> table(&BuildSliderTable);
  return &table;
}
ScriptBindingTable* GetUiDrawingSurfaceTable() {
  static ScriptBindingTableOf<9> table(&BuildSurfaceTable);
  return &table;
}
// Registering, loading and releasing all act on the one StepperScript type, whose handle
// UiOptionStepperClass reads. The slider and the drawing surface follow the same scheme.
void RegisterUiOptionStepperClass() { StepperScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiOptionStepperClass(ScriptClass* scriptClass) { StepperScript::Register(scriptClass); }
void UnregisterUiOptionStepperClass() { StepperScript::Release(); }
UiOptionStepper* UiOptionStepperOf(ScriptObject* object) { return CountedNativeOf<UiOptionStepper>(object); }
void RegisterUiSliderClass() { SliderScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiSliderClass(ScriptClass* scriptClass) { SliderScript::Register(scriptClass); }
void UnregisterUiSliderClass() { SliderScript::Release(); }
UiSlider* UiSliderOf(ScriptObject* object) { return CountedNativeOf<UiSlider>(object); }
void RegisterUiDrawingSurfaceClass() { SurfaceScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiDrawingSurfaceClass(ScriptClass* scriptClass) { SurfaceScript::Register(scriptClass); }
void UnregisterUiDrawingSurfaceClass() { SurfaceScript::Release(); }
UiDrawingSurface* UiDrawingSurfaceOf(ScriptObject* object) { return CountedNativeOf<UiDrawingSurface>(object); }

ClassRef UiOptionStepperClass() { return StepperScript::Handle().Get(); }
ClassRef UiSliderClass() { return SliderScript::Handle().Get(); }

}  // namespace engine
