/*
 * Collects callables and timers in vectors under one mutex, and Pump moves out what is due before
 * running it unlocked.
 */
#include "services/documents/task_queue.h"

#include <new>
#include <utility>

namespace engine {

TaskQueue::TaskQueue() = default;

TaskQueue::~TaskQueue() = default;

TaskQueue* TaskQueue::Create() { return new (std::nothrow) TaskQueue(); }

void TaskQueue::Release(TaskQueue* queue) {
  if (queue != nullptr && queue->count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete queue;
}

bool TaskQueue::Post(Task task) {
  if (!task) return false;
  std::lock_guard<std::mutex> lock(lock_);
  posted_.push_back(std::move(task));
  return true;
}

bool TaskQueue::AddTimer(float seconds, Task task) {
  if (!task) return false;
  std::lock_guard<std::mutex> lock(lock_);
  timers_.push_back(Timer{seconds, std::move(task)});
  return true;
}

int32_t TaskQueue::Pump(float elapsedSeconds) {
  std::vector<Task> due;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // running_ was cleared by the last pump, so posted_ receives an empty list that still has its
    // capacity.
    running_.swap(posted_);
    // Timers that ran out leave the list; the last one takes their place.
    for (size_t i = 0; i < timers_.size();) {
      // A timer of 0.5 s pumped by 0.2 s each time goes to 0.3, 0.1 and -0.1, and runs in the
      // third pump.
      timers_[i].timeLeft -= elapsedSeconds;
      if (timers_[i].timeLeft <= 0.0f) {
        due.push_back(std::move(timers_[i].task));
        // The index stays put so that the timer moved in is also aged in this pump. Timers due
        // together may therefore run out of the order they were added in. The test avoids moving
        // the last timer onto itself.
        if (i + 1 != timers_.size()) timers_[i] = std::move(timers_.back());
        timers_.pop_back();
      } else {
        ++i;
      }
    }
  }
  // Outside the lock: a callable may post or add timers for the next pump.
  int32_t ran = 0;
  for (Task& task : running_) {
    task();
    ++ran;
  }
  running_.clear();
  for (Task& task : due) {
    task();
    ++ran;
  }
  return ran;
}

int32_t TaskQueue::PendingCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int32_t>(posted_.size());
}

int32_t TaskQueue::TimerCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int32_t>(timers_.size());
}

}  // namespace engine
