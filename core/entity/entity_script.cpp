/*
 * Makes script objects that stand for entities and turns such objects back into entity pointers.
 * Creation looks the class up through a shared weak slot, then gives the VM a construction record
 * whose initializer fills the new object's native part. The resolvers read that part back and
 * return null at the first test that fails, so callers need only one null check.
 */
#include "core/entity/entity_script.h"

#include <new>

#include "core/entity/entity.h"
#include "core/entity/entity_classes.h"
#include "core/entity/transform_attachment.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace engine {

namespace {

void DestroyEntityRefPart(ScriptNativePart* part) {
  if (part != nullptr) static_cast<WeakRef*>(part->Embedded())->Release();
}

// The address of this table is the type tag of an entity reference: InitEntityRefNativePart stores
// it and ResolveEntityObject compares against it, so a second table with equal contents would not
// match.
const ScriptHolderTable kEntityRefHolder{&DestroyEntityRefPart};

static_assert(sizeof(WeakRef) == sizeof(void*), "the reference fits the part's second word");

}  // namespace

WeakRef& EntityRefClassSlot() {
  // Allocated once and never deleted, so no static destructor ends the slot's life at exit.
  static WeakRef* slot = new WeakRef();
  return *slot;
}

size_t EntityRefNativeSize() { return sizeof(ScriptNativePart); }

size_t EntityRefNativeAlignment() { return alignof(ScriptNativePart); }

bool InitEntityRefNativePart(ScriptObject* object, void* nativePart, Entity* entity) {
  if (object == nullptr || nativePart == nullptr || object->NativePartAddress() != nativePart) return false;
  auto* part = static_cast<ScriptNativePart*>(nativePart);
  part->holder = &kEntityRefHolder;
  // Constructed in place so that Assign starts from an empty reference, not from whatever bytes
  // the storage held.
  auto* ref = ::new (part->Embedded()) WeakRef();
  ref->Assign(entity);
  object->flags |= ScriptObject::HasNativePartFlag;
  return true;
}

Entity* ResolveEntityScriptRef(const ScriptRef* ref) { return ref != nullptr ? ResolveEntityObject(ref->Get()) : nullptr; }

TransformAttachment* ResolveEntityParentAttachment(const ScriptRef* ref) {
  Entity* entity = ResolveEntityScriptRef(ref);
  TransformAttachment* attachment = entity != nullptr ? entity->GetParentAttachment() : nullptr;
  return attachment != nullptr && attachment->IsValid() ? attachment : nullptr;
}

Entity* ResolveEntityObject(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  // This test must precede the cast below, since another class's part need not hold a WeakRef
  // there.
  if (part == nullptr || part->holder != &kEntityRefHolder) return nullptr;
  return static_cast<const WeakRef*>(part->Embedded())->GetAs<Entity>();
}

bool NewEntityScriptObject(Entity* entity, ScriptRef* out) {
  if (out == nullptr) return false;
  // Cleared before the checks, so an early return never leaves the caller's previous object in
  // place.
  out->Reset();
  if (entity == nullptr) return false;
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || environment->Vm() == nullptr) return false;
  ClassRef scriptClass = ClassRef::FromWeak(EntityRefClassSlot());
  // The environment builds a class when first asked for it: an entity
  // handed out before any script named the class has it built here.
  if (!scriptClass) {
    environment->BuildClass(EntityRefClassHash);
    // The slot is read again because the build's outcome is taken from there; it may still be
    // empty.
    scriptClass = ClassRef::FromWeak(EntityRefClassSlot());
  }
  if (!scriptClass) return false;
  // The part must have room for the reference.
  if (scriptClass->NativeSize() < EntityRefNativeSize()) return false;
  ScriptConstructionRecord record;
  record.initializer = [entity](ScriptObject* instance, void* nativePart) {
    InitEntityRefNativePart(instance, nativePart, entity);
    return false;
  };
  record.instanceCallable = environment->Vm()->InstanceCallable();
  record.label = TextRef("entity");
  return environment->Vm()->CreateObjectWith(environment->ObjectAllocator(), scriptClass, &record, out);
}

}  // namespace engine
