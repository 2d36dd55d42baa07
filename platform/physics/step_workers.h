#pragma once
// The threads a world's step splits its per-body, per-pair and per-island
// work over: the engine's ranges on its job workers.
#include "engine/jobs/parallel_ranges.h"

namespace engine::phx {

using StepWorkers = ::engine::ParallelRanges;

}  // namespace engine::phx
