/*
 * Keeps an array of provider pointers addressed by 8-bit index and converts each entity's matrix
 * between world space and the space of its provider's attachment. SyncedTransform stores the
 * provider pointer, not the index, so an index is resolved when the state is set and searched for
 * again when it is asked for. Reading from an entity picks the provider first and then the matrix
 * that fits it; applying to an entity settles the parent first and then writes the world matrix.
 * Neither the table nor the transform deletes a provider, so a provider must outlive the pointers
 * kept to it.
 */
#include "net/replication/attachment_slots.h"

#include <cstdio>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "engine/log.h"

namespace engine {

namespace {

constexpr LogSite kDumpLine(1, "net", "{}");

// The attachment's matrix without its scale, when it evaluates.
bool AttachmentMatrix(const AttachmentProvider* provider, Matrix4* out) {
  // A missing provider, a provider without an attachment and an attachment that does not evaluate
  // all end as false, so callers have one failure case to handle.
  TransformAttachment* attachment = provider != nullptr ? provider->Attachment() : nullptr;
  if (attachment == nullptr || !attachment->Evaluate(out)) return false;
  out->RemoveScale();
  return true;
}

}  // namespace

// The first non-null of parent entity, target object and node wins, so an attachment with a parent
// entity is identified by that entity even if it has a node too. The pointer's type is lost; the
// code here only compares it or hands it to onTargetChanged.
const void* AttachmentTarget(const TransformAttachment* attachment) {
  if (attachment == nullptr) return nullptr;
  if (const Entity* entity = attachment->GetParentEntity()) return entity;
  if (const CompositeObject* object = attachment->GetTargetObject()) return object;
  return attachment->GetNode();
}

// --- Slot table ---------------------------------------------------------------

AttachmentSlotTable& SessionAttachmentSlots() {
  static AttachmentSlotTable table;
  return table;
}

bool AttachmentSlotTable::SetSlot(uint8_t index, AttachmentProvider* provider) {
  if (index >= kAttachmentSlots) return false;
  // Growing the table nulls the gap: on an empty table, index 5 sets slots 0 to 4 to null and
  // makes the count 6. Slots below count_ can therefore be null, and the scans have to allow for
  // it.
  if (index >= count_) {
    for (int32_t i = count_; i < index; ++i) slots_[i] = nullptr;
    count_ = index + 1;
  }
  slots_[index] = provider;
  return true;
}

void AttachmentSlotTable::ClearSlot(uint8_t index) {
  if (index >= count_) return;
  slots_[index] = nullptr;
  // A cleared slot in the middle stays as a null gap, because moving later providers down would
  // change the indexes that name them. Only nulls at the end shorten the count: with slots 0 and 3
  // filled, clearing 3 takes it from 4 to 1.
  TrimSlots();
}

void AttachmentSlotTable::TrimSlots() {
  while (count_ > 0 && slots_[count_ - 1] == nullptr) --count_;
}

uint8_t AttachmentSlotTable::IndexOfProvider(const AttachmentProvider* provider) const {
  if (provider == nullptr) return kNoSlot;
  for (int32_t i = 0; i < count_; ++i) {
    if (slots_[i] == provider) return static_cast<uint8_t>(i);
  }
  return kNoSlot;
}

uint8_t AttachmentSlotTable::FindSlotOfTarget(const void* target) const {
  if (target == nullptr) return kNoSlot;
  for (int32_t i = 0; i < count_; ++i) {
    // Targets are compared rather than attachments, so another attachment following the same
    // entity still finds the slot. If two providers share a target, the lower index wins.
    TransformAttachment* attachment = slots_[i] != nullptr ? slots_[i]->Attachment() : nullptr;
    if (attachment != nullptr && AttachmentTarget(attachment) == target) return static_cast<uint8_t>(i);
  }
  return kNoSlot;
}

AttachmentProvider* AttachmentSlotTable::FindProviderOfTarget(const void* target) const {
  // A miss gives kNoSlot, 255, which GetSlot turns into null because the count cannot exceed 254.
  return GetSlot(FindSlotOfTarget(target));
}

const void* AttachmentSlotTable::GetTargetOfSlot(uint8_t index) const {
  const AttachmentProvider* provider = GetSlot(index);
  return provider != nullptr ? AttachmentTarget(provider->Attachment()) : nullptr;
}

AttachmentProvider* AttachmentSlotTable::FindProviderMatching(const Entity* entity, const uint8_t* key) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (slots_[i] != nullptr && slots_[i]->Matches(entity, key)) return slots_[i];
  }
  return nullptr;
}

void AttachmentSlotTable::DumpSlotTable(const char* name) const {
  char line[160];
  // snprintf cuts a long name to fit the 160 bytes and still terminates the line.
  std::snprintf(line, sizeof line, "attachment slots of %s:", name);
  kDumpLine.Log({line});
  for (int32_t i = count_ - 1; i >= 0; --i) {
    if (slots_[i] == nullptr) continue;
    std::snprintf(line, sizeof line, "  %d: %s", i, slots_[i]->Describe());
    kDumpLine.Log({line});
  }
  std::snprintf(line, sizeof line, "end of attachment slots of %s", name);
  kDumpLine.Log({line});
}

uint8_t AttachmentSlotTable::IndexOf(const TransformAttachment* attachment) const {
  if (attachment == nullptr) return kNoSlot;
  for (int32_t i = 0; i < count_; ++i) {
    // Compares the attachment pointer itself, unlike FindSlotOfTarget, so a second attachment on
    // the same entity is not found through the first one's slot.
    if (slots_[i] != nullptr && slots_[i]->Attachment() == attachment) return static_cast<uint8_t>(i);
  }
  return kNoSlot;
}

TransformAttachment* AttachmentSlotTable::AttachmentAt(uint8_t index) const {
  const AttachmentProvider* provider = GetSlot(index);
  return provider != nullptr ? provider->Attachment() : nullptr;
}

// --- Transform state ------------------------------------------------------------

Matrix4 SyncedTransform::GetWorldMatrix() const {
  Matrix4 attachment;
  if (!AttachmentMatrix(provider, &attachment)) return local;
  Matrix4 world;
  // Local goes on the left, so SetWorldMatrix has to put the inverse on the right to undo it.
  Matrix4::Multiply(&world, local, attachment);
  return world;
}

void SyncedTransform::SetWorldMatrix(const Matrix4& world) {
  if (provider == nullptr) {
    local = world;
    return;
  }
  Matrix4 attachment;
  Matrix4 inverse;
  if (AttachmentMatrix(provider, &attachment) && Matrix4::Invert(&inverse, attachment)) {
    Matrix4::Multiply(&local, world, inverse);
  }
}

void SyncedTransform::SetWorldTranslation(const Float3& t) {
  // Goes through the whole world matrix so that only the translation is replaced. With an
  // attachment translated by (10, 0, 0) and not rotated, a world target of (12, 0, 0) leaves a
  // local translation of (2, 0, 0).
  Matrix4 world = GetWorldMatrix();
  world.SetTranslation(t);
  SetWorldMatrix(world);
}

void SyncedTransform::SetWorldRotation(const Quaternion& rotation) {
  // The new world matrix is built from rotation and translation alone, so a scale in the earlier
  // one is not carried over.
  SetWorldMatrix(Matrix4::FromQuaternionTranslation(rotation, GetWorldTranslation()));
}

void SyncedTransform::SetLocalAndSlot(const Matrix4& m, uint8_t index) {
  local = m;
  // An empty slot, an index past the count and a missing table all leave the provider null, and m
  // then counts as a world matrix.
  provider = slotTable != nullptr && index != kNoSlot ? slotTable->GetSlot(index) : nullptr;
}

void SyncedTransform::SetLocalFromTransformAndSlot(const TrsTransform& transform, uint8_t index) {
  SetLocalAndSlot(transform.ToMatrix(), index);
}

void SyncedTransform::FormatTransformState(char (&out)[kStateTextSize]) const {
  const Float3 l = local.GetTranslation();
  Matrix4 attachment;
  if (AttachmentMatrix(provider, &attachment)) {
    const Float3 a = attachment.GetTranslation();
    // The slot prints as 255 when the attachment evaluates but slotTable is null or does not hold
    // the provider.
    std::snprintf(out, sizeof out, "slot %d at (%.3f, %.3f, %.3f), local (%.3f, %.3f, %.3f)", GetSlotIndex(), a.x, a.y,
                  a.z, l.x, l.y, l.z);
  } else {
    std::snprintf(out, sizeof out, "local (%.3f, %.3f, %.3f)", l.x, l.y, l.z);
  }
}

uint8_t SyncedTransform::GetSlotIndex() const {
  return provider != nullptr && slotTable != nullptr ? slotTable->IndexOfProvider(provider) : kNoSlot;
}

const void* SyncedTransform::Target() const {
  return provider != nullptr ? AttachmentTarget(provider->Attachment()) : nullptr;
}

void SyncedTransform::CopyTransformState(SyncedTransform* dst, const SyncedTransform& src) {
  dst->changeA = 0;
  dst->changeB = 0;
  CopyTransformStateQuiet(dst, src);
}

// The change markers and onTargetChanged stay as dst has them, and dst's callback is not called.
void SyncedTransform::CopyTransformStateQuiet(SyncedTransform* dst, const SyncedTransform& src) {
  dst->local = src.local;
  dst->provider = src.provider;
  dst->slotTable = src.slotTable;
}

void SyncedTransform::AssignTransformState(SyncedTransform* dst, const SyncedTransform& src, bool notify) {
  // Taken before the copy overwrites the provider. Providers following the same target compare
  // equal here, so swapping one for the other makes no call.
  const void* before = dst->Target();
  CopyTransformStateQuiet(dst, src);
  const void* after = dst->Target();
  if (notify && before != after && dst->onTargetChanged) dst->onTargetChanged(before, after);
}

bool SyncedTransform::TransformsNearlyEqual(const SyncedTransform& a, const SyncedTransform& b, float tolerance) {
  if (a.provider != b.provider) return false;
  const Float3 p = a.local.GetTranslation();
  const Float3 q = b.local.GetTranslation();
  const float dx = p.x - q.x;
  const float dy = p.y - q.y;
  const float dz = p.z - q.z;
  // The comparison is strict and on squares: an offset of (3, 4, 0) gives 25, which passes a
  // tolerance of 5.1 but not of 5, and a tolerance of 0 rejects even identical transforms.
  // Rotation and scale are not looked at.
  return dx * dx + dy * dy + dz * dz < tolerance * tolerance;
}

void SyncedTransform::ReadFromEntity(const Entity& entity, bool resolveProvider) {
  // Without a table no slot can name the parent: a provider kept from
  // before would pair the entity's local matrix with a parent it may not have.
  if (resolveProvider) {
    provider = slotTable != nullptr
                   ? slotTable->FindProviderOfTarget(AttachmentTarget(entity.ParentAttachmentRef().Get()))
                   : nullptr;
  }
  // With resolveProvider false, the provider already held decides which matrix is taken, so it
  // must still stand for the entity's parent.
  local = provider != nullptr ? entity.LocalMatrix() : entity.WorldMatrix();
}

void SyncedTransform::SyncEntityAttachment(Entity* entity) {
  // Read before the parent changes and written back afterwards, since the same local matrix under
  // another parent would put the entity elsewhere.
  const Matrix4 world = entity->WorldMatrix();
  const void* before = AttachmentTarget(entity->ParentAttachmentRef().Get());
  TransformAttachment* wanted = provider != nullptr ? provider->Attachment() : nullptr;
  if (wanted != nullptr) {
    // An entity already following the wanted target is not attached again, even if its attachment
    // is a different object from the provider's.
    if (AttachmentTarget(wanted) != before) entity->Attach(wanted, false);
  } else {
    entity->ClearParentAttachment();
  }
  entity->SetWorldMatrix(world);
  const void* after = AttachmentTarget(entity->ParentAttachmentRef().Get());
  if (before != after && onTargetChanged) onTargetChanged(before, after);
}

void SyncedTransform::ApplyToEntity(Entity* entity, int32_t mode, bool move) {
  // Mode 0 replaces only the translation in this copy and so keeps the entity's rotation and
  // scale. A mode other than 0 or 1 writes the entity's own world matrix back.
  Matrix4 world = entity->WorldMatrix();
  if (move) SyncEntityAttachment(entity);
  if (mode == 0) {
    world.SetTranslation(GetWorldTranslation());
  } else if (mode == 1) {
    world = GetWorldMatrix();
  }
  if (move) {
    entity->MoveTo(world, 1);
  } else {
    entity->SetWorldMatrix(world);
  }
}

void SyncedTransform::AttachByMatch(Entity* entity, const uint8_t* key) {
  provider = slotTable != nullptr ? slotTable->FindProviderMatching(entity, key) : nullptr;
  SyncEntityAttachment(entity);
}

}  // namespace engine
