/*
 * Splits a count of items into ranges that the calling thread and pool workers claim from one
 * shared counter until none are left. SetPool makes one reusable task for each slot above 0; Run
 * fills the shared fields, submits as many tasks as it needs, drains as slot 0 and waits. Those
 * fields hold one job, so runs on one object must not overlap.
 */
#include "platform/physics/step_workers.h"

#include <algorithm>

#include "engine/jobs/core_job.h"

namespace engine::phx {

struct StepWorkers::Task final : CoreJobNode {
  Task(StepWorkers& owner, int32_t slot) : owner(owner), slot(slot) {}
  void Run() override { owner.Drain(slot); }
  StepWorkers& owner;
  int32_t slot;
};

StepWorkers::~StepWorkers() { SetPool(nullptr); }

void StepWorkers::SetPool(::engine::ThreadPool* pool) {
  for (Task* task : tasks_) delete task;
  tasks_.clear();
  pool_ = pool;
  slots_ = pool != nullptr ? std::max(pool->GetWorkerCount(), 1) : 1;
  for (int32_t slot = 1; slot < slots_; ++slot) tasks_.push_back(new Task(*this, slot));
}

void StepWorkers::Drain(int32_t slot) {
  for (;;) {
    const int32_t begin = next_.fetch_add(grain_, std::memory_order_relaxed);
    if (begin >= count_) return;
    run_(work_, slot, begin, std::min(begin + grain_, count_));
  }
}

void StepWorkers::Run(int32_t count, int32_t grain, RangeWork run, const void* work) {
  if (count <= 0) return;
  grain = std::max(grain, 1);
  // Rounds up: 10 items in grains of 4 are (10 + 3) / 4 = 3 ranges, so at most 2 helpers join the
  // caller.
  const int32_t ranges = (count + grain - 1) / grain;
  const int32_t helpers = engaged_ ? std::min(slots_, ranges) - 1 : 0;
  if (helpers <= 0) {
    run(work, 0, 0, count);
    return;
  }
  count_ = count;
  grain_ = grain;
  run_ = run;
  work_ = work;
  next_.store(0, std::memory_order_relaxed);
  CoreJobNode* nodes[64];
  int32_t queued = 0;
  for (int32_t i = 0; i < helpers; ++i) {
    tasks_[static_cast<size_t>(i)]->Reset();
    nodes[queued++] = tasks_[static_cast<size_t>(i)];
    if (queued == 64) {
      pool_->SubmitAll(nodes, queued);
      queued = 0;
    }
  }
  if (queued > 0) pool_->SubmitAll(nodes, queued);
  Drain(0);
  // The tasks read the caller's work through work_, so Run must not return before they finish.
  for (int32_t i = 0; i < helpers; ++i) pool_->WaitForNode(tasks_[static_cast<size_t>(i)]);
}

}  // namespace engine::phx
