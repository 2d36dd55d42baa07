// How a graph of job nodes grows with its node count, beside oneTBB's flow
// graph doing the same: a fan-out (1,000 to 1,000,000 trivial nodes
// released by one node and joined by one) and a chain (each node after the
// previous one), on 8 workers and in an oneTBB arena of 8 threads. Our
// rounds link and submit their nodes afresh each time, as a frame does; the
// flow graphs are built once, before timing. The ratio is ours / oneTBB.
// The two sides take turns in short blocks of rounds, so that the machine's
// load, which changes from one second to the next on a shared machine,
// meets both alike (each side measured once for the whole time, one after
// the other, the same build's ratio moved by a third between two runs).
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "bench_jobs.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"
#include "flow_graphs.h"
#include "scale_table.h"

namespace {

// The median seconds of a round of each side, the sides taking turns in
// blocks of rounds for `seconds` of both together (at least 3 and at most
// 1,000 timed rounds each). A block first runs its side untimed for 5 ms:
// when a side starts, the other side's idle threads are still looking for
// work (ours for half a millisecond, oneTBB's for longer) and take
// processors from it on a busy machine, which the first rounds would
// measure instead of the work (rounds taken in turn one by one ran up to 4
// times slower than alone). Then it times rounds for 20 ms (at least 3).
std::pair<double, double> AlternatingMedians(const std::function<void()>& ours, const std::function<void()>& theirs,
                                             double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto elapsed = [](Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); };
  const auto block = [&](const std::function<void()>& work, std::vector<double>& samples) {
    const auto warming = Clock::now();
    do work();
    while (elapsed(warming) < 0.005);
    double spent = 0.0;
    for (int n = 0; (n < 3 || spent < 0.02) && samples.size() < 1000; ++n) {
      const auto start = Clock::now();
      work();
      samples.push_back(elapsed(start));
      spent += samples.back();
    }
    return spent;
  };
  std::vector<double> a;
  std::vector<double> b;
  double spent = 0.0;
  while (a.size() < 3 || (spent < 2.0 * seconds && a.size() < 1000)) {
    spent += block(ours, a);
    spent += block(theirs, b);
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  return {median(a), median(b)};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace engine;
  const scale::Options options = scale::ParseOptions(argc, argv);
  SetLogLevelLimit(4);
  scale::PrintMachine("job graph");
  constexpr int kWorkers = 8;
  bench::JobWorkers jobs(kWorkers);
  tbb::task_arena arena(kWorkers);
  ThreadPool& pool = *WorkerPool;
  const int sizes[] = {1000, 10000, 100000, 1000000};
  {
    scale::Table table("job-graph", "fan-out, 8 workers", "node", "nodes", "oneTBB flow graph", true);
    for (int count : sizes) {
      if (!options.Wanted(count)) continue;
      auto leaves = std::make_unique<bench::CountingNode[]>(static_cast<size_t>(count));
      bench::CountingNode root;
      bench::CountingNode join;
      bench::FlowFanOut graph(arena, count);
      const auto [ours, theirs] = AlternatingMedians(
          [&] { bench::RunFanOut(pool, root, leaves.get(), count, join); }, [&] { graph.Run(arena); },
          options.seconds);
      table.Add(count, ours, theirs);
    }
  }
  {
    scale::Table table("job-graph", "chain, 8 workers", "node", "nodes", "oneTBB flow graph", true);
    for (int count : sizes) {
      if (!options.Wanted(count)) continue;
      auto nodes = std::make_unique<bench::CountingNode[]>(static_cast<size_t>(count));
      bench::FlowChain graph(arena, count);
      const auto [ours, theirs] = AlternatingMedians([&] { bench::RunChain(pool, nodes.get(), count); },
                                                     [&] { graph.Run(arena); }, options.seconds);
      table.Add(count, ours, theirs);
    }
  }
  return 0;
}
