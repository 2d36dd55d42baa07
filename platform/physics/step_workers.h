#pragma once
// The threads a world's step splits its per-body, per-pair and per-island
// work over: the engine's ranges on its job workers.
#include "engine/jobs/parallel_ranges.h"

namespace engine::phx {

using StepWorkers = ::engine::ParallelRanges;

// What a benchmark learns of a step's stages: each stage's end, named, in
// the order the step runs them. Worlds have none (a test per stage).
class StepClock {
 public:
  virtual ~StepClock() = default;
  virtual void Mark(const char* stage) = 0;
};

}  // namespace engine::phx
