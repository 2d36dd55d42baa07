#include "core/objects/models/model_attachment.h"

#include "core/objects/models/model_object.h"
#include "core/objects/object_part.h"
#include "core/scene/model_instance.h"

namespace engine {

namespace {
// Flag word A: the model's followed nodes are kept up to date by its
// controller.
constexpr uint32_t kTracksFollowedNodes = 0x4000000;
constexpr uint32_t kFollowedByAttachment = 2;
}  // namespace

int32_t AttachmentKind(const TransformAttachment* attachment) {
  return attachment != nullptr ? attachment->GetKind() : 0;
}

ModelObject* ModelNodeAttachment::Part() const {
  return dynamic_cast<ModelObject*>(part_.GetAs<RefHolderBase>());
}

void ModelNodeAttachment::SetTarget(ModelObject* part, SceneNode* node) {
  part_.Release();
  if (part != nullptr) part_.Assign(static_cast<void*>(static_cast<RefHolderBase*>(part)), part->WeakBlockSlot());
  node_ = node;
  ClearOffsets();
  if (node != nullptr && part != nullptr && part->model != nullptr &&
      (part->model->flagsA & kTracksFollowedNodes) != 0 && part->model->controller != nullptr) {
    node->MarkFollowed(kFollowedByAttachment);
  }
}

bool ModelNodeAttachment::IsValid() const { return Part() != nullptr; }

bool ModelNodeAttachment::Update(Matrix4* out) const {
  const ModelObject* part = Part();
  if (part == nullptr) return false;
  if (node_ != nullptr) {
    *out = node_->world;
  } else if (part->model != nullptr) {
    *out = part->model->WorldMatrix();
  } else {
    *out = Matrix4::Identity();
  }
  return true;
}

ModelInstance* ModelNodeAttachment::GetModelInstance() const {
  const ModelObject* part = Part();
  return part != nullptr ? part->model : nullptr;
}

CompositeObject* ModelNodeAttachment::GetOwner() const {
  const ModelObject* part = Part();
  return part != nullptr ? part->Owner() : nullptr;
}

Entity* ModelNodeAttachment::GetEntity() const {
  const ModelObject* part = Part();
  return part != nullptr ? part->GetEntity() : nullptr;
}

void CreateModelAttachment(ModelObject* part, const EngineString* nodeName, TransformAttachment* candidate,
                           AttachmentRef* out) {
  AttachmentRef offered = AttachmentRef::Adopt(candidate);
  SceneNode* node = nullptr;
  if (nodeName != nullptr && !nodeName->Empty() && part != nullptr && part->model != nullptr) {
    node = part->model->FindNodeByName(nodeName->View());
  }
  if (AttachmentKind(offered.Get()) == ModelNodeAttachment::Kind) out->Assign(offered.Get());
  if (!*out) {
    *out = AttachmentRef::Adopt(new (std::nothrow) ModelNodeAttachment());
    if (!*out) return;
  }
  auto* attachment = dynamic_cast<ModelNodeAttachment*>(out->Get());
  if (attachment != nullptr) attachment->SetTarget(part, node);
}

}  // namespace engine
