#pragma once
// The frame job graph. Once per frame the frame tick calls RunFrameGraph:
// in frames that advance the simulation it first links the engine's fixed
// stage nodes (RunSimulationFrameGraph), and it always runs the frame runner
// (RunFrameJobs), which resets, prepares, links and submits every job node
// of the node lists and every active indexed node of the frame scheduler,
// and waits on the main thread at the barriers in their fixed order
// (barriers.h). All waits are on MainThreadQueue, so main-thread nodes run on the main
// thread while it waits. The graph is built in parallel: one prepare job
// and one link job per worker reset and link the nodes.
//
// Nodes of the lists must not be built or destroyed while a graph runs.
#include <cstdint>

#include "core/jobs/barriers.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_node.h"

namespace engine {

class Mutex;
class ThreadPool;

// A stage node of the simulation graph. Its work belongs to the module
// that owns the stage: `work` is called with the node and `workContext`
// when set, else the node only orders the graph.
class StageNode : public CoreJobNode {
 public:
  explicit StageNode(const char* const* name = nullptr);
  void Run() override;

  void (*work)(StageNode* node, void* context) = nullptr;
  void* workContext = nullptr;
  // The claim counter shared by the nodes of an array (zeroed every
  // simulated frame), and, for the context workers, the frame's context.
  int32_t* claimCounter = nullptr;
  void* frameContext = nullptr;
};

// The hand-off to the render device at the end of a simulated frame.
class HandoffStageNode : public StageNode {
 public:
  explicit HandoffStageNode(const char* const* name = nullptr);
  void Run() override;
  bool skipWork = false;
};

// A run-time sized array of stage nodes with one shared claim counter.
class StageNodeArray {
 public:
  explicit StageNodeArray(const char* name);
  ~StageNodeArray();
  StageNodeArray(const StageNodeArray&) = delete;
  StageNodeArray& operator=(const StageNodeArray&) = delete;

  int32_t Count() const { return nodes_.count; }
  StageNode* At(int32_t index) const { return ArrayAt<StageNode*>(nodes_, index); }
  // Builds or destroys nodes up to `count` (the nodes must be idle); every
  // node shares `claimCounter`. False when memory runs out (the nodes built
  // so far are kept).
  bool Resize(int32_t count);

  int32_t claimCounter = 0;

 private:
  EngineArray nodes_;  // StageNode*
  const char* name_;
};

// Stage nodes of the simulation graph: start-up globals of the job-system
// module (job_globals.h), reached through the global (&*RootNode).
extern StartupGlobal<StageNode> PriorityStartNode;
extern StartupGlobal<StageNode> RootNode;
extern StartupGlobal<StageNode> RootFollowerNode;
extern StartupGlobal<StageNode> FanOutNode;
extern StartupGlobal<StageNode> FanJoinA;
extern StartupGlobal<StageNode> FanJoinB;
extern StartupGlobal<StageNode> SecondJoinNode;
extern StartupGlobal<StageNode> MainTailNode;
extern StartupGlobal<StageNode> FinishNode;
extern StartupGlobal<StageNode> PriorityTailNode;
extern StartupGlobal<HandoffStageNode> HandoffNode;
extern StartupGlobal<StageNode> RenderFrameNode;
extern StartupGlobal<StageNode> RenderStageNode;
extern StartupGlobal<StageNode> RenderJoinNode;
extern StartupGlobal<StageNode> EffectsFinishNode;
// Optional nodes published by the start-up module (null when absent).
extern CoreJobNode* PreFrameNode;
extern CoreJobNode* PreFramePrerequisite;
// The frame's update node, which modules' per-frame jobs run after. The job
// system's start makes it and its stop removes it (frame_update_node.h);
// null only while no job system runs and no owner holds one.
extern CoreJobNode* FrameUpdateNode;

// The UI's frame jobs, published by the UI layer (null while there is none):
// each frame the runner submits the late scene-view job and then the UI
// render job after it, and the frame's end waits for the render job. The
// frame-rendering node is the one the UI's main-thread jobs run after
// (null: none of their own).
extern CoreJobNode* UiSceneViewLateJobNode;
extern CoreJobNode* UiRenderJobNode;
extern CoreJobNode* FrameRenderingNode;
// The runner's step for them: resets both, submits the late job to `pool`,
// the render job after it, and makes `next` run after the render job.
void LinkUiFrameJobs(ThreadPool* pool, CoreJobNode* next);

// Sized by InitFrameGraph: FanStageA, FanStageB, LateWorkerNodes and
// ContextWorkerNodes to the worker count, RootWorkerNodes to 1, WideNodes
// to 8.
extern StartupGlobal<StageNodeArray> FanStageA;
extern StartupGlobal<StageNodeArray> FanStageB;
extern StartupGlobal<StageNodeArray> RootWorkerNodes;
extern StartupGlobal<StageNodeArray> WideNodes;
extern StartupGlobal<StageNodeArray> LateWorkerNodes;
extern StartupGlobal<StageNodeArray> ContextWorkerNodes;

// The frame runner's gate: holds the frame's module nodes until all of them
// are submitted.
extern StartupGlobal<CoreJobNode> SubmitGateNode;

// Submit the hand-off to PriorityPool as soon as it is linked, instead of
// running it on the main thread after the frame runner.
extern bool PipelinedHandoff;
// The frame's shared context, handed to the context workers.
extern void* FrameSharedContext;

// Callables of the frame runner (the scheduler holds the others) and of the
// simulation graph.
FrameCallableList& AfterMainCallables();
FrameCallableList& AfterMainBarrierCallables();
FrameCallableList& StageCallables();

// What the graph asks of services outside the job system; each entry may be
// null. The graph fixes only the order of these calls.
struct FrameGraphHooks {
  void* context = nullptr;
  void (*simulatedFrame)(void* context) = nullptr;
  void (*idleFrame)(void* context) = nullptr;
  // Frame rendering's step before the simulation graph (main thread).
  void (*renderPreGraphStep)(void* context) = nullptr;
  void (*fanOut)(void* context) = nullptr;
  void (*secondFanOut)(void* context) = nullptr;
  // The node EffectsFinishNode runs after, besides LateWorkerJoin.
  CoreJobNode* (*effectsPrerequisite)(void* context) = nullptr;
  // The timed update service after MainBarrier, and its reduced variant,
  // which may hand out a held lock that is released after the flush.
  void (*timedUpdate)(void* context, float deltaTime, float totalTime) = nullptr;
  Mutex* (*reducedTimedUpdate)(void* context, float deltaTime, float totalTime) = nullptr;
  void (*flushTimedUpdate)(void* context) = nullptr;
  void (*phaseMarker)(void* context, const char* label) = nullptr;
  // The render device's hand-off (under its lock, then its post-hand-off
  // functions unless skipped); called by HandoffNode.
  void (*handoff)(void* context, bool skipWork) = nullptr;
  // The engine core's deferred request handler (frame-begin request).
  void (*deferredRequest)(void* context) = nullptr;
  // The object model's start-up steps, run once by InitFrameGraph.
  void (*objectModelStartup)(void* context) = nullptr;
};
// Copies the hooks (null restores the empty set). Between frames only.
void SetFrameGraphHooks(const FrameGraphHooks* hooks);
// The hooks in place, so that one entry can be changed alone.
const FrameGraphHooks& GetFrameGraphHooks();

// The frame-graph entry: RunSimulationFrameGraph when the frame simulates
// (FrameStep.simulate), else RunFrameJobs, each after its engine hook.
void RunFrameGraph();
void RunFrameJobs();
void RunSimulationFrameGraph();

// Start-up, after CreateThreadPools: sizes the graph's arrays from the
// worker count of WorkerPool (any count, also above 8), counts the first
// frame and adds the frame-begin request handler. Calling it again resizes.
// Always true.
bool InitFrameGraph();
// Frees what InitFrameGraph built; no graph may be running.
void ShutdownFrameGraph();
// The number of prepare and link jobs (at least 1 once initialized).
int32_t GetFrameGraphWidth();
// The frame machinery alone: runs the frame runner `frames` times with the
// node lists, the indexed nodes, the hooks and the callables set aside, and
// returns the average seconds of one run. Between frames, main thread.
double MeasureBareFrame(int32_t frames);

// Links a job node to the barriers by its queue word: 1 or 2, MainBarrier
// runs after it; 3, it runs after MainBarrier and AfterMainBarrier after it;
// 4, it runs after LateStartBarrier and LateBarrier after it; others, none.
void LinkToFrameBarriers(JobNode* node);

// Single steps of RunSimulationFrameGraph.
void LinkRootWorkerStage();
void LinkMainTailStage();
void LinkLateWorkerStage();
void LinkContextWorkerStage(void* context);

}  // namespace engine
