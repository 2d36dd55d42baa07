// The transform hierarchy of Entity: matrix operations, the parent link,
// the child list and the transform update.
#include "core/entity/entity.h"

#include <cmath>
#include <cstring>

#include "core/entity/entity_component.h"
#include "core/entity/transform_attachment.h"
#include "engine/sync.h"

namespace engine {

namespace {

constexpr uint32_t kWeakRefWord = ElementWordOf<WeakRef>();

struct Decomposed {
  Float3 position;
  Quaternion rotation;
  Float3 scale;
};

// The parent link is replaced on the owner's thread (or by a follow
// component in the entity's own update) while jobs elsewhere read it. Both
// sides hold the lock of the entity's stripe: a reader takes its count
// before the writer's swap, and the writer releases the old link only after
// the swap, so no reader ever sees a freed link. Striped, so entities carry
// no lock of their own.
Mutex& ParentLinkLock(const Entity* entity) {
  static Mutex locks[64];
  return locks[(reinterpret_cast<uintptr_t>(entity) >> 6) % 64];
}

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

void ComposeDecomposed(const Matrix4& local, const Matrix4& parent, bool scaleAware, Matrix4* out) {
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

// Rows 0-2 of a matrix as far as the direct form below cares: their squared
// lengths, and whether they are mutually orthogonal, right-handed and none
// of them (near) zero. The comparisons are written so that a NaN or an
// infinite entry fails them.
struct RowShape {
  float length2[3];
  bool rigid;
};

// Four lanes of floats: a transform update runs for every moved entity and
// each child it drags along, and the lanes do a row's three products at
// once. Every sum is taken in the order the plain three-term form takes it,
// so the results are the same to the bit.
typedef float Lanes __attribute__((vector_size(16)));

inline Lanes LoadRow(const Matrix4& m, int r) {
  Lanes row;
  std::memcpy(&row, m.m[r], sizeof(row));
  return row;
}

inline Lanes Splat(float value) { return Lanes{value, value, value, value}; }

// Inline: a transform update asks it of both matrices.
[[gnu::always_inline]] inline RowShape ShapeOf(const Matrix4& m) {
  // Rows within a cosine of 1e-5 of square keep the direct product within
  // float noise of the decomposed form.
  constexpr float kOrthogonal2 = 1.0e-10f;
  constexpr float kSmallest2 = 1.0e-20f;
  constexpr float kLargest2 = 1.0e30f;
  const Lanes r0 = LoadRow(m, 0);
  const Lanes r1 = LoadRow(m, 1);
  const Lanes r2 = LoadRow(m, 2);
  // Columns of the 3x3 part: lane i of column c is row i's entry c.
  const Lanes c0 = __builtin_shufflevector(__builtin_shufflevector(r0, r1, 0, 4, 0, 0), r2, 0, 1, 4, 4);
  const Lanes c1 = __builtin_shufflevector(__builtin_shufflevector(r0, r1, 1, 5, 1, 1), r2, 0, 1, 5, 5);
  const Lanes c2 = __builtin_shufflevector(__builtin_shufflevector(r0, r1, 2, 6, 2, 2), r2, 0, 1, 6, 6);
  // Lane i: row i with itself; then row i with row i + 1 (mod 3).
  const Lanes lengths = c0 * c0 + c1 * c1 + c2 * c2;
  const Lanes dots = c0 * __builtin_shufflevector(c0, c0, 1, 2, 0, 3) +
                     c1 * __builtin_shufflevector(c1, c1, 1, 2, 0, 3) +
                     c2 * __builtin_shufflevector(c2, c2, 1, 2, 0, 3);
  RowShape shape;
  shape.length2[0] = lengths[0];
  shape.length2[1] = lengths[1];
  shape.length2[2] = lengths[2];
  bool ok = true;
  for (float l2 : shape.length2) ok = ok && l2 > kSmallest2 && l2 < kLargest2;
  if (!ok) {
    shape.rigid = false;
    return shape;
  }
  const float d01 = dots[0];
  const float d12 = dots[1];
  const float d02 = dots[2];
  ok = d01 * d01 <= kOrthogonal2 * shape.length2[0] * shape.length2[1] &&
       d02 * d02 <= kOrthogonal2 * shape.length2[0] * shape.length2[2] &&
       d12 * d12 <= kOrthogonal2 * shape.length2[1] * shape.length2[2];
  // A mirrored frame has no rotation the decomposed form could keep. The
  // determinant r0 . (r1 x r2), its three minors in lanes, summed as
  // r0[0] m0 - r0[1] m1 + r0[2] m2, as the three-term form takes it.
  const Lanes minors = __builtin_shufflevector(r1, r1, 1, 0, 0, 3) * __builtin_shufflevector(r2, r2, 2, 2, 1, 3) -
                       __builtin_shufflevector(r1, r1, 2, 2, 1, 3) * __builtin_shufflevector(r2, r2, 1, 0, 0, 3);
  const Lanes terms = r0 * minors;
  const float det = terms[0] - terms[1] + terms[2];
  shape.rigid = ok && det > 0.0f;
  return shape;
}

// Equal row lengths within a relative 1e-5 (2e-5 on the squares).
[[gnu::always_inline]] inline bool UniformScale(const RowShape& shape) {
  constexpr float kEqual2 = 2.0e-5f;
  const float l0 = shape.length2[0];
  const float d1 = shape.length2[1] - l0;
  const float d2 = shape.length2[2] - l0;
  return (d1 < 0 ? -d1 : d1) <= kEqual2 * l0 && (d2 < 0 ? -d2 : d2) <= kEqual2 * l0;
}

// Rows 0-2 and the translation of local x (parent's rows 0-2 times k), the
// parent's translation added, and the last column (0, 0, 0, 1) that the
// decomposed form gives.
[[gnu::always_inline]] inline void MultiplyRigid(const Matrix4& local, const Matrix4& parent, float k, Matrix4* out) {
  const Lanes scale = Splat(k);
  const Lanes p0 = LoadRow(parent, 0) * scale;
  const Lanes p1 = LoadRow(parent, 1) * scale;
  const Lanes p2 = LoadRow(parent, 2) * scale;
  Lanes rows[4];
  for (int r = 0; r < 4; ++r) {
    const float* l = local.m[r];
    rows[r] = Splat(l[0]) * p0 + Splat(l[1]) * p1 + Splat(l[2]) * p2;
  }
  rows[3] += LoadRow(parent, 3);
  for (int r = 0; r < 3; ++r) rows[r] = __builtin_shufflevector(rows[r], Splat(0.0f), 0, 1, 2, 4);
  rows[3] = __builtin_shufflevector(rows[3], Splat(1.0f), 0, 1, 2, 4);
  std::memcpy(out->m, rows, sizeof(rows));
}

}  // namespace

void ComposeTransforms(const Matrix4& local, const Matrix4& parent, bool scaleAware, Matrix4* out) {
  // A child whose rows are a right-handed orthogonal frame, sized per axis,
  // under a parent of one size on every axis: decomposing and composing
  // again is the plain product (scale-aware) or the product with the
  // parent's unscaled rows, so no quaternion is needed.
  const RowShape parentShape = ShapeOf(parent);
  if (parentShape.rigid && UniformScale(parentShape) && ShapeOf(local).rigid) {
    const float k = scaleAware ? 1.0f : 1.0f / std::sqrt(parentShape.length2[0]);
    MultiplyRigid(local, parent, k, out);
    return;
  }
  ComposeDecomposed(local, parent, scaleAware, out);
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
  if (!EvaluateParent(&parent)) return;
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

Entity* Entity::GetParentEntity() const { return ParentEntityOfLink(); }

Entity* Entity::ParentEntityOfOtherLink() const { return parentAttachment_->GetParentEntity(); }

void Entity::SetParentLink(TransformAttachment* attachment) {
  MutexLock hold(ParentLinkLock(this), "Entity::SetParentLink");
  parentAttachment_ = attachment;
  parentBlock_ = attachment != nullptr ? attachment->FixedParentBlock() : nullptr;
}

AttachmentRef Entity::ParentAttachmentRef() const {
  MutexLock hold(ParentLinkLock(this), "Entity::ParentAttachmentRef");
  return AttachmentRef(parentAttachment_);
}

bool Entity::EvaluateParent(Matrix4* out) const {
  // A link of fixed parent without offsets or overrides evaluates to its
  // parent's world matrix, the identity once the parent is gone.
  if (parentBlock_ != nullptr && parentAttachment_->Flags() == 0) {
    const auto* parent = static_cast<const Entity*>(parentBlock_->Target());
    *out = parent != nullptr ? parent->world_matrix_ : Matrix4::Identity();
    return true;
  }
  return parentAttachment_->Evaluate(out);
}

bool Entity::Attach(TransformAttachment* attachment, bool snap) {
  if (attachment != nullptr && WouldMakeCycle(attachment->GetParentEntity())) return false;
  // The caller may hand over the link it is replacing: keep it alive.
  AttachmentRef keep(attachment);
  ClearParentAttachment();
  if (attachment == nullptr) return true;
  attachment->AddRef();
  SetParentLink(attachment);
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
  SetParentLink(attachment);  // the creation count becomes the entity's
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
  SetParentLink(attachment);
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
  SetParentLink(nullptr);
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
  if (!EvaluateParent(&parent)) return;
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
  if (!EvaluateParent(&parent)) return;
  Matrix4::Multiply(&world_matrix_, local_, parent);
}

void Entity::UpdateTransform() {
  if (PlainFlagBits(ComponentsListed) == 0) {
    // Nobody to tell: the old matrix is not needed.
    ComputeWorldFromParent();
    previousWorld_ = world_matrix_;
    return;
  }
  const Matrix4 old = world_matrix_;
  ComputeWorldFromParent();
  previousWorld_ = world_matrix_;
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
