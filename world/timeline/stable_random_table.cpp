/*
 * Fills one static array from a fixed seed and serves lookups that wrap, so key 250 reads value
 * 50.
 */
#include "world/timeline/stable_random_table.h"

#include "engine/random.h"

namespace engine {

namespace {
float g_values[StableRandomTable::kCount];
}  // namespace

void StableRandomTable::Fill() {
  RandomGenerator generator(0);
  for (float& value : g_values) value = generator.NextFloat();
}

float StableRandomTable::Get(uint32_t key) { return g_values[key % kCount]; }

}  // namespace engine
