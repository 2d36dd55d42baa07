/*
 * Passes hits and keyed records to the engine's sort, each with its own order; the Range forms
 * treat `last` as part of the range, unlike the `end` of the other two.
 */
#include "script/utility/hit_sort.h"

namespace script {

void SortHits(engine::phx::RayHit* first, engine::phx::RayHit* end) {
  engine::SortElements(first, end, HitDistanceOrder{});
}

void SortKeyedRecords(KeyedRecord* first, KeyedRecord* end) { engine::SortByCost(first, end); }

void SortHitsRange(engine::phx::RayHit* first, engine::phx::RayHit* last, int32_t depth) {
  engine::SortRange(first, last, HitDistanceOrder{}, depth);
}

void SortKeyedRecordsRange(KeyedRecord* first, KeyedRecord* last, int32_t depth) {
  engine::SortRange(first, last, engine::CostOrder{}, depth);
}

}  // namespace script
