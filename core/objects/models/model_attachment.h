#pragma once
// ModelNodeAttachment: a transform source that follows one node of a model
// object's model, or the whole model when it names no node. Other objects
// take it as the parent attachment of their entity. It holds the part
// weakly, so it may outlive the part: it is invalid from then on and every
// getter answers null.
//
// The part may replace its model (a new model name, a reload) while the
// attachment lives: the followed node is kept by name and by its index in
// the model it was found in, so the attachment finds the node of the same
// name in the model that replaced it (the whole model when there is none)
// and never reads a node of a model that is gone.
#include <atomic>
#include <cstdint>

#include "core/entity/transform_attachment.h"
#include "engine/string.h"

namespace engine {

class CompositeObject;
class Entity;
class ModelInstance;
class ModelObject;
struct SceneNode;

class ModelNodeAttachment final : public TransformAttachment {
 public:
  // The kind number of this class; an offered attachment is reused only
  // when it is of this kind.
  static constexpr int32_t Kind = 1;

  ModelNodeAttachment() noexcept = default;

  // Follows `node` of the part's model (null: the model itself). The
  // offsets and overrides are dropped.
  void SetTarget(ModelObject* part, SceneNode* node);

  int32_t GetKind() const override { return Kind; }
  SceneNode* GetNode() const override { return Node(); }
  CompositeObject* GetTargetObject() const override { return GetOwner(); }
  bool IsValid() const override;
  Entity* GetParentEntity() const override { return GetEntity(); }
  // The node's world matrix, the model's world matrix, or the identity
  // while the part has no model.
  bool Update(Matrix4* out) const override;

  ModelInstance* GetModelInstance() const;
  CompositeObject* GetOwner() const;
  Entity* GetEntity() const;
  // The followed node in the part's current model (null: the model).
  SceneNode* Node() const;
  ModelObject* Part() const;

 private:
  SceneNode* NodeOf(const ModelObject* part) const;

  WeakRef part_;
  EngineString nodeName_;  // empty: the whole model
  // The node's index (low half) in the model of the part's model count
  // (high half) it was found in; resolved again by name once the part has
  // replaced its model. One word, so evaluations on several threads read
  // and refresh it without a lock.
  mutable std::atomic<uint64_t> resolved_{0};
};

// The node stream's kind 1 (a node of an object): this attachment.
using ObjectNodeAttachment = ModelNodeAttachment;

// The kind of an attachment (its GetKind; 0 for null).
int32_t AttachmentKind(const TransformAttachment* attachment);

// The argument of the create-attachment message: the node name, an
// attachment offered for reuse (the message takes its count), the result.
struct CreateAttachmentRequest {
  const EngineString* nodeName = nullptr;
  TransformAttachment* candidate = nullptr;
  AttachmentRef* out = nullptr;
};

// Answers a create-attachment request for `part`: reuses the candidate when
// it is of this kind, else makes a new attachment; then targets the named
// node (a name that matches nothing follows the whole model). Releases the
// candidate.
void CreateModelAttachment(ModelObject* part, const EngineString* nodeName, TransformAttachment* candidate,
                           AttachmentRef* out);

}  // namespace engine
