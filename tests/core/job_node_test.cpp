/*
 * Tests job nodes: the process-wide lists and index table they join, the queue word that sorts
 * them into queues, and the counted nodes that are submitted by their last expected arrival.
 * Start-up nodes can already be in the lists and the table, so the tests compare against counts
 * read beforehand rather than fixed totals. The counted tests play a small frame in which arrivals
 * run on a worker pool while the test thread waits at MainBarrier. Using up the index table cannot
 * be undone, so that happens in a child process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "core/jobs/barriers.h"
#include "core/jobs/job_node.h"
#include "engine/log_capture.h"
#include "engine/thread.h"

namespace engine {
namespace {

// Nodes are given the address of this pointer, not the text, so it has static storage and outlives
// every node built here. A null address makes GetName return an empty string.
const char* const kName = "test node";

// Gives -1 when the node is absent and -2 when it is listed twice, so comparing the result with a
// real position also fails on a duplicate.
int32_t IndexIn(const EngineArray& list, const JobNode* node) {
  int32_t found = -1;
  for (int32_t i = 0; i < list.count; ++i) {
    if (JobNodeAt(list, i) != node) continue;
    if (found >= 0) return -2;  // more than once
    found = i;
  }
  return found;
}

bool IsLast(const EngineArray& list, const JobNode* node) {
  return list.count > 0 && JobNodeAt(list, list.count - 1) == node;
}

TEST(JobNodeTest, KindSetsTheQueueWordAndTheLists) {
  struct Case {
    uint8_t kind;
    bool frameList;
    uint32_t queueWord;
  };
  // In these rows the queue word is twice the kind: 0, 2 and 4. Kind 1 appears with and without
  // the frame list to show that the flag changes list membership and not the word.
  for (const Case& c : {Case{0, false, 0}, Case{1, false, 2}, Case{1, true, 2}, Case{2, true, 4}}) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << (c.frameList ? ", frame list" : ""));
    // Destroyed at the end of each pass, which takes it out of the lists before the next node is
    // appended.
    JobNode node(&kName, c.kind, c.frameList);
    EXPECT_EQ(node.queueWord, c.queueWord);
    EXPECT_STREQ(node.GetName(), "test node");
    EXPECT_TRUE(IsLast(GetAllJobNodes(), &node)) << "appended in construction order";
    if (c.frameList) {
      EXPECT_TRUE(IsLast(GetFrameJobNodes(), &node));
    } else {
      EXPECT_EQ(IndexIn(GetFrameJobNodes(), &node), -1);
    }
  }
  JobNode unnamed(nullptr, 1, false);
  EXPECT_STREQ(unnamed.GetName(), "");
}

TEST(JobNodeTest, QueueClassSetters) {
  JobNode node(&kName, 1, false);
  node.SetMainThread();
  EXPECT_EQ(node.queueWord, static_cast<uint32_t>(QueueClass::MainThread));
  // Worker class n is stored as n + 2, so the three classes give the words 2, 3 and 4.
  for (uint8_t cls : {0, 1, 2}) {
    node.SetWorkerClass(cls);
    EXPECT_EQ(node.queueWord, cls + 2u);
  }
  node.SetWorkerClass(1);
  EXPECT_EQ(node.queueWord, static_cast<uint32_t>(QueueClass::WorkerAfterMain));
  node.SetLateClass();
  EXPECT_EQ(node.queueWord, static_cast<uint32_t>(QueueClass::WorkerLate));
  node.ClearQueueClass();
  EXPECT_EQ(node.queueWord, static_cast<uint32_t>(QueueClass::None));
}

TEST(JobNodeTest, SetPriorityMovesToTheFrontOrTheEnd) {
  JobNode a(&kName, 1, false);
  JobNode b(&kName, 1, false);
  JobNode c(&kName, 1, false);
  EngineArray& all = GetAllJobNodes();
  const int32_t count = all.count;

  // c was the last node, so once it moves to the front, b must be the last.
  c.SetPriority(1);
  EXPECT_EQ(c.priority, 1);
  EXPECT_EQ(JobNodeAt(all, 0), &c);
  EXPECT_TRUE(IsLast(all, &b));
  // A later move to the front goes ahead of an earlier one: after c and then b, the list begins b,
  // c.
  b.SetPriority(2);
  EXPECT_EQ(JobNodeAt(all, 0), &b);
  EXPECT_EQ(JobNodeAt(all, 1), &c);

  // Priority 0 on a node at the front moves it to the end.
  b.SetPriority(0);
  EXPECT_EQ(b.priority, 0);
  EXPECT_EQ(JobNodeAt(all, 0), &c);
  EXPECT_TRUE(IsLast(all, &b));
  EXPECT_EQ(all.count, count) << "moved, not copied";
  // Besides the position this proves there is a single entry, because a duplicate would give -2.
  EXPECT_EQ(IndexIn(all, &b), all.count - 1);

  // A node that is not in the list stays out of it.
  all.RemoveAt(IndexIn(all, &a), 1, ElementWordOf<JobNode*>());
  a.SetPriority(2);
  EXPECT_EQ(a.priority, 2);
  EXPECT_EQ(IndexIn(all, &a), -1);
}

TEST(JobNodeTest, DestructionRemovesTheNodeFromBothLists) {
  auto before = std::make_unique<JobNode>(&kName, 1, true);
  auto doomed = std::make_unique<JobNode>(&kName, 1, true);
  auto after = std::make_unique<JobNode>(&kName, 1, true);
  const int32_t allCount = GetAllJobNodes().count;
  const int32_t frameCount = GetFrameJobNodes().count;
  // Kept for its address alone; after the reset it is compared with list entries and never
  // followed.
  const JobNode* gone = doomed.get();
  doomed.reset();
  for (const EngineArray* list : {&GetAllJobNodes(), &GetFrameJobNodes()}) {
    EXPECT_EQ(IndexIn(*list, gone), -1);
    // Removal keeps the order of the rest, so the nodes on either side of the removed one become
    // neighbours.
    EXPECT_EQ(IndexIn(*list, after.get()), IndexIn(*list, before.get()) + 1) << "later nodes move down";
  }
  EXPECT_EQ(GetAllJobNodes().count, allCount - 1);
  EXPECT_EQ(GetFrameJobNodes().count, frameCount - 1);
}

// Notes the index handed to the hook and how often the hook ran, so a repeated registration can be
// told from the first. An index of 0 means none yet, as the table never uses slot 0.
struct IndexedNode : JobNode {
  IndexedNode() : JobNode(&kName, 0, false) {}
  void OnRegistered(int32_t index) override {
    registeredIndex = index;
    ++registrations;
  }
  int32_t registeredIndex = 0;
  int32_t registrations = 0;
};

TEST(JobNodeTest, RegisterIndexedKeepsTheFirstIndex) {
  IndexedNode node;
  node.MarkPendingIfIndexed();
  EXPECT_EQ(node.queueWord, 0u) << "an unregistered node is not marked";

  // Earlier nodes may have taken indices, so the expected index is worked out from the counter as
  // it stands.
  const int32_t counter = GetIndexedNodeCounter();
  ASSERT_TRUE(node.RegisterIndexed());
  EXPECT_EQ(node.registeredIndex, counter + 1) << "the incremented counter is the index";
  EXPECT_EQ(node.queueWord, IndexedRegisteredBit);
  EXPECT_EQ(GetIndexedNode(node.registeredIndex), &node);

  // A repeated call reports success but takes no new index and does not run the hook again, so the
  // counter moves by one in total.
  EXPECT_TRUE(node.RegisterIndexed());
  EXPECT_EQ(node.registrations, 1);
  EXPECT_EQ(GetIndexedNodeCounter(), counter + 1);

  node.MarkPendingIfIndexed();
  EXPECT_EQ(node.queueWord, IndexedRegisteredBit | IndexedRemovalBit);
  // Valid indices run from 1 to the capacity inclusive, and the lookup returns null on either side
  // of that range.
  EXPECT_EQ(GetIndexedNode(0), nullptr);
  EXPECT_EQ(GetIndexedNode(IndexedNodeCapacity + 1), nullptr);
}

TEST(JobNodeTest, ADestroyedIndexedNodeLeavesTheTable) {
  int32_t index = 0;
  {
    IndexedNode node;
    ASSERT_TRUE(node.RegisterIndexed());
    index = node.registeredIndex;
    // Confirms the entry while the node is alive, so the null found after the scope ends is due to
    // the destructor.
    ASSERT_NE(GetIndexedNode(index), nullptr);
  }
  EXPECT_EQ(GetIndexedNode(index), nullptr);
}

TEST(JobNodeTest, RegisterIndexedFromManyThreadsGivesDistinctIndices) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25;
  std::vector<std::unique_ptr<IndexedNode>> nodes;
  for (int i = 0; i < kThreads * kPerThread; ++i) nodes.push_back(std::make_unique<IndexedNode>());
  struct Work {
    IndexedNode** nodes;
    std::atomic<int32_t>* ready;
  };
  std::vector<IndexedNode*> raw;
  for (auto& n : nodes) raw.push_back(n.get());
  std::atomic<int32_t> ready{0};
  std::vector<Work> work;
  // Each thread gets its own slice of 25 nodes, so the plain counters inside a node are touched by
  // one thread only. What the threads compete for is the shared index counter and table.
  for (int t = 0; t < kThreads; ++t) work.push_back(Work{raw.data() + t * kPerThread, &ready});
  std::vector<Thread*> threads;
  for (Work& w : work) {
    threads.push_back(Thread::Start(
        [](void* p) {
          auto* w = static_cast<Work*>(p);
          // Each thread announces itself and then waits for the other three, so that the
          // registrations overlap instead of running one thread after another.
          w->ready->fetch_add(1);
          while (w->ready->load() < kThreads) YieldThread();
          // Every node twice: the second call must not take a new index.
          for (int i = 0; i < kPerThread; ++i) w->nodes[i]->RegisterIndexed();
          // Starting at 7 and wrapping at 25 still visits each node once, but in a different order
          // from the first pass.
          for (int i = 0; i < kPerThread; ++i) w->nodes[(i + 7) % kPerThread]->RegisterIndexed();
        },
        &w, "register"));
  }
  for (Thread* t : threads) {
    // The join must come before the checks below: it makes what the threads wrote to the nodes
    // visible here.
    ASSERT_TRUE(Thread::Join(t));
    Thread::Destroy(t);
  }
  std::set<int32_t> indices;
  for (auto& n : nodes) {
    EXPECT_EQ(n->registrations, 1);
    EXPECT_EQ(GetIndexedNode(n->registeredIndex), n.get());
    indices.insert(n->registeredIndex);
  }
  // A set drops duplicates, so an equal size means that all 100 indices differ.
  EXPECT_EQ(indices.size(), nodes.size());
}

// Takes every index of the table, then checks that one more registration
// is refused cleanly; exits 0 when it is.
[[noreturn]] void ExhaustIndexTable() {
  std::vector<std::unique_ptr<IndexedNode>> nodes;
  // Counts from the process's counter, not from zero, since start-up nodes may already hold some
  // indices.
  while (GetIndexedNodeCounter() < IndexedNodeCapacity) {
    nodes.push_back(std::make_unique<IndexedNode>());
    // Exit code 2 marks a refusal while there was still room; code 1 below marks a failed check.
    // _Exit ends the process without running destructors or exit handlers.
    if (!nodes.back()->RegisterIndexed()) std::_Exit(2);
  }
  // Created before the refused call, so that its message is captured.
  LogCapture log;
  IndexedNode late;
  const bool refused = !late.RegisterIndexed();
  const bool clean = late.queueWord == 0 && late.registrations == 0;
  const bool logged = log.Contains("past the table");
  // The refused registration must not have overwritten the last valid slot.
  const bool lastKept = GetIndexedNode(IndexedNodeCapacity) == nodes.back().get();
  std::_Exit(refused && clean && logged && lastKept ? 0 : 1);
}

// The table has a fixed size: registrations past its end are refused and
// logged instead of writing past it. Runs in a child process, since it uses
// up the process's indices.
TEST(JobNodeDeathTest, RegisterIndexedPastTheTableIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExhaustIndexTable(), testing::ExitedWithCode(0), "");
}

// Runs a counted node's Run and records how often.
struct Counted : CountedJobNode {
  Counted() : CountedJobNode(&kName) {}
  void Run() override { runs.fetch_add(1); }
  std::atomic<int32_t> runs{0};
};

// A counted node starts with priority 2, which puts it at the front of the full list, and it does
// not join the frame list.
TEST(CountedJobNodeTest, StartsAtTheFrontWithQueueWordZero) {
  Counted node;
  EXPECT_EQ(node.queueWord, 0u);
  EXPECT_EQ(node.priority, 2);
  EXPECT_EQ(node.expected, 0);
  EXPECT_EQ(node.arrived, 0);
  EXPECT_EQ(JobNodeAt(GetAllJobNodes(), 0), &node);
  EXPECT_EQ(IndexIn(GetFrameJobNodes(), &node), -1);

  node.AddExpected();
  node.AddExpected();
  node.RemoveExpected();
  EXPECT_EQ(node.expected, 1);
  // Stands for a count left over from an earlier frame, which Prepare must clear.
  node.arrived = 5;
  node.Prepare();
  EXPECT_EQ(node.arrived, 0);
  EXPECT_EQ(node.queueWord, static_cast<uint32_t>(QueueClass::None)) << "its last arrival submits it";
  node.RemoveExpected();
  node.Prepare();
  EXPECT_EQ(node.queueWord, static_cast<uint32_t>(QueueClass::Worker)) << "nothing expected: an ordinary worker node";
}

// A frame in miniature: arrivals come from worker nodes that MainBarrier
// waits for, then the main thread waits at MainBarrier.
class CountedArrivalTest : public testing::Test {
 protected:
  CountedArrivalTest() : workers_("arrivals", 3, 0, 64, -1, 0, false), mainQueue_("arrivals-main", 0, 0, 64, -1, 0, false) {
    // A counted node is handed to the pool this global points at, so it must be set before any
    // arrival runs.
    WorkerPool = &workers_;
  }
  ~CountedArrivalTest() override {
    // Runs before the members are destroyed, so the global never points at a dead pool.
    // MainBarrier is a start-up global that outlives the fixture, which is why it is reset as
    // well.
    WorkerPool = nullptr;
    MainBarrier->Reset();
  }

  struct Arrival : CoreJobNode {
    CountedJobNode* target = nullptr;
    bool didSubmit = false;
    void Run() override { didSubmit = target->Arrive(); }
  };

  // Runs `arrivals` arrivals on the workers and waits at MainBarrier;
  // returns how many of them submitted the node.
  int RunFrame(Counted& node, int arrivals) {
    MainBarrier->Reset();
    node.Reset();
    // Zeroes the arrival count of the previous frame, so it has to come before the first job is
    // queued.
    node.Prepare();
    std::vector<std::unique_ptr<Arrival>> jobs;
    for (int i = 0; i < arrivals; ++i) {
      jobs.push_back(std::make_unique<Arrival>());
      jobs.back()->target = &node;
      // MainBarrier waits for each arrival, so it cannot complete while one is still submitting
      // the counted node. The links are made before any job is queued, so no job can finish
      // unnoticed.
      CoreJobNode::AddDependency(&*MainBarrier, jobs.back().get());
    }
    EXPECT_TRUE(mainQueue_.Submit(&*MainBarrier));
    for (auto& job : jobs) workers_.Enqueue(job.get());
    // Once this returns the jobs have finished, so their plain didSubmit flags can be read and the
    // jobs destroyed.
    EXPECT_TRUE(mainQueue_.WaitForNode(&*MainBarrier, 0));
    int submissions = 0;
    for (auto& job : jobs) submissions += job->didSubmit ? 1 : 0;
    return submissions;
  }

  ThreadPool workers_;
  ThreadPool mainQueue_;
};

TEST_F(CountedArrivalTest, ThirdOfThreeArrivalsSubmitsTheNodeOnce) {
  Counted node;
  for (int i = 0; i < 3; ++i) node.AddExpected();
  for (int frame = 0; frame < 20; ++frame) {
    // The first two arrivals bring the count to 1 and 2 and submit nothing; the third reaches the
    // expected 3 and submits. Repeating the frame shows that the same node can be used again after
    // Reset and Prepare.
    EXPECT_EQ(RunFrame(node, 3), 1);
    EXPECT_EQ(node.runs.load(), frame + 1) << "MainBarrier waited for the counted node";
    EXPECT_EQ(node.arrived, 3);
  }
  // A fourth arrival in the same frame does nothing.
  EXPECT_FALSE(node.Arrive());
  // The late arrival is still counted, but only the one that brings the count exactly to 3
  // submits.
  EXPECT_EQ(node.arrived, 4);
  EXPECT_EQ(node.runs.load(), 20);

  // Two arrivals of three leave the node unsubmitted.
  const int32_t runs = node.runs.load();
  // The wait inside RunFrame still ends although the node never runs, so MainBarrier waits for a
  // counted node only once an arrival has submitted it.
  EXPECT_EQ(RunFrame(node, 2), 0);
  EXPECT_EQ(node.runs.load(), runs);
  EXPECT_FALSE(node.IsCompleted());
}

TEST_F(CountedArrivalTest, NothingExpectedMeansArrivalsNeverSubmit) {
  Counted node;
  // With nothing expected, the counts 1 and 2 never match 0, so no arrival submits the node.
  // Prepare has given it the ordinary worker word instead.
  EXPECT_EQ(RunFrame(node, 2), 0);
  EXPECT_EQ(node.runs.load(), 0);
  EXPECT_EQ(node.queueWord, static_cast<uint32_t>(QueueClass::Worker));
}

TEST_F(CountedArrivalTest, WithoutWorkerPoolTheNodeIsNotLinked) {
  Counted node;
  node.AddExpected();
  // One arrival is expected, so the call below is the last one and would submit the node. Without
  // a pool it must log, return false and leave MainBarrier free to complete.
  WorkerPool = nullptr;
  LogCapture log;
  MainBarrier->Reset();
  node.Prepare();
  EXPECT_FALSE(node.Arrive());
  EXPECT_TRUE(log.Contains("no worker pool"));
  // MainBarrier does not wait for the node that nothing will run.
  ASSERT_TRUE(mainQueue_.RunAndWait(&*MainBarrier));
  EXPECT_EQ(node.runs.load(), 0);
}

}  // namespace
}  // namespace engine
