// The online-service plumbing against the standard form: a settle through a
// three-step Then chain against std::promise / std::future (the task queue's
// comparison is in task_queue.cpp).
#include <benchmark/benchmark.h>

#include <future>

#include "engine/future.h"

namespace {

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
