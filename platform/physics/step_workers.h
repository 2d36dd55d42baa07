#pragma once
// The threads a world's step splits its per-body, per-pair and per-island
// work over: the engine's ranges on its job workers.
#include "engine/jobs/parallel_ranges.h"

namespace engine::phx {

// The engine's ranges, each range begun with the owner's thread hook, so
// that a worker the step reaches has the per-thread state of the program's
// physics jobs (it would otherwise run its ranges without it).
class StepWorkers : public ::engine::ParallelRanges {
 public:
  // Null: none. Called on the thread that runs a range, before the range.
  void SetThreadEnter(void (*enter)()) { enter_ = enter; }

  template <class Work>
  void For(int32_t count, int32_t grain, const Work& work) {
    if (enter_ == nullptr) {
      ParallelRanges::For(count, grain, work);
      return;
    }
    void (*const enter)() = enter_;
    ParallelRanges::For(count, grain, [enter, &work](int32_t slot, int32_t begin, int32_t end) {
      enter();
      work(slot, begin, end);
    });
  }

 private:
  void (*enter_)() = nullptr;
};

// What a benchmark learns of a step's stages: each stage's end, named, in
// the order the step runs them. Worlds have none (a test per stage).
class StepClock {
 public:
  virtual ~StepClock() = default;
  virtual void Mark(const char* stage) = 0;
};

}  // namespace engine::phx
