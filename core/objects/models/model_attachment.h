#pragma once
// ModelNodeAttachment: a transform source that follows one node of a model
// object's model, or the whole model when it names no node. Other objects
// take it as the parent attachment of their entity. It holds the part
// weakly, so it may outlive the part: it is invalid from then on and every
// getter answers null.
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
  SceneNode* GetNode() const override { return node_; }
  CompositeObject* GetTargetObject() const override { return GetOwner(); }
  bool IsValid() const override;
  Entity* GetParentEntity() const override { return GetEntity(); }
  // The node's world matrix, the model's world matrix, or the identity
  // while the part has no model.
  bool Update(Matrix4* out) const override;

  ModelInstance* GetModelInstance() const;
  CompositeObject* GetOwner() const;
  Entity* GetEntity() const;
  SceneNode* Node() const { return node_; }
  ModelObject* Part() const;

 private:
  WeakRef part_;
  SceneNode* node_ = nullptr;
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
