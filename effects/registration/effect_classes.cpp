/*
 * Makes six native effect classes usable from scripts and starts and stops the effect registration
 * around them. A script access lands in a thunk, which resolves the script object to its native,
 * reads and checks the arguments, and then writes a field or calls a method of the native.
 * Per-class tables, built on first request, map member hashes to those thunks and to signature
 * checkers. The view-effect controller differs from the rest: its thunks resolve the native but
 * then call free functions that work on process-wide state. Start-up brings up the modules behind
 * the classes before the classes themselves, and shutdown goes the opposite way.
 */
#include "effects/registration/effect_classes.h"

#include <cmath>
#include <string_view>

#include "effects/registration/effect_class_descs.h"
#include "effects/registration/plane_component.h"
#include "effects/registration/view_effects.h"
#include "engine/script/binding_table.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/bound_thunks.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// ----- classes -----------------------------------------------------------------------

// The shared traits with each class's own table.
template <class NativeType, uint32_t Hash, InstanceHookKind HookKind = InstanceHookKind::Ignore>
struct BindingTraits : CountedClassTraits<NativeType, Hash, HookKind> {
  // Declared without a body on purpose of the design below: each counted class supplies an
  // explicit specialisation next to its thunks. A new alias of these traits needs its own
  // specialisation too, or the program does not link.
  static ScriptBindingTable* Table();
};

// A value class rather than a counted one: NodeEffectParams has no count and no link to a model.
// It therefore has its own traits struct with an ordinary member function instead of a
// specialisation of BindingTraits.
struct ParamsTraits : ValueClassTraits<NodeEffectParams, NodeEffectParamsClassHash> {
  static ScriptBindingTable* Table();
};

using ParamsScript = NativeScriptClass<ParamsTraits>;
using EffectBindingTraits = BindingTraits<NodeEffectBinding, NodeEffectBindingClassHash>;
using EffectBindingScript = NativeScriptClass<EffectBindingTraits>;
using ColorBindingTraits = BindingTraits<NodeColorBinding, NodeColorBindingClassHash>;
using ColorBindingScript = NativeScriptClass<ColorBindingTraits>;
// The controller's native is the process-wide view-effect state; new
// instances point it back at themselves and install the descriptor hook.
using ControllerTraits =
    BindingTraits<TimedViewEffect, ViewEffectControllerClassHash, InstanceHookKind::AttachScriptSelf>;
using ControllerScript = NativeScriptClass<ControllerTraits>;
using PlaneTraits = BindingTraits<NodePlaneComponent, NodePlaneComponentClassHash>;
using PlaneScript = NativeScriptClass<PlaneTraits>;
using LightTraits = BindingTraits<NodeLightBinding, NodeLightBindingClassHash>;
using LightScript = NativeScriptClass<LightTraits>;

// The list behind registering, releasing and defining the classes. EffectBindingTable and
// NewEffectBindingObject switch over the same six hashes on their own, so a class added here needs
// a case in both of them as well.
constexpr NativeClassEntry ClassEntries[] = {
    NativeClassEntryOf<ParamsScript>(),     NativeClassEntryOf<EffectBindingScript>(),
    NativeClassEntryOf<ColorBindingScript>(), NativeClassEntryOf<ControllerScript>(),
    NativeClassEntryOf<PlaneScript>(),      NativeClassEntryOf<LightScript>(),
};
constexpr NativeClassList Classes(ClassEntries);

// ----- signature checkers --------------------------------------------------------

// The script array class that element lists arrive as.
constexpr uint32_t ScriptArrayClassHash = 0x40acadd9u;

namespace sig {
using namespace expect;
// Matches an argument by class hash, so a method that takes parameters asks for a NodeEffectParams
// object and not for just any object.
constexpr ExpectedType Params = Class(NodeEffectParamsClassHash);
constexpr ExpectedType Array = Class(ScriptArrayClassHash);
// The first item of a checker is the result and the rest are the arguments in call order. The
// checker in a table row and the arity inside its thunk are written separately and have to agree:
// kStringParamsArray lists three arguments and goes with EffectNodeParamsMask, whose arity is 3.
constexpr ScriptSignatureChecker kNone = &CheckSignatureOf<Void>;
constexpr ScriptSignatureChecker kString = &CheckSignatureOf<Void, String>;
constexpr ScriptSignatureChecker kFloat = &CheckSignatureOf<Void, Float>;
constexpr ScriptSignatureChecker kFloat3 = &CheckSignatureOf<Void, Float, Float, Float>;
constexpr ScriptSignatureChecker kFloat5 = &CheckSignatureOf<Void, Float, Float, Float, Float, Float>;
constexpr ScriptSignatureChecker kStringInt = &CheckSignatureOf<Void, String, Int>;
constexpr ScriptSignatureChecker kFloatInt = &CheckSignatureOf<Void, Float, Int>;
// The order of types has to stay that of the reads in Effect5Thunk: two floats, a bool, an int and
// a bool.
constexpr ScriptSignatureChecker kEffect5 = &CheckSignatureOf<Void, Float, Float, Bool, Int, Bool>;
// Six arguments in all, the flag first, as Effect8Thunk reads them.
constexpr ScriptSignatureChecker kBoolFloat5 = &CheckSignatureOf<Void, Bool, Float, Float, Float, Float, Float>;
constexpr ScriptSignatureChecker kAnyObject = &CheckSignatureOf<Void, AnyObject>;
constexpr ScriptSignatureChecker kParams = &CheckSignatureOf<Void, Params>;
constexpr ScriptSignatureChecker kStringParams = &CheckSignatureOf<Void, String, Params>;
constexpr ScriptSignatureChecker kStringParamsArray = &CheckSignatureOf<Void, String, Params, Array>;
}  // namespace sig

// ----- thunk helpers ---------------------------------------------------------------

template <class T>
using Resolver = T* (*)(ScriptObject*);

// A four-float value from a setter or argument: null or an object without
// a colour part is the argument error, and nothing changes.
// A colour or four-float value whose component is no number or infinite is
// refused with a script error: the light binding's vectors, the effect and
// colour bindings' colours go into their model's records as they are.
bool ReadFourFloats(ScriptVm* vm, ScriptObject* object, int32_t index, float (&out)[4]) {
  // Values are read into a scratch array and reach `out` once all four have passed. With (255, 0,
  // NaN, 255) the first two components pass, the third raises the error, and the caller's array
  // still holds what it held before.
  float read[4];
  if (object == nullptr || !ReadScriptColour(ScriptRef(object), read)) {
    vm->ReportArgumentType(index, "colour");
    return false;
  }
  // The fourth component is tested like the other three, so an infinite alpha refuses the whole
  // colour.
  for (const float v : read) {
    if (!std::isfinite(v)) {
      RaiseScriptError(vm, "a colour's components must be finite numbers");
      return false;
    }
  }
  for (int i = 0; i < 4; ++i) out[i] = read[i];
  return true;
}

// Each read makes a new colour object from a copy of the numbers. A script that changes a
// component of the object it got back does not change the native; it has to assign the whole
// colour again, which also runs the setter's checks and its notification.
void ReturnFourFloats(ScriptValue* value, const float (&rgba)[4]) {
  ScriptRef boxed;
  NewScriptColour(rgba, &boxed);
  ReturnObject(value, static_cast<ScriptRef&&>(boxed));
}

// The default for fields that need no follow-up. The parameters are a plain value that takes
// effect when a script hands it to an effect binding, so storing the number is all a setter has to
// do there.
template <class T>
void NoNotify(T&) {}

// One thunk serves as both getter and setter, which is why the tables pass it twice: an `argc` of
// 0 is a read, anything else a write. A write stores the field before it calls Notify, because the
// notification works from the fields. Setting a colour binding's intensity to 0.5, for example,
// stores 0.5 and then runs NotifyChanged, which has to find the new number.
template <class T, Resolver<T> R, float T::*F, void (*Notify)(T&) = &NoNotify<T>>
bool FloatProp(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<T>(vm, self, argc, value, R, [&](T& native) {
    if (argc == 0) return ReturnFloat(value, native.*F);
    float v = 0.0f;
    // A value that cannot be taken as a float ends the call here, so the old number stays and no
    // notification runs.
    if (!script::SetterFloat(vm, value, &v)) return;
    native.*F = v;
    Notify(native);
  });
}

// The field is a byte but scripts see a bool. A write stores exactly 1 or 0, while a read treats
// every non-zero byte as true.
template <class T, Resolver<T> R, uint8_t T::*F, void (*Notify)(T&) = &NoNotify<T>>
bool ByteBoolProp(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<T>(vm, self, argc, value, R, [&](T& native) {
    if (argc == 0) return ReturnBool(value, native.*F != 0);
    bool v = false;
    if (!script::SetterBool(vm, value, &v)) return;
    native.*F = v ? 1 : 0;
    Notify(native);
  });
}

template <class T, Resolver<T> R, int32_t T::*F>
bool IntProp(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::IntFieldProperty<T, R, F>(vm, self, argc, value);
}

template <class T, Resolver<T> R, ScriptRef T::*F>
bool ObjectProp(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::ObjectFieldProperty<T, R, F>(vm, self, argc, value);
}

// The array keeps the colour as the script gave it; for the colour binding the conversion happens
// later, on the way to the record, so a read gives back the numbers that were set and not the
// converted ones.
template <class T, Resolver<T> R, float (T::*F)[4], void (*Notify)(T&) = &NoNotify<T>>
bool ColourArrayProp(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<T>(vm, self, argc, value, R, [&](T& native) {
    if (argc == 0) return ReturnFourFloats(value, native.*F);
    ScriptObject* object = nullptr;
    float rgba[4];
    // The order of the two tests matters: SetterObject fills `object`, and ReadFourFloats runs
    // only if that succeeded. If either fails, the field is untouched and nothing is notified.
    if (!script::SetterObject(vm, value, &object) || !ReadFourFloats(vm, object, 0, rgba)) return;
    for (int i = 0; i < 4; ++i) (native.*F)[i] = rgba[i];
    Notify(native);
  });
}

// The common entry of the method thunks: T and Arity are named by the caller, and the body's type
// is deduced. Bodies take their arguments first and test Failed() once before acting, so a bad
// later argument cannot leave a call half done.
template <class T, int32_t Arity, class Body>
bool Method(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Resolver<T> resolve, Body&& body) {
  return script::RunBoundMethod<T>(vm, self, argc, Arity, argv, resolve, static_cast<Body&&>(body));
}

// ----- NodeEffectParams ----------------------------------------------------------------

NodeEffectParams* ParamsOf(ScriptObject* object) { return ParamsScript::NativeOf(object); }

// The table is a local static, filled by the lambda on the first call and shared by later ones.
// The number in its type is its count of rows: seven properties use slots 0 to 6, so a new row
// needs both a free slot and a larger number.
ScriptBindingTable* ParamsTraits::Table() {
  using P = NodeEffectParams;
  static ScriptBindingTableOf<7> table([](ScriptBindingTableOf<7>& t) {
    t.AddProperty(0xb53e163du, &FloatProp<P, &ParamsOf, &P::p0>, &FloatProp<P, &ParamsOf, &P::p0>, 1, t.Slot(0));
    t.AddProperty(0x304eb673u, &FloatProp<P, &ParamsOf, &P::p1>, &FloatProp<P, &ParamsOf, &P::p1>, 1, t.Slot(1));
    t.AddProperty(0xf47ec1b2u, &ColourArrayProp<P, &ParamsOf, &P::colour>, &ColourArrayProp<P, &ParamsOf, &P::colour>,
                  0, t.Slot(2));
    t.AddProperty(0xf5ef360du, &FloatProp<P, &ParamsOf, &P::p2>, &FloatProp<P, &ParamsOf, &P::p2>, 1, t.Slot(3));
    t.AddProperty(0x33e536dfu, &FloatProp<P, &ParamsOf, &P::p3>, &FloatProp<P, &ParamsOf, &P::p3>, 1, t.Slot(4));
    t.AddProperty(0x5651fcdfu, &FloatProp<P, &ParamsOf, &P::p4>, &FloatProp<P, &ParamsOf, &P::p4>, 1, t.Slot(5));
    t.AddProperty(0xf1d72fe6u, &FloatProp<P, &ParamsOf, &P::p5>, &FloatProp<P, &ParamsOf, &P::p5>, 1, t.Slot(6));
  });
  return &table;
}

// ----- NodeEffectBinding ---------------------------------------------------------------

NodeEffectBinding* EffectBindingOf(ScriptObject* object) { return EffectBindingScript::NativeOf(object); }

// The mask of an element list: one bit per element value (mod 32).
uint32_t MaskOf(ScriptObject* array) {
  // Starts from no bits, so an empty list, or an object that yields no script array, gives 0. That
  // is not the same as leaving the list out: SetNodeParams without a mask uses all 32 bits.
  uint32_t mask = 0;
  if (const ScriptArrayPayload* elements = GetScriptArray(ScriptRef(array))) {
    for (int32_t i = 0; i < elements->Count(); ++i) {
      const ScriptValue& element = elements->At(i);
      // Elements that are not integers are skipped without an error. The cast to unsigned and the
      // `& 31` keep the shift within 0 to 31: a list of 0, 3 and 35 gives 1 | 8 | 8 = 9, since 35
      // & 31 is 3, and -1 sets bit 31.
      if (element.Is(ScriptValueTag::Int)) mask |= 1u << (static_cast<uint32_t>(element.AsInt()) & 31u);
    }
  }
  return mask;
}

// Binding changes the weak reference and writes nothing to the model. The effect binding stores no
// parameters of its own, so there is nothing to carry over to the new target; they arrive with
// each later call.
bool EffectBind(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodeEffectBinding, 1>(vm, self, argc, argv, &EffectBindingOf,
                                      [](NodeEffectBinding& b, ScriptArguments& a) {
    ScriptObject* target = a.Object(0);
    if (!a.Failed()) b.bound.Bind(target);
  });
}
// One template gives both the enable and the disable method; the table instantiates it with true
// and with false.
template <bool On>
bool EffectEnable(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodeEffectBinding, 0>(vm, self, argc, argv, &EffectBindingOf,
                                      [](NodeEffectBinding& b, ScriptArguments&) { b.SetEnabled(On); });
}
bool EffectNodeParams(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodeEffectBinding, 2>(vm, self, argc, argv, &EffectBindingOf,
                                      [](NodeEffectBinding& b, ScriptArguments& a) {
    const EngineString& node = a.String(0);
    ScriptObject* params = a.Object(1);
    if (a.Failed()) return;
    // An object that has no NodeEffectParams behind it makes the call do nothing, without an error
    // from this line. The parameters are passed on from the script's own object, and no mask is
    // given, so every mask bit applies.
    if (const NodeEffectParams* p = ParamsOf(params)) b.SetNodeParams(node.View(), *p);
  });
}
// The same call with an element list as third argument, which MaskOf turns into the bits handed to
// SetNodeParams. All three arguments are fetched before the check, so a wrong list stops the call
// before the node is touched.
bool EffectNodeParamsMask(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodeEffectBinding, 3>(vm, self, argc, argv, &EffectBindingOf,
                                      [](NodeEffectBinding& b, ScriptArguments& a) {
    const EngineString& node = a.String(0);
    ScriptObject* params = a.Object(1);
    ScriptObject* array = a.Object(2);
    if (a.Failed()) return;
    if (const NodeEffectParams* p = ParamsOf(params)) b.SetNodeParams(node.View(), *p, MaskOf(array));
  });
}
bool EffectDisableNode(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodeEffectBinding, 1>(vm, self, argc, argv, &EffectBindingOf,
                                      [](NodeEffectBinding& b, ScriptArguments& a) {
    const EngineString& node = a.String(0);
    // The view refers to the argument's own text, so it is good for the length of this call; code
    // that keeps the name longer has to copy it.
    if (!a.Failed()) b.DisableNode(node.View());
  });
}
bool EffectDisableAll(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodeEffectBinding, 0>(vm, self, argc, argv, &EffectBindingOf,
                                      [](NodeEffectBinding& b, ScriptArguments&) { b.DisableAllNodes(); });
}
// Takes no node name, as these parameters go to the model's own record and not to that of a named
// node.
bool EffectModelParams(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodeEffectBinding, 1>(vm, self, argc, argv, &EffectBindingOf,
                                      [](NodeEffectBinding& b, ScriptArguments& a) {
    ScriptObject* params = a.Object(0);
    if (a.Failed()) return;
    if (const NodeEffectParams* p = ParamsOf(params)) b.SetModelParams(*p);
  });
}

template <>
ScriptBindingTable* EffectBindingTraits::Table() {
  // Holds methods only, eight in slots 0 to 7. Slots 3 and 4 are two separate hashes for the node
  // parameters, one without and one with the element list, because each row has a fixed signature
  // and the list is not an optional argument.
  static ScriptBindingTableOf<8> table([](ScriptBindingTableOf<8>& t) {
    t.AddMethod(BindMemberHash, &EffectBind, sig::kAnyObject, t.Slot(0));
    t.AddMethod(EnableMemberHash, &EffectEnable<true>, sig::kNone, t.Slot(1));
    t.AddMethod(DisableMemberHash, &EffectEnable<false>, sig::kNone, t.Slot(2));
    t.AddMethod(0xf815247au, &EffectNodeParams, sig::kStringParams, t.Slot(3));
    t.AddMethod(0xcf31a817u, &EffectNodeParamsMask, sig::kStringParamsArray, t.Slot(4));
    t.AddMethod(0x15335a5cu, &EffectDisableNode, sig::kString, t.Slot(5));
    t.AddMethod(0xf02b409du, &EffectDisableAll, sig::kNone, t.Slot(6));
    t.AddMethod(0x2749ed08u, &EffectModelParams, sig::kParams, t.Slot(7));
  });
  return &table;
}

// ----- NodeColorBinding ----------------------------------------------------------------

NodeColorBinding* ColorBindingOf(ScriptObject* object) { return ColorBindingScript::NativeOf(object); }
// Turns the member call into a plain function, the form in which the property templates take their
// Notify parameter.
void ColorNotify(NodeColorBinding& b) { b.NotifyChanged(); }

bool ColorBind(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodeColorBinding, 1>(vm, self, argc, argv, &ColorBindingOf,
                                      [](NodeColorBinding& b, ScriptArguments& a) {
    ScriptObject* target = a.Object(0);
    if (a.Failed()) return;
    b.bound.Bind(target);
    // Needed after the bind because intensity and colour may have been set while nothing, or
    // another object, was bound. Without it the new target's record would keep its old colour
    // until the next time a script set one of the two properties.
    b.NotifyChanged();
  });
}
template <bool On>
bool ColorEnable(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodeColorBinding, 0>(vm, self, argc, argv, &ColorBindingOf,
                                     [](NodeColorBinding& b, ScriptArguments&) { b.SetEnabled(On); });
}

template <>
ScriptBindingTable* ColorBindingTraits::Table() {
  using C = NodeColorBinding;
  // Member hashes have to be distinct within a table, not across tables: 0xb53e163d and 0xf47ec1b2
  // stand in the parameters' table as well, where they reach p0 and the colour without any
  // notification.
  static ScriptBindingTableOf<5> table([](ScriptBindingTableOf<5>& t) {
    constexpr ScriptPropertyThunk intensity = &FloatProp<C, &ColorBindingOf, &C::intensity, &ColorNotify>;
    constexpr ScriptPropertyThunk colour = &ColourArrayProp<C, &ColorBindingOf, &C::colour, &ColorNotify>;
    t.AddProperty(0xb53e163du, intensity, intensity, 0, t.Slot(0));
    t.AddProperty(0xf47ec1b2u, colour, colour, 0, t.Slot(1));
    t.AddMethod(BindMemberHash, &ColorBind, sig::kAnyObject, t.Slot(2));
    t.AddMethod(EnableMemberHash, &ColorEnable<true>, sig::kNone, t.Slot(3));
    t.AddMethod(DisableMemberHash, &ColorEnable<false>, sig::kNone, t.Slot(4));
  });
  return &table;
}

// ----- ViewEffectController ------------------------------------------------------------

TimedViewEffect* ControllerOf(ScriptObject* object) { return ControllerScript::NativeOf(object); }

// Resolves the native like the other methods but drops it before calling the body. The effects are
// process-wide state behind free functions, so two controller objects act on the same effects, and
// the instance serves as the way in.
template <int32_t Arity, class Body>
bool Controller(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Body&& body) {
  return Method<TimedViewEffect, Arity>(vm, self, argc, argv, &ControllerOf,
                                        [&](TimedViewEffect&, ScriptArguments& a) { body(a); });
}

bool FlashNamedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Controller<1>(vm, self, argc, argv, [](ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) FlashNamed(name.View());
  });
}
bool StopFlashThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Controller<0>(vm, self, argc, argv, [](ScriptArguments&) { StopFlash(); });
}
// Both flash methods share this thunk; the function to call is a template argument, so each
// instantiation is an ordinary function that fits a table row.
template <void (*Flash)(float, float, float, float, float)>
bool FlashThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Controller<5>(vm, self, argc, argv, [](ScriptArguments& a) {
    // The arguments go into locals first because C++ leaves the evaluation order of function
    // arguments open. Read one after another like this, the indices are visited from 0 to 4, and
    // Failed() can be tested before the flash is called.
    const float d = FiniteFloatArg(a, 0), r = FiniteFloatArg(a, 1), g = FiniteFloatArg(a, 2);
    const float b = FiniteFloatArg(a, 3), i = FiniteFloatArg(a, 4);
    if (!a.Failed()) Flash(d, r, g, b, i);
  });
}
bool Effect5Thunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Controller<5>(vm, self, argc, argv, [](ScriptArguments& a) {
    const float first = FiniteFloatArg(a, 0), second = FiniteFloatArg(a, 1);
    const bool flag = a.Bool(2);
    const int32_t view = a.Int(3);
    const bool extra = a.Bool(4);
    // The last flag is passed as the number 1 or 0. All five values are checked before the call,
    // so a bad fifth argument leaves the effect as it was.
    if (!a.Failed()) SetEffect5(first, second, flag, view, extra ? 1 : 0);
  });
}
// Sends a single number and the view. The number is what Effect5Thunk calls `second`, so a script
// can change that value without repeating the other settings.
bool Effect5ValueThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Controller<2>(vm, self, argc, argv, [](ScriptArguments& a) {
    const float second = FiniteFloatArg(a, 0);
    const int32_t view = a.Int(1);
    if (!a.Failed()) SetEffect5Value(second, view);
  });
}
// Serves the play and the stop method alike; the two differ in the function given as template
// argument.
template <void (*Named)(std::string_view)>
bool NamedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Controller<1>(vm, self, argc, argv, [](ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) Named(name.View());
  });
}
template <void (*Set)(float)>
bool FloatThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Controller<1>(vm, self, argc, argv, [](ScriptArguments& a) {
    const float value = FiniteFloatArg(a, 0);
    if (!a.Failed()) Set(value);
  });
}
void IgnoreFloat(float) {}
// The view number is passed on as the script gave it; no range is tested in this thunk.
bool SelectSettingThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Controller<2>(vm, self, argc, argv, [](ScriptArguments& a) {
    const EngineString& name = a.String(0);
    const int32_t view = a.Int(1);
    if (!a.Failed()) SelectRenderSetting(name.View(), view);
  });
}
// Shared by two table rows that differ in the function they set. The three numbers are applied
// together or, if one of them is refused, not at all.
template <void (*Set)(float, float, float)>
bool Float3Thunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Controller<3>(vm, self, argc, argv, [](ScriptArguments& a) {
    const float x = FiniteFloatArg(a, 0), y = FiniteFloatArg(a, 1), z = FiniteFloatArg(a, 2);
    if (!a.Failed()) Set(x, y, z);
  });
}
// The arity is 6, the flag plus five floats, and the argument indices therefore run from 0 to 5
// with the first float at index 1.
bool Effect8Thunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Controller<6>(vm, self, argc, argv, [](ScriptArguments& a) {
    const bool flag = a.Bool(0);
    const float v0 = FiniteFloatArg(a, 1), v1 = FiniteFloatArg(a, 2), v2 = FiniteFloatArg(a, 3);
    const float v3 = FiniteFloatArg(a, 4), v4 = FiniteFloatArg(a, 5);
    if (!a.Failed()) SetEffect8(flag, v0, v1, v2, v3, v4);
  });
}

template <>
ScriptBindingTable* ControllerTraits::Table() {
  // Slots 1, 3 and 5 are three hashes for the same thunk: whichever of them a script calls,
  // StopFlash runs without being told which method started the flash.
  static ScriptBindingTableOf<17> table([](ScriptBindingTableOf<17>& t) {
    t.AddMethod(0x1c77b53fu, &FlashNamedThunk, sig::kString, t.Slot(0));
    t.AddMethod(0x9647d8e6u, &StopFlashThunk, sig::kNone, t.Slot(1));
    t.AddMethod(0x4dd15845u, &FlashThunk<&FlashOut>, sig::kFloat5, t.Slot(2));
    t.AddMethod(0x3cf1ce5au, &StopFlashThunk, sig::kNone, t.Slot(3));
    t.AddMethod(0xb214df71u, &FlashThunk<&FlashIn>, sig::kFloat5, t.Slot(4));
    t.AddMethod(0x68553113u, &StopFlashThunk, sig::kNone, t.Slot(5));
    t.AddMethod(0x299cecc1u, &Effect5Thunk, sig::kEffect5, t.Slot(6));
    t.AddMethod(0x10d47f38u, &Effect5ValueThunk, sig::kFloatInt, t.Slot(7));
    t.AddMethod(0x95bfb75fu, &NamedThunk<&PlayBuiltin>, sig::kString, t.Slot(8));
    t.AddMethod(0x3fdfb359u, &NamedThunk<&StopBuiltin>, sig::kString, t.Slot(9));
    t.AddMethod(0x06154872u, &FloatThunk<&SetRenderParameterA>, sig::kFloat, t.Slot(10));
    t.AddMethod(0x59e95a46u, &FloatThunk<&SetRenderParameterB>, sig::kFloat, t.Slot(11));
    t.AddMethod(0xe641cecbu, &SelectSettingThunk, sig::kStringInt, t.Slot(12));
    t.AddMethod(0x805510c6u, &Float3Thunk<&SetEffect6>, sig::kFloat3, t.Slot(13));
    t.AddMethod(0xf4924f80u, &FloatThunk<&IgnoreFloat>, sig::kFloat, t.Slot(14));
    t.AddMethod(0xa051edecu, &Float3Thunk<&SetEffect7>, sig::kFloat3, t.Slot(15));
    t.AddMethod(0x1a89f825u, &Effect8Thunk, sig::kBoolFloat5, t.Slot(16));
  });
  return &table;
}

// ----- NodePlaneComponent --------------------------------------------------------------

NodePlaneComponent* PlaneOf(ScriptObject* object) { return PlaneScript::NativeOf(object); }

// Goes through IsActive and SetActive instead of a byte field, unlike the second flag, so that a
// change passes through the component's own code. If the value cannot be taken as a bool,
// SetActive is not called and the state stays.
bool PlaneActive(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<NodePlaneComponent>(vm, self, argc, value, &PlaneOf, [&](NodePlaneComponent& c) {
    if (argc == 0) return ReturnBool(value, c.IsActive());
    bool on = false;
    if (script::SetterBool(vm, value, &on)) c.SetActive(on);
  });
}
// Hands the script object to the component's own Bind and leaves the handling of the target to it.
bool PlaneBind(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodePlaneComponent, 1>(vm, self, argc, argv, &PlaneOf, [](NodePlaneComponent& c, ScriptArguments& a) {
    ScriptObject* target = a.Object(0);
    if (!a.Failed()) c.Bind(target);
  });
}

template <>
ScriptBindingTable* PlaneTraits::Table() {
  using N = NodePlaneComponent;
  static ScriptBindingTableOf<17> table([](ScriptBindingTableOf<17>& t) {
// Local shorthand for rows whose getter and setter are the same thunk; both macros are undefined
// again after the last use. They rely on `N` and `t` from the surrounding code and so work only
// inside this lambda.
#define PLANE_FLOAT(hash, field, slot) \
  t.AddProperty(hash, &FloatProp<N, &PlaneOf, &N::field>, &FloatProp<N, &PlaneOf, &N::field>, 1, t.Slot(slot))
// For fields that are a ScriptRef: normals, points and colours of the component are held as script
// objects, not as float arrays.
#define PLANE_OBJECT(hash, field, slot) \
  t.AddProperty(hash, &ObjectProp<N, &PlaneOf, &N::field>, &ObjectProp<N, &PlaneOf, &N::field>, 1, t.Slot(slot))
    t.AddProperty(0xd65491d5u, &PlaneActive, &PlaneActive, 0, t.Slot(0));
    t.AddProperty(0xa96f41efu, &ByteBoolProp<N, &PlaneOf, &N::secondFlag>, &ByteBoolProp<N, &PlaneOf, &N::secondFlag>,
                  1, t.Slot(1));
    t.AddProperty(0x9f5323e0u, &IntProp<N, &PlaneOf, &N::integerSetting>, &IntProp<N, &PlaneOf, &N::integerSetting>,
                  1, t.Slot(2));
    PLANE_OBJECT(0x03d487adu, normal, 3);
    PLANE_OBJECT(0xdddeb565u, point, 4);
    PLANE_FLOAT(0x1c005086u, distance, 5);
    PLANE_FLOAT(0xc3e31c25u, falloff, 6);
    PLANE_OBJECT(0xa0f030d5u, colourVector, 7);
    PLANE_OBJECT(0x3e5087cfu, firstColour, 8);
    PLANE_FLOAT(0xb474407eu, thirdFloat, 9);
    PLANE_FLOAT(0x4810d255u, fourthFloat, 10);
    PLANE_OBJECT(0xff79e111u, secondColour, 11);
    PLANE_FLOAT(0x13eedd52u, fifthFloat, 12);
    PLANE_FLOAT(0x2f6acbceu, sixthFloat, 13);
    PLANE_OBJECT(0x13894023u, offset, 14);
    PLANE_FLOAT(0xd91b378cu, seventhFloat, 15);
#undef PLANE_FLOAT
#undef PLANE_OBJECT
    t.AddMethod(BindMemberHash, &PlaneBind, sig::kAnyObject, t.Slot(16));
  });
  return &table;
}

// ----- NodeLightBinding ----------------------------------------------------------------

NodeLightBinding* LightOf(ScriptObject* object) { return LightScript::NativeOf(object); }

// Which picks the field for a read and is also the index given to SetF for a write, so the order
// of the array below has to match the numbering that SetF uses. LightF<3> on a new binding reads
// f3 and returns 0.25. Values outside 0 to 3 would index past the array.
template <int32_t Which>
bool LightF(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<NodeLightBinding>(vm, self, argc, value, &LightOf, [&](NodeLightBinding& b) {
    const float* fields[4] = {&b.f0, &b.f1, &b.f2, &b.f3};
    if (argc == 0) return ReturnFloat(value, *fields[Which]);
    float v = 0.0f;
    // Writes go through SetF rather than straight into the field, so the binding itself decides
    // what a change of this value entails.
    if (script::SetterFloat(vm, value, &v)) b.SetF(Which, v);
  });
}
// A read copies the stored vector into a four-float array, as that is the form ReturnFourFloats
// takes. A write goes to the named setter, so what a script reads back is what that setter stored,
// which need not be the number it passed in.
template <Vector4 NodeLightBinding::*Field, void (NodeLightBinding::*Set)(const float*)>
bool LightVector(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<NodeLightBinding>(vm, self, argc, value, &LightOf, [&](NodeLightBinding& b) {
    if (argc == 0) {
      const Vector4& v = b.*Field;
      const float rgba[4] = {v.x, v.y, v.z, v.w};
      return ReturnFourFloats(value, rgba);
    }
    ScriptObject* object = nullptr;
    float rgba[4];
    if (script::SetterObject(vm, value, &object) && ReadFourFloats(vm, object, 0, rgba)) (b.*Set)(rgba);
  });
}
// Reads the byte directly but writes through a setter, as the flags are not alike: SetFlagB2 just
// stores its byte, while the other two have bodies of their own.
template <uint8_t NodeLightBinding::*Field, void (NodeLightBinding::*Set)(bool)>
bool LightFlag(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<NodeLightBinding>(vm, self, argc, value, &LightOf, [&](NodeLightBinding& b) {
    if (argc == 0) return ReturnBool(value, b.*Field != 0);
    bool on = false;
    if (script::SetterBool(vm, value, &on)) (b.*Set)(on);
  });
}
bool LightBind(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodeLightBinding, 1>(vm, self, argc, argv, &LightOf, [](NodeLightBinding& b, ScriptArguments& a) {
    ScriptObject* target = a.Object(0);
    // Calls the light binding's own Bind and not the one of its `bound` member, which the effect
    // and colour thunks use directly.
    if (!a.Failed()) b.Bind(target);
  });
}
// Enable and Disable are plain members without arguments, so the member pointer is the template
// argument and one thunk covers both.
template <void (NodeLightBinding::*Op)()>
bool LightOp(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<NodeLightBinding, 0>(vm, self, argc, argv, &LightOf,
                                     [](NodeLightBinding& b, ScriptArguments&) { (b.*Op)(); });
}

template <>
ScriptBindingTable* LightTraits::Table() {
  using L = NodeLightBinding;
  // Nine properties in slots 0 to 8 and three methods in 9 to 11. The four floats are not in
  // neighbouring rows: f2 is in slot 4 and f3 in slot 7.
  static ScriptBindingTableOf<12> table([](ScriptBindingTableOf<12>& t) {
    t.AddProperty(0xf1d72fe6u, &LightF<0>, &LightF<0>, 0, t.Slot(0));
    t.AddProperty(0x33e536dfu, &LightF<1>, &LightF<1>, 0, t.Slot(1));
    t.AddProperty(0xe5cedf85u, &LightVector<&L::vectorA, &L::SetVectorA>, &LightVector<&L::vectorA, &L::SetVectorA>, 0,
                  t.Slot(2));
    t.AddProperty(0x3a99b33au, &LightVector<&L::vectorB, &L::SetVectorB>, &LightVector<&L::vectorB, &L::SetVectorB>, 0,
                  t.Slot(3));
    t.AddProperty(0xa99f91d2u, &LightF<2>, &LightF<2>, 0, t.Slot(4));
    t.AddProperty(0x7729df8cu, &LightFlag<&L::b0, &L::SetFlagB0>, &LightFlag<&L::b0, &L::SetFlagB0>, 0, t.Slot(5));
    t.AddProperty(0x64004c2au, &LightFlag<&L::b1, &L::SetFlagB1>, &LightFlag<&L::b1, &L::SetFlagB1>, 0, t.Slot(6));
    t.AddProperty(0xde357fcdu, &LightF<3>, &LightF<3>, 0, t.Slot(7));
    t.AddProperty(0x7b7ec04eu, &LightFlag<&L::b2, &L::SetFlagB2>, &LightFlag<&L::b2, &L::SetFlagB2>, 0, t.Slot(8));
    t.AddMethod(BindMemberHash, &LightBind, sig::kAnyObject, t.Slot(9));
    t.AddMethod(EnableMemberHash, &LightOp<&L::Enable>, sig::kNone, t.Slot(10));
    t.AddMethod(DisableMemberHash, &LightOp<&L::Disable>, sig::kNone, t.Slot(11));
  });
  return &table;
}

}  // namespace

// ----- module entry points ---------------------------------------------------------

void RegisterEffectBindingClasses(ScriptEnvironment* environment) { Classes.RegisterAll(environment); }
// Takes the same environment the classes were registered with; both calls walk the one list, so
// neither can miss a class that the other handles.
void ReleaseEffectBindingClasses(ScriptEnvironment* environment) { Classes.ReleaseAll(environment, true); }

bool DefineEffectBindingClass(uint32_t classHash, ScriptClass* scriptClass) {
  return Classes.Define(classHash, scriptClass);
}

// Gives null for a hash that is not one of the six, so callers have to test the result. Asking for
// a table also builds it if this is the first request.
ScriptBindingTable* EffectBindingTable(uint32_t classHash) {
  switch (classHash) {
    case NodeEffectParamsClassHash: return ParamsTraits::Table();
    case NodeEffectBindingClassHash: return EffectBindingTraits::Table();
    case NodeColorBindingClassHash: return ColorBindingTraits::Table();
    case ViewEffectControllerClassHash: return ControllerTraits::Table();
    case NodePlaneComponentClassHash: return PlaneTraits::Table();
    case NodeLightBindingClassHash: return LightTraits::Table();
    default: return nullptr;
  }
}

// The parameters are a value class and are found through the value holder; the five classes below
// are counted and go through CountedNativeOf. Swapping the two would read the holder as the wrong
// type.
NodeEffectParams* NodeEffectParamsOf(ScriptObject* object) { return ValueNativeHolder<NodeEffectParams>::Of(object); }
NodeEffectBinding* NodeEffectBindingOf(ScriptObject* object) { return CountedNativeOf<NodeEffectBinding>(object); }
NodeColorBinding* NodeColorBindingOf(ScriptObject* object) { return CountedNativeOf<NodeColorBinding>(object); }
NodeLightBinding* NodeLightBindingOf(ScriptObject* object) { return CountedNativeOf<NodeLightBinding>(object); }
NodePlaneComponent* NodePlaneComponentOf(ScriptObject* object) { return CountedNativeOf<NodePlaneComponent>(object); }
TimedViewEffect* ViewEffectControllerOf(ScriptObject* object) { return CountedNativeOf<TimedViewEffect>(object); }

// An unknown hash returns false and leaves `out` as it was.
bool NewEffectBindingObject(uint32_t classHash, ScriptRef* out) {
  switch (classHash) {
    case NodeEffectParamsClassHash: return ParamsScript::NewInstance(out);
    case NodeEffectBindingClassHash: return EffectBindingScript::NewInstance(out);
    case NodeColorBindingClassHash: return ColorBindingScript::NewInstance(out);
    case ViewEffectControllerClassHash: return ControllerScript::NewInstance(out);
    case NodePlaneComponentClassHash: return PlaneScript::NewInstance(out);
    case NodeLightBindingClassHash: return LightScript::NewInstance(out);
    default: return false;
  }
}

// The way for native code to hand parameters to a script: it makes a script object from a value
// that the caller already has.
bool BoxNodeEffectParams(const NodeEffectParams& value, ScriptRef* out) { return ParamsScript::Box(out, value); }

bool InitEffectRegistration() {
  // The registries exist before any reader asks for a polymorphic record.
  GetPartAClassDesc();
  GetPartBClassDesc();
  GetTableEntryClassDesc();
  // Stops before any class is registered, so after a failure scripts cannot reach the plane
  // component. The three catalogues made above remain, which does no harm to a second attempt, as
  // their getters return the existing ones.
  if (!NodePlaneModule::Init()) return false;
  TimedViewEffectModule::Init();
  // Comes last because registration opens the classes to scripts, and by then the modules behind
  // the plane component and the controller have been started.
  RegisterEffectBindingClasses(GetScriptEnvironment());
  return true;
}

void ShutdownEffectRegistration() {
  // The reverse of the start-up order: the script classes go first, while the modules their
  // natives depend on are still up.
  ReleaseEffectBindingClasses(GetScriptEnvironment());
  TimedViewEffectModule::Shutdown();
  NodePlaneModule::Shutdown();
  ReleaseEffectClassDescMembers();  // the entry types the effect system registered
}

}  // namespace engine
