/*
 * Drives a FrameScheduler by hand, without a frame loop, and checks its state after each step.
 * Objects and nodes go in through AddReady, QueueActivation and AddIndexedNode, ProcessPending
 * takes them in, and FinishActivations reports back to activated objects. Most cases use a
 * scheduler of their own. The deferred mode is a bit in the global EngineRunFlags, so a case that
 * wants queueing must set it before it queues anything. The last test covers FrameCallableList,
 * which needs no scheduler.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "engine/log.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

// Counts the callbacks it gets, so a test can tell one call from two, and keeps the last argument
// of OnActivationDone.
struct TestObject : ActivatableObject {
  void Activate() override { ++activations; }
  void OnActivationDone(bool finished) override {
    ++doneCalls;
    lastFinished = finished;
  }
  int activations = 0;
  int doneCalls = 0;
  bool lastFinished = false;
};

// Passes mainThread on to the base, which shows up as IndexedMainThreadBit in queueWord. lastIndex
// stays -1 until OnRegistered delivers an index.
struct TestIndexedNode : IndexedJobNode {
  explicit TestIndexedNode(bool mainThread = false) : IndexedJobNode(nullptr, mainThread) {}
  void OnRegistered(int32_t index) override {
    ++registered;
    lastIndex = index;
  }
  void OnUnregistered() override { ++unregistered; }
  int registered = 0;
  int unregistered = 0;
  int32_t lastIndex = -1;
};

// Scans the active array and stops at the first match, so a node listed twice looks the same as
// one listed once. Tests that care about duplicates compare the array's count as well.
bool IsActive(const FrameScheduler& scheduler, const JobNode* node) {
  for (int32_t i = 0; i < scheduler.activeIndexedNodes.count; ++i) {
    if (JobNodeAt(scheduler.activeIndexedNodes, i) == node) return true;
  }
  return false;
}

class FrameSchedulerTest : public testing::Test {
 protected:
  void SetUp() override { SetLogLevelLimit(4); }
  void TearDown() override {
    // The flag is global and would carry over into later tests, so it is cleared even after tests
    // that did not set it.
    ClearFlags(&EngineRunFlags, EngineRunDeferredActivation);
    SetLogLevelLimit(logLimit_);
  }
  void Deferred() { SetFlags(&EngineRunFlags, EngineRunDeferredActivation); }

  std::unique_ptr<FrameScheduler> scheduler_ = std::make_unique<FrameScheduler>();
  // Initialized when the fixture is constructed, before SetUp lowers or raises the limit, so
  // TearDown puts back the value from before the test.
  uint32_t logLimit_ = GetLogLevelLimit();
};

TEST_F(FrameSchedulerTest, DeferredActivationQueuesOnceAndActivatesAtProcessing) {
  Deferred();
  TestObject a;
  TestObject b;
  scheduler_->AddReady(&a, false);
  // With true the object goes in front of a, which was added first: the order becomes b, a.
  scheduler_->AddReady(&b, true);
  ASSERT_EQ(scheduler_->readyObjects.count, 2);
  EXPECT_EQ(ArrayAt<ActivatableObject*>(scheduler_->readyObjects, 0), &b) << "at the front";
  EXPECT_EQ(a.activationState, ReadyListBit);

  EXPECT_TRUE(scheduler_->QueueActivation(&a));
  // Queueing an object that is already queued still returns true, although it adds no second
  // entry.
  EXPECT_TRUE(scheduler_->QueueActivation(&a));
  EXPECT_EQ(scheduler_->pendingActivationCount, 1) << "the queued bit keeps it to one entry";
  EXPECT_EQ(a.activations, 0);

  scheduler_->ProcessPending();
  EXPECT_EQ(scheduler_->pendingActivationCount, 0);
  EXPECT_EQ(a.activations, 1);
  // The activating and ready bits stay set after Activate has run. They mark an object that
  // FinishActivations still has to report to and take off the list.
  EXPECT_EQ(a.activationState, ActivatedBit | ActivationQueuedBit | ActivatingBit | ReadyListBit);
  EXPECT_EQ(b.activations, 0);

  // Takes out a, which was activated, and leaves b, which is ready but was not queued. It also
  // resets activationChanged, which is why the second call below does nothing.
  scheduler_->FinishActivations();
  EXPECT_EQ(a.doneCalls, 1);
  EXPECT_TRUE(a.lastFinished);
  EXPECT_EQ(a.activationState & ReadyListBit, 0u);
  EXPECT_EQ(b.doneCalls, 0);
  ASSERT_EQ(scheduler_->readyObjects.count, 1);
  EXPECT_EQ(ArrayAt<ActivatableObject*>(scheduler_->readyObjects, 0), &b);
  EXPECT_EQ(scheduler_->activationChanged, 0);

  scheduler_->FinishActivations();
  EXPECT_EQ(a.doneCalls, 1) << "nothing changed since";
}

TEST_F(FrameSchedulerTest, ActivatesAtOnceOutsideDeferredMode) {
  TestObject ready;
  TestObject notReady;
  scheduler_->AddReady(&ready, false);
  // Without the deferred flag, Activate runs inside this call and nothing reaches the pending
  // array, so no ProcessPending is needed.
  scheduler_->QueueActivation(&ready);
  scheduler_->QueueActivation(&notReady);
  EXPECT_EQ(ready.activations, 1);
  EXPECT_EQ(notReady.activations, 0) << "not in the ready list";
  EXPECT_EQ(scheduler_->pendingActivationCount, 0);
  EXPECT_EQ(scheduler_->activationChanged, 1);
}

TEST_F(FrameSchedulerTest, DeferredObjectThatLeftTheReadyListIsDropped) {
  Deferred();
  TestObject object;
  scheduler_->AddReady(&object, false);
  scheduler_->QueueActivation(&object);
  // The object leaves the ready list while its pending entry remains. ProcessPending has to check
  // the ready bit again when it takes the entry, or it would activate an object that has left.
  scheduler_->RemoveReady(&object, 0);
  scheduler_->ProcessPending();
  EXPECT_EQ(object.activations, 0);
  EXPECT_EQ(object.activationState, ActivationQueuedBit) << "keeps the queued bit";
  EXPECT_EQ(scheduler_->activationChanged, 0);
}

TEST_F(FrameSchedulerTest, ActivateAllReadyActivatesAndFinishesTheList) {
  TestObject objects[3];
  for (TestObject& object : objects) scheduler_->AddReady(&object, false);
  // Marks the middle object as activated by hand. ActivateAllReady then skips it and does not
  // finish it either, so it is the one entry left of three.
  objects[1].activationState |= ActivatedBit;
  scheduler_->ActivateAllReady();
  EXPECT_EQ(objects[0].activations, 1);
  EXPECT_EQ(objects[1].activations, 0);
  EXPECT_EQ(objects[2].activations, 1);
  ASSERT_EQ(scheduler_->readyObjects.count, 1) << "the activated ones are finished";
  EXPECT_EQ(ArrayAt<ActivatableObject*>(scheduler_->readyObjects, 0), &objects[1]);
}

TEST_F(FrameSchedulerTest, IndexedNodesJoinAndLeaveAtProcessing) {
  TestIndexedNode kept;
  TestIndexedNode shortLived;
  EXPECT_EQ(kept.queueWord, 0u);
  EXPECT_TRUE(scheduler_->AddIndexedNode(&kept));
  EXPECT_TRUE(scheduler_->AddIndexedNode(&shortLived));
  // OnRegistered is called from within AddIndexedNode, before any processing. Indices count from
  // 0, so the second node gets 1.
  EXPECT_EQ(kept.registered, 1);
  EXPECT_EQ(shortLived.lastIndex, 1);
  EXPECT_EQ(kept.queueWord & IndexedRegisteredBit, IndexedRegisteredBit);

  // Added and removed in one frame: never active, told once.
  shortLived.MarkPendingIfIndexed();
  scheduler_->ProcessPending();
  EXPECT_TRUE(IsActive(*scheduler_, &kept));
  EXPECT_FALSE(IsActive(*scheduler_, &shortLived));
  EXPECT_EQ(shortLived.unregistered, 1);
  EXPECT_EQ(shortLived.queueWord, 0u);
  EXPECT_EQ(scheduler_->incomingIndexedNodeCount, 0);

  scheduler_->ProcessPending();
  EXPECT_EQ(shortLived.unregistered, 1);
  EXPECT_TRUE(IsActive(*scheduler_, &kept)) << "stays active";

  // Marking only requests the removal; the node leaves the active array at the next
  // ProcessPending. That also brings queueWord back to 0, which is what lets the node be added
  // again.
  kept.MarkPendingIfIndexed();
  scheduler_->ProcessPending();
  EXPECT_FALSE(IsActive(*scheduler_, &kept));
  EXPECT_EQ(kept.unregistered, 1);
  EXPECT_EQ(kept.queueWord, 0u);
  EXPECT_TRUE(scheduler_->AddIndexedNode(&kept)) << "may be registered again";
}

TEST_F(FrameSchedulerTest, IndexedNodeIsNotInTheNodeListsAndRegistersOnce) {
  TestIndexedNode node(true);
  EXPECT_EQ(node.queueWord, IndexedMainThreadBit);
  const EngineArray& all = GetAllJobNodes();
  // An indexed node reaches a frame through the scheduler only, so its constructor must not enter
  // it in the list of all job nodes.
  for (int32_t i = 0; i < all.count; ++i) EXPECT_NE(JobNodeAt(all, i), &node);

  LogCapture capture;
  EXPECT_TRUE(scheduler_->AddIndexedNode(&node));
  // The registered bit set by the first call makes this one fail: it logs, takes no slot and does
  // not call OnRegistered again.
  EXPECT_FALSE(scheduler_->AddIndexedNode(&node));
  EXPECT_EQ(scheduler_->incomingIndexedNodeCount, 1);
  EXPECT_EQ(node.registered, 1);
  EXPECT_TRUE(capture.Contains("already registered"));
}

TEST_F(FrameSchedulerTest, FullArraysRefuseAndLogInsteadOfWritingPastTheEnd) {
  Deferred();
  std::vector<std::unique_ptr<TestIndexedNode>> nodes;
  std::vector<std::unique_ptr<TestObject>> objects;
  // The <= creates one more node than the incoming array holds, and the next loop does the same
  // for objects. The last of each is the one to be refused.
  for (int32_t i = 0; i <= IncomingIndexedNodeCapacity; ++i) nodes.push_back(std::make_unique<TestIndexedNode>());
  for (int32_t i = 0; i <= PendingActivationCapacity; ++i) {
    objects.push_back(std::make_unique<TestObject>());
    scheduler_->AddReady(objects.back().get(), false);
  }

  LogCapture capture;
  for (int32_t i = 0; i < IncomingIndexedNodeCapacity; ++i) ASSERT_TRUE(scheduler_->AddIndexedNode(nodes[i].get()));
  TestIndexedNode& extraNode = *nodes.back();
  EXPECT_FALSE(scheduler_->AddIndexedNode(&extraNode));
  EXPECT_EQ(extraNode.registered, 0);
  // A refused node must not keep the registered bit, or the retry further down would be turned
  // away as a duplicate.
  EXPECT_EQ(extraNode.queueWord & IndexedRegisteredBit, 0u);

  for (int32_t i = 0; i < PendingActivationCapacity; ++i) ASSERT_TRUE(scheduler_->QueueActivation(objects[i].get()));
  TestObject& extraObject = *objects.back();
  EXPECT_FALSE(scheduler_->QueueActivation(&extraObject));
  EXPECT_EQ(extraObject.activationState & ActivationQueuedBit, 0u) << "may be queued again";
  // One message for each of the two refusals; the calls that succeeded logged nothing.
  EXPECT_EQ(capture.Count(), 2u);

  scheduler_->ProcessPending();
  EXPECT_EQ(scheduler_->activeIndexedNodes.count, IncomingIndexedNodeCapacity);
  EXPECT_EQ(objects.front()->activations, 1);
  EXPECT_EQ(objects[PendingActivationCapacity - 1]->activations, 1);
  EXPECT_EQ(extraObject.activations, 0);

  EXPECT_TRUE(scheduler_->AddIndexedNode(&extraNode)) << "room again after processing";
  EXPECT_TRUE(scheduler_->QueueActivation(&extraObject));
  // Covers nodes in both places: the first ones are active, while extraNode is still incoming. A
  // single ProcessPending drops them all and also activates extraObject.
  for (auto& node : nodes) node->MarkPendingIfIndexed();
  scheduler_->ProcessPending();
  EXPECT_EQ(scheduler_->activeIndexedNodes.count, 0);
  EXPECT_EQ(extraObject.activations, 1);
}

TEST_F(FrameSchedulerTest, DestroyedIndexedNodeLeavesTheGlobalLists) {
  // Uses the global scheduler, as that is the one a node's destructor takes it out of. Other code
  // may have left nodes there, so the counts are compared with activeBefore and not with 0.
  FrameScheduler& global = GetFrameScheduler();
  const int32_t activeBefore = global.activeIndexedNodes.count;
  auto active = std::make_unique<TestIndexedNode>();
  auto incoming = std::make_unique<TestIndexedNode>();
  ASSERT_TRUE(global.AddIndexedNode(active.get()));
  global.ProcessPending();
  ASSERT_TRUE(global.AddIndexedNode(incoming.get()));
  ASSERT_EQ(global.activeIndexedNodes.count, activeBefore + 1);
  // Destroying an active node shrinks the active array at once, without processing. The incoming
  // node's slot is cleared instead, so that the ProcessPending below does not touch a destroyed
  // node.
  active.reset();
  incoming.reset();
  EXPECT_EQ(global.activeIndexedNodes.count, activeBefore);
  global.ProcessPending();
  EXPECT_EQ(global.activeIndexedNodes.count, activeBefore) << "the incoming slot was cleared";
}

// Threads hand in nodes and activations while the main thread processes
// over and over (a hand-off or loader thread overlapping the tick): each
// entry is taken exactly once, by the processing running or the next.
TEST_F(FrameSchedulerTest, EntriesHandedInWhileProcessingAreTakenOnce) {
  Deferred();
  constexpr int32_t kThreads = 2;
  constexpr int32_t kPerThread = 4000;
  std::vector<std::unique_ptr<TestIndexedNode>> nodes;
  std::vector<std::unique_ptr<TestObject>> objects;
  for (int32_t i = 0; i < kThreads * kPerThread; ++i) {
    nodes.push_back(std::make_unique<TestIndexedNode>());
    objects.push_back(std::make_unique<TestObject>());
    // All objects become ready before the threads start, since processing drops a queued object
    // that is not in the ready list.
    scheduler_->AddReady(objects.back().get(), false);
  }
  std::atomic<int32_t> running{kThreads};
  std::atomic<int32_t> refused{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it. Thread 0 hands in entries 0 to 3999 and
    // thread 1 entries 4000 to 7999, so no entry is shared between threads.
    threads.emplace_back([&, t] {
      for (int32_t i = t * kPerThread; i < (t + 1) * kPerThread; ++i) {
        if (!scheduler_->AddIndexedNode(nodes[i].get())) refused.fetch_add(1);
        if (!scheduler_->QueueActivation(objects[i].get())) refused.fetch_add(1);
      }
      running.fetch_sub(1);
    });
  }
  while (running.load() != 0) scheduler_->ProcessPending();
  for (std::thread& thread : threads) thread.join();
  // Entries may arrive after the loop's last pass and before running reaches 0. With the threads
  // joined, this pass takes whatever is left.
  scheduler_->ProcessPending();

  EXPECT_EQ(refused.load(), 0);
  // Together with missing == 0 this rules out duplicates: 8000 slots that contain 8000 different
  // nodes have no room for a repeated one.
  EXPECT_EQ(scheduler_->activeIndexedNodes.count, kThreads * kPerThread) << "every node taken, none twice";
  int32_t missing = 0;
  int32_t wrongActivations = 0;
  for (int32_t i = 0; i < kThreads * kPerThread; ++i) {
    if (!IsActive(*scheduler_, nodes[i].get())) ++missing;
    if (objects[i]->activations != 1) ++wrongActivations;
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(wrongActivations, 0);
  for (auto& node : nodes) node->MarkPendingIfIndexed();
  scheduler_->ProcessPending();
  EXPECT_EQ(scheduler_->activeIndexedNodes.count, 0);
}

TEST_F(FrameSchedulerTest, AdvanceFrameCounts) {
  scheduler_->AdvanceFrame();
  scheduler_->AdvanceFrame();
  EXPECT_EQ(scheduler_->frameCounter, 2u);
}

TEST(FrameCallableListTest, RunsInOrderIncludingEntriesAddedMeanwhile) {
  FrameCallableList list;
  std::vector<int> calls;
  // Declared before the callable that uses it and captured by reference, because the key is known
  // only once Add has returned.
  int32_t selfKey = NoCallbackKey;
  list.Add([&] { calls.push_back(1); });
  selfKey = list.Add([&] {
    calls.push_back(2);
    // The callable goes on using its captures after this line, so the list must keep a removed
    // entry alive until it returns.
    list.Remove(selfKey);  // removes the running entry
    list.Add([&] { calls.push_back(3); });
  });
  // An empty function is turned down with NoCallbackKey and adds no entry. That leaves two after
  // Invoke: the first callable and the one added during the run.
  EXPECT_EQ(list.Add(FrameCallableList::Function()), NoCallbackKey);
  list.Invoke();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.Count(), 2);

  calls.clear();
  list.Invoke();
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  list.Clear();
  list.Invoke();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace engine
