/*
 * Wraps a TransformAttachment in a script object by installing a heap-allocated TransformLink as
 * the object's native part. Creation funnels into one helper that checks the class and VM, then
 * fills the part from a construction callback. Reads and replacements go through one resolver,
 * which recognises its own objects by the address of the holder table.
 */
#include "core/entity/attachment_script.h"

#include <new>

#include "core/entity/transform_link.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace engine {

namespace {

// Frees the link along with its hold on the attachment. Nulling the word makes a repeated call
// harmless, since deleting null does nothing, and a later resolve yields null instead of a
// dangling link.
void DestroyAttachmentPart(ScriptNativePart* part) {
  if (part == nullptr) return;
  delete static_cast<TransformLink*>(part->word);
  part->word = nullptr;
}

// The address of this table doubles as the type tag that ResolveTransformLinkObject compares, so
// parts must be installed with this very instance, not a copy.
const ScriptHolderTable kAttachmentHolder{&DestroyAttachmentPart};

}  // namespace

// The slot is allocated once and never deleted, so it stays usable while static destructors run.
WeakRef& NodeAttachmentClassSlot() {
  static WeakRef* slot = new WeakRef();
  return *slot;
}

bool InitNodeAttachmentPart(ScriptObject* object, TransformAttachment* attachment) {
  // Checked before the allocation, so an object without room for a part costs no link.
  if (object == nullptr || object->NativePartAddress() == nullptr) return false;
  auto* link = new (std::nothrow) TransformLink();
  if (link == nullptr) return false;
  link->attachment.Assign(attachment);
  return object->InstallNativePart(&kAttachmentHolder, link);
}

TransformLink* ResolveTransformLinkObject(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  // The cast below is valid only for parts installed with this table; another kind of native part
  // stops here.
  if (part == nullptr || part->holder != &kAttachmentHolder) return nullptr;
  return static_cast<TransformLink*>(part->word);
}

TransformAttachment* ResolveNodeAttachmentObject(const ScriptRef* ref) {
  TransformLink* link = ref != nullptr ? ResolveTransformLinkObject(ref->Get()) : nullptr;
  return link != nullptr ? link->attachment.Get() : nullptr;
}

TransformAttachment* TransformLinkAttachmentOf(ScriptObject* link) {
  TransformLink* l = ResolveTransformLinkObject(link);
  return l != nullptr ? l->attachment.Get() : nullptr;
}

bool SetNodeAttachment(ScriptObject* object, TransformAttachment* attachment) {
  TransformLink* link = ResolveTransformLinkObject(object);
  if (link == nullptr) return false;
  link->attachment.Assign(attachment);
  return true;
}

namespace {

bool MakeNodeAttachmentObjectWith(ScriptVm* vm, ScriptObjectAllocator* allocator, const ClassRef& scriptClass,
                                  TransformAttachment* attachment, ScriptRef* out) {
  if (out == nullptr) return false;
  // Cleared before the other checks, so a refusal below leaves null rather than the caller's
  // earlier object.
  out->Reset();
  if (vm == nullptr || !scriptClass || scriptClass->NativeSize() < sizeof(ScriptNativePart)) return false;
  ScriptConstructionRecord record;
  // The lambda captures a bare pointer and takes no count; the caller must keep the attachment
  // alive until Assign has run.
  record.initializer = [attachment](ScriptObject* instance, void*) {
    InitNodeAttachmentPart(instance, attachment);
    return false;
  };
  record.instanceCallable = vm->InstanceCallable();
  record.label = TextRef("node attachment");
  return vm->CreateObjectWith(allocator, scriptClass, &record, out);
}

bool MakeNodeAttachmentObject(TransformAttachment* attachment, ScriptRef* out) {
  if (out == nullptr) return false;
  out->Reset();
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || environment->Vm() == nullptr) return false;
  return MakeNodeAttachmentObjectWith(environment->Vm(), environment->ObjectAllocator(),
                                      ClassRef::FromWeak(NodeAttachmentClassSlot()), attachment, out);
}

}  // namespace

bool NewNodeAttachmentObject(TransformAttachment* attachment, ScriptRef* out) {
  // The shared helper accepts null, so the refusal sits here; this early return skips the helper's
  // reset and must clear out itself.
  if (attachment == nullptr) {
    if (out != nullptr) out->Reset();
    return false;
  }
  return MakeNodeAttachmentObject(attachment, out);
}

bool NewFixedNodeAttachmentObject(const Matrix4& m, ScriptRef* out) {
  TransformAttachment* attachment = NewFixedAttachment(m);
  const bool made = NewNodeAttachmentObject(attachment, out);
  // Drops the creator's count whether or not an object was made: on success the link's own count
  // keeps the attachment alive.
  TransformAttachment::Release(attachment);
  return made;
}

bool NewEmptyNodeAttachmentObject(ScriptRef* out) { return MakeNodeAttachmentObject(nullptr, out); }

bool NewNodeAttachmentObjectInClass(const ClassRef& scriptClass, TransformAttachment* attachment, ScriptRef* out) {
  // An empty class gives a null VM, which the helper refuses after clearing out.
  ScriptVm* vm = scriptClass ? scriptClass->Vm() : nullptr;
  return MakeNodeAttachmentObjectWith(vm, vm != nullptr ? vm->ObjectAllocator() : nullptr, scriptClass, attachment,
                                      out);
}

bool NewNodeAttachmentObjectWith(ScriptVm* vm, ScriptObjectAllocator* allocator, const ClassRef& scriptClass,
                                 TransformAttachment* attachment, ScriptRef* out) {
  return MakeNodeAttachmentObjectWith(vm, allocator, scriptClass, attachment, out);
}

}  // namespace engine
