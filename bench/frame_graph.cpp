// The cost of the frame itself. BM_FrameGraphFloor ticks frames whose nodes
// do nothing: list nodes of the worker class and indexed nodes handed to the
// frame scheduler, reset, prepared, linked, submitted and waited for at the
// barriers by 8 workers every frame (items_per_second is nodes per second;
// the 0/0 case is the bare barrier sequence). BM_ReplicatedJobScaling runs a
// replicated job over 100,000 tiny items with 1 to 8 workers, one instance
// per worker, with the default batch limit of 10 and with 1,000
// (items_per_second is items per second).
#include <benchmark/benchmark.h>

#include "bench_jobs.h"

#include <memory>
#include <vector>

#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/replicated_job.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"

namespace {

using namespace engine;

// The job system with `workers` workers for the length of a benchmark.
class JobSystemScope {
 public:
  explicit JobSystemScope(int32_t workers) {
    SetLogLevelLimit(4);  // no per-frame log lines
    MaxFrameRate.SetValue(0.0f);
    JobWorkerThreads.SetValue(workers);
    StartJobSystem();
  }
  ~JobSystemScope() {
    StopJobSystem();
    JobWorkerThreads.SetValue(0);
  }
};

void BM_FrameGraphFloor(benchmark::State& state) {
  const int listNodes = static_cast<int>(state.range(0));
  const int indexedNodes = static_cast<int>(state.range(1));
  JobSystemScope jobs(8);
  std::vector<std::unique_ptr<JobNode>> list;
  std::vector<std::unique_ptr<IndexedJobNode>> indexed;
  for (int i = 0; i < listNodes; ++i) list.push_back(std::make_unique<JobNode>(nullptr, 1, false));
  for (int i = 0; i < indexedNodes; ++i) {
    indexed.push_back(std::make_unique<IndexedJobNode>());
    GetFrameScheduler().AddIndexedNode(indexed.back().get());
  }
  TickFrame();  // takes the indexed nodes in
  for (auto _ : state) TickFrame();
  state.SetItemsProcessed(state.iterations() * (listNodes + indexedNodes));
  state.counters["workers"] = WorkerPool->GetWorkerCount();
  for (auto& node : indexed) node->MarkPendingIfIndexed();
  TickFrame();
}
BENCHMARK(BM_FrameGraphFloor)
    ->Args({500, 5000})
    ->Args({0, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

constexpr int32_t kItems = 100000;

class TinyItemsJob : public ReplicatedJob {
 public:
  TinyItemsJob() : ReplicatedJob("tiny items", -1), values(kItems, 0) {}
  int32_t TotalCount() override { return kItems; }
  void RunItem(int32_t index) override { values[static_cast<size_t>(index)] += index; }
  std::vector<int64_t> values;
};

void BM_ReplicatedJobScaling(benchmark::State& state) {
  JobSystemScope jobs(static_cast<int32_t>(state.range(0)));
  TinyItemsJob job;
  job.batchLimit = static_cast<int32_t>(state.range(1));
  CoreJobNode done;
  for (auto _ : state) {
    job.ResetCounters();
    bench::RunInstancesAndWait(job, done);
  }
  benchmark::DoNotOptimize(job.values.data());
  state.SetItemsProcessed(state.iterations() * kItems);
  state.counters["workers"] = WorkerPool->GetWorkerCount();
  state.counters["instances"] = job.InstanceCount();
}
BENCHMARK(BM_ReplicatedJobScaling)
    ->ArgsProduct({benchmark::CreateDenseRange(1, 8, 1), {10, 1000}})
    ->ArgNames({"workers", "batchLimit"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
