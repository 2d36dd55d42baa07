// Throughput of the core job engine on trivial nodes, next to a plain
// mutex-and-condition-variable task queue doing the same work with the same
// number of threads. Each iteration links and runs 10,000 nodes, either as
// one chain (every node waits for the previous one) or as a fan-out from one
// root to 10,000 nodes joined by one node; items_per_second is nodes per
// second of wall-clock time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/jobs/core_job.h"
#include "engine/thread.h"

#include "bench_jobs.h"

namespace {

using engine::CoreJobNode;
using engine::ThreadPool;

constexpr int kNodes = 10000;

// The worker pool's size rule: the processor count clamped to 3..8.
int WorkerThreads() { return std::clamp(engine::GetLogicalProcessorCount(), 3, 8); }

ThreadPool& Workers() {
  static ThreadPool pool("bench-workers", static_cast<uint32_t>(WorkerThreads()), 0, 16384, 262144, 0, false);
  return pool;
}

struct TrivialNode : CoreJobNode {
  void Run() override { benchmark::DoNotOptimize(++runs); }
  int64_t runs = 0;
};

void BM_JobChain(benchmark::State& state) {
  ThreadPool& pool = Workers();
  auto nodes = std::make_unique<TrivialNode[]>(kNodes);
  for (auto _ : state) {
    for (int i = 0; i < kNodes; ++i) nodes[i].Reset();
    for (int i = 1; i < kNodes; ++i) CoreJobNode::AddDependency(&nodes[i], &nodes[i - 1]);
    for (int i = 0; i < kNodes; ++i) pool.Submit(&nodes[i]);
    pool.WaitForNode(&nodes[kNodes - 1], 0);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
  state.counters["threads"] = pool.GetWorkerCount();
}
BENCHMARK(BM_JobChain)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_JobFanOutFanIn(benchmark::State& state) {
  ThreadPool& pool = Workers();
  auto leaves = std::make_unique<engine::bench::CountingNode[]>(kNodes);
  engine::bench::CountingNode root;
  engine::bench::CountingNode join;
  for (auto _ : state) engine::bench::RunFanOut(pool, root, leaves.get(), kNodes, join);
  state.SetItemsProcessed(state.iterations() * kNodes);
  state.counters["threads"] = pool.GetWorkerCount();
}
BENCHMARK(BM_JobFanOutFanIn)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The plain version: one deque under one mutex, workers sleeping on one
// condition variable, tasks with an atomic count of unfinished
// prerequisites and a vector of dependents, released by whichever thread
// finishes their last prerequisite; the caller sleeps on a second condition
// variable until the last task is done.

struct PlainTask {
  std::atomic<int32_t> pending{0};
  std::vector<PlainTask*> dependents;
  int64_t runs = 0;
  bool signalsDone = false;
};

class PlainQueue {
 public:
  explicit PlainQueue(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { WorkerLoop(); });
  }
  ~PlainQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void Push(PlainTask* task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(task);
    }
    wake_.notify_one();
  }

  void Arm() {
    std::lock_guard<std::mutex> lock(doneMutex_);
    done_ = false;
  }
  void WaitDone() {
    std::unique_lock<std::mutex> lock(doneMutex_);
    doneWake_.wait(lock, [this] { return done_; });
  }
  int Threads() const { return static_cast<int>(threads_.size()); }

 private:
  void WorkerLoop() {
    for (;;) {
      PlainTask* task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = queue_.front();
        queue_.pop_front();
      }
      benchmark::DoNotOptimize(++task->runs);
      for (PlainTask* next : task->dependents) {
        if (next->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Push(next);
      }
      if (task->signalsDone) {
        {
          std::lock_guard<std::mutex> lock(doneMutex_);
          done_ = true;
        }
        doneWake_.notify_all();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<PlainTask*> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
  std::mutex doneMutex_;
  std::condition_variable doneWake_;
  bool done_ = false;
};

PlainQueue& Plain() {
  static PlainQueue queue(WorkerThreads());
  return queue;
}

void BM_PlainChain(benchmark::State& state) {
  PlainQueue& queue = Plain();
  std::vector<PlainTask> tasks(kNodes);
  for (auto _ : state) {
    for (int i = 0; i < kNodes; ++i) {
      tasks[i].dependents.clear();
      tasks[i].pending.store(i == 0 ? 0 : 1, std::memory_order_relaxed);
      tasks[i].signalsDone = i == kNodes - 1;
    }
    for (int i = 1; i < kNodes; ++i) tasks[i - 1].dependents.push_back(&tasks[i]);
    queue.Arm();
    queue.Push(&tasks[0]);
    queue.WaitDone();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
  state.counters["threads"] = queue.Threads();
}
BENCHMARK(BM_PlainChain)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainFanOutFanIn(benchmark::State& state) {
  PlainQueue& queue = Plain();
  std::vector<PlainTask> leaves(kNodes);
  PlainTask root;
  PlainTask join;
  for (auto _ : state) {
    root.dependents.clear();
    join.dependents.clear();
    join.pending.store(kNodes, std::memory_order_relaxed);
    join.signalsDone = true;
    for (int i = 0; i < kNodes; ++i) {
      leaves[i].dependents.clear();
      leaves[i].dependents.push_back(&join);
      leaves[i].pending.store(1, std::memory_order_relaxed);
      root.dependents.push_back(&leaves[i]);
    }
    queue.Arm();
    queue.Push(&root);
    queue.WaitDone();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
  state.counters["threads"] = queue.Threads();
}
BENCHMARK(BM_PlainFanOutFanIn)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
