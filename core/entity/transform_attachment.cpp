/*
 * Evaluates links that give a matrix, and implements the basic kinds: following an entity, a fixed
 * matrix and a view camera. A kind supplies Update and, where needed, IsValid; Evaluate and
 * EvaluateTransform call these and then apply the overrides and offsets stored in the link. The
 * flags decide which stored matrices take part, so the setters change matrix and flag together.
 * Links are counted, and the release that brings the count below one deletes the link.
 */
#include "core/entity/transform_attachment.h"

#include <atomic>
#include <cmath>
#include <new>

#include "core/entity/attachment_constants.h"
#include "core/entity/entity.h"
#include "core/entity/slot_pool.h"
#include "core/objects/object_part.h"
#include "engine/atomics.h"
#include "engine/memory.h"
#include "engine/hook_directory.h"

namespace engine {

TransformAttachment::~TransformAttachment() = default;

void* TransformAttachment::operator new(size_t size) {
  void* block = EngineAllocSecondary(size, alignof(std::max_align_t));
  // A plain new expression does not test for null, so this form has to throw. The nothrow form
  // returns null, which the factories pass on.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* TransformAttachment::operator new(size_t size, const std::nothrow_t&) noexcept {
  return EngineAllocSecondary(size, alignof(std::max_align_t));
}

void TransformAttachment::operator delete(void* block) noexcept { EngineFree(block); }

void TransformAttachment::AddRef() noexcept { AtomicIncrement(&refCount_); }

void TransformAttachment::Release(TransformAttachment* attachment) noexcept {
  if (attachment != nullptr && AtomicDecrement(&attachment->refCount_) < 1) delete attachment;
}

int32_t TransformAttachment::RefCount() const noexcept { return AtomicLoad(&refCount_); }

CompositeObject* TransformAttachment::GetTargetObject() const { return nullptr; }

EngineString TransformAttachment::GetTargetName() const {
  const CompositeObject* object = GetTargetObject();
  return object != nullptr ? object->GetName() : EngineString();
}

SceneNode* TransformAttachment::GetNode() const { return nullptr; }

int32_t TransformAttachment::GetKind() const { return 0; }

bool TransformAttachment::IsValid() const { return true; }

Entity* TransformAttachment::GetParentEntity() const { return nullptr; }

// The base link stands at the identity and counts as valid until a derived kind says otherwise.
bool TransformAttachment::Update(Matrix4* out) const {
  *out = Matrix4::Identity();
  return true;
}

bool TransformAttachment::UpdateTransform(TrsTransform* out) const {
  Matrix4 m;
  if (!Update(&m)) return false;
  *out = TrsTransform::FromMatrix(m);
  return true;
}

// Overrides come first, so the offsets also act on overridden values. Work is done in a local
// matrix and out is written only on success. Multiply gets m as both input and output here and
// must allow that.
bool TransformAttachment::Evaluate(Matrix4* out) const {
  if (!IsValid()) return false;
  Matrix4 m;
  if (!Update(&m)) return false;
  const uint32_t flags = flags_;
  if ((flags & OverrideTranslationFlag) != 0) {
    m.m[3][0] = override_.m[3][0];
    m.m[3][1] = override_.m[3][1];
    m.m[3][2] = override_.m[3][2];
  }
  // Replaces all but the translation, so any scale of the link goes with its rotation. The two
  // overrides use separate parts of override_ and can be set independently.
  if ((flags & OverrideRotationFlag) != 0) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) m.m[r][c] = override_.m[r][c];
    }
    m.m[3][3] = override_.m[3][3];
  }
  if ((flags & PreOffsetFlag) != 0) Matrix4::Multiply(&m, pre_, m);
  if ((flags & PostOffsetFlag) != 0) Matrix4::Multiply(&m, m, post_);
  *out = m;
  return true;
}

bool TransformAttachment::EvaluateTranslationWithOffsets(Float3* out) const {
  Matrix4 m;
  if (!Evaluate(&m)) return false;
  *out = m.GetTranslation();
  return true;
}

// Follows the same order as Evaluate, but on separate translation, rotation and scale.
bool TransformAttachment::EvaluateTransform(TrsTransform* out) const {
  if (!IsValid()) return false;
  TrsTransform t;
  if (!UpdateTransform(&t)) return false;
  const uint32_t flags = flags_;
  if ((flags & OverrideTranslationFlag) != 0) t.translation = override_.GetTranslation();
  if ((flags & OverrideRotationFlag) != 0) {
    // FromMatrix also brings in the translation stored in override_, which may not be in use, so
    // the current one is saved and put back.
    const Float3 kept = t.translation;
    t = TrsTransform::FromMatrix(override_);
    t.translation = kept;
  }
  // The pre offset is a child of the link and the post offset its parent. For a link at (5,0,0)
  // with scale 2 and no rotation, a pre offset of (1,0,0) gives 5 + 2 * 1 = 7, while the same post
  // offset gives 6.
  if ((flags & PreOffsetFlag) != 0) TrsTransform::Combine(t, TrsTransform::FromMatrix(pre_), &t);
  if ((flags & PostOffsetFlag) != 0) TrsTransform::Combine(TrsTransform::FromMatrix(post_), t, &t);
  *out = t;
  return true;
}

void TransformAttachment::SetOffsetMatrix(const Matrix4& offset, bool pre) {
  if (pre) {
    pre_ = offset;
    flags_ |= PreOffsetFlag;
  } else {
    post_ = offset;
    flags_ |= PostOffsetFlag;
  }
}

// A new pre matrix goes in front of the stored one and a new post matrix behind it, so each
// addition lands further from the link's own matrix. Swapping the operands would change the result
// wherever the matrices do not commute.
void TransformAttachment::MultiplyOffsetMatrix(const Matrix4& m, bool pre) {
  if (pre) {
    Matrix4::Multiply(&pre_, m, pre_);
    flags_ |= PreOffsetFlag;
  } else {
    Matrix4::Multiply(&post_, post_, m);
    flags_ |= PostOffsetFlag;
  }
}

void TransformAttachment::ResetOffsetMatrix(bool pre) {
  if (pre) {
    // Clearing the flag is enough for evaluation; the identity is stored so that a later
    // MultiplyOffsetMatrix starts afresh and not from the old offset.
    flags_ &= ~PreOffsetFlag;
    pre_ = Matrix4::Identity();
  } else {
    flags_ &= ~PostOffsetFlag;
    post_ = Matrix4::Identity();
  }
}

void TransformAttachment::SetOverrideRotation(const Matrix4& rotation) {
  for (int r = 0; r < 3; ++r) {
    // Copies only the 3x3 part, because row 3 belongs to the translation override.
    for (int c = 0; c < 3; ++c) override_.m[r][c] = rotation.m[r][c];
  }
  flags_ |= OverrideRotationFlag;
}

void TransformAttachment::ClearOverrideRotation() {
  flags_ &= ~OverrideRotationFlag;
  for (int r = 0; r < 3; ++r) {
    override_.m[r][0] = kAttachmentResetVector.x;
    override_.m[r][1] = kAttachmentResetVector.y;
    override_.m[r][2] = kAttachmentResetVector.z;
  }
}

void TransformAttachment::SetOverrideTranslation(const Float3& translation) {
  override_.SetTranslation(translation);
  flags_ |= OverrideTranslationFlag;
}

void TransformAttachment::ClearOverrideTranslation() {
  flags_ &= ~OverrideTranslationFlag;
  override_.SetTranslation(kAttachmentResetVector);
}

TrsTransform TrsTransform::FromMatrix(const Matrix4& m) {
  TrsTransform t;
  t.translation = m.GetTranslation();
  t.scale = m.GetScale();
  t.rotation = Quaternion::FromMatrix(m);
  return t;
}

Matrix4 TrsTransform::ToMatrix() const {
  Matrix4 m = Matrix4::FromQuaternionTranslation(rotation, translation);
  m.Scale(scale, MatrixOrder::Local);
  return m;
}

void TrsTransform::Combine(const TrsTransform& parent, const TrsTransform& child, TrsTransform* out) {
  const Float3 s{parent.scale.x * child.translation.x, parent.scale.y * child.translation.y,
                 parent.scale.z * child.translation.z};
  // Built in a local because EvaluateTransform passes the same object as an input and as out.
  TrsTransform r;
  // The child's translation is scaled and rotated by the parent before the parent's is added.
  // Scales multiply axis by axis, so shear, which a matrix product could hold, is not carried.
  r.translation = parent.translation + Quaternion::RotateVector(parent.rotation, s);
  r.rotation = Quaternion::Multiply(parent.rotation, child.rotation);
  r.scale = {parent.scale.x * child.scale.x, parent.scale.y * child.scale.y, parent.scale.z * child.scale.z};
  *out = r;
}

// Builds axes whose z row points along direction, which need not have unit length.
Matrix4 AttachmentFrame(const Float3& position, const Float3& direction) {
  Matrix4 m;
  m.SetTranslation(position);
  const float length = Length(direction);
  // A zero, infinite or not-a-number length gives no usable axis; the result then has only its
  // position set.
  if (!(length > 0.0f) || !std::isfinite(length)) return m;
  const Float3 z = direction * (1.0f / length);
  Float3 x = Cross(kAttachmentUpVector, z);
  // A direction almost parallel to the up vector leaves a cross product too short to normalise, so
  // another axis stands in. With z (0,1,0) this gives x (-1,0,0) and then y (0,0,1).
  if (LengthSquared(x) < 1.0e-12f) x = Cross(Float3{0.0f, 0.0f, 1.0f}, z);
  x = x * (1.0f / Length(x));
  // x and z are perpendicular unit vectors, so their cross product needs no normalising.
  return MatrixFromRows(x, Cross(z, x), z, position);
}

Matrix4 MatrixFromRows(const Float3& x, const Float3& y, const Float3& z, const Float3& position) {
  Matrix4 m;
  const Float3 rows[3] = {x, y, z};
  for (int r = 0; r < 3; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
  }
  m.SetTranslation(position);
  return m;
}

namespace {

// Atomic, so the function can be set on one thread while links are evaluated on another.
std::atomic<ViewCameraFunction> g_viewCamera{nullptr};
ENGINE_HOOK_SLOT(ViewCameraFunction, "view module", g_viewCamera.load() != nullptr);

// Declared ahead because the class below allocates from the pool, while the pool's slot size needs
// the finished class.
SlotPool& GetFollowLinkPool();

// Follows an entity through a weak reference, so the link never keeps its
// parent alive.
class EntityFollowAttachment final : public TransformAttachment {
 public:
  explicit EntityFollowAttachment(Entity* entity) {
    if (entity != nullptr) followed_.Assign(entity);
    followsFixedEntity_ = true;
  }

  // Made right after the entity that takes them, so in a pool of their own
  // they sit in the order the frame walks their entities.
  static void* operator new(size_t size) {
    void* block = operator new(size, std::nothrow);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  static void* operator new(size_t size, const std::nothrow_t&) noexcept {
    // The pool's slots fit exactly this class, so any other size is refused.
    return size == sizeof(EntityFollowAttachment) ? GetFollowLinkPool().Allocate() : nullptr;
  }
  static void operator delete(void* block) noexcept { GetFollowLinkPool().Free(block); }

  int32_t GetKind() const override { return kEntityFollowAttachmentKind; }
  Entity* GetParentEntity() const override { return followed_.GetAs<Entity>(); }

  bool Update(Matrix4* out) const override {
    const Entity* entity = followed_.GetAs<Entity>();
    *out = entity != nullptr ? entity->WorldMatrix() : Matrix4::Identity();
    return true;
  }
};

// Lives for the whole process: links may still be released from static
// destructors.
SlotPool& GetFollowLinkPool() {
  constexpr size_t kAlign = alignof(EntityFollowAttachment);
  static SlotPool* pool = new SlotPool((sizeof(EntityFollowAttachment) + kAlign - 1) / kAlign * kAlign);
  return *pool;
}

class FixedAttachment final : public TransformAttachment {
 public:
  explicit FixedAttachment(const Matrix4& m) : matrix_(m) {}
  int32_t GetKind() const override { return kFixedAttachmentKind; }
  bool Update(Matrix4* out) const override {
    *out = matrix_;
    return true;
  }

  Matrix4 matrix_;
};

class ViewAttachment final : public TransformAttachment {
 public:
  explicit ViewAttachment(int32_t index) : index_(index) {}
  int32_t GetKind() const override { return kViewAttachmentKind; }
  bool IsValid() const override {
    Matrix4 unused;
    // Asks the camera function for a real matrix and drops it, so one Evaluate calls the function
    // twice. If the camera disappears in between, Update returns false and the evaluation fails.
    return GetViewCameraMatrix(index_, &unused);
  }
  bool Update(Matrix4* out) const override { return GetViewCameraMatrix(index_, out); }

  int32_t index_;
};

}  // namespace

TransformAttachment* NewEntityFollowAttachment(Entity* entity) {
  return new (std::nothrow) EntityFollowAttachment(entity);
}

TransformAttachment* NewFixedAttachment(const Matrix4& m) { return new (std::nothrow) FixedAttachment(m); }

TransformAttachment* NewFixedAttachmentFromParts(const Float3& position, const Float3& direction) {
  return NewFixedAttachment(AttachmentFrame(position, direction));
}

TransformAttachment* NewViewAttachment(int32_t index) { return new (std::nothrow) ViewAttachment(index); }

bool GetViewAttachmentIndex(const TransformAttachment* attachment, int32_t* out) {
  // Null and other kinds fail the cast, and out is then left as it was; the three accessors below
  // treat them the same way.
  const auto* view = dynamic_cast<const ViewAttachment*>(attachment);
  if (view == nullptr) return false;
  *out = view->index_;
  return true;
}

bool SetViewAttachmentIndex(TransformAttachment* attachment, int32_t index) {
  auto* view = dynamic_cast<ViewAttachment*>(attachment);
  if (view == nullptr) return false;
  view->index_ = index;
  return true;
}

bool GetFixedAttachmentMatrix(const TransformAttachment* attachment, Matrix4* out) {
  const auto* fixed = dynamic_cast<const FixedAttachment*>(attachment);
  if (fixed == nullptr) return false;
  *out = fixed->matrix_;
  return true;
}

bool SetFixedAttachmentMatrix(TransformAttachment* attachment, const Matrix4& m) {
  auto* fixed = dynamic_cast<FixedAttachment*>(attachment);
  if (fixed == nullptr) return false;
  // Changes the link in place, so everyone sharing it gets the new matrix at the next evaluation.
  fixed->matrix_ = m;
  return true;
}

void SetViewCameraFunction(ViewCameraFunction function) { g_viewCamera.store(function); }

bool GetViewCameraMatrix(int32_t index, Matrix4* out) {
  // Loaded once, so the pointer tested is the one called even if SetViewCameraFunction stores null
  // in between.
  const ViewCameraFunction function = g_viewCamera.load();
  return function != nullptr && function(index, out);
}

}  // namespace engine
