/*
 * Holds the native side of the effect script objects and the bodies of their methods. An object's
 * native part has a holder, whose address tells what kind of part it is and which destroys it, and
 * a payload: a counted pointer to a flare manager, emitter or GPU emitter, or a whole effect pool
 * built in place. The functions that make objects take the class from its slot or the caller and
 * give the VM an initializer that fills the part. Method bodies check the argument count and self,
 * read the arguments, act on the native object and finish with EndCall.
 */
#include "effects/runtime/effect_script_natives.h"

#include <algorithm>
#include <new>

#include "core/jobs/frame_pacing.h"
#include "core/objects/script/part_script.h"
#include "effects/particles/emitter_instance.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/runtime/effect_handles.h"
#include "effects/runtime/particle_system_instance.h"
#include "effects/runtime/effect_object_pool.h"
#include "effects/runtime/effect_script_classes.h"
#include "effects/runtime/flare_manager.h"
#include "effects/runtime/mesh_effect_instance.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// ----- native part holders ---------------------------------------------------------

void DestroyFlarePart(ScriptNativePart* part) {
  // The part owns one count on the manager. Clearing the word afterwards makes a later lookup
  // through the part give null instead of a manager it no longer holds.
  if (part == nullptr) return;
  CountedObject::Release(static_cast<FlareManager*>(part->word));
  part->word = nullptr;
}
// The address of this table also serves as the part's type mark, which PartOf compares, so each
// kind of part needs a table of its own even where the destroy steps look alike.
const ScriptHolderTable FlareHolder{&DestroyFlarePart};

void DestroyPoolPart(ScriptNativePart* part) {
  // The pool lies inside the part, so only its destructor runs here; the memory belongs to the
  // script object.
  if (part != nullptr) static_cast<EffectObjectPool*>(part->Embedded())->~EffectObjectPool();
}
const ScriptHolderTable PoolHolder{&DestroyPoolPart};

void DestroyEmitterPart(ScriptNativePart* part) {
  if (part == nullptr) return;
  EmitterInstance::Release(static_cast<EmitterInstance*>(part->word));
  part->word = nullptr;
}
const ScriptHolderTable EmitterHolder{&DestroyEmitterPart};

void DestroyGpuEmitterPart(ScriptNativePart* part) {
  if (part == nullptr) return;
  GpuEmitter::Release(static_cast<GpuEmitter*>(part->word));
  part->word = nullptr;
}
const ScriptHolderTable GpuEmitterHolder{&DestroyGpuEmitterPart};

// Takes over one count on `manager`: it moves into the part or, when the object or part is
// missing, is given back. The result is false either way, so success shows in HasNativePartFlag
// and not in the return value.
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

// The holder check is what makes the casts in the GetWrapped functions valid: an emitter handle
// asked for its flare manager has EmitterHolder here, so the answer is null. A destroyed object
// gives null too, before its part is looked at.
ScriptNativePart* PartOf(ScriptObject* object, const ScriptHolderTable* holder) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  return part != nullptr && part->holder == holder ? part : nullptr;
}

// The class's own VM comes first, so the object is made where its class lives; the environment's
// VM serves only when the class is null or has none.
ScriptVm* CurrentVm(const ClassRef& scriptClass) {
  ScriptClass* target = scriptClass.Get();
  if (target != nullptr && target->Vm() != nullptr) return target->Vm();
  ScriptEnvironment* environment = GetScriptEnvironment();
  return environment != nullptr ? environment->Vm() : nullptr;
}

// `out` is cleared before the other checks, so when one of them fails it is left empty rather than
// holding an older object. A null class is refused even when the environment could supply a VM.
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

// Checks neither the count nor the index, so callers test `argc` first. Null means no argument
// array or a value that is no string.
const EngineString* StringArgument(ScriptValue* argv, int32_t index) {
  return argv != nullptr ? argv[index].AsString() : nullptr;
}

}  // namespace

// ----- the flare class ----------------------------------------------------------------

size_t FlareManagerObject::NativeSize() { return sizeof(ScriptNativePart); }
size_t FlareManagerObject::NativeAlignment() { return alignof(ScriptNativePart); }

// Makes a manager of its own for the object. Running out of memory is caught here, so it ends as
// an object without a part and not as an exception passing through the VM.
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
  // WrapManager takes over a count, so one is added first for the part; the caller's own count is
  // untouched.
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
  // The part is written straight into the object's native memory, so a class whose native size is
  // smaller than ScriptNativePart is refused: writing holder and word would run past the end. A
  // null class passes this test and is refused in CreateWith.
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
  // Set only after the pool is built: if its constructor throws, the object is not marked as
  // having a part.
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

// ----- the emitter handle class -----------------------------------------------------

size_t EmitterHandleObject::NativeSize() { return sizeof(ScriptNativePart); }
size_t EmitterHandleObject::NativeAlignment() { return alignof(ScriptNativePart); }

EmitterInstance* GetWrappedEmitter(ScriptObject* object) {
  ScriptNativePart* part = PartOf(object, &EmitterHolder);
  return part != nullptr ? static_cast<EmitterInstance*>(part->word) : nullptr;
}

bool NewEmitterHandleObject(EmitterInstance* emitter, ScriptRef* out) {
  if (out != nullptr) out->Reset();
  if (emitter == nullptr) return false;
  const ClassRef scriptClass = ClassRef::FromWeak(EffectScriptClassSlot(EffectScriptClassId::ParticleHookC));
  return CreateWith(out, scriptClass, "emitter", [emitter](ScriptObject* object, void* nativePart) {
    if (object == nullptr || nativePart == nullptr) return false;
    // Counted only here, once there is a part to hold the count, so a creation that fails earlier
    // leaves the emitter's count alone. The false result below is the same one WrapManager gives
    // on success.
    emitter->AddRef();
    auto* part = static_cast<ScriptNativePart*>(nativePart);
    part->holder = &EmitterHolder;
    part->word = emitter;
    object->flags |= ScriptObject::HasNativePartFlag;
    return false;
  });
}

GpuEmitter* GetWrappedGpuEmitter(ScriptObject* object) {
  ScriptNativePart* part = PartOf(object, &GpuEmitterHolder);
  return part != nullptr ? static_cast<GpuEmitter*>(part->word) : nullptr;
}

// Built like the emitter handle but from the ParticleHookB slot and with GpuEmitterHolder, so
// GetWrappedEmitter gives null for these objects and GetWrappedGpuEmitter gives null for emitter
// handles.
bool NewGpuEmitterObject(GpuEmitter* emitter, ScriptRef* out) {
  if (out != nullptr) out->Reset();
  if (emitter == nullptr) return false;
  const ClassRef scriptClass = ClassRef::FromWeak(EffectScriptClassSlot(EffectScriptClassId::ParticleHookB));
  return CreateWith(out, scriptClass, "gpu emitter", [emitter](ScriptObject* object, void* nativePart) {
    if (object == nullptr || nativePart == nullptr) return false;
    emitter->AddRef();
    auto* part = static_cast<ScriptNativePart*>(nativePart);
    part->holder = &GpuEmitterHolder;
    part->word = emitter;
    object->flags |= ScriptObject::HasNativePartFlag;
    return false;
  });
}

// ----- bodies ------------------------------------------------------------------------------

bool PoolHasBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The count is checked first because StringArgument reads argv[0] without knowing how many there
  // are. Self and argument type follow, and EnterCall is reached only when all three are in order.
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
  ScriptRef taken;
  pool->TakeScriptObject(&taken, name->View());
  ReturnObject(result, static_cast<ScriptRef&&>(taken));
  return EndCall(vm);
}

bool HandleNameBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 0) return vm->ReportArgumentCount(argc, 0, argv);
  const ScriptRef handle(self);
  if (GetWrappedHandle(self) == nullptr) return vm->ReportBadSelf(self, argc, argv);
  vm->EnterCall(self, argc, argv);
  if (result != nullptr) *result = ScriptValue::FromString(MeshHandle::GetModelName(&handle).View());
  return EndCall(vm);
}

bool HandleOwnerBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 0) return vm->ReportArgumentCount(argc, 0, argv);
  const ScriptRef handle(self);
  if (GetWrappedHandle(self) == nullptr) return vm->ReportBadSelf(self, argc, argv);
  vm->EnterCall(self, argc, argv);
  // The path is handle, owner, owner's script object. OwnerScriptObject answers null for a null
  // owner, so an unresolved owner yields a null object, not an error.
  ReturnObject(result, OwnerScriptObject(ResolveEffectHandleOwner(&handle)));
  return EndCall(vm);
}

bool HandleFindEmitterBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 1) return vm->ReportArgumentCount(argc, 1, argv);
  const ScriptRef handle(self);
  if (GetWrappedHandle(self) == nullptr) return vm->ReportBadSelf(self, argc, argv);
  const EngineString* name = StringArgument(argv, 0);
  if (name == nullptr) return vm->ReportArgumentType(0, "string");
  vm->EnterCall(self, argc, argv);
  ScriptRef found;
  ParticleSystemHandle::FindGpuEmitter(&handle, name->CStr(), &found);
  ReturnObject(result, static_cast<ScriptRef&&>(found));
  return EndCall(vm);
}

namespace {


// Wraps a ParticleSystemHandle setter given as a template argument, so the three scale methods
// share one set of checks: one argument, a handle as self and a finite number. The setter runs
// only when all have passed.
template <void (*Operation)(const ScriptRef*, float)>
bool HandleFloat(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv) {
  ScriptObject* object = nullptr;
  if (!BeginMethodCall<ScriptObject, &ResolveHandleObject>(vm, self, argc, 1, argv, &object)) return true;
  ScriptArguments args(vm, argv);
  // A scale of no number (or no end) would go into every emitter's colour,
  // opacity or size and from there into every particle drawn.
  const float value = FiniteFloatArg(args, 0, "ParticleSystemHandle: the scale must be a finite number");
  if (args.Failed()) return true;
  const ScriptRef handle(object);
  Operation(&handle, value);
  return EndCall(vm);
}

template <void (*Operation)(const ScriptRef*)>
bool HandleVoid(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv) {
  ScriptObject* object = nullptr;
  if (!BeginMethodCall<ScriptObject, &ResolveHandleObject>(vm, self, argc, 0, argv, &object)) return true;
  const ScriptRef handle(object);
  Operation(&handle);
  return EndCall(vm);
}

void* ResolveEmitterSelf(ScriptObject* self) { return GetWrappedEmitter(self); }


}  // namespace

bool HandleIntensityBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleFloat<&ParticleSystemHandle::SetAlphaScale>(vm, self, argc, argv);
}
bool HandleColourFactorBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleFloat<&ParticleSystemHandle::SetColorScale>(vm, self, argc, argv);
}
bool HandleAuxiliaryFactorBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleFloat<&ParticleSystemHandle::SetAuxiliaryScale>(vm, self, argc, argv);
}
// This method marks the emitters done; ParticleSystemHandle::Stop is reached through
// HandleExpireBody below, so the two must not be mixed up by name.
bool HandleStopBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleVoid<&ParticleSystemHandle::MarkEmittersDone>(vm, self, argc, argv);
}
bool HandleReplayBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleVoid<&ParticleSystemHandle::Replay>(vm, self, argc, argv);
}
bool HandleExpireBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleVoid<&ParticleSystemHandle::Stop>(vm, self, argc, argv);
}

bool PoolFillBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (argc != 3) return vm->ReportArgumentCount(argc, 3, argv);
  EffectObjectPool* pool = GetWrappedPool(self);
  if (pool == nullptr) return vm->ReportBadSelf(self, argc, argv);
  vm->EnterCall(self, argc, argv);
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  const ScriptRef array = args.ObjectRef(1);
  const int32_t copies = args.Int(2);
  // Every copy is a whole effect object made now, in this call: a count past
  // the bound would stall the frame and take memory without end.
  if (!args.Failed() && copies > EffectPoolMaxCopies)
    args.Refuse("a pool holds at most 4096 objects of each type");
  if (args.Failed()) return true;
  // A destroyed or missing array names no types; only its own string
  // entries are read.
  std::vector<EngineString> typeNames;
  const ScriptArrayPayload* items = GetScriptArray(array);
  for (int32_t i = 0; items != nullptr && i < items->Count(); ++i) {
    // An array of "a", 5, "b" gives the two names a and b: the 5 is skipped without an error.
    if (const EngineString* text = items->At(i).AsString()) typeNames.push_back(*text);
  }
  // Fill gets null when there is no array but an empty list when the array holds no strings, so it
  // can tell the two apart.
  pool->Fill(name.View(), items != nullptr ? &typeNames : nullptr, copies);
  return EndCall(vm);
}

bool PoolActivateBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (argc != 0) return vm->ReportArgumentCount(argc, 0, argv);
  EffectObjectPool* pool = GetWrappedPool(self);
  if (pool == nullptr) return vm->ReportBadSelf(self, argc, argv);
  vm->EnterCall(self, argc, argv);
  // What this method does is clear the pool, whatever its hash constant is called.
  pool->Clear();
  return EndCall(vm);
}

bool EmitterElapsedBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  EmitterInstance* emitter = nullptr;
  if (!BeginMethodCall<EmitterInstance, &ResolveEmitterSelf>(vm, self, argc, 0, argv, &emitter)) return true;
  // The time since the emitter's start, measured at the call: a TotalTime of 12.5 and a startTime
  // of 10 give 2.5.
  ReturnFloat(result, TotalTime - emitter->startTime);
  return EndCall(vm);
}

bool EmitterValueBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  EmitterInstance* emitter = nullptr;
  if (!BeginMethodCall<EmitterInstance, &ResolveEmitterSelf>(vm, self, argc, 0, argv, &emitter)) return true;
  ScriptRef value;
  CreateMatrixScriptObject(&value, &emitter->scriptValue);
  ReturnObject(result, static_cast<ScriptRef&&>(value));
  return EndCall(vm);
}

bool EmitterSetValueBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  EmitterInstance* emitter = nullptr;
  if (!BeginMethodCall<EmitterInstance, &ResolveEmitterSelf>(vm, self, argc, 1, argv, &emitter)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef object = args.ObjectRef(0);
  if (args.Failed()) return true;
  const Matrix4* value = GetBoxedMatrix(&object);
  // An object that yields no matrix is not refused: it puts back the default Matrix4.
  emitter->scriptValue = value != nullptr ? *value : Matrix4{};
  return EndCall(vm);
}

bool EmitterParameterBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  EmitterInstance* emitter = nullptr;
  if (!BeginMethodCall<EmitterInstance, &ResolveEmitterSelf>(vm, self, argc, 6, argv, &emitter)) return true;
  ScriptArguments args(vm, argv);
  const int32_t index = args.Int(0);
  const float a = FiniteFloatArg(args, 1);
  const float b = FiniteFloatArg(args, 2);
  if (args.Failed()) return true;
  // The upper bound is exclusive: if the count were 8, index 7 would be the last one accepted and
  // 8 would raise the script error. Nothing has been stored at this point.
  if (index < 0 || index >= EmitterInstance::ScriptParameterCount) {
    RaiseScriptError(vm, "emitter parameter index outside the table");
    return EndCall(vm);
  }
  // Every vector is read before anything is stored, so a refused one
  // leaves the entry as it was; a null vector keeps that vector.
  Float3 vectors[3];
  bool given[3];
  // Arguments 3, 4 and 5 go to vectors 0, 1 and 2. `given` records which of them held a vector, so
  // the copy below can tell a null from a vector of zeros.
  for (int32_t k = 0; k < 3; ++k) given[k] = FiniteVector3Arg(args, 3 + k, &vectors[k]);
  if (args.Failed()) return true;
  EmitterInstance::ScriptParameterEntry& entry = emitter->scriptParameters[index];
  entry.values[0] = a;
  entry.values[1] = b;
  for (int32_t k = 0; k < 3; ++k) {
    if (given[k]) entry.vectors[k] = vectors[k];
  }
  // The fourth vector has no argument and is cleared whenever an entry is stored, even when the
  // other three were kept.
  entry.vectors[3] = Float3{};
  emitter->scriptParametersChanged = 1;
  return EndCall(vm);
}

bool EmitterTravelBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  EmitterInstance* emitter = nullptr;
  if (!BeginMethodCall<EmitterInstance, &ResolveEmitterSelf>(vm, self, argc, 1, argv, &emitter)) return true;
  ScriptArguments args(vm, argv);
  Float3 point;
  // False covers two cases: a refused vector, where Failed() is set and the body returns without
  // EndCall, and a null one, which is no error and leaves the travel time as it was.
  if (!FiniteVector3Arg(args, 0, &point)) return args.Failed() ? true : EndCall(vm);
  const float speed = emitter->GetSpeed();
  // At no speed the point is never reached: nothing is stored.
  if (speed > EmitterSpeedEpsilon) {
    // Distance over speed: from (0, 0, 0) to (3, 0, 4) is 5, so at speed 2 the travel time is 2.5.
    // It is worked out from the position and speed at this call; a later change of either does not
    // by itself alter the stored value.
    emitter->travelTime = Distance(emitter->position, point) / speed;
    emitter->travelTimeChanged = 1;
  }
  return EndCall(vm);
}

}  // namespace engine
