#pragma once
// The frame's update node (FrameUpdateNode, frame_graph.h): the shared node
// that modules' per-frame jobs run after. The job system's start makes it
// (unless one is published already) and its stop lets go, so it exists for
// the whole run whatever order the modules set up in: an empty worker node
// in the frame list, which the frame runner resets, prepares and submits
// every frame like its other list nodes, so a job that depends on it never
// waits for a node that does not run. Work that must come before those jobs
// is linked in front of it. Other owners (a module used without the job
// system) count as well; the last to let go removes a node made here.
//
// Acquire and release on the thread that builds module state, while no
// frame graph runs (a node's construction and destruction change the job
// lists).
#include "engine/jobs/core_job.h"

namespace engine {

// FrameUpdateNode, made and published on the first acquisition when none
// is published; every acquisition counts.
CoreJobNode* AcquireFrameUpdateNode();
// The last release of the node made by AcquireFrameUpdateNode deletes it
// and clears FrameUpdateNode; a node published by someone else stays.
void ReleaseFrameUpdateNode();
// The job system's own hold, taken by its start and dropped by its stop
// (each once, however often called).
void HoldFrameUpdateNodeForTheRun();
void DropFrameUpdateNodeForTheRun();

}  // namespace engine
