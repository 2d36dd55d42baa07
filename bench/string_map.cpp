// The engine's string-keyed map against std::unordered_map<std::string,
// void*>: lookups of 10,000 present keys, and a steady churn of erase
// and re-insert over a filled map. The churn reports the node blocks the
// engine map made during the timed loop (0: every node came from its free
// list).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/hash_map.h"

namespace {

constexpr int32_t kKeyCount = 10000;

// The list is built on the first call and never changes afterwards. Its strings therefore keep
// their addresses, which both maps store as values.
const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    out.reserve(kKeyCount);
    char text[48];
    for (int32_t i = 0; i < kKeyCount; ++i) {
      // Key 100 becomes "objects/level_0003/item_100", since 100 % 97 is 3. The trailing i makes
      // each key unique while the long prefixes repeat. The longest text has 28 characters and
      // fits the buffer.
      std::snprintf(text, sizeof(text), "objects/level_%04d/item_%d", i % 97, i);
      out.emplace_back(text);
    }
    return out;
  }();
  return keys;
}

void FillEngine(engine::EngineStringMap& map) {
  for (const std::string& key : Keys()) map.InsertOrAssign(engine::EngineString(key), const_cast<std::string*>(&key));
}

void FillStd(std::unordered_map<std::string, void*>& map) {
  // The const_cast is there only because the map holds void*. The strings are not written through
  // it.
  for (const std::string& key : Keys()) map[key] = const_cast<std::string*>(&key);
}

void BM_EngineStringMapFind(benchmark::State& state) {
  engine::EngineStringMap map;
  FillEngine(map);
  for (auto _ : state) {
    uintptr_t sum = 0;
    // The result is dereferenced without a null test, which relies on FillEngine having inserted
    // every key. The sum gives the lookups a use, so they can't be optimised away.
    for (const std::string& key : Keys()) sum += reinterpret_cast<uintptr_t>(*map.FindValue(std::string_view(key)));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_EngineStringMapFind);

void BM_StdUnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::string, void*> map;
  FillStd(map);
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (const std::string& key : Keys()) sum += reinterpret_cast<uintptr_t>(map.find(key)->second);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_StdUnorderedMapFind);

void BM_EngineStringMapChurn(benchmark::State& state) {
  engine::EngineStringMap map;
  FillEngine(map);
  const std::vector<std::string>& keys = Keys();
  // The engine strings are made before the loop, so the churn does not time their conversion from
  // std::string.
  std::vector<engine::EngineString> engineKeys(keys.begin(), keys.end());
  // Taken after the fill, so that the counter below shows only blocks added by the churn.
  const int32_t blocks = map.Pool().ChunkCount();
  for (auto _ : state) {
    for (int32_t i = 0; i < kKeyCount; ++i) {
      // Each erase is followed at once by an insert of the same key, so the map is back at 10,000
      // entries after every step.
      map.EraseKey(engineKeys[i].View());
      map.InsertOrAssign(engineKeys[i], nullptr);
    }
  }
  state.counters["new_node_blocks"] = static_cast<double>(map.Pool().ChunkCount() - blocks);
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_EngineStringMapChurn);

void BM_StdUnorderedMapChurn(benchmark::State& state) {
  std::unordered_map<std::string, void*> map;
  FillStd(map);
  const std::vector<std::string>& keys = Keys();
  for (auto _ : state) {
    for (int32_t i = 0; i < kKeyCount; ++i) {
      map.erase(keys[i]);
      // The key was just erased, so operator[] has to insert a new entry here.
      map[keys[i]] = nullptr;
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_StdUnorderedMapChurn);

}  // namespace
