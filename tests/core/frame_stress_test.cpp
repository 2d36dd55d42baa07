#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/jobs/barriers.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"
#include "engine/thread.h"

namespace engine {
namespace {

constexpr int32_t kFrames = 3000;
constexpr int32_t kIndexedNodes = 96;
constexpr int32_t kMutators = 4;
constexpr int32_t kListNodes = 24;

// Counts its runs and notices a second run in one frame.
struct Counts {
  std::atomic<int64_t> lastFrame{-1};
  std::atomic<int32_t> secondRuns{0};
  void Ran() {
    const int64_t frame = GetFrameCounter();
    if (lastFrame.exchange(frame) == frame) secondRuns.fetch_add(1);
  }
};

// An indexed node that the mutators add and remove while frames run. Its
// phase: 0 out, 1 added, 2 removal requested; the scheduler's drop sets 0.
struct StressNode : IndexedJobNode {
  explicit StressNode(bool mainThread) : IndexedJobNode(nullptr, mainThread) {}
  void Run() override { counts.Ran(); }
  void OnUnregistered() override { phase.store(0); }
  Counts counts;
  std::atomic<int32_t> phase{0};
  int64_t expectedFrame = -1;  // the frame it was active in, seen before the graph
};

struct ListProbe : JobNode {
  ListProbe() : JobNode(nullptr, 1, false) {}
  void Run() override { counts.Ran(); }
  Counts counts;
};

StressNode* gNodes[kIndexedNodes];

// Before each graph, after the scheduler took its changes in: the nodes that
// must run this frame.
void NoteActiveNodes() {
  const EngineArray& active = GetFrameScheduler().activeIndexedNodes;
  for (int32_t i = 0; i < active.count; ++i) static_cast<StressNode*>(JobNodeAt(active, i))->expectedFrame = GetFrameCounter();
}

// A worker node that, every frame, adds some of its own indexed nodes and
// asks for the removal of others, while the other mutators do the same on
// other workers.
struct Mutator : JobNode {
  explicit Mutator(int32_t index) : JobNode(nullptr, 1, false), index_(index), seed_(0x9e3779b9u * (index + 1)) {}
  void Run() override {
    for (int32_t i = index_; i < kIndexedNodes; i += kMutators) {
      StressNode* node = gNodes[i];
      const uint32_t roll = Next() % 100;
      const int32_t phase = node->phase.load();
      if (phase == 0 && roll < 45) {
        node->phase.store(1);
        if (!GetFrameScheduler().AddIndexedNode(node)) refused.fetch_add(1);
      } else if (phase == 1 && roll < 30) {
        node->phase.store(2);
        node->MarkPendingIfIndexed();
      }
    }
    counts.Ran();
  }
  uint32_t Next() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return seed_ >> 8;
  }
  int32_t index_;
  uint32_t seed_;
  Counts counts;
  std::atomic<int32_t> refused{0};
};

class FrameStressTest : public testing::Test {
 protected:
  void SetUp() override {
    SetLogLevelLimit(4);
    MaxFrameRate.SetValue(0.0f);
    JobWorkerThreads.SetValue(4);
    StartJobSystem();
    JobWorkerThreads.SetValue(0);
  }
  void TearDown() override {
    StopJobSystem();
    DestroyThreadPools();
    SetLogLevelLimit(logLimit_);
  }
  uint32_t logLimit_ = GetLogLevelLimit();
};

// Thousands of frames in which indexed nodes come and go from several
// workers and list nodes come and go between frames: every node that is in
// the frame runs exactly once in it, nothing else runs, and every frame ends
// with empty queues and its barriers passed.
TEST_F(FrameStressTest, EveryNodeRunsOncePerFrameWhileNodesComeAndGo) {
  std::vector<std::unique_ptr<StressNode>> nodes;
  for (int32_t i = 0; i < kIndexedNodes; ++i) {
    nodes.push_back(std::make_unique<StressNode>(i % 4 == 3));
    gNodes[i] = nodes.back().get();
  }
  std::vector<std::unique_ptr<Mutator>> mutators;
  for (int32_t m = 0; m < kMutators; ++m) mutators.push_back(std::make_unique<Mutator>(m));
  std::vector<std::unique_ptr<ListProbe>> listNodes;
  FrameScheduler& scheduler = GetFrameScheduler();
  FrameScheduler::PlainFunction note = &NoteActiveNodes;
  ASSERT_NE(scheduler.preGraphFunctions.Grow(PlainFunctionElementWord, &note), nullptr);

  uint32_t seed = 12345;
  int32_t wrongIndexed = 0;
  int32_t wrongList = 0;
  int32_t leftQueued = 0;
  int32_t unfinished = 0;
  int64_t indexedRuns = 0;
  for (int32_t f = 0; f < kFrames; ++f) {
    // List nodes change only between frames, on this thread.
    seed = seed * 1664525u + 1013904223u;
    if ((seed >> 28) < 6 && listNodes.size() < kListNodes) {
      listNodes.push_back(std::make_unique<ListProbe>());
    } else if ((seed >> 28) > 10 && !listNodes.empty()) {
      listNodes.erase(listNodes.begin() + static_cast<std::ptrdiff_t>((seed >> 8) % listNodes.size()));
    }

    const int64_t frame = GetFrameCounter();
    TickFrame();

    for (const auto& node : nodes) {
      const bool expected = node->expectedFrame == frame;
      const bool ran = node->counts.lastFrame.load() == frame;
      if (expected != ran) ++wrongIndexed;
      indexedRuns += ran ? 1 : 0;
    }
    for (const auto& probe : listNodes) wrongList += probe->counts.lastFrame.load() == frame ? 0 : 1;
    for (const auto& mutator : mutators) wrongList += mutator->counts.lastFrame.load() == frame ? 0 : 1;
    leftQueued += WorkerPool->GetQueuedCount() + MainThreadQueue->GetQueuedCount();
    unfinished += MainBarrier->IsCompleted() && FrameEndBarrier->IsCompleted() ? 0 : 1;
  }
  EXPECT_EQ(wrongIndexed, 0) << "indexed nodes that ran in a frame they were not in, or missed one";
  EXPECT_EQ(wrongList, 0) << "list nodes that missed a frame";
  EXPECT_EQ(leftQueued, 0);
  EXPECT_EQ(unfinished, 0);
  EXPECT_GT(indexedRuns, kFrames) << "the nodes did come and go";
  int32_t secondRuns = 0;
  int32_t refused = 0;
  for (const auto& node : nodes) secondRuns += node->counts.secondRuns.load();
  for (const auto& probe : listNodes) secondRuns += probe->counts.secondRuns.load();
  for (const auto& mutator : mutators) {
    secondRuns += mutator->counts.secondRuns.load();
    refused += mutator->refused.load();
  }
  EXPECT_EQ(secondRuns, 0);
  EXPECT_EQ(refused, 0);

  // Out of the frame again before the nodes go.
  mutators.clear();
  for (const auto& node : nodes) node->MarkPendingIfIndexed();
  TickFrame();
  for (const auto& node : nodes) EXPECT_EQ(node->phase.load(), 0) << "dropped by the scheduler";
  EngineArray& functions = scheduler.preGraphFunctions;
  for (int32_t i = 0; i < functions.count; ++i) {
    if (ArrayAt<FrameScheduler::PlainFunction>(functions, i) == note) {
      functions.RemoveAt(i, 1, PlainFunctionElementWord);
      break;
    }
  }
}

}  // namespace
}  // namespace engine
