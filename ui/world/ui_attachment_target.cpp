/*
 * Turns a script object into a trackable world point by finding its transform attachment and
 * lending out an adapter from a fixed, shared pool. A resolve reuses the adapter already on that
 * attachment, or else overwrites the slot whose turn it is; position and orientation are evaluated
 * anew at each call.
 */
#include "ui/world/ui_attachment_target.h"

#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "engine/script/values/script_object.h"

namespace engine {

namespace {

struct AttachmentTargets {
  UiAttachmentTarget adapters[UiAttachmentTargetCount];
  int32_t next = 0;
};

AttachmentTargets& Targets() {
  static AttachmentTargets targets;
  return targets;
}

AttachmentRef AttachmentOfObject(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return AttachmentRef();
  const ScriptRef ref(object);
  if (TransformAttachment* held = ResolveNodeAttachmentObject(&ref)) return AttachmentRef(held);
  if (const Entity* entity = ResolveEntityObject(object)) return entity->ParentAttachmentRef();
  return AttachmentRef();
}

}  // namespace

Float3 UiAttachmentTarget::Position() const {
  Float3 at{};
  if (attachment_) attachment_->EvaluateTranslation(&at);
  return at;
}

Float3 UiAttachmentTarget::Orientation() const {
  Matrix4 world;
  if (!attachment_ || !attachment_->Evaluate(&world)) return {};
  return Quaternion::ToEulerAngles(Quaternion::FromMatrix(world));
}

UiWorldTarget* UiAttachmentTargetOf(ScriptObject* object) {
  AttachmentRef attachment = AttachmentOfObject(object);
  if (!attachment) return nullptr;
  AttachmentTargets& pool = Targets();
  for (UiAttachmentTarget& candidate : pool.adapters) {
    // The attachment is non-null here, so an emptied adapter never matches.
    if (candidate.Attachment() == attachment.Get()) return &candidate;
  }
  // Slots are taken in turn: after eight different attachments the ninth takes slot 0, and a
  // target pointer handed out earlier for that slot then follows the new attachment.
  UiAttachmentTarget& adapter = pool.adapters[pool.next];
  pool.next = (pool.next + 1) % UiAttachmentTargetCount;
  adapter.Point(static_cast<AttachmentRef&&>(attachment));
  return &adapter;
}

void ReleaseUiAttachmentTargets() {
  for (UiAttachmentTarget& adapter : Targets().adapters) adapter.Point(AttachmentRef());
  Targets().next = 0;
}

}  // namespace engine
