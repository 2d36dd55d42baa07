#include "core/entity/transform_attachment.h"

#include <new>

#include "core/entity/entity.h"
#include "engine/atomics.h"
#include "engine/memory.h"

namespace engine {

TransformAttachment::~TransformAttachment() = default;

void* TransformAttachment::operator new(size_t size) {
  void* block = EngineAllocSecondary(size, alignof(std::max_align_t));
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

bool TransformAttachment::IsValid() const { return true; }

Entity* TransformAttachment::GetParentEntity() const { return nullptr; }

bool TransformAttachment::GetSourceMatrix(Matrix4* out) const {
  *out = Matrix4::Identity();
  return true;
}

bool TransformAttachment::Evaluate(Matrix4* out) const {
  if (!IsValid()) return false;
  Matrix4 m;
  if (!GetSourceMatrix(&m)) return false;
  if ((flags_ & OverrideTranslationFlag) != 0) m.SetTranslation(override_.GetTranslation());
  if ((flags_ & OverrideRotationFlag) != 0) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) m.m[r][c] = override_.m[r][c];
    }
  }
  if ((flags_ & PreOffsetFlag) != 0) Matrix4::Multiply(&m, pre_, m);
  if ((flags_ & PostOffsetFlag) != 0) Matrix4::Multiply(&m, m, post_);
  *out = m;
  return true;
}

void TransformAttachment::SetOffset(const Matrix4& offset, bool pre) {
  if (pre) {
    pre_ = offset;
    flags_ |= PreOffsetFlag;
  } else {
    post_ = offset;
    flags_ |= PostOffsetFlag;
  }
}

void TransformAttachment::SetOverrideRotation(const Matrix4& rotation) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) override_.m[r][c] = rotation.m[r][c];
  }
  flags_ |= OverrideRotationFlag;
}

void TransformAttachment::SetOverrideTranslation(const Float3& translation) {
  override_.SetTranslation(translation);
  flags_ |= OverrideTranslationFlag;
}

namespace {

// Follows an entity through a weak reference, so the link never keeps its
// parent alive.
class EntityAttachment final : public TransformAttachment {
 public:
  explicit EntityAttachment(Entity* entity) { followed_.Assign(entity); }

  Entity* GetParentEntity() const override { return followed_.GetAs<Entity>(); }

  bool GetSourceMatrix(Matrix4* out) const override {
    const Entity* entity = followed_.GetAs<Entity>();
    *out = entity != nullptr ? entity->WorldMatrix() : Matrix4::Identity();
    return true;
  }
};

}  // namespace

TransformAttachment* NewEntityAttachment(Entity* entity) {
  if (entity == nullptr) return nullptr;
  return new (std::nothrow) EntityAttachment(entity);
}

}  // namespace engine
