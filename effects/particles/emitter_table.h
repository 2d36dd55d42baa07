#pragma once
// The 6,000-slot table of live emitter instances and the pending table new
// instances wait in until the frame's prepare step places them; the
// per-slot frame step; the render load the spawn factors follow.
#include <cstdint>
#include <vector>

#include "effects/particles/emitter_instance.h"

namespace engine {

class EmitterTable {
 public:
  static constexpr int32_t Capacity = 6000;

  EmitterTable() = default;
  ~EmitterTable() { Clear(); }
  EmitterTable(const EmitterTable&) = delete;
  EmitterTable& operator=(const EmitterTable&) = delete;

  // Takes a reference for the pending table; false when it holds 6,000.
  bool AddPending(EmitterInstance* instance);
  // Places the pending instances in free slots, in order (a circular search
  // from a cursor); from the first that finds none on, every pending
  // instance's owner replays. Then the pending references are released.
  // Instances that the replays make wait for the next placement.
  void RegisterPending();
  // Frees the instance's slot (the table's count dropped), sets its slot
  // index to -1, then drops the caller's count and nulls the pointer.
  void ReleaseSlot(EmitterInstance*& instance);
  // Every live instance of that owner and those settings is marked released.
  void MarkEmittersOf(const EffectInstance* owner, const EmitterSettings* settings);
  // The frame step of one slot (see the source); `worker` picks the draw
  // lists. An empty slot or a weak instance costs one read and one
  // comparison here, so a sparse table is passed over quickly.
  void UpdateSlot(int32_t index, const ParticleViewSet& views, float dt, int32_t worker) {
    EmitterInstance* e = At(index);
    if (e == nullptr || e->scale < ParticleEps) return;
    UpdateOccupiedSlot(index, e, views, dt, worker);
  }
  // UpdateSlot over [first, end), clamped to the table: one pass that reads
  // the slot pointers in order and passes empty and weak slots inline.
  void UpdateSlotRange(int32_t first, int32_t end, const ParticleViewSet& views, float dt, int32_t worker) {
    if (first < 0) first = 0;
    if (end > Capacity) end = Capacity;
    EmitterInstance* const* slots = slots_;
    for (int32_t index = first; index < end; ++index) {
      EmitterInstance* e = slots[index];
      if (e == nullptr || e->scale < ParticleEps) continue;
      UpdateOccupiedSlot(index, e, views, dt, worker);
    }
  }
  // Releases every instance of both tables.
  void Clear();
  // The world reset: pending references go; every live instance loses its
  // particles; released ones, and those only the table holds, leave it and
  // mark their children released, which leave in a later pass.
  void ResetForWorld();

  EmitterInstance* At(int32_t index) const {
    return index >= 0 && index < Capacity ? slots_[index] : nullptr;
  }
  int32_t PendingCount() const { return static_cast<int32_t>(pending_.size()); }
  int32_t LiveCount() const;

 private:
  void Drop(int32_t index);
  void UpdateOccupiedSlot(int32_t index, EmitterInstance* e, const ParticleViewSet& views, float dt, int32_t worker);

  EmitterInstance* slots_[Capacity] = {};
  int32_t cursor_ = 0;
  std::vector<EmitterInstance*> pending_;
};
// The 6,000 emitter slots are this table.
using EmitterSlots = EmitterTable;

EmitterTable& GetEmitterTable();

// Makes an emitter instance for one emitter entry of an effect: only when
// the settings emit or have children and the pending table has room. The
// instance is seeded (with a seed), initialized, put in the pending table,
// and returned with a reference for the caller (the owner's list).
EmitterInstance* CreateEmitterInstance(EffectInstance* owner, EmitterSettings* settings, std::string_view name,
                                       ModelInstance* model, const int32_t* seed);

// The same without the settings test (the particle systems decide which
// descriptors get an instance); null when the pending table is full.
EmitterInstance* CreatePendingEmitter(EffectInstance* owner, EmitterSettings* settings, std::string_view name,
                                      ModelInstance* model, const int32_t* seed);

// The render load frame rendering publishes each frame.
float GetParticleRenderLoad();
void SetParticleRenderLoad(float load);

}  // namespace engine
