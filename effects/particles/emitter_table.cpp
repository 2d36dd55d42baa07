/*
 * Holds emitter instances in a fixed array of slots, fed by a pending list that new instances join
 * first. CreatePendingEmitter builds an instance and queues it, RegisterPending later moves it
 * into a free slot, and UpdateOccupiedSlot then steps it or drops it. The pending list and the
 * slots each hold a counted reference of their own, apart from the creator's. An instance
 * therefore stays valid until the last of them lets go, and its tableSlot must match the slot that
 * holds it.
 */
#include "effects/particles/emitter_table.h"

#include <new>

#include "effects/runtime/effect_instance.h"
#include "effects/runtime/particle_module.h"

namespace engine {

// The particle module's load factor, which the frame renderer sets.
float GetParticleRenderLoad() { return ParticleModule::GetLoadFactor(); }
void SetParticleRenderLoad(float load) { ParticleModule::SetLoadFactor(load); }

bool EmitterTable::AddPending(EmitterInstance* instance) {
  // A refused instance gains no reference, so the caller's count is unchanged on false.
  if (instance == nullptr || PendingCount() >= Capacity) return false;
  instance->AddRef();
  pending_.push_back(instance);
  return true;
}

void EmitterTable::RegisterPending() {
  // Taken out first: a replay makes new pending instances.
  std::vector<EmitterInstance*> pending;
  pending.swap(pending_);
  bool full = false;
  for (EmitterInstance* instance : pending) {
    // An instance without an owner gets no slot and has nobody to replay it; it only loses its
    // pending reference below.
    if (instance->owner == nullptr) continue;
    if (!full) {
      int32_t found = -1;
      for (int32_t step = 0; step < Capacity; ++step) {
        // The search starts after the last slot filled and wraps: with the cursor at Capacity - 1,
        // step 1 looks at index 0.
        const int32_t index = (cursor_ + step) % Capacity;
        if (slots_[index] == nullptr) {
          found = index;
          break;
        }
      }
      if (found >= 0) {
        instance->AddRef();
        slots_[found] = instance;
        instance->tableSlot = found;
        cursor_ = (found + 1) % Capacity;
        continue;
      }
      // One failed scan covers every slot, so the remaining instances skip the search and go
      // straight to their owners' replay.
      full = true;
    }
    instance->owner->Replay();
  }
  // Released only now, so that each instance outlives the replays above; a placed one lives on
  // through its slot's reference.
  for (EmitterInstance* instance : pending) EmitterInstance::Release(instance);
}

// Gives up the caller's reference and, if the slot still holds this instance, the table's too. The
// caller's is released last because tableSlot is written after the table's has gone.
void EmitterTable::ReleaseSlot(EmitterInstance*& instance) {
  if (instance == nullptr) return;
  EmitterInstance* held = instance;
  instance = nullptr;
  const int32_t slot = held->tableSlot;
  if (slot >= 0 && slot < Capacity && slots_[slot] == held) {
    slots_[slot] = nullptr;
    EmitterInstance::Release(held);
  }
  held->tableSlot = -1;
  EmitterInstance::Release(held);
}

// Only sets the flag; the slot itself is emptied by the instance's next update or by
// ResetForWorld.
void EmitterTable::MarkEmittersOf(const EffectInstance* owner, const EmitterSettings* settings) {
  for (EmitterInstance* e : slots_) {
    if (e != nullptr && e->owner == owner && e->settings == settings) e->stateFlags |= EmitterReleased;
  }
}

void EmitterTable::Drop(int32_t index) {
  EmitterInstance* instance = slots_[index];
  slots_[index] = nullptr;
  if (instance == nullptr) return;
  instance->tableSlot = -1;
  EmitterInstance::Release(instance);
}

void EmitterTable::UpdateOccupiedSlot(int32_t index, EmitterInstance* e, const ParticleViewSet& views, float dt,
                                      int32_t worker) {
  EffectInstance* owner = e->owner;
  // A count of 1 means that only the table still holds the emitter. A stopping owner's emitter
  // stays until its last particle is gone.
  if ((e->stateFlags & EmitterReleased) != 0 || e->RefCount() == 1 || owner == nullptr ||
      ((owner->state & EffectStopping) != 0 && e->particles.Count() == 0)) {
    Drop(index);
    return;
  }
  // Tested after the drop conditions, so a released child still leaves its slot here.
  if ((e->stateFlags & EmitterChild) != 0) return;  // its parent updates it
  if ((e->stateFlags & EmitterResetRequested) != 0) e->ClearParticles();
  if (owner->TestModeFlags(-1)) return;  // the owner is hidden for all reasons
  // From here on dt is emitter time: a step of 0.02 with an owner factor of 0.5 and a timeScale of
  // 3 becomes 0.03.
  dt = dt * OwnerFactor(owner, true) * e->settings->timeScale;
  e->RefreshRenderState();
  if (e->failed != 0) return;
  e->previousPosition = e->position;
  e->previousVelocity = e->velocity;
  if ((e->emitFlags & EmitEmitting) != 0 || e->particles.Count() > 0) {
    if ((e->emitFlags & EmitSnap) != 0) {
      e->emitFlags |= EmitSnapping;
      e->UpdateTransform(true, false, false);
      // Taken again after the forced transform, so the jump to the new place does not count as
      // movement.
      e->previousPosition = e->position;
      e->emitFlags &= static_cast<uint16_t>(~EmitSnap);
    }
    if (e->settings->inheritVelocity) {
      // A step of 0 or less measures nothing.
      e->velocity = dt > 0.0f ? (e->position - e->previousPosition) * (1.0f / dt) : Float3{};
    }
    e->UpdateTransform(e->settings->followPosition, e->settings->followAxis, e->settings->interpolationSource);
  }
  e->UpdateEmission(views, dt);
  int32_t spawned = 0;
  if ((e->emitFlags & EmitEmitting) != 0) {
    spawned = e->ComputeSpawnCount(dt);
    if (spawned > 0) {
      e->Spawn(spawned, views, dt, 1.0f);
      e->emitFlags |= EmitSpawned;
    }
  } else {
    // An emitting step that spawns nothing leaves EmitSpawned as it was; only a step without
    // emission clears it.
    e->emitFlags &= static_cast<uint16_t>(~EmitSpawned);
  }
  e->emitFlags &= static_cast<uint16_t>(~EmitSnapping);
  e->PrepareViews(views, dt, worker);
  e->NotifyListeners(spawned);
  e->emitFlags &= static_cast<uint16_t>(~EmitFirstFrame);
  e->emitterTime += dt;
}

void EmitterTable::Clear() {
  for (int32_t i = 0; i < Capacity; ++i) Drop(i);
  std::vector<EmitterInstance*> pending;
  pending.swap(pending_);
  for (EmitterInstance* instance : pending) EmitterInstance::Release(instance);
  cursor_ = 0;
}

void EmitterTable::ResetForWorld() {
  std::vector<EmitterInstance*> pending;
  pending.swap(pending_);
  for (EmitterInstance* instance : pending) EmitterInstance::Release(instance);
  // Repeats until a pass marks no new child. With a released parent in slot 5 and its child in
  // slot 2, the first pass has gone by the child before marking it, and the second drops it.
  // Children already marked do not count, so the loop ends.
  bool marked = true;
  while (marked) {
    marked = false;
    for (int32_t i = 0; i < Capacity; ++i) {
      EmitterInstance* e = slots_[i];
      if (e == nullptr) continue;
      // Emitters that keep their slot lose their particle storage too.
      e->particles.FreeStorage();
      if ((e->stateFlags & EmitterReleased) == 0 && e->RefCount() != 1) continue;
      for (int32_t c = 0; c < e->eventChildCount; ++c) {
        if ((e->eventChildren[c]->stateFlags & EmitterReleased) == 0) marked = true;
        e->eventChildren[c]->stateFlags |= EmitterReleased;
      }
      for (int32_t c = 0; c < e->continuousChildCount; ++c) {
        if ((e->continuousChildren[c]->stateFlags & EmitterReleased) == 0) marked = true;
        e->continuousChildren[c]->stateFlags |= EmitterReleased;
      }
      Drop(i);
    }
  }
}

int32_t EmitterTable::LiveCount() const {
  int32_t live = 0;
  for (EmitterInstance* slot : slots_) live += slot != nullptr ? 1 : 0;
  return live;
}

EmitterTable& GetEmitterTable() {
  static EmitterTable* table = new EmitterTable();  // lives for the process: emitters may outlive statics
  return *table;
}

EmitterInstance* CreateEmitterInstance(EffectInstance* owner, EmitterSettings* settings, std::string_view name,
                                       ModelInstance* model, const int32_t* seed) {
  if (settings == nullptr || !(settings->emits || settings->HasChildren())) return nullptr;
  return CreatePendingEmitter(owner, settings, name, model, seed);
}

// Unlike CreateEmitterInstance, accepts settings that neither emit nor have children. Returns null
// for null settings, a full pending list or failed allocation.
EmitterInstance* CreatePendingEmitter(EffectInstance* owner, EmitterSettings* settings, std::string_view name,
                                      ModelInstance* model, const int32_t* seed) {
  if (settings == nullptr) return nullptr;
  EmitterTable& table = GetEmitterTable();
  if (table.PendingCount() >= EmitterTable::Capacity) return nullptr;
  EmitterInstance* instance = nullptr;
  try {
    instance = new EmitterInstance();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (seed != nullptr) instance->SetSeed(seed);
  instance->owner = owner;
  instance->settings = settings;
  instance->name = name;
  // Runs once seed, owner, settings and name are in place, so it can rely on them.
  instance->Initialize(model);
  table.AddPending(instance);
  return instance;
}

}  // namespace engine
