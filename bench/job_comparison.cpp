// The job system next to oneTBB doing the same work, in one run, so that
// the ratios hold up on a loaded machine. Each row runs the two sides in
// alternating rounds and prints the median time of each and their ratio
// (ours / oneTBB: below 1 means ours is faster).
//
//   fan-out      10,000 trivial nodes released by one root and joined by one
//                node; oneTBB: one task_group running 10,000 tasks. Then the
//                same on the calling thread alone on both sides, and our
//                build of the graph alone
//   chain        10,000 trivial nodes each after the previous one; oneTBB: a
//                flow graph chain of 10,000 continue_nodes
//   bare frame   a frame with no nodes; oneTBB: 12 phases of 8 empty tasks
//   node frame   a frame with 500 list and 5,000 indexed nodes; oneTBB: a
//                flow graph of the frame's shape (8 prepare nodes, 8 link
//                nodes after all of them, a barrier, the 5,500 nodes, the
//                main barrier and the four barriers after it)
//   replicated   a replicated job over 100,000 items (batch limit 10), tiny
//                and about 50 ns each, on 1 to 8 workers; oneTBB:
//                parallel_for over the same items. Then ours alone: two
//                workers both kept busy by other nodes, the waiting thread
//                through a job of two instances against one instance
//   entity frame 100,000 entities in three-level hierarchies, a tenth of
//                them moved before every frame, on 1 and 8 workers
//
// Our side uses the job system's worker pool; oneTBB runs in an arena of as
// many threads (the calling thread included) as we have workers. Options:
// --quick (fewer rounds), --rows=a,b (only rows whose name starts so),
// --busy=N (N threads of this process spin meanwhile, so that the rows run
// on a loaded machine: a game shares its processors with other programs;
// the first and last lines give the machine's load average), --loaded (the
// whole table twice, alone and then beside as many busy threads as the
// machine has processors, so that both stand in one run).
//
// On a virtual machine the host may run other guests on our processors: the
// last line gives the share of processor time taken from this machine while
// the rows ran (Linux's steal time), without which a slow run cannot be told
// from a slow job system.
#include <tbb/flow_graph.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <tbb/task_scheduler_observer.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/replicated_job.h"
#include "core/jobs/thread_pools.h"
#include "engine/atomics.h"
#include "engine/log.h"

#include "bench_jobs.h"
#include "flow_graphs.h"
#include "entity_scene.h"
#include "engine/math.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

constexpr int kNodes = 10000;
constexpr int32_t kItems = 100000;
int gRounds = 15;
std::vector<std::string> gRowFilter;

// Busy and stolen processor time of the whole machine so far, in clock ticks
// (the first line of /proc/stat); zeros where it cannot be read.
struct ProcessorTimes {
  unsigned long long busy = 0;
  unsigned long long stolen = 0;
};

ProcessorTimes ReadProcessorTimes() {
  ProcessorTimes times;
  if (FILE* file = std::fopen("/proc/stat", "r")) {
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait, &irq,
                    &softirq, &steal) == 8) {
      times.busy = user + nice + system + irq + softirq;
      times.stolen = steal;
    }
    std::fclose(file);
  }
  return times;
}

// The machine's load average over the last minute (-1 unread).
double LoadAverage() {
  double load = -1;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = -1;
    std::fclose(file);
  }
  return load;
}

// oneTBB starts its workers from the thread that first hands it work: this
// one, which the job system has by then raised above normal priority for its
// frames. Inherited, that priority would let oneTBB's workers take processors
// from the busy threads that our workers, at normal priority, have to share,
// and a loaded row would compare priorities rather than schedulers. Each of
// oneTBB's workers is put, once, at the nice value this process started with,
// the one our workers and the busy threads run at.
class PeerWorkersAtStartPriority : public tbb::task_scheduler_observer {
 public:
  PeerWorkersAtStartPriority() : nice_(getpriority(PRIO_PROCESS, 0)) { observe(true); }
  PeerWorkersAtStartPriority(const PeerWorkersAtStartPriority&) = delete;
  PeerWorkersAtStartPriority& operator=(const PeerWorkersAtStartPriority&) = delete;
  void on_scheduler_entry(bool isWorker) override {
    thread_local bool placed = false;
    if (!isWorker || placed) return;
    placed = true;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice_);
  }

 private:
  int nice_;
};

// Threads that spin until destroyed: the load other programs would make.
class BusyThreads {
 public:
  explicit BusyThreads(int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        uint64_t x = 1;
        while (!stop_.load(std::memory_order_relaxed)) {
          for (int k = 0; k < 1000; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
          sink_.store(x, std::memory_order_relaxed);
        }
      });
  }
  ~BusyThreads() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};

bool RowWanted(const char* name) {
  if (gRowFilter.empty()) return true;
  for (const std::string& prefix : gRowFilter) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) == 0) return true;
  }
  return false;
}

// Seconds per call of `work`, the median over rounds of `reps` calls. Each
// round starts with one call that is not timed: the two sides share the
// process, and when a round begins the other side's idle threads are still
// looking for work (ours for half a millisecond, oneTBB's for longer) and
// take processors from it; timed, the first call measures that hand-over
// rather than the work.
struct Timer {
  std::vector<double> samples;
  void Round(const std::function<void()>& work, int reps) {
    work();
    const auto start = Clock::now();
    for (int i = 0; i < reps; ++i) work();
    samples.push_back(std::chrono::duration<double>(Clock::now() - start).count() / reps);
  }
  double Median() {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0.0 : samples[samples.size() / 2];
  }
};

// Runs both sides in alternating rounds (after one warm-up call each).
void Compare(const char* row, const std::function<void()>& ours, const std::function<void()>& theirs, int reps,
             const char* unit = "us", double scale = 1e6) {
  ours();
  if (theirs) theirs();
  Timer a;
  Timer b;
  for (int round = 0; round < gRounds; ++round) {
    a.Round(ours, reps);
    if (theirs) b.Round(theirs, reps);
  }
  const double mine = a.Median();
  if (!theirs) {
    std::printf("%-34s %12.3f %s %14s\n", row, mine * scale, unit, "-");
    return;
  }
  const double other = b.Median();
  std::printf("%-34s %12.3f %s %10.3f %s %8.2f\n", row, mine * scale, unit, other * scale, unit,
              other > 0 ? mine / other : 0.0);
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// fan-out and chain

// `row`: the fan-out on `pool` against oneTBB in `arena`.
void FanOutRow(const char* row, ThreadPool& pool, tbb::task_arena& arena) {
  auto leaves = std::make_unique<bench::CountingNode[]>(kNodes);
  bench::CountingNode root;
  bench::CountingNode join;
  auto ours = [&] { bench::RunFanOut(pool, root, leaves.get(), kNodes, join); };
  std::vector<int64_t> counts(kNodes, 0);
  auto theirs = [&] {
    arena.execute([&] {
      tbb::task_group group;
      group.run([&] {
        for (int i = 0; i < kNodes; ++i) group.run([&counts, i] { ++counts[static_cast<size_t>(i)]; });
      });
      group.wait();
    });
  };
  Compare(row, ours, theirs, 5);
}

// The same fan-out with each side on the calling thread alone (a queue
// without workers, an arena of one thread), and our build of its graph
// (resets, links and submissions) timed apart. Beside busy threads both
// sides run the fan-out almost wholly on the one thread that keeps its
// processor, so what a node costs there decides the row above.
void FanOutOneThreadRows() {
  // Room for every leaf, in a power of two as the engine's pools have it
  // (a queue of any other size finds its slots by division).
  ThreadPool queue("fan-out queue", 0, 0, std::bit_ceil(static_cast<uint32_t>(kNodes) + 64), -1, 0, false);
  tbb::task_arena single(1);
  FanOutRow("fan-out 10,000 nodes, 1 thread", queue, single);
  // Timed build by build, each graph run before the next is built, after
  // one untimed round (fresh nodes take their first links out of line).
  auto leaves = std::make_unique<bench::CountingNode[]>(kNodes);
  bench::CountingNode root;
  bench::CountingNode join;
  bench::RunFanOut(queue, root, leaves.get(), kNodes, join);
  Timer build;
  for (int round = 0; round < gRounds * 5; ++round) {
    const auto start = Clock::now();
    bench::BuildFanOut(queue, root, leaves.get(), kNodes, join);
    build.samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    queue.Enqueue(&root);
    queue.WaitForNode(&join, 0);
  }
  std::printf("%-34s %12.3f us %14s\n", "fan-out: our build of it alone", build.Median() * 1e6, "-");
  std::fflush(stdout);
}

void ChainRow(tbb::task_arena& arena) {
  ThreadPool& pool = *WorkerPool;
  auto nodes = std::make_unique<bench::CountingNode[]>(kNodes);
  auto ours = [&] { bench::RunChain(pool, nodes.get(), kNodes); };
  bench::FlowChain chain(arena, kNodes);
  auto theirs = [&] { chain.Run(arena); };
  Compare("chain 10,000 nodes", ours, theirs, 5);
}

// ---------------------------------------------------------------------------
// frames

void BareFrameRow(tbb::task_arena& arena) {
  auto ours = [] { TickFrame(); };
  auto theirs = [&] {
    arena.execute([] {
      for (int phase = 0; phase < 12; ++phase) {
        tbb::task_group group;
        for (int i = 0; i < 8; ++i) group.run([] {});
        group.wait();
      }
    });
  };
  Compare("bare frame (12 phases)", ours, theirs, 200);
}

using FlowNode = tbb::flow::continue_node<tbb::flow::continue_msg>;

// The frame's shape as a flow graph, built once.
struct FrameShapeGraph {
  tbb::flow::graph graph;
  std::unique_ptr<tbb::flow::broadcast_node<tbb::flow::continue_msg>> start;
  std::vector<std::unique_ptr<FlowNode>> nodes;

  FlowNode* Add() {
    nodes.push_back(std::make_unique<FlowNode>(graph, [](const tbb::flow::continue_msg&) {}));
    return nodes.back().get();
  }
  explicit FrameShapeGraph(int work) {
    start = std::make_unique<tbb::flow::broadcast_node<tbb::flow::continue_msg>>(graph);
    std::vector<FlowNode*> prepare;
    for (int i = 0; i < 8; ++i) {
      prepare.push_back(Add());
      tbb::flow::make_edge(*start, *prepare.back());
    }
    FlowNode* linkBarrier = Add();
    for (int j = 0; j < 8; ++j) {
      FlowNode* link = Add();
      for (FlowNode* p : prepare) tbb::flow::make_edge(*p, *link);
      tbb::flow::make_edge(*link, *linkBarrier);
    }
    FlowNode* frameStart = Add();
    tbb::flow::make_edge(*linkBarrier, *frameStart);
    FlowNode* mainBarrier = Add();
    for (int i = 0; i < work; ++i) {
      FlowNode* node = Add();
      tbb::flow::make_edge(*frameStart, *node);
      tbb::flow::make_edge(*node, *mainBarrier);
    }
    FlowNode* last = mainBarrier;
    for (int i = 0; i < 4; ++i) {
      FlowNode* next = Add();
      tbb::flow::make_edge(*last, *next);
      last = next;
    }
  }
  void Run() {
    start->try_put(tbb::flow::continue_msg());
    graph.wait_for_all();
  }
};

void NodeFrameRow(tbb::task_arena& arena) {
  constexpr int kList = 500;
  constexpr int kIndexed = 5000;
  std::vector<std::unique_ptr<JobNode>> list;
  std::vector<std::unique_ptr<IndexedJobNode>> indexed;
  for (int i = 0; i < kList; ++i) list.push_back(std::make_unique<JobNode>(nullptr, 1, false));
  for (int i = 0; i < kIndexed; ++i) {
    indexed.push_back(std::make_unique<IndexedJobNode>());
    GetFrameScheduler().AddIndexedNode(indexed.back().get());
  }
  TickFrame();  // takes the indexed nodes in
  std::unique_ptr<FrameShapeGraph> shape;
  arena.execute([&] { shape = std::make_unique<FrameShapeGraph>(kList + kIndexed); });
  Compare("frame of 500 + 5,000 nodes", [] { TickFrame(); }, [&] { arena.execute([&] { shape->Run(); }); }, 20);
  for (auto& node : indexed) node->MarkPendingIfIndexed();
  TickFrame();
  indexed.clear();
  list.clear();
}

// ---------------------------------------------------------------------------
// replicated work

// About 50 ns of arithmetic per item: a few dependent 4x4 products.
struct ItemWork {
  std::vector<Matrix4> in;
  std::vector<Matrix4> out;
  ItemWork() : in(static_cast<size_t>(kItems)), out(static_cast<size_t>(kItems)) {
    for (int32_t i = 0; i < kItems; ++i) in[static_cast<size_t>(i)] = Matrix4::RotateY(0.001f * static_cast<float>(i));
  }
  void Heavy(int32_t index) {
    const Matrix4& m = in[static_cast<size_t>(index)];
    Matrix4 r = m * m;
    for (int step = 0; step < 3; ++step) r = r * m;
    out[static_cast<size_t>(index)] = r * m;
  }
  void Tiny(int32_t index) { out[static_cast<size_t>(index)].m[0][0] += static_cast<float>(index); }
};

class ItemsJob : public ReplicatedJob {
 public:
  ItemsJob(ItemWork* work, bool heavy) : ReplicatedJob("items", -1), work_(work), heavy_(heavy) {}
  int32_t TotalCount() override { return kItems; }
  void RunItem(int32_t index) override { heavy_ ? work_->Heavy(index) : work_->Tiny(index); }
  // Each claim in one loop, as a job with work this small would be written
  // (the parallel_for side runs its range in one call too).
  void RunItems(int32_t start, int32_t end) override {
    if (heavy_) {
      for (int32_t i = start; i < end; ++i) work_->Heavy(i);
    } else {
      for (int32_t i = start; i < end; ++i) work_->Tiny(i);
    }
  }

 private:
  ItemWork* work_;
  bool heavy_;
};

void RunReplicatedRound(ItemsJob& job, CoreJobNode& done) {
  job.ResetCounters();
  bench::RunInstancesAndWait(job, done);
}

// One warming call of each, then alternating timed rounds of both. Tiny
// items take a call of a hundred microseconds: in rounds of twenty, one
// preemption of the main thread on a loaded machine (a busy thread's time
// slice, milliseconds) spoils that round's mean, and such preemptions hit
// about half of the rounds of either side. Rounds of five, four times as
// many, leave the median to the rounds that ran undisturbed.
void ItemRounds(bool heavy, Timer& a, const std::function<void()>& first, Timer& b,
                const std::function<void()>& second) {
  first();
  second();
  const int reps = heavy ? 20 : 5;
  const int rounds = heavy ? gRounds : gRounds * 4;
  for (int round = 0; round < rounds; ++round) {
    a.Round(first, reps);
    b.Round(second, reps);
  }
}

void ReplicatedRows(ItemWork& work) {
  double oneWorker[2] = {0, 0};
  for (int workers : {1, 2, 4, 8}) {
    bench::JobWorkers jobs(workers);
    tbb::task_arena arena(workers);
    for (int heavy = 0; heavy < 2; ++heavy) {
      ItemsJob job(&work, heavy != 0);
      CoreJobNode done;
      char row[80];
      std::snprintf(row, sizeof(row), "replicated %s items, %d worker%s", heavy ? "50 ns" : "tiny", workers,
                    workers == 1 ? "" : "s");
      Timer ours;
      Timer theirs;
      auto runOurs = [&] { RunReplicatedRound(job, done); };
      auto runTheirs = [&] {
        arena.execute([&] {
          tbb::parallel_for(tbb::blocked_range<int32_t>(0, kItems), [&](const tbb::blocked_range<int32_t>& range) {
            for (int32_t i = range.begin(); i != range.end(); ++i) heavy ? work.Heavy(i) : work.Tiny(i);
          });
        });
      };
      ItemRounds(heavy != 0, ours, runOurs, theirs, runTheirs);
      const double mine = ours.Median();
      const double other = theirs.Median();
      if (workers == 1) oneWorker[heavy] = mine;
      std::printf("%-34s %12.3f us %10.3f us %8.2f   %.0f M items/s, %.2fx of 1 worker\n", row, mine * 1e6,
                  other * 1e6, mine / other, kItems / mine / 1e6, oneWorker[heavy] / mine);
      std::fflush(stdout);
    }
  }
}

// A node that keeps its worker until told to stop.
struct HoldingNode : CoreJobNode {
  std::atomic<bool>* stop = nullptr;
  std::atomic<int>* holding = nullptr;
  void Run() override {
    holding->fetch_add(1);
    while (!stop->load(std::memory_order_relaxed)) SpinPause();
  }
};

// Two workers whose processors are taken (here by nodes that hold them):
// the waiting thread runs the job of two instances alone, its items cut
// into runs and claimed piece by piece, against the same items as one
// instance's single loop on that thread. What two workers cost where one
// of them cannot run.
void WorkersTakenRows(ItemWork& work) {
  bench::JobWorkers jobs(2);
  std::atomic<bool> stop{false};
  std::atomic<int> holding{0};
  HoldingNode holders[2];
  for (HoldingNode& holder : holders) {
    holder.stop = &stop;
    holder.holding = &holding;
    WorkerPool->Submit(&holder);
  }
  while (holding.load() < 2) SpinPause();
  for (int heavy = 0; heavy < 2; ++heavy) {
    ItemsJob shared(&work, heavy != 0);
    ItemsJob serial(&work, heavy != 0);
    serial.Resize(1);
    CoreJobNode sharedDone;
    CoreJobNode serialDone;
    auto runShared = [&] { RunReplicatedRound(shared, sharedDone); };
    auto runSerial = [&] { RunReplicatedRound(serial, serialDone); };
    Timer two;
    Timer one;
    ItemRounds(heavy != 0, two, runShared, one, runSerial);
    const double mine = two.Median();
    std::printf("%-34s %12.3f us %14s   %.2fx of 1 instance\n",
                heavy ? "replicated 50 ns, 2 workers taken" : "replicated tiny, 2 workers taken", mine * 1e6, "-",
                one.Median() / mine);
    std::fflush(stdout);
  }
  stop.store(true);
  for (HoldingNode& holder : holders) MainThreadQueue->WaitForNode(&holder, 0);
}

// ---------------------------------------------------------------------------
// the entity frame

void EntityRows() {
  constexpr int kEntities = 100000;
  for (int workers : {1, 8}) {
    bench::JobWorkers jobs(workers);
    CreateEntityWorlds();
    auto scene = std::make_unique<bench::EntityScene>(kEntities, 3, 2);
    TickFrame();  // the scene joins the world
    // The frame alone, and the frame with the main thread's moves before it.
    std::vector<double> frames;
    std::vector<double> withMoves;
    for (int rep = 0; rep < gRounds * 4; ++rep) {
      const auto start = Clock::now();
      scene->Move();
      const auto moved = Clock::now();
      TickFrame();
      const auto end = Clock::now();
      frames.push_back(std::chrono::duration<double>(end - moved).count());
      withMoves.push_back(std::chrono::duration<double>(end - start).count());
    }
    std::sort(frames.begin(), frames.end());
    std::sort(withMoves.begin(), withMoves.end());
    std::printf("entity frame per entity, %d worker%s %9.1f ns %14s   with the moves: %.1f ns\n", workers,
                workers == 1 ? " " : "s", frames[frames.size() / 2] * 1e9 / kEntities, "-",
                withMoves[withMoves.size() / 2] * 1e9 / kEntities);
    std::fflush(stdout);
    scene.reset();
    DestroyEntityWorlds();
  }
}

// The whole table beside `busyThreads` spinning threads of this process.
void RunTable(int busyThreads) {
  const BusyThreads load(busyThreads);
  std::printf("busy threads %d, load average %.1f\n", busyThreads, LoadAverage());
  const ProcessorTimes before = ReadProcessorTimes();
  std::printf("%-34s %15s %13s %8s\n", "work", "ours", "oneTBB", "ratio");
  {
    bench::JobWorkers jobs(8);
    tbb::task_arena arena(8);
    if (RowWanted("fan")) {
      FanOutRow("fan-out 10,000 nodes", *WorkerPool, arena);
      FanOutOneThreadRows();
    }
    if (RowWanted("chain")) ChainRow(arena);
    if (RowWanted("bare")) BareFrameRow(arena);
    if (RowWanted("node")) NodeFrameRow(arena);
  }
  if (RowWanted("replicated")) {
    ItemWork work;
    ReplicatedRows(work);
    WorkersTakenRows(work);
  }
  if (RowWanted("entity")) EntityRows();
  const ProcessorTimes after = ReadProcessorTimes();
  const unsigned long long busy = after.busy - before.busy;
  const unsigned long long stolen = after.stolen - before.stolen;
  if (busy + stolen > 0) {
    std::printf("processor time taken by the host meanwhile: %.0f%% of this machine's busy time\n",
                100.0 * static_cast<double>(stolen) / static_cast<double>(busy + stolen));
  }
  std::printf("load average at the end %.1f\n", LoadAverage());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int busyThreads = 0;
  bool loaded = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) gRounds = 5;
    if (std::strcmp(argv[i], "--loaded") == 0) loaded = true;
    if (std::strncmp(argv[i], "--busy=", 7) == 0) busyThreads = std::clamp(std::atoi(argv[i] + 7), 0, 256);
    if (std::strncmp(argv[i], "--rows=", 7) == 0) {
      std::string rows = argv[i] + 7;
      size_t at = 0;
      while (at <= rows.size()) {
        const size_t comma = std::min(rows.find(',', at), rows.size());
        if (comma > at) gRowFilter.push_back(rows.substr(at, comma - at));
        at = comma + 1;
      }
    }
  }
  SetLogLevelLimit(4);
  tbb::task_scheduler_handle peerScheduler{tbb::attach{}};
  const PeerWorkersAtStartPriority peerPriority;
  if (loaded) {
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    std::printf("alone:\n");
    RunTable(0);
    std::printf("\nbeside %d busy threads (one per processor):\n", processors);
    RunTable(std::clamp(processors, 1, 256));
  } else {
    RunTable(busyThreads);
  }
  // oneTBB's workers are ended before the observer is: each keeps a hold on
  // the observer's record until it ends, which would outlive the observer.
  tbb::finalize(peerScheduler, std::nothrow);
  return 0;
}
