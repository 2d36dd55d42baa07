/*
 * Creates script objects for native parts, composites and matrices, and finds the native side of
 * such an object again. Parts and composites are held weakly through their weak block slot, while
 * a matrix is copied into the script object itself. Creation runs through one helper, whose
 * initializer installs the native side while the instance is being made. The controller and matrix
 * classes come from file-level handles, which must be filled through their accessors before the
 * functions that use them can find a class.
 */
#include "core/objects/script/part_script.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/objects/object_part.h"
#include "core/objects/script/object_checkers.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/member_names.h"

namespace engine {

namespace {

constexpr uint32_t kReadOnlyLogLevel = 5;
constexpr LogSite kReadOnlyWriteSite(kReadOnlyLogLevel, "objects", "write to the read-only property {}.{}");
constexpr const char* kReadOnlyError = "the property is read-only";

bool GetOwnerThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  RefHolderBase* part = nullptr;
  if (!BeginWeakPropertyCall(vm, self, argc, value, &part)) return EndCall(vm);
  // The owner's script reference is asked for only when there is an owner; a part without one
  // reads as a null object.
  ScriptObject* owner = part->Owner() != nullptr ? part->GetOwnerScriptRef()->Get() : nullptr;
  ScriptValue local;
  local.SetObject(owner);
  local.MoveInto(value);
  return EndCall(vm);
}

bool IsOwnerInactiveThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  RefHolderBase* part = nullptr;
  if (!BeginWeakMethodCall(vm, self, argc, 0, argv, &part)) return true;
  // A part that was never given an owner counts as inactive.
  ReturnBool(result, part->Owner() == nullptr || part->IsOwnerInactive());
  return EndCall(vm);
}

// A matrix needs no destructor, so only the holder is switched. From then on GetBoxedMatrixOf no
// longer accepts the part, because its holder is not kMatrixHolder.
void DestroyMatrixPart(ScriptNativePart* part) { part->holder = &NativeHolderBaseTable; }
// The address of this table marks a native part as a boxed matrix, so there must be exactly one.
// constinit has it ready before dynamic initializers run.
constinit const ScriptHolderTable kMatrixHolder = {&DestroyMatrixPart};

constinit ClassHandle g_controllerClass{};
constinit ClassHandle g_matrixClass{};

ScriptRef* CreateWith(ScriptRef* out, const ClassRef* scriptClass, ScriptInitializer&& initializer) {
  if (out == nullptr) return out;
  // Cleared first, so the caller's old object is not mistaken for the new one; made starts as null
  // for the same reason.
  out->Reset();
  ScriptObject* made = nullptr;
  native_class_detail::CreateInstanceWith(&made, nullptr, scriptClass, static_cast<ScriptInitializer&&>(initializer));
  *out = ScriptRef::Adopt(made);
  return out;
}

}  // namespace

ScriptBindingTable* GetPartBaseBindingTable() {
  static ScriptBindingTableOf<PartBaseTableEntries> table([](ScriptBindingTableOf<PartBaseTableEntries>& t) {
    // Each entry needs its own slot, and PartBaseTableEntries must cover all of them. The
    // AddMember entries carry just a hash, without a thunk.
    t.AddProperty(PartOwnerPropertyHash, &GetOwnerThunk, &RejectPropertyWrite, PartOwnerPropertyFlags, t.Slot(0));
    t.AddMember(PartActivateMemberHash, t.Slot(1));
    t.AddMember(PartDeactivateMemberHash, t.Slot(2));
    t.AddMember(PartDestroyMemberHash, t.Slot(3));
    t.AddMember(PartResetMemberHash, t.Slot(4));
    t.AddMethod(PartIsOwnerInactiveHash, &IsOwnerInactiveThunk, &CheckSignatureBool, t.Slot(5));
  });
  return &table;
}

bool RejectPropertyWrite(ScriptVm* vm, ScriptObject* self, int32_t, ScriptValue*) {
  if (vm == nullptr) vm = GetScriptVm();
  const ScriptClass* scriptClass = ScriptVm::ClassOfObject(self);
  // The record names the class and the member as scripts write them; a
  // member no name table knows is named by its hash.
  const uint32_t memberHash = vm != nullptr ? vm->PropertyInCall() : 0;
  char member[16];
  // Eight hex digits and the terminator take 9 of the 16 bytes; the hash 0x1a2b becomes
  // "00001a2b".
  std::snprintf(member, sizeof(member), "%08x", static_cast<unsigned>(memberHash));
  const char* memberName = scriptClass != nullptr ? platform::ReadableMemberName(scriptClass, memberHash) : nullptr;
  kReadOnlyWriteSite.Log({scriptClass != nullptr ? std::string_view(platform::ReadableClassName(scriptClass))
                                                 : std::string_view("?"),
                          memberName != nullptr ? std::string_view(memberName) : std::string_view(member)});
  // Tested only after logging, so a refused write is recorded even when no VM can take the error.
  if (vm == nullptr) return true;
  ScriptError error;
  ScriptVm::MakeError(&error, kReadOnlyError);
  vm->SetError(error);
  return true;
}

ScriptRef* CreateWeakRefScriptObject(ScriptRef* out, const ClassRef* scriptClass, void* target,
                                     WeakRefBlock** targetSlot) {
  return CreateWith(out, scriptClass, [target, targetSlot](ScriptObject* instance, void*) {
    native_class_detail::InstallWeakHolder(instance, target, targetSlot);
    return false;
  });
}

ScriptRef* CreateObjectScriptObject(ScriptRef* out, const ClassRef* scriptClass, CompositeObject* object) {
  WeakRefBlock** slot = object != nullptr ? object->WeakBlockSlot() : nullptr;
  return CreateWith(out, scriptClass, [object, slot](ScriptObject* instance, void*) {
    native_class_detail::InstallObjectWeakHolder(instance, object, slot);
    return false;
  });
}

CompositeObject* CompositeOfScriptObject(ScriptObject* object) {
  // The cast is not checked at run time, so the holder's kind must be tested first.
  // PartOfScriptObject makes the opposite test, so one object is not returned as both a composite
  // and a part.
  if (!WeakHolder::HoldsCompositeObject(object)) return nullptr;
  return static_cast<CompositeObject*>(WeakHolder::NativeOf(object));
}

RefHolderBase* PartOfScriptObject(ScriptObject* object) {
  if (WeakHolder::HoldsCompositeObject(object)) return nullptr;
  return static_cast<RefHolderBase*>(WeakHolder::NativeOf(object));
}

ScriptRef* CreateControllerScriptObject(ScriptRef* out, void* target, WeakRefBlock** targetSlot) {
  const ClassRef scriptClass = g_controllerClass.Get();
  return CreateWeakRefScriptObject(out, &scriptClass, target, targetSlot);
}

ScriptRef* CreateMatrixScriptObjectOfClass(ScriptRef* out, const ClassRef* scriptClass, const Matrix4* matrix) {
  // Copied before creation starts, so the initializer does not depend on the caller's matrix. Null
  // gives the identity.
  const Matrix4 value = matrix != nullptr ? *matrix : Matrix4::Identity();
  // A class whose native part has no room for the matrix gets none.
  const bool fits = scriptClass != nullptr && *scriptClass && (*scriptClass)->NativeSize() >= BoxedMatrixPartSize;
  return CreateWith(out, scriptClass, [value, fits](ScriptObject* instance, void*) {
    // The object is still made when the matrix does not fit; GetBoxedMatrixOf then returns null
    // for it. The part must be installed before the copy, which writes into its embedded bytes.
    if (!fits || !instance->InstallNativePart(&kMatrixHolder, nullptr)) return false;
    std::memcpy(instance->NativePartAddress()->Embedded(), &value, sizeof(value));
    return false;
  });
}

ScriptRef* CreateMatrixScriptObject(ScriptRef* out, const Matrix4* matrix) {
  const ClassRef scriptClass = g_matrixClass.Get();
  return CreateMatrixScriptObjectOfClass(out, &scriptClass, matrix);
}

const Matrix4* GetBoxedMatrix(const ScriptRef* object) {
  return object != nullptr ? GetBoxedMatrixOf(object->Get()) : nullptr;
}

const Matrix4* GetBoxedMatrixOf(ScriptObject* object) {
  if (object == nullptr) return nullptr;
  ScriptNativePart* part = object->NativePart();
  // Matching the holder is what justifies the cast below. The returned pointer leads into the
  // script object, so it must not outlive that object.
  if (part == nullptr || part->holder != &kMatrixHolder || object->IsDestroyed()) return nullptr;
  return static_cast<const Matrix4*>(part->Embedded());
}

ClassHandle& ControllerClassHandle() { return g_controllerClass; }
ClassHandle& MatrixClassHandle() { return g_matrixClass; }

}  // namespace engine
