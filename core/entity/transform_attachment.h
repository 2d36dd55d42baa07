#pragma once
// TransformAttachment: the counted transform source behind everything placed
// relative to something else. Each evaluation yields the kind's base matrix
// (Update), adjusted by the attachment's own override and offsets:
//
//   out = base matrix
//   flag 4: out's translation replaced by the override's translation
//   flag 8: out's three axis rows and row 3's w replaced by the override's
//   flag 1: out = pre x out   (a local offset in the followed frame)
//   flag 2: out = out x post  (applied after it, in world space)
//
// Kinds: 3 a view's camera, 4 a fixed matrix, 5 an entity, 8 an object of
// the object model; 6, 7 and 10 combine other links (relative_attachments.h);
// 1 and 9 follow nodes of scene objects and are made by the creators of
// the object types, 2 follows a scene object itself (object_attachments.h). The count is atomic: links are taken and dropped on any
// thread; the last release deletes the attachment through its virtual
// destructor. Evaluation and the modifier operations run on the thread that
// updates the transforms.
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/weak_ref.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

class CompositeObject;
class Entity;
struct SceneNode;

// Translation, rotation and scale: the second output form of an evaluation.
struct TrsTransform {
  Float3 translation;
  Quaternion rotation;
  Float3 scale{1.0f, 1.0f, 1.0f};

  // Row lengths are the scale, the normalised rows the rotation.
  static TrsTransform FromMatrix(const Matrix4& m);
  Matrix4 ToMatrix() const;
  // parent then child: translation = parent.t + parent.r (parent.s * child.t),
  // rotation = parent.r * child.r, scale = parent.s * child.s. out may alias
  // either argument.
  static void Combine(const TrsTransform& parent, const TrsTransform& child, TrsTransform* out);
};

// Kind numbers (GetKind); the transform-node stream writes them.
inline constexpr int32_t kModelNodeAttachmentKind = 1;
inline constexpr int32_t kObjectAttachmentKind = 2;
inline constexpr int32_t kViewAttachmentKind = 3;
inline constexpr int32_t kFixedAttachmentKind = 4;
inline constexpr int32_t kEntityFollowAttachmentKind = 5;
inline constexpr int32_t kLookAtAttachmentKind = 6;
inline constexpr int32_t kSplitPoseAttachmentKind = 7;
inline constexpr int32_t kObjectFollowAttachmentKind = 8;
inline constexpr int32_t kRotationFilterAttachmentKind = 10;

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

  // The object-model object the attachment follows, or null.
  virtual CompositeObject* GetTargetObject() const;
  // The name of the object the attachment follows; empty without one.
  virtual EngineString GetTargetName() const;
  // The scene node the attachment follows, or null.
  virtual SceneNode* GetNode() const;
  // The kind number; 0 for kinds without one.
  virtual int32_t GetKind() const;
  // Whether the source can be evaluated now; the first step of Evaluate.
  virtual bool IsValid() const;
  // The entity the attachment follows, or null.
  virtual Entity* GetParentEntity() const;
  // Writes the source's own matrix (before override and offsets); false
  // when the source is not available. The base has no source: identity.
  virtual bool Update(Matrix4* out) const;
  // Update in translation-rotation-scale form; by default Update converted.
  virtual bool UpdateTransform(TrsTransform* out) const;

  // False (out untouched) when IsValid fails or the source gives nothing;
  // otherwise the adjusted matrix described above.
  bool Evaluate(Matrix4* out) const;
  // The translation of Evaluate's matrix, without building the rest when no
  // offset applies (callers that track many positions ask only for this).
  // Inline: callers that track many positions call it once per position.
  bool EvaluateTranslation(Float3* out) const {
    if ((flags_ & (PreOffsetFlag | PostOffsetFlag)) != 0) return EvaluateTranslationWithOffsets(out);
    if (!IsValid()) return false;
    Matrix4 m;
    if (!Update(&m)) return false;
    // The rotation override leaves the translation as it is.
    *out = (flags_ & OverrideTranslationFlag) != 0 ? override_.GetTranslation() : m.GetTranslation();
    return true;
  }
  // The same in TRS form: the override rotation taken whole (but for the
  // translation), pre as the child and post as the parent of the result.
  bool EvaluateTransform(TrsTransform* out) const;

  // Copies the matrix into the pre-offset (flag 1) or post-offset (flag 2).
  void SetOffsetMatrix(const Matrix4& offset, bool pre);
  // pre := m x pre (flag 1), or post := post x m (flag 2).
  void MultiplyOffsetMatrix(const Matrix4& m, bool pre);
  // Drops the pre- or post-offset and sets it back to the identity.
  void ResetOffsetMatrix(bool pre);
  // Takes the x, y, z of the matrix's three rotation rows as the override
  // rotation (flag 8); the evaluated translation is kept.
  void SetOverrideRotation(const Matrix4& rotation);
  void ClearOverrideRotation();
  // The override translation (flag 4).
  void SetOverrideTranslation(const Float3& translation);
  void ClearOverrideTranslation();

  const Matrix4& PreOffset() const { return pre_; }
  const Matrix4& PostOffset() const { return post_; }
  // Rows 0-2: the override rotation; row 3: the override translation.
  const Matrix4& Override() const { return override_; }
  uint32_t Flags() const { return flags_; }
  // Drops the offsets and overrides (the matrices stay, unused).
  void ClearOffsets() { flags_ = 0; }
  // Sets the flag byte and both offsets as they are (a received node: the
  // override is not carried and stays as constructed).
  void SetFlagsAndOffsets(uint8_t flags, const Matrix4& pre, const Matrix4& post) {
    flags_ = flags;
    pre_ = pre;
    post_ = post;
  }

  // For a link whose parent entity is the target of one weak block for the
  // link's whole life (the entity follow kind): that block, so a holder can
  // read the parent without a virtual call or this object's memory. Null
  // for every other link.
  WeakRefBlock* FixedParentBlock() const { return followsFixedEntity_ ? followed_.Block() : nullptr; }

 protected:
  // Kinds that follow an entity keep it here, next to the virtual table, so
  // the per-frame parent queries touch one cache line of the attachment.
  WeakRef followed_;
  // Set by kinds whose GetParentEntity is followed_'s target and that never
  // change followed_ after construction.
  bool followsFixedEntity_ = false;

 private:
  bool EvaluateTranslationWithOffsets(Float3* out) const;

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

// The creation functions give one count to the caller and null when memory
// runs out.
//
// Follows `entity` weakly: its base is the entity's world matrix, and the
// identity once the entity is gone (or without an entity); its parent
// entity is the followed entity while it lives.
TransformAttachment* NewEntityFollowAttachment(Entity* entity);
// A stored matrix; or the frame of a position and a direction
// (AttachmentFrame, attachment_constants.h).
TransformAttachment* NewFixedAttachment(const Matrix4& m);
TransformAttachment* NewFixedAttachmentFromParts(const Float3& position, const Float3& direction);
// The camera of view `index`: valid while the view exists.
// The view slots a view attachment may follow, 0 to ViewAttachmentSlots - 1
// (the view registry's slots).
inline constexpr int32_t ViewAttachmentSlots = 16;
TransformAttachment* NewViewAttachment(int32_t index);

// How view attachments reach the views (the view module installs it; until
// then no view exists). The function writes the camera matrix of the view
// and answers false when there is no view of that index.
using ViewCameraFunction = bool (*)(int32_t index, Matrix4* out);
void SetViewCameraFunction(ViewCameraFunction function);
// The view index of a view attachment (false for another kind), and its
// replacement.
bool GetViewAttachmentIndex(const TransformAttachment* attachment, int32_t* out);
bool SetViewAttachmentIndex(TransformAttachment* attachment, int32_t index);
// The stored matrix of a fixed attachment (false for another kind), and its
// replacement.
bool GetFixedAttachmentMatrix(const TransformAttachment* attachment, Matrix4* out);
bool SetFixedAttachmentMatrix(TransformAttachment* attachment, const Matrix4& m);
bool GetViewCameraMatrix(int32_t index, Matrix4* out);

}  // namespace engine
