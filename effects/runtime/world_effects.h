#pragma once
// What a world unload clears of the effects: the global table of counted
// effect objects and the particle runtime's per-world state (its pending
// queue, its instance list and its five lookup tables).
#include <cstdint>

#include "engine/array.h"
#include "engine/weak_ref.h"

namespace engine {

struct EffectTable {
  static constexpr int32_t Slots = 2048;
  CountedObject* entries[Slots] = {};
};
EffectTable* GetGlobalEffectTable();
// Releases every entry (an object whose count falls below 1 is deleted)
// and empties its slot.
void ReleaseEffectTable(EffectTable* table);

struct ParticleWorldState {
  static constexpr int32_t Tables = 5;
  static constexpr int32_t TableSlots = 256;
  EngineArray pending;    // CountedObject*, released by the flush
  EngineArray instances;  // void*, not owned
  uint32_t lookup[Tables][TableSlots] = {};
  int32_t resets = 0;
};
ParticleWorldState& GetParticleWorldState();
// Flushes the pending queue, empties the instance list, clears the lookup
// tables and counts the reset.
void ResetParticleWorldState();

}  // namespace engine
