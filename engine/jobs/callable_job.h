#pragma once
// A job node whose work is a callable. Made with `deleteAfterRun` set, it is
// handed to a pool and forgotten: the pool deletes it once it has run, and
// the callable (with whatever it holds) goes with it.
#include <utility>

#include "engine/callable.h"
#include "engine/jobs/core_job.h"

namespace engine {

class CallableJob final : public CoreJobNode {
 public:
  explicit CallableJob(Callable<void()> work) : CoreJobNode(nullptr, -1), work_(std::move(work)) {}

  void Run() override {
    if (work_) work_();
  }

 private:
  Callable<void()> work_;
};

}  // namespace engine
