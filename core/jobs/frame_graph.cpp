#include "core/jobs/frame_graph.h"

#include <initializer_list>
#include <new>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/frame_update_node.h"
#include "core/jobs/thread_pools.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/sync.h"
#include "engine/time.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {

const char* const kEmptyName = "";

constinit LogSite kNoMainQueue(6, "jobs", "the frame graph cannot run: there is no main-thread queue");
constinit LogSite kListFull(6, "jobs", "indexed job node '{}' skipped this frame: out of memory for the worker list");

constexpr int32_t kResetBatch = 10;
constexpr int32_t kIndexedBatch = 50;
constexpr int32_t kLinkBatch = 10;
constexpr int32_t kPrepareBatch = 100;
constexpr int32_t kWideNodeCount = 8;
constexpr uint32_t kPointerWord = ElementWordOf<void*>();
constexpr uint32_t kListWord = ElementWordOf<EngineArray>();

constinit FrameGraphHooks gHooks;
ENGINE_HOOK_SLOT(ObjectModelStartupHook, "job services (for the object model)", gHooks.objectModelStartup != nullptr);
// Set while MeasureBareFrame runs the frame runner without the callables.
bool gBareFrame = false;

void InvokeCallables(FrameCallableList& list) {
  if (!gBareFrame) list.Invoke();
}

// The pools the graph submits to. A worker or priority pool without
// running threads would never drain (only threads waiting on a pool drain a
// pool without workers, and the main thread waits on MainThreadQueue), so
// its work goes to the next pool that does run.
struct GraphPools {
  ThreadPool* main = nullptr;
  ThreadPool* workers = nullptr;
  ThreadPool* priority = nullptr;
};

GraphPools Pools() {
  GraphPools pools;
  pools.main = MainThreadQueue;
  pools.workers = WorkerPool != nullptr && WorkerPool->GetWorkerCount() > 0 ? WorkerPool : MainThreadQueue;
  pools.priority = PriorityPool != nullptr && PriorityPool->GetWorkerCount() > 0 ? PriorityPool : pools.workers;
  return pools;
}

int32_t ClaimStart(int32_t* cursor, int32_t step) { return AtomicAdd(cursor, step) - step; }

// The graph-building jobs and their shared state.
class PrepareJob;
class LinkJob;

struct GraphState {
  EngineArray prepareJobs;  // PrepareJob*
  EngineArray linkJobs;     // LinkJob*
  EngineArray workerLists;  // EngineArray of JobNode*, one per prepare job
  int32_t resetCursor = 0;
  int32_t indexedCursor = 0;
  int32_t linkCursor = 0;
  int32_t prepareCursor = 0;
  int32_t frameBeginKey = NoCallbackKey;
};

constinit GraphState gGraph;

EngineArray& WorkerList(int32_t i) { return ArrayAt<EngineArray>(gGraph.workerLists, i); }

CoreJobNode& PreparedJoin() {
  static CoreJobNode node(&kEmptyName, -1);
  return node;
}

class PrepareJob : public CoreJobNode {
 public:
  PrepareJob() : CoreJobNode(&kEmptyName, -1) {}
  void Run() override;
  int32_t workerIndex = -1;
};

class LinkJob : public CoreJobNode {
 public:
  LinkJob() : CoreJobNode(&kEmptyName, -1) {}
  void Run() override;
};

void PrepareJob::Run() {
  const EngineArray& all = GetAllJobNodes();
  for (;;) {
    const int32_t start = ClaimStart(&gGraph.resetCursor, kResetBatch);
    if (start >= all.count) break;
    const int32_t end = start + kResetBatch < all.count ? start + kResetBatch : all.count;
    for (int32_t i = start; i < end; ++i) JobNodeAt(all, i)->Reset();
  }
  if (workerIndex < 0 || workerIndex >= gGraph.workerLists.count) return;
  EngineArray& mine = WorkerList(workerIndex);
  const EngineArray& active = GetFrameScheduler().activeIndexedNodes;
  for (;;) {
    const int32_t start = ClaimStart(&gGraph.indexedCursor, kIndexedBatch);
    if (start >= active.count) break;
    const int32_t end = start + kIndexedBatch < active.count ? start + kIndexedBatch : active.count;
    for (int32_t i = start; i < end; ++i) {
      JobNode* node = JobNodeAt(active, i);
      // A node that cannot be listed is not submitted: MainBarrier must not
      // wait for it.
      if (mine.Grow(kPointerWord, &node) == nullptr) {
        kListFull.Log({node->GetName()});
        continue;
      }
      node->Reset();
      CoreJobNode::AddDependency(&*MainBarrier, node);
    }
  }
}

void LinkJob::Run() {
  const EngineArray& all = GetAllJobNodes();
  for (;;) {
    const int32_t start = ClaimStart(&gGraph.linkCursor, kLinkBatch);
    if (start >= all.count) break;
    const int32_t end = start + kLinkBatch < all.count ? start + kLinkBatch : all.count;
    for (int32_t i = start; i < end; ++i) {
      JobNode* node = JobNodeAt(all, i);
      node->Prepare();
      LinkToFrameBarriers(node);
    }
  }
  // The indexed nodes of all worker lists, numbered consecutively.
  int32_t total = 0;
  for (int32_t w = 0; w < gGraph.workerLists.count; ++w) total += WorkerList(w).count;
  for (;;) {
    const int32_t start = ClaimStart(&gGraph.prepareCursor, kPrepareBatch);
    if (start >= total) break;
    const int32_t end = start + kPrepareBatch < total ? start + kPrepareBatch : total;
    int32_t list = 0;
    int32_t base = 0;
    for (int32_t number = start; number < end; ++number) {
      while (number - base >= WorkerList(list).count) base += WorkerList(list++).count;
      JobNodeAt(WorkerList(list), number - base)->Prepare();
    }
  }
}

// How many prepare and link jobs build this frame's graph: one for each
// kBuildNodesPerJob nodes, at least one, at most the graph's width. A frame
// of few nodes is built by one job of each: spread over the workers, the
// few resets and links cost less than the claims on the shared cursors and
// the joins every job then counts down, and than the hand-overs of the
// joins' lines between processors (a frame without nodes took about 7 us to
// build with eight jobs of each, 1 to 1.5 us with one).
constexpr int32_t kBuildNodesPerJob = 256;
int32_t FrameBuildWidth(int32_t nodes, int32_t indexed) {
  const int64_t wanted = 1 + (static_cast<int64_t>(nodes) + indexed) / kBuildNodesPerJob;
  return wanted < gGraph.prepareJobs.count ? static_cast<int32_t>(wanted) : gGraph.prepareJobs.count;
}

template <class T>
T* NewNode() {
  void* memory = EngineAlloc(sizeof(T), alignof(T));
  return memory != nullptr ? ::new (memory) T() : nullptr;
}

template <class T>
void DeleteNode(T* node) {
  if (node == nullptr) return;
  node->~T();
  EngineFree(node);
}

// Builds or destroys graph-building jobs and lists up to `width`.
void ResizeGraph(int32_t width) {
  while (gGraph.prepareJobs.count > width) {
    DeleteNode(ArrayAt<PrepareJob*>(gGraph.prepareJobs, gGraph.prepareJobs.count - 1));
    --gGraph.prepareJobs.count;
  }
  while (gGraph.linkJobs.count > width) {
    DeleteNode(ArrayAt<LinkJob*>(gGraph.linkJobs, gGraph.linkJobs.count - 1));
    --gGraph.linkJobs.count;
  }
  while (gGraph.workerLists.count > width) {
    WorkerList(gGraph.workerLists.count - 1).Free();
    --gGraph.workerLists.count;
  }
  // The three arrays grow together, so that each prepare job has its list.
  while (gGraph.prepareJobs.count < width) {
    PrepareJob* prepare = NewNode<PrepareJob>();
    LinkJob* link = NewNode<LinkJob>();
    EngineArray list;
    if (prepare == nullptr || link == nullptr || gGraph.prepareJobs.Grow(kPointerWord, &prepare) == nullptr) {
      DeleteNode(prepare);
      DeleteNode(link);
      break;
    }
    if (gGraph.linkJobs.Grow(kPointerWord, &link) == nullptr) {
      --gGraph.prepareJobs.count;
      DeleteNode(prepare);
      DeleteNode(link);
      break;
    }
    if (gGraph.workerLists.Grow(kListWord, &list) == nullptr) {
      --gGraph.prepareJobs.count;
      --gGraph.linkJobs.count;
      DeleteNode(prepare);
      DeleteNode(link);
      break;
    }
  }
  for (int32_t i = 0; i < gGraph.prepareJobs.count; ++i) ArrayAt<PrepareJob*>(gGraph.prepareJobs, i)->workerIndex = i;
}

// Submits a node by its queue class, after `gate` when one is given.
void SubmitByQueueWord(const GraphPools& pools, JobNode* node, CoreJobNode* gate = nullptr) {
  ThreadPool* pool = nullptr;
  switch (node->queueWord) {
    case 1:
      pool = pools.main;
      break;
    case 2:
    case 3:
    case 4:
      pool = pools.workers;
      break;
    default:
      return;
  }
  if (gate != nullptr) CoreJobNode::AddDependency(node, gate);
  pool->Submit(node);
}

void Wait(const GraphPools& pools, CoreJobNode* barrier) {
  pools.main->Submit(barrier);
  pools.main->WaitForNode(barrier, 0);
}

// Resets the node, makes it run after every prerequisite (null ones are
// absent nodes) and submits it to `pool` (null: not yet).
void ResetAfter(CoreJobNode* node, std::initializer_list<CoreJobNode*> after, ThreadPool* pool) {
  node->Reset();
  for (CoreJobNode* prerequisite : after) {
    if (prerequisite != nullptr) CoreJobNode::AddDependency(node, prerequisite);
  }
  if (pool != nullptr) pool->Submit(node);
}

void AfterEvery(CoreJobNode* node, const StageNodeArray& array) {
  for (int32_t i = 0; i < array.Count(); ++i) CoreJobNode::AddDependency(node, array.At(i));
}

void CommonTail(const GraphPools& pools) {
  Wait(pools, &*AfterMainBarrier);
  InvokeCallables(AfterMainBarrierCallables());
  Wait(pools, &*LateStartBarrier);
  Wait(pools, &*LateBarrier);
  ClearFlags(&EngineStateFlags, EngineStateJobsRunning);
  LinkUiFrameJobs(pools.workers, &*FrameEndBarrier);
  Wait(pools, &*FrameEndBarrier);
}

void Marker(const char* label) {
  if (gHooks.phaseMarker != nullptr) gHooks.phaseMarker(gHooks.context, label);
}

void FrameBeginRequest() {
  if ((LoadFlags(&EngineRunFlags) & EngineRunDeferredRequest) == 0) return;
  ClearFlags(&EngineRunFlags, EngineRunDeferredRequest);
  if (gHooks.deferredRequest != nullptr) gHooks.deferredRequest(gHooks.context);
}

}  // namespace

// ---------------------------------------------------------------------------
// Nodes

StageNode::StageNode(const char* const* name) : CoreJobNode(name, -1) {}

void StageNode::Run() {
  if (work != nullptr) work(this, workContext);
}

HandoffStageNode::HandoffStageNode(const char* const* name) : StageNode(name) {}

void HandoffStageNode::Run() {
  if (gHooks.handoff != nullptr) gHooks.handoff(gHooks.context, skipWork);
  StageNode::Run();
}

StageNodeArray::StageNodeArray(const char* name) : name_(name) {}

StageNodeArray::~StageNodeArray() { Resize(0); nodes_.Free(); }

bool StageNodeArray::Resize(int32_t count) {
  if (count < 0) count = 0;
  while (nodes_.count > count) {
    DeleteNode(At(nodes_.count - 1));
    --nodes_.count;
  }
  while (nodes_.count < count) {
    void* memory = EngineAlloc(sizeof(StageNode), alignof(StageNode));
    if (memory == nullptr) return false;
    StageNode* node = ::new (memory) StageNode(&name_);
    if (nodes_.Grow(kPointerWord, &node) == nullptr) {
      DeleteNode(node);
      return false;
    }
  }
  for (int32_t i = 0; i < nodes_.count; ++i) At(i)->claimCounter = &claimCounter;
  return true;
}

// The stage nodes and arrays are built with the module's other start-up
// globals (job_globals.cpp).
CoreJobNode* PreFrameNode = nullptr;
CoreJobNode* PreFramePrerequisite = nullptr;
CoreJobNode* FrameUpdateNode = nullptr;
CoreJobNode* UiSceneViewLateJobNode = nullptr;
CoreJobNode* UiRenderJobNode = nullptr;
CoreJobNode* FrameRenderingNode = nullptr;

void LinkUiFrameJobs(ThreadPool* pool, CoreJobNode* next) {
  CoreJobNode* render = UiRenderJobNode;
  CoreJobNode* late = UiSceneViewLateJobNode;
  if (render == nullptr || pool == nullptr) return;
  render->Reset();
  if (late != nullptr) {
    late->Reset();
    pool->Submit(late);
    CoreJobNode::AddDependency(render, late);
  }
  pool->Submit(render);
  if (next != nullptr) CoreJobNode::AddDependency(next, render);
}

bool PipelinedHandoff = false;
void* FrameSharedContext = nullptr;

FrameCallableList& AfterMainCallables() {
  static FrameCallableList list;
  return list;
}

FrameCallableList& AfterMainBarrierCallables() {
  static FrameCallableList list;
  return list;
}

FrameCallableList& StageCallables() {
  static FrameCallableList list;
  return list;
}

void SetFrameGraphHooks(const FrameGraphHooks* hooks) { gHooks = hooks != nullptr ? *hooks : FrameGraphHooks{}; }
const FrameGraphHooks& GetFrameGraphHooks() { return gHooks; }

// ---------------------------------------------------------------------------
// Linking

void LinkToFrameBarriers(JobNode* node) {
  switch (node->queueWord) {
    case 1:
    case 2:
      CoreJobNode::AddDependency(&*MainBarrier, node);
      break;
    case 3:
      CoreJobNode::AddDependency(node, &*MainBarrier);
      CoreJobNode::AddDependency(&*AfterMainBarrier, node);
      break;
    case 4:
      CoreJobNode::AddDependency(node, &*LateStartBarrier);
      CoreJobNode::AddDependency(&*LateBarrier, node);
      break;
    default:
      break;
  }
}

void LinkRootWorkerStage() {
  const GraphPools pools = Pools();
  RootWorkerNodes->claimCounter = 0;
  for (int32_t i = 0; i < RootWorkerNodes->Count(); ++i) {
    StageNode* node = RootWorkerNodes->At(i);
    ResetAfter(node, {&*RootNode, &*RenderFrameNode}, pools.workers);
    CoreJobNode::AddDependency(&*FrameStartBarrier, node);
  }
}

void LinkMainTailStage() {
  const GraphPools pools = Pools();
  if (FrameStep.simulate != 0) {
    ResetAfter(&*MainTailNode, {&*RootNode, &*RenderFrameNode}, pools.main);
  } else {
    ResetAfter(&*MainTailNode, {}, pools.main);
  }
}

void LinkLateWorkerStage() {
  const GraphPools pools = Pools();
  for (int32_t i = 0; i < LateWorkerNodes->Count(); ++i) {
    ResetAfter(LateWorkerNodes->At(i), {&*MainTailNode, &*RenderFrameNode, &*RenderJoinNode, &*SecondJoinNode},
               pools.workers);
  }
  LateWorkerJoin->Reset();
  AfterEvery(&*LateWorkerJoin, *LateWorkerNodes);
  pools.workers->Submit(&*LateWorkerJoin);

  CoreJobNode* effects = gHooks.effectsPrerequisite != nullptr ? gHooks.effectsPrerequisite(gHooks.context) : nullptr;
  ResetAfter(&*EffectsFinishNode, {effects, &*LateWorkerJoin}, pools.workers);
  CoreJobNode::AddDependency(&*FrameEndBarrier, &*EffectsFinishNode);
}

void LinkContextWorkerStage(void* context) {
  const GraphPools pools = Pools();
  ContextWorkerNodes->claimCounter = 0;
  for (int32_t i = 0; i < ContextWorkerNodes->Count(); ++i) {
    StageNode* node = ContextWorkerNodes->At(i);
    node->frameContext = context;
    ResetAfter(node, {&*LateWorkerJoin, &*RootNode}, pools.workers);
  }
  ContextWorkerJoin->Reset();
  AfterEvery(&*ContextWorkerJoin, *ContextWorkerNodes);
  pools.workers->Submit(&*ContextWorkerJoin);
  CoreJobNode::AddDependency(&*FrameStartBarrier, &*ContextWorkerJoin);
}

// ---------------------------------------------------------------------------
// The frame runner

void RunFrameJobs() {
  const GraphPools pools = Pools();
  if (pools.main == nullptr) {
    kNoMainQueue.Log();
    return;
  }
  // Releases handed in while the graph runs are made once it has passed
  // its last barrier.
  struct RetirementScope {
    RetirementScope() { BeginFrameGraphRetirement(); }
    ~RetirementScope() { EndFrameGraphRetirement(); }
  } retirement;
  FrameScheduler& scheduler = GetFrameScheduler();
  const uint32_t mode = LoadFlags(&FrameModeFlags);

  if ((mode & (FrameModePaused | FrameModeReduced)) != 0) {
    Wait(pools, &*FrameStartBarrier);
    SetFlags(&EngineStateFlags, EngineStateJobsRunning);
    if ((mode & FrameModeReduced) != 0) {
      SetFlags(&EngineRunFlags, EngineRunGraphSubmitting);
      const EngineArray& frameNodes = GetFrameJobNodes();
      for (int32_t i = 0; i < frameNodes.count; ++i) {
        JobNode* node = JobNodeAt(frameNodes, i);
        node->Reset();
        LinkToFrameBarriers(node);
      }
      for (int32_t i = 0; i < frameNodes.count; ++i) JobNodeAt(frameNodes, i)->Prepare();
      for (int32_t i = 0; i < frameNodes.count; ++i) SubmitByQueueWord(pools, JobNodeAt(frameNodes, i));
      Wait(pools, &*MainBarrier);
      ClearFlags(&EngineRunFlags, EngineRunGraphSubmitting);
      Mutex* lock = gHooks.reducedTimedUpdate != nullptr
                        ? gHooks.reducedTimedUpdate(gHooks.context, FrameDeltaTime, TotalTime)
                        : nullptr;
      if (gHooks.flushTimedUpdate != nullptr) gHooks.flushTimedUpdate(gHooks.context);
      if (lock != nullptr) lock->Unlock();
    }
    InvokeCallables(scheduler.reducedModeCallables);
    CommonTail(pools);
    return;
  }

  // Build the graph on the workers: reset, then prepare and link.
  gGraph.resetCursor = 0;
  gGraph.indexedCursor = 0;
  gGraph.linkCursor = 0;
  gGraph.prepareCursor = 0;
  const int32_t width = FrameBuildWidth(GetAllJobNodes().count, scheduler.activeIndexedNodes.count);
  // Every link job runs after every prepare job, through one join: the
  // prepare jobs then count down one node instead of each link job.
  CoreJobNode& prepared = PreparedJoin();
  prepared.Reset();
  for (int32_t i = 0; i < width; ++i) {
    PrepareJob* prepare = ArrayAt<PrepareJob*>(gGraph.prepareJobs, i);
    prepare->Reset();
    CoreJobNode::AddDependency(&prepared, prepare);
  }
  pools.workers->Submit(&prepared);
  // Linked before the prepare jobs are queued, so the links are not made
  // while the workers are completing the very nodes they name.
  for (int32_t j = 0; j < width; ++j) {
    LinkJob* link = ArrayAt<LinkJob*>(gGraph.linkJobs, j);
    link->Reset();
    CoreJobNode::AddDependency(link, &prepared);
    pools.workers->Submit(link);
  }
  LinkBarrier->Reset();
  for (int32_t j = 0; j < width; ++j) CoreJobNode::AddDependency(&*LinkBarrier, ArrayAt<LinkJob*>(gGraph.linkJobs, j));
  pools.workers->Submit(&*LinkBarrier);
  CoreJobNode::AddDependency(&*FrameStartBarrier, &*LinkBarrier);
  // Queued together: one pass over the worker queue for all of them.
  for (int32_t i = 0; i < width;) {
    CoreJobNode* chunk[64];
    int32_t n = 0;
    for (; i < width && n < 64; ++i) {
      PrepareJob* prepare = ArrayAt<PrepareJob*>(gGraph.prepareJobs, i);
      prepare->submitted = 1;
      chunk[n++] = prepare;
    }
    pools.workers->SubmitAll(chunk, n);
  }
  Wait(pools, &*FrameStartBarrier);

  SetFlags(&EngineStateFlags, EngineStateJobsRunning);
  SetFlags(&EngineRunFlags, EngineRunGraphSubmitting);
  InvokeCallables(scheduler.afterFrameStartCallables);

  // The module nodes are held by a gate until all are submitted: submitted
  // one by one, each would wake a worker from the main thread, while the
  // gate releases them to the queues in batches.
  SubmitGateNode->Reset();
  const EngineArray& all = GetAllJobNodes();
  for (int32_t i = 0; i < all.count; ++i) SubmitByQueueWord(pools, JobNodeAt(all, i), &*SubmitGateNode);
  for (int32_t w = 0; w < gGraph.workerLists.count; ++w) {
    EngineArray& list = WorkerList(w);
    for (int32_t i = 0; i < list.count; ++i) {
      JobNode* node = JobNodeAt(list, i);
      ThreadPool* pool = (__atomic_load_n(&node->queueWord, __ATOMIC_ACQUIRE) & IndexedMainThreadBit) != 0
                             ? pools.main
                             : pools.workers;
      CoreJobNode::AddDependency(node, &*SubmitGateNode);
      pool->Submit(node);
    }
    list.count = 0;
  }
  SubmitGateNode->submitted = 1;
  pools.workers->Enqueue(&*SubmitGateNode);
  Wait(pools, &*MainBarrier);
  ClearFlags(&EngineRunFlags, EngineRunGraphSubmitting);

  InvokeCallables(AfterMainCallables());
  if (gHooks.timedUpdate != nullptr) gHooks.timedUpdate(gHooks.context, FrameDeltaTime, TotalTime);
  Marker("scripts");
  InvokeCallables(scheduler.postScriptCallables);
  Marker("after scripts");
  CommonTail(pools);
}

// ---------------------------------------------------------------------------
// The simulation graph

void RunSimulationFrameGraph() {
  const GraphPools pools = Pools();
  if (pools.main == nullptr) {
    kNoMainQueue.Log();
    return;
  }
  if (gHooks.renderPreGraphStep != nullptr) gHooks.renderPreGraphStep(gHooks.context);

  PriorityStartNode->Reset();
  PriorityStartNode->submitted = 1;
  pools.priority->Enqueue(&*PriorityStartNode);

  if (PreFrameNode != nullptr) {
    PreFrameNode->Reset();
    if (PreFramePrerequisite != nullptr) {
      PreFramePrerequisite->Reset();
      PreFramePrerequisite->submitted = 1;
      pools.main->Enqueue(PreFramePrerequisite);
      CoreJobNode::AddDependency(PreFrameNode, PreFramePrerequisite);
    }
    pools.main->Submit(PreFrameNode);
    CoreJobNode::AddDependency(&*FrameStartBarrier, PreFrameNode);
  }

  ResetAfter(&*RenderFrameNode, {&*PriorityStartNode}, pools.workers);
  RootNode->Reset();
  RootNode->submitted = 1;
  pools.workers->Enqueue(&*RootNode);
  ResetAfter(&*RenderStageNode, {&*RootNode, &*RenderFrameNode}, pools.workers);
  ResetAfter(&*RootFollowerNode, {&*RootNode}, pools.workers);
  ResetAfter(&*FanOutNode, {&*RootNode, &*RenderFrameNode}, pools.workers);

  if (gHooks.fanOut != nullptr) gHooks.fanOut(gHooks.context);
  for (int32_t i = 0; i < FanStageA->Count(); ++i) ResetAfter(FanStageA->At(i), {&*FanOutNode}, pools.workers);
  FanJoinA->Reset();
  AfterEvery(&*FanJoinA, *FanStageA);
  pools.workers->Submit(&*FanJoinA);
  if (gHooks.secondFanOut != nullptr) gHooks.secondFanOut(gHooks.context);
  for (int32_t i = 0; i < FanStageB->Count(); ++i) ResetAfter(FanStageB->At(i), {&*FanJoinA}, pools.workers);
  FanJoinB->Reset();
  AfterEvery(&*FanJoinB, *FanStageB);
  pools.workers->Submit(&*FanJoinB);

  LinkRootWorkerStage();

  WideNodes->claimCounter = 0;
  for (int32_t i = 0; i < WideNodes->Count(); ++i) {
    ResetAfter(WideNodes->At(i), {&*RootNode, &*RenderFrameNode, &*RenderStageNode}, pools.workers);
  }
  ResetAfter(&*RenderJoinNode, {&*FanJoinB}, nullptr);
  AfterEvery(&*RenderJoinNode, *WideNodes);
  pools.workers->Submit(&*RenderJoinNode);
  ResetAfter(&*SecondJoinNode, {&*FanJoinB}, nullptr);
  AfterEvery(&*SecondJoinNode, *WideNodes);
  pools.workers->Submit(&*SecondJoinNode);

  LinkMainTailStage();
  LinkLateWorkerStage();
  LinkContextWorkerStage(FrameSharedContext);

  ResetAfter(&*PriorityTailNode, {&*RenderJoinNode, &*RootFollowerNode}, nullptr);
  AfterEvery(&*PriorityTailNode, *RootWorkerNodes);
  ResetAfter(&*FinishNode, {&*FanJoinB}, nullptr);
  AfterEvery(&*FinishNode, *WideNodes);
  pools.workers->Submit(&*FinishNode);

  StageCallables().Invoke();
  pools.priority->Submit(&*PriorityTailNode);

  // Waits for the previous frame's hand-off: two simulated frames overlap
  // by at most this much.
  Wait(pools, &*PacingNode);

  HandoffNode->skipWork = FrameStep.pausedFrame != 0 || FrameStep.fullySimulated == 0;
  ResetAfter(&*HandoffNode, {&*PriorityTailNode}, nullptr);
  ResetAfter(&*PacingNode, {&*HandoffNode}, nullptr);  // submitted by the next simulated frame
  if (PipelinedHandoff) pools.priority->Submit(&*HandoffNode);

  CoreJobNode::AddDependency(&*FrameEndBarrier, &*PriorityTailNode);
  CoreJobNode::AddDependency(&*FrameEndBarrier, &*FinishNode);
  for (CoreJobNode* node : std::initializer_list<CoreJobNode*>{&*RootFollowerNode, &*FanJoinB, &*RenderFrameNode,
                                                               &*SecondJoinNode}) {
    CoreJobNode::AddDependency(&*FrameStartBarrier, node);
  }
  AfterEvery(&*FrameStartBarrier, *WideNodes);

  GetFrameScheduler().beforeRunnerCallables.Invoke();
  RunFrameJobs();

  if (!PipelinedHandoff) Wait(pools, &*HandoffNode);
}

void RunFrameGraph() {
  if (FrameStep.simulate != 0) {
    if (gHooks.simulatedFrame != nullptr) gHooks.simulatedFrame(gHooks.context);
    RunSimulationFrameGraph();
  } else {
    if (gHooks.idleFrame != nullptr) gHooks.idleFrame(gHooks.context);
    RunFrameJobs();
  }
}

// ---------------------------------------------------------------------------
// Start-up

bool InitFrameGraph() {
  GetFrameScheduler().AdvanceFrame();
  LinkBarrier->ArmCompletion();

  WideNodes->Resize(kWideNodeCount);
  for (int32_t i = 1; i < WideNodes->Count(); ++i) WideNodes->At(i)->priority = 1;

  // Sized from the worker count, whatever it is: an override may ask for
  // more workers than the usual 8.
  const int32_t workers = WorkerPool != nullptr ? WorkerPool->GetWorkerCount() : 0;
  FanStageA->Resize(workers);
  for (int32_t i = 0; i < FanStageA->Count(); ++i) FanStageA->At(i)->priority = 1;
  FanStageB->Resize(workers);
  LateWorkerNodes->Resize(workers);
  LateWorkerJoin->ArmCompletion();
  ContextWorkerNodes->Resize(workers);
  ContextWorkerJoin->ArmCompletion();
  RootWorkerNodes->Resize(1);

  ResizeGraph(workers > 0 ? workers : 1);

  SecondJoinNode->priority = 1;
  SecondJoinNode->ArmCompletion();
  FinishNode->ArmCompletion();
  // Made here, not by the first module that waits on it, so every module's
  // jobs find it whatever order they set up in.
  HoldFrameUpdateNodeForTheRun();

  if (gHooks.objectModelStartup != nullptr) gHooks.objectModelStartup(gHooks.context);

  if (gGraph.frameBeginKey == NoCallbackKey) gGraph.frameBeginKey = FrameBeginCallbacks().Add(&FrameBeginRequest);
  return true;
}

void ShutdownFrameGraph() {
  MakeRetiredReleases();
  DropFrameUpdateNodeForTheRun();
  if (gGraph.frameBeginKey != NoCallbackKey) {
    FrameBeginCallbacks().Remove(gGraph.frameBeginKey);
    gGraph.frameBeginKey = NoCallbackKey;
  }
  ResizeGraph(0);
  gGraph.prepareJobs.Free();
  gGraph.linkJobs.Free();
  gGraph.workerLists.Free();
  FanStageA->Resize(0);
  FanStageB->Resize(0);
  LateWorkerNodes->Resize(0);
  ContextWorkerNodes->Resize(0);
  RootWorkerNodes->Resize(0);
  WideNodes->Resize(0);
}

int32_t GetFrameGraphWidth() { return gGraph.prepareJobs.count; }

double MeasureBareFrame(int32_t frames) {
  if (frames <= 0 || MainThreadQueue == nullptr) return 0.0;
  // Set aside: the node lists, the indexed nodes, the hooks and (through
  // gBareFrame) the callables. Nothing else may change them meanwhile.
  EngineArray& all = GetAllJobNodes();
  EngineArray& frameNodes = GetFrameJobNodes();
  EngineArray& indexed = GetFrameScheduler().activeIndexedNodes;
  const EngineArray savedAll = all;
  const EngineArray savedFrame = frameNodes;
  const EngineArray savedIndexed = indexed;
  const FrameGraphHooks savedHooks = gHooks;
  all = EngineArray();
  frameNodes = EngineArray();
  indexed = EngineArray();
  gHooks = FrameGraphHooks{};
  gBareFrame = true;
  int64_t total = 0;
  for (int32_t i = 0; i < frames; ++i) {
    const int64_t start = GetTimerTicks();
    ResetFrameBarriers();
    RunFrameJobs();
    total += GetTimerTicks() - start;
  }
  gBareFrame = false;
  gHooks = savedHooks;
  all = savedAll;
  frameNodes = savedFrame;
  indexed = savedIndexed;
  return static_cast<double>(total) / static_cast<double>(GetTimerFrequency()) / frames;
}

}  // namespace engine
