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
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine::effects {

namespace {

constexpr uint32_t Hashes[] = {EffectClassHash,       FlareClassHash,         UpdatedModelClassHashValue,
                               ParticleSystemHandleClassHash, ParticleHookAClassHash, ParticleHookBClassHash,
                               ParticleHookCClassHash};

WeakRef g_slots[static_cast<int32_t>(EffectScriptClassId::Count)];

// Flare methods: enable and disable a flare by name, of the manager the
// object wraps (the module's manager for an object without one).
bool FlareByName(ScriptObject* self, ScriptValue* argv, int32_t argc, bool enable) {
  FlareManager* manager = GetWrappedFlareManager(self);
  if (manager == nullptr) manager = GetFlareManager();
  const EngineString* name = argc > 0 && argv != nullptr ? argv[0].AsString() : nullptr;
  if (manager == nullptr || name == nullptr) return false;
  if (enable) {
    manager->EnableByName(name->View());
  } else {
    manager->DisableByName(name->View());
  }
  return false;
}

bool FlareEnableThunk(ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return FlareByName(self, argv, argc, true);
}
bool FlareDisableThunk(ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return FlareByName(self, argv, argc, false);
}

// The updated-model class's objects are mesh effect handles.
bool ModelSetAnimatedThunk(ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (argc < 1 || argv == nullptr) return false;
  const ScriptRef handle(self);
  MeshHandle::SetAnimated(&handle, argv[0].AsBool());
  return false;
}
bool ModelNameThunk(ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue* result) {
  const ScriptRef handle(self);
  if (result != nullptr) *result = ScriptValue::FromString(MeshHandle::GetModelName(&handle).View());
  return false;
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
    t.AddMethod(ModelNameMethodHash, &ModelNameThunk, &CheckSignatureOf<expect::String>, t.Slot(1));
  });
  return &table;
}

ScriptClassBinding BindingOf(EffectScriptClassId id) {
  ScriptClassBinding binding;
  if (id == EffectScriptClassId::ParticleSystemHandle || id == EffectScriptClassId::UpdatedModel) {
    binding.nativeSize = &EffectHandleNativeSize;
    binding.nativeAlignment = &EffectHandleNativeAlignment;
  }
  if (id == EffectScriptClassId::Flare) {
    binding.table = &FlareTable;
    binding.nativeSize = &FlareManagerObject::NativeSize;
    binding.nativeAlignment = &FlareManagerObject::NativeAlignment;
  }
  if (id == EffectScriptClassId::UpdatedModel) binding.table = &UpdatedModelTable;
  return binding;
}

template <EffectScriptClassId Id>
void Handle(ScriptClass* scriptClass) {
  RegisterScriptClassInSlot(&EffectScriptClassSlot(Id), scriptClass, BindingOf(Id), false);
}

using Handler = void (*)(ScriptClass*);
constexpr Handler Handlers[] = {
    &Handle<EffectScriptClassId::Effect>,        &Handle<EffectScriptClassId::Flare>,
    &Handle<EffectScriptClassId::UpdatedModel>,  &Handle<EffectScriptClassId::ParticleSystemHandle>,
    &Handle<EffectScriptClassId::ParticleHookA>, &Handle<EffectScriptClassId::ParticleHookB>,
    &Handle<EffectScriptClassId::ParticleHookC>,
};

int32_t IndexOf(EffectScriptClassId id) { return static_cast<int32_t>(id); }

}  // namespace

uint32_t EffectScriptClassHash(EffectScriptClassId id) { return Hashes[IndexOf(id)]; }
WeakRef& EffectScriptClassSlot(EffectScriptClassId id) { return g_slots[IndexOf(id)]; }

void AnnounceEffectScriptClass(EffectScriptClassId id) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler(Handlers[IndexOf(id)]);
  environment->Register(Hashes[IndexOf(id)], &handler);
}

void DefineEffectScriptClass(EffectScriptClassId id, ScriptClass* scriptClass) { Handlers[IndexOf(id)](scriptClass); }

void WithdrawEffectScriptClassFrom(ScriptEnvironment* environment, EffectScriptClassId id) {
  if (environment != nullptr) environment->Unregister(Hashes[IndexOf(id)]);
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

int32_t EffectScriptMethodCount(EffectScriptClassId id) {
  const ScriptClassBinding binding = BindingOf(id);
  return binding.table != nullptr ? binding.table()->EntryCount() : 0;
}

uint32_t EffectScriptMethodHash(EffectScriptClassId id, int32_t index) {
  const ScriptClassBinding binding = BindingOf(id);
  ScriptBindingEntry* entry = binding.table != nullptr ? binding.table()->EntryAt(index) : nullptr;
  return entry != nullptr ? entry->MemberHash() : 0;
}

}  // namespace engine::effects
