// The object-list job with cost measurement (the cost-balanced item job)
// over 10,000 items on 1 to 8 worker instances (one
// round per iteration, the work a little arithmetic of uneven cost per
// item; the time should fall as workers are added), and Rebalance of 10,000
// measured entries next to std::sort of the same costs (within 1.5x); and a
// round with a few expensive items beside the replicated job's equal split.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "core/jobs/object_list_job.h"
#include "bench_jobs.h"
#include "engine/log.h"
#include "engine/thread.h"

namespace {

using namespace engine;

struct Item {
  int32_t rounds;
  float value;
};

void Work(void*, void* target) {
  auto* item = static_cast<Item*>(target);
  float v = item->value;
  for (int32_t i = 0; i < item->rounds; ++i) v = v * 1.0001f + 0.5f;
  item->value = v;
}

void RunRound(ObjectListJob& job) {
  job.ApplyPending();
  CoreJobNode done;
  bench::RunInstancesAndWait(job, done);
}

void BM_CostBalancedRound(benchmark::State& state) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  SetProcessorCountOverride(8);
  CreateThreadPools();
  const int32_t workers = static_cast<int32_t>(state.range(0));
  std::vector<Item> items(10000);
  std::mt19937 random(3);
  for (Item& item : items) item = Item{static_cast<int32_t>(50 + random() % 400), 1.0f};
  {
    ObjectListJob job("bench cost job", &Work, nullptr, workers);
    job.measureCost = 1;
    for (Item& item : items) job.Add(&item, false);
    RunRound(job);  // the first round measures
    for (auto _ : state) RunRound(job);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
    state.counters["workers"] = job.InstanceCount();
  }
  StopJobSystem();
  DestroyThreadPools();
  SetProcessorCountOverride(0);
  SetLogLevelLimit(logLimit);
}
BENCHMARK(BM_CostBalancedRound)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 100,000 tiny items (a few additions each) on 1 or 8 workers, with cost
// measurement off and on: the 8-worker round should be at least 6x the
// 1-worker one, and measuring should add under 5%.
void TinyWork(void*, void* target) {
  auto* item = static_cast<Item*>(target);
  float v = item->value;
  for (int32_t i = 0; i < 8; ++i) v = v * 1.0001f + 0.5f;
  item->value = v;
}

void BM_TinyItems(benchmark::State& state) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  SetProcessorCountOverride(8);
  CreateThreadPools();
  const int32_t workers = static_cast<int32_t>(state.range(0));
  std::vector<Item> items(100000, Item{8, 1.0f});
  {
    ObjectListJob job("bench tiny items", &TinyWork, nullptr, workers);
    job.measureCost = static_cast<uint8_t>(state.range(1));
    for (Item& item : items) job.Add(&item, false);
    RunRound(job);
    RunRound(job);
    for (auto _ : state) RunRound(job);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
    state.counters["workers"] = job.InstanceCount();
  }
  StopJobSystem();
  DestroyThreadPools();
  SetProcessorCountOverride(0);
  SetLogLevelLimit(logLimit);
}
BENCHMARK(BM_TinyItems)
    ->ArgNames({"workers", "measure"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// 10,000 items of about a microsecond each, of which 16 neighbours cost a
// hundred times as much, on 8 workers: the cost-balanced job (measured:
// expensive items first and alone in their batches) against a plain
// replicated job that cuts the indices into equal runs.
std::vector<Item> SkewedItems() {
  std::vector<Item> items(10000, Item{300, 1.0f});
  for (size_t i = 0; i < 16; ++i) items[2000 + i].rounds = 30000;
  return items;
}

class EqualSplitJob final : public ReplicatedJob {
 public:
  EqualSplitJob(std::vector<Item>* items, int32_t workers) : ReplicatedJob("bench equal split", workers), items_(items) {}
  int32_t TotalCount() override { return static_cast<int32_t>(items_->size()); }
  void RunItem(int32_t index) override { Work(nullptr, &(*items_)[static_cast<size_t>(index)]); }

 private:
  std::vector<Item>* items_;
};

template <bool Balanced>
void BM_SkewedRound(benchmark::State& state) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  SetProcessorCountOverride(8);
  CreateThreadPools();
  std::vector<Item> items = SkewedItems();
  {
    if constexpr (Balanced) {
      ObjectListJob job("bench balanced", &Work, nullptr, 8);
      job.measureCost = 1;
      for (Item& item : items) job.Add(&item, false);
      RunRound(job);  // the first rounds measure
      RunRound(job);
      for (auto _ : state) RunRound(job);
    } else {
      EqualSplitJob job(&items, 8);
      CoreJobNode done;
      for (auto _ : state) {
        job.ResetCounters();
        bench::RunInstancesAndWait(job, done);
      }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
  }
  StopJobSystem();
  DestroyThreadPools();
  SetProcessorCountOverride(0);
  SetLogLevelLimit(logLimit);
}
BENCHMARK_TEMPLATE(BM_SkewedRound, true)->Name("BM_SkewedRound/balanced")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SkewedRound, false)->Name("BM_SkewedRound/equal_split")->UseRealTime()->Unit(benchmark::kMicrosecond);

std::vector<float> Costs() {
  std::vector<float> costs(10000);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> cost(0.0f, 0.01f);
  for (float& c : costs) c = cost(random);
  return costs;
}

void BM_Rebalance(benchmark::State& state) {
  const std::vector<float> costs = Costs();
  std::vector<Item> items(costs.size());
  ObjectListJob job("bench rebalance", &Work, nullptr, 1);
  job.measureCost = 1;
  for (Item& item : items) job.Add(&item, false);
  job.ApplyPending();
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 0; i < job.GetCount(); ++i) ArrayAt<ObjectListJob::Entry>(job.active, i).cost = costs[static_cast<size_t>(i)];
    state.ResumeTiming();
    job.Rebalance();
  }
}
BENCHMARK(BM_Rebalance)->Unit(benchmark::kMicrosecond);

void BM_StdSortOfCosts(benchmark::State& state) {
  const std::vector<float> costs = Costs();
  std::vector<float> work(costs.size());
  for (auto _ : state) {
    state.PauseTiming();
    work = costs;
    state.ResumeTiming();
    std::sort(work.begin(), work.end(), [](float a, float b) { return a > b; });
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_StdSortOfCosts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
