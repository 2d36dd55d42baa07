#pragma once
// The barrier nodes of the frame: global core nodes with no work of their
// own that the frame runner links the frame's nodes to and waits for on the
// main thread, in this order:
//
//   FrameStartBarrier  after the graph-building jobs (and the stage nodes
//                      of a simulated frame)
//   MainBarrier        queue classes 1 and 2, indexed and counted nodes
//   AfterMainBarrier   queue class 3
//   LateStartBarrier   released by the main thread; class 4 waits for it
//   LateBarrier        queue class 4
//   FrameEndBarrier    the end of the frame
//
// LinkBarrier gathers the link jobs before FrameStartBarrier; PacingNode,
// LateWorkerJoin and ContextWorkerJoin join stages of the simulation graph.
//
// The barriers are start-up globals of the job-system module (job_globals.h):
// reach them through the global (MainBarrier->Reset(), &*MainBarrier).
#include "core/globals/startup_globals.h"
#include "engine/jobs/core_job.h"

namespace engine {

extern StartupGlobal<CoreJobNode> FrameStartBarrier;
extern StartupGlobal<CoreJobNode> LinkBarrier;
// Waits for every main-thread and worker node of the frame, for the indexed
// nodes, and for the counted nodes whose last arrival came in.
extern StartupGlobal<CoreJobNode> MainBarrier;
extern StartupGlobal<CoreJobNode> AfterMainBarrier;
extern StartupGlobal<CoreJobNode> LateStartBarrier;
extern StartupGlobal<CoreJobNode> LateBarrier;
extern StartupGlobal<CoreJobNode> FrameEndBarrier;
extern StartupGlobal<CoreJobNode> PacingNode;
extern StartupGlobal<CoreJobNode> LateWorkerJoin;
extern StartupGlobal<CoreJobNode> ContextWorkerJoin;

// Resets the six barriers the frame tick resets before the graph runs:
// FrameStartBarrier, AfterMainBarrier, LateStartBarrier, LateBarrier,
// FrameEndBarrier, MainBarrier.
void ResetFrameBarriers();

}  // namespace engine
