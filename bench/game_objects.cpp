// The game-object module's chained u32 map against std::unordered_map:
// 100,000 keys, finds after warm-up (no allocation on the find path).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <utility>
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

// The lookup order: the keys shuffled, so that neither map is read in the
// order its nodes were allocated.
std::vector<uint32_t> Shuffled(std::vector<uint32_t> keys) {
  uint32_t x = 88172645u;
  for (size_t i = keys.size() - 1; i > 0; --i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    std::swap(keys[i], keys[x % (i + 1)]);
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
  const std::vector<uint32_t> order = Shuffled(keys);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.Find(order[i]));
    i = i + 1 == keys.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_ChainedMapFind);

void BM_UnorderedMapFind(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  std::unordered_map<uint32_t, U32Entry> map;
  for (uint32_t k : keys) map[k].extra = static_cast<int32_t>(k);
  const std::vector<uint32_t> order = Shuffled(keys);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(order[i]));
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

#include "gameobjects/game_object.h"

namespace {

class BenchComponent : public GameComponentDescriptor {};
DescriptorBase* NewBenchComponent() { return new BenchComponent; }
RefHolderBase* NewBenchPart(PartList*, ClassDesc*, PartEntry*) { return new RefHolderBase; }

// 10,000 objects of a three-component type created, then destroyed and
// purged (no script class: the native side only).
void BM_CreateAndDestroyObjects(benchmark::State& state) {
  auto* type = new ObjectType;
  for (const char* name : {"BenchA", "BenchB", "BenchC"}) {
    PropertyDesc* p = RegisterComponentType(nullptr, name, "bench", {&NewBenchComponent, nullptr, nullptr, nullptr});
    p->createPart = &NewBenchPart;
    auto* d = static_cast<BenchComponent*>(p->create());
    d->typeRecord = p;
    type->components.Add(name, d);
    CountedObject::Release(d);
  }
  type->Resolve();
  GameObjectRegistry& registry = GetObjectRegistry();
  for (auto _ : state) {
    ObjectCreateParams params;
    for (int32_t i = 0; i < 10000; ++i) CreateObject(type, params);
    for (int32_t i = 0; i < registry.Count(); ++i) registry.DestroyNow(registry.At(i));
    registry.PurgeDestroyed();
  }
  CountedObject::Release(type);
}
BENCHMARK(BM_CreateAndDestroyObjects)->Unit(benchmark::kMillisecond);

}  // namespace
