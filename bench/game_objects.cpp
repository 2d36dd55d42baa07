// The game-object module's chained u32 map against std::unordered_map:
// 100,000 keys, finds after warm-up (no allocation on the find path).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gameobjects/keyed_containers.h"

namespace {

using namespace engine;

constexpr uint32_t KeyCount = 100000;

std::vector<uint32_t> Keys() {
  std::vector<uint32_t> keys(KeyCount);
  uint32_t x = 2463534242u;
  for (uint32_t& k : keys) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    k = x;
  }
  return keys;
}

void BM_ChainedMapFind(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  U32EntryMap map;
  for (uint32_t k : keys) {
    U32Entry entry;
    entry.extra = static_cast<int32_t>(k);
    map.Insert(k, &entry);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.Find(keys[i]));
    i = i + 1 == keys.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_ChainedMapFind);

void BM_UnorderedMapFind(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  std::unordered_map<uint32_t, U32Entry> map;
  for (uint32_t k : keys) map[k].extra = static_cast<int32_t>(k);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[i]));
    i = i + 1 == keys.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_UnorderedMapFind);

// Insert and clear: after the first round the nodes come from the pool's
// free list and the buckets are kept.
void BM_ChainedMapRefill(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  U32ArrayMap map;
  for (auto _ : state) {
    for (uint32_t k : keys) {
      EngineArray none;
      map.Assign(k, &none);
    }
    map.Clear();
  }
}
BENCHMARK(BM_ChainedMapRefill);

}  // namespace
