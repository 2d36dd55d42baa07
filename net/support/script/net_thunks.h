#pragma once
// The network module's binding thunks: the call protocol every member of
// its script classes follows, and the typed accessors of its native parts.
//
// A method thunk (vm, self, argc, argv, result):
//   1. a count other than the member's own is reported
//      (ScriptVm::ReportArgumentCount) before anything else is looked at;
//   2. the native data is located by the class's access kind (embedded
//      value, held object, held interface stepped back to its object); none
//      is a bad self (ScriptVm::ReportBadSelf);
//   3. ScriptVm::EnterCall;
//   4. the body reads its arguments (checked by tag: the first mismatch is
//      reported and the call ends), calls the native operation and builds
//      its result in a local value that is moved into `result`;
//   5. `ref` arguments are held as counted references until the body has
//      returned, then released;
//   6. the answer is whether a script error is pending.
// Property accessors (vm, self, argc, value) skip step 1 but report a bad
// self as methods do. Int, float and bool setters store the value's payload
// bits as they are, except that a float that is not a number is refused with
// a script error (the field kept); object setters take an object or an empty
// value and raise a script error (the field kept) for any other.
// Global functions skip step 2.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "script/binding/thunk.h"

namespace engine::net_script {

// The object form: the native data of an object of the class; null without
// a native part. A destroyed object whose part is still there answers.
template <class Script>
typename Script::Native* NativeOf(ScriptObject* object) {
  return object != nullptr && object->HasNativePart() ? Script::NativeOf(object) : nullptr;
}
// The reference form: null also for an empty reference and a destroyed object.
template <class Script>
typename Script::Native* NativeOfRef(const ScriptRef* ref) {
  ScriptObject* object = ref != nullptr ? ref->Get() : nullptr;
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  return NativeOf<Script>(object);
}

// The payload bits of a value as a property setter stores them.
inline int32_t PayloadInt(const ScriptValue& value) {
  int32_t bits;
  std::memcpy(&bits, value.PayloadBytes(), sizeof(bits));
  return bits;
}
inline float PayloadFloat(const ScriptValue& value) {
  float bits;
  std::memcpy(&bits, value.PayloadBytes(), sizeof(bits));
  return bits;
}
// The float a setter stores, or false with a script error when it is not a
// number: a field that took one would hand it to every computation that
// reads it (the quantizer ranges, the smoothing, what goes to the peers).
inline bool TakeFloatPayload(ScriptVm* vm, const ScriptValue& value, float* out) {
  const float v = PayloadFloat(value);
  if (v != v) {
    RaiseScriptError(vm, "a network number field cannot take a value that is not a number");
    return false;
  }
  *out = v;
  return true;
}
inline bool PayloadBool(const ScriptValue& value) {
  return *static_cast<const unsigned char*>(value.PayloadBytes()) != 0;
}

// The module's script error for an object property set from a value that is
// no object.
void RaiseNotAnObject(ScriptVm* vm);

// What a thunk body works with.
class NetCall {
 public:
  static constexpr int32_t kMaxRefs = 2;

  NetCall(ScriptVm* vm, ScriptValue* argv, ScriptValue* result) : vm_(vm), args_(vm, argv), result_(result) {}
  NetCall(const NetCall&) = delete;
  NetCall& operator=(const NetCall&) = delete;

  ScriptVm* Vm() const { return vm_; }
  int32_t Int(int32_t i) { return args_.Int(i); }
  bool Bool(int32_t i) { return args_.Bool(i); }
  float Float(int32_t i) { return args_.Float(i); }
  const EngineString& String(int32_t i) { return args_.String(i); }
  ScriptObject* Object(int32_t i) { return args_.Object(i); }
  // A `ref` argument: a counted reference held until the call ends.
  ScriptObject* Ref(int32_t i) {
    ScriptObject* object = args_.Object(i);
    if (object == nullptr || refCount_ >= kMaxRefs) return object;
    refs_[refCount_++] = ScriptRef(object);
    return object;
  }
  bool Failed() const { return args_.Failed(); }

  void ReturnInt(int32_t value) { engine::ReturnInt(result_, value); }
  void ReturnBool(bool value) { engine::ReturnBool(result_, value); }
  void ReturnFloat(float value) { engine::ReturnFloat(result_, value); }
  void ReturnString(std::string_view text) { engine::ReturnString(result_, text); }
  // The result takes over the reference's count (an empty reference gives
  // an object value holding null).
  void ReturnObject(ScriptRef&& object) { engine::ReturnObject(result_, static_cast<ScriptRef&&>(object)); }

 private:
  ScriptVm* vm_;
  ScriptArguments args_;
  ScriptValue* result_;
  ScriptRef refs_[kMaxRefs];
  int32_t refCount_ = 0;
};

// A method of `Script` with `Arity` arguments; `Body` (native, call).
template <class Script, int32_t Arity, void (*Body)(typename Script::Native*, NetCall&)>
bool MethodThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != Arity) return vm->ReportArgumentCount(argc, Arity, argv);
  typename Script::Native* native = NativeOf<Script>(self);
  if (native == nullptr) return vm->ReportBadSelf(self, argc, argv);
  vm->EnterCall(self, argc, argv);
  {
    NetCall call(vm, argv, result);
    Body(native, call);
    if (call.Failed()) return true;
  }
  return EndCall(vm);
}

// A global function with `Arity` arguments; `Body` (call).
template <int32_t Arity, void (*Body)(NetCall&)>
bool FunctionThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != Arity) return vm->ReportArgumentCount(argc, Arity, argv);
  vm->EnterCall(nullptr, argc, argv);
  {
    NetCall call(vm, argv, result);
    Body(call);
    if (call.Failed()) return true;
  }
  return EndCall(vm);
}

// Property accessors with a body: Get (native, value out), Set (vm, native,
// value in).
template <class Script, void (*Get)(typename Script::Native*, ScriptValue*)>
bool GetterThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  typename Script::Native* native = NativeOf<Script>(self);
  if (native == nullptr) return vm->ReportBadSelf(self, argc, value);
  vm->EnterCall(self, argc, value);
  Get(native, value);
  return EndCall(vm);
}
template <class Script, void (*Set)(ScriptVm*, typename Script::Native*, const ScriptValue&)>
bool SetterThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  typename Script::Native* native = NativeOf<Script>(self);
  if (native == nullptr) return vm->ReportBadSelf(self, argc, value);
  vm->EnterCall(self, argc, value);
  Set(vm, native, *value);
  return EndCall(vm);
}

// Plain-field accessors of a native record: `Field` is a member pointer.
// Int fields of either signedness keep their 32 bits.
template <class Script, auto Field>
void GetIntField(typename Script::Native* native, ScriptValue* value) {
  ReturnInt(value, static_cast<int32_t>(native->*Field));
}
template <class Script, auto Field>
void SetIntField(ScriptVm*, typename Script::Native* native, const ScriptValue& value) {
  using FieldType = std::remove_reference_t<decltype(native->*Field)>;
  native->*Field = static_cast<FieldType>(PayloadInt(value));
}
template <class Script, auto Field>
void GetFloatField(typename Script::Native* native, ScriptValue* value) {
  ReturnFloat(value, native->*Field);
}
template <class Script, auto Field>
void SetFloatField(ScriptVm* vm, typename Script::Native* native, const ScriptValue& value) {
  float v;
  if (TakeFloatPayload(vm, value, &v)) native->*Field = v;
}
template <class Script, auto Field>
void GetBoolField(typename Script::Native* native, ScriptValue* value) {
  ReturnBool(value, (native->*Field) != 0);
}
template <class Script, auto Field>
void SetBoolField(ScriptVm*, typename Script::Native* native, const ScriptValue& value) {
  native->*Field = PayloadBool(value);
}
// A counted ScriptRef field: the new object is counted before the old one goes.
template <class Script, auto Field>
void GetObjectField(typename Script::Native* native, ScriptValue* value) {
  ReturnObject(value, (native->*Field).Get());
}
template <class Script, auto Field>
void SetObjectField(ScriptVm* vm, typename Script::Native* native, const ScriptValue& value) {
  if (!value.IsEmpty() && !value.Is(ScriptValueTag::Object)) {
    RaiseNotAnObject(vm);
    return;
  }
  native->*Field = ScriptRef(value.AsObject());
}

template <class Script, auto Field>
inline constexpr ScriptPropertyThunk kIntGetter = &GetterThunk<Script, &GetIntField<Script, Field>>;
template <class Script, auto Field>
inline constexpr ScriptPropertyThunk kIntSetter = &SetterThunk<Script, &SetIntField<Script, Field>>;
template <class Script, auto Field>
inline constexpr ScriptPropertyThunk kFloatGetter = &GetterThunk<Script, &GetFloatField<Script, Field>>;
template <class Script, auto Field>
inline constexpr ScriptPropertyThunk kFloatSetter = &SetterThunk<Script, &SetFloatField<Script, Field>>;
template <class Script, auto Field>
inline constexpr ScriptPropertyThunk kBoolGetter = &GetterThunk<Script, &GetBoolField<Script, Field>>;
template <class Script, auto Field>
inline constexpr ScriptPropertyThunk kBoolSetter = &SetterThunk<Script, &SetBoolField<Script, Field>>;
template <class Script, auto Field>
inline constexpr ScriptPropertyThunk kObjectGetter = &GetterThunk<Script, &GetObjectField<Script, Field>>;
template <class Script, auto Field>
inline constexpr ScriptPropertyThunk kObjectSetter = &SetterThunk<Script, &SetObjectField<Script, Field>>;

// The thunks a class supplies for its member rows: a method, or a
// property's getter and setter.
struct ThunkRow {
  uint32_t hash;
  ScriptMethodThunk method;
  ScriptPropertyThunk getter;
  ScriptPropertyThunk setter;
};

}  // namespace engine::net_script
