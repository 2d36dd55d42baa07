/*
 * Binds four script classes to native code: the named locator, the object handle, the named
 * integer and the named stopwatch. A call enters a thunk, which resolves the script object to its
 * native value, reads the arguments and writes the result; the table functions pair each thunk
 * with its name hash and signature. The load functions install the native box callbacks on a class
 * and remember it weakly, and the forget functions drop that reference. Locator and handle objects
 * hold only weak references, so a thunk may find its owner or target gone.
 */
#include "script/utility/value_bindings.h"

#include <string_view>

#include "engine/script/binding_table.h"
#include "script/utility/bound_thunks.h"
#include "script/values/script_vector.h"
#include "script/utility/library_tables.h"
#include "script/utility/named_stopwatch.h"
#include "script/utility/named_locators.h"
#include "script/utility/native_box.h"
#include "script/utility/query_errors.h"
#include "script/utility/runtime_unit.h"
#include "script/utility/utility_signatures.h"

namespace script {

using namespace engine;

namespace {

using NamedIntegerBox = NativeBox<NamedInteger>;

// The weak references of the locator and handle objects, each its own type
// so one class's object is never read as the other's.
struct LocatorTarget {
  // Weak, so a script that keeps the locator object does not keep the owner alive.
  WeakRef owner;
};
struct HandleTarget {
  WeakRef target;
};
using LocatorBox = NativeBox<LocatorTarget>;
using HandleBox = NativeBox<HandleTarget>;
// Set by the load functions and released by the forget functions; being weak, they do not hold the
// classes.
WeakRef g_locatorClass;
WeakRef g_handleClass;

WeakRef g_namedIntegerClass;

NamedInteger* ResolveNamedInteger(ScriptObject* self) { return NamedIntegerOf(self); }
NamedStopwatch* ResolveStopwatch(ScriptObject* self) { return StopwatchOfObject(ScriptRef(self)); }

// The result slot is left unnamed because restarting returns nothing, in line with its kVoid
// signature.
bool StopwatchRestartThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return RunBoundMethod<NamedStopwatch>(vm, self, argc, 0, argv, &ResolveStopwatch,
                                        [](NamedStopwatch& s, ScriptArguments&) { s.Restart(); });
}

bool StopwatchElapsedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<NamedStopwatch>(vm, self, argc, 0, argv, &ResolveStopwatch,
                                        [&](NamedStopwatch& s, ScriptArguments&) { ReturnFloat(result, s.Elapsed()); });
}

bool StopwatchLastThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<NamedStopwatch>(
      vm, self, argc, 0, argv, &ResolveStopwatch,
      [&](NamedStopwatch& s, ScriptArguments&) { ReturnFloat(result, s.LastElapsed()); });
}

// Serves as both getter and setter: with argc 0 the value is where the name is written, otherwise
// it holds the new name.
bool StopwatchNameProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<NamedStopwatch>(vm, self, argc, value, &ResolveStopwatch, [&](NamedStopwatch& s) {
    if (argc == 0) return ReturnString(value, s.Name().View());
    std::string_view name;
    // If the value cannot be read as a string, the stopwatch keeps its old name.
    if (SetterString(vm, value, &name)) s.SetName(name);
  });
}

LocatorTarget* ResolveLocator(ScriptObject* self) { return LocatorBox::Of(ScriptRef(self)); }
HandleTarget* ResolveHandle(ScriptObject* self) { return HandleBox::Of(ScriptRef(self)); }

// The owner handle the locator operations take: empty while the owner is
// gone.
struct OwnerHandle {
  // A bare pointer, read from the weak reference once per call and kept only while the body runs.
  const LocatorOwner* owner;
  explicit OwnerHandle(const LocatorTarget& t) : owner(t.owner.GetAs<LocatorOwner>()) {}
  // Gives the address of the member, so the handle itself is never null; a lost owner shows as a
  // null pointer behind it. The OwnerHandle must outlive the use of the result.
  LocatorOwnerHandle Get() const { return &owner; }
};

// Shared frame of the locator thunks: checks the arity, resolves the object and hands the body a
// temporary OwnerHandle that lasts until the body returns.
template <class Body>
bool LocatorMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, int32_t arity, ScriptValue* argv, Body&& body) {
  return RunBoundMethod<LocatorTarget>(vm, self, argc, arity, argv, &ResolveLocator,
                                       [&](LocatorTarget& t, ScriptArguments& a) { body(OwnerHandle(t), a); });
}

bool NearestThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return LocatorMethod(vm, self, argc, 1, argv, [&](const OwnerHandle& owner, ScriptArguments& a) {
    ScriptRef point = a.ObjectRef(0);
    // When the argument could not be read, nothing is written to the result and the point is not
    // touched.
    if (a.Failed()) return;
    Float3 p;
    // Whether the object is alive is tested first, so the vector is not read from a destroyed one.
    if (!IsAliveObject(point) || !ReadScriptVector3(point, &p)) {
      RaiseArgumentError("NamedLocator.FindNearest: the point is null or destroyed");
      // The script gets -1 besides the error, which cannot be mistaken for a locator index.
      return ReturnInt(result, -1);
    }
    ReturnInt(result, FindNearestLocator(owner.Get(), p));
  });
}

using ByIndex = ScriptRef (*)(LocatorOwnerHandle, uint32_t);
using ByName = ScriptRef (*)(LocatorOwnerHandle, const char*);

// Indices below 0 name no locator.
template <ByIndex Get>
bool LocatorAtThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return LocatorMethod(vm, self, argc, 1, argv, [&](const OwnerHandle& owner, ScriptArguments& a) {
    const int32_t index = a.Int(0);
    if (a.Failed()) return;
    // Every negative index becomes 4294967295, which no int32 index can reach. A plain cast would
    // do that for -1 only and turn -2 into 4294967294.
    ReturnObject(result, Get(owner.Get(), index < 0 ? UINT32_MAX : static_cast<uint32_t>(index)));
  });
}

template <ByName Get>
bool LocatorByNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return LocatorMethod(vm, self, argc, 1, argv, [&](const OwnerHandle& owner, ScriptArguments& a) {
    // The lookup takes a C string, and a string view need not end in a zero, so the text is copied
    // into a string that does.
    const EngineString name(a.String(0).View());
    if (a.Failed()) return;
    ReturnObject(result, Get(owner.Get(), name.CStr()));
  });
}

bool LocatorNamesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return LocatorMethod(vm, self, argc, 0, argv, [&](const OwnerHandle& owner, ScriptArguments&) {
    ReturnObject(result, GetLocatorNames(owner.Get()));
  });
}

bool LocatorForwardThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LocatorMethod(vm, self, argc, 1, argv, [&](const OwnerHandle& owner, ScriptArguments& a) {
    // The script value is read as a float and then widened to double, which changes no value.
    const float value = a.Float(0);
    if (!a.Failed()) ForwardToLocatorList(owner.Get(), static_cast<double>(value));
  });
}

// Which selects the switch and Value what it is set to; both are fixed per table entry, so the
// script passes only the layer.
template <int32_t Which, uint8_t Value>
bool HandleSwitchThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return RunBoundMethod<HandleTarget>(vm, self, argc, 1, argv, &ResolveHandle, [&](HandleTarget& h, ScriptArguments& a) {
    const int32_t layer = a.Int(0);
    if (!a.Failed()) SetSwitchForLayer(h.target.GetAs<LayeredElements>(), layer, Which, Value);
  });
}

}  // namespace

// A bad layer raises the error even when the target is gone, because the range is tested before
// the null check.
void SetSwitchForLayer(LayeredElements* elements, int32_t layer, int32_t which, uint8_t value) {
  // The limits also keep the shift below valid, since C++ does not define shifts by a negative
  // count or by the full width. For layer 5, an element with mask 32 is switched: 32 >> 5 is 1.
  if (layer < 0 || layer > 63) {
    RaiseArgumentErrorNumber("Layer index outside 0 to 63", layer);
    return;
  }
  if (elements == nullptr) return;
  // Elements whose mask lacks the bit keep their switch as it was; an element in several layers
  // answers to each of them.
  for (int32_t i = 0; i < elements->ElementCount(); ++i)
    if (((elements->ElementLayers(i) >> layer) & 1u) != 0) elements->SetElementSwitch(i, which, value);
}

// A null class changes nothing, so a class remembered earlier stays.
void LoadNamedLocatorClass(ScriptClass* c) {
  if (c == nullptr) return;
  LocatorBox::SetCallbacks(c);
  g_locatorClass.Assign(c);
}
void ForgetNamedLocatorClass() { g_locatorClass.Release(); }

// Declares the enumeration under the hash that kVoidLayerIndex tests, with the same limits that
// SetSwitchForLayer enforces.
void LoadObjectHandleClass(ScriptClass* c) {
  if (c == nullptr) return;
  // The categories of the items the handle's methods switch.
  ScriptVm::DeclareEnumerationRange(sig::LayerIndex.hash, 0, 63);
  HandleBox::SetCallbacks(c);
  g_handleClass.Assign(c);
}
void ForgetObjectHandleClass() { g_handleClass.Release(); }

// False means the object holds no locator target, not that the owner is missing: a null owner is
// stored and answers true. The slot is passed on only together with an owner.
bool SetLocatorObjectOwner(ScriptObject* object, LocatorOwner* owner, WeakRefBlock** ownerSlot) {
  LocatorTarget* target = ResolveLocator(object);
  if (target == nullptr) return false;
  target->owner.Assign(owner, owner != nullptr ? ownerSlot : nullptr);
  return true;
}

// A null target is accepted and answers true; the handle's methods then do nothing for a valid
// layer.
bool SetObjectHandleTarget(ScriptObject* object, LayeredElements* elements) {
  HandleTarget* handle = ResolveHandle(object);
  if (handle == nullptr) return false;
  handle->target.Assign(elements);
  return true;
}

// The table is a function static, filled on the first call and shared by later ones. The template
// count must cover the slots: 8 here, numbered 0 to 7, each used once.
ScriptBindingTable* GetNamedLocatorTable() {
  static ScriptBindingTableOf<8> table([](ScriptBindingTableOf<8>& t) {
    t.AddMethod(0xca0ef6c7u, &NearestThunk, sig::kIntVector3, t.Slot(0));
    // The At and ByName thunks return a plain object whatever the getter; the signature beside
    // them names its class, Matrix here and Vector3 or Array further down.
    t.AddMethod(0x499fc7f4u, &LocatorAtThunk<&GetLocatorMatrixAt>, sig::kMatrixInt, t.Slot(1));
    t.AddMethod(0x46ba2516u, &LocatorByNameThunk<&GetLocatorMatrixByName>, sig::kMatrixString, t.Slot(2));
    t.AddMethod(0x1e2b916fu, &LocatorByNameThunk<&GetLocatorValueByName>, sig::kVector3String, t.Slot(3));
    t.AddMethod(0xdae5278cu, &LocatorAtThunk<&GetLocatorValueAt>, sig::kVector3Int, t.Slot(4));
    t.AddMethod(0x975150f2u, &LocatorAtThunk<&GetLocatorLayersAt>, sig::kArrayInt, t.Slot(5));
    t.AddMethod(0xf66eb084u, &LocatorNamesThunk, sig::kArray, t.Slot(6));
    t.AddMethod(0x0b072626u, &LocatorForwardThunk, sig::kVoidFloat, t.Slot(7));
  });
  return &table;
}

// Slots 0 and 1 set switch 0 to 1 and to 0; slots 2 and 3 do the same for switch 1.
ScriptBindingTable* GetObjectHandleTable() {
  static ScriptBindingTableOf<4> table([](ScriptBindingTableOf<4>& t) {
    t.AddMethod(0x1f14b246u, &HandleSwitchThunk<0, 1>, sig::kVoidLayerIndex, t.Slot(0));
    t.AddMethod(0xbabf9411u, &HandleSwitchThunk<0, 0>, sig::kVoidLayerIndex, t.Slot(1));
    t.AddMethod(0x79ffd148u, &HandleSwitchThunk<1, 1>, sig::kVoidLayerIndex, t.Slot(2));
    t.AddMethod(0xe5ac2689u, &HandleSwitchThunk<1, 0>, sig::kVoidLayerIndex, t.Slot(3));
  });
  return &table;
}

void LoadNamedIntegerClass(ScriptClass* c) {
  if (c == nullptr) return;
  NamedIntegerBox::SetCallbacks(c);
  g_namedIntegerClass.Assign(c);
}
void ForgetNamedIntegerClass() { g_namedIntegerClass.Release(); }

// Also the resolver behind both properties of the named integer table, so scripts and native
// callers reach the same fields.
NamedInteger* NamedIntegerOf(ScriptObject* object) { return NamedIntegerBox::Of(ScriptRef(object)); }

ScriptBindingTable* GetNamedIntegerTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    constexpr ScriptPropertyThunk text =
        &StringFieldProperty<NamedInteger, &ResolveNamedInteger, &NamedInteger::text>;
    constexpr ScriptPropertyThunk value = &IntFieldProperty<NamedInteger, &ResolveNamedInteger, &NamedInteger::value>;
    // One thunk is passed as both getter and setter, as with the stopwatch's name; it works
    // directly on the struct field named in its template arguments.
    t.AddProperty(0xdf9ea35fu, text, text, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0xd7171365u, value, value, ScriptPropertyPlainField, t.Slot(1));
  });
  return &table;
}

ScriptBindingTable* GetNamedStopwatchTable() {
  static ScriptBindingTableOf<4> table([](ScriptBindingTableOf<4>& t) {
    t.AddMethod(0x2670932fu, &StopwatchRestartThunk, sig::kVoid, t.Slot(0));
    // Elapsed and last elapsed share the kFloat signature, so nothing but the hash and thunk
    // pairing tells them apart.
    t.AddMethod(0xee01a807u, &StopwatchElapsedThunk, sig::kFloat, t.Slot(1));
    t.AddMethod(0x4a0f12beu, &StopwatchLastThunk, sig::kFloat, t.Slot(2));
    t.AddProperty(0xc3634219u, &StopwatchNameProperty, &StopwatchNameProperty, ScriptPropertyPlainField, t.Slot(3));
  });
  return &table;
}

}  // namespace script
