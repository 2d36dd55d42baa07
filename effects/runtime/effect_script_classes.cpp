/*
 * Connects the effect modules' script classes to their native code. Announcing a class registers a
 * handler with the script environment; when the environment defines the class, that handler stores
 * it in a weak slot and applies the binding that BindingOf builds: native part size, constructor
 * and method table. The slots are shared state, read later by the functions that make script
 * objects, so a class has to be defined before its objects can be made. For the flare class, the
 * manager's script object is also held here from definition to withdrawal.
 */
#include "effects/runtime/effect_script_classes.h"

#include "effects/runtime/effect_handles.h"
#include "effects/runtime/effect_script_natives.h"
#include "effects/runtime/flare_manager.h"
#include "effects/runtime/mesh_effect_instance.h"
#include "effects/runtime/particle_system_instance.h"
#include "engine/script/script_environment.h"
#include "engine/script/binding_table.h"
#include "script/binding/class_registration.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine {

namespace {

// Indexed by EffectScriptClassId, so the order must match the enum: Flare is 1 and finds
// FlareClassHash at index 1. The handler array below follows the same order.
constexpr uint32_t Hashes[] = {EffectClassHash,       FlareClassHash,         UpdatedModelClassHashValue,
                               ParticleSystemHandleClassHash, ParticleHookAClassHash, ParticleHookBClassHash,
                               ParticleHookCClassHash};

WeakRef g_slots[static_cast<int32_t>(EffectScriptClassId::Count)];

// Flare methods: enable and disable a flare by name, of the manager the
// object wraps (the module's manager for an object without one).
void* ResolveFlareSelf(ScriptObject* self) {
  // An object without a flare part gives null here and falls back to the module's manager; the
  // result is still null when the module has none.
  FlareManager* manager = GetWrappedFlareManager(self);
  return manager != nullptr ? manager : GetFlareManager();
}

// Shared body of the enable and disable methods, which differ only in `enable`. Self and the count
// of one argument are checked first, so `manager` is set before it is used.
bool FlareByName(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, bool enable) {
  FlareManager* manager = nullptr;
  if (!BeginMethodCall<FlareManager, &ResolveFlareSelf>(vm, self, argc, 1, argv, &manager)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  if (enable) {
    manager->EnableByName(name.View());
  } else {
    manager->DisableByName(name.View());
  }
  return EndCall(vm);
}

bool FlareEnableThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return FlareByName(vm, self, argc, argv, true);
}
bool FlareDisableThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return FlareByName(vm, self, argc, argv, false);
}

// The updated-model class's objects are mesh effect handles; one whose
// owner is gone still takes the call and changes nothing.
void* ResolveLiveHandle(ScriptObject* self) {
  const ScriptRef handle(self);
  return IsLiveEffectHandle(&handle) ? self : nullptr;
}

bool ModelSetAnimatedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ScriptObject* object = nullptr;
  if (!BeginMethodCall<ScriptObject, &ResolveLiveHandle>(vm, self, argc, 1, argv, &object)) return true;
  ScriptArguments args(vm, argv);
  const bool on = args.Bool(0);
  if (args.Failed()) return true;
  const ScriptRef handle(object);
  MeshHandle::SetAnimated(&handle, on);
  return EndCall(vm);
}

// The default native parts: the third hook class an effect object pool, the
// handle classes a handle bound to nothing. Flare objects get their manager
// from whoever makes them (NewFlareManagerObject, CreateFlareObjectWith).
bool ConstructPoolPart(ScriptClass*, void* nativePart, ScriptObject* instance) {
  return EffectObjectPoolObject::Construct(instance, nativePart);
}

using namespace expect;
// The first type is the result and the rest are the arguments in order, so Check<AnyObject,
// String> describes a method that takes one string and gives back an object.
template <ExpectedType R, ExpectedType... A>
constexpr ScriptSignatureChecker Check = &CheckSignatureOf<R, A...>;
constexpr ExpectedType ValueClass = Class(EmitterValueClassHash);

// The named object pool of the effect class.
ScriptBindingTable* PoolTable() {
  // Built on the first call and shared by later ones, being a function-local static. The template
  // number is the count of entries and each method takes its own slot, 0 to 3 here, so another
  // method needs a larger number and the next slot. The tables below work the same way.
  static ScriptBindingTableOf<4> table([](ScriptBindingTableOf<4>& t) {
    t.AddMethod(PoolFillMethodHash, &PoolFillBody, Check<Void, String, Class(0x40acadd9u), Int>, t.Slot(0));
    t.AddMethod(PoolActivateMethodHash, &PoolActivateBody, &CheckSignatureVoid, t.Slot(1));
    t.AddMethod(PoolHasMethodHash, &PoolHasBody, &CheckSignatureBoolString, t.Slot(2));
    t.AddMethod(PoolTakeMethodHash, &PoolTakeBody, Check<Class(PoolTakenClassHash), String>, t.Slot(3));
  });
  return &table;
}

ScriptBindingTable* ParticleSystemHandleTable() {
  static ScriptBindingTableOf<7> table([](ScriptBindingTableOf<7>& t) {
    t.AddMethod(HandleIntensityMethodHash, &HandleIntensityBody, &CheckSignatureVoidFloat, t.Slot(0));
    t.AddMethod(HandleColourFactorMethodHash, &HandleColourFactorBody, &CheckSignatureVoidFloat, t.Slot(1));
    t.AddMethod(HandleAuxiliaryFactorMethodHash, &HandleAuxiliaryFactorBody, &CheckSignatureVoidFloat, t.Slot(2));
    t.AddMethod(HandleFindEmitterMethodHash, &HandleFindEmitterBody, Check<AnyObject, String>, t.Slot(3));
    t.AddMethod(HandleStopMethodHash, &HandleStopBody, &CheckSignatureVoid, t.Slot(4));
    t.AddMethod(HandleReplayMethodHash, &HandleReplayBody, &CheckSignatureVoid, t.Slot(5));
    t.AddMethod(HandleExpireMethodHash, &HandleExpireBody, &CheckSignatureVoid, t.Slot(6));
  });
  return &table;
}

ScriptBindingTable* EmitterHandleTable() {
  static ScriptBindingTableOf<5> table([](ScriptBindingTableOf<5>& t) {
    t.AddMethod(EmitterElapsedMethodHash, &EmitterElapsedBody, &CheckSignatureFloat, t.Slot(0));
    t.AddMethod(EmitterValueMethodHash, &EmitterValueBody, Check<ValueClass>, t.Slot(1));
    // This signature is for class CA91FE1D, the value of EmitterValueClassHash, which is also the
    // result class of the method above, so a value read from one emitter can be passed to another.
    t.AddMethod(EmitterSetValueMethodHash, &EmitterSetValueBody, &CheckSignatureVoidClassCA91FE1D, t.Slot(2));
    t.AddMethod(EmitterParameterMethodHash, &EmitterParameterBody,
                Check<Void, Int, Float, Float, Vector3, Vector3, Vector3>, t.Slot(3));
    t.AddMethod(EmitterTravelMethodHash, &EmitterTravelBody, &CheckSignatureVoidVector3, t.Slot(4));
  });
  return &table;
}

ScriptBindingTable* FlareTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddMethod(FlareEnableMethodHash, &FlareEnableThunk, &CheckSignatureOf<expect::Void, expect::String>, t.Slot(0));
    t.AddMethod(FlareDisableMethodHash, &FlareDisableThunk, &CheckSignatureOf<expect::Void, expect::String>, t.Slot(1));
  });
  return &table;
}

ScriptBindingTable* UpdatedModelTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddMethod(ModelSetAnimatedMethodHash, &ModelSetAnimatedThunk, &CheckSignatureOf<expect::Void, expect::Bool>,
                t.Slot(0));
    t.AddMethod(ModelNameMethodHash, &HandleNameBody, &CheckSignatureOf<expect::String>, t.Slot(1));
  });
  return &table;
}

// Returns a fresh description of the class each time, with unset fields left at their defaults.
// Registration, the callbacks-only path and the method queries all read it, so a change here
// reaches each of them.
ScriptClassBinding BindingOf(EffectScriptClassId id) {
  ScriptClassBinding binding;
  switch (id) {
    case EffectScriptClassId::Count:
      break;
    // These objects carry the same ScriptNativePart as emitter handles, a holder and one word, so
    // EmitterHandleObject's size and alignment serve for both; the holder tells the two kinds
    // apart.
    case EffectScriptClassId::ParticleHookB:
      // The GPU emitters' script objects: made by the emitters
      // (GpuEmitter::BindScriptObject); no member, and a default object
      // wraps none.
      binding.nativeSize = &EmitterHandleObject::NativeSize;
      binding.nativeAlignment = &EmitterHandleObject::NativeAlignment;
      break;
    case EffectScriptClassId::Flare:
      binding.nativeSize = &FlareManagerObject::NativeSize;
      binding.nativeAlignment = &FlareManagerObject::NativeAlignment;
      binding.table = &FlareTable;
      break;
    case EffectScriptClassId::ParticleHookC:
      // Emitter handles get their emitter from whoever makes them
      // (NewEmitterHandleObject); a default object has none.
      binding.nativeSize = &EmitterHandleObject::NativeSize;
      binding.nativeAlignment = &EmitterHandleObject::NativeAlignment;
      binding.table = &EmitterHandleTable;
      break;
    case EffectScriptClassId::Effect:
      binding.nativeSize = &EffectObjectPoolObject::NativeSize;
      binding.nativeAlignment = &EffectObjectPoolObject::NativeAlignment;
      binding.construct = &ConstructPoolPart;
      binding.table = &PoolTable;
      break;
    // All three share the effect handle's native part and start as handles bound to nothing; the
    // lines below add what only some of them have. ParticleHookA ends with neither an instance
    // hook nor a table, so its method count is 0.
    case EffectScriptClassId::UpdatedModel:
    case EffectScriptClassId::ParticleSystemHandle:
    case EffectScriptClassId::ParticleHookA:
      binding.nativeSize = &EffectHandleNativeSize;
      binding.nativeAlignment = &EffectHandleNativeAlignment;
      binding.construct = &ConstructEmptyEffectHandle;
      // The updated-model and particle system handles point their record
      // back at the new object; the first hook class's objects keep none.
      if (id != EffectScriptClassId::ParticleHookA) binding.instanceHook = &RememberHandleScriptObject;
      if (id == EffectScriptClassId::UpdatedModel) binding.table = &UpdatedModelTable;
      if (id == EffectScriptClassId::ParticleSystemHandle) binding.table = &ParticleSystemHandleTable;
      break;
  }
  return binding;
}

// The script object that stands for the flare module's manager: made when
// the environment defines the flare class, dropped when the class is
// withdrawn (before the module lets its manager go). Never destroyed: one
// still held at exit belongs to a VM that may be gone by then.
ScriptRef& FlareObjectHolder() {
  static ScriptRef* held = new ScriptRef();
  return *held;
}

template <EffectScriptClassId Id>
void Handle(ScriptClass* scriptClass) {
  // Registration comes first because it fills the slot and sets the native size: the flare object
  // made below reads the class from that slot, and NewFlareManagerObject refuses a class whose
  // native size is too small for its part.
  RegisterScriptClassInSlot(&EffectScriptClassSlot(Id), scriptClass, BindingOf(Id), false);
  if constexpr (Id == EffectScriptClassId::Flare) {
    ScriptRef made;
    FlareManager* manager = GetFlareManager();
    if (scriptClass != nullptr && manager != nullptr) {
      NewFlareManagerObject(ClassRef::FromWeak(EffectScriptClassSlot(Id)), manager, &made);
    }
    FlareObjectHolder() = static_cast<ScriptRef&&>(made);  // an earlier one loses its count
  }
}

using Handler = void (*)(ScriptClass*);
// Each entry is an instantiation with its id fixed at compile time, since the handler is passed
// only the class. The order is that of the enum, as in Hashes.
constexpr Handler Handlers[] = {
    &Handle<EffectScriptClassId::Effect>,        &Handle<EffectScriptClassId::Flare>,
    &Handle<EffectScriptClassId::UpdatedModel>,  &Handle<EffectScriptClassId::ParticleSystemHandle>,
    &Handle<EffectScriptClassId::ParticleHookA>, &Handle<EffectScriptClassId::ParticleHookB>,
    &Handle<EffectScriptClassId::ParticleHookC>,
};

// There is no range check: Count is one past the end of the arrays, so callers must pass a real
// class id.
int32_t IndexOf(EffectScriptClassId id) { return static_cast<int32_t>(id); }

}  // namespace

uint32_t EffectScriptClassHash(EffectScriptClassId id) { return Hashes[IndexOf(id)]; }
WeakRef& EffectScriptClassSlot(EffectScriptClassId id) { return g_slots[IndexOf(id)]; }

void AnnounceEffectScriptClass(EffectScriptClassId id) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  // For the effect class this table holds the same value that GetEffectClassNameHash stores, so
  // withdrawal, which uses only the table, finds the same entry.
  uint32_t hash = Hashes[IndexOf(id)];
  // The effect class goes in under the name hash that checks of object
  // arguments compare with.
  if (id == EffectScriptClassId::Effect) GetEffectClassNameHash(&hash);
  const ScriptEnvironmentHandler handler(Handlers[IndexOf(id)]);
  environment->Register(hash, &handler);
}

void DefineEffectScriptClass(EffectScriptClassId id, ScriptClass* scriptClass) { Handlers[IndexOf(id)](scriptClass); }

void SetEffectScriptClassCallbacks(EffectScriptClassId id, ScriptClass* scriptClass) {
  if (id == EffectScriptClassId::Count) return;
  SetScriptClassCallbacks(scriptClass, BindingOf(id));
}

const ScriptRef& FlareManagerScriptObject() { return FlareObjectHolder(); }

void WithdrawEffectScriptClassFrom(ScriptEnvironment* environment, EffectScriptClassId id) {
  // The held object goes first: it owns a count on the manager, which can then be given back with
  // the object while the class is still registered and in its slot.
  if (id == EffectScriptClassId::Flare) FlareObjectHolder().Reset();
  if (environment != nullptr) environment->Unregister(Hashes[IndexOf(id)]);
  // Released even when `environment` is null, unlike WithdrawEffectScriptClass, which then leaves
  // the slot and the flare object untouched.
  EffectScriptClassSlot(id).Release();
}

void WithdrawEffectScriptClass(EffectScriptClassId id) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;  // the slot keeps its class
  WithdrawEffectScriptClassFrom(environment, id);
}

void CreateObjectOfClass(ScriptRef* out, const ClassRef& scriptClass) {
  if (out == nullptr) return;
  out->Reset();
  ScriptClass* target = scriptClass.Get();
  ScriptVm* vm = target != nullptr ? target->Vm() : nullptr;
  // A class that is null or has no VM falls back to the environment's VM; with neither, `out`
  // stays cleared.
  if (vm == nullptr) {
    ScriptEnvironment* environment = GetScriptEnvironment();
    vm = environment != nullptr ? environment->Vm() : nullptr;
  }
  if (vm != nullptr) vm->CreateObject(vm->ObjectAllocator(), scriptClass, out);
}

void CreateEffectClassObject(EffectScriptClassId id, ScriptRef* out) {
  const ClassRef scriptClass = ClassRef::FromWeak(EffectScriptClassSlot(id));
  CreateObjectOfClass(out, scriptClass);
}

uint32_t* GetEffectClassNameHash(uint32_t* out) {
  static const uint32_t hash = EffectClassHash;
  if (out != nullptr) *out = hash;
  return out;
}

// Asking for the count builds the class's table if this is its first use; a class without a table
// has 0 methods.
int32_t EffectScriptMethodCount(EffectScriptClassId id) {
  const ScriptClassBinding binding = BindingOf(id);
  return binding.table != nullptr ? binding.table()->EntryCount() : 0;
}

uint32_t EffectScriptMethodHash(EffectScriptClassId id, int32_t index) {
  const ScriptClassBinding binding = BindingOf(id);
  // A missing table and a null entry both give 0, so 0 means no method here.
  ScriptBindingEntry* entry = binding.table != nullptr ? binding.table()->EntryAt(index) : nullptr;
  return entry != nullptr ? entry->MemberHash() : 0;
}

}  // namespace engine
