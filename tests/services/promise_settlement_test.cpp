/*
 * Checks that promises can be settled from other threads by way of a task queue. A worker posts
 * the settlement, the test thread pumps the queue, and only then does the promise change. The
 * second test puts load on the handle table: threads copy one handle while the test thread creates
 * many more. In both tests the handle counts show whether a reference was lost or left over.
 */
#include "services/documents/promise_settlement.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/task_queue.h"

namespace engine {
namespace {

class PromiseSettlementTest : public ::testing::Test {
 protected:
  // Gives back the count that came with Create; the counts taken in Queue() are passed to the
  // posting calls.
  void TearDown() override { TaskQueue::Release(queue_); }
  // A count of the queue for one posting call.
  TaskQueue* Queue() {
    queue_->AddRef();
    return queue_;
  }
  TaskQueue* queue_ = TaskQueue::Create();
};

TEST_F(PromiseSettlementTest, SettlementsPostedFromOtherThreadsLandAtThePumpWhileStillPending) {
  struct Case {
    bool reject;
    bool settledBeforePost;   // rejected at once, before the post
    bool settledBeforePump;   // rejected at once, after the post
    int32_t expectedState;
  };
  const Case cases[] = {
      {false, false, false, Promise::Resolved},
      {true, false, false, Promise::Rejected},
      {false, true, false, Promise::Rejected},  // only a release is posted
      {false, false, true, Promise::Rejected},  // the posted resolve tests "pending" again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reject << c.settledBeforePost << c.settledBeforePump);
    VmTableRef promise = Promise::Create();
    ASSERT_FALSE(promise.IsNull());
    if (c.settledBeforePost) RejectPromiseNow(promise, 7, "first");
    // The worker owns its own handle copy, and the lambda is mutable so that the copy can be moved
    // into the post. Without the move, the worker would release a handle of its own when it ends.
    std::thread worker([&, copy = promise]() mutable {
      if (c.reject) {
        PostPromiseReject(std::move(copy), 3, "late", Queue());
      } else {
        PostPromiseResolve(std::move(copy), ScriptValue::FromInt(42), Queue());
      }
    });
    worker.join();
    EXPECT_EQ(promise.Count(), 2);  // the posted callable's copy
    EXPECT_EQ(Promise::Of(promise)->GetState(), c.settledBeforePost ? Promise::Rejected : Promise::Pending);
    if (c.settledBeforePump) RejectPromiseNow(promise, 7, "first");
    // One callable runs in each case, even where the promise was settled before the post and
    // nothing but a release is left to do.
    EXPECT_EQ(queue_->Pump(0.0f), 1);
    const Promise* settled = Promise::Of(promise);
    EXPECT_EQ(settled->GetState(), c.expectedState);
    if (c.expectedState == Promise::Resolved) {
      EXPECT_EQ(settled->Value().AsInt(), 42);
    }
    if (c.expectedState == Promise::Rejected) {
      const bool first = c.settledBeforePost || c.settledBeforePump;
      EXPECT_EQ(settled->Code(), first ? 7 : 3);
      EXPECT_EQ(settled->Message().View(), first ? "first" : "late");
    }
    EXPECT_EQ(promise.Count(), 1);  // released on this thread, inside the pump
  }
}

TEST_F(PromiseSettlementTest, HandleCountsHoldWhileOtherThreadsCopyThemAndTheTableGrows) {
  VmTableRef promise = Promise::Create();
  ASSERT_FALSE(promise.IsNull());
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&promise] {
      for (int i = 0; i < 20000; ++i) {
        // Each round raises the count twice and lowers it twice, so the four threads must bring it
        // back to where it began. A single lost update would show in the final count of 1.
        VmTableRef copy = promise;
        VmTableRef second = copy;
      }
    });
  }
  std::vector<VmTableRef> grown;  // moves the node array meanwhile
  for (int i = 0; i < 2000; ++i) grown.push_back(Promise::Create());
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(promise.Count(), 1);
  for (const VmTableRef& ref : grown) EXPECT_EQ(ref.Count(), 1);
}

}  // namespace
}  // namespace engine
