/*
 * Checks a queue that any thread may post to and that runs its tasks and timers when pumped. Pump
 * takes the seconds passed and returns how many posted tasks it ran.
 */
#include "services/documents/task_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace engine {
namespace {

// Releases the queue at the end of each test, also when a check fails.
struct QueueHolder {
  TaskQueue* queue = TaskQueue::Create();
  ~QueueHolder() { TaskQueue::Release(queue); }
};

TEST(TaskQueue, PumpRunsInOrderAndCallablesPostedMeanwhileRunNextTime) {
  QueueHolder holder;
  TaskQueue* queue = holder.queue;
  std::vector<int> order;
  queue->Post([&order] { order.push_back(1); });
  queue->Post([&order, queue] {
    order.push_back(2);
    queue->Post([&order] { order.push_back(3); });  // would deadlock under the lock
  });
  EXPECT_FALSE(queue->Post(TaskQueue::Task()));
  // Returns 2 and not 3: the task posted from inside task 2 waits for the next pump.
  EXPECT_EQ(queue->Pump(0.0f), 2);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue->Pump(0.0f), 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskQueue, TimersRunOnceWhenTheirTimeIsUsedUp) {
  QueueHolder holder;
  int fired = 0;
  holder.queue->AddTimer(0.5f, [&fired] { fired += 1; });
  holder.queue->AddTimer(1.0f, [&fired] { fired += 10; });
  // Leaves 0.1 of the first timer and 0.6 of the second; the next pump of 0.2 uses up only the
  // first.
  holder.queue->Pump(0.4f);
  EXPECT_EQ(fired, 0);
  holder.queue->Pump(0.2f);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(holder.queue->TimerCount(), 1);
  holder.queue->Pump(0.5f);
  holder.queue->Pump(5.0f);
  // 1 + 10: the long last pump fires neither timer again.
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
  int pumped = 0;
  while (pumped < 8000) pumped += holder.queue->Pump(0.0f);
  // The tasks and threads refer to locals by reference, so every thread is joined before those go
  // out of scope.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ran.load(), 8000);
  EXPECT_EQ(holder.queue->PendingCount(), 0);
}

}  // namespace
}  // namespace engine
