#pragma once
// The native call protocol of binding thunks.
//
// A method thunk (vm, self, argc, argv, result):
//   1. argc differs from the arity: ScriptVm::ReportArgumentCount, return;
//   2. self has no native object (flag bit 0 clear or a null native
//      pointer): ScriptVm::ReportBadSelf, return;
//   3. ScriptVm::EnterCall;
//   4. read the arguments by their declared types;
//   5. call the native member;
//   6. build the result in a local value and move it into `result`;
//   7. return whether a ScriptError is pending.
// Property getters and setters (vm, self, argc, value) skip step 1; global
// functions skip step 2.
//
//   bool AddThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
//     Counter* counter;
//     if (!BeginMethodCall(vm, self, argc, 1, argv, &counter)) return true;
//     ScriptArguments args(vm, argv);
//     int32_t amount = args.Int(0);
//     if (args.Failed()) return true;
//     ReturnInt(result, counter->Add(amount));
//     return EndCall(vm);
//   }
//
// Argument readers check each value's tag: a value of another type is
// reported once (the first mismatch) with ScriptVm::ReportArgumentType and
// reads as a zero value, so a thunk never reads a payload of the wrong kind.
#include <cstdint>
#include <string_view>

#include "engine/math.h"
#include "engine/string.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine {

// Steps 1 to 3 of a method. True with *native set when the call may go on;
// false after a report, and the thunk then returns true. `Resolve` finds the
// native object behind self (classes that hold their natives weakly pass
// their own).
template <class T, void* (*Resolve)(ScriptObject*) = &ResolveThunkSelf>
inline bool BeginMethodCall(ScriptVm* vm, ScriptObject* self, int32_t argc, int32_t arity, ScriptValue* argv,
                            T** native) {
  if (argc != arity) {
    vm->ReportArgumentCount(argc, arity, argv);
    return false;
  }
  void* object = Resolve(self);
  if (object == nullptr) {
    vm->ReportBadSelf(self, argc, argv);
    return false;
  }
  vm->EnterCall(self, argc, argv);
  *native = static_cast<T*>(object);
  return true;
}

// Steps 2 and 3 of a property getter or setter; `Resolve` as for methods.
template <class T, void* (*Resolve)(ScriptObject*) = &ResolveThunkSelf>
inline bool BeginPropertyCall(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, T** native) {
  void* object = Resolve(self);
  if (object == nullptr) {
    vm->ReportBadSelf(self, argc, value);
    return false;
  }
  vm->EnterCall(self, argc, value);
  *native = static_cast<T*>(object);
  return true;
}

// Steps 1 and 3 of a global function.
inline bool BeginFunctionCall(ScriptVm* vm, int32_t argc, int32_t arity, ScriptValue* argv) {
  if (argc != arity) {
    vm->ReportArgumentCount(argc, arity, argv);
    return false;
  }
  vm->EnterCall(nullptr, argc, argv);
  return true;
}

// Step 7.
inline bool EndCall(ScriptVm* vm) { return vm->GetError().code != 0; }

// Typed, checked reads of a call's arguments.
class ScriptArguments {
 public:
  ScriptArguments(ScriptVm* vm, ScriptValue* argv) : vm_(vm), argv_(argv) {}

  int32_t Int(int32_t index) { return Expect(index, ScriptValueTag::Int, "int") ? argv_[index].AsInt() : 0; }
  float Float(int32_t index) {
    return Expect(index, ScriptValueTag::Float, "float") ? argv_[index].AsFloat() : 0.0f;
  }
  bool Bool(int32_t index) { return Expect(index, ScriptValueTag::Bool, "bool") && argv_[index].AsBool(); }
  // By address; the empty string on a mismatch.
  const EngineString& String(int32_t index) {
    static const EngineString empty;
    return Expect(index, ScriptValueTag::String, "string") ? *argv_[index].AsString() : empty;
  }
  // An object or null (an Empty value reads as null).
  ScriptObject* Object(int32_t index) {
    if (argv_ != nullptr && argv_[index].IsEmpty()) return nullptr;
    return Expect(index, ScriptValueTag::Object, "object") ? argv_[index].AsObject() : nullptr;
  }
  // A counted reference; the thunk releases it after the call.
  ScriptRef ObjectRef(int32_t index) { return ScriptRef(Object(index)); }
  // The native object behind an object argument (pointer form), or null when
  // the argument is null, destroyed or has no native part.
  template <class T>
  T* Native(int32_t index) {
    ScriptRef ref(Object(index));
    return ref.GetNativeAs<T>();
  }
  // The value embedded in an object argument, or null likewise.
  template <class T>
  T* Embedded(int32_t index) {
    ScriptRef ref(Object(index));
    return ref.GetEmbeddedAs<T>();
  }
  // A live boxed 3D vector argument into *out; false (nothing written) for
  // null, another object or a value of another type (that one reported).
  bool Vector3(int32_t index, Float3* out);
  void* Pointer(int32_t index) {
    return Expect(index, ScriptValueTag::Pointer, "pointer") ? argv_[index].AsPointer() : nullptr;
  }

  // True once a read met a value of another type (it was reported), or a
  // value was refused.
  bool Failed() const { return failed_; }
  // A value of the right type that the native cannot take (one not finite,
  // say): raises a script error, the call's first, and counts as a failed
  // read, so the call changes nothing.
  void Refuse(std::string_view message);

 private:
  bool Expect(int32_t index, ScriptValueTag tag, const char* name) {
    if (argv_ != nullptr && argv_[index].Is(tag)) return true;
    if (!failed_) vm_->ReportArgumentType(index, name);
    failed_ = true;
    return false;
  }

  ScriptVm* vm_;
  ScriptValue* argv_;
  bool failed_ = false;
};

// The whole method protocol around `call` (native, arguments): steps 1 to
// 3, the call, step 7.
template <class T, int32_t Arity, class Call>
bool NativeMethodCall(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  T* native = nullptr;
  if (!BeginMethodCall<T>(vm, self, argc, Arity, argv, &native)) return true;
  ScriptArguments args(vm, argv);
  call(native, args);
  return EndCall(vm);
}

// Step 6: the result built in a local value and moved into `result`.
inline void ReturnInt(ScriptValue* result, int32_t value) {
  ScriptValue local;
  local.SetInt(value);
  local.MoveInto(result);
}
inline void ReturnFloat(ScriptValue* result, float value) {
  ScriptValue local;
  local.SetFloat(value);
  local.MoveInto(result);
}
inline void ReturnBool(ScriptValue* result, bool value) {
  ScriptValue local;
  local.SetBool(value);
  local.MoveInto(result);
}
inline void ReturnString(ScriptValue* result, std::string_view text) {
  ScriptValue local;
  local.SetString(text);
  local.MoveInto(result);
}
// The result holds a count of its own.
inline void ReturnObject(ScriptValue* result, ScriptObject* object) {
  ScriptValue local;
  local.SetObject(object);
  local.MoveInto(result);
}
// The result takes over the reference's count.
inline void ReturnObject(ScriptValue* result, ScriptRef&& object) {
  ScriptValue local;
  local.AdoptObject(object.Detach());
  local.MoveInto(result);
}

// Native code that fails while a script called it: makes the error and
// sets it, so the thunk's last step returns true (the VM logs a script's
// uncaught error with its file and line). Outside any call of the VM (or
// without a VM) nobody else reports it: then the message is logged at
// level 5. A null VM means the process-wide one (nothing is set without
// one).
void RaiseScriptError(ScriptVm* vm, std::string_view message);

}  // namespace engine
