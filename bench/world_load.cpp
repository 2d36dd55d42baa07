// World loads and the 64-bit keyed map.
//   LoadUnload      a world of 1,000 spawn records in three levels (10
//                   roots, 90 children, 900 grandchildren) read from its
//                   file, built, started and unloaded, one world per
//                   iteration (no peer); items_per_second counts records.
//   U64MapFind      lookups of 10,000 present keys in the engine's U64Map,
//   StdMapFind      next to std::unordered_map<uint64_t, Bytes16>; the
//                   engine map should be at least as fast.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/hash_map.h"
#include "gameobjects/world/world_manager.h"

namespace {

constexpr int32_t kRecords = 1000;
constexpr int32_t kKeys = 10000;

std::string WorldFolder() {
  static const std::string folder = [] {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "world_load_bench";
    std::filesystem::create_directories(root / "worlds");
    std::ofstream out(root / "worlds" / "bench.wld");
    out << "{\"types\": [{\"name\": \"Crate\"}], \"objects\": [";
    for (int32_t i = 0; i < kRecords; ++i) {
      // 0..9 roots, 10..99 children of a root, the rest children of a child.
      const int32_t parent = i < 10 ? -1 : (i < 100 ? i % 10 : 10 + i % 90);
      out << (i == 0 ? "" : ",") << "{\"name\": \"o" << i << "\", \"type\": \"Crate\", \"parent\": " << parent
          << "}";
    }
    out << "]}";
    return root.string();
  }();
  return folder;
}

void LoadUnload(benchmark::State& state) {
  engine::StartWorldSetting.SetValue(WorldFolder() + "/worlds/bench");
  engine::WorldManager manager("bench", "worlds", nullptr, nullptr);
  manager.SetUp();
  for (auto _ : state) {
    engine::WorldLoadRequest request{engine::EngineString("bench"), engine::EngineString(), 0};
    if (!manager.LoadWithCompanionJob(&request) || manager.objectsBuilt != kRecords) {
      state.SkipWithError("the world did not load");
      break;
    }
    manager.UnloadWorld(false);
  }
  manager.Release();
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(LoadUnload)->Unit(benchmark::kMillisecond);

std::vector<uint64_t> Keys() {
  std::vector<uint64_t> keys(kKeys);
  uint64_t x = 0x9e3779b97f4a7c15ull;
  for (uint64_t& k : keys) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    k = x;
  }
  return keys;
}

void U64MapFind(benchmark::State& state) {
  const std::vector<uint64_t> keys = Keys();
  engine::U64Map map;
  for (uint64_t k : keys) map.InsertOrAssign(k, engine::Bytes16{});
  for (auto _ : state) {
    for (uint64_t k : keys) benchmark::DoNotOptimize(map.Find(k));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(U64MapFind);

void StdMapFind(benchmark::State& state) {
  const std::vector<uint64_t> keys = Keys();
  std::unordered_map<uint64_t, engine::Bytes16> map;
  for (uint64_t k : keys) map[k] = engine::Bytes16{};
  for (auto _ : state) {
    for (uint64_t k : keys) benchmark::DoNotOptimize(map.find(k));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(StdMapFind);

}  // namespace

