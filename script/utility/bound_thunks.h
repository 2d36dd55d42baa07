#pragma once
// Shared steps of the library's member thunks, so each table entry only
// says what its member does. Methods check the argument count, then a live
// native part (a bad self is reported), enter the call and run the body with
// the native and the typed argument reader; property accessors skip the
// count. Every thunk answers whether a script error is pending.
//
// A body reads its arguments first and returns before touching the native
// when a read failed (the mismatch was reported).
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "engine/string.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"

namespace script {

template <class T>
using NativeResolver = T* (*)(engine::ScriptObject* self);

template <class T, class Body>
bool RunBoundMethod(engine::ScriptVm* vm, engine::ScriptObject* self, int32_t argc, int32_t arity,
                    engine::ScriptValue* argv, NativeResolver<T> resolve, Body&& body) {
  if (argc != arity) {
    vm->ReportArgumentCount(argc, arity, argv);
    return true;
  }
  T* native = resolve(self);
  if (native == nullptr) {
    vm->ReportBadSelf(self, argc, argv);
    return true;
  }
  vm->EnterCall(self, argc, argv);
  engine::ScriptArguments args(vm, argv);
  body(*native, args);
  return engine::EndCall(vm);
}

template <class T, class Body>
bool RunBoundProperty(engine::ScriptVm* vm, engine::ScriptObject* self, int32_t argc, engine::ScriptValue* value,
                      NativeResolver<T> resolve, Body&& body) {
  T* native = resolve(self);
  if (native == nullptr) {
    vm->ReportBadSelf(self, argc, value);
    return true;
  }
  vm->EnterCall(self, argc, value);
  body(*native);
  return engine::EndCall(vm);
}

// Reads of a setter's new value; a value of another type, or a float that
// is no number, is reported and leaves the field as it was.
inline bool SetterInt(engine::ScriptVm* vm, const engine::ScriptValue* value, int32_t* out) {
  if (value == nullptr || !value->Is(engine::ScriptValueTag::Int)) return vm->ReportArgumentType(0, "int") && false;
  *out = value->AsInt();
  return true;
}
inline bool SetterFloat(engine::ScriptVm* vm, const engine::ScriptValue* value, float* out) {
  if (value == nullptr || !value->Is(engine::ScriptValueTag::Float)) {
    return vm->ReportArgumentType(0, "float") && false;
  }
  const float v = value->AsFloat();
  // A field that took no number would hand it to everything that reads it:
  // the script is told and the field keeps its value.
  if (v != v) {
    engine::RaiseScriptError(vm, "a number field cannot take a value that is not a number");
    return false;
  }
  *out = v;
  return true;
}
// A field that only a finite number can mean (an angle whose cosine is taken,
// a radius that is squared and compared): an infinity is refused as well.
inline bool SetterFiniteFloat(engine::ScriptVm* vm, const engine::ScriptValue* value, float* out) {
  float v = 0;
  if (!SetterFloat(vm, value, &v)) return false;
  if (!std::isfinite(v)) {
    engine::RaiseScriptError(vm, "a number field cannot take a value that is not finite");
    return false;
  }
  *out = v;
  return true;
}
inline bool SetterBool(engine::ScriptVm* vm, const engine::ScriptValue* value, bool* out) {
  if (value == nullptr || !value->Is(engine::ScriptValueTag::Bool)) return vm->ReportArgumentType(0, "bool") && false;
  *out = value->AsBool();
  return true;
}
inline bool SetterString(engine::ScriptVm* vm, const engine::ScriptValue* value, std::string_view* out) {
  if (value == nullptr || !value->Is(engine::ScriptValueTag::String)) {
    return vm->ReportArgumentType(0, "string") && false;
  }
  *out = std::string_view(*value->AsString());
  return true;
}
// An empty value reads as null.
inline bool SetterObject(engine::ScriptVm* vm, const engine::ScriptValue* value, engine::ScriptObject** out) {
  if (value != nullptr && value->IsEmpty()) {
    *out = nullptr;
    return true;
  }
  if (value == nullptr || !value->Is(engine::ScriptValueTag::Object)) {
    return vm->ReportArgumentType(0, "object") && false;
  }
  *out = value->AsObject();
  return true;
}

// Plain fields as properties.
template <class T, NativeResolver<T> Resolve, int32_t T::*Field>
bool IntFieldProperty(engine::ScriptVm* vm, engine::ScriptObject* self, int32_t argc, engine::ScriptValue* value) {
  return RunBoundProperty<T>(vm, self, argc, value, Resolve, [&](T& native) {
    if (argc == 0) return engine::ReturnInt(value, native.*Field);
    SetterInt(vm, value, &(native.*Field));
  });
}
template <class T, NativeResolver<T> Resolve, float T::*Field>
bool FloatFieldProperty(engine::ScriptVm* vm, engine::ScriptObject* self, int32_t argc, engine::ScriptValue* value) {
  return RunBoundProperty<T>(vm, self, argc, value, Resolve, [&](T& native) {
    if (argc == 0) return engine::ReturnFloat(value, native.*Field);
    SetterFloat(vm, value, &(native.*Field));
  });
}
template <class T, NativeResolver<T> Resolve, float T::*Field>
bool FiniteFloatFieldProperty(engine::ScriptVm* vm, engine::ScriptObject* self, int32_t argc,
                              engine::ScriptValue* value) {
  return RunBoundProperty<T>(vm, self, argc, value, Resolve, [&](T& native) {
    if (argc == 0) return engine::ReturnFloat(value, native.*Field);
    SetterFiniteFloat(vm, value, &(native.*Field));
  });
}
template <class T, NativeResolver<T> Resolve, bool T::*Field>
bool BoolFieldProperty(engine::ScriptVm* vm, engine::ScriptObject* self, int32_t argc, engine::ScriptValue* value) {
  return RunBoundProperty<T>(vm, self, argc, value, Resolve, [&](T& native) {
    if (argc == 0) return engine::ReturnBool(value, native.*Field);
    SetterBool(vm, value, &(native.*Field));
  });
}
template <class T, NativeResolver<T> Resolve, engine::EngineString T::*Field>
bool StringFieldProperty(engine::ScriptVm* vm, engine::ScriptObject* self, int32_t argc,
                         engine::ScriptValue* value) {
  return RunBoundProperty<T>(vm, self, argc, value, Resolve, [&](T& native) {
    if (argc == 0) return engine::ReturnString(value, std::string_view(native.*Field));
    std::string_view text;
    if (SetterString(vm, value, &text)) native.*Field = engine::EngineString(text);
  });
}
// Object references: the setter takes a count on the new object before the
// old one is released, so setting the same object keeps one count.
template <class T, NativeResolver<T> Resolve, engine::ScriptRef T::*Field>
bool ObjectFieldProperty(engine::ScriptVm* vm, engine::ScriptObject* self, int32_t argc,
                         engine::ScriptValue* value) {
  return RunBoundProperty<T>(vm, self, argc, value, Resolve, [&](T& native) {
    if (argc == 0) return engine::ReturnObject(value, (native.*Field).Get());
    engine::ScriptObject* object = nullptr;
    if (SetterObject(vm, value, &object)) native.*Field = engine::ScriptRef(object);
  });
}

}  // namespace script
