// What the node and effect value readers reach outside the stream code,
// for their fuzz target: the transform link of a node value, the received
// kinds without targets, and an empty scene. The real ones need the whole
// object model and entity layer.
#include "core/entity/attachment_script.h"
#include "core/entity/transform_link.h"
#include "core/objects/models/model_attachment.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_attachments.h"
#include "core/objects/script/part_script.h"

namespace engine {

TransformLink* TransformLink::Of(ScriptObject* object) { return ResolveTransformLinkObject(object); }

void TransformLink::SetAttachment(AttachmentRef att, bool) { attachment = att; }

bool ModelNodeAttachment::IsValid() const { return false; }
bool ModelNodeAttachment::Update(Matrix4*) const { return false; }
CompositeObject* ModelNodeAttachment::GetOwner() const { return nullptr; }
Entity* ModelNodeAttachment::GetEntity() const { return nullptr; }
SceneNode* ModelNodeAttachment::Node() const { return nullptr; }

namespace {
class TargetlessObjectAttachment final : public TransformAttachment {
 public:
  int32_t GetKind() const override { return kObjectAttachmentKind; }
};
}  // namespace

TransformAttachment* NewTargetlessObjectAttachment() { return new (std::nothrow) TargetlessObjectAttachment(); }

const Matrix4* GetBoxedMatrixOf(ScriptObject*) { return nullptr; }

int32_t LiveObjectCount() { return 0; }
CompositeObject* LiveObjectAt(int32_t) { return nullptr; }

}  // namespace engine
