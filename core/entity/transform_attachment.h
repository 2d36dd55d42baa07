#pragma once
// TransformAttachment: the counted transform source behind an entity's
// parent link. Each evaluation yields the source's current matrix, adjusted
// by the attachment's own override and offsets:
//
//   out = source matrix
//   flag 4: out's translation replaced by the override's translation
//   flag 8: out's three axis rows replaced by the override's rotation rows
//   flag 1: out = pre x out
//   flag 2: out = out x post
//
// Derived kinds (an entity, a named node of an object, a transform source by
// id) supply the source matrix and, when they follow an entity, that entity.
// The count is atomic: links are taken and dropped on any thread; the last
// release deletes the attachment through its virtual destructor.
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/reflection/weak_ref.h"
#include "engine/math.h"

namespace engine {

class Entity;

class TransformAttachment {
 public:
  static constexpr uint32_t PreOffsetFlag = 0x1;
  static constexpr uint32_t PostOffsetFlag = 0x2;
  static constexpr uint32_t OverrideTranslationFlag = 0x4;
  static constexpr uint32_t OverrideRotationFlag = 0x8;

  // Count 1 (the creator's), identity pre, post and override matrices, no
  // flags.
  TransformAttachment() noexcept = default;
  virtual ~TransformAttachment();
  TransformAttachment(const TransformAttachment&) = delete;
  TransformAttachment& operator=(const TransformAttachment&) = delete;

  // Attachments live in engine memory.
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;

  void AddRef() noexcept;
  // Drops one count; deletes the attachment when the count falls below 1.
  // Null is ignored.
  static void Release(TransformAttachment* attachment) noexcept;
  int32_t RefCount() const noexcept;

  // Whether the source can be evaluated now; the first step of Evaluate.
  virtual bool IsValid() const;
  // The entity the attachment follows, or null.
  virtual Entity* GetParentEntity() const;
  // Writes the source's own matrix (before override and offsets); false
  // when the source is not available. The base has no source: identity.
  virtual bool GetSourceMatrix(Matrix4* out) const;

  // False (out untouched) when IsValid fails or the source gives nothing;
  // otherwise the adjusted matrix described above.
  bool Evaluate(Matrix4* out) const;

  // Copies the matrix into the pre-offset (flag 1) or post-offset (flag 2).
  void SetOffset(const Matrix4& offset, bool pre);
  // Takes the three rotation rows of the matrix as the override rotation
  // (flag 8); the evaluated translation is kept.
  void SetOverrideRotation(const Matrix4& rotation);
  // Takes the matrix's translation as the override translation (flag 4).
  void SetOverrideTranslation(const Float3& translation);

  const Matrix4& PreOffset() const { return pre_; }
  const Matrix4& PostOffset() const { return post_; }
  uint32_t Flags() const { return flags_; }
  // Drops the offsets and overrides (the matrices stay, unused).
  void ClearOffsets() { flags_ = 0; }

 protected:
  // Kinds that follow an entity keep it here, next to the virtual table, so
  // the per-frame parent queries touch one cache line of the attachment.
  WeakRef followed_;

 private:
  int32_t refCount_ = 1;
  uint32_t flags_ = 0;
  Matrix4 pre_;
  Matrix4 post_;
  Matrix4 override_;
};

// A counted reference to an attachment.
class AttachmentRef {
 public:
  AttachmentRef() noexcept = default;
  // Takes a count of its own.
  explicit AttachmentRef(TransformAttachment* attachment) noexcept { Assign(attachment); }
  // Takes over the caller's count.
  static AttachmentRef Adopt(TransformAttachment* attachment) noexcept {
    AttachmentRef ref;
    ref.attachment_ = attachment;
    return ref;
  }
  AttachmentRef(const AttachmentRef& other) noexcept { Assign(other.attachment_); }
  AttachmentRef(AttachmentRef&& other) noexcept : attachment_(other.attachment_) { other.attachment_ = nullptr; }
  ~AttachmentRef() { Reset(); }
  AttachmentRef& operator=(const AttachmentRef& other) noexcept { return Assign(other.attachment_); }
  AttachmentRef& operator=(AttachmentRef&& other) noexcept {
    if (this != &other) {
      TransformAttachment* old = attachment_;
      attachment_ = other.attachment_;
      other.attachment_ = nullptr;
      TransformAttachment::Release(old);
    }
    return *this;
  }

  // Takes a count on the new attachment, stores it, then releases the old
  // one (assigning the held attachment again keeps it alive).
  AttachmentRef& Assign(TransformAttachment* attachment) noexcept {
    if (attachment != nullptr) attachment->AddRef();
    TransformAttachment* old = attachment_;
    attachment_ = attachment;
    TransformAttachment::Release(old);
    return *this;
  }
  void Reset() noexcept { Assign(nullptr); }
  TransformAttachment* Get() const noexcept { return attachment_; }
  TransformAttachment* operator->() const noexcept { return attachment_; }
  explicit operator bool() const noexcept { return attachment_ != nullptr; }

 private:
  TransformAttachment* attachment_ = nullptr;
};

// A new attachment that follows `entity` (one count for the caller): its
// source is the entity's world matrix, and the identity once the entity is
// gone; its parent entity is the followed entity while it lives. Null for a
// null entity or when memory runs out.
TransformAttachment* NewEntityAttachment(Entity* entity);

}  // namespace engine
