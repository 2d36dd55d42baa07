// The effect request queue: 10,000 requests a frame submitted deferred,
// drained into the ring and served (area requests on a live target object),
// counting the engine allocator's and the heap's allocations per frame once
// the queue is warm (both should be 0); and the candidates' nearest-first
// sort, SortByKeyAscending of 100 elements next to std::sort on the same
// keys, with their ratio.
#include <benchmark/benchmark.h>

#include "heap_counter.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "core/objects/object_types.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_registries.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/gameplay_sort.h"
#include "engine/memory.h"

namespace {

using namespace engine;
using namespace engine::gameplay;

constexpr int RequestsPerFrame = 10000;

void BM_RequestFrame(benchmark::State& state) {
  RegisterRequestRecordTypes();
  const MemberDesc* type = GetEffectRequestClassDesc()->FindType(AreaDefinition::TypeName);
  DescriptorRef definition = CountedRef::Adopt(CreateRecord(type));
  dynamic_cast<AreaDefinition*>(RecordOf(definition))->radius = 5.0f;
  CompositeObject target;
  EffectRequest request;
  request.position = {0.0f, 0.0f, 0.0f};
  request.target.SetObject(&target);
  request.target.x = 1.0f;

  EffectRequestQueue queue;
  EffectRequestQueue* before = GetRequestQueue();
  SetRequestQueue(&queue);
  auto frame = [&] {
    for (int i = 0; i < RequestsPerFrame; ++i) SubmitEffectRequest(definition, request, true);
    queue.Run();
  };
  frame();  // warm: the pending array and the ring reach their size
  const int64_t engineBefore = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = HeapAllocationCount();
  int64_t served = 0;
  for (auto _ : state) {
    frame();
    served += queue.LastServed();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["engine_allocs_per_frame"] =
      static_cast<double>(GetAllocationStats().totalAllocations - engineBefore) / frames;
  state.counters["heap_allocs_per_frame"] = static_cast<double>(HeapAllocationCount() - heapBefore) / frames;
  state.counters["served_per_frame"] = static_cast<double>(served) / frames;
  SetRequestQueue(before);
  if (served != static_cast<int64_t>(state.iterations()) * RequestsPerFrame) state.SkipWithError("not all served");
}
BENCHMARK(BM_RequestFrame)->Unit(benchmark::kMicrosecond);

// Both sorts on the same 100 keys in one run; the ratio is the module's
// sort time over std::sort's.
void BM_SortByKeyAscendingVsStdSort(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> keys(0.0f, 100.0f);
  std::vector<KeyedElement> source(100);
  for (KeyedElement& e : source) e.cost = keys(random);
  std::vector<KeyedElement> a(source.size()), b(source.size());
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    a = source;
    b = source;
    const auto t0 = Clock::now();
    SortByKeyAscending(a.data(), a.data() + a.size());
    const auto t1 = Clock::now();
    std::sort(b.begin(), b.end(), [](const KeyedElement& x, const KeyedElement& y) { return x.cost < y.cost; });
    const auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].cost != b[i].cost) state.SkipWithError("the sorts disagree");
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ours_ns"] = std::chrono::duration<double, std::nano>(ours).count() / iterations;
  state.counters["std_sort_ns"] = std::chrono::duration<double, std::nano>(theirs).count() / iterations;
  state.counters["ratio"] = std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(theirs).count();
}
BENCHMARK(BM_SortByKeyAscendingVsStdSort);

}  // namespace
