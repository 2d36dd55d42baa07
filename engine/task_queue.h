#pragma once
// TaskQueue: hands work from any thread back to the main thread, and runs
// one-shot timers measured in game time. Post and AddTimer take the queue's
// lock only to append; the main thread's passes take the lists out under
// the lock and run the callables outside it, so a callable may post to or
// add timers to its own queue. Counted; the count changes atomically.
//
// One process-wide queue (CreateTaskQueue .. DestroyTaskQueue) runs at frame
// end; other owners keep queues of their own and drive them themselves.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/callable.h"

namespace engine {

// Seconds of game time make this many timer units (timers count in
// seconds).
inline constexpr float TaskTimerTimeFactor = 1.0f;

namespace task_queue_detail {
// What a timer and its handles share: the handles reach the timer through
// this block only, so they follow it wherever its entry moves and reach
// nothing once it has fired or was cancelled.
struct TimerState {
  enum : uint8_t { Pending = 0, Fired = 1, Cancelled = 2 };
  std::atomic<int32_t> count{1};
  std::atomic<uint8_t> state{Pending};
};
}  // namespace task_queue_detail

// A counted handle of one timer; empty handles reach nothing.
class TimerHandle {
 public:
  TimerHandle() = default;
  TimerHandle(const TimerHandle& other);
  TimerHandle(TimerHandle&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  TimerHandle& operator=(TimerHandle other) noexcept;
  ~TimerHandle();

  // True while the timer waits: neither fired nor cancelled (nor cleared).
  bool IsPending() const;
  bool IsEmpty() const { return state_ == nullptr; }

 private:
  friend class TaskQueue;
  explicit TimerHandle(task_queue_detail::TimerState* state) : state_(state) {}
  task_queue_detail::TimerState* state_ = nullptr;
};

class TaskQueue {
 public:
  using Task = Callable<void()>;

  // One count for the caller; null when memory runs out. `gameTime` is the
  // time Update measures its first step from.
  static TaskQueue* Create(float gameTime = 0.0f);
  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  static void Release(TaskQueue* queue);

  // Any thread. False for an empty callable.
  bool Post(Task task);
  // A callable to run once `delay` timer units have passed (a delay of 0
  // runs at the next pass). Any thread. The handle (when given) reaches the
  // timer until it fires or is cancelled. False for an empty callable.
  bool AddTimer(float delay, Task task, TimerHandle* handle = nullptr);
  // Any thread: a timer that still waits never runs and leaves the queue at
  // its next pass. Nothing happens for an empty handle or a timer that
  // already fired.
  static void CancelTimer(const TimerHandle& handle);

  // Main thread: elapsed := (gameTime - the last update's) x the time
  // factor; runs the posted callables (RunPosted), then the timers
  // (AdvanceTimers).
  void Update(float gameTime);
  // Runs the posted callables in order; what they post meanwhile runs in
  // the same pass. Returns how many ran.
  int32_t RunPosted();
  // Takes `elapsed` off every timer that was there when the pass began,
  // runs those that ran out in array order and drops them with the
  // cancelled ones. Returns how many ran.
  int32_t AdvanceTimers(float elapsed);
  // The services' pump: runs what was posted before the call (what those
  // callables post waits for the next pump), then the timers over
  // `elapsedSeconds`. Returns how many callables ran.
  int32_t Pump(float elapsedSeconds);
  // Any thread: drops every posted callable and every timer unrun; their
  // handles reach nothing.
  void Clear();

  int32_t PendingCount();
  int32_t TimerCount();

 private:
  struct Timer {
    float remaining;
    Task task;
    task_queue_detail::TimerState* state;  // one count
  };
  explicit TaskQueue(float gameTime);
  ~TaskQueue();
  int32_t RunTasks(std::vector<Task>& tasks);
  static void ReleaseState(task_queue_detail::TimerState* state);

  std::atomic<int32_t> count_{1};
  float lastTime_ = 0.0f;
  // A plain mutex: the lock is never held while a callable runs.
  std::mutex lock_;
  std::vector<Task> posted_;
  std::vector<Task> running_;  // the pass's list, kept for its capacity
  std::vector<Timer> timers_;
};

// The process-wide queue: Create replaces (and releases) the previous one;
// Destroy releases it and clears the pointer; Get is null outside them.
TaskQueue* CreateTaskQueue(float gameTime = 0.0f);
void DestroyTaskQueue();
TaskQueue* GetTaskQueue();

}  // namespace engine
