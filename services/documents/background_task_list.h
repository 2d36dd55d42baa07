#pragma once
// Numbered tasks on the background pool that retire on the owner's thread:
// a task's job runs its work, then posts the task's retirement to the
// list's queue, and the owner's next pump removes it. Numbers start at 1
// and are never reused. The list itself is touched only on the owner's
// (main) thread; the jobs reach it only by posting to the queue.
#include <cstdint>
#include <vector>

#include "engine/callable.h"

namespace engine {

class CallableJob;
class TaskQueue;
class ThreadPool;

class BackgroundTaskList {
 public:
  // Tasks go to `pool` (null: the background pool at the time of each Add).
  explicit BackgroundTaskList(ThreadPool* pool = nullptr);
  // Waits for every remaining task, then lets the queue go: retirements
  // still posted are destroyed without running.
  ~BackgroundTaskList();
  BackgroundTaskList(const BackgroundTaskList&) = delete;
  BackgroundTaskList& operator=(const BackgroundTaskList&) = delete;

  // Starts a task with the work; returns its number, or 0 when there is no
  // pool or memory ran out (the work is then dropped unrun).
  int32_t Add(Callable<void()> work);
  // Runs the retirements posted so far.
  void PumpQueue();
  // Waits for and removes every task.
  void WaitAll();
  // Waits for and removes the task; a number without a task is logged at
  // level 6 and changes nothing.
  void Retire(int32_t id);

  int32_t Count() const { return static_cast<int32_t>(tasks_.size()); }
  int32_t NextTaskId() const { return nextTaskId_; }

 private:
  struct Task;
  void Wait(Task* task);
  static void Destroy(Task* task);

  std::vector<Task*> tasks_;
  TaskQueue* queue_ = nullptr;
  ThreadPool* pool_ = nullptr;
  int32_t nextTaskId_ = 1;
};

}  // namespace engine
