#pragma once
// Property accessors of record fields, shared by the value classes of every
// module: each finds the record behind self (a bad self is reported), enters
// the call and reads or writes one field.
#include "script/binding/thunk.h"

namespace engine {

template <class Record, auto Field>
bool BoolFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Record* record = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &record)) return true;
  ReturnBool(value, record->*Field);
  return EndCall(vm);
}
template <class Record, auto Field>
bool BoolFieldSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Record* record = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &record)) return true;
  ScriptArguments args(vm, value);
  const bool flag = args.Bool(0);
  if (args.Failed()) return true;
  record->*Field = flag;
  return EndCall(vm);
}
template <class Record, auto Field>
bool IntFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Record* record = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &record)) return true;
  ReturnInt(value, record->*Field);
  return EndCall(vm);
}
template <class Record, auto Field>
bool IntFieldSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Record* record = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &record)) return true;
  ScriptArguments args(vm, value);
  const int32_t number = args.Int(0);
  if (args.Failed()) return true;
  record->*Field = number;
  return EndCall(vm);
}
template <class Record, auto Field>
bool TextFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Record* record = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &record)) return true;
  ReturnString(value, (record->*Field).View());
  return EndCall(vm);
}
template <class Record, auto Field>
bool TextFieldSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Record* record = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &record)) return true;
  ScriptArguments args(vm, value);
  const EngineString& text = args.String(0);
  if (args.Failed()) return true;
  record->*Field = text;
  return EndCall(vm);
}
// An object field (a counted ScriptRef): the getter answers the held object
// (an object value holding null when unset); the setter counts the new object
// before the old one goes, so assigning the held object again keeps it alive.
template <class Record, auto Field>
bool ObjectFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Record* record = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &record)) return true;
  ReturnObject(value, (record->*Field).Get());
  return EndCall(vm);
}
template <class Record, auto Field>
bool ObjectFieldSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Record* record = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &record)) return true;
  ScriptArguments args(vm, value);
  ScriptObject* object = args.Object(0);
  if (args.Failed()) return true;
  record->*Field = ScriptRef(object);
  return EndCall(vm);
}

}  // namespace engine
