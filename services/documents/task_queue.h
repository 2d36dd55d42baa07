#pragma once
// TaskQueue: hands work from any thread back to the main thread. Post
// appends a callable under the queue's lock; Pump (main thread) takes the
// posted list out under the lock and runs it outside, so a callable may post
// again (that one runs at the next pump), then advances the timers by the
// time that passed and runs each timer that ran out once. Counted; the count
// changes atomically.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/callable.h"

namespace engine {

class TaskQueue {
 public:
  using Task = Callable<void()>;

  // One count for the caller; null when memory runs out.
  static TaskQueue* Create();
  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  static void Release(TaskQueue* queue);

  // Any thread. False for an empty callable.
  bool Post(Task task);
  // A callable to run once `seconds` of pumped time have passed.
  bool AddTimer(float seconds, Task task);
  // Main thread: runs what was posted before the call, then the timers that
  // ran out within `elapsedSeconds`. Returns how many callables ran.
  int32_t Pump(float elapsedSeconds);
  int32_t PendingCount();
  int32_t TimerCount();

 private:
  struct Timer {
    float timeLeft;
    Task task;
  };
  TaskQueue();
  ~TaskQueue();

  std::atomic<int32_t> count_{1};
  // A plain mutex: posts come from many threads and never nest.
  std::mutex lock_;
  std::vector<Task> posted_;
  std::vector<Task> running_;  // the pump's list, kept for its capacity
  std::vector<Timer> timers_;
};

}  // namespace engine
