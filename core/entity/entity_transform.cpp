// The transform hierarchy of Entity: matrix operations, the parent link,
// the child list and the transform update.
#include "core/entity/entity.h"
#include "core/entity/entity_component.h"
#include "core/entity/transform_attachment.h"

namespace engine {

namespace {

constexpr uint32_t kWeakRefWord = ElementWordOf<WeakRef>();

struct Decomposed {
  Float3 position;
  Quaternion rotation;
  Float3 scale;
};

Decomposed Decompose(const Matrix4& m) {
  return {m.GetTranslation(), Quaternion::FromMatrix(m), m.GetScale()};
}

// Rotation rows scaled per axis, then the translation.
Matrix4 Compose(const Float3& position, const Quaternion& rotation, const Float3& scale) {
  Matrix4 out = Matrix4::FromQuaternionTranslation(rotation, position);
  const float s[3] = {scale.x, scale.y, scale.z};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.m[r][c] *= s[r];
  }
  return out;
}

Float3 MultiplyComponents(const Float3& a, const Float3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

}  // namespace

void ComposeTransforms(const Matrix4& local, const Matrix4& parent, bool scaleAware, Matrix4* out) {
  const Decomposed l = Decompose(local);
  const Decomposed p = Decompose(parent);
  const Quaternion rotation = Quaternion::Multiply(p.rotation, l.rotation);
  if (scaleAware) {
    const Float3 position = p.position + Quaternion::RotateVector(p.rotation, MultiplyComponents(l.position, p.scale));
    *out = Compose(position, rotation, MultiplyComponents(l.scale, p.scale));
  } else {
    const Float3 position = p.position + Quaternion::RotateVector(p.rotation, l.position);
    *out = Compose(position, rotation, l.scale);
  }
}

// ---------------------------------------------------------------------------
// Matrices

void Entity::SetLocalMatrix(const Matrix4& local) {
  local_ = local;
  SetFlagBits(MatrixChangedMark);
}

void Entity::SetWorldMatrix(const Matrix4& world) {
  world_matrix_ = world;
  SetFlagBits(MatrixChangedMark);
  if (parentAttachment_ == nullptr) return;
  Matrix4 parent;
  if (!parentAttachment_->Evaluate(&parent)) return;
  parent.RemoveScale();
  Matrix4 inverse;
  if (!Matrix4::AffineInverse(&inverse, parent)) return;
  Matrix4::Multiply(&local_, world_matrix_, inverse);
}

void Entity::TransformWorld(const Matrix4& m, MatrixOrder side) {
  Matrix4 world = world_matrix_;
  world.MultiplyInPlace(m, side);
  SetWorldMatrix(world);
}

void Entity::MoveTo(const Matrix4& world, uint8_t mode) {
  const Matrix4 old = world_matrix_;
  previousWorld_ = world_matrix_;
  SetWorldMatrix(world);
  NotifyMoved(world, mode, old);
}

void Entity::NotifyMoved(const Matrix4& newWorld, uint8_t mode, const Matrix4& oldWorld) {
  for (int32_t i = 0; i < components_.count; ++i) {
    if (EntityComponent* component = ComponentAt(i)) component->OnMoved(&newWorld, mode, &oldWorld);
  }
  SetFlagBits(MovedMark);
  for (int32_t i = 0; i < children_.count; ++i) {
    Entity* child = ChildAt(i);
    if (child == nullptr) continue;
    const Matrix4 oldChild = child->world_matrix_;
    child->previousWorld_ = child->world_matrix_;
    child->ComputeWorldFromParent();
    const Matrix4 newChild = child->world_matrix_;
    child->NotifyMoved(newChild, mode, oldChild);
  }
}

// ---------------------------------------------------------------------------
// The parent link

Entity* Entity::GetParentEntity() const {
  return parentAttachment_ != nullptr ? parentAttachment_->GetParentEntity() : nullptr;
}

bool Entity::Attach(TransformAttachment* attachment, bool snap) {
  if (attachment != nullptr && WouldMakeCycle(attachment->GetParentEntity())) return false;
  // The caller may hand over the link it is replacing: keep it alive.
  AttachmentRef keep(attachment);
  ClearParentAttachment();
  if (attachment == nullptr) return true;
  attachment->AddRef();
  parentAttachment_ = attachment;
  if (Entity* parent = attachment->GetParentEntity()) parent->AddChild(this);
  if (snap) {
    Matrix4 parent;
    if (attachment->Evaluate(&parent)) {
      parent.RemoveScale();
      local_ = Matrix4::Identity();
      world_matrix_ = parent;
    }
  } else {
    SetWorldMatrix(world_matrix_);
  }
  return true;
}

bool Entity::AttachToEntity(Entity* parent) {
  if (parent == nullptr) {
    ClearParentAttachment();
    return true;
  }
  if (WouldMakeCycle(parent)) return false;
  TransformAttachment* attachment = NewEntityFollowAttachment(parent);
  if (attachment == nullptr) return false;
  ClearParentAttachment();
  parentAttachment_ = attachment;  // the creation count becomes the entity's
  parent->AddChild(this);
  SetWorldMatrix(world_matrix_);
  return true;
}

bool Entity::AttachWithLocal(TransformAttachment* attachment, const Matrix4& local) {
  if (attachment == nullptr) return false;
  if (WouldMakeCycle(attachment->GetParentEntity())) return false;
  local_ = local;
  SetFlagBits(MatrixChangedMark);
  if (parentAttachment_ != nullptr) {
    if (Entity* oldParent = parentAttachment_->GetParentEntity()) oldParent->RemoveChild(this);
  }
  attachment->AddRef();
  TransformAttachment* old = parentAttachment_;
  parentAttachment_ = attachment;
  TransformAttachment::Release(old);
  if (Entity* parent = attachment->GetParentEntity()) parent->AddChild(this);
  return true;
}

void Entity::ClearParentAttachment() {
  SetFlagBits(InheritRotation | InheritPosition);
  if (parentAttachment_ == nullptr) return;
  if (Entity* parent = parentAttachment_->GetParentEntity()) parent->RemoveChild(this);
  local_ = Matrix4::Identity();
  TransformAttachment* old = parentAttachment_;
  parentAttachment_ = nullptr;
  TransformAttachment::Release(old);
}

void Entity::SetInheritance(bool rotation, bool position, bool externallyDriven) {
  SetBitTo(InheritRotation, rotation);
  SetBitTo(InheritPosition, position);
  SetBitTo(ExternallyDriven, externallyDriven);
  SetFlagBits(TransformDirty);
}

// ---------------------------------------------------------------------------
// Children

Entity* Entity::ChildAt(int32_t index) const {
  if (index < 0 || index >= children_.count) return nullptr;
  return ArrayAt<WeakRef>(children_, index).GetAs<Entity>();
}

void Entity::AddChild(Entity* child) {
  if (child == nullptr) return;
  const auto* items = ArrayItems<WeakRef>(children_);
  for (int32_t i = 0; i < children_.count; ++i) {
    if (items[i].Get() == child) return;
  }
  if (void* slot = children_.Grow(kWeakRefWord)) {
    auto* ref = ::new (slot) WeakRef();
    ref->Assign(child);
    if (ref->IsNull()) --children_.count;  // no weak block could be made
  }
}

// Removes the child entry at `index`; the last entry takes its place, so
// order is not kept.
void Entity::SwapRemoveChildAt(int32_t index) {
  auto* items = ArrayItems<WeakRef>(children_);
  const int32_t last = children_.count - 1;
  if (index != last) {
    items[index] = static_cast<WeakRef&&>(items[last]);
  } else {
    items[index].Release();
  }
  --children_.count;
}

void Entity::RemoveChild(Entity* child) {
  auto* items = ArrayItems<WeakRef>(children_);
  for (int32_t i = 0; i < children_.count; ++i) {
    if (items[i].Get() != child) continue;
    SwapRemoveChildAt(i);
    return;
  }
}

void Entity::DetachAllChildren() {
  while (children_.count > 0) {
    auto* items = ArrayItems<WeakRef>(children_);
    Entity* child = items[0].GetAs<Entity>();
    if (child != nullptr) {
      child->ClearParentAttachment();
      // A child whose link no longer names this entity leaves its entry
      // behind; drop it so the loop ends.
      if (children_.count == 0 || ArrayItems<WeakRef>(children_)[0].Get() != child) continue;
    }
    items = ArrayItems<WeakRef>(children_);
    const int32_t last = children_.count - 1;
    if (last != 0) {
      items[0] = static_cast<WeakRef&&>(items[last]);
    } else {
      items[0].Release();
    }
    --children_.count;
  }
}

// ---------------------------------------------------------------------------
// The transform update

void Entity::ComputeWorldFromParent() {
  if (parentAttachment_ == nullptr) return;
  Matrix4 parent;
  if (!parentAttachment_->Evaluate(&parent)) return;
  const uint32_t flags = Flags();
  const bool rotation = (flags & InheritRotation) != 0;
  const bool position = (flags & InheritPosition) != 0;
  if (!rotation && !position) return;
  if (rotation != position) {
    // The parent matrix implied by the current matrices (world = local x
    // parent) supplies what is not inherited.
    Matrix4 inverseLocal;
    if (Matrix4::AffineInverse(&inverseLocal, local_)) {
      Matrix4 implied;
      Matrix4::Multiply(&implied, inverseLocal, world_matrix_);
      if (rotation) {
        parent.SetTranslation(implied.GetTranslation());
      } else {
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < 4; ++c) parent.m[r][c] = implied.m[r][c];
        }
      }
    }
  }
  ComposeTransforms(local_, parent, (flags & ScaleAwareInheritance) != 0, &world_matrix_);
}

void Entity::ComputeWorldPlain() {
  if (parentAttachment_ == nullptr) return;
  Matrix4 parent;
  if (!parentAttachment_->Evaluate(&parent)) return;
  Matrix4::Multiply(&world_matrix_, local_, parent);
}

void Entity::UpdateTransform() {
  const Matrix4 old = world_matrix_;
  ComputeWorldFromParent();
  previousWorld_ = world_matrix_;
  if (components_.count == 0) return;
  // Not const: a component may set the teleport byte (reserved) for the others.
  TransformChange change{&world_matrix_, &old, old, 0, TransformChangeVector, 1};
  for (int32_t i = 0; i < components_.count; ++i) {
    if (EntityComponent* component = ComponentAt(i)) component->OnTransformChanged(&change);
  }
}

void Entity::UpdateChildTransforms() {
  int32_t i = 0;
  while (i < children_.count) {
    auto* items = ArrayItems<WeakRef>(children_);
    Entity* child = items[i].GetAs<Entity>();
    if (child == nullptr) {
      SwapRemoveChildAt(i);
      continue;
    }
    if ((Flags() & PushDirtyToChildren) != 0) child->SetFlagBits(MatrixChangedMark);
    child->UpdateTransform();
    child->UpdateChildTransforms();
    ++i;
  }
}

}  // namespace engine
