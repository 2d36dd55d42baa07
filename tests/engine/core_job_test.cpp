#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/jobs/callable_job.h"
#include "engine/jobs/core_job.h"
#include "engine/log_capture.h"
#include "engine/memory.h"
#include "engine/thread.h"

namespace engine {
namespace {

// Records when (on a shared clock), where and how often it ran.
struct Probe : CoreJobNode {
  explicit Probe(std::atomic<int32_t>* clock = nullptr, ThreadPool* home = nullptr)
      : clock_(clock), home_(home) {}
  void Run() override {
    order = clock_ != nullptr ? clock_->fetch_add(1) : 0;
    thread = Thread::GetCurrentId();
    if (home_ != nullptr) workerIndex = home_->GetCurrentWorkerIndex();
    runs.fetch_add(1);
  }
  std::atomic<int32_t>* clock_;
  ThreadPool* home_;
  std::atomic<int32_t> runs{0};
  int32_t order = -1;
  uint64_t thread = 0;
  int32_t workerIndex = -2;
};

// Holds its worker until the test opens it.
struct Gate : CoreJobNode {
  void Run() override {
    started.Set();
    open.Wait();
  }
  SyncEvent started{true, false};
  SyncEvent open{true, false};
};

// Counts its runs on a counter that a round's nodes share.
struct Counted : CoreJobNode {
  std::atomic<int32_t>* finished = nullptr;
  void Run() override { finished->fetch_add(1); }
};

// Notes how many of the round's counted nodes had run when it ran.
struct CountSeen : CoreJobNode {
  std::atomic<int32_t>* finished = nullptr;
  int32_t seen = -1;
  std::atomic<int32_t> runs{0};
  void Run() override {
    seen = finished->load();
    runs.fetch_add(1);
  }
};

TEST(CoreJobTest, ChainRunsInOrderAcrossPools) {
  ThreadPool a("chain-a", 2, 0, 64, -1, 0, false);
  ThreadPool b("chain-b", 1, 0, 64, -1, 0, true);
  ThreadPool* pools[] = {&a, &b};
  std::atomic<int32_t> clock{0};
  std::vector<std::unique_ptr<Probe>> nodes;
  for (int i = 0; i < 12; ++i) nodes.push_back(std::make_unique<Probe>(&clock, pools[i % 2]));
  for (int i = 1; i < 12; ++i) ASSERT_TRUE(CoreJobNode::AddDependency(nodes[i].get(), nodes[i - 1].get()));
  // Submitted back to front: every node still waits for its predecessor.
  for (int i = 11; i >= 0; --i) ASSERT_TRUE(pools[i % 2]->Submit(nodes[i].get()));
  ASSERT_TRUE(b.WaitForNode(nodes[11].get(), 0));
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(nodes[i]->order, i);
    EXPECT_EQ(nodes[i]->runs.load(), 1);
    EXPECT_GE(nodes[i]->workerIndex, 0) << "node " << i << " ran outside its pool";
    EXPECT_TRUE(nodes[i]->IsCompleted());
  }
}

TEST(CoreJobTest, DiamondJoinsOnTheWaitingThread) {
  ThreadPool workers("diamond-workers", 3, 0, 64, -1, 0, false);
  ThreadPool single("diamond-single", 1, 0, 8, -1, 0, false);
  ThreadPool mainQueue("diamond-main", 0, 0, 8, -1, 0, false);
  std::atomic<int32_t> clock{0};
  Probe top(&clock, &workers), left(&clock, &single), right(&clock, &workers), bottom(&clock);
  for (int round = 0; round < 3; ++round) {
    top.Reset();  // first: a link to last round's completed top would hold at once
    ASSERT_TRUE(CoreJobNode::DependOnSubmitted(&left, &top));
    ASSERT_TRUE(CoreJobNode::DependOnSubmitted(&right, &top));
    ASSERT_TRUE(CoreJobNode::DependOnSubmitted(&bottom, &left, &right));
    ASSERT_TRUE(mainQueue.Submit(&bottom));
    ASSERT_TRUE(single.Submit(&left));
    ASSERT_TRUE(workers.Submit(&right));
    ASSERT_TRUE(workers.Enqueue(&top));
    ASSERT_TRUE(mainQueue.WaitForNode(&bottom, 0));
    EXPECT_LT(top.order, left.order);
    EXPECT_LT(top.order, right.order);
    EXPECT_GT(bottom.order, left.order);
    EXPECT_GT(bottom.order, right.order);
    EXPECT_EQ(bottom.thread, Thread::GetCurrentId()) << "a 0-thread queue runs on its waiter";
  }
  EXPECT_EQ(top.runs.load(), 3);
  EXPECT_EQ(bottom.runs.load(), 3);
}

TEST(CoreJobTest, LinkRules) {
  ThreadPool queue("links", 0, 0, 8, -1, 0, false);
  Probe done, later, self;
  ASSERT_TRUE(queue.RunAndWait(&done));

  // A prerequisite that has already run in its round counts as satisfied.
  EXPECT_TRUE(CoreJobNode::AddDependency(&later, &done));
  ASSERT_TRUE(queue.Submit(&later));
  ASSERT_TRUE(queue.WaitForNode(&later, 0));
  EXPECT_EQ(later.runs.load(), 1);

  LogCapture log;
  Probe fresh;
  EXPECT_FALSE(CoreJobNode::AddDependency(&self, &self));
  EXPECT_FALSE(CoreJobNode::AddDependency(nullptr, &fresh));
  EXPECT_FALSE(CoreJobNode::AddDependency(&fresh, nullptr));
  // `later` has been released: a link now would run it a second time.
  EXPECT_FALSE(CoreJobNode::AddDependency(&later, &fresh));
  EXPECT_TRUE(log.Contains("already released"));
  EXPECT_EQ(later.runs.load(), 1);
}

TEST(CoreJobTest, DependOnSubmittedWaitsForEveryPrerequisite) {
  ThreadPool workers("depend", 4, 0, 64, -1, 0, false);
  ThreadPool mainQueue("depend-main", 0, 0, 8, -1, 0, false);
  std::atomic<int32_t> clock{0};
  Probe pre[4] = {Probe(&clock), Probe(&clock), Probe(&clock), Probe(&clock)};
  Probe join(&clock);
  for (int count = 1; count <= 4; ++count) {
    SCOPED_TRACE(count);
    clock = 0;
    for (Probe& p : pre) p.Reset();
    bool linked = false;
    switch (count) {
      case 1: linked = CoreJobNode::DependOnSubmitted(&join, &pre[0]); break;
      case 2: linked = CoreJobNode::DependOnSubmitted(&join, &pre[0], &pre[1]); break;
      case 3: linked = CoreJobNode::DependOnSubmitted(&join, &pre[0], &pre[1], &pre[2]); break;
      default: linked = CoreJobNode::DependOnSubmitted(&join, &pre[0], &pre[1], &pre[2], &pre[3]); break;
    }
    ASSERT_TRUE(linked);
    ASSERT_TRUE(mainQueue.Submit(&join));
    for (int i = 0; i < count; ++i) ASSERT_TRUE(workers.Enqueue(&pre[i]));
    ASSERT_TRUE(mainQueue.WaitForNode(&join, 0));
    EXPECT_EQ(join.order, count) << "the join ran before a prerequisite";
  }
}

// Prerequisites finish while other threads are still adding links to the
// same barrier: every round the barrier runs once, after all of them.
TEST(CoreJobTest, LinksRaceWithFinishingPrerequisites) {
  constexpr int kPrerequisites = 16;
  constexpr int kLinkers = 4;
  ThreadPool workers("race", 4, 0, 64, -1, 0, false);
  ThreadPool mainQueue("race-main", 0, 0, 8, -1, 0, false);

  std::atomic<int32_t> finished{0};
  struct Linker : CoreJobNode {
    CoreJobNode* barrier = nullptr;
    Counted* first = nullptr;
    int count = 0;
    void Run() override {
      for (int i = 0; i < count; ++i) CoreJobNode::AddDependency(barrier, &first[i]);
    }
  };
  Counted pre[kPrerequisites];
  Linker linkers[kLinkers];
  CountSeen barrier;
  barrier.finished = &finished;
  for (Counted& p : pre) p.finished = &finished;

  for (int round = 0; round < 300; ++round) {
    finished = 0;
    barrier.Reset();
    for (int i = 0; i < kLinkers; ++i) {
      linkers[i].Reset();
      linkers[i].barrier = &barrier;
      linkers[i].first = &pre[i * (kPrerequisites / kLinkers)];
      linkers[i].count = kPrerequisites / kLinkers;
      ASSERT_TRUE(CoreJobNode::AddDependency(&barrier, &linkers[i]));
    }
    for (Counted& p : pre) {
      p.Reset();
      ASSERT_TRUE(workers.Enqueue(&p));
    }
    for (Linker& l : linkers) ASSERT_TRUE(workers.Enqueue(&l));
    ASSERT_TRUE(mainQueue.Submit(&barrier));
    ASSERT_TRUE(mainQueue.WaitForNode(&barrier, 0));
    ASSERT_EQ(barrier.seen, kPrerequisites) << "round " << round;
    ASSERT_EQ(barrier.runs.load(), round + 1);
  }
}

// Threads linking to one root and one join at once, the way a fan-out is
// built but by several builders: the root's lock and the join's count are
// fought over (the contended paths, and the root's links growing past their
// room while others wait for its lock). Every leaf must run once a round,
// after the root, and the join once, after every leaf.
TEST(CoreJobTest, SeveralThreadsLinkingToOneRootAndOneJoinLoseAndRepeatNothing) {
  constexpr int kBuilders = 4;
  constexpr int kLeavesEach = 300;
  ThreadPool workers("links", 3, 0, 64, -1, 0, false);
  std::atomic<int32_t> rootRuns{0};
  struct Root : CoreJobNode {
    std::atomic<int32_t>* runs = nullptr;
    void Run() override { runs->fetch_add(1); }
  };
  struct Leaf : CoreJobNode {
    const std::atomic<int32_t>* rootRuns = nullptr;
    int32_t round = 0;
    std::atomic<int32_t> runs{0};
    std::atomic<int32_t> early{0};
    void Run() override {
      if (rootRuns->load() != round) early.fetch_add(1);
      runs.fetch_add(1);
    }
  };
  struct Join : CoreJobNode {
    Leaf* leaves = nullptr;
    int32_t round = 0;
    int32_t runs = 0;
    int32_t short_ = 0;
    void Run() override {
      ++runs;
      for (int i = 0; i < kBuilders * kLeavesEach; ++i) short_ += leaves[i].runs.load() != round ? 1 : 0;
    }
  };
  auto leaves = std::make_unique<Leaf[]>(kBuilders * kLeavesEach);
  Root root;
  root.runs = &rootRuns;
  Join join;
  join.leaves = leaves.get();
  for (int i = 0; i < kBuilders * kLeavesEach; ++i) leaves[i].rootRuns = &rootRuns;

  for (int round = 1; round <= 40; ++round) {
    root.Reset();
    join.Reset();
    join.round = round;
    std::atomic<int32_t> ready{0};
    std::atomic<int32_t> refused{0};
    std::vector<std::thread> builders;
    for (int t = 0; t < kBuilders; ++t) {
      builders.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kBuilders) SpinPause();  // start together
        for (int i = t * kLeavesEach; i < (t + 1) * kLeavesEach; ++i) {
          Leaf& leaf = leaves[i];
          leaf.Reset();
          leaf.round = round;
          if (!CoreJobNode::AddDependency(&leaf, &root)) refused.fetch_add(1);
          if (!CoreJobNode::AddDependency(&join, &leaf)) refused.fetch_add(1);
          if (!workers.Submit(&leaf)) refused.fetch_add(1);
        }
      });
    }
    for (std::thread& b : builders) b.join();
    ASSERT_EQ(refused.load(), 0);
    ASSERT_TRUE(workers.Submit(&join));
    ASSERT_TRUE(workers.Enqueue(&root));
    ASSERT_TRUE(workers.WaitForNode(&join, 0));
    ASSERT_EQ(rootRuns.load(), round);
    ASSERT_EQ(join.runs, round);
    ASSERT_EQ(join.short_, 0) << "round " << round;
    int32_t early = 0;
    for (int i = 0; i < kBuilders * kLeavesEach; ++i) early += leaves[i].early.load();
    ASSERT_EQ(early, 0) << "round " << round;
  }
}

// A node is held by the thread that reset it, which links and submits it
// without locked steps; any other thread that reaches it while it is being
// built takes it over first: another thread linking to it or from it, a
// prerequisite finishing on a worker. The nodes are fresh every round (a
// node once taken over is not held again), so every round takes one over
// mid-build; it must count each link once and run once, after all of its
// prerequisites, and before both of its dependents.
TEST(CoreJobTest, ANodeTakenOverFromItsBuilderMidBuildLosesNoLink) {
  constexpr int kEach = 24;  // prerequisites each of the two threads links
  ThreadPool workers("take-over", 3, 0, 64, -1, 0, false);
  for (int round = 0; round < 200; ++round) {
    std::atomic<int32_t> finished{0};
    std::atomic<int32_t> refused{0};
    auto pre = std::make_unique<Counted[]>(2 * kEach);
    for (int i = 0; i < 2 * kEach; ++i) pre[i].finished = &finished;
    auto target = std::make_unique<CountSeen>();
    target->finished = &finished;
    auto after = std::make_unique<Probe[]>(2);
    auto count = [&](bool ok) { refused.fetch_add(ok ? 0 : 1); };
    target->Reset();  // held by this thread
    // Every other prerequisite of this thread is running or done as it links.
    for (int i = 0; i < kEach; i += 2) {
      pre[i].Reset();
      count(workers.Enqueue(&pre[i]));
    }
    std::atomic<bool> go{false};
    std::thread other([&] {
      while (!go.load()) SpinPause();
      count(CoreJobNode::AddDependency(&after[1], target.get()));
      for (int i = kEach; i < 2 * kEach; ++i) {
        pre[i].Reset();
        count(CoreJobNode::AddDependency(target.get(), &pre[i]));
        count(workers.Submit(&pre[i]));
      }
    });
    go.store(true);
    for (int i = 0; i < kEach; ++i) {
      if (i % 2 == 1) pre[i].Reset();
      count(CoreJobNode::AddDependency(target.get(), &pre[i]));
      if (i % 2 == 1) count(workers.Submit(&pre[i]));
    }
    count(CoreJobNode::AddDependency(&after[0], target.get()));
    other.join();
    count(workers.Submit(&after[0]));
    count(workers.Submit(&after[1]));
    count(workers.Submit(target.get()));
    ASSERT_TRUE(workers.WaitForNode(&after[0], 0));
    ASSERT_TRUE(workers.WaitForNode(&after[1], 0));
    ASSERT_EQ(refused.load(), 0);
    ASSERT_EQ(target->runs.load(), 1) << "round " << round;
    ASSERT_EQ(target->seen, 2 * kEach) << "round " << round;
    ASSERT_EQ(after[0].runs.load() + after[1].runs.load(), 2);
  }
}

// A node held by a thread that has ended (its word may have gone to a new
// thread meanwhile) is built on by other threads and runs after every
// prerequisite, whichever thread linked it.
TEST(CoreJobTest, ANodeHeldByAThreadThatEndedIsBuiltOnByOthers) {
  ThreadPool workers("ended", 2, 0, 64, -1, 0, false);
  std::atomic<int32_t> clock{0};
  Probe target(&clock);
  std::vector<std::unique_ptr<Probe>> pre;
  for (int i = 0; i < 3; ++i) pre.push_back(std::make_unique<Probe>(&clock));
  std::thread([&] {
    target.Reset();
    pre[0]->Reset();
    EXPECT_TRUE(CoreJobNode::AddDependency(&target, pre[0].get()));
  }).join();
  std::thread([&] {
    pre[1]->Reset();
    EXPECT_TRUE(CoreJobNode::AddDependency(&target, pre[1].get()));
  }).join();
  pre[2]->Reset();
  ASSERT_TRUE(CoreJobNode::AddDependency(&target, pre[2].get()));
  ASSERT_TRUE(workers.Submit(&target));
  for (auto& p : pre) ASSERT_TRUE(workers.Submit(p.get()));
  ASSERT_TRUE(workers.WaitForNode(&target, 0));
  EXPECT_EQ(target.runs.load(), 1);
  for (auto& p : pre) {
    EXPECT_EQ(p->runs.load(), 1);
    EXPECT_LT(p->order, target.order);
  }
}

TEST(CoreJobTest, ArmedCompletionEventFollowsEachRound) {
  ThreadPool workers("armed", 1, 0, 8, -1, 0, false);
  Probe node;
  SyncEvent* event = node.ArmCompletion();
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(event->Wait(0));
  for (int round = 0; round < 3; ++round) {
    node.Reset();
    EXPECT_FALSE(event->Wait(0)) << "Reset prepares the event for the next run";
    ASSERT_TRUE(workers.Submit(&node));
    EXPECT_TRUE(event->Wait(SyncEvent::Infinite));
    ASSERT_TRUE(workers.WaitForNode(&node, 0));
  }
  EXPECT_EQ(node.runs.load(), 3);
  EXPECT_EQ(node.ArmCompletion(), event);
  EXPECT_FALSE(event->Wait(0));
}

// The owner resets a chain the moment it sees the last node completed,
// through the node's event (set inside the completer's locked section) or
// by polling, with no WaitForNode to wait the completer out: every round
// must still run each node once, in order, with the links of that round
// only.
TEST(CoreJobTest, ChainResetTheMomentItsEndIsSeenCompletedRunsOncePerRound) {
  constexpr int kNodes = 6;
  constexpr int kRounds = 400;
  ThreadPool workers("reset-early", 2, 0, 64, -1, 0, false);
  std::atomic<int32_t> clock{0};
  std::vector<std::unique_ptr<Probe>> nodes;
  for (int i = 0; i < kNodes; ++i) nodes.push_back(std::make_unique<Probe>(&clock));
  SyncEvent* ended = nodes.back()->ArmCompletion();
  ASSERT_NE(ended, nullptr);
  for (int round = 0; round < kRounds; ++round) {
    clock = 0;
    nodes[0]->Reset();
    for (int i = 1; i < kNodes; ++i) {
      nodes[i]->Reset();
      ASSERT_TRUE(CoreJobNode::AddDependency(nodes[i].get(), nodes[i - 1].get()));
      ASSERT_TRUE(workers.Submit(nodes[i].get()));
    }
    ASSERT_TRUE(workers.Submit(nodes[0].get()));
    if (round % 2 == 0) {
      ASSERT_TRUE(ended->Wait(SyncEvent::Infinite));
    } else {
      while (!nodes.back()->IsCompleted()) YieldThread();
    }
    for (int i = 0; i < kNodes; ++i) {
      ASSERT_EQ(nodes[i]->order, i) << "round " << round;
      ASSERT_EQ(nodes[i]->runs.load(), round + 1) << "round " << round << " node " << i;
    }
  }
}

TEST(ThreadPoolTest, ZeroThreadQueueIsDrainedByTheWaiter) {
  ThreadPool queue("zero", 0, 0, 8, -1, 0, false);
  EXPECT_EQ(queue.GetWorkerCount(), 0);
  EXPECT_EQ(queue.GetCurrentWorkerIndex(), -1);
  EXPECT_STREQ(queue.GetName(), "zero");
  std::atomic<int32_t> clock{0};
  Probe first(&clock, &queue), second(&clock, &queue), third(&clock, &queue);
  ASSERT_TRUE(queue.Enqueue(&first));
  ASSERT_TRUE(queue.Enqueue(&second));
  ASSERT_TRUE(queue.Enqueue(&third));
  EXPECT_EQ(first.runs.load(), 0) << "nothing runs before someone waits";
  ASSERT_TRUE(queue.WaitForNode(&second, 0));
  EXPECT_EQ(first.order, 0);
  EXPECT_EQ(second.order, 1);
  EXPECT_EQ(first.thread, Thread::GetCurrentId());
  EXPECT_EQ(second.workerIndex, -1);
  ASSERT_TRUE(queue.WaitForNode(&third, 0));
  EXPECT_EQ(third.order, 2);
}

// main1 (main queue) -> worker (pool) -> main2 (main queue): the waiter runs
// main1, sleeps while the worker runs, and wakes for main2.
TEST(ThreadPoolTest, WaiterOnMainQueueWakesForWorkReleasedElsewhere) {
  ThreadPool workers("wake", 2, 0, 8, -1, 0, false);
  ThreadPool mainQueue("wake-main", 0, 0, 8, -1, 0, false);
  std::atomic<int32_t> clock{0};
  Probe main1(&clock), worker(&clock, &workers), main2(&clock);
  for (int round = 0; round < 50; ++round) {
    main1.Reset();
    ASSERT_TRUE(CoreJobNode::DependOnSubmitted(&worker, &main1));
    ASSERT_TRUE(CoreJobNode::DependOnSubmitted(&main2, &worker));
    ASSERT_TRUE(mainQueue.Submit(&main2));
    ASSERT_TRUE(workers.Submit(&worker));
    ASSERT_TRUE(mainQueue.Submit(&main1));
    ASSERT_TRUE(mainQueue.WaitForNode(&main2, 0));
    EXPECT_EQ(main1.thread, Thread::GetCurrentId());
    EXPECT_EQ(main2.thread, Thread::GetCurrentId());
    EXPECT_GE(worker.workerIndex, 0);
    EXPECT_LT(main1.order, worker.order);
    EXPECT_LT(worker.order, main2.order);
  }
}

// More nodes than queue entries: the queue grows; nothing is lost, nothing
// waits for a drain, and the order stays first in, first out.
TEST(ThreadPoolTest, FullQueueGrowsWithoutLosingWork) {
  struct Case {
    uint32_t threads;
    uint32_t entries;
    int nodes;
  };
  for (const Case& c : {Case{0, 1, 40}, Case{0, 4, 100}, Case{1, 4, 100}, Case{3, 2, 200}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.entries << " entries");
    ThreadPool pool("full", c.threads, 0, c.entries, -1, 0, false);
    ThreadPool mainQueue("full-main", 0, 0, 4, -1, 0, false);
    LogCapture log;
    std::atomic<int32_t> clock{0};
    Gate gate;  // holds the only worker of the 1-thread case while the queue fills
    if (c.threads > 0) {
      ASSERT_TRUE(pool.Enqueue(&gate));
      gate.started.Wait();
    }
    std::vector<std::unique_ptr<Probe>> nodes;
    Probe join(&clock);
    for (int i = 0; i < c.nodes; ++i) {
      nodes.push_back(std::make_unique<Probe>(&clock));
      ASSERT_TRUE(CoreJobNode::AddDependency(&join, nodes.back().get()));
    }
    ASSERT_TRUE(mainQueue.Submit(&join));
    for (auto& node : nodes) ASSERT_TRUE(pool.Enqueue(node.get()));
    EXPECT_GE(pool.GetQueueCapacity(), c.threads <= 1 ? c.nodes : 1);
    gate.open.Set();
    if (c.threads == 0) {
      ASSERT_TRUE(pool.WaitForNode(nodes.back().get(), 0));
    }
    ASSERT_TRUE(mainQueue.WaitForNode(&join, 0));
    if (c.threads > 0) {
      ASSERT_TRUE(pool.WaitForNode(&gate, 0));
    }
    for (int i = 0; i < c.nodes; ++i) {
      ASSERT_EQ(nodes[i]->runs.load(), 1) << "node " << i;
      if (c.threads <= 1) {
        ASSERT_EQ(nodes[i]->order, i);
      }
    }
    EXPECT_EQ(join.order, c.nodes);
    if (c.threads <= 1) {
      EXPECT_TRUE(log.Contains("grew")) << "growth is logged";
    }
  }
}

// Several threads queue at once, plain and priority nodes mixed, into a
// queue that starts with two entries, while workers take from it: taking
// is lock-free and the ring is replaced as it grows under their feet, and
// still every node runs exactly once.
TEST(ThreadPoolTest, ConcurrentPushesAndTakesAcrossGrowthRunEachNodeOnce) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 3000;
  ThreadPool pool("racing", 4, 0, 2, -1, 0, false);
  ThreadPool mainQueue("racing-main", 0, 0, 4, -1, 0, false);
  LogCapture log;
  std::vector<std::unique_ptr<Probe>> nodes;
  Probe join;
  for (int i = 0; i < kProducers * kPerProducer; ++i) {
    nodes.push_back(std::make_unique<Probe>());
    nodes.back()->priority = static_cast<uint8_t>(i % 7 == 0 ? 1 + i % 2 : 0);
    ASSERT_TRUE(CoreJobNode::AddDependency(&join, nodes.back().get()));
  }
  ASSERT_TRUE(mainQueue.Submit(&join));
  std::atomic<int32_t> refused{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = p * kPerProducer; i < (p + 1) * kPerProducer; ++i) {
        if (i % 5 == 0) {
          CoreJobNode* batch[1] = {nodes[i].get()};
          if (pool.SubmitAll(batch, 1) != 1) refused.fetch_add(1);
        } else if (!pool.Enqueue(nodes[i].get())) {
          refused.fetch_add(1);
        }
      }
    });
  }
  for (auto& producer : producers) producer.join();
  ASSERT_TRUE(mainQueue.WaitForNode(&join, 0));
  EXPECT_EQ(refused.load(), 0);
  for (size_t i = 0; i < nodes.size(); ++i) ASSERT_EQ(nodes[i]->runs.load(), 1) << "node " << i;
  EXPECT_EQ(pool.GetQueuedCount(), 0);
  EXPECT_GE(pool.GetQueueCapacity(), 2);
}

// Without memory for a larger queue the releasing thread runs the node at
// once instead of dropping it or waiting for the queue to drain.
TEST(ThreadPoolTest, QueueThatCannotGrowRunsTheNodeOnTheReleasingThread) {
  ThreadPool queue("stuck", 0, 0, 1000, -1, 0, false);
  std::vector<std::unique_ptr<Probe>> queued;
  for (int i = 0; i < 1000; ++i) {
    queued.push_back(std::make_unique<Probe>());
    ASSERT_TRUE(queue.Enqueue(queued.back().get()));
  }
  LogCapture log;
  Probe overflow;
  // Refuse only the queue's growth (2000 entries).
  SetAllocationFailureHook([](size_t size, void*) { return size == 2000 * sizeof(void*); }, nullptr);
  const bool submitted = queue.Enqueue(&overflow);
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_TRUE(submitted);
  EXPECT_EQ(overflow.runs.load(), 1);
  EXPECT_EQ(overflow.thread, Thread::GetCurrentId());
  EXPECT_TRUE(overflow.IsCompleted());
  EXPECT_TRUE(log.Contains("cannot grow"));
  EXPECT_EQ(queue.GetQueueCapacity(), 1000);
  EXPECT_EQ(queued[0]->runs.load(), 0);
  ASSERT_TRUE(queue.WaitForNode(queued.back().get(), 0));
  for (auto& node : queued) EXPECT_EQ(node->runs.load(), 1);
}

// One root released to `count` dependents, round after round, on a queue
// the test thread drains.
struct FanOut {
  explicit FanOut(int32_t count) : queue("fan-out", 0, 0, static_cast<uint32_t>(count) + 16, -1, 0, false) {
    for (int32_t i = 0; i < count; ++i) leaves.push_back(std::make_unique<Probe>());
  }
  void Round() {
    root.Reset();
    for (auto& leaf : leaves) {
      ASSERT_TRUE(CoreJobNode::DependOnSubmitted(leaf.get(), &root));
      ASSERT_TRUE(queue.Submit(leaf.get()));
    }
    ASSERT_TRUE(queue.Submit(&root));
    for (auto& leaf : leaves) ASSERT_TRUE(queue.WaitForNode(leaf.get(), 0));
  }
  ThreadPool queue;
  Probe root;
  std::vector<std::unique_ptr<Probe>> leaves;
};

TEST(CoreJobTest, ANodeLinkedToManyEveryRoundKeepsItsLinksStorage) {
  // Dependents that fit on the completing thread's stack, and more.
  for (const int32_t count : {20, 300}) {
    FanOut fan(count);
    fan.Round();
    fan.Round();
    const int64_t allocations = GetAllocationStats().totalAllocations;
    for (int round = 0; round < 8; ++round) fan.Round();
    EXPECT_EQ(GetAllocationStats().totalAllocations, allocations) << count << " dependents";
    for (auto& leaf : fan.leaves) ASSERT_EQ(leaf->runs.load(), 10);
  }
}

TEST(CoreJobTest, ACompletionWithoutMemoryToCopyItsLinksStillReleasesEveryDependent) {
  // Wider than the test thread's copy space has been: the completion must
  // grow it, and cannot.
  FanOut fan(20000);
  fan.root.Reset();
  for (auto& leaf : fan.leaves) {
    ASSERT_TRUE(CoreJobNode::DependOnSubmitted(leaf.get(), &fan.root));
    ASSERT_TRUE(fan.queue.Submit(leaf.get()));
  }
  ASSERT_TRUE(fan.queue.Submit(&fan.root));
  SetAllocationFailureHook([](size_t, void*) { return true; }, nullptr);
  const bool waited = fan.queue.WaitForNode(&fan.root, 0);
  SetAllocationFailureHook(nullptr, nullptr);
  ASSERT_TRUE(waited);
  for (auto& leaf : fan.leaves) ASSERT_TRUE(fan.queue.WaitForNode(leaf.get(), 0));
  for (auto& leaf : fan.leaves) ASSERT_EQ(leaf->runs.load(), 1);
  fan.Round();  // the links grow again
  for (auto& leaf : fan.leaves) ASSERT_EQ(leaf->runs.load(), 2);
}

TEST(ThreadPoolTest, PriorityNodesGoAheadOfWaitingOnes) {
  ThreadPool queue("priority", 0, 0, 8, -1, 0, false);
  std::atomic<int32_t> clock{0};
  Probe plain1(&clock), plain2(&clock), urgent(&clock);
  urgent.priority = 2;
  ASSERT_TRUE(queue.Enqueue(&plain1));
  ASSERT_TRUE(queue.Enqueue(&plain2));
  ASSERT_TRUE(queue.Enqueue(&urgent));
  ASSERT_TRUE(queue.WaitForNode(&plain2, 0));
  EXPECT_EQ(urgent.order, 0);
  EXPECT_EQ(plain1.order, 1);
  EXPECT_EQ(plain2.order, 2);
}

TEST(ThreadPoolTest, SubmissionRules) {
  ThreadPool workers("rules", 1, 0, 8, -1, 0, false);
  LogCapture log;

  // A node that is queued or running cannot be submitted again.
  Gate gate;
  ASSERT_TRUE(workers.Enqueue(&gate));
  gate.started.Wait();
  EXPECT_FALSE(workers.Submit(&gate));
  EXPECT_FALSE(workers.Enqueue(&gate));
  gate.Reset();  // refused too: it is running
  EXPECT_TRUE(log.Contains("still queued or running"));
  gate.open.Set();
  ASSERT_TRUE(workers.WaitForNode(&gate, 0));

  // A completed node submitted again without Reset runs again.
  Probe node;
  ASSERT_TRUE(workers.Enqueue(&node));
  ASSERT_TRUE(workers.WaitForNode(&node, 0));
  EXPECT_EQ(node.submitted, 1);
  ASSERT_TRUE(workers.Enqueue(&node));
  ASSERT_TRUE(workers.WaitForNode(&node, 0));
  EXPECT_EQ(node.runs.load(), 2);
  node.Reset();
  EXPECT_EQ(node.submitted, 0);
  EXPECT_FALSE(node.IsCompleted());

  // Waiting for a node nobody submitted would never end: refused at once.
  Probe never;
  EXPECT_FALSE(workers.WaitForNode(&never, 0));
  EXPECT_FALSE(workers.WaitForNode(nullptr, 0));
  EXPECT_FALSE(workers.Submit(nullptr));
  EXPECT_TRUE(log.Contains("was not submitted"));
}

// Submitting several nodes at once follows Submit for each: links hold, a
// node still in flight is refused, a null one is skipped.
TEST(ThreadPoolTest, SubmitAllSubmitsEachNode) {
  ThreadPool queue("all", 0, 0, 2, -1, 0, false);
  std::atomic<int32_t> clock{0};
  Probe first(&clock), second(&clock), after(&clock);
  ASSERT_TRUE(CoreJobNode::AddDependency(&after, &first));
  CoreJobNode* nodes[] = {&after, nullptr, &first, &second};
  LogCapture log;
  EXPECT_EQ(queue.SubmitAll(nodes, 4), 3);
  CoreJobNode* again[] = {&second};
  EXPECT_EQ(queue.SubmitAll(again, 1), 0);
  EXPECT_TRUE(log.Contains("still queued or running"));
  ASSERT_TRUE(queue.WaitForNode(&after, 0));
  ASSERT_TRUE(queue.WaitForNode(&second, 0));
  EXPECT_GT(after.order, first.order);
  for (Probe* p : {&first, &second, &after}) EXPECT_EQ(p->runs.load(), 1);
}

TEST(ThreadPoolTest, WorkersKnowTheirIndex) {
  constexpr int kThreads = 3;
  ThreadPool workers("index", kThreads, 0, 8, -1, 0, false);
  ASSERT_EQ(workers.GetWorkerCount(), kThreads);
  EXPECT_EQ(workers.GetCurrentWorkerIndex(), -1);
  // Each node holds its worker until all have started, so each gets its own.
  std::atomic<int32_t> started{0};
  struct Meet : CoreJobNode {
    ThreadPool* pool = nullptr;
    std::atomic<int32_t>* started = nullptr;
    int32_t index = -2;
    int32_t otherPoolIndex = -2;
    ThreadPool* other = nullptr;
    void Run() override {
      index = pool->GetCurrentWorkerIndex();
      otherPoolIndex = other->GetCurrentWorkerIndex();
      started->fetch_add(1);
      while (started->load() < kThreads) YieldThread();
    }
  };
  ThreadPool other("index-other", 0, 0, 8, -1, 0, false);
  Meet meets[kThreads];
  for (Meet& m : meets) {
    m.pool = &workers;
    m.started = &started;
    m.other = &other;
    ASSERT_TRUE(workers.Enqueue(&m));
  }
  bool seen[kThreads] = {};
  for (Meet& m : meets) {
    ASSERT_TRUE(workers.WaitForNode(&m, 0));
    ASSERT_GE(m.index, 0);
    ASSERT_LT(m.index, kThreads);
    seen[m.index] = true;
    EXPECT_EQ(m.otherPoolIndex, -1);
  }
  for (bool s : seen) EXPECT_TRUE(s);
}

// A worker that waits for a node of its own pool runs the queue meanwhile,
// so even a pool of one thread does not deadlock.
TEST(ThreadPoolTest, WorkerWaitingInsideItsPoolRunsTheQueue) {
  ThreadPool workers("nested", 1, 0, 8, -1, 0, false);
  struct Outer : CoreJobNode {
    ThreadPool* pool = nullptr;
    Probe inner;
    bool waited = false;
    void Run() override {
      inner.Reset();
      pool->Enqueue(&inner);
      waited = pool->WaitForNode(&inner, 0);
    }
  };
  Outer outer;
  outer.pool = &workers;
  ASSERT_TRUE(workers.RunAndWait(&outer));
  EXPECT_TRUE(outer.waited);
  EXPECT_EQ(outer.inner.runs.load(), 1);
}

// The thread draining a queue without workers runs the queued nodes of the
// pool it helps while it waits: here the helped pool's only worker is held,
// so the chain before the barrier runs on the waiting thread or not at all.
// Once the help is taken away, a wait leaves the other pool's nodes alone.
TEST(ThreadPoolTest, MainQueueWaiterRunsTheHelpedPoolsNodes) {
  ThreadPool workers("helped", 1, 0, 16, -1, 0, false);
  ThreadPool main("helper", 0, 0, 16, -1, 0, false);
  main.SetHelpedPool(&workers);
  Gate gate;
  ASSERT_TRUE(workers.Enqueue(&gate));
  gate.started.Wait();
  Probe first(nullptr, &workers), second(nullptr, &workers), barrier;
  CoreJobNode::AddDependency(&second, &first);
  CoreJobNode::AddDependency(&barrier, &second);
  ASSERT_TRUE(workers.Submit(&second));
  ASSERT_TRUE(main.Submit(&barrier));
  ASSERT_TRUE(workers.Enqueue(&first));
  ASSERT_TRUE(main.WaitForNode(&barrier, 0));
  for (const Probe* p : {&first, &second}) {
    EXPECT_EQ(p->runs.load(), 1);
    EXPECT_EQ(p->thread, Thread::GetCurrentId());
    EXPECT_EQ(p->workerIndex, -1);
  }

  main.SetHelpedPool(nullptr);
  Probe own;
  Probe other(nullptr, &workers);
  ASSERT_TRUE(workers.Enqueue(&other));
  ASSERT_TRUE(main.Enqueue(&own));
  ASSERT_TRUE(main.WaitForNode(&own, 0));
  EXPECT_EQ(other.runs.load(), 0);
  gate.open.Set();
  ASSERT_TRUE(workers.WaitForNode(&other, 0));
  EXPECT_NE(other.thread, Thread::GetCurrentId());
}

// A pool whose waiters run its queue: with its only worker held, a thread
// waiting on it runs the node itself; without, the node waits for the
// worker.
TEST(ThreadPoolTest, WaitersRunTheQueueOfAPoolThatAsks) {
  ThreadPool workers("waiters-run", 1, 0, 16, -1, 0, false);
  workers.SetWaitersRunQueue(true);
  Gate gate;
  ASSERT_TRUE(workers.Enqueue(&gate));
  gate.started.Wait();
  Probe mine(nullptr, &workers);
  ASSERT_TRUE(workers.Enqueue(&mine));
  ASSERT_TRUE(workers.WaitForNode(&mine, 0));
  EXPECT_EQ(mine.runs.load(), 1);
  EXPECT_EQ(mine.thread, Thread::GetCurrentId());
  EXPECT_EQ(mine.workerIndex, -1);

  workers.SetWaitersRunQueue(false);
  Probe theirs(nullptr, &workers);
  ASSERT_TRUE(workers.Enqueue(&theirs));
  gate.open.Set();
  ASSERT_TRUE(workers.WaitForNode(&theirs, 0));
  EXPECT_EQ(theirs.runs.load(), 1);
  EXPECT_NE(theirs.thread, Thread::GetCurrentId());
}

// Nodes their releaser means to run (forReleaser), released alone by a
// thread outside the pool, run once a round whichever thread gets them:
// the releaser waiting through the pool (taking one from the worker that
// left it there for it), the worker when the releaser blocks on an event
// instead, or a worker at once when another such node already lies there;
// rounds back to back, so that a node left there in one round may be left
// there again in the next before its first worker has looked again.
TEST(ThreadPoolTest, NodesLeftForTheirReleaserRunOncePerRound) {
  constexpr int32_t kRounds = 3000;
  Probe first;
  Probe second;
  Probe after;
  first.forReleaser = 1;
  second.forReleaser = 1;
  SyncEvent* firstRan = first.ArmCompletion();
  ASSERT_NE(firstRan, nullptr);
  {
    ThreadPool workers("for-releaser", 2, 0, 16, -1, 0, false);
    workers.SetWaitersRunQueue(true);
    for (int32_t i = 0; i < kRounds; ++i) {
      first.Reset();
      second.Reset();
      after.Reset();
      ASSERT_TRUE(CoreJobNode::AddDependency(&after, &first));
      ASSERT_TRUE(CoreJobNode::AddDependency(&after, &second));
      ASSERT_TRUE(workers.Submit(&after));
      ASSERT_TRUE(workers.Submit(&first));
      switch (i % 3) {
        case 0:  // waited for at once
          ASSERT_TRUE(workers.Submit(&second));
          break;
        case 1:  // each taken by a worker before the wait begins
          while (workers.GetQueuedCount() != 0) std::this_thread::yield();
          ASSERT_TRUE(workers.Submit(&second));
          while (workers.GetQueuedCount() != 0) std::this_thread::yield();
          break;
        default:  // the releaser blocks on an event first
          ASSERT_TRUE(workers.Submit(&second));
          firstRan->Wait();
          break;
      }
      ASSERT_TRUE(workers.WaitForNode(&after, 0));
      ASSERT_TRUE(first.IsCompleted());
      ASSERT_TRUE(second.IsCompleted());
    }
  }
  // The pool is gone: nothing runs any more.
  EXPECT_EQ(first.runs.load(), kRounds);
  EXPECT_EQ(second.runs.load(), kRounds);
  EXPECT_EQ(after.runs.load(), kRounds);
}
// A node its releaser means to run is left a moment to the waiting threads
// only in a round it was queued alone from outside the pool: submitted again
// without a reset in a batch (or by a worker), the worker that takes it runs
// it at once, and a thread that comes to wait for it after that finds
// nothing to take.
TEST(ThreadPoolTest, ANodeForItsReleaserQueuedInABatchIsNotLeftToTheWaiter) {
  ThreadPool workers("for-releaser-batch", 1, 0, 16, -1, 0, false);
  workers.SetWaitersRunQueue(true);
  Probe serial;
  Probe other;
  serial.forReleaser = 1;
  ASSERT_TRUE(workers.RunAndWait(&serial));  // queued alone from outside
  int32_t ranHere = 0;
  for (int32_t i = 0; i < 200; ++i) {
    // Not reset: each submission starts a new round. One worker takes one
    // node of a queue of two, `other` first.
    CoreJobNode* batch[] = {&other, &serial};
    ASSERT_EQ(workers.SubmitAll(batch, 2), 2);
    while (workers.GetQueuedCount() != 0) {
    }
    ASSERT_TRUE(workers.WaitForNode(&serial, 0));
    ASSERT_TRUE(workers.WaitForNode(&other, 0));
    ranHere += serial.thread == Thread::GetCurrentId() ? 1 : 0;
  }
  EXPECT_EQ(ranHere, 0);
  EXPECT_EQ(serial.runs.load(), 201);
}

// A node for its releaser released alone by a worker of another pool is
// not left to the waiting threads: such a worker never takes a node left
// there, so the worker that takes it runs it at once.
TEST(ThreadPoolTest, ANodeForItsReleaserReleasedByAnotherPoolsWorkerIsNotLeftToTheWaiter) {
  ThreadPool workers("for-releaser-here", 1, 0, 16, -1, 0, false);
  ThreadPool others("for-releaser-there", 1, 0, 16, -1, 0, false);
  workers.SetWaitersRunQueue(true);
  Probe before;
  Probe serial;
  Probe signal;
  serial.forReleaser = 1;
  int32_t ranHere = 0;
  for (int32_t i = 0; i < 200; ++i) {
    before.Reset();
    serial.Reset();
    signal.Reset();
    // `before` completes on the other pool's worker, which queues `serial`
    // here before it runs `signal`.
    ASSERT_TRUE(CoreJobNode::AddDependency(&serial, &before));
    ASSERT_TRUE(CoreJobNode::AddDependency(&signal, &before));
    ASSERT_TRUE(workers.Submit(&serial));
    ASSERT_TRUE(others.Submit(&signal));
    ASSERT_TRUE(others.Submit(&before));
    while (signal.runs.load() != i + 1 || workers.GetQueuedCount() != 0) {
    }
    ASSERT_TRUE(workers.WaitForNode(&serial, 0));
    ASSERT_TRUE(others.WaitForNode(&signal, 0));
    ranHere += serial.thread == Thread::GetCurrentId() ? 1 : 0;
  }
  EXPECT_EQ(ranHere, 0);
  EXPECT_EQ(serial.runs.load(), 200);
}

// A pool destroyed right after a node for its releaser was queued alone
// from outside still runs it: its worker leaves it only a moment, and runs
// it before it stops.
TEST(ThreadPoolTest, APoolDestroyedWhileANodeIsLeftForItsReleaserRunsIt) {
  Probe serial;
  serial.forReleaser = 1;
  for (int32_t i = 0; i < 100; ++i) {
    ThreadPool workers("for-releaser-stop", 1, 0, 16, -1, 0, false);
    workers.SetWaitersRunQueue(true);
    serial.Reset();
    ASSERT_TRUE(workers.Submit(&serial));
  }
  EXPECT_EQ(serial.runs.load(), 100);
}

// Work on offer is joined by the thread waiting on the pool, piece by piece
// until none is left, while the pool's only worker is held; withdrawn, its
// places take new offers, and a pool holds only a few offers at once.
TEST(ThreadPoolTest, WaitingThreadJoinsOfferedWorkUntilItRunsOut) {
  ThreadPool workers("joined", 1, 0, 16, -1, 0, false);
  workers.SetWaitersRunQueue(true);
  Gate gate;
  struct Pieces : JoinableWork {
    bool RunPiece() override {
      const int32_t n = left.fetch_sub(1);
      if (n <= 0) return false;
      if (Thread::GetCurrentId() != waiter) elsewhere.fetch_add(1);
      ran.fetch_add(1);
      if (n == 1) gate->open.Set();  // the last piece lets the worker go
      return true;
    }
    Gate* gate = nullptr;
    uint64_t waiter = Thread::GetCurrentId();
    std::atomic<int32_t> left{50};
    std::atomic<int32_t> ran{0};
    std::atomic<int32_t> elsewhere{0};
  } pieces;
  pieces.gate = &gate;
  ASSERT_TRUE(workers.Enqueue(&gate));
  gate.started.Wait();
  ASSERT_TRUE(workers.OfferJoinable(&pieces));
  ASSERT_TRUE(workers.WaitForNode(&gate, 0));
  workers.WithdrawJoinable(&pieces);
  EXPECT_EQ(pieces.ran.load(), 50);
  EXPECT_EQ(pieces.elsewhere.load(), 0);

  int32_t offered = 0;
  for (int i = 0; i < 8; ++i) offered += workers.OfferJoinable(&pieces) ? 1 : 0;
  EXPECT_GT(offered, 0);
  EXPECT_LT(offered, 8);
  workers.WithdrawJoinable(&pieces);
  EXPECT_TRUE(workers.OfferJoinable(&pieces)) << "every place was given back";
  workers.WithdrawJoinable(&pieces);
}

// A worker takes a long queue's nodes several at a time; while it is held
// in the first of its share, the others it took run elsewhere (here on the
// waiting thread, the queue's only other runner) instead of waiting for it.
TEST(ThreadPoolTest, NodesAWorkerTookButHasNotStartedRunElsewhere) {
  constexpr int kProbes = 32;
  ThreadPool workers("held", 1, 0, 64, -1, 0, false);
  workers.SetWaitersRunQueue(true);
  Gate gate;
  std::vector<std::unique_ptr<Probe>> probes;
  CoreJobNode join;
  std::vector<CoreJobNode*> batch{&gate};
  for (int i = 0; i < kProbes; ++i) {
    probes.push_back(std::make_unique<Probe>(nullptr, &workers));
    ASSERT_TRUE(CoreJobNode::AddDependency(&join, probes.back().get()));
    batch.push_back(probes.back().get());
  }
  ASSERT_TRUE(workers.Submit(&join));
  // One push: the worker's first claim sees all of them and takes its share,
  // the gate first.
  ASSERT_EQ(workers.SubmitAll(batch.data(), static_cast<int32_t>(batch.size())), kProbes + 1);
  gate.started.Wait();
  ASSERT_LT(workers.GetQueuedCount(), kProbes) << "the worker took more than the gate";
  ASSERT_TRUE(workers.WaitForNode(&join, 0));
  for (const auto& probe : probes) {
    EXPECT_EQ(probe->runs.load(), 1);
    EXPECT_EQ(probe->thread, Thread::GetCurrentId());
  }
  gate.open.Set();
  ASSERT_TRUE(workers.WaitForNode(&gate, 0));
}

// A root released to thousands of leaves joined by one node, built the way
// a frame builds a fan-out (reset, two links and a submission a leaf, the
// root last), round after round, on pools of several workers whose queue
// starts smaller than the release (a power of two and not) and grows while
// workers take from it, with the waiting thread running leaves too or not:
// every leaf runs once a round, and the join only after all of them.
TEST(ThreadPoolTest, WideReleaseRunsEachLeafOncePerRound) {
  struct Case {
    uint32_t threads;
    uint32_t entries;
    bool waitersRun;
  };
  constexpr int kLeaves = 5000;
  constexpr int kRounds = 6;
  struct Join : CoreJobNode {
    void Run() override {
      for (const auto& leaf : *leaves) {
        if (leaf->runs.load() != round) early.fetch_add(1);
      }
    }
    const std::vector<std::unique_ptr<Probe>>* leaves = nullptr;
    int32_t round = 0;
    std::atomic<int32_t> early{0};
  };
  for (const Case& c : {Case{4, 64, true}, Case{3, 100, true}, Case{4, 16384, false}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.entries << " entries, waiters run "
                                    << c.waitersRun);
    ThreadPool pool("wide", c.threads, 0, c.entries, -1, 0, false);
    pool.SetWaitersRunQueue(c.waitersRun);
    LogCapture log;  // the growth is logged
    std::vector<std::unique_ptr<Probe>> leaves;
    for (int i = 0; i < kLeaves; ++i) leaves.push_back(std::make_unique<Probe>());
    Probe root;
    Join join;
    join.leaves = &leaves;
    for (int round = 1; round <= kRounds; ++round) {
      root.Reset();
      join.Reset();
      join.round = round;
      for (auto& leaf : leaves) {
        leaf->Reset();
        ASSERT_TRUE(CoreJobNode::AddDependency(leaf.get(), &root));
        ASSERT_TRUE(CoreJobNode::AddDependency(&join, leaf.get()));
      }
      ASSERT_TRUE(pool.Submit(&join));
      for (auto& leaf : leaves) ASSERT_TRUE(pool.Submit(leaf.get()));
      ASSERT_TRUE(pool.Enqueue(&root));
      ASSERT_TRUE(pool.WaitForNode(&join, 0));
      for (int i = 0; i < kLeaves; ++i) ASSERT_EQ(leaves[i]->runs.load(), round) << "leaf " << i;
    }
    EXPECT_EQ(join.early.load(), 0) << "the join ran before every leaf had";
    EXPECT_EQ(pool.GetQueuedCount(), 0);
  }
}

// A waiting thread or a worker claims runs of queued leaves and, where a
// leaf's only dependent is also the first one of the next leaf it claimed,
// leaves that count-off to the next leaf's. Here the leaves of one release have every
// shape next to each other: one join, the same join and a side node, the
// other join, none, the two joins, the side node alone; and a link comes
// in while the leaves wait for the root. On a queue the waiter drains alone, on
// pools of workers whose waiters run the queue or not, and from a main
// queue that helps such a pool: every leaf runs once a round and each join once, after
// all of its prerequisites.
TEST(ThreadPoolTest, LeavesClaimedInRunsCountOffEachJoinOncePerLeaf) {
  struct Case {
    uint32_t threads;
    bool waitersRun;
    bool throughMainQueue;
  };
  constexpr int kLeaves = 3000;
  constexpr int kRounds = 5;
  struct Join : CoreJobNode {
    void Run() override {
      for (const Probe* before : prerequisites) {
        if (before->runs.load() != round) early.fetch_add(1);
      }
      runs.fetch_add(1);
    }
    std::vector<const Probe*> prerequisites;
    int32_t round = 0;
    std::atomic<int32_t> early{0};
    std::atomic<int32_t> runs{0};
  };
  for (const Case& c : {Case{0, true, false}, Case{1, true, false}, Case{4, true, false}, Case{4, false, false},
                        Case{3, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, waiters run " << c.waitersRun
                                    << (c.throughMainQueue ? ", from a main queue" : ""));
    ThreadPool pool("claims", c.threads, 0, 16384, -1, 0, false);
    pool.SetWaitersRunQueue(c.waitersRun);
    ThreadPool main("claims main", 0, 0, 64, -1, 0, false);
    main.SetHelpedPool(&pool);
    ThreadPool& waitOn = c.throughMainQueue ? main : pool;
    std::vector<std::unique_ptr<Probe>> leaves;
    for (int i = 0; i < kLeaves; ++i) leaves.push_back(std::make_unique<Probe>());
    Probe root;
    Join first, second, side;
    CoreJobNode last;  // after the three, where the test waits
    for (int round = 1; round <= kRounds; ++round) {
      root.Reset();
      for (Join* join : {&first, &second, &side}) {
        join->Reset();
        join->round = round;
        join->prerequisites.clear();
      }
      last.Reset();
      const auto link = [](Join* join, Probe* leaf) {
        ASSERT_TRUE(CoreJobNode::AddDependency(join, leaf));
        join->prerequisites.push_back(leaf);
      };
      for (int i = 0; i < kLeaves; ++i) {
        Probe* leaf = leaves[static_cast<size_t>(i)].get();
        leaf->Reset();
        ASSERT_TRUE(CoreJobNode::AddDependency(leaf, &root));
        switch (i % 8) {
          case 0:
          case 1:
          case 7:
            link(&first, leaf);
            break;
          case 2:
            link(&first, leaf);
            link(&side, leaf);
            break;
          case 3:
            link(&second, leaf);
            break;
          case 4:
            break;
          case 5:
            link(&second, leaf);
            link(&first, leaf);
            break;
          case 6:
            link(&side, leaf);
            break;
        }
      }
      for (Join* join : {&first, &second, &side}) {
        ASSERT_TRUE(CoreJobNode::AddDependency(&last, join));
        ASSERT_TRUE(pool.Submit(join));
      }
      for (auto& leaf : leaves) ASSERT_TRUE(pool.Submit(leaf.get()));
      // Submitted and still waiting for the root: a late link to one.
      link(&side, leaves[1].get());
      ASSERT_TRUE(waitOn.Submit(&last));
      ASSERT_TRUE(pool.Enqueue(&root));
      ASSERT_TRUE(waitOn.WaitForNode(&last, 0));
      // The leaves without a dependent may still be finishing.
      for (auto& leaf : leaves) ASSERT_TRUE(pool.WaitForNode(leaf.get(), 0));
      for (int i = 0; i < kLeaves; ++i) ASSERT_EQ(leaves[static_cast<size_t>(i)]->runs.load(), round) << "leaf " << i;
      for (Join* join : {&first, &second, &side}) ASSERT_EQ(join->runs.load(), round);
    }
    for (Join* join : {&first, &second, &side}) EXPECT_EQ(join->early.load(), 0) << "a join ran before its leaves";
    EXPECT_EQ(pool.GetQueuedCount(), 0);
    main.SetHelpedPool(nullptr);
  }
}

// A thread that built a chain and waits for its end takes the chain over
// from the worker that started it: from the first node it runs, it runs
// every later one (the chain is not passed back and forth), each once and
// in order. Whether a round is taken over depends on the waiter polling
// when the worker finishes a node, which over a hundred rounds it does.
TEST(ThreadPoolTest, WaiterTakesOverTheChainItWaitsFor) {
  constexpr int kNodes = 64;
  constexpr int kRounds = 100;
  ThreadPool workers("take-over", 2, 0, 64, -1, 0, false);
  std::atomic<int32_t> clock{0};
  std::vector<std::unique_ptr<Probe>> nodes;
  for (int i = 0; i < kNodes; ++i) nodes.push_back(std::make_unique<Probe>(&clock, &workers));
  const uint64_t self = Thread::GetCurrentId();
  int takenOver = 0;
  for (int round = 0; round < kRounds; ++round) {
    nodes[0]->Reset();
    for (int i = 1; i < kNodes; ++i) {
      nodes[i]->Reset();
      ASSERT_TRUE(CoreJobNode::AddDependency(nodes[i].get(), nodes[i - 1].get()));
      ASSERT_TRUE(workers.Submit(nodes[i].get()));
    }
    ASSERT_TRUE(workers.Submit(nodes[0].get()));
    ASSERT_TRUE(workers.WaitForNode(nodes[kNodes - 1].get(), 0));
    int first = -1;
    for (int i = 0; i < kNodes; ++i) {
      ASSERT_EQ(nodes[i]->runs.load(), round + 1) << "node " << i;
      if (i > 0) {
        ASSERT_GT(nodes[i]->order, nodes[i - 1]->order) << "node " << i;
      }
      if (first < 0 && nodes[i]->thread == self) first = i;
      if (first >= 0) {
        ASSERT_EQ(nodes[i]->thread, self) << "round " << round << ": node " << i << " after " << first;
        ASSERT_EQ(nodes[i]->workerIndex, -1);
      } else {
        ASSERT_GE(nodes[i]->workerIndex, 0) << "node " << i;
      }
    }
    EXPECT_NE(first, 0) << "the first node is released to the workers";
    if (first > 0) ++takenOver;
  }
  EXPECT_GT(takenOver, 0);
}

// Every worker runs a job that waits for a chain of its own pool, while
// the test thread waits for those jobs (and so takes chains handed over):
// each chain runs through, once per node and in order, on whichever of
// the three threads.
TEST(ThreadPoolTest, WaitsInsideBusyWorkersCompleteAndRunEachNodeOnce) {
  constexpr int kWorkers = 2;
  constexpr int kChain = 32;
  ThreadPool workers("busy-waits", kWorkers, 0, 8, -1, 0, false);
  std::atomic<int32_t> started{0};
  std::atomic<int32_t> clock{0};
  struct Outer : CoreJobNode {
    ThreadPool* pool = nullptr;
    std::atomic<int32_t>* started = nullptr;
    std::vector<std::unique_ptr<Probe>> chain;
    bool waited = false;
    void Run() override {
      // Both workers are held here until both have an outer job.
      started->fetch_add(1);
      while (started->load() < kWorkers) YieldThread();
      for (size_t i = 0; i < chain.size(); ++i) {
        chain[i]->Reset();
        if (i > 0) CoreJobNode::AddDependency(chain[i].get(), chain[i - 1].get());
      }
      for (size_t i = chain.size(); i-- > 0;) pool->Submit(chain[i].get());
      waited = pool->WaitForNode(chain.back().get(), 0);
    }
  };
  Outer outers[kWorkers];
  for (Outer& outer : outers) {
    outer.pool = &workers;
    outer.started = &started;
    for (int i = 0; i < kChain; ++i) outer.chain.push_back(std::make_unique<Probe>(&clock));
  }
  for (int round = 0; round < 20; ++round) {
    started.store(0);
    for (Outer& outer : outers) {
      outer.Reset();
      ASSERT_TRUE(workers.Submit(&outer));
    }
    for (Outer& outer : outers) ASSERT_TRUE(workers.WaitForNode(&outer, 0));
    for (Outer& outer : outers) {
      EXPECT_TRUE(outer.waited);
      for (int i = 0; i < kChain; ++i) {
        ASSERT_EQ(outer.chain[i]->runs.load(), round + 1) << "node " << i;
        if (i > 0) {
          ASSERT_GT(outer.chain[i]->order, outer.chain[i - 1]->order);
        }
      }
    }
  }
}

TEST(ThreadPoolTest, RunAndWaitOnStackNodes) {
  ThreadPool workers("stack", 2, 0, 8, 128 * 1024, 0, false);
  for (int i = 0; i < 500; ++i) {
    Probe node(nullptr, &workers);
    ASSERT_TRUE(workers.RunAndWait(&node));
    ASSERT_EQ(node.runs.load(), 1);
    ASSERT_GE(node.workerIndex, 0);
  }
}

TEST(ThreadPoolTest, DestructorRunsQueuedWorkAndJoins) {
  std::atomic<int32_t> clock{0};
  std::vector<std::unique_ptr<Probe>> nodes;
  for (int i = 0; i < 20; ++i) nodes.push_back(std::make_unique<Probe>(&clock));
  {
    Gate gate;  // outlives the pool, which may still be finishing it
    ThreadPool workers("shutdown", 1, 0, 4, -1, 0, false);
    ASSERT_TRUE(workers.Enqueue(&gate));
    gate.started.Wait();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(workers.Enqueue(nodes[i].get()));
    gate.open.Set();
  }
  {
    ThreadPool queue("shutdown-main", 0, 0, 4, -1, 0, false);
    for (int i = 10; i < 20; ++i) ASSERT_TRUE(queue.Enqueue(nodes[i].get()));
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(nodes[i]->runs.load(), 1) << "node " << i;
    EXPECT_EQ(nodes[i]->order, i);
  }
  EXPECT_EQ(nodes[15]->thread, Thread::GetCurrentId()) << "a 0-thread queue is drained by its destroyer";
}

// Self-deleting callable jobs on a threaded pool and on a 0-thread queue:
// each runs once and is deleted with what its callable held.
TEST(ThreadPoolTest, CallableJobsMarkedToDeleteGoOnceTheyHaveRun) {
  struct Held {
    explicit Held(std::atomic<int32_t>* counter) : destroyed(counter) {}
    ~Held() { destroyed->fetch_add(1); }
    std::atomic<int32_t>* destroyed;
  };
  std::atomic<int32_t> runs{0};
  std::atomic<int32_t> destroyed{0};
  const auto start = [&](ThreadPool& pool, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      auto held = std::make_shared<Held>(&destroyed);
      auto* job = new CallableJob([held, &runs] { runs.fetch_add(1); });
      job->deleteAfterRun = 1;
      ASSERT_TRUE(pool.Enqueue(job));
    }
  };
  {
    ThreadPool workers("self-deleting", 3, 0, 8, -1, 0, false);
    start(workers, 200);
  }
  EXPECT_EQ(runs.load(), 200);
  EXPECT_EQ(destroyed.load(), 200);
  {
    ThreadPool queue("self-deleting-main", 0, 0, 8, -1, 0, false);
    start(queue, 3);
    EXPECT_EQ(runs.load(), 200) << "nothing runs before the queue is drained";
  }
  EXPECT_EQ(runs.load(), 203);
  EXPECT_EQ(destroyed.load(), 203);
  // An empty callable is a job that does nothing.
  CallableJob empty{Callable<void()>()};
  empty.Run();
}

}  // namespace
}  // namespace engine
