// Containers and clocks of the network fields:
//   - the integer map of pointers against std::unordered_map, the same
//     100,000 keys inserted and then found, in one run; the counter reports
//     the time ratio ours / std (goal: at most 1.5);
//   - a tick of the synced clock over 1,000 timed values; the counter
//     reports the heap allocations per tick (goal: none).
#include <benchmark/benchmark.h>

#include "heap_counter.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "net/replication/timed_fields.h"
#include "net/support/net_maps.h"
#include "net/transport/transport_clock.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

std::vector<uint32_t> Keys() {
  std::vector<uint32_t> keys(100000);
  std::mt19937 random(7);
  for (uint32_t& k : keys) k = random();
  return keys;
}

template <class Fn>
double Seconds(Fn&& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_IntPointerMapAgainstUnorderedMap(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  double ours = 0;
  double theirs = 0;
  uintptr_t sink = 0;
  for (auto _ : state) {
    ours += Seconds([&] {
      IntPointerMap map;
      for (uint32_t k : keys) map.InsertOrAssign(k, reinterpret_cast<void*>(static_cast<uintptr_t>(k)));
      for (uint32_t k : keys) sink += reinterpret_cast<uintptr_t>(*map.FindValue(k));
    });
    theirs += Seconds([&] {
      std::unordered_map<uint32_t, void*> map;
      for (uint32_t k : keys) map[k] = reinterpret_cast<void*>(static_cast<uintptr_t>(k));
      for (uint32_t k : keys) sink += reinterpret_cast<uintptr_t>(map.find(k)->second);
    });
  }
  benchmark::DoNotOptimize(sink);
  state.counters["ratio_ours_to_std"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ours_ns_per_key"] = ours * 1e9 / (static_cast<double>(state.iterations()) * 2 * keys.size());
}
BENCHMARK(BM_IntPointerMapAgainstUnorderedMap)->Unit(benchmark::kMillisecond);

struct Value : TimedValue {
  void Configure(ReplicaListener*, int32_t) override {}
  void Advance(uint32_t estimate, uint32_t) override { last = estimate; }
  uint32_t last = 0;
};

void BM_ClockTickOverThousandValues(benchmark::State& state) {
  replication_settings::BufferTimeMs.SetValue(1000);
  ClockedFieldRegistry registry;
  std::vector<Value> values(1000);
  for (int32_t i = 0; i < 1000; ++i) registry.Subscribe(i, 0, 50, &values[static_cast<size_t>(i)]);
  uint32_t t = 1000;
  int32_t clock = 5000;
  int64_t allocations = 0;
  for (auto _ : state) {
    registry.AddSample(t += 50);
    SetNetClock(clock += 50);
    const int64_t before = HeapAllocationCount();
    registry.Tick();
    allocations += HeapAllocationCount() - before;
  }
  benchmark::DoNotOptimize(values.back().last);
  state.counters["allocations_per_tick"] =
      static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  replication_settings::BufferTimeMs.SetValue(0);
  SetNetClock(0);
}
BENCHMARK(BM_ClockTickOverThousandValues);

}  // namespace
