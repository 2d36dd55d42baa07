#include "engine/jobs/parallel_ranges.h"

#include <algorithm>
#include <thread>

#include "engine/jobs/core_job.h"

namespace engine {

struct ParallelRanges::Run_ {
  // Raised when a run closes: a task of an earlier run finds it moved on.
  std::atomic<uint64_t> round{0};
  // Tasks of the current run inside Drain.
  std::atomic<int32_t> inside{0};
  std::atomic<int32_t> next{0};
  int32_t count = 0;
  int32_t grain = 1;
  RangeWork run = nullptr;
  const void* work = nullptr;

  // Takes ranges until none is left.
  void Drain(int32_t slot) {
    for (;;) {
      const int32_t begin = next.fetch_add(grain, std::memory_order_relaxed);
      if (begin >= count) return;
      run(work, slot, begin, std::min(begin + grain, count));
    }
  }
};

// One worker's part of one run, deleted by the pool once it has run.
struct ParallelRanges::Task final : CoreJobNode {
  Task(std::shared_ptr<Run_> run, uint64_t round, int32_t slot) : run(std::move(run)), round(round), slot(slot) {
    deleteAfterRun = 1;
  }
  void Run() override {
    Run_& r = *run;
    if (r.round.load() != round) return;
    r.inside.fetch_add(1);
    // The calling thread closes the round before it counts who is inside:
    // a task that entered after that leaves without touching the work.
    if (r.round.load() == round) r.Drain(slot);
    r.inside.fetch_sub(1);
  }
  std::shared_ptr<Run_> run;
  uint64_t round;
  int32_t slot;
};

ParallelRanges::ParallelRanges() : run_(std::make_shared<Run_>()) {}

ParallelRanges::~ParallelRanges() = default;

void ParallelRanges::SetPool(ThreadPool* pool) {
  pool_ = pool;
  slots_ = pool != nullptr ? std::max(pool->GetWorkerCount(), 1) : 1;
}

void ParallelRanges::Run(int32_t count, int32_t grain, RangeWork run, const void* work) {
  Start(count, grain, run, work, false);
  Finish();
}

void ParallelRanges::Start(int32_t count, int32_t grain, RangeWork run, const void* work, bool everyWorker) {
  started_ = false;
  if (count <= 0) return;
  grain = std::max(grain, 1);
  const int32_t ranges = (count + grain - 1) / grain;
  // The calling thread takes a worker's place unless it goes off to other
  // work first.
  const int32_t workers = everyWorker && pool_ != nullptr ? pool_->GetWorkerCount() : slots_ - 1;
  const int32_t helpers = engaged_ && slots_ > 1 ? std::min(workers, ranges - (everyWorker ? 0 : 1)) : 0;
  Run_& r = *run_;
  r.count = count;
  r.grain = grain;
  r.run = run;
  r.work = work;
  started_ = true;
  inline_ = helpers <= 0;
  if (inline_) return;
  r.next.store(0, std::memory_order_relaxed);
  const uint64_t round = r.round.load() + 1;
  r.round.store(round);
  CoreJobNode* nodes[64];
  int32_t queued = 0;
  for (int32_t slot = 1; slot <= helpers; ++slot) {
    nodes[queued++] = new Task(run_, round, slot);
    if (queued == 64 || slot == helpers) {
      pool_->SubmitAll(nodes, queued);
      queued = 0;
    }
  }
}

void ParallelRanges::Finish() {
  if (!started_) return;
  started_ = false;
  Run_& r = *run_;
  if (inline_) {
    inline_ = false;
    r.run(r.work, 0, 0, r.count);
    return;
  }
  r.Drain(0);
  // Every range is taken: close the round, then wait for the tasks still
  // running theirs.
  const uint64_t round = r.round.load();
  r.round.store(round + 1);
  while (r.inside.load() != 0) std::this_thread::yield();
}

}  // namespace engine
