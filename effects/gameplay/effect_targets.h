#pragma once
// The runtime objects of the gameplay module's entries, parts of composite
// objects: the effect target (objects that carrying it can be reached by
// effect requests, with up to two aim points), the hit target of beams
// (its entity and size script objects) and the exposure component.
#include <cstdint>

#include "core/entity/transform_attachment.h"
#include "core/objects/object_part.h"
#include "core/reflection/type_key.h"

namespace engine::gameplay {

struct EffectRequestEvent;

// The entries' type keys: not set until the module start-up registers them.
TypeKey& EffectTargetTypeKey();
TypeKey& HitTargetTypeKey();
TypeKey& ExposureTypeKey();

class EffectTargetComponent final : public RefHolderBase {
 public:
  static constexpr int32_t AimPointSlots = 2;

  static RefHolderBase* CreatePart(PartList* list, ClassDesc* classDesc, PartEntry* entry);

  // Takes a count on the attachment into the next free slot; false (and
  // nothing kept) for null or when both slots are used.
  bool AddAimPoint(TransformAttachment* attachment);
  int32_t AimPointCount() const { return aimCount; }
  TransformAttachment* AimPoint(int32_t i) const {
    return i >= 0 && i < aimCount ? aimPoints[i].Get() : nullptr;
  }

  // Hands the event to the part's script object's OnEffectEvent: through the
  // VM's event queue when deferred, else at once. Nothing happens while the
  // script object is gone (null or destroyed); false then.
  bool Deliver(const EffectRequestEvent& event, bool deferred);

  AttachmentRef aimPoints[AimPointSlots];
  int32_t aimCount = 0;
};

// The part of a type on an object, null when it has none.
EffectTargetComponent* FindEffectTarget(const CompositeObject* object);

class HitTargetComponent final : public RefHolderBase {
 public:
  static RefHolderBase* CreatePart(PartList* list, ClassDesc* classDesc, PartEntry* entry);
  ScriptRef entityObject;
  ScriptRef sizeObject;
};

class ExposureComponent final : public RefHolderBase {
 public:
  static RefHolderBase* CreatePart(PartList* list, ClassDesc* classDesc, PartEntry* entry);
  // Posts the exposure to the part's script member OnExposure with the
  // source's script object; false (nothing posted) while the part's script
  // object is gone.
  bool ReportExposure(ScriptObject* source, float amount);
  uint8_t touched = 0;
  float exposureStart = -1.0f;
};

// Events handed on by Deliver (at once or queued) since the counter was
// last taken; the module's run report reads it once per frame.
int32_t TakeDeliveredEventCount();

}  // namespace engine::gameplay
