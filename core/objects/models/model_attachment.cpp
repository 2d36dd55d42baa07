/*
 * Follows a model node across model replacements by keeping its name together with a cached index.
 * Each query first turns the weak reference into a live part and then resolves the node in that
 * part's current model. The cache pairs the index with the part's model count, so a changed count
 * forces a new search by name. The create function fills or reuses an attachment and points it at
 * a part and node.
 */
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

// The weak reference holds an untyped pointer that SetTarget stored as RefHolderBase, so it must
// be read back as that same type before the cast down to the part.
ModelObject* ModelNodeAttachment::Part() const {
  return dynamic_cast<ModelObject*>(part_.GetAs<RefHolderBase>());
}

namespace {
// Count 3 and index 5 pack to 0x0000000300000005. The cast to 32 bits keeps an index of -1 from
// sign-extending over the count in the high half.
uint64_t PackResolved(uint32_t modelCount, int32_t index) {
  return (uint64_t{modelCount} << 32) | static_cast<uint32_t>(index);
}
}  // namespace

void ModelNodeAttachment::SetTarget(ModelObject* part, SceneNode* node) {
  part_.Release();
  if (part != nullptr) part_.Assign(static_cast<void*>(static_cast<RefHolderBase*>(part)), part->WeakBlockSlot());
  nodeName_ = node != nullptr ? node->name : EngineString();
  const int32_t index = node != nullptr && part != nullptr && part->model != nullptr ? part->model->Nodes().IndexOf(node) : -1;
  // A node that is not in this model's tree is forgotten by name too, so the attachment follows
  // the whole model.
  if (index < 0) nodeName_ = EngineString();
  resolved_.store(PackResolved(part != nullptr ? part->modelCount : 0, index), std::memory_order_relaxed);
  ClearOffsets();
  if (node != nullptr && part != nullptr && part->model != nullptr &&
      (part->model->flagsA & kTracksFollowedNodes) != 0 && part->model->controller != nullptr) {
    node->MarkFollowed(kFollowedByAttachment);
  }
}

// An empty name returns null before the cache is looked at, which callers take as the whole model.
SceneNode* ModelNodeAttachment::NodeOf(const ModelObject* part) const {
  if (part == nullptr || part->model == nullptr || nodeName_.Empty()) return nullptr;
  SceneNodeTree& tree = part->model->Nodes();
  const uint64_t resolved = resolved_.load(std::memory_order_relaxed);
  if (static_cast<uint32_t>(resolved >> 32) == part->modelCount) {
    return tree.At(static_cast<int32_t>(static_cast<uint32_t>(resolved)));
  }
  SceneNode* node = tree.FindByName(nodeName_.View());
  // A failed search is stored as -1 under the current count, so the name is not searched again
  // until the model is replaced. Relaxed order suffices because count and index travel in one
  // word.
  resolved_.store(PackResolved(part->modelCount, node != nullptr ? tree.IndexOf(node) : -1), std::memory_order_relaxed);
  return node;
}

SceneNode* ModelNodeAttachment::Node() const { return NodeOf(Part()); }

bool ModelNodeAttachment::IsValid() const { return Part() != nullptr; }

// When the part is gone this returns false and leaves the output untouched.
bool ModelNodeAttachment::Update(Matrix4* out) const {
  const ModelObject* part = Part();
  if (part == nullptr) return false;
  if (const SceneNode* node = NodeOf(part)) {
    *out = node->world;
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
  // Takes over the candidate's count at once, so every return path below releases it.
  AttachmentRef offered = AttachmentRef::Adopt(candidate);
  SceneNode* node = nullptr;
  if (nodeName != nullptr && !nodeName->Empty() && part != nullptr && part->model != nullptr) {
    node = part->model->FindNodeByName(nodeName->View());
  }
  if (AttachmentKind(offered.Get()) == ModelNodeAttachment::Kind) out->Assign(offered.Get());
  // An attachment the caller already had in the result is kept when the candidate is not reused; a
  // new one is made only for an empty result.
  if (!*out) {
    *out = AttachmentRef::Adopt(new (std::nothrow) ModelNodeAttachment());
    if (!*out) return;
  }
  // An attachment of another class already in the result fails this cast and keeps its target.
  auto* attachment = dynamic_cast<ModelNodeAttachment*>(out->Get());
  if (attachment != nullptr) attachment->SetTarget(part, node);
}

}  // namespace engine
