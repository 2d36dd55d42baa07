#pragma once
// Property accessors of the navigation classes' plain fields, and the small
// helpers their thunks share.
//
// Each accessor finds the native part of self for its class (a bad self is
// reported, as method thunks do), enters the call, then reads or writes one
// field reached through `Ref` (a function from the native part to the
// field). Setters of int, float and bool fields take the value's payload
// bits as they are, whatever its tag: scripts bound against the property's
// kind never send another one, and the store stays one move. An object
// field is different: the payload of an int taken as an object pointer
// would be followed, so a value that is neither an object nor empty raises
// the module's script error and the field keeps what it held.
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/log.h"
#include "script/binding/thunk.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

// The native part of self for the class; null for a null, dead or foreign
// object, or one without a native part.
template <class R, uint32_t Class>
R* NavSelfOf(ScriptObject* self) {
  return static_cast<R*>(GetNavNativePart(self, Class));
}

template <class R, uint32_t Class>
void* ResolveNavSelf(ScriptObject* self) {
  return GetNavNativePart(self, Class);
}

// Method steps 1 to 3 for a navigation class.
template <class R, uint32_t Class>
bool BeginNavMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, int32_t arity, ScriptValue* argv, R** native) {
  return BeginMethodCall<R, &ResolveNavSelf<R, Class>>(vm, self, argc, arity, argv, native);
}

// Accessor steps: the native part or null after a bad-self report.
template <class R, uint32_t Class>
R* BeginNavProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  R* native = NavSelfOf<R, Class>(self);
  if (native == nullptr) {
    vm->ReportBadSelf(self, argc, value);
    return nullptr;
  }
  vm->EnterCall(self, argc, value);
  return native;
}

// Payload bits of a value, by the kind the property has.
inline int32_t NavPayloadInt(const ScriptValue* value) {
  int32_t bits = 0;
  if (value != nullptr) std::memcpy(&bits, value->PayloadBytes(), sizeof(bits));
  return bits;
}
inline float NavPayloadFloat(const ScriptValue* value) {
  float bits = 0.0f;
  if (value != nullptr) std::memcpy(&bits, value->PayloadBytes(), sizeof(bits));
  return bits;
}
// A float setter's value, unless it is no finite number: such a value raises
// the module's script error and answers false, so the field keeps what it held
// (it would reach every step of the agents, links, trackers and paths that
// read it, and an infinity turns into a NaN at the first difference).
bool NavPayloadNumber(const ScriptValue* value, float* out);
inline uint8_t NavPayloadByte(const ScriptValue* value) {
  return value != nullptr ? *static_cast<const unsigned char*>(value->PayloadBytes()) : 0;
}

// The object a value holds for an object setter: false (error raised) for a
// value that is neither an object nor empty; an empty value gives null.
bool NavObjectPayload(ScriptVm* vm, const ScriptValue* value, ScriptRef* out);

// A new vector as the result.
inline void ReturnNavVector(ScriptValue* result, const Float3& v) {
  ScriptRef box;
  NewScriptVector3(v, &box);
  ReturnObject(result, std::move(box));
}

template <class R, uint32_t Class, float& (*Ref)(R*)>
bool NavFloatGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  R* r = BeginNavProperty<R, Class>(vm, self, argc, value);
  if (r == nullptr) return true;
  ReturnFloat(value, Ref(r));
  return EndCall(vm);
}
template <class R, uint32_t Class, float& (*Ref)(R*)>
bool NavFloatSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  R* r = BeginNavProperty<R, Class>(vm, self, argc, value);
  if (r == nullptr) return true;
  if (float x; NavPayloadNumber(value, &x)) Ref(r) = x;
  return EndCall(vm);
}
template <class R, uint32_t Class, int32_t& (*Ref)(R*)>
bool NavIntGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  R* r = BeginNavProperty<R, Class>(vm, self, argc, value);
  if (r == nullptr) return true;
  ReturnInt(value, Ref(r));
  return EndCall(vm);
}
template <class R, uint32_t Class, int32_t& (*Ref)(R*)>
bool NavIntSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  R* r = BeginNavProperty<R, Class>(vm, self, argc, value);
  if (r == nullptr) return true;
  Ref(r) = NavPayloadInt(value);
  return EndCall(vm);
}
// A byte field read as a bool and stored as the payload byte.
template <class R, uint32_t Class, uint8_t& (*Ref)(R*)>
bool NavByteGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  R* r = BeginNavProperty<R, Class>(vm, self, argc, value);
  if (r == nullptr) return true;
  ReturnBool(value, Ref(r) != 0);
  return EndCall(vm);
}
template <class R, uint32_t Class, uint8_t& (*Ref)(R*)>
bool NavByteSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  R* r = BeginNavProperty<R, Class>(vm, self, argc, value);
  if (r == nullptr) return true;
  Ref(r) = NavPayloadByte(value);
  return EndCall(vm);
}
// One bit of a flag word: read as 0 or 1, written without the other bits.
template <class R, uint32_t Class, class W, W& (*Ref)(R*), W Mask>
bool NavBitGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  R* r = BeginNavProperty<R, Class>(vm, self, argc, value);
  if (r == nullptr) return true;
  ReturnBool(value, (Ref(r) & Mask) != 0);
  return EndCall(vm);
}
template <class R, uint32_t Class, class W, W& (*Ref)(R*), W Mask>
bool NavBitSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  R* r = BeginNavProperty<R, Class>(vm, self, argc, value);
  if (r == nullptr) return true;
  W& word = Ref(r);
  word = NavPayloadByte(value) != 0 ? static_cast<W>(word | Mask) : static_cast<W>(word & ~Mask);
  return EndCall(vm);
}
// A counted object field: the new object is counted before the old one
// goes, so assigning the held object keeps it alive.
template <class R, uint32_t Class, ScriptRef& (*Ref)(R*)>
bool NavObjectGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  R* r = BeginNavProperty<R, Class>(vm, self, argc, value);
  if (r == nullptr) return true;
  ReturnObject(value, Ref(r).Get());
  return EndCall(vm);
}
template <class R, uint32_t Class, ScriptRef& (*Ref)(R*)>
bool NavObjectSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  R* r = BeginNavProperty<R, Class>(vm, self, argc, value);
  if (r == nullptr) return true;
  ScriptRef object;
  if (NavObjectPayload(vm, value, &object)) Ref(r) = std::move(object);
  return EndCall(vm);
}

// One entry of a binding table, as a row of a namespace-scope table (the
// field accessors' lambdas need namespace scope): a method with its checker
// or a property with its accessors and flags.
struct NavEntryRow {
  uint32_t hash = 0;
  ScriptMethodThunk method = nullptr;
  ScriptSignatureChecker checker = nullptr;
  ScriptPropertyThunk get = nullptr;
  ScriptPropertyThunk set = nullptr;
  uint32_t flags = 0;
};
constexpr NavEntryRow NavMethodRow(uint32_t hash, ScriptMethodThunk method, ScriptSignatureChecker checker) {
  return {hash, method, checker, nullptr, nullptr, 0};
}
constexpr NavEntryRow NavPropertyRow(uint32_t hash, ScriptPropertyThunk get, ScriptPropertyThunk set, uint32_t flags) {
  return {hash, nullptr, nullptr, get, set, flags};
}
// Adds the rows in order from `slot`; the next free slot.
template <size_t N>
int32_t AddNavRows(NavBindingTable* t, int32_t slot, const NavEntryRow (&rows)[N]) {
  for (const NavEntryRow& row : rows) {
    if (row.method != nullptr) {
      t->AddMethod(row.hash, row.method, row.checker, t->Slot(slot++));
    } else {
      t->AddProperty(row.hash, row.get, row.set, row.flags, t->Slot(slot++));
    }
  }
  return slot;
}

// The getter and setter of a field (an expression of the native part `r`),
// for a namespace-scope row.
#define NAV_FIELD(R, Class, Kind, expr) \
  &Nav##Kind##Get<R, Class, +[](R* r) -> decltype(auto) { return (expr); }>, \
  &Nav##Kind##Set<R, Class, +[](R* r) -> decltype(auto) { return (expr); }>

}  // namespace engine
