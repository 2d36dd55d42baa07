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
}  // namespace engine

namespace engine::effects {

class EffectObjectPool;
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

// ----- bodies of bound methods -----------------------------------------------------
// Each checks its argument count first (a wrong one is reported and nothing
// runs), then its native object (a missing one is reported as a bad self),
// and answers true when an error is pending, as thunks do.

// One string: whether the pool keeps a list of that type (bool).
bool PoolHasBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
// One string: the script object of the object taken out of the pool (null
// when none was taken).
bool PoolTakeBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
// None: the mesh handle's model name (string).
bool HandleNameBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
// None: the script object of the handle's owner (null when gone).
bool HandleOwnerBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
// One string: the particle system handle's GPU emitter of that name (null:
// none, as the GPU emitters have no script objects).
bool HandleFindEmitterBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);

}  // namespace engine::effects
