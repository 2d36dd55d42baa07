#pragma once
// The two orders the library sorts in place with the engine's sort: physics
// hits by ascending distance, and keyed records with negative (or NaN) keys
// first, then keys >= 0 from the largest down. Neither sort is stable.
#include <cstdint>

#include "platform/physics/physics_engine.h"
#include "script/shared/sort.h"

namespace script {

// An 8-byte first field, the float key and a 32-bit field.
using KeyedRecord = engine::CostRecord<void>;
static_assert(sizeof(KeyedRecord) == 16, "keyed records are 16 bytes");

struct HitDistanceOrder {
  bool operator()(const engine::phx::RayHit& a, const engine::phx::RayHit& b) const {
    return a.GetDistance() < b.GetDistance();
  }
};

void SortHits(engine::phx::RayHit* first, engine::phx::RayHit* end);
void SortKeyedRecords(KeyedRecord* first, KeyedRecord* end);
// The range sort of [first, last] with a given depth budget (1 heap-sorts
// at once).
void SortHitsRange(engine::phx::RayHit* first, engine::phx::RayHit* last, int32_t depth);
void SortKeyedRecordsRange(KeyedRecord* first, KeyedRecord* last, int32_t depth);

}  // namespace script
