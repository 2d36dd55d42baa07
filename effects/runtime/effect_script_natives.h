#pragma once
// Native parts of the effect script classes and the bodies of their bound
// methods. A native part sits inside the script object and holds what the
// object stands for: a flare manager (one count of it), an effect object
// pool (in place), or a handle's weak references (effect_handles.h). The
// accessors give native code the wrapped object and never look into a
// destroyed object or one without a native part.
#include <cstddef>
#include <cstdint>

#include "platform/scriptvm/script_vm.h"

namespace engine {
class ClassRef;
class EngineString;
class ScriptObject;
class ScriptRef;
class ScriptValue;

class EffectObjectPool;
class EmitterInstance;
class GpuEmitter;
class FlareManager;

// ----- the flare class: a flare manager -----------------------------------------

namespace FlareManagerObject {
size_t NativeSize();
size_t NativeAlignment();
// The part wraps a new manager of its own (the module's manager stays the
// module's); false, as initializers answer.
bool Construct(ScriptObject* object, void* nativePart);
// The part wraps `manager`, its count raised (the flare module binds its
// singleton this way).
bool ConstructFrom(ScriptObject* object, void* nativePart, FlareManager* manager);
}  // namespace FlareManagerObject

FlareManager* GetWrappedFlareManager(ScriptObject* object);
FlareManager* GetWrappedFlareManagerFromRef(const ScriptRef* ref);
// A new object of `scriptClass` wrapping `manager`; false (out empty)
// without a script VM or when the VM makes none.
bool NewFlareManagerObject(const ClassRef& scriptClass, FlareManager* manager, ScriptRef* out);
// A new flare-class object (the flare module's class, or the one given)
// whose native part `initialize` fills, labelled with `name`. The out
// reference is cleared first.
bool CreateFlareObjectWith(ScriptRef* out, const EngineString& name, ScriptInitializer initialize);
bool CreateFlareObjectWith(ScriptRef* out, const ClassRef& scriptClass, const EngineString& name,
                           ScriptInitializer initialize);

// ----- the pool class: an effect object pool -------------------------------------

namespace EffectObjectPoolObject {
size_t NativeSize();
size_t NativeAlignment();
// An empty pool in place in the part.
bool Construct(ScriptObject* object, void* nativePart);
}  // namespace EffectObjectPoolObject

EffectObjectPool* GetWrappedPool(ScriptObject* object);
EffectObjectPool* GetWrappedPoolFromRef(const ScriptRef* ref);

// ----- the emitter handle class: one count of a CPU emitter --------------------

namespace EmitterHandleObject {
size_t NativeSize();
size_t NativeAlignment();
}  // namespace EmitterHandleObject

EmitterInstance* GetWrappedEmitter(ScriptObject* object);
// A new emitter handle object for `emitter` (its count raised); false (out
// empty) without the class, a VM or an emitter.
bool NewEmitterHandleObject(EmitterInstance* emitter, ScriptRef* out);

// ----- the GPU emitter's script object: one count of a GPU emitter -------------
// Of the second hook class, which binds no member: scripts hold it, native
// code reads the emitter back.

GpuEmitter* GetWrappedGpuEmitter(ScriptObject* object);
bool NewGpuEmitterObject(GpuEmitter* emitter, ScriptRef* out);

// ----- bodies of bound methods -----------------------------------------------------
// Each checks its argument count first (a wrong one is reported and nothing
// runs), then its native object (a missing one is reported as a bad self),
// and answers true when an error is pending, as thunks do.

// One string: whether the pool keeps a list of that type (bool).
bool PoolHasBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
// One string: the script object of the object taken out of the pool (null
// when none was taken).
bool PoolTakeBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
// The three handle bodies need the handle's record only: a handle whose
// effect or owner is gone answers as the steering methods act, with nothing
// (an empty name, null), rather than failing the script.
// None: the mesh handle's model name (string).
bool HandleNameBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
// None: the script object of the handle's owner (null when gone).
bool HandleOwnerBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
// One string: the script object of the particle system's GPU emitter of
// that name (null for none).
bool HandleFindEmitterBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);

// The particle system handle: intensity (0..1), the colour and auxiliary
// factors (negative values 0), stop (emitters told to reset, GPU emitters
// flagged), replay, and the expiry that ends the effect. Nothing happens on
// a handle whose effect or owner is gone.
bool HandleIntensityBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool HandleColourFactorBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool HandleAuxiliaryFactorBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv,
                               ScriptValue* result);
bool HandleStopBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool HandleReplayBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool HandleExpireBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);

// The pool: (name, array of type names, copies) names the pool and fills
// it from the array's own entries (never past them); () queues every
// pooled object for activation and empties the lists.
bool PoolFillBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool PoolActivateBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);

// The emitter handle: the time since the emitter's start on the global
// clock; its matrix value as a new matrix object, and set from one (the
// default for null or a destroyed object); parameter entry (index, two
// values, three vectors): an index outside the table is an argument error
// and writes nothing, a non-vector argument leaves its vector, the fourth
// vector becomes zero; the travel time to a point at the emitter's speed
// (none stored at a speed at or below the epsilon).
bool EmitterElapsedBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool EmitterValueBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool EmitterSetValueBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool EmitterParameterBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool EmitterTravelBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
inline constexpr float EmitterSpeedEpsilon = 1e-4f;

}  // namespace engine
