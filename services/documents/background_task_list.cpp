#include "services/documents/background_task_list.h"

#include <new>
#include <utility>

#include "core/jobs/thread_pools.h"
#include "engine/jobs/callable_job.h"
#include "engine/jobs/core_job.h"
#include "engine/task_queue.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {
const TypedLogSite<int32_t> kStarted(3, "services", "background task {} started");
const TypedLogSite<int32_t> kRetiring(3, "services", "background task {} retires");
const TypedLogSite<int32_t> kNoTask(6, "services", "background task {} is not in the list");
const TypedLogSite<int32_t> kWaitAll(3, "services", "waiting for {} background tasks");
const TypedLogSite<> kNoPool(4, "services", "no background pool for the task");
}  // namespace

struct BackgroundTaskList::Task {
  int32_t id = 0;
  Callable<void()> work;
  CallableJob* job = nullptr;
  ThreadPool* pool = nullptr;
};

BackgroundTaskList::BackgroundTaskList(ThreadPool* pool) : queue_(TaskQueue::Create()), pool_(pool) {}

BackgroundTaskList::~BackgroundTaskList() {
  for (Task* task : tasks_) Wait(task);
  // The queue goes before the tasks: its retirements never run.
  TaskQueue::Release(queue_);
  queue_ = nullptr;
  for (Task* task : tasks_) Destroy(task);
  tasks_.clear();
}

int32_t BackgroundTaskList::Add(Callable<void()> work) {
  ThreadPool* pool = pool_ != nullptr ? pool_ : BackgroundPool;
  if (pool == nullptr || queue_ == nullptr) {
    kNoPool.Log();
    return 0;
  }
  auto* task = new (std::nothrow) Task();
  if (task == nullptr) return 0;
  task->id = nextTaskId_;
  task->work = std::move(work);
  task->pool = pool;
  // The job holds a count of the queue, so a retirement posted while the
  // list is going has a queue to land in (and is destroyed with it).
  queue_->AddRef();
  TaskQueue* queue = queue_;
  task->job = new (std::nothrow) CallableJob([this, task, queue, id = task->id] {
    if (task->work) task->work();
    queue->Post([this, id] { Retire(id); });
    TaskQueue::Release(queue);
  });
  if (task->job == nullptr) {
    TaskQueue::Release(queue_);
    delete task;
    return 0;
  }
  tasks_.push_back(task);
  if (!pool->Enqueue(task->job)) {
    tasks_.pop_back();
    TaskQueue::Release(queue_);
    Destroy(task);
    return 0;
  }
  kStarted.Log(task->id);
  return nextTaskId_++;
}

void BackgroundTaskList::PumpQueue() {
  if (queue_ != nullptr) queue_->Pump(0.0f);
}

void BackgroundTaskList::Wait(Task* task) { task->pool->WaitForNode(task->job); }

void BackgroundTaskList::Destroy(Task* task) {
  delete task->job;
  delete task;
}

void BackgroundTaskList::Retire(int32_t id) {
  kRetiring.Log(id);
  for (size_t i = 0; i < tasks_.size(); ++i) {
    if (tasks_[i]->id != id) continue;
    Task* task = tasks_[i];
    Wait(task);
    Destroy(task);
    tasks_[i] = tasks_.back();
    tasks_.pop_back();
    return;
  }
  kNoTask.Log(id);
}

void BackgroundTaskList::WaitAll() {
  kWaitAll.Log(static_cast<int32_t>(tasks_.size()));
  for (Task* task : tasks_) Wait(task);
  for (Task* task : tasks_) Destroy(task);
  tasks_.clear();
}

}  // namespace engine
