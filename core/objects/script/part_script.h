#pragma once
// The script side of object parts: the binding table shared by every part
// class, the thunk step that finds a part through its script object's weak
// reference, the setter of read-only properties, and the creation of script
// objects for native values (a weak reference to a native object, a boxed
// 4x4 matrix).
//
// The native part of a part's script object is a WeakHolder: {holder table,
// WeakRef to the part}. A part that is destroyed or detached leaves a null
// reference, and every call through the script object then reports a bad
// self. Script thread only.
#include <cstdint>

#include "engine/weak_ref.h"
#include "engine/math.h"
#include "engine/script/binding_table.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace engine {

class CompositeObject;
class RefHolderBase;

// ---- The part base's table --------------------------------------------------

inline constexpr uint32_t PartOwnerPropertyHash = 0x7b3ef444u;
inline constexpr uint32_t PartActivateMemberHash = 0x1b1776b6u;
inline constexpr uint32_t PartDeactivateMemberHash = 0x663653dcu;
inline constexpr uint32_t PartDestroyMemberHash = 0x607c82f2u;
inline constexpr uint32_t PartResetMemberHash = 0x3cce2b5eu;
inline constexpr uint32_t PartIsOwnerInactiveHash = 0x52ddb65fu;

inline constexpr uint32_t PartOwnerPropertyFlags = 2;  // read-only
inline constexpr int32_t PartBaseTableEntries = 6;
// The slot of the destruction member (entry 4).
inline constexpr int32_t PartBaseDestroyMemberSlot = ScriptBindingTable::SlotOffsetOf(3);

// Built on first use: the owner property (read-only), four declared
// members, the inactive test.
ScriptBindingTable* GetPartBaseBindingTable();

// ---- Thunk steps --------------------------------------------------------------

// The native object behind a part's script object: null unless the object
// has its native part, a weak holder with a block, and a live target.
inline void* ResolveWeakSelf(ScriptObject* self) { return WeakHolder::NativeOf(self); }

// Steps 1 to 3 of a method of a weakly held class.
template <class T>
inline bool BeginWeakMethodCall(ScriptVm* vm, ScriptObject* self, int32_t argc, int32_t arity, ScriptValue* argv,
                                T** native) {
  return BeginMethodCall<T, &ResolveWeakSelf>(vm, self, argc, arity, argv, native);
}

// The same for a property accessor: no count check, no report; false when
// the native is gone.
template <class T>
inline bool BeginWeakPropertyCall(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, T** native) {
  void* object = ResolveWeakSelf(self);
  if (object == nullptr) return false;
  vm->EnterCall(self, argc, value);
  *native = static_cast<T*>(object);
  return true;
}

// The setter of every read-only property: logs the class and member names
// at level 5, raises a script error and returns true; nothing is written.
bool RejectPropertyWrite(ScriptVm* vm, ScriptObject* self, int32_t memberIndex, ScriptValue* value);

// ---- Script objects for native values --------------------------------------

// A new script object of `scriptClass` whose native part is a weak holder
// of `target` (null allowed). *out is null when nothing was made.
ScriptRef* CreateWeakRefScriptObject(ScriptRef* out, const ClassRef* scriptClass, void* target,
                                     WeakRefBlock** targetSlot);
// The script object of a composite scene object: a weak holder with the
// composite objects' table, which CompositeOfScriptObject recognises.
ScriptRef* CreateObjectScriptObject(ScriptRef* out, const ClassRef* scriptClass, CompositeObject* object);

// What a weakly held script object stands for, for code handed any object:
// the composite object behind a composite object's script object, or the
// part behind any other weak holder (parts are the weakly held natives a
// script hands over). Null for a destroyed object, another holder, a gone
// target, or (each) the other kind.
CompositeObject* CompositeOfScriptObject(ScriptObject* object);
RefHolderBase* PartOfScriptObject(ScriptObject* object);
// The controller object of a model: the class is the controller class.
ScriptRef* CreateControllerScriptObject(ScriptRef* out, void* target, WeakRefBlock** targetSlot);
// A boxed matrix: the native part holds the matrix itself.
ScriptRef* CreateMatrixScriptObjectOfClass(ScriptRef* out, const ClassRef* scriptClass, const Matrix4* matrix);
ScriptRef* CreateMatrixScriptObject(ScriptRef* out, const Matrix4* matrix);
// The name the timeline's grid handles and the gameplay components use.
inline ScriptRef* NewScriptMatrix4(ScriptRef* out, const Matrix4* matrix) { return CreateMatrixScriptObject(out, matrix); }
inline ScriptRef* NewScriptMatrixObject(ScriptRef* out, const Matrix4* matrix) {
  return CreateMatrixScriptObject(out, matrix);
}
// The matrix of a boxed matrix object; null for another object.
const Matrix4* GetBoxedMatrix(const ScriptRef* object);
// The same for an object pointer; takes no count, so jobs may read boxes
// the script thread keeps alive.
const Matrix4* GetBoxedMatrixOf(ScriptObject* object);

// The classes registered outside the object model that it makes objects of.
ClassHandle& ControllerClassHandle();
ClassHandle& MatrixClassHandle();
// Native part size of the boxed matrix class.
inline constexpr size_t BoxedMatrixPartSize = sizeof(void*) + sizeof(Matrix4);

}  // namespace engine
