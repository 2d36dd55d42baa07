/*
 * Holds the storage of the job system's settings, frame barriers, stage nodes and thread slot, and
 * fills it in one fixed sequence. The definitions are only holders; the objects inside are built
 * when BuildJobSystemGlobals hands each holder and its constructor arguments to the run. Settings
 * go through Declare, single nodes receive the address of a name pointer, and node arrays receive
 * the text itself. A new global needs its definition and its build call at the same place in both
 * sequences, since the build order also fixes the order of destruction.
 */
#include "core/jobs/job_globals.h"

#include "core/jobs/barriers.h"
#include "core/jobs/frame_graph.h"
#include "platform/os/thread.h"

namespace engine {

// The module's start-up globals in their order of definition, which is the
// order BuildJobSystemGlobals builds them in.

constinit StartupVariable<IntVariable> SimulationStartFrame;
// constinit makes the compiler reject a holder whose own initialisation would need code at program
// start. The holders are therefore ready before the dynamic initialisers of other files run,
// whatever order those take.
constinit StartupVariable<BoolVariable> SmoothFrameTime;
constinit StartupVariable<BoolVariable> AverageDeltaTime;
constinit StartupVariable<FloatVariable> MaxFrameRate;
constinit StartupVariable<FloatVariable> BackgroundMaxFrameRate;
constinit StartupVariable<FloatVariable> SmoothingFrameRate;
constinit StartupVariable<FloatVariable> TickRate;
constinit StartupVariable<BoolVariable> MinimalMode;
constinit StartupVariable<StringVariable> ViewSettingsFolder;
constinit StartupVariable<BoolVariable> AnimationJobOption;
constinit StartupVariable<BoolVariable> BoostAnimationJobPriority;
constinit StartupVariable<IntVariable> ReplicatedInstanceCount;
constinit StartupVariable<IntVariable> JobSystemReserved;
constinit StartupVariable<IntVariable> JobWorkerAffinity;
constinit StartupVariable<IntVariable> JobWorkerPriority;
constinit StartupVariable<IntVariable> JobWorkerThreads;
constinit StartupVariable<IntVariable> ReplicatedBoostPriority;
constinit StartupVariable<IntVariable> SingleThreadAffinity;
constinit StartupVariable<IntVariable> SingleThreadPriority;
constinit StartupVariable<IntVariable> MainThreadAffinity;
constinit StartupVariable<IntVariable> BackgroundAffinity;
constinit StartupVariable<IntVariable> BackgroundThreads;
constinit StartupVariable<IntVariable> PriorityPoolAffinity;
constinit StartupVariable<IntVariable> RenderPoolAffinity;

// The barriers are plain CoreJobNode objects. The JobNode constructor, which enters a node in the
// job lists, is not part of them, so a walk over those lists does not meet them.
constinit StartupGlobal<CoreJobNode> FrameStartBarrier;
constinit StartupGlobal<CoreJobNode> LinkBarrier;
constinit StartupGlobal<CoreJobNode> MainBarrier;
constinit StartupGlobal<CoreJobNode> AfterMainBarrier;
constinit StartupGlobal<CoreJobNode> LateStartBarrier;
constinit StartupGlobal<CoreJobNode> LateBarrier;
constinit StartupGlobal<CoreJobNode> FrameEndBarrier;
constinit StartupGlobal<CoreJobNode> PacingNode;
constinit StartupGlobal<CoreJobNode> LateWorkerJoin;
constinit StartupGlobal<CoreJobNode> ContextWorkerJoin;

constinit StartupGlobal<StageNode> PriorityStartNode;
constinit StartupGlobal<StageNode> RootNode;
constinit StartupGlobal<StageNode> RootFollowerNode;
constinit StartupGlobal<StageNode> FanOutNode;
constinit StartupGlobal<StageNode> FanJoinA;
constinit StartupGlobal<StageNode> FanJoinB;
constinit StartupGlobal<StageNode> SecondJoinNode;
constinit StartupGlobal<StageNode> MainTailNode;
constinit StartupGlobal<StageNode> FinishNode;
constinit StartupGlobal<StageNode> PriorityTailNode;
constinit StartupGlobal<HandoffStageNode> HandoffNode;

constinit StartupGlobal<StageNodeArray> RootWorkerNodes;
constinit StartupGlobal<StageNodeArray> FanStageB;
constinit StartupGlobal<StageNodeArray> LateWorkerNodes;
constinit StartupGlobal<StageNodeArray> ContextWorkerNodes;

constinit StartupGlobal<StageNode> RenderFrameNode;
constinit StartupGlobal<StageNode> RenderStageNode;
constinit StartupGlobal<StageNode> RenderJoinNode;
constinit StartupGlobal<StageNode> EffectsFinishNode;
constinit StartupGlobal<StageNodeArray> FanStageA;
constinit StartupGlobal<StageNodeArray> WideNodes;

// Built after the stage nodes and arrays, although it has the same type and arguments as the
// barriers above.
constinit StartupGlobal<CoreJobNode> SubmitGateNode;

namespace {

// Frees the slot when the module's globals go at exit.
struct JobThreadSlot {
  // The initialiser runs when the run builds gJobThreadSlot, not at program start, so the slot is
  // taken at a known point of the start-up order.
  uint32_t slot = platform::AllocTlsSlot();
  ~JobThreadSlot() {
    // A failed allocation leaves InvalidTlsSlot in the member, and then there is nothing to give
    // back.
    if (slot != platform::InvalidTlsSlot) platform::FreeTlsSlot(slot);
  }
};

// Built last and so destroyed first at exit: the slot is already freed while the nodes and
// settings above are being destroyed, and their destructors must not count on it.
constinit StartupGlobal<JobThreadSlot> gJobThreadSlot;

// The nodes keep the address of their name pointer.
const char* const kFrameStartName = "FrameStartBarrier";
// These pointers have static storage, so their addresses stay valid as long as the nodes do. A
// pointer local to the build function would leave each node with a dangling address once that
// function returned.
const char* const kLinkName = "LinkBarrier";
const char* const kMainBarrierName = "MainBarrier";
const char* const kAfterMainName = "AfterMainBarrier";
const char* const kLateStartName = "LateStartBarrier";
const char* const kLateName = "LateBarrier";
const char* const kFrameEndName = "FrameEndBarrier";
const char* const kPacingName = "PacingNode";
const char* const kLateJoinName = "LateWorkerJoin";
const char* const kContextJoinName = "ContextWorkerJoin";
const char* const kPriorityStartName = "PriorityStartNode";
const char* const kRootName = "RootNode";
const char* const kRootFollowerName = "RootFollowerNode";
const char* const kFanOutName = "FanOutNode";
const char* const kFanJoinAName = "FanJoinA";
const char* const kFanJoinBName = "FanJoinB";
const char* const kSecondJoinName = "SecondJoinNode";
const char* const kMainTailName = "MainTailNode";
const char* const kFinishName = "FinishNode";
const char* const kPriorityTailName = "PriorityTailNode";
const char* const kHandoffName = "HandoffNode";
const char* const kRenderFrameName = "RenderFrameNode";
const char* const kRenderStageName = "RenderStageNode";
const char* const kRenderJoinName = "RenderJoinNode";
const char* const kEffectsFinishName = "EffectsFinishNode";
// The text is shorter than the variable's name, SubmitGateNode; a search for the name a node
// reports has to use this text.
const char* const kSubmitGateName = "SubmitGate";

// Every variable of the module is declared with flag 0 and an empty
// description.
template <class Variable, class Value>
void Declare(GlobalsRun& run, StartupGlobal<Variable>& variable, const char* name, Value value) {
  // Value is deduced from the caller's argument, so 0, false, 0.0f and TextRef() each reach the
  // variable's constructor with their own type.
  run.Build(variable, TextRef(name), value, false, TextRef("", 0));
}

}  // namespace

// The calls follow the definitions from top to bottom. Moving one changes when the object is built
// and, in reverse, when it is destroyed, so anything that relies on an earlier global has to stay
// below it.
void BuildJobSystemGlobals(GlobalsRun& run) {
  Declare(run, SimulationStartFrame, "SimulationStartFrame", 0);
  Declare(run, SmoothFrameTime, "SmoothFrameTime", false);
  Declare(run, AverageDeltaTime, "AverageDeltaTime", false);
  // The three frame-rate defaults come from the header: 0 leaves the foreground without a cap, 30
  // in the background means about 33.3 ms a frame (1000 / 30), and smoothing follows frames down
  // to 20 per second, which is 50 ms each.
  Declare(run, MaxFrameRate, "MaxFrameRate", DefaultMaxFrameRate);
  Declare(run, BackgroundMaxFrameRate, "BackgroundMaxFrameRate", DefaultBackgroundMaxFrameRate);
  Declare(run, SmoothingFrameRate, "SmoothingFrameRate", DefaultSmoothingFrameRate);
  Declare(run, TickRate, "TickRate", 0.0f);
  Declare(run, MinimalMode, "MinimalMode", false);
  Declare(run, ViewSettingsFolder, "ViewSettingsFolder", TextRef());
  Declare(run, AnimationJobOption, "AnimationJobOption", false);
  Declare(run, BoostAnimationJobPriority, "BoostAnimationJobPriority", false);
  Declare(run, ReplicatedInstanceCount, "ReplicatedInstanceCount", 0);
  Declare(run, JobSystemReserved, "JobSystemReserved", 0);
  Declare(run, JobWorkerAffinity, "JobWorkerAffinity", 0);
  Declare(run, JobWorkerPriority, "JobWorkerPriority", 0);
  // Zero means that no count is forced; a non-zero setting is taken as the number of workers
  // without being clamped. BackgroundThreads below likewise counts only when it is non-zero.
  Declare(run, JobWorkerThreads, "JobWorkerThreads", 0);
  Declare(run, ReplicatedBoostPriority, "ReplicatedBoostPriority", 0);
  Declare(run, SingleThreadAffinity, "SingleThreadAffinity", 0);
  Declare(run, SingleThreadPriority, "SingleThreadPriority", 0);
  Declare(run, MainThreadAffinity, "MainThreadAffinity", 0);
  Declare(run, BackgroundAffinity, "BackgroundAffinity", 0);
  Declare(run, BackgroundThreads, "BackgroundThreads", 0);
  Declare(run, PriorityPoolAffinity, "PriorityPoolAffinity", 0);
  Declare(run, RenderPoolAffinity, "RenderPoolAffinity", 0);

  // The barriers take a second argument, -1, the same value JobNode passes on to CoreJobNode by
  // default. What is passed first is the address of the pointer, not the text.
  run.Build(FrameStartBarrier, &kFrameStartName, -1);
  run.Build(LinkBarrier, &kLinkName, -1);
  run.Build(MainBarrier, &kMainBarrierName, -1);
  run.Build(AfterMainBarrier, &kAfterMainName, -1);
  run.Build(LateStartBarrier, &kLateStartName, -1);
  run.Build(LateBarrier, &kLateName, -1);
  run.Build(FrameEndBarrier, &kFrameEndName, -1);
  run.Build(PacingNode, &kPacingName, -1);
  run.Build(LateWorkerJoin, &kLateJoinName, -1);
  run.Build(ContextWorkerJoin, &kContextJoinName, -1);

  // Stage nodes are given nothing but their name here; the links between them are not made in this
  // function.
  run.Build(PriorityStartNode, &kPriorityStartName);
  run.Build(RootNode, &kRootName);
  run.Build(RootFollowerNode, &kRootFollowerName);
  run.Build(FanOutNode, &kFanOutName);
  run.Build(FanJoinA, &kFanJoinAName);
  run.Build(FanJoinB, &kFanJoinBName);
  run.Build(SecondJoinNode, &kSecondJoinName);
  run.Build(MainTailNode, &kMainTailName);
  run.Build(FinishNode, &kFinishName);
  run.Build(PriorityTailNode, &kPriorityTailName);
  run.Build(HandoffNode, &kHandoffName);

  // Arrays take the text directly, unlike the nodes above. No element count is passed, so these
  // calls settle only the name.
  run.Build(RootWorkerNodes, "RootWorkerNodes");
  run.Build(FanStageB, "FanStageB");
  run.Build(LateWorkerNodes, "LateWorkerNodes");
  run.Build(ContextWorkerNodes, "ContextWorkerNodes");

  run.Build(RenderFrameNode, &kRenderFrameName);
  run.Build(RenderStageNode, &kRenderStageName);
  run.Build(RenderJoinNode, &kRenderJoinName);
  run.Build(EffectsFinishNode, &kEffectsFinishName);
  // FanStageA is built here, after the render nodes, and not beside FanStageB, matching its place
  // among the definitions.
  run.Build(FanStageA, "FanStageA");
  run.Build(WideNodes, "WideNodes");

  run.Build(SubmitGateNode, &kSubmitGateName, -1);

  run.Build(gJobThreadSlot);
}

// Reads the stored number and allocates nothing. The result can be InvalidTlsSlot, so a caller has
// to check it before using the slot.
uint32_t GetJobThreadSlot() { return gJobThreadSlot->slot; }

}  // namespace engine
