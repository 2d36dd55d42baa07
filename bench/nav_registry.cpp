// The object-list job over 100,000 trivial records on 8 workers, next to
// oneTBB's parallel_for over the same records in an arena of 8 threads, and
// the same job with cost measurement on. items_per_second is records per
// second; each iteration is one frame's run of the list.
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <benchmark/benchmark.h>

#include "bench_jobs.h"

#include <vector>

#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/object_list_job.h"
#include "core/jobs/thread_pools.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"

namespace {

using namespace engine;

constexpr int32_t kRecords = 100000;
constexpr int32_t kWorkers = 8;

struct Record {
  int64_t runs = 0;
};
// The increment is not atomic, so within a frame a record may go to one worker only.
void Touch(Record* record) { ++record->runs; }

class JobSystemScope {
 public:
  JobSystemScope() {
    SetLogLevelLimit(4);
    MaxFrameRate.SetValue(0.0f);
    // The count has to be set before StartJobSystem and goes back to 0 once the system runs.
    JobWorkerThreads.SetValue(kWorkers);
    StartJobSystem();
    JobWorkerThreads.SetValue(0);
  }
  ~JobSystemScope() {
    StopJobSystem();
    DestroyThreadPools();
  }
};

// The call returns only when the instances are done, so the next PrepareFrame cannot overlap
// running workers.
void RunFrame(ObjectRegistry<Record>& job, CoreJobNode& done) {
  job.PrepareFrame();
  bench::RunInstancesAndWait(job, done);
}

void Registry(benchmark::State& state, bool measure) {
  // Declared first, the job system is destroyed last, after the registry and its node.
  JobSystemScope jobs;
  std::vector<Record> records(kRecords);
  ObjectRegistry<Record> job(&Touch, "records", -1);
  // The registry is given addresses inside the vector, so records must not grow from here on.
  for (Record& r : records) job.Add(&r);
  job.measureCost = measure ? 1 : 0;
  CoreJobNode done;
  // One frame runs untimed, so first-run work stays out of the figures.
  RunFrame(job, done);
  for (auto _ : state) RunFrame(job, done);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["workers"] = job.InstanceCount();
}

void BM_RegistryFrame(benchmark::State& state) { Registry(state, false); }
void BM_RegistryFrameMeasured(benchmark::State& state) { Registry(state, true); }

void BM_TbbParallelFor(benchmark::State& state) {
  std::vector<Record> records(kRecords);
  std::vector<Record*> list;
  for (Record& r : records) list.push_back(&r);
  // The arena's eight include the calling thread.
  tbb::task_arena arena(kWorkers);
  for (auto _ : state) {
    arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<int32_t>(0, kRecords), [&](const tbb::blocked_range<int32_t>& range) {
        for (int32_t i = range.begin(); i != range.end(); ++i) Touch(list[static_cast<size_t>(i)]);
      });
    });
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Wall time is needed because much of the work runs on other threads, which the main thread's CPU
// time would miss.
BENCHMARK(BM_RegistryFrame)->UseRealTime();
BENCHMARK(BM_RegistryFrameMeasured)->UseRealTime();
BENCHMARK(BM_TbbParallelFor)->UseRealTime();

}  // namespace
