/*
 * Keeps a table of counted objects and the particle state as function-local statics, and empties
 * each on request, giving its references back before the slots or count are cleared.
 */
#include "effects/runtime/world_effects.h"

#include <cstring>

namespace engine {

EffectTable* GetGlobalEffectTable() {
  static EffectTable table;
  return &table;
}

void ReleaseEffectTable(EffectTable* table) {
  if (table == nullptr) return;
  for (CountedObject*& entry : table->entries) {
    CountedObject::Release(entry);
    entry = nullptr;
  }
}

ParticleWorldState& GetParticleWorldState() {
  static ParticleWorldState state;
  return state;
}

void ResetParticleWorldState() {
  ParticleWorldState& state = GetParticleWorldState();
  for (int32_t i = 0; i < state.pending.count; ++i) CountedObject::Release(ArrayAt<CountedObject*>(state.pending, i));
  // Only the count drops; the array's storage stays for the next world.
  state.pending.count = 0;
  state.instances.count = 0;
  std::memset(state.lookup, 0, sizeof(state.lookup));
  ++state.resets;
}

}  // namespace engine
