#pragma once
// The barrier nodes of the frame: global core nodes with no work of their
// own that the frame runner links the frame's nodes to and waits for on the
// main thread, in order.
#include "engine/jobs/core_job.h"

namespace engine {

// Waits for every main-thread and worker node of the frame, for the indexed
// nodes, and for the counted nodes whose last arrival came in.
extern CoreJobNode MainBarrier;

}  // namespace engine
