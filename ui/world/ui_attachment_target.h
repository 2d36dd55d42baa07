#pragma once
// World UI targets over the entity side's objects: a node attachment object
// is tracked where its attachment evaluates, an entity object where its
// entity's parent attachment does. Markers and panels can then follow a
// character's entity or one of its nodes without a target object of their
// own.
#include "core/entity/transform_attachment.h"
#include "ui/world/ui_world_objects.h"

namespace engine {

class UiAttachmentTarget : public UiWorldTarget {
 public:
  void Point(AttachmentRef attachment) { attachment_ = static_cast<AttachmentRef&&>(attachment); }
  TransformAttachment* Attachment() const { return attachment_.Get(); }

  bool IsValid() const override { return attachment_ && attachment_->IsValid(); }
  Float3 Position() const override;
  // The evaluated rotation as the world UI reads angles (degrees).
  Float3 Orientation() const override;

 private:
  AttachmentRef attachment_;
};

// The target resolver for node attachment objects and entity objects: one
// of a few adapters kept here, pointed at the object's attachment on each
// call (each holds a count of it); null for other objects and for an
// entity without an attachment. Not counted: valid until the adapter is
// pointed elsewhere (the adapters are reused in turn).
UiWorldTarget* UiAttachmentTargetOf(ScriptObject* object);
inline constexpr int32_t UiAttachmentTargetCount = 8;
// Lets the adapters' attachments go.
void ReleaseUiAttachmentTargets();

}  // namespace engine
