#pragma once
// Which attachment a replicated entity hangs from, as an 8-bit slot of a
// table of attachment providers (255: none), and the transform state kept
// per entity: a local matrix relative to the provider's attachment (or the
// world matrix without one), with the conversions to and from the entity.
// The table is also the session's parent table of transform messages.
#include <cstdint>

#include "engine/callable.h"
#include "engine/math.h"
#include "net/replication/replicated_parents.h"

namespace engine {

class Entity;
class TransformAttachment;
class CompositeObject;
struct TrsTransform;

inline constexpr uint8_t kNoSlot = 255;
inline constexpr int32_t kAttachmentSlots = 254;

class AttachmentProvider {
 public:
  virtual ~AttachmentProvider() = default;
  // The attachment (null while there is none).
  virtual TransformAttachment* Attachment() const = 0;
  // Whether the provider stands for this entity and 16-byte key.
  virtual bool Matches(const Entity* entity, const uint8_t* key) const = 0;
  virtual const char* Describe() const { return ""; }
};

// The object an attachment follows; two providers name the same target
// when these are equal.
const void* AttachmentTarget(const TransformAttachment* attachment);

class AttachmentSlotTable : public ReplicatedParentTable {
 public:
  // False for an index above 253.
  bool SetSlot(uint8_t index, AttachmentProvider* provider);
  void ClearSlot(uint8_t index);
  void TrimSlots();
  bool HasSlot(uint8_t index) const { return index < count_ && slots_[index] != nullptr; }
  AttachmentProvider* GetSlot(uint8_t index) const { return index < count_ ? slots_[index] : nullptr; }
  uint8_t IndexOfProvider(const AttachmentProvider* provider) const;
  uint8_t FindSlotOfTarget(const void* target) const;
  AttachmentProvider* FindProviderOfTarget(const void* target) const;
  const void* GetTargetOfSlot(uint8_t index) const;
  AttachmentProvider* FindProviderMatching(const Entity* entity, const uint8_t* key) const;
  // Level-1 lines, highest slot first, between a header and a footer.
  void DumpSlotTable(const char* name) const;
  int32_t Count() const { return count_; }

  // The parent table of transform messages.
  uint8_t IndexOf(const TransformAttachment* attachment) const override;
  TransformAttachment* AttachmentAt(uint8_t index) const override;

 private:
  AttachmentProvider* slots_[kAttachmentSlots] = {};
  int32_t count_ = 0;
};

// The session's table of attachment providers, one for the process (made
// at first use, gone at exit): replication names the attachment an entity
// hangs from by its slot here, and the parent-table objects scripts hand
// to the transform components carry it.
AttachmentSlotTable& SessionAttachmentSlots();

struct SyncedTransform {
  Matrix4 local;
  AttachmentProvider* provider = nullptr;
  AttachmentSlotTable* slotTable = nullptr;
  // The owning object's change marker pair, reset by CopyTransformState.
  int32_t changeA = 0;
  int32_t changeB = 0;
  // Told (old target, new target) when the followed target changes.
  Callable<void(const void*, const void*)> onTargetChanged;

  // local x the provider's unscaled attachment matrix when it evaluates,
  // else local.
  Matrix4 GetWorldMatrix() const;
  // Without a provider local = world; with one, world x inverse(attachment)
  // when it evaluates and inverts, else local stays.
  void SetWorldMatrix(const Matrix4& world);
  Float3 GetWorldTranslation() const { return GetWorldMatrix().GetTranslation(); }
  void SetWorldTranslation(const Float3& t);
  void SetWorldRotation(const Quaternion& rotation);
  void SetLocalTranslation(const Float3& t) { local.SetTranslation(t); }
  void SetLocalAndProvider(const Matrix4& m, AttachmentProvider* p) {
    local = m;
    provider = p;
  }
  void SetLocalAndSlot(const Matrix4& m, uint8_t index);
  void SetLocalFromTransformAndSlot(const TrsTransform& transform, uint8_t index);
  void SetSlotTable(AttachmentSlotTable* table) { slotTable = table; }
  // 255 without a provider or when the table does not hold it.
  uint8_t GetSlotIndex() const;

  static void CopyTransformState(SyncedTransform* dst, const SyncedTransform& src);
  static void CopyTransformStateQuiet(SyncedTransform* dst, const SyncedTransform& src);
  static void AssignTransformState(SyncedTransform* dst, const SyncedTransform& src, bool notify);
  // Same provider and local translations closer than the tolerance.
  static bool TransformsNearlyEqual(const SyncedTransform& a, const SyncedTransform& b, float tolerance);
  // A line for dumps: the slot, the attachment's and the local translation
  // when the provider's attachment evaluates, else the local translation.
  static constexpr int32_t kStateTextSize = 128;
  void FormatTransformState(char (&out)[kStateTextSize]) const;

  // From the entity: with resolveProvider the provider of its parent's
  // target; local = the entity's local matrix with a provider, else its
  // world matrix.
  void ReadFromEntity(const Entity& entity, bool resolveProvider);
  // Makes the entity's parent match the provider, keeping its world matrix.
  void SyncEntityAttachment(Entity* entity);
  // Mode 0 moves the entity to the world translation, mode 1 to the whole
  // world matrix; with move it is teleported after its parent is synced.
  void ApplyToEntity(Entity* entity, int32_t mode, bool move);
  void AttachByMatch(Entity* entity, const uint8_t* key);

 private:
  const void* Target() const;
};

}  // namespace engine
