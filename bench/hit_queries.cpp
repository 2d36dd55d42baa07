// Sorting of query hits and keyed records on 10,000 elements beside
// std::sort of the same elements (SortHits within 1.5x, SortKeyedRecords
// within 1.2x), and 10,000 deferred rays run by the deferred query job on 1
// and 8 workers (the run's time should fall as workers are added).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench_jobs.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"
#include "engine/thread.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/deferred_queries.h"
#include "script/utility/hit_sort.h"
#include "script/utility/query_filter.h"
#include "script/utility/query_functions.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_promise.h"
#include "script/values/script_vector.h"

namespace {

using namespace engine;

// Times in-place sorts and a batch of deferred physics rays. The sorting benchmarks pass a seeded
// array and a sort call to SortRounds, which sorts a new copy in each iteration. The ray benchmark
// builds a script VM and a physics world, then in each iteration defers its rays, prepares and
// runs the job, and resolves the results. Its setup points engine globals at local objects, so the
// teardown must run before those locals go out of scope.
constexpr int32_t kCount = 10000;

// The fixed seed yields the same distances on each call, so both hit sorts start from identical
// input.
std::vector<phx::RayHit> RandomHits() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> distance(0.0f, 1000.0f);
  std::vector<phx::RayHit> hits(kCount);
  for (phx::RayHit& h : hits) {
    h.hit = true;
    h.distance = distance(random);
  }
  return hits;
}

// The last value is the record's position, 0 to 9,999, so two records with equal keys still
// differ.
std::vector<script::KeyedRecord> RandomRecords() {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> key(-100.0f, 1000.0f);
  std::vector<script::KeyedRecord> records(kCount);
  int32_t i = 0;
  for (script::KeyedRecord& r : records) r = script::KeyedRecord{nullptr, key(random), i++};
  return records;
}

// The copy is needed because the sort works in place: without it, every round after the first
// would time already sorted input. Pausing the timer keeps the copy out of the result.
template <class T, class Sort>
void SortRounds(benchmark::State& state, const std::vector<T>& source, Sort sort) {
  // Declared outside the loop so that later copies reuse its storage.
  std::vector<T> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = source;
    state.ResumeTiming();
    sort(work);
    benchmark::DoNotOptimize(work.data());
  }
  // Counts kCount items per round whatever the size of `source`, so a source of another length
  // would report a wrong rate.
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_SortHits(benchmark::State& state) {
  SortRounds(state, RandomHits(),
             [](std::vector<phx::RayHit>& v) { script::SortHits(v.data(), v.data() + v.size()); });
}
void BM_StdSortHits(benchmark::State& state) {
  SortRounds(state, RandomHits(),
             [](std::vector<phx::RayHit>& v) { std::sort(v.begin(), v.end(), script::HitDistanceOrder{}); });
}
void BM_SortKeyedRecords(benchmark::State& state) {
  SortRounds(state, RandomRecords(), [](std::vector<script::KeyedRecord>& v) {
    script::SortKeyedRecords(v.data(), v.data() + v.size());
  });
}
void BM_StdSortKeyedRecords(benchmark::State& state) {
  SortRounds(state, RandomRecords(),
             [](std::vector<script::KeyedRecord>& v) { std::sort(v.begin(), v.end(), CostOrder{}); });
}
BENCHMARK(BM_SortHits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortHits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortKeyedRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortKeyedRecords)->Unit(benchmark::kMicrosecond);

// 10,000 rays down at a floor among 64 spheres; the timed part is the job's
// preparation and its run on the workers.
void BM_DeferredRays(benchmark::State& state) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  // The override is 8 for both arguments and is set before the pools are created. What varies
  // between rows is the count given to CreateDeferredQueryJob.
  SetProcessorCountOverride(8);
  CreateThreadPools();
  {
    // The VM comes first in this block so that it is destroyed last, after the environment and the
    // script references declared below it.
    ScriptVm vm;
    ScriptEnvironment environment(&vm);
    ScriptEnvironment* previous = SetScriptEnvironment(&environment);
    ClassRef vectorClass = vm.CreateClass("Vector3"), promiseClass = vm.CreateClass("Promise");
    ClassRef hitClass = vm.CreateClass("HitRecord"), filterClass = vm.CreateClass("QueryFilter");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    SetScriptPromiseCallbacks(promiseClass.Get());
    SetScriptPromiseClass(promiseClass.Get());
    script::LoadHitRecordClass(hitClass.Get());
    script::LoadQueryFilterClass(filterClass.Get());
    phx::World world(phx::WorldDesc{}, phx::WorldVersion);
    phx::AddStaticPlane(&world, {0, 0, 0}, {0, 1, 0});
    // An 8 by 8 grid at height 2 with a spacing of 3: i = 10 lands at x = 6, z = 3, and the last
    // sphere at x = 21, z = 21.
    for (int32_t i = 0; i < 64; ++i) phx::AddStaticSphere(&world, {static_cast<float>(i % 8) * 3, 2, static_cast<float>(i / 8) * 3}, 0.5f);
    phx::QueryWorld query(&world);
    script::SetSceneQueryWorld(&query);
    script::CreateDeferredQueryJob(static_cast<int32_t>(state.range(0)));
    script::DeferredQueryJob& job = *script::GetDeferredQueryJob();
    ScriptRef filter;
    script::NewQueryFilterObject(&filter);
    ScriptRef down, promise;
    NewScriptVector3({0, -1, 0}, &down);
    std::vector<ScriptRef> origins;
    for (int32_t i = 0; i < kCount; ++i) {
      ScriptRef o;
      // Origins form a 100 by 100 grid at height 10 with steps of 0.25: i = 250 gives x = 12.5, z
      // = 0.5. The grid reaches 24.75, so it spans all the sphere centres, and the floor lies 10
      // below, within the 20 passed to DeferRay.
      NewScriptVector3({static_cast<float>(i % 100) * 0.25f, 10, static_cast<float>(i / 100) * 0.25f}, &o);
      origins.push_back(o);
    }
    CoreJobNode done;
    for (auto _ : state) {
      state.PauseTiming();
      for (const ScriptRef& o : origins) script::DeferRay(o, down, 20, filter, &promise);
      state.ResumeTiming();
      // Runs after the whole batch is deferred and before the job's instances start.
      job.PrepareFrame();
      bench::RunInstancesAndWait(job, done);
      // Resolving belongs to every iteration, before the next batch is deferred, but its cost is
      // kept out of the result.
      state.PauseTiming();
      script::ResolveDeferredQueries();
      state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    state.counters["workers"] = job.InstanceCount();
    script::DestroyDeferredQueryJob();
    // The global points at the local `query`, so it is cleared before that object is destroyed.
    script::SetSceneQueryWorld(nullptr);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    // These references are dropped while the script classes are still set.
    promise.Reset();
    filter.Reset();
    script::ForgetHitRecordClass();
    script::ForgetFilterClasses();
    SetScriptPromiseClass(nullptr);
    SetScriptVectorClass(nullptr);
    // `environment` is local, so the global must not keep pointing at it after the block.
    SetScriptEnvironment(previous);
  }
  StopJobSystem();
  DestroyThreadPools();
  SetProcessorCountOverride(0);
  SetLogLevelLimit(logLimit);
}
// Wall time is what shows the scaling, as CPU time of the benchmark thread would miss work done on
// the pool's threads.
BENCHMARK(BM_DeferredRays)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
