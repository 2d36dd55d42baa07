/*
 * Runs posted callables and game-time timers on the thread that drives the queue, and keeps the
 * process-wide queue pointer. Producers append under the lock; a pass moves the work out under it
 * and runs the callables after letting go. One atomic change of a timer's shared state, from
 * Pending to Fired or Cancelled, settles its fate, so firing and cancelling cannot both win. The
 * queue's entry and each handle hold one count on that state, and the last to let go deletes it.
 */
#include "engine/task_queue.h"

#include <new>
#include <utility>

namespace engine {

using task_queue_detail::TimerState;

TimerHandle::TimerHandle(const TimerHandle& other) : state_(other.state_) {
  if (state_ != nullptr) state_->count.fetch_add(1, std::memory_order_relaxed);
}

// The parameter is already a copy, so the swap leaves the old state to be released with it, and
// self-assignment works.
TimerHandle& TimerHandle::operator=(TimerHandle other) noexcept {
  std::swap(state_, other.state_);
  return *this;
}

TimerHandle::~TimerHandle() {
  if (state_ != nullptr && state_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete state_;
}

bool TimerHandle::IsPending() const {
  return state_ != nullptr && state_->state.load(std::memory_order_acquire) == TimerState::Pending;
}

TaskQueue::TaskQueue(float gameTime) : lastTime_(gameTime) {}

TaskQueue::~TaskQueue() {
  // Handles outlive the queue: their timers reach nothing from now on.
  for (Timer& timer : timers_) {
    uint8_t pending = TimerState::Pending;
    timer.state->state.compare_exchange_strong(pending, TimerState::Cancelled);
    ReleaseState(timer.state);
  }
}

TaskQueue* TaskQueue::Create(float gameTime) { return new (std::nothrow) TaskQueue(gameTime); }

void TaskQueue::Release(TaskQueue* queue) {
  if (queue != nullptr && queue->count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete queue;
}

void TaskQueue::ReleaseState(TimerState* state) {
  if (state->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete state;
}

bool TaskQueue::Post(Task task) {
  if (!task) return false;
  std::lock_guard<std::mutex> lock(lock_);
  posted_.push_back(std::move(task));
  return true;
}

bool TaskQueue::AddTimer(float delay, Task task, TimerHandle* handle) {
  if (!task) return false;
  auto* state = new (std::nothrow) TimerState();
  if (state == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    timers_.push_back(Timer{delay, std::move(task), state});
    if (handle != nullptr) {
      // The state's first count belongs to the queue's entry, this one to the handle. Filling the
      // handle under the lock keeps a pass from firing the timer before the caller's handle is
      // set.
      state->count.fetch_add(1, std::memory_order_relaxed);
      *handle = TimerHandle(state);
    }
  }
  return true;
}

void TaskQueue::CancelTimer(const TimerHandle& handle) {
  if (handle.state_ == nullptr) return;
  uint8_t pending = TimerState::Pending;
  handle.state_->state.compare_exchange_strong(pending, TimerState::Cancelled, std::memory_order_acq_rel);
}

void TaskQueue::Update(float gameTime) {
  const float elapsed = (gameTime - lastTime_) * TaskTimerTimeFactor;
  lastTime_ = gameTime;
  // Timers added by the posted callables are in the array before it advances, so this step counts
  // against them too: with an elapsed of 0.5, a new delay of 0.3 fires in this update.
  RunPosted();
  AdvanceTimers(elapsed);
}

int32_t TaskQueue::RunTasks(std::vector<Task>& tasks) {
  int32_t ran = 0;
  for (Task& task : tasks) {
    task();
    ++ran;
  }
  tasks.clear();
  return ran;
}

int32_t TaskQueue::RunPosted() {
  int32_t ran = 0;
  std::vector<Task> batch;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      // The loop ends only when a round finds nothing posted, so a callable that posts itself
      // again every time keeps it going; Pump takes a single batch instead.
      if (posted_.empty()) break;
      batch.swap(posted_);
    }
    ran += RunTasks(batch);
  }
  return ran;
}

int32_t TaskQueue::AdvanceTimers(float elapsed) {
  // Due timers leave the array with their state's count and fire after the
  // scan, in array order; each fires only if it is still pending then, so a
  // due callable that cancels a later due timer keeps it from running.
  struct Due {
    Task task;
    TimerState* state;
  };
  std::vector<Due> due;
  std::vector<Task> dropped;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Only the timers there at the start; the ones the due callables add
    // wait for the next pass.
    size_t n = timers_.size();
    // With remaining times A 0.2, B 1.0, C 0.1 and 0.5 elapsed, A is due and C takes its place; C
    // is due and B takes its place; B stays with 0.5. A fires, then C.
    for (size_t j = 0; j < n;) {
      Timer& timer = timers_[j];
      timer.remaining -= elapsed;
      const bool pending = timer.state->state.load(std::memory_order_acquire) == TimerState::Pending;
      if (pending && timer.remaining > 0.0f) {
        ++j;
        continue;
      }
      // Done: the last entry takes this place and is examined next.
      if (pending) {
        due.push_back(Due{std::move(timer.task), timer.state});
      } else {
        // Kept until the function returns: destroying a callable here could release captures that
        // post, and so take the lock a second time.
        dropped.push_back(std::move(timer.task));
        ReleaseState(timer.state);
      }
      if (j + 1 != timers_.size()) timer = std::move(timers_.back());
      timers_.pop_back();
      --n;
    }
  }
  int32_t ran = 0;
  for (Due& entry : due) {
    uint8_t pending = TimerState::Pending;
    // Marked before the call, so inside its own callable the timer is no longer pending and
    // cancelling it does nothing.
    if (entry.state->state.compare_exchange_strong(pending, TimerState::Fired, std::memory_order_acq_rel)) {
      entry.task();
      ++ran;
    }
    ReleaseState(entry.state);
  }
  return ran;
}

int32_t TaskQueue::Pump(float elapsedSeconds) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    running_.swap(posted_);
  }
  int32_t ran = RunTasks(running_);
  ran += AdvanceTimers(elapsedSeconds);
  return ran;
}

void TaskQueue::Clear() {
  std::vector<Task> posted;
  std::vector<Timer> timers;
  {
    std::lock_guard<std::mutex> lock(lock_);
    posted.swap(posted_);
    timers.swap(timers_);
  }
  // Destroyed outside the lock: a callable's captures may post on release.
  for (Timer& timer : timers) {
    uint8_t pending = TimerState::Pending;
    timer.state->state.compare_exchange_strong(pending, TimerState::Cancelled);
    ReleaseState(timer.state);
  }
}

int32_t TaskQueue::PendingCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int32_t>(posted_.size());
}

int32_t TaskQueue::TimerCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int32_t>(timers_.size());
}

namespace {
std::atomic<TaskQueue*> g_taskQueue{nullptr};
}  // namespace

TaskQueue* CreateTaskQueue(float gameTime) {
  TaskQueue* queue = TaskQueue::Create(gameTime);
  // The global pointer holds the new queue's first count; the caller gets none of its own. When
  // creation fails, null replaces the previous queue.
  TaskQueue::Release(g_taskQueue.exchange(queue, std::memory_order_acq_rel));
  return queue;
}

void DestroyTaskQueue() { TaskQueue::Release(g_taskQueue.exchange(nullptr, std::memory_order_acq_rel)); }

TaskQueue* GetTaskQueue() { return g_taskQueue.load(std::memory_order_acquire); }

}  // namespace engine
