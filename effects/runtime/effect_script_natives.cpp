#include "effects/runtime/effect_script_natives.h"

#include <algorithm>
#include <new>

#include "effects/runtime/effect_handles.h"
#include "effects/runtime/effect_object_pool.h"
#include "effects/runtime/effect_script_classes.h"
#include "effects/runtime/flare_manager.h"
#include "effects/runtime/mesh_effect_instance.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "script/binding/thunk.h"

namespace engine::effects {

namespace {

// ----- native part holders ---------------------------------------------------------

void DestroyFlarePart(ScriptNativePart* part) {
  if (part == nullptr) return;
  CountedObject::Release(static_cast<FlareManager*>(part->word));
  part->word = nullptr;
}
const ScriptHolderTable FlareHolder{&DestroyFlarePart};

void DestroyPoolPart(ScriptNativePart* part) {
  if (part != nullptr) static_cast<EffectObjectPool*>(part->Embedded())->~EffectObjectPool();
}
const ScriptHolderTable PoolHolder{&DestroyPoolPart};

bool WrapManager(ScriptObject* object, void* nativePart, FlareManager* manager) {
  if (object == nullptr || nativePart == nullptr || manager == nullptr) {
    CountedObject::Release(manager);
    return false;
  }
  auto* part = static_cast<ScriptNativePart*>(nativePart);
  part->holder = &FlareHolder;
  part->word = manager;
  object->flags |= ScriptObject::HasNativePartFlag;
  return false;
}

ScriptNativePart* PartOf(ScriptObject* object, const ScriptHolderTable* holder) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  return part != nullptr && part->holder == holder ? part : nullptr;
}

ScriptVm* CurrentVm(const ClassRef& scriptClass) {
  ScriptClass* target = scriptClass.Get();
  if (target != nullptr && target->Vm() != nullptr) return target->Vm();
  ScriptEnvironment* environment = GetScriptEnvironment();
  return environment != nullptr ? environment->Vm() : nullptr;
}

bool CreateWith(ScriptRef* out, const ClassRef& scriptClass, const char* label, ScriptInitializer initialize) {
  if (out == nullptr) return false;
  out->Reset();
  ScriptVm* vm = CurrentVm(scriptClass);
  if (vm == nullptr || !scriptClass) return false;
  ScriptConstructionRecord record;
  record.initializer = static_cast<ScriptInitializer&&>(initialize);
  record.instanceCallable = vm->InstanceCallable();
  record.label = TextRef(label);
  return vm->CreateObjectWith(vm->ObjectAllocator(), scriptClass, &record, out);
}

const EngineString* StringArgument(ScriptValue* argv, int32_t index) {
  return argv != nullptr ? argv[index].AsString() : nullptr;
}

}  // namespace

// ----- the flare class ----------------------------------------------------------------

size_t FlareManagerObject::NativeSize() { return sizeof(ScriptNativePart); }
size_t FlareManagerObject::NativeAlignment() { return alignof(ScriptNativePart); }

bool FlareManagerObject::Construct(ScriptObject* object, void* nativePart) {
  FlareManager* manager = nullptr;
  try {
    manager = new FlareManager();
  } catch (const std::bad_alloc&) {
    manager = nullptr;  // the object stays without a native part
  }
  return WrapManager(object, nativePart, manager);
}

bool FlareManagerObject::ConstructFrom(ScriptObject* object, void* nativePart, FlareManager* manager) {
  if (manager != nullptr) manager->AddRef();
  return WrapManager(object, nativePart, manager);
}

FlareManager* GetWrappedFlareManager(ScriptObject* object) {
  ScriptNativePart* part = PartOf(object, &FlareHolder);
  return part != nullptr ? static_cast<FlareManager*>(part->word) : nullptr;
}

FlareManager* GetWrappedFlareManagerFromRef(const ScriptRef* ref) {
  return ref != nullptr ? GetWrappedFlareManager(ref->Get()) : nullptr;
}

bool NewFlareManagerObject(const ClassRef& scriptClass, FlareManager* manager, ScriptRef* out) {
  if (scriptClass && scriptClass->NativeSize() < FlareManagerObject::NativeSize()) {
    if (out != nullptr) out->Reset();
    return false;
  }
  return CreateWith(
      out, scriptClass, "flare manager",
      [manager](ScriptObject* object, void* part) { return FlareManagerObject::ConstructFrom(object, part, manager); });
}

bool CreateFlareObjectWith(ScriptRef* out, const ClassRef& scriptClass, const EngineString& name,
                           ScriptInitializer initialize) {
  return CreateWith(out, scriptClass, name.CStr(), static_cast<ScriptInitializer&&>(initialize));
}

bool CreateFlareObjectWith(ScriptRef* out, const EngineString& name, ScriptInitializer initialize) {
  const ClassRef scriptClass = ClassRef::FromWeak(EffectScriptClassSlot(EffectScriptClassId::Flare));
  return CreateFlareObjectWith(out, scriptClass, name, static_cast<ScriptInitializer&&>(initialize));
}

// ----- the pool class ------------------------------------------------------------------

size_t EffectObjectPoolObject::NativeSize() { return offsetof(ScriptNativePart, word) + sizeof(EffectObjectPool); }
size_t EffectObjectPoolObject::NativeAlignment() {
  return std::max(alignof(ScriptNativePart), alignof(EffectObjectPool));
}

bool EffectObjectPoolObject::Construct(ScriptObject* object, void* nativePart) {
  if (object == nullptr || nativePart == nullptr) return false;
  auto* part = static_cast<ScriptNativePart*>(nativePart);
  ::new (part->Embedded()) EffectObjectPool();
  part->holder = &PoolHolder;
  object->flags |= ScriptObject::HasNativePartFlag;
  return false;
}

EffectObjectPool* GetWrappedPool(ScriptObject* object) {
  ScriptNativePart* part = PartOf(object, &PoolHolder);
  return part != nullptr ? static_cast<EffectObjectPool*>(part->Embedded()) : nullptr;
}

EffectObjectPool* GetWrappedPoolFromRef(const ScriptRef* ref) {
  return ref != nullptr ? GetWrappedPool(ref->Get()) : nullptr;
}

// ----- bodies ------------------------------------------------------------------------------

bool PoolHasBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 1) return vm->ReportArgumentCount(argc, 1, argv);
  EffectObjectPool* pool = GetWrappedPool(self);
  if (pool == nullptr) return vm->ReportBadSelf(self, argc, argv);
  const EngineString* name = StringArgument(argv, 0);
  if (name == nullptr) return vm->ReportArgumentType(0, "string");
  vm->EnterCall(self, argc, argv);
  if (result != nullptr) *result = ScriptValue::FromBool(pool->Has(name->View()));
  return EndCall(vm);
}

bool PoolTakeBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 1) return vm->ReportArgumentCount(argc, 1, argv);
  EffectObjectPool* pool = GetWrappedPool(self);
  if (pool == nullptr) return vm->ReportBadSelf(self, argc, argv);
  const EngineString* name = StringArgument(argv, 0);
  if (name == nullptr) return vm->ReportArgumentType(0, "string");
  vm->EnterCall(self, argc, argv);
  EffectOwner* taken = pool->Take(name->View());
  ReturnObject(result, taken != nullptr ? OwnerScriptObject(taken) : nullptr);
  return EndCall(vm);
}

bool HandleNameBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 0) return vm->ReportArgumentCount(argc, 0, argv);
  const ScriptRef handle(self);
  if (!IsLiveEffectHandle(&handle)) return vm->ReportBadSelf(self, argc, argv);
  vm->EnterCall(self, argc, argv);
  if (result != nullptr) *result = ScriptValue::FromString(MeshHandle::GetModelName(&handle).View());
  return EndCall(vm);
}

bool HandleOwnerBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 0) return vm->ReportArgumentCount(argc, 0, argv);
  const ScriptRef handle(self);
  if (!IsLiveEffectHandle(&handle)) return vm->ReportBadSelf(self, argc, argv);
  vm->EnterCall(self, argc, argv);
  ReturnObject(result, OwnerScriptObject(ResolveEffectHandleOwner(&handle)));
  return EndCall(vm);
}

bool HandleFindEmitterBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 1) return vm->ReportArgumentCount(argc, 1, argv);
  const ScriptRef handle(self);
  if (!IsLiveEffectHandle(&handle)) return vm->ReportBadSelf(self, argc, argv);
  const EngineString* name = StringArgument(argv, 0);
  if (name == nullptr) return vm->ReportArgumentType(0, "string");
  vm->EnterCall(self, argc, argv);
  // A GPU emitter has no script object of its own: a found one answers as
  // none does, so there is nothing to look up.
  ReturnObject(result, static_cast<ScriptObject*>(nullptr));
  return EndCall(vm);
}

}  // namespace engine::effects
