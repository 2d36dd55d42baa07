// How a graph of job nodes grows with its node count, beside oneTBB's flow
// graph doing the same: a fan-out (1,000 to 1,000,000 trivial nodes
// released by one node and joined by one) and a chain (each node after the
// previous one), on 8 workers and in an oneTBB arena of 8 threads. Our
// rounds link and submit their nodes afresh each time, as a frame does; the
// flow graphs are built once, before timing. The ratio is ours / oneTBB.
#include <tbb/task_arena.h>

#include <memory>

#include "bench_jobs.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"
#include "flow_graphs.h"
#include "scale_table.h"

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
      const double ours = scale::MedianSeconds([&] { bench::RunFanOut(pool, root, leaves.get(), count, join); },
                                               options.seconds);
      bench::FlowFanOut graph(arena, count);
      const double theirs = scale::MedianSeconds([&] { graph.Run(arena); }, options.seconds);
      table.Add(count, ours, theirs);
    }
  }
  {
    scale::Table table("job-graph", "chain, 8 workers", "node", "nodes", "oneTBB flow graph", true);
    for (int count : sizes) {
      if (!options.Wanted(count)) continue;
      auto nodes = std::make_unique<bench::CountingNode[]>(static_cast<size_t>(count));
      const double ours = scale::MedianSeconds([&] { bench::RunChain(pool, nodes.get(), count); }, options.seconds);
      bench::FlowChain graph(arena, count);
      const double theirs = scale::MedianSeconds([&] { graph.Run(arena); }, options.seconds);
      table.Add(count, ours, theirs);
    }
  }
  return 0;
}
