#pragma once
// The thunk shapes the UI classes share: property getters and setters over
// a native accessor or field, and method bodies, each reporting bad self and
// argument types through the common thunk steps. A template argument names
// the accessor or field; the native class comes from it.
#include <cstdint>
#include <initializer_list>

#include "engine/script/binding_table.h"
#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"

namespace engine {

// The traits of a UI class whose native object is counted, holds a weak
// reference to its script object and is made with its default constructor
// (null when memory runs out: the object is left without a native).
template <class N, uint32_t Hash, ScriptBindingTable* (*TableOf)(), bool FinalizeClass>
struct UiCountedClassTraits {
  using Native = N;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Hash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = FinalizeClass;
  static ScriptBindingTable* Table() { return TableOf(); }
  static N* CreateDefault() { return new (std::nothrow) N(); }
};

// A binding table's rows in table order: script members, methods,
// properties.
struct UiMethodRow {
  uint32_t hash;
  ScriptMethodThunk thunk;
  ScriptSignatureChecker checker;
};
struct UiPropertyRow {
  uint32_t hash;
  ScriptPropertyThunk getter, setter;
  uint32_t flags;
};
template <class Table>
void AddUiRows(Table& t, std::initializer_list<uint32_t> members, std::initializer_list<UiMethodRow> methods,
               std::initializer_list<UiPropertyRow> properties) {
  int32_t i = 0;
  for (uint32_t member : members) t.AddMember(member, t.Slot(i++));
  for (const UiMethodRow& row : methods) t.AddMethod(row.hash, row.thunk, row.checker, t.Slot(i++));
  for (const UiPropertyRow& row : properties) t.AddProperty(row.hash, row.getter, row.setter, row.flags, t.Slot(i++));
}

// A new boxed 2-float vector as the result.
inline void ReturnUiVector2(ScriptValue* result, const float (&point)[2]) {
  ScriptRef vector;
  NewScriptVector2(point, &vector);
  ReturnObject(result, static_cast<ScriptRef&&>(vector));
}

template <class T>
struct UiMemberOf;
template <class C, class R>
struct UiMemberOf<R C::*> {
  using Class = C;
};
template <auto Member>
using UiNativeOf = typename UiMemberOf<decltype(Member)>::Class;

template <class N, class Get>
bool UiGetter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Get get) {
  N* native = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &native)) return true;
  get(native, value);
  return EndCall(vm);
}

template <class N, class Set>
bool UiSetter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Set set) {
  N* native = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &native)) return true;
  ScriptArguments args(vm, value);
  set(native, args);
  if (args.Failed()) return true;
  return EndCall(vm);
}

// A method body: arity check, self, arguments, the call, the pending error.
template <class N, int Arity, class Call>
bool UiMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  N* native = nullptr;
  if (!BeginMethodCall(vm, self, argc, Arity, argv, &native)) return true;
  ScriptArguments args(vm, argv);
  call(native, args);
  return EndCall(vm);
}

// A script's number for a UI element, widget, view or record: one that is
// not finite is refused with a script error and changes nothing, since it
// would go on into the movie's placement and drawing of everything below.
inline float UiNumberArg(ScriptArguments& a, int32_t index) {
  return FiniteFloatArg(a, index, "a UI number must be finite");
}

template <auto Get>
bool UiFloatGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiNativeOf<Get>>(vm, self, argc, value, [](auto* n, ScriptValue* v) { ReturnFloat(v, (n->*Get)()); });
}
template <auto Set>
bool UiFloatSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiNativeOf<Set>>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const float v = UiNumberArg(a, 0);
    if (!a.Failed()) (n->*Set)(v);
  });
}
template <auto Field>
bool UiFloatFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiNativeOf<Field>>(vm, self, argc, value, [](auto* n, ScriptValue* v) { ReturnFloat(v, n->*Field); });
}
template <auto Field>
bool UiFloatFieldSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiNativeOf<Field>>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const float v = UiNumberArg(a, 0);
    if (!a.Failed()) n->*Field = v;
  });
}
template <auto Get>
bool UiBoolGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiNativeOf<Get>>(vm, self, argc, value, [](auto* n, ScriptValue* v) { ReturnBool(v, (n->*Get)()); });
}
template <auto Set>
bool UiBoolSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiNativeOf<Set>>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const bool v = a.Bool(0);
    if (!a.Failed()) (n->*Set)(v);
  });
}
// A byte field read and written as a bool.
template <auto Field>
bool UiByteFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiNativeOf<Field>>(vm, self, argc, value,
                                     [](auto* n, ScriptValue* v) { ReturnBool(v, (n->*Field) != 0); });
}
template <auto Field>
bool UiByteFieldSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiNativeOf<Field>>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const bool v = a.Bool(0);
    if (!a.Failed()) n->*Field = v ? 1 : 0;
  });
}
template <auto Field>
bool UiIntFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiNativeOf<Field>>(vm, self, argc, value, [](auto* n, ScriptValue* v) { ReturnInt(v, n->*Field); });
}
template <auto Field>
bool UiIntFieldSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiNativeOf<Field>>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    if (!a.Failed()) n->*Field = v;
  });
}
// A bool field read and written as a bool.
template <auto Field>
bool UiBoolFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiNativeOf<Field>>(vm, self, argc, value, [](auto* n, ScriptValue* v) { ReturnBool(v, n->*Field); });
}
template <auto Field>
bool UiBoolFieldSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiNativeOf<Field>>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const bool v = a.Bool(0);
    if (!a.Failed()) n->*Field = v;
  });
}
template <auto Set>
bool UiIntSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiNativeOf<Set>>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    if (!a.Failed()) (n->*Set)(v);
  });
}
template <auto Field>
bool UiStringFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiNativeOf<Field>>(vm, self, argc, value,
                                     [](auto* n, ScriptValue* v) { ReturnString(v, (n->*Field).View()); });
}
template <auto Field>
bool UiStringFieldSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiNativeOf<Field>>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const EngineString& v = a.String(0);
    if (!a.Failed()) n->*Field = v;
  });
}
// An object field (a counted ScriptRef) read as an object.
template <auto Field>
bool UiObjectFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiNativeOf<Field>>(vm, self, argc, value,
                                     [](auto* n, ScriptValue* v) { ReturnObject(v, (n->*Field).Get()); });
}
// Counted assignment: the new object is held before the old one goes, so
// assigning the held object again keeps it alive.
template <auto Field>
bool UiObjectFieldSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiNativeOf<Field>>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    if (!a.Failed()) n->*Field = ScriptRef(object);
  });
}
template <auto Set>
bool UiObjectSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiNativeOf<Set>>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    if (!a.Failed()) (n->*Set)(object);
  });
}

}  // namespace engine
