/*
 * Tests TaskQueue, which holds posted callables and timers until its owner runs them. Pump and
 * AdvanceTimers are given elapsed time, while Update is given the current game time and works out
 * the difference itself. Timer handles are followed through firing, cancelling, clearing and the
 * end of the queue. The last test covers the global queue, which holds a reference of its own.
 */
#include "engine/task_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace engine {
namespace {

// Gives up the creator's reference on leaving the test, also when an ASSERT returns early. It must
// not be copied, as each copy would release the same queue again.
struct QueueHolder {
  TaskQueue* queue = TaskQueue::Create();
  ~QueueHolder() { TaskQueue::Release(queue); }
};

TEST(TaskQueue, PumpRunsInOrderAndCallablesPostedMeanwhileRunNextTime) {
  QueueHolder holder;
  TaskQueue* queue = holder.queue;
  std::vector<int> order;
  queue->Post([&order] { order.push_back(1); });
  // The queue pointer is captured by value so that the callable can post to the queue that is
  // running it.
  queue->Post([&order, queue] {
    order.push_back(2);
    queue->Post([&order] { order.push_back(3); });  // would deadlock under the lock
  });
  EXPECT_FALSE(queue->Post(TaskQueue::Task()));
  // Pump returns how many callables it ran. The refused empty task is not counted, and neither is
  // the one posted during the pass.
  EXPECT_EQ(queue->Pump(0.0f), 2);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue->Pump(0.0f), 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskQueue, TimersRunOnceWhenTheirTimeIsUsedUp) {
  QueueHolder holder;
  int fired = 0;
  // Adding 1 and 10 keeps the timers apart: a final 11 means that each fired exactly once.
  holder.queue->AddTimer(0.5f, [&fired] { fired += 1; });
  holder.queue->AddTimer(1.0f, [&fired] { fired += 10; });
  holder.queue->Pump(0.4f);
  EXPECT_EQ(fired, 0);
  // 0.4 + 0.2 passes the first delay of 0.5 but not the second of 1.0. The 0.5 after that brings
  // the sum to 1.1 and fires the second.
  holder.queue->Pump(0.2f);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(holder.queue->TimerCount(), 1);
  holder.queue->Pump(0.5f);
  holder.queue->Pump(5.0f);
  EXPECT_EQ(fired, 11);
  EXPECT_EQ(holder.queue->TimerCount(), 0);
}

TEST(TaskQueue, PostsFromManyThreadsAllRun) {
  QueueHolder holder;
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) holder.queue->Post([&ran] { ran.fetch_add(1); });
    });
  }
  // Pumping goes on while the threads still post, so posts and passes overlap. The loop ends only
  // when all 8 x 1000 callables were counted.
  int pumped = 0;
  while (pumped < 8000) pumped += holder.queue->Pump(0.0f);
  // A std::thread that is still joinable when destroyed terminates the program, so all are joined
  // before the vector goes away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ran.load(), 8000);
  EXPECT_EQ(holder.queue->PendingCount(), 0);
}

TEST(TaskQueue, UpdateRunsWhatIsPostedDuringThePassInThatPass) {
  QueueHolder holder;
  TaskQueue* queue = holder.queue;
  std::vector<int> order;
  // Each callable posts the next from inside the pass. Pump would need three calls for this chain;
  // one Update has to finish it.
  queue->Post([&order, queue] {
    order.push_back(1);
    queue->Post([&order, queue] {
      order.push_back(2);
      queue->Post([&order] { order.push_back(3); });
    });
  });
  queue->Update(0.0f);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(queue->PendingCount(), 0);
}

TEST(TaskQueue, TimersFollowGameTimeAndZeroDelayFiresAtTheNextUpdate) {
  // The argument is the game time at which the queue starts, so Update(10.0f) means that no time
  // has passed.
  TaskQueue* queue = TaskQueue::Create(10.0f);
  std::vector<int> fired;
  TimerHandle now;
  queue->AddTimer(0.0f, [&fired] { fired.push_back(0); }, &now);
  queue->AddTimer(0.5f, [&fired] { fired.push_back(5); });
  EXPECT_TRUE(now.IsPending());
  queue->Update(10.0f);  // no game time passed
  EXPECT_EQ(fired, (std::vector<int>{0}));
  EXPECT_FALSE(now.IsPending());
  // Now 0.25 has passed, and at 10.5 it is 0.5. These values are exact in binary, so the timer is
  // due precisely at its delay.
  queue->Update(10.25f);
  EXPECT_EQ(fired.size(), 1u);
  queue->Update(10.5f);
  EXPECT_EQ(fired, (std::vector<int>{0, 5}));
  EXPECT_EQ(queue->TimerCount(), 0);
  TaskQueue::Release(queue);
  EXPECT_FALSE(now.IsPending()) << "a handle outlives its queue";
}

// Handles reach their own timer after the array grew and after a done entry
// was swapped away; a timer added by a firing one waits for the next pass.
TEST(TaskQueue, HandlesFollowTheirTimerAndCancelledTimersNeverRun) {
  QueueHolder holder;
  TaskQueue* queue = holder.queue;
  std::vector<int> fired;
  std::vector<TimerHandle> handles(40);
  for (int i = 0; i < 40; ++i) {
    // The twenty even timers are due at once and the twenty odd ones after 1.0, so the first pass
    // removes entries from between those that stay.
    const float delay = i % 2 == 0 ? 0.0f : 1.0f;
    queue->AddTimer(delay, [&fired, i, queue] {
      fired.push_back(i);
      if (i == 0) queue->AddTimer(0.0f, [&fired] { fired.push_back(100); });
    }, &handles[i]);
  }
  TaskQueue::CancelTimer(handles[2]);
  queue->AdvanceTimers(0.0f);
  EXPECT_EQ(fired.size(), 19u) << "the even ones but the cancelled one";
  EXPECT_EQ(std::count(fired.begin(), fired.end(), 2), 0);
  EXPECT_FALSE(handles[2].IsPending());
  EXPECT_EQ(queue->TimerCount(), 21) << "twenty odd ones and the one added meanwhile";
  fired.clear();
  // These are the last, the first and a middle one of the odd timers, so handles are tried at both
  // ends and inside of what is left.
  for (int i : {39, 1, 21}) TaskQueue::CancelTimer(handles[i]);
  queue->AdvanceTimers(1.0f);
  // Sorted because the test asks which timers ran, not in what order.
  std::sort(fired.begin(), fired.end());
  // 100 stands for the timer that timer 0 added. The loop starts at 3 because 1 was cancelled,
  // which leaves 17 odd numbers and 18 entries in all.
  std::vector<int> expected{100};
  for (int i = 3; i < 40; i += 2)
    if (i != 21 && i != 39) expected.push_back(i);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(queue->TimerCount(), 0);
  TaskQueue::CancelTimer(handles[5]);  // already fired: nothing
  TaskQueue::CancelTimer(TimerHandle());

  // A timer cancelled by a callable of the same pass, before its turn, does
  // not run either.
  fired.clear();
  TimerHandle second;
  // The handle is captured by reference because it is filled in only by the next AddTimer call.
  queue->AddTimer(0.0f, [&fired, &second] {
    fired.push_back(1);
    TaskQueue::CancelTimer(second);
  });
  queue->AddTimer(0.0f, [&fired] { fired.push_back(2); }, &second);
  queue->AdvanceTimers(0.0f);
  EXPECT_EQ(fired, std::vector<int>{1});
  EXPECT_FALSE(second.IsPending());
  EXPECT_EQ(queue->TimerCount(), 0);
}

TEST(TaskQueue, DestroyingTheQueueLeavesItsTimersHandlesEmptyOfWork) {
  TimerHandle handle;
  int ran = 0;
  TaskQueue* queue = TaskQueue::Create();
  queue->AddTimer(5.0f, [&ran] { ++ran; }, &handle);
  ASSERT_TRUE(handle.IsPending());
  // This drops the last reference, so the queue goes away with its timer still waiting and the
  // callable is never run.
  TaskQueue::Release(queue);
  EXPECT_FALSE(handle.IsPending());
  TaskQueue::CancelTimer(handle);  // the queue is gone: nothing to reach
  EXPECT_EQ(ran, 0);
}

TEST(TaskQueue, ClearDropsEverythingUnrun) {
  QueueHolder holder;
  int ran = 0;
  TimerHandle handle;
  holder.queue->Post([&ran] { ++ran; });
  holder.queue->AddTimer(0.0f, [&ran] { ++ran; }, &handle);
  holder.queue->Clear();
  EXPECT_FALSE(handle.IsPending());
  // Both the post and the zero-delay timer would run in this update if Clear had left them.
  holder.queue->Update(1.0f);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(holder.queue->PendingCount() + holder.queue->TimerCount(), 0);
}

TEST(TaskQueue, TheGlobalQueueIsReplacedAndDestroyed) {
  TaskQueue* first = CreateTaskQueue();
  ASSERT_EQ(GetTaskQueue(), first);
  first->AddRef();  // keep it to see the replacement let go
  TaskQueue* second = CreateTaskQueue();
  EXPECT_EQ(GetTaskQueue(), second);
  // Balances the AddRef above. The first queue stayed valid until here although the global slot
  // had already moved on to the second.
  TaskQueue::Release(first);
  DestroyTaskQueue();
  EXPECT_EQ(GetTaskQueue(), nullptr);
  // Destroying when there is no global queue is allowed and does nothing.
  DestroyTaskQueue();
}

}  // namespace
}  // namespace engine
