#include "core/entity/attachment_script.h"

#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_class.h"
#include "script/values/script_object.h"

namespace engine {

namespace {

void DestroyAttachmentPart(ScriptNativePart* part) {
  if (part == nullptr) return;
  TransformAttachment::Release(static_cast<TransformAttachment*>(part->word));
  part->word = nullptr;
}

const ScriptHolderTable kAttachmentHolder{&DestroyAttachmentPart};

}  // namespace

WeakRef& NodeAttachmentClassSlot() {
  static WeakRef* slot = new WeakRef();
  return *slot;
}

bool InitNodeAttachmentPart(ScriptObject* object, TransformAttachment* attachment) {
  if (object == nullptr) return false;
  if (!object->InstallNativePart(&kAttachmentHolder, attachment)) return false;
  if (attachment != nullptr) attachment->AddRef();
  return true;
}

TransformAttachment* ResolveNodeAttachmentObject(const ScriptRef* ref) {
  if (ref == nullptr) return nullptr;
  ScriptObject* object = ref->Get();
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  if (part == nullptr || part->holder != &kAttachmentHolder) return nullptr;
  return static_cast<TransformAttachment*>(part->word);
}

bool SetNodeAttachment(ScriptObject* object, TransformAttachment* attachment) {
  if (object == nullptr || object->IsDestroyed()) return false;
  ScriptNativePart* part = object->NativePart();
  if (part == nullptr || part->holder != &kAttachmentHolder) return false;
  if (attachment != nullptr) attachment->AddRef();
  auto* old = static_cast<TransformAttachment*>(part->word);
  part->word = attachment;
  TransformAttachment::Release(old);
  return true;
}

bool NewNodeAttachmentObject(TransformAttachment* attachment, ScriptRef* out) {
  if (out == nullptr) return false;
  out->Reset();
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (attachment == nullptr || environment == nullptr || environment->Vm() == nullptr) return false;
  ClassRef scriptClass = ClassRef::FromWeak(NodeAttachmentClassSlot());
  if (!scriptClass || scriptClass->NativeSize() < sizeof(ScriptNativePart)) return false;
  ScriptConstructionRecord record;
  record.initializer = [attachment](ScriptObject* instance, void*) {
    InitNodeAttachmentPart(instance, attachment);
    return false;
  };
  record.instanceCallable = environment->Vm()->InstanceCallable();
  record.label = TextRef("node attachment");
  return environment->Vm()->CreateObjectWith(environment->ObjectAllocator(), scriptClass, &record, out);
}

}  // namespace engine
