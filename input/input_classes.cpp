/*
 * Exposes the native input actions, binding views, capture listener, device watcher and device
 * output to scripts as thirteen script classes and four global functions. A script object carries
 * a native part: a word pointing to the native, and a holder table whose address tells its kind.
 * Constructors install that part, attach functions then give the native its script object and
 * event handles, and thunks get the native back from the object on each call. The wire functions
 * register classes with the script environment; registration fills the class slots that later
 * object creation and lookups read.
 */
#include "input/input_classes.h"

#include <cmath>
#include <new>

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "input/binding_descriptors.h"
#include "input/device_watcher.h"
#include "input/input_action.h"
#include "input/input_capture.h"
#include "input/input_system.h"
#include "input/look_action.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/class_registration.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/utility/bound_thunks.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "core/objects/ui_class_desc.h"

namespace engine {

namespace {

namespace h = InputMemberHash;
namespace c = InputClassHash;

constexpr uint32_t ScriptArrayClassHash = 0x40acadd9;
constexpr ExpectedType ArrayType = expect::Class(ScriptArrayClassHash);
constexpr ExpectedType Vector2Type = expect::Class(ScriptVector2ClassHash);
constexpr ExpectedType ActionType = expect::Class(c::InputAction);
// The setter of these properties runs an operation, not a plain store.
constexpr uint32_t OperationProperty = 0;

// ----- native kinds ----------------------------------------------------------------

// The plain action class: no channel and nothing to update.
class PlainInputAction : public InputAction {
 public:
  void Update(float) override {}
};

// The plain channel action: its channel follows its bindings, it raises
// nothing of its own.
class PlainChannelAction : public ChannelAction {
 public:
  void Update(float) override {}
};

// Scripts' device output: stateless, counted.
struct InputDeviceOutput {
  // Starts at one, the count owned by the native part it is installed in, so DestroyOutputPart
  // brings it to zero and deletes it.
  int32_t refCount = 1;
};

// Drops one count and deletes the action when none is left. Null is accepted, because a failed
// allocation leaves a null word in the native part.
void ReleaseAction(InputAction* action) {
  if (action != nullptr && --action->refCount <= 0) delete action;
}

// Gives up the holder's count when the native part goes. The word is cleared afterwards, so a
// second call on the same part finds null and does not drop a count twice. The destroy functions
// below keep to the same pattern.
void DestroyActionPart(ScriptNativePart* part) {
  ReleaseAction(static_cast<InputAction*>(part->word));
  part->word = nullptr;
}
void DestroyViewPart(ScriptNativePart* part) {
  BindingView::Release(static_cast<BindingView*>(part->word));
  part->word = nullptr;
}
void DestroyOutputPart(ScriptNativePart* part) {
  auto* output = static_cast<InputDeviceOutput*>(part->word);
  if (output != nullptr && --output->refCount <= 0) delete output;
  part->word = nullptr;
}
void DestroyCapturePart(ScriptNativePart* part) {
  auto* listener = static_cast<CaptureListener*>(part->word);
  if (listener != nullptr && --listener->refCount <= 0) delete listener;
  part->word = nullptr;
}
void DestroyWatcherPart(ScriptNativePart* part) {
  auto* watcher = static_cast<DeviceChangeWatcher*>(part->word);
  if (watcher != nullptr && --watcher->refCount <= 0) delete watcher;
  part->word = nullptr;
}
// The address of each table serves as the type tag of a native part: NativeWithHolder compares
// addresses, not contents. Each kind of native therefore needs a table of its own, and every
// install and lookup of that kind must use the same one.
const ScriptHolderTable kActionHolder{&DestroyActionPart};
const ScriptHolderTable kViewHolder{&DestroyViewPart};
const ScriptHolderTable kOutputHolder{&DestroyOutputPart};
const ScriptHolderTable kCaptureHolder{&DestroyCapturePart};
const ScriptHolderTable kWatcherHolder{&DestroyWatcherPart};

// Returns the native word only when the part was installed with the expected holder. That check is
// what makes the casts from void* in the callers valid, since the word carries no type itself.
// Null, destroyed objects, objects without a part and parts of another kind all give null.
void* NativeWithHolder(ScriptObject* object, const ScriptHolderTable* holder) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  return part != nullptr && part->holder == holder ? part->word : nullptr;
}

// Narrows an object's action to a concrete action class. The holder check proves only that the
// word is some InputAction; the dynamic_cast then decides the class, and gives null for a null
// action or one of another class.
template <class T>
T* KindOf(ScriptObject* self) {
  return dynamic_cast<T*>(InputActionOf(self));
}
CaptureListener* CaptureOf(ScriptObject* self) {
  return static_cast<CaptureListener*>(NativeWithHolder(self, &kCaptureHolder));
}
DeviceChangeWatcher* WatcherOf(ScriptObject* self) {
  return static_cast<DeviceChangeWatcher*>(NativeWithHolder(self, &kWatcherHolder));
}
InputDeviceOutput* OutputOf(ScriptObject* self) {
  return static_cast<InputDeviceOutput*>(NativeWithHolder(self, &kOutputHolder));
}

// Creators: a failed allocation still installs the holder, with a null
// pointer (methods then report a bad self).
template <class T>
bool ConstructActionPart(ScriptClass*, void*, ScriptObject* instance) {
  // Held as InputAction* before it is stored as void*, because InputActionOf casts the word back
  // to exactly that type. Storing a T* directly would give a wrong pointer if the base did not
  // start at the same address.
  InputAction* action = new (std::nothrow) T();
  // A successful install hands the action's count to the object's native part, and
  // DestroyActionPart gives it back. If there is no instance or the install fails, nobody else
  // knows the action, so it is released here.
  if (instance == nullptr || !instance->InstallNativePart(&kActionHolder, action)) ReleaseAction(action);
  return false;
}
template <class T, const ScriptHolderTable* Holder>
bool ConstructPart(ScriptClass*, void*, ScriptObject* instance) {
  // Deleted directly on a failed install rather than through its count, since no other owner can
  // exist yet. After a successful install the holder table's destroy function is the one that ends
  // it.
  T* native = new (std::nothrow) T();
  if (instance == nullptr || !instance->InstallNativePart(Holder, native)) delete native;
  return false;
}

// The same size and alignment serve all thirteen classes, because the script object stores a
// pointer to its native and not the native itself. Adding fields to an action class does not
// change them.
size_t PartSize() { return 16; }
size_t PartAlignment() { return 8; }

// ----- the classes' rows --------------------------------------------------------------

enum ClassIndex : int32_t {
  // Positions in g_classes, g_handles, kRows and kRegistrars, so the order here must match the
  // order of those rows and of InputScriptClassHashes. IAction to ISignal must also stay one
  // unbroken run, since NewInputActionObjectWith loops over it to recognise the action classes.
  IAction, IChannel, ITap, IHold, IAnalogHold, IRelease, IAxis, ILook, ISignal, IOutput, IView, ICapture, IWatcher
};

// Filled by RegisterClassAt and emptied by UnwireInputScriptClasses. An empty slot reads as a null
// class, which is why the users of a slot allow for null.
WeakRef g_classes[InputScriptClassCount];
// The event handles of each action class, found in its scope when an object
// of it is attached.
InputEventHandles g_handles[InputScriptClassCount];
// One table shared by all capture listeners, each of which points to it after its attach. It is
// refilled on every attach of a listener.
CaptureEventHandles g_captureHandles;

// Turns a class hash into its row position, or -1 for a hash that is not one of this module's
// classes. Callers must test the result before indexing, unless the hash comes from the known
// list.
int32_t IndexOf(uint32_t classHash) {
  for (int32_t i = 0; i < InputScriptClassCount; ++i) {
    if (InputScriptClassHashes[i] == classHash) return i;
  }
  return -1;
}

// Looks a member up in the scope of the class. Only a member of kind Declared yields its handle; a
// null class, a class without a VM or a member of another kind gives InvalidMemberHandle.
uint32_t FindHandle(ScriptClass* scriptClass, uint32_t memberHash) {
  ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr;
  if (vm == nullptr) return InvalidMemberHandle;
  const platform::VmMemberInfo info = vm->FindMember(scriptClass->Scope(), memberHash);
  return info.kind == platform::VmMemberKind::Declared ? info.handle : InvalidMemberHandle;
}

// Asks for all five events whatever the class, so one handle layout fits every action. An event
// that the class does not declare gets the invalid handle.
void FillHandles(ScriptClass* scriptClass, InputEventHandles* out) {
  out->triggered = FindHandle(scriptClass, InputEvent::Triggered);
  out->started = FindHandle(scriptClass, InputEvent::Started);
  out->ended = FindHandle(scriptClass, InputEvent::Ended);
  out->cancelled = FindHandle(scriptClass, InputEvent::Cancelled);
  out->changed = FindHandle(scriptClass, InputEvent::Changed);
}

// ----- property and method thunks ----------------------------------------------------------

template <class T, uint8_t T::*Field>
bool ByteFlagProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // One function serves as both getter and setter, which is why the tables register it twice. With
  // argc 0 the value slot receives the result; otherwise the same slot holds the script's new
  // value. When the value does not convert, the flag stays as it was.
  return script::RunBoundProperty<T>(vm, self, argc, value, &KindOf<T>, [&](T& native) {
    if (argc == 0) return ReturnBool(value, native.*Field != 0);
    bool on = false;
    if (script::SetterBool(vm, value, &on)) native.*Field = on ? 1 : 0;
  });
}
// A script's number for an action's duration, threshold or scale: one that
// is no finite number is refused with a script error and the action keeps
// its own, since the look step would hand it on to the camera and the timers
// would never run out.
bool SetterFiniteFloat(ScriptVm* vm, const ScriptValue* value, float* out) {
  // Read into a local first, because callers pass the address of the live field as `out`. Only a
  // number that has passed both checks reaches it.
  float read = 0.0f;
  if (!script::SetterFloat(vm, value, &read)) return false;
  // Refuses NaN as well as both infinities. NaN would slip through ordinary range comparisons,
  // since every ordered comparison with it is false.
  if (!std::isfinite(read)) {
    RaiseScriptError(vm, "an input action's number must be finite");
    return false;
  }
  *out = read;
  return true;
}

template <class T, float T::*Field>
bool FloatProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<T>(vm, self, argc, value, &KindOf<T>, [&](T& native) {
    if (argc == 0) return ReturnFloat(value, native.*Field);
    // The result can be ignored: on failure the field has not been written, so the old number
    // stands.
    SetterFiniteFloat(vm, value, &(native.*Field));
  });
}

// Writes go through SetEnabled instead of storing the byte, so the action can react to the change.
// It resolves with InputActionOf rather than KindOf because `enabled` belongs to the base action
// and needs no narrower class.
bool EnabledProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<InputAction>(vm, self, argc, value, &InputActionOf, [&](InputAction& action) {
    if (argc == 0) return ReturnBool(value, action.enabled != 0);
    bool on = false;
    if (script::SetterBool(vm, value, &on)) action.SetEnabled(on);
  });
}
bool ThresholdProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Resolved as a HoldAction, though only the analog hold class has this property in its table.
  // The number itself is kept in the action's channel, not in the action.
  return script::RunBoundProperty<HoldAction>(vm, self, argc, value, &KindOf<HoldAction>, [&](HoldAction& action) {
    if (argc == 0) return ReturnFloat(value, action.channel.threshold);
    SetterFiniteFloat(vm, value, &action.channel.threshold);
  });
}
bool TapDurationProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<TapAction>(vm, self, argc, value, &KindOf<TapAction>, [&](TapAction& action) {
    if (argc == 0) return ReturnFloat(value, action.maxTapTime);
    float t = 0.0f;
    // Taken through a local because the new duration must be handed to SetMaxTapTime, and that
    // call happens only for a finite number.
    if (SetterFiniteFloat(vm, value, &t)) action.SetMaxTapTime(t);
  });
}
bool AccelerationProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<LookAction>(vm, self, argc, value, &KindOf<LookAction>, [&](LookAction& look) {
    if (argc == 0) return ReturnBool(value, look.accelerationEnabled != 0);
    bool on = false;
    // Like `enabled`, the flag is changed through its method and not stored directly, so replacing
    // this thunk with ByteFlagProperty would skip whatever SetAccelerationEnabled does.
    if (script::SetterBool(vm, value, &on)) look.SetAccelerationEnabled(on);
  });
}

// Common shape of the method thunks below: `resolve` turns the script object into its native,
// `arity` is the number of arguments the method takes, and `body` gets the native with the
// argument reader. The arity must agree with the argument positions the body reads and with the
// signature checker in the table.
template <class T, class Body>
bool Method(ScriptVm* vm, ScriptObject* self, int32_t argc, int32_t arity, ScriptValue* argv, T* (*resolve)(ScriptObject*),
            Body&& body) {
  return script::RunBoundMethod<T>(vm, self, argc, arity, argv, resolve, body);
}

bool IsDownThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<ChannelAction>(vm, self, argc, 0, argv, &KindOf<ChannelAction>,
                               [&](ChannelAction& a, ScriptArguments&) { ReturnBool(result, a.IsDown()); });
}
bool WasPressedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<ChannelAction>(vm, self, argc, 0, argv, &KindOf<ChannelAction>,
                               [&](ChannelAction& a, ScriptArguments&) { ReturnBool(result, a.WasPressed()); });
}
bool ChannelValueThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<ChannelAction>(vm, self, argc, 0, argv, &KindOf<ChannelAction>,
                               [&](ChannelAction& a, ScriptArguments&) { ReturnFloat(result, a.GetChannelValue()); });
}
bool CancelThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<ChannelAction>(vm, self, argc, 0, argv, &KindOf<ChannelAction>,
                               [&](ChannelAction& a, ScriptArguments&) { a.Cancel(); });
}
bool GetValueThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<Axis2DAction>(vm, self, argc, 0, argv, &KindOf<Axis2DAction>, [&](Axis2DAction& a, ScriptArguments&) {
    float value[2];
    a.GetValue(value);  // the neutral value while disabled
    ScriptRef boxed;
    NewScriptVector2(value, &boxed);
    // The cast to an rvalue hands over the local reference instead of copying it. The other thunks
    // that return an object held in a local use the same form.
    ReturnObject(result, static_cast<ScriptRef&&>(boxed));
  });
}
bool IsStickThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<Axis2DAction>(vm, self, argc, 0, argv, &KindOf<Axis2DAction>, [&](Axis2DAction&, ScriptArguments&) {
    // The answer concerns the input system's current device and not this action; the object serves
    // only to check that the call is made on a two-axis action. Without an input system the result
    // is false.
    InputSystem* system = GetInputSystem();
    ReturnBool(result, system != nullptr && system->IsCurrentDeviceStick());
  });
}
bool SetBoolOptionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<LookAction>(vm, self, argc, 1, argv, &KindOf<LookAction>, [&](LookAction& look, ScriptArguments& args) {
    look.SetBoolOption(args.Bool(0));
  });
}

// ----- binding view thunks --------------------------------------------------------------------

InternedString DeviceArgument(ScriptArguments& args, int32_t index) {
  // Device names arrive as script strings and are interned here, so that the views can compare
  // them with the bindings' names as InternedString values.
  return InternedString::FromText(TextRef(args.String(index).View()));
}

// Builds a script int array with the codes in their given order. False means the array could not
// be created; an empty list of codes still gives an array, of length zero.
bool NewIntArray(const std::vector<int32_t>& codes, ScriptRef* out) {
  if (!NewScriptArray(out, ScriptType::Int())) return false;
  ScriptArrayPayload* array = GetScriptArray(*out);
  for (int32_t code : codes) array->PushBack(ScriptValue::FromInt(code));
  return true;
}

bool CodesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<BindingView>(vm, self, argc, 2, argv, &BindingViewOf, [&](BindingView& view, ScriptArguments& args) {
    const InternedString device = DeviceArgument(args, 0);
    const int32_t index = args.Int(1);
    // Tested once, after all arguments have been read, so a bad index stops the call just as a bad
    // device name does. The result slot is then left alone.
    if (args.Failed()) return;
    ScriptRef array;
    // An index with no binding behind it gives an empty array, since GetBindingCodes returns no
    // codes for it. GetBindingsThunk differs: it returns null when the device has nothing bound.
    NewIntArray(view.GetBindingCodes(device, index), &array);
    ReturnObject(result, static_cast<ScriptRef&&>(array));
  });
}
bool CountThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<BindingView>(vm, self, argc, 1, argv, &BindingViewOf, [&](BindingView& view, ScriptArguments& args) {
    const InternedString device = DeviceArgument(args, 0);
    if (!args.Failed()) ReturnInt(result, view.CountBindings(device));
  });
}
// Replaces all bindings of one device with an array of int arrays. For example, [[5, 6], [7]]
// gives two combinations, a chord of 5 with 6 and the single code 7. An empty outer array is valid
// and leaves the device with no bindings.
bool SetBindingsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<BindingView>(vm, self, argc, 2, argv, &BindingViewOf, [&](BindingView& view, ScriptArguments& args) {
    const InternedString device = DeviceArgument(args, 0);
    const ScriptRef outer = args.ObjectRef(1);
    if (args.Failed()) return;
    const ScriptArrayPayload* array = GetScriptArray(outer);
    if (array == nullptr) return;  // not an array: nothing changes
    std::vector<std::vector<int32_t>> combinations;
    for (int32_t i = 0; i < array->Count(); ++i) {
      // Added before the element is examined, so an element that is no array leaves an empty
      // combination behind. SetDeviceBindings skips empty ones: [[5], 9, [7]] is collected as {5},
      // {}, {7} and binds two combinations.
      std::vector<int32_t>& codes = combinations.emplace_back();
      const ScriptValue& element = array->At(i);
      if (!element.Is(ScriptValueTag::Object)) continue;
      // `inner` is a bare pointer and the reference made here ends with the statement, so the loop
      // below relies on the outer array, held by `outer`, to keep the element alive.
      const ScriptArrayPayload* inner = GetScriptArray(ScriptRef(element.AsObject()));
      for (int32_t k = 0; inner != nullptr && k < inner->Count(); ++k) {
        // Elements with a tag other than Int are passed over without an error.
        if (inner->At(k).Is(ScriptValueTag::Int)) codes.push_back(inner->At(k).AsInt());
      }
    }
    view.SetDeviceBindings(device, combinations);
  });
}
bool GetBindingsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<BindingView>(vm, self, argc, 1, argv, &BindingViewOf, [&](BindingView& view, ScriptArguments& args) {
    const InternedString device = DeviceArgument(args, 0);
    if (args.Failed()) return;
    const std::vector<std::vector<int32_t>> bindings = view.GetBindings(device);
    ScriptRef array;
    // Both an unbound device and a failed array creation end in null, so a script has to test the
    // result before it reads the length. The element type is itself an int array, matching what
    // SetBindingsThunk reads back.
    if (bindings.empty() || !NewScriptArray(&array, MakeScriptArrayType(ScriptType::Int()))) {
      return ReturnObject(result, nullptr);
    }
    ScriptArrayPayload* payload = GetScriptArray(array);
    for (const std::vector<int32_t>& codes : bindings) {
      ScriptRef inner;
      if (NewIntArray(codes, &inner)) payload->PushBack(ScriptValue::FromObject(inner.Get()));
    }
    ReturnObject(result, static_cast<ScriptRef&&>(array));
  });
}
bool DevicesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<BindingView>(vm, self, argc, 0, argv, &BindingViewOf, [&](BindingView& view, ScriptArguments&) {
    ScriptRef array;
    // Null is returned only when the array cannot be created. A view whose channel has no
    // bindings, or is gone, gives an empty array.
    if (!NewScriptArray(&array, ScriptType::String())) return ReturnObject(result, nullptr);
    ScriptArrayPayload* payload = GetScriptArray(array);
    for (InternedString device : view.GetDevices()) payload->PushBack(ScriptValue::FromString(device.View()));
    ReturnObject(result, static_cast<ScriptRef&&>(array));
  });
}
bool RemoveBindingsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<BindingView>(vm, self, argc, 1, argv, &BindingViewOf, [&](BindingView& view, ScriptArguments& args) {
    const InternedString device = DeviceArgument(args, 0);
    if (!args.Failed()) view.RemoveDeviceBindings(device);
  });
}
bool SetFloatOptionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<BindingView>(vm, self, argc, 1, argv, &BindingViewOf,
                             [&](BindingView&, ScriptArguments& args) { (void)args.Float(0); });
}

// ----- output, capture and watcher thunks --------------------------------------------------------

bool SetOutputThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<InputDeviceOutput>(vm, self, argc, 3, argv, &OutputOf, [&](InputDeviceOutput&, ScriptArguments& args) {
    // The strengths go to the device with this number; the output object itself holds nothing the
    // call needs. All three arguments are read before the failure test, so one bad strength means
    // that neither is sent.
    const int32_t number = args.Int(0);
    // The two motor strengths go on to the pad's driver.
    const float a = FiniteFloatArg(args, 1, "a device output strength must be finite");
    const float b = FiniteFloatArg(args, 2, "a device output strength must be finite");
    if (!args.Failed()) SetDeviceOutput(number, a, b);
  });
}
bool CaptureStartThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<CaptureListener>(vm, self, argc, 0, argv, &CaptureOf,
                                 [&](CaptureListener& listener, ScriptArguments&) { listener.Start(); });
}
bool CaptureStopThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<CaptureListener>(vm, self, argc, 0, argv, &CaptureOf,
                                 [&](CaptureListener& listener, ScriptArguments&) { listener.Stop(); });
}
bool SetAliasThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<DeviceChangeWatcher>(vm, self, argc, 2, argv, &WatcherOf,
                                     [&](DeviceChangeWatcher& watcher, ScriptArguments& args) {
                                       // Both texts are read before the failure test, so a bad
                                       // second argument leaves the watcher's aliases untouched.
                                       const EngineString& from = args.String(0);
                                       const EngineString& to = args.String(1);
                                       if (!args.Failed()) watcher.SetAlias(from.View(), to.View());
                                     });
}
bool StartWatchingThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<DeviceChangeWatcher>(vm, self, argc, 0, argv, &WatcherOf,
                                     [&](DeviceChangeWatcher& watcher, ScriptArguments&) { watcher.StartWatching(); });
}
bool StopWatchingThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<DeviceChangeWatcher>(vm, self, argc, 0, argv, &WatcherOf,
                                     [&](DeviceChangeWatcher& watcher, ScriptArguments&) { watcher.StopWatching(); });
}
bool CurrentNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<DeviceChangeWatcher>(vm, self, argc, 0, argv, &WatcherOf,
                                     [&](DeviceChangeWatcher& watcher, ScriptArguments&) {
                                       ReturnString(result, watcher.GetCurrentName().View());
                                     });
}

// ----- global functions ------------------------------------------------------------------------

bool DeviceInputNameThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Global functions have no self to resolve, so they open and close the call themselves instead
  // of going through Method. If the opening refuses the call, the thunk returns at once and skips
  // both the arguments and EndCall; every other path must end in EndCall.
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& device = args.String(0);
  const int32_t code = args.Int(1);
  if (!args.Failed()) ReturnString(result, GetDeviceInputName(device.View(), code).View());
  return EndCall(vm);
}
bool ChannelViewsThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* action = args.Object(0);
  if (!args.Failed()) {
    ScriptRef array;
    // The success result is not looked at, because `array` is reset first and stays as the
    // creation left it. An action without channels gives an empty array, not an error.
    GetChannelViews(action, &array);
    ReturnObject(result, static_cast<ScriptRef&&>(array));
  }
  return EndCall(vm);
}
// Requires one argument but never reads it, so the result is null whatever was passed.
bool NullObjectThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ReturnObject(result, nullptr);
  return EndCall(vm);
}
// Does nothing beyond the opening and closing of the call; its one argument is not read and no
// result is written.
bool IgnoreObjectThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  return EndCall(vm);
}

// ----- validators --------------------------------------------------------------------------------

constexpr ScriptSignatureChecker CheckVoid = &CheckSignatureOf<expect::Void>;
// In these checkers the first type is the return type and the rest are the parameters in order.
// Each must agree with what its thunk reads and returns, because the thunks pick their arguments
// by position.
constexpr ScriptSignatureChecker CheckBool = &CheckSignatureOf<expect::Bool>;
constexpr ScriptSignatureChecker CheckFloat = &CheckSignatureOf<expect::Float>;
constexpr ScriptSignatureChecker CheckString = &CheckSignatureOf<expect::String>;
constexpr ScriptSignatureChecker CheckArray = &CheckSignatureOf<ArrayType>;
constexpr ScriptSignatureChecker CheckVector2 = &CheckSignatureOf<Vector2Type>;
constexpr ScriptSignatureChecker CheckVoidBool = &CheckSignatureOf<expect::Void, expect::Bool>;
constexpr ScriptSignatureChecker CheckVoidString = &CheckSignatureOf<expect::Void, expect::String>;
constexpr ScriptSignatureChecker CheckIntString = &CheckSignatureOf<expect::Int, expect::String>;
constexpr ScriptSignatureChecker CheckArrayString = &CheckSignatureOf<ArrayType, expect::String>;
// For instance, this one describes a function that returns an array and takes a string and an int,
// which is what CodesThunk reads as String(0) and Int(1).
constexpr ScriptSignatureChecker CheckArrayStringInt = &CheckSignatureOf<ArrayType, expect::String, expect::Int>;
constexpr ScriptSignatureChecker CheckVoidStringArray = &CheckSignatureOf<expect::Void, expect::String, ArrayType>;
constexpr ScriptSignatureChecker CheckVoidStringString = &CheckSignatureOf<expect::Void, expect::String, expect::String>;
constexpr ScriptSignatureChecker CheckVoidIntFloatFloat =
    &CheckSignatureOf<expect::Void, expect::Int, expect::Float, expect::Float>;
constexpr ScriptSignatureChecker CheckStringStringInt = &CheckSignatureOf<expect::String, expect::String, expect::Int>;
constexpr ScriptSignatureChecker CheckArrayAction = &CheckSignatureOf<ArrayType, ActionType>;
constexpr ScriptSignatureChecker CheckVoidObject = &CheckSignatureOf<expect::Void, expect::AnyObject>;
constexpr ScriptSignatureChecker CheckObjectString = &CheckSignatureOf<expect::AnyObject, expect::String>;

// ----- binding tables ---------------------------------------------------------------------------

template <int32_t N, class Build>
ScriptBindingTable* Table(Build&& build) {
  // Built on the first call and kept for the life of the program, so the returned pointer stays
  // valid. The static belongs to the template instance, and since each lambda has its own type,
  // each caller gets a separate table even with the same N.
  static ScriptBindingTableOf<N> table(build);
  return &table;
}

// Members shared by all action classes: the rows of the other action classes list this table as a
// base.
ScriptBindingTable* ActionTable() {
  return Table<2>([](auto& t) {
    t.AddProperty(h::ImmediateEvents, &ByteFlagProperty<InputAction, &InputAction::immediateEvents>,
                  &ByteFlagProperty<InputAction, &InputAction::immediateEvents>, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(h::Enabled, &EnabledProperty, &EnabledProperty, OperationProperty, t.Slot(1));
  });
}
ScriptBindingTable* ChannelTable() {
  static ScriptBindingTableOf<5> table([](auto& t) {
    // AddMember names an event and gives it no thunk. The native side reaches it through the
    // handle that FindHandle gets for the same hash at attach. Here as in the other tables, each
    // entry takes its own slot and the slot numbers must stay below the table's size.
    t.AddMember(InputEvent::Triggered, t.Slot(0));
    t.AddMethod(h::IsDown, &IsDownThunk, CheckBool, t.Slot(1));
    t.AddMethod(h::WasPressed, &WasPressedThunk, CheckBool, t.Slot(2));
    t.AddMethod(h::GetChannelValue, &ChannelValueThunk, CheckFloat, t.Slot(3));
    t.AddMethod(h::Cancel, &CancelThunk, CheckVoid, t.Slot(4));
  });
  return &table;
}
ScriptBindingTable* HoldTable() {
  static ScriptBindingTableOf<4> table([](auto& t) {
    t.AddMember(InputEvent::Started, t.Slot(0));
    t.AddMember(InputEvent::Ended, t.Slot(1));
    t.AddMember(InputEvent::Cancelled, t.Slot(2));
    // A plain float store, unlike the tap duration, which is set by a method. Both properties
    // share the hash h::Duration and therefore the same script name.
    t.AddProperty(h::Duration, &FloatProperty<HoldAction, &HoldAction::holdDuration>,
                  &FloatProperty<HoldAction, &HoldAction::holdDuration>, ScriptPropertyPlainField, t.Slot(3));
  });
  return &table;
}
ScriptBindingTable* AnalogHoldTable() {
  // Holds only what the analog hold adds; its events and duration come from HoldTable, which its
  // row lists as a base.
  static ScriptBindingTableOf<1> table([](auto& t) {
    t.AddProperty(h::Threshold, &ThresholdProperty, &ThresholdProperty, OperationProperty, t.Slot(0));
  });
  return &table;
}
// Defines h::Duration for taps. The tap row must not list HoldTable as a base, or two thunks for
// different native classes would be bound under the same hash.
ScriptBindingTable* TapTable() {
  static ScriptBindingTableOf<1> table([](auto& t) {
    t.AddProperty(h::Duration, &TapDurationProperty, &TapDurationProperty, OperationProperty, t.Slot(0));
  });
  return &table;
}
ScriptBindingTable* ReleaseTable() {
  // Adds no entries: a release action offers scripts just the members of its base tables.
  static ScriptBindingTableOf<1> table([](auto&) {});
  return &table;
}
ScriptBindingTable* SignalTable() {
  static ScriptBindingTableOf<1> table([](auto& t) { t.AddMember(InputEvent::Changed, t.Slot(0)); });
  return &table;
}
ScriptBindingTable* AxisTable() {
  static ScriptBindingTableOf<6> table([](auto& t) {
    t.AddMember(InputEvent::Changed, t.Slot(0));
    t.AddMember(InputEvent::Ended, t.Slot(1));
    t.AddMethod(h::GetValue, &GetValueThunk, CheckVector2, t.Slot(2));
    t.AddMethod(h::IsCurrentDeviceStick, &IsStickThunk, CheckBool, t.Slot(3));
    t.AddProperty(h::InvertFirst, &ByteFlagProperty<Axis2DAction, &Axis2DAction::invertFirst>,
                  &ByteFlagProperty<Axis2DAction, &Axis2DAction::invertFirst>, ScriptPropertyPlainField, t.Slot(4));
    t.AddProperty(h::InvertSecond, &ByteFlagProperty<Axis2DAction, &Axis2DAction::invertSecond>,
                  &ByteFlagProperty<Axis2DAction, &Axis2DAction::invertSecond>, ScriptPropertyPlainField, t.Slot(5));
  });
  return &table;
}
// Holds only the look action's own members. The value, the invert flags and the events reach it
// through AxisTable, a base in its row.
ScriptBindingTable* LookTable() {
  static ScriptBindingTableOf<4> table([](auto& t) {
    t.AddProperty(h::MouseScale, &FloatProperty<LookAction, &LookAction::mouseScale>,
                  &FloatProperty<LookAction, &LookAction::mouseScale>, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(h::UseChannels, &ByteFlagProperty<LookAction, &LookAction::useChannels>,
                  &ByteFlagProperty<LookAction, &LookAction::useChannels>, ScriptPropertyPlainField, t.Slot(1));
    t.AddProperty(h::AccelerationEnabled, &AccelerationProperty, &AccelerationProperty, OperationProperty, t.Slot(2));
    t.AddMethod(h::SetBoolOption, &SetBoolOptionThunk, CheckVoidBool, t.Slot(3));
  });
  return &table;
}
ScriptBindingTable* ViewTable() {
  static ScriptBindingTableOf<7> table([](auto& t) {
    t.AddMethod(h::GetBindingCodes, &CodesThunk, CheckArrayStringInt, t.Slot(0));
    t.AddMethod(h::CountBindings, &CountThunk, CheckIntString, t.Slot(1));
    t.AddMethod(h::SetDeviceBindings, &SetBindingsThunk, CheckVoidStringArray, t.Slot(2));
    t.AddMethod(h::GetBindings, &GetBindingsThunk, CheckArrayString, t.Slot(3));
    t.AddMethod(h::GetDevices, &DevicesThunk, CheckArray, t.Slot(4));
    t.AddMethod(h::RemoveDeviceBindings, &RemoveBindingsThunk, CheckVoidString, t.Slot(5));
    t.AddMethod(h::SetFloatOption, &SetFloatOptionThunk, &CheckSignatureVoidFloat, t.Slot(6));
  });
  return &table;
}
ScriptBindingTable* WatcherTable() {
  static ScriptBindingTableOf<5> table([](auto& t) {
    t.AddMethod(DeviceWatcherHash::SetAlias, &SetAliasThunk, CheckVoidStringString, t.Slot(0));
    t.AddMethod(DeviceWatcherHash::StartWatching, &StartWatchingThunk, CheckVoid, t.Slot(1));
    t.AddMethod(DeviceWatcherHash::StopWatching, &StopWatchingThunk, CheckVoid, t.Slot(2));
    t.AddMethod(DeviceWatcherHash::GetCurrentName, &CurrentNameThunk, CheckString, t.Slot(3));
    t.AddMember(DeviceWatcherHash::DeviceChanged, t.Slot(4));
  });
  return &table;
}
ScriptBindingTable* OutputTable() {
  static ScriptBindingTableOf<1> table([](auto& t) {
    t.AddMethod(InputCaptureHash::SetDeviceOutput, &SetOutputThunk, CheckVoidIntFloatFloat, t.Slot(0));
  });
  return &table;
}
// The events come first in the entries, their slots after those of the
// two methods.
ScriptBindingTable* CaptureTable() {
  static ScriptBindingTableOf<4> table([](auto& t) {
    t.AddMember(InputCaptureHash::InputCaptured, t.Slot(2));
    t.AddMember(InputCaptureHash::InputCodeCaptured, t.Slot(3));
    t.AddMethod(InputCaptureHash::Start, &CaptureStartThunk, CheckVoid, t.Slot(0));
    t.AddMethod(InputCaptureHash::Stop, &CaptureStopThunk, CheckVoid, t.Slot(1));
  });
  return &table;
}

// ----- attach and binding hook ----------------------------------------------------------------------

// Binds the action from the descriptor in the object's first field, once;
// true (nothing changed) when the field holds none.
bool BindingHook(ScriptObject* object) {
  ScriptValue field;
  // A missing field and one that holds no pointer are treated alike: the object has no descriptor
  // to bind from, and the action keeps what it has.
  if (platform::GetField(object, 0, &field) != 0 || field.Tag() != ScriptValueTag::Pointer) return true;
  auto* descriptor = static_cast<RecordDescriptor*>(field.AsPointer());
  InputAction* action = InputActionOf(object);
  if (descriptor == nullptr || action == nullptr) return true;
  // Reached only with both a descriptor and an action, and the one path that returns false.
  // AttachAction puts this hook on the class, so it receives any object of that class and must
  // find the action anew.
  action->BindFrom(descriptor);
  return false;
}

// The eight classes bound from descriptors: the channel kinds, the two-axis
// and look actions, and the signal action; the plain action is not.
InputAction* BindingTargetOf(ScriptObject* object) {
  InputAction* action = InputActionOf(object);
  // A dynamic_cast of a null pointer gives null, so an object without an action fails all three
  // tests and needs no check of its own. The casts also accept derived classes, which is why not
  // every kind is named.
  const bool target = dynamic_cast<ChannelAction*>(action) != nullptr || dynamic_cast<Axis2DAction*>(action) != nullptr ||
                      dynamic_cast<SignalAction*>(action) != nullptr;
  return target ? action : nullptr;
}

// Ties a constructed action to its script object. `Index` picks the handle table and must equal
// the class's own row; `BindingTarget` says whether the class also gets BindingHook. The native
// part has to be installed before this runs.
template <int32_t Index, bool BindingTarget>
bool AttachAction(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  InputAction* action = InputActionOf(object);
  // Happens when the constructor's allocation failed: the holder is there but its word is null.
  if (action == nullptr) return false;
  action->SetScriptObject(object);
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(object);
  FillHandles(scriptClass, &g_handles[Index]);
  // Points into a static table shared by the actions attached under this row, so an action owns no
  // handles and frees none.
  action->events = &g_handles[Index];
  // Set on the class, not on the object, so each attach stores the same hook again with no further
  // effect. The plain action passes false here and is not bound from a descriptor.
  if (BindingTarget && scriptClass != nullptr) scriptClass->ObjectCallable(0) = ScriptObjectCallable(&BindingHook);
  return false;
}

bool AttachView(ScriptRef instance) {
  // Lets the view know the script object it belongs to. A null view, from a failed allocation or a
  // foreign object, is skipped.
  if (BindingView* view = BindingViewOf(instance.Get())) view->scriptObject.Assign(instance.Get());
  return false;
}
bool AttachCapture(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  CaptureListener* listener = CaptureOf(object);
  if (listener == nullptr) return false;
  listener->SetScriptObject(object);
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(object);
  g_captureHandles.captured = FindHandle(scriptClass, InputCaptureHash::InputCaptured);
  g_captureHandles.codeCaptured = FindHandle(scriptClass, InputCaptureHash::InputCodeCaptured);
  // Set after both handles have been looked up, so the listener gets a filled table.
  listener->events = &g_captureHandles;
  return false;
}
bool AttachWatcher(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  DeviceChangeWatcher* watcher = WatcherOf(object);
  if (watcher == nullptr) return false;
  watcher->SetScriptObject(object);
  // A watcher has one event and stores the handle in itself, so unlike the actions and the capture
  // listener it needs no static table.
  watcher->changedHandle = FindHandle(ScriptVm::ClassOfObject(object), DeviceWatcherHash::DeviceChanged);
  return false;
}
// The output object has no events and keeps no link to its script object, so there is nothing to
// set up.
bool AttachOutput(ScriptRef) { return false; }

// ----- registration ------------------------------------------------------------------------------

struct ClassRow {
  // Must equal the entry of InputScriptClassHashes at the same position, because rows are found
  // through IndexOf and not by comparing this field.
  uint32_t hash;
  // Size, alignment, constructor, attach function and the class's own member table, in that order.
  ScriptClassBinding binding;
  // The tables of the bases, applied too: a class offers its bases' members.
  ScriptBindingTable* (*bases[3])();
};

// One row for each class, in ClassIndex order. The index given to AttachAction must match the
// row's position: a wrong one would make two classes share a handle table. Unused base entries are
// null, and the bases must be listed in full, since a base table does not bring in its own bases.
const ClassRow kRows[InputScriptClassCount] = {
    {c::InputAction, {&PartSize, &PartAlignment, &ConstructActionPart<PlainInputAction>, &AttachAction<IAction, false>,
                      &ActionTable}, {}},
    {c::ChannelAction, {&PartSize, &PartAlignment, &ConstructActionPart<PlainChannelAction>, &AttachAction<IChannel, true>,
                        &ChannelTable}, {&ActionTable}},
    {c::TapAction, {&PartSize, &PartAlignment, &ConstructActionPart<TapAction>, &AttachAction<ITap, true>, &TapTable},
     {&ActionTable, &ChannelTable}},
    {c::HoldAction, {&PartSize, &PartAlignment, &ConstructActionPart<HoldAction>, &AttachAction<IHold, true>,
                     &HoldTable}, {&ActionTable, &ChannelTable}},
    {c::AnalogHoldAction, {&PartSize, &PartAlignment, &ConstructActionPart<AnalogHoldAction>,
                           &AttachAction<IAnalogHold, true>, &AnalogHoldTable}, {&ActionTable, &ChannelTable, &HoldTable}},
    {c::ReleaseAction, {&PartSize, &PartAlignment, &ConstructActionPart<engine::ReleaseAction>,
                        &AttachAction<IRelease, true>, &ReleaseTable}, {&ActionTable, &ChannelTable}},
    {c::Axis2DAction, {&PartSize, &PartAlignment, &ConstructActionPart<Axis2DAction>, &AttachAction<IAxis, true>,
                       &AxisTable}, {&ActionTable}},
    {c::LookAction, {&PartSize, &PartAlignment, &ConstructActionPart<LookAction>, &AttachAction<ILook, true>,
                     &LookTable}, {&ActionTable, &AxisTable}},
    {c::SignalAction, {&PartSize, &PartAlignment, &ConstructActionPart<SignalAction>, &AttachAction<ISignal, true>,
                       &SignalTable}, {&ActionTable}},
    {c::InputDeviceOutput, {&PartSize, &PartAlignment, &ConstructPart<InputDeviceOutput, &kOutputHolder>,
                            &AttachOutput, &OutputTable}, {}},
    {c::BindingView, {&PartSize, &PartAlignment, &ConstructPart<BindingView, &kViewHolder>, &AttachView, &ViewTable},
     {}},
    {c::InputCaptureListener, {&PartSize, &PartAlignment, &ConstructPart<CaptureListener, &kCaptureHolder>,
                               &AttachCapture, &CaptureTable}, {}},
    {c::DeviceChangeWatcher, {&PartSize, &PartAlignment, &ConstructPart<DeviceChangeWatcher, &kWatcherHolder>,
                              &AttachWatcher, &WatcherTable}, {}},
};

// Registers one class into its slot, then applies the base tables. An analog hold thus gets its
// own single entry plus 2 from ActionTable, 5 from ChannelTable and 4 from HoldTable, 12 in all.
template <int32_t Index>
void RegisterClassAt(ScriptClass* scriptClass) {
  if (scriptClass == nullptr) return;
  const ClassRow& row = kRows[Index];
  RegisterScriptClassInSlot(&g_classes[Index], scriptClass, row.binding, false);
  for (ScriptBindingTable* (*base)() : row.bases) {
    if (base != nullptr && scriptClass->Vm() != nullptr) scriptClass->Vm()->ApplyBindingTable(base(), scriptClass);
  }
}

// A registrar is a plain function taking only the class, so it cannot be told at run time which
// row it serves. The row is built in as a template argument instead. A new class needs an entry
// here as well as a row.
constexpr InputClassRegistrar kRegistrars[InputScriptClassCount] = {
    &RegisterClassAt<0>, &RegisterClassAt<1>, &RegisterClassAt<2>,  &RegisterClassAt<3>, &RegisterClassAt<4>,
    &RegisterClassAt<5>, &RegisterClassAt<6>, &RegisterClassAt<7>,  &RegisterClassAt<8>, &RegisterClassAt<9>,
    &RegisterClassAt<10>, &RegisterClassAt<11>, &RegisterClassAt<12>};

// Hands the environment the function that will set up the class, under the class's hash. Nothing
// is bound yet at this point: g_classes is filled only when that function runs. Without an
// environment, or for an unknown hash, nothing is registered.
void RegisterClassHandler(ScriptEnvironment* environment, uint32_t classHash) {
  const InputClassRegistrar registrar = InputModuleClassHandler(classHash);
  if (environment == nullptr || registrar == nullptr) return;
  const ScriptEnvironmentHandler handler(registrar);
  environment->Register(classHash, &handler);
}

// Binds a global function into the scope of the class it is given. The small binders below exist
// because the environment's handler passes only that class, so hash, thunk and checker have to be
// fixed in a function of their own.
void BindFunction(ScriptClass* global, uint32_t hash, ScriptMethodThunk thunk, ScriptSignatureChecker checker) {
  if (global != nullptr) ScriptVm::BindMethod(global->Scope(), hash, thunk, checker, nullptr);
}
void BindNullObjectForName(ScriptClass* g) {
  BindFunction(g, InputFunctionHash::NullObjectForName, &NullObjectThunk, CheckObjectString);
}
void BindIgnoreObject(ScriptClass* g) {
  BindFunction(g, InputFunctionHash::IgnoreObject, &IgnoreObjectThunk, CheckVoidObject);
}
void BindGetDeviceInputName(ScriptClass* g) {
  BindFunction(g, InputFunctionHash::GetDeviceInputName, &DeviceInputNameThunk, CheckStringStringInt);
}
void BindGetChannelViews(ScriptClass* g) {
  BindFunction(g, InputFunctionHash::GetChannelViews, &ChannelViewsThunk, CheckArrayAction);
}

// The counterpart of RegisterClassHandler for global functions. It does nothing without an
// environment, so the wire functions need no test of their own.
void RegisterFunction(ScriptEnvironment* environment, uint32_t hash, void (*binder)(ScriptClass*)) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler(binder);
  environment->RegisterHash(hash, &handler);
}

template <class T>
void DeclareDescriptor(const char* name, const char* category) {
  // Passes the type's own Create and Copy, so a descriptor type needs both as static functions of
  // the expected form.
  AddUiDescriptorType(name, category, &T::Create, &T::Copy);
}

}  // namespace

// ----- BindingView -----------------------------------------------------------------------------------

InputChannel* BindingView::Channel() const {
  // The channel is looked up again on each use instead of being kept, because it lives inside the
  // action. Once the script object is destroyed, InputActionOf gives null, the casts below fail,
  // and the view acts as if it had no bindings.
  InputAction* action = InputActionOf(static_cast<ScriptObject*>(actionObject.Get()));
  if (auto* axes = dynamic_cast<Axis2DAction*>(action)) {
    InputChannel* channels[4] = {&axes->channelA, &axes->channelB, &axes->channelC, &axes->channelD};
    // A two-axis action has four channels, numbered 0 to 3 in the order of the array above. An
    // index outside that range gives null and not a neighbouring channel.
    return channelIndex >= 0 && channelIndex < 4 ? channels[channelIndex] : nullptr;
  }
  // The channel kinds own a single channel, so channelIndex plays no part here.
  if (auto* channelAction = dynamic_cast<ChannelAction*>(action)) return &channelAction->channel;
  return nullptr;
}

std::vector<int32_t> BindingView::GetBindingCodes(InternedString device, int32_t index) const {
  const InputChannel* channel = Channel();
  int32_t seen = 0;
  for (int32_t i = 0; channel != nullptr && i < channel->BindingCount(); ++i) {
    const InputBinding& binding = channel->BindingAt(i);
    if (binding.deviceName != device) continue;
    // `index` counts only this device's bindings. With bindings for pad, mouse, pad and index 1
    // for the pad, the first pad binding moves `seen` from 0 to 1, the mouse is skipped, and the
    // third binding matches. An index that is negative or too large never matches and ends in the
    // empty result.
    if (seen++ == index) return std::vector<int32_t>(binding.codes, binding.codes + binding.codeCount);
  }
  return {};
}

int32_t BindingView::CountBindings(InternedString device) const {
  const InputChannel* channel = Channel();
  return channel != nullptr ? channel->CountBindings(device) : 0;
}

void BindingView::SetDeviceBindings(InternedString device, const std::vector<std::vector<int32_t>>& combinations) {
  InputChannel* channel = Channel();
  if (channel == nullptr) return;
  // The old bindings go first, which makes this a replacement: adding without it would leave the
  // former combinations active beside the new ones. Bindings of other devices are kept.
  channel->RemoveBindingsOfDevice(device);
  for (const std::vector<int32_t>& codes : combinations) {
    // Empty combinations are dropped here. Those with more codes than a binding can hold are left
    // to AddDeviceBinding, which does not bind them.
    if (!codes.empty()) channel->AddDeviceBinding(device, codes.data(), static_cast<int32_t>(codes.size()));
  }
}

std::vector<InternedString> BindingView::GetDevices() const {
  std::vector<InternedString> devices;
  const InputChannel* channel = Channel();
  for (int32_t i = 0; channel != nullptr && i < channel->BindingCount(); ++i) {
    const InternedString name = channel->BindingAt(i).deviceName;
    bool listed = false;
    // Keeps each name once, in order of first appearance, by searching the names gathered so far:
    // pad, mouse, pad gives pad, mouse. The name comes from the binding itself, so a device that
    // is not present is listed too.
    for (InternedString seen : devices) listed = listed || seen == name;
    if (!listed) devices.push_back(name);
  }
  return devices;
}

void BindingView::RemoveDeviceBindings(InternedString device) {
  if (InputChannel* channel = Channel()) channel->RemoveBindingsOfDevice(device);
}

std::vector<std::vector<int32_t>> BindingView::GetBindings(InternedString device) const {
  std::vector<std::vector<int32_t>> bindings;
  const InputChannel* channel = Channel();
  for (int32_t i = 0; channel != nullptr && i < channel->BindingCount(); ++i) {
    const InputBinding& binding = channel->BindingAt(i);
    // Bindings without codes are left out, so the list can go straight back into SetDeviceBindings
    // without empty entries.
    if (binding.deviceName == device && binding.codeCount != 0) {
      bindings.emplace_back(binding.codes, binding.codes + binding.codeCount);
    }
  }
  return bindings;
}

// Drops one count and deletes the view at zero. It takes the view as an argument, so it can be
// called with the null word of a failed construction.
void BindingView::Release(BindingView* view) {
  if (view != nullptr && --view->refCount <= 0) delete view;
}

// ----- public operations ---------------------------------------------------------------------------------

InputClassRegistrar InputModuleClassHandler(uint32_t classHash) {
  const int32_t index = IndexOf(classHash);
  // Null marks a hash that is not an input class; RegisterClassHandler uses this to refuse unknown
  // hashes.
  return index >= 0 ? kRegistrars[index] : nullptr;
}

ScriptClass* InputModuleClass(uint32_t classHash) {
  const int32_t index = IndexOf(classHash);
  // Null has two causes: an unknown hash, or a class whose slot is empty because it has not been
  // registered or has been unwired.
  return index >= 0 ? g_classes[index].GetAs<ScriptClass>() : nullptr;
}

ScriptBindingTable* InputModuleClassTable(uint32_t classHash) {
  const int32_t index = IndexOf(classHash);
  // Gives the class's own table only. The members of the bases are in the tables its row lists,
  // and RegisterClassAt applies those separately.
  return index >= 0 ? kRows[index].binding.table() : nullptr;
}

// Gives a class just the size, alignment and construct callbacks of its row. No members are bound
// and no slot in g_classes is filled, so InputModuleClass does not find the class through this
// call.
bool DeclareInputScriptClass(uint32_t classHash, ScriptClass* scriptClass) {
  const int32_t index = IndexOf(classHash);
  if (index < 0 || scriptClass == nullptr) return false;
  const ScriptClassBinding& binding = kRows[index].binding;
  ScriptSizeCallable size(binding.nativeSize);
  ScriptSizeCallable alignment(binding.nativeAlignment);
  ScriptConstructCallable construct(binding.construct);
  scriptClass->SetCallbacks(&size, &alignment, &construct);
  return true;
}

InputAction* InputActionOf(ScriptObject* object) {
  return static_cast<InputAction*>(NativeWithHolder(object, &kActionHolder));
}

BindingView* BindingViewOf(ScriptObject* object) {
  return static_cast<BindingView*>(NativeWithHolder(object, &kViewHolder));
}

// Creates an empty view that is not yet tied to a channel; the caller must set actionObject and
// channelIndex. `out` is reset first, so a failure leaves no old object in it.
bool NewBindingViewObject(ScriptRef* out) {
  out->Reset();
  ScriptClass* viewClass = g_classes[IView].GetAs<ScriptClass>();
  // The class's own VM is preferred; the global one is used only while the view class is not
  // registered.
  ScriptVm* vm = viewClass != nullptr ? viewClass->Vm() : GetScriptVm();
  if (vm == nullptr) return false;
  ScriptEnvironment* environment = GetScriptEnvironment();
  // The environment's allocator takes precedence, with the VM's own as the fallback.
  // NewInputActionObjectWith chooses in the same way.
  ScriptObjectAllocator* allocator = environment != nullptr ? environment->ObjectAllocator() : vm->ObjectAllocator();
  vm->CreateObject(allocator, ClassRef::FromClass(viewClass), out);
  return out->Get() != nullptr;
}

// Binds an action from a descriptor at run time. False means that the object carries no action or
// a plain one, and that nothing has changed.
bool SetObjectBindings(ScriptObject* object, RecordDescriptor* descriptor) {
  InputAction* action = BindingTargetOf(object);
  if (action == nullptr) return false;
  action->BindFrom(descriptor);  // keeps its own count
  return true;
}

// Writes to `result` in every case but a null one: an object that cannot be bound gets an empty
// reference, so no earlier content survives. The return value is null only when `result` is.
CountedRef* GetObjectBindings(CountedRef* result, ScriptObject* object) {
  if (result == nullptr) return nullptr;
  InputAction* action = BindingTargetOf(object);
  *result = action != nullptr ? action->bindings : CountedRef();
  return result;
}

bool NewInputActionObjectWith(ScriptClass* actionClass, InputAction* action, ScriptRef* out) {
  out->Reset();
  if (actionClass == nullptr || action == nullptr) return false;
  // Only an action class carries an action as its native part.
  bool actionKind = false;
  // Matches only the registered classes themselves, so a class derived from one is refused. Empty
  // slots cannot match, because actionClass is known not to be null here.
  for (int32_t i = IAction; i <= ISignal; ++i) actionKind = actionKind || g_classes[i].GetAs<ScriptClass>() == actionClass;
  ScriptVm* vm = actionClass->Vm();
  if (!actionKind || vm == nullptr) return false;
  ScriptEnvironment* environment = GetScriptEnvironment();
  ScriptObjectAllocator* allocator = environment != nullptr ? environment->ObjectAllocator() : vm->ObjectAllocator();
  ScriptConstructionRecord record;
  // Puts the caller's action into the new object in place of a freshly constructed one. The lambda
  // holds a bare pointer, so the caller must keep its own count on the action until this function
  // returns.
  record.initializer = [action](ScriptObject* instance, void*) {
    if (!instance->InstallNativePart(&kActionHolder, action)) return false;
    // Added only after the install has succeeded; a failed one leaves the count as it was. The
    // caller keeps its count, unlike ConstructActionPart, where the object takes over the only
    // one.
    ++action->refCount;  // the holder's, released with the object
    return true;
  };
  return vm->CreateObjectWith(allocator, ClassRef::FromClass(actionClass), &record, out);
}

// Fills `out` with one view for each channel of an action: four for a two-axis action, one for a
// channel action. False means only that the array could not be created.
bool GetChannelViews(ScriptObject* actionObject, ScriptRef* out) {
  out->Reset();
  ScriptClass* viewClass = g_classes[IView].GetAs<ScriptClass>();
  // The array's element type needs a class name even while the view class is not registered, hence
  // the fixed text as a fallback.
  const ScriptType element = ScriptType::Object(viewClass != nullptr ? viewClass->Name().View() : "BindingView");
  if (!NewScriptArray(out, element)) return false;
  InputAction* action = InputActionOf(actionObject);
  int32_t channels = 0;
  if (dynamic_cast<Axis2DAction*>(action) != nullptr) {
    channels = 4;
  } else if (dynamic_cast<ChannelAction*>(action) != nullptr) {
    channels = 1;
  }
  // No action, no bindings yet, or a kind without channels, such as the signal action, gives an
  // empty array and still counts as success.
  if (action == nullptr || !action->bindings || channels == 0) return true;
  ScriptArrayPayload* array = GetScriptArray(*out);
  for (int32_t i = 0; i < channels; ++i) {
    ScriptRef object;
    NewBindingViewObject(&object);
    BindingView* view = BindingViewOf(object.Get());
    // A view that could not be created is left out, so the array may be shorter than the number of
    // channels. channelIndex, not the position in the array, tells which channel a view stands
    // for.
    if (view == nullptr) continue;
    // A new view has no target of its own: until both fields are set, Channel() cannot lead to
    // this channel.
    view->actionObject.Assign(actionObject);
    view->channelIndex = i;
    array->PushBack(ScriptValue::FromObject(object.Get()));
  }
  return true;
}

// Returns true even when there is no environment, in which case nothing has been registered. The
// other two wire functions report in the same way.
bool WireInputFunctionHandlers() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  RegisterFunction(environment, InputFunctionHash::NullObjectForName, &BindNullObjectForName);
  RegisterFunction(environment, InputFunctionHash::IgnoreObject, &BindIgnoreObject);
  return true;
}

// Registers the action classes and the device output, ten classes together, and declares the three
// descriptor types. WireRemainingInputHandlers covers the other three classes, so both must run
// for all rows to be registered. The descriptor types are declared even without an environment.
bool WireInputMessageHub() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  RegisterClassHandler(environment, c::InputAction);
  RegisterClassHandler(environment, c::ChannelAction);
  DeclareDescriptor<ButtonBindings>(ButtonBindingsTypeName, BindingsCategory);
  for (uint32_t hash : {c::HoldAction, c::AnalogHoldAction, c::TapAction, c::ReleaseAction, c::SignalAction,
                        c::Axis2DAction}) {
    RegisterClassHandler(environment, hash);
  }
  // Declared ahead of the look bindings, whose declaration below uses this type's name as its
  // category.
  DeclareDescriptor<Axis2DBindings>(Axis2DBindingsTypeName, BindingsCategory);
  RegisterClassHandler(environment, c::LookAction);
  // The look bindings extend the two-axis bindings: that type is its category.
  DeclareDescriptor<LookBindings>(LookBindingsTypeName, Axis2DBindingsTypeName);
  RegisterClassHandler(environment, c::InputDeviceOutput);
  return true;
}

bool WireRemainingInputHandlers() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  RegisterClassHandler(environment, c::BindingView);
  RegisterClassHandler(environment, c::InputCaptureListener);
  RegisterClassHandler(environment, c::DeviceChangeWatcher);
  RegisterFunction(environment, InputFunctionHash::GetDeviceInputName, &BindGetDeviceInputName);
  RegisterFunction(environment, InputFunctionHash::GetChannelViews, &BindGetChannelViews);
  return true;
}

// Undoes the registrations of all three wire functions. With a null environment it still empties
// the class slots, and only the unregistering is left out.
void UnwireInputScriptClasses(ScriptEnvironment* environment) {
  for (uint32_t hash : {c::InputDeviceOutput, c::SignalAction, c::AnalogHoldAction, c::HoldAction, c::TapAction,
                        c::ReleaseAction, c::Axis2DAction, c::LookAction, c::ChannelAction, c::InputAction,
                        c::BindingView, c::InputCaptureListener, c::DeviceChangeWatcher}) {
    if (environment != nullptr) environment->Unregister(hash);
    // Indexes without a test, so each hash in this list must be in InputScriptClassHashes: IndexOf
    // would give -1 for a missing one.
    g_classes[IndexOf(hash)].Release();
  }
  if (environment == nullptr) return;
  for (uint32_t hash : {InputFunctionHash::NullObjectForName, InputFunctionHash::IgnoreObject,
                        InputFunctionHash::GetDeviceInputName, InputFunctionHash::GetChannelViews}) {
    environment->Unregister(hash);
  }
}

// Works on the current environment. Without one it returns early, whereas the overload above,
// given null, would still release the class slots.
void UnwireInputScriptClasses() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;  // the class references stay as they are
  UnwireInputScriptClasses(environment);
}

}  // namespace engine
