// The online-service plumbing against the standard forms: TaskQueue posts
// from 8 threads against a mutex-and-vector queue, and a settle through a
// three-step Then chain against std::promise / std::future.
#include <benchmark/benchmark.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/future.h"
#include "services/documents/task_queue.h"

namespace {

constexpr int kThreads = 8;
constexpr int kPostsPerThread = 10000;

void BM_TaskQueuePosts(benchmark::State& state) {
  for (auto _ : state) {
    engine::TaskQueue* queue = engine::TaskQueue::Create();
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kPostsPerThread; ++i) queue->Post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
      });
    }
    while (ran.load() < kThreads * kPostsPerThread) queue->Pump(0.0f);
    for (std::thread& thread : threads) thread.join();
    engine::TaskQueue::Release(queue);
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kPostsPerThread);
}
BENCHMARK(BM_TaskQueuePosts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MutexVectorPosts(benchmark::State& state) {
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
      std::lock_guard<std::mutex> lock(mutex);
      for (auto& task : posted) task();
      posted.clear();
    }
    for (std::thread& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kPostsPerThread);
}
BENCHMARK(BM_MutexVectorPosts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FutureThenChain(benchmark::State& state) {
  int sum = 0;
  for (auto _ : state) {
    engine::FutureRef<int> source = engine::Future<int>::Create();
    auto step = [&sum](const int& v) { sum += v; };
    auto none = [](const engine::FutureError&) {};
    engine::FutureRef<int> end =
        engine::ThenObserve(engine::ThenObserve(engine::ThenObserve(source, step, none), step, none), step, none);
    source->Resolve(1);
    benchmark::DoNotOptimize(end->Value());
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FutureThenChain);

void BM_StdPromiseChain(benchmark::State& state) {
  int sum = 0;
  for (auto _ : state) {
    std::promise<int> p1, p2, p3, p4;
    std::future<int> f1 = p1.get_future(), f2 = p2.get_future(), f3 = p3.get_future(), f4 = p4.get_future();
    p1.set_value(1);
    int v = f1.get();
    sum += v;
    p2.set_value(v);
    v = f2.get();
    sum += v;
    p3.set_value(v);
    v = f3.get();
    sum += v;
    p4.set_value(v);
    benchmark::DoNotOptimize(f4.get());
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_StdPromiseChain);

}  // namespace
