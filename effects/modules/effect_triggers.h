#pragma once
// Timed effect triggers: a part of an object that watches the animation its
// object plays and starts, restarts or stops the object's named effects
// when the time of the animation's first layer passes the triggers' times.
// Every trigger part is run by one object update job (the program's
// object-list job) after the entity worlds and after the effect lists'
// updates, so the effects it switches are not being updated meanwhile.
#include <atomic>
#include <cstdint>

#include "core/objects/object_part.h"

namespace engine {
class ObjectListJob;
}

namespace engine {

class EffectTriggerSettings;

// Whether a trigger at `at` fires for a layer that moved from `previous`
// to `time`: forwards p <= e < t, backwards t < e <= p, and a trigger at 0
// while the time stays 0.
bool TimedTriggerFires(bool reverse, float previous, float time, float at);

class EffectTriggerObject : public RefHolderBase {
 public:
  // Joins the update job with the next frame preparation.
  EffectTriggerObject();
  // Leaves the job at once (waiting for a running update, dropping a
  // posted addition), so the job never runs a freed object.
  ~EffectTriggerObject() override;

  static RefHolderBase* CreatePart(PartList* list, ClassDesc* classDesc, PartEntry* entry);
  const EffectTriggerSettings* Settings() const;

  // The job's work: reads layer 0 of the owner's animation player and
  // switches the owner's named effects.
  void Update();
  static void UpdateItem(void*, void* object) { static_cast<EffectTriggerObject*>(object)->Update(); }

  // Triggers fired by the last update.
  int32_t LastFired() const { return lastFired_.load(std::memory_order_relaxed); }
  // Triggers fired by all updates so far.
  int64_t TotalFired() const { return totalFired_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> lastFired_{0};
  std::atomic<int64_t> totalFired_{0};
};

// Registers the trigger part type in the module class descriptor and makes
// the update job (kept for the rest of the process). Always true.
bool InitEffectTriggerModule();
ObjectListJob* GetEffectTriggerJob();

}  // namespace engine
