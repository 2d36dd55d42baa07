#pragma once
// Registration of a bound class, the same steps on both paths:
//   1. ScriptClass::SetCallbacks with three callables made from the class's
//      stateless functions: native part size, alignment, construct;
//   2. the class's instance hook wrapped in a callable and copy-assigned
//      into the class's hook (the hook there before is destroyed);
//   3. the class's binding table (its getter builds it on first use);
//   4. ScriptVm::ApplyBindingTable.
// The second path, the handler the module registers with the environment,
// first points the class's slot (a WeakRef) at the class and may end with
// ScriptClass::Finalize.
#include <cstddef>
#include <cstdint>

#include "engine/weak_ref.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"

namespace engine {

struct ScriptClassBinding {
  size_t (*nativeSize)() = nullptr;
  size_t (*nativeAlignment)() = nullptr;
  bool (*construct)(ScriptClass* scriptClass, void* nativePart, ScriptObject* instance) = nullptr;
  bool (*instanceHook)(ScriptRef instance) = nullptr;  // null installs an empty hook
  ScriptBindingTable* (*table)() = nullptr;             // null applies no table
};

// Step 1 alone. Nothing happens for a null class.
void SetScriptClassCallbacks(ScriptClass* scriptClass, const ScriptClassBinding& binding);
// Steps 1 to 4. Nothing happens for a null class.
void RegisterScriptClass(ScriptClass* scriptClass, const ScriptClassBinding& binding);
// WeakRef::Assign of the class into `slot`, steps 1 to 4, then Finalize
// when asked.
void RegisterScriptClassInSlot(WeakRef* slot, ScriptClass* scriptClass, const ScriptClassBinding& binding,
                               bool finalize);

// An instance pool of `count` instances for the class the slot holds, named
// after the instance size and the class; nothing when the slot holds no
// class or memory runs out. The clear form drops the class's pool.
void CreateInstancePoolInSlot(const WeakRef& slot, int32_t count);
void ClearInstancePoolInSlot(const WeakRef& slot);

}  // namespace engine
