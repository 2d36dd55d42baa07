// The task queue against the standard form: 8 threads post while the main
// thread updates the queue, next to a std::mutex with a
// std::vector<std::function<void()>> doing the same work.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/task_queue.h"

namespace {

constexpr int kThreads = 8;
// With 8 threads this makes 80,000 tasks per iteration, the total at which the update loops stop.
constexpr int kPostsPerThread = 10000;

void BM_TaskQueuePostsWhileUpdating(benchmark::State& state) {
  for (auto _ : state) {
    engine::TaskQueue* queue = engine::TaskQueue::Create();
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        // Relaxed order is enough, because the counter passes no other data between threads.
        for (int i = 0; i < kPostsPerThread; ++i) queue->Post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
      });
    }
    float time = 0.0f;
    while (ran.load() < kThreads * kPostsPerThread) queue->Update(time += 1.0f / 60.0f);
    // All tasks have run by now, but a thread may still be returning from its last Post. Joining
    // before the release keeps the queue alive for it.
    for (std::thread& thread : threads) thread.join();
    engine::TaskQueue::Release(queue);
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kPostsPerThread);
}
BENCHMARK(BM_TaskQueuePostsWhileUpdating)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MutexVectorPostsWhileRunning(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kPostsPerThread; ++i) {
          std::lock_guard<std::mutex> lock(mutex);
          posted.emplace_back([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        }
      });
    }
    while (ran.load() < kThreads * kPostsPerThread) {
      // The lock is held while the whole batch runs, so posting threads wait that long. A task
      // must not take this mutex itself, or it would deadlock.
      std::lock_guard<std::mutex> lock(mutex);
      for (auto& task : posted) task();
      // clear() keeps the vector's capacity for later batches.
      posted.clear();
    }
    // The threads use the mutex and the vector by reference, so they must end before both go out
    // of scope.
    for (std::thread& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kPostsPerThread);
}
BENCHMARK(BM_MutexVectorPostsWhileRunning)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
