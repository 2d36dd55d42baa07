/*
 * Drives whole frames through TickFrame and checks which jobs, callables and hooks ran, on which
 * thread and in what order. Nodes and callables take a number from one shared counter when they
 * run, and the tests compare those numbers once the tick has returned. The fixture restarts the
 * job system around each test, installs counting hooks and puts the global frame state back; the
 * last test builds the graph by hand with nothing but a main-thread queue. Nodes and callables are
 * mostly locals that the scheduler reaches by pointer, so they have to be detached, or their last
 * frame finished, before they go out of scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/frame_update_node.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"
#include "engine/thread.h"

namespace engine {
namespace {

// One clock for every event of a frame, so that events can be ordered.
std::atomic<int32_t> gClock{0};
// fetch_add returns the old value, so the first stamp after a reset is 1 and a stamp of 0 means
// the event has not happened.
int32_t Stamp() { return gClock.fetch_add(1) + 1; }

// What one node did, counted over its whole life; the stamps and the thread id hold the latest run
// only. The fields are atomic because workers write them while the test reads them on the main
// thread.
struct Record {
  std::atomic<int32_t> runs{0};
  std::atomic<int32_t> prepares{0};
  std::atomic<int32_t> runStamp{0};
  std::atomic<int32_t> prepareStamp{0};
  std::atomic<uint64_t> thread{0};
  // The counter goes up last, so whoever sees the new count also sees the stamp and thread that
  // belong to it.
  void Ran() {
    runStamp = Stamp();
    thread = Thread::GetCurrentId();
    ++runs;
  }
  void Prepared() {
    prepareStamp = Stamp();
    ++prepares;
  }
};

// The node constructors take the address of this pointer rather than the text, so it has to be a
// named object.
const char* const kNodeName = "recording node";

class RecordingNode : public JobNode {
 public:
  // In these tests kind 1 runs ahead of MainBarrier unless a setter moves the node, and kind 0 is
  // prepared but not run. A node with frameList set still runs in reduced frames.
  RecordingNode(uint8_t kind, bool frameList = false) : JobNode(&kNodeName, kind, frameList) {}
  void Run() override { record.Ran(); }
  void Prepare() override { record.Prepared(); }
  Record record;
};

// The indexed counterpart: constructing it is not enough, a test has to pass it to AddIndexedNode
// and take it out again through MarkPendingIfIndexed.
class RecordingIndexedNode : public IndexedJobNode {
 public:
  explicit RecordingIndexedNode(bool mainThread) : IndexedJobNode(&kNodeName, mainThread) {}
  void Run() override { record.Ran(); }
  void Prepare() override { record.Prepared(); }
  Record record;
};

// Callables that stamp when they run.
struct CallableStamp {
  int32_t stamp = 0;
  int32_t calls = 0;
  FrameCallableList* list = nullptr;
  int32_t key = NoCallbackKey;
  // The callable captures this, so the object must stay where it is while attached. Attach it once
  // only: a second call would overwrite the list and key that the destructor needs.
  void Attach(FrameCallableList& to) {
    list = &to;
    key = to.Add([this] {
      stamp = Stamp();
      ++calls;
    });
  }
  ~CallableStamp() {
    // An object that was never attached has a null list and nothing to remove.
    if (list != nullptr) list->Remove(key);
  }
};

// Plain integers, unlike the hand-off values below, which another thread may write. slots is an
// input rather than a count: a test sets it and the occupiedSlotCount hook returns it.
struct HookLog {
  int32_t timedUpdates = 0;
  int32_t reducedUpdates = 0;
  int32_t flushes = 0;
  int32_t simulatedFrames = 0;
  int32_t idleFrames = 0;
  int32_t pauses = 0;
  int32_t resumes = 0;
  int32_t slots = 0;
};
HookLog gHookLog;
// Written by the hand-off, which a pipelined frame runs on the priority pool.
std::atomic<int32_t> gHandoffs{0};
std::atomic<bool> gLastSkipWork{false};

// The hooks need no context, since the lambdas capture nothing and write to globals.
FrameGraphHooks RecordingGraphHooks() {
  FrameGraphHooks hooks;
  hooks.timedUpdate = [](void*, float, float) { ++gHookLog.timedUpdates; };
  hooks.reducedTimedUpdate = [](void*, float, float) -> Mutex* {
    ++gHookLog.reducedUpdates;
    return nullptr;
  };
  hooks.flushTimedUpdate = [](void*) { ++gHookLog.flushes; };
  hooks.simulatedFrame = [](void*) { ++gHookLog.simulatedFrames; };
  hooks.idleFrame = [](void*) { ++gHookLog.idleFrames; };
  hooks.handoff = [](void*, bool skipWork) {
    // Stored ahead of the increment, so a reader that sees the new count sees the flag of that
    // same hand-off.
    gLastSkipWork = skipWork;
    ++gHandoffs;
  };
  return hooks;
}

FrameTickHooks RecordingTickHooks() {
  FrameTickHooks hooks;
  // The conditional yields one of the two counters itself, not a copy, so the increment lands in
  // the log.
  hooks.setGamePaused = [](void*, bool paused) { ++(paused ? gHookLog.pauses : gHookLog.resumes); };
  hooks.occupiedSlotCount = [](void*) { return gHookLog.slots; };
  return hooks;
}

// The job system with a given number of workers, started and stopped
// around each test, and the frame state put back.
class FrameGraphTest : public testing::Test {
 protected:
  void SetUp() override { Start(4); }
  void Start(int32_t workers) {
    // Stopping first lets a test call Start again with another worker count, as the twelve-worker
    // test does; the count is set while the system is down and is read by the start that follows.
    StopJobSystem();
    SetLogLevelLimit(4);
    MaxFrameRate.SetValue(0.0f);  // frames never wait for the real clock
    JobWorkerThreads.SetValue(workers);
    StartJobSystem();
    gHookLog = HookLog{};
    gHandoffs = 0;
    const FrameGraphHooks graphHooks = RecordingGraphHooks();
    SetFrameGraphHooks(&graphHooks);
    const FrameTickHooks tickHooks = RecordingTickHooks();
    SetFrameTickHooks(&tickHooks);
    // Reset last, so that stamps begin at 1 for the test whatever the start itself did.
    gClock = 0;
  }
  void TearDown() override {
    // The system stops before the hooks and flags are cleared, so no worker is still in a frame
    // that uses them.
    StopJobSystem();
    SetFrameGraphHooks(nullptr);
    SetFrameTickHooks(nullptr);
    JobWorkerThreads.SetValue(0);
    ClearFrameModeFlagsNow(~0u);
    EngineRunFlags = 0;
    EngineStateFlags = 0;
    FrameSlotsSeen = 0;
    PipelinedHandoff = false;
    FrameSharedContext = nullptr;
    SetLogLevelLimit(logLimit_);
  }
  // Both run flags and an occupied slot are needed for a simulated frame. The first tick after
  // this call only notices the slots; simulation starts with the second.
  void RequestSimulation() {
    EngineRunFlags |= EngineRunSimulationAllowed | EngineRunDeferredActivation;
    gHookLog.slots = 1;
  }

  // Read when the fixture is constructed, which comes before SetUp changes the limit, so it holds
  // the value to restore.
  uint32_t logLimit_ = GetLogLevelLimit();
};

// Puts one node of each kind into the graph together with callables at four points of the frame,
// then compares stamps over three frames to see which barrier holds back what.
TEST_F(FrameGraphTest, NodesRunBetweenTheBarriersInOrder) {
  RecordingNode mainNode(1);
  mainNode.SetMainThread();
  RecordingNode worker(1);
  RecordingNode afterMain(1);
  // This setter gives what the messages below call class 3, which starts once MainBarrier is
  // through; SetLateClass gives class 4.
  afterMain.SetWorkerClass(1);
  RecordingNode late(1);
  late.SetLateClass();
  RecordingNode never(0);
  RecordingIndexedNode indexedWorker(false);
  RecordingIndexedNode indexedMain(true);
  ASSERT_TRUE(GetFrameScheduler().AddIndexedNode(&indexedWorker));
  ASSERT_TRUE(GetFrameScheduler().AddIndexedNode(&indexedMain));

  CallableStamp frameStart, afterMainCalls, postScript, afterMainBarrier;
  frameStart.Attach(GetFrameScheduler().afterFrameStartCallables);
  afterMainCalls.Attach(AfterMainCallables());
  postScript.Attach(GetFrameScheduler().postScriptCallables);
  afterMainBarrier.Attach(AfterMainBarrierCallables());
  const uint64_t mainThread = Thread::GetCurrentId();

  constexpr int kFrames = 3;
  for (int frame = 1; frame <= kFrames; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    // Stamps are comparable within a frame only. A node that did not run would keep its old stamp,
    // which is why the run counts are checked as well.
    gClock = 0;
    TickFrame();
    // These four must all finish before MainBarrier lets the after-main callables and class 3 go
    // on, whether they are indexed or not and whichever thread they use.
    const Record* firstPhase[] = {&mainNode.record, &worker.record, &indexedWorker.record, &indexedMain.record};
    for (const Record* r : firstPhase) {
      EXPECT_EQ(r->runs, frame);
      EXPECT_LT(r->prepareStamp, frameStart.stamp) << "prepared while the graph was built";
      EXPECT_GT(r->runStamp, frameStart.stamp) << "submitted after the frame-start callables";
      EXPECT_LT(r->runStamp, afterMainCalls.stamp) << "MainBarrier waits for it";
      EXPECT_LT(r->runStamp, afterMain.record.runStamp) << "class 3 runs after MainBarrier";
    }
    EXPECT_EQ(mainNode.record.thread, mainThread);
    EXPECT_EQ(indexedMain.record.thread, mainThread);
    EXPECT_LT(afterMainCalls.stamp, postScript.stamp);
    EXPECT_LT(afterMain.record.runStamp, afterMainBarrier.stamp) << "AfterMainBarrier waits for class 3";
    EXPECT_GT(late.record.runStamp, afterMainBarrier.stamp) << "class 4 waits for LateStartBarrier";
    EXPECT_EQ(afterMain.record.runs, frame);
    EXPECT_EQ(late.record.runs, frame);
    EXPECT_EQ(never.record.runs, 0) << "class 0 is never submitted";
    EXPECT_EQ(never.record.prepares, frame) << "but prepared every frame";
    EXPECT_TRUE(FrameEndBarrier->IsCompleted());
    EXPECT_EQ(LoadFlags(&EngineStateFlags) & EngineStateJobsRunning, 0u);
    EXPECT_EQ(gHookLog.timedUpdates, frame);
    EXPECT_EQ(gHookLog.idleFrames, frame);
  }
  // The nodes are locals the scheduler points to, so a tick has to drop them before the scope
  // ends. That tick no longer runs them: the count stays at 3 while the plain worker node reaches
  // 4.
  indexedWorker.MarkPendingIfIndexed();
  indexedMain.MarkPendingIfIndexed();
  TickFrame();
  EXPECT_EQ(indexedWorker.record.runs, kFrames) << "removed at the next processing";
  EXPECT_EQ(worker.record.runs, kFrames + 1);
}

// Work linked in front of the frame's update node, and a main-thread job
// that waits for the node.
class BeforeUpdateNode : public RecordingNode {
 public:
  BeforeUpdateNode() : RecordingNode(1) {}
  // AddDependency makes its first argument wait for its second, so here the update node waits for
  // this one. Prepare is called while each graph is built, which links the nodes anew for every
  // frame.
  void Prepare() override { CoreJobNode::AddDependency(FrameUpdateNode, this); }
};
class AfterUpdateNode : public RecordingNode {
 public:
  AfterUpdateNode() : RecordingNode(1) { SetMainThread(); }
  // The arguments are the other way round from the node above: this one waits for the update node,
  // which puts it behind everything the update node itself waits for.
  void Prepare() override { CoreJobNode::AddDependency(this, FrameUpdateNode); }
};

// Follows the shared node through its owners: the running job system counts as one, each Acquire
// adds one, and the node goes when the last of them lets go, in whatever order that happens.
TEST_F(FrameGraphTest, JobsWaitingForTheUpdateNodeRunAfterWhatComesBeforeIt) {
  // The job system's start made it: nobody has to hold it first.
  CoreJobNode* node = FrameUpdateNode;
  ASSERT_NE(node, nullptr);
  // Taken while the update node is already registered, so it is part of this number and the count
  // falls to frameNodes - 1 once it is removed.
  const int32_t frameNodes = GetFrameJobNodes().count;
  EXPECT_EQ(AcquireFrameUpdateNode(), node) << "one node, however many owners";
  EXPECT_EQ(GetFrameJobNodes().count, frameNodes);
  ReleaseFrameUpdateNode();
  EXPECT_EQ(FrameUpdateNode, node) << "the run still holds it";
  {
    // The inner scope ends both nodes before the update node may disappear and before the node
    // count is compared again.
    BeforeUpdateNode before;
    AfterUpdateNode after;
    for (int frame = 1; frame <= 3; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      gClock = 0;
      TickFrame();
      EXPECT_EQ(after.record.runs, frame);
      // The main-thread node had to wait for it, so it must be complete by the time the tick
      // returns.
      EXPECT_TRUE(node->IsCompleted());
      EXPECT_LT(before.record.runStamp, after.record.runStamp);
    }
  }
  // Another owner keeps it past the stop; the last release removes it, and
  // the next start makes one again.
  EXPECT_EQ(AcquireFrameUpdateNode(), node);
  StopJobSystem();
  // Stopping gave up the system's hold, but the one acquired just above remains.
  EXPECT_EQ(FrameUpdateNode, node);
  ReleaseFrameUpdateNode();
  EXPECT_EQ(FrameUpdateNode, nullptr);
  EXPECT_EQ(GetFrameJobNodes().count, frameNodes - 1);
  StartJobSystem();
  ASSERT_NE(FrameUpdateNode, nullptr);
  EXPECT_EQ(GetFrameJobNodes().count, frameNodes);
  StopJobSystem();
  EXPECT_EQ(FrameUpdateNode, nullptr);

  // A node published by someone else is used and left in place.
  CoreJobNode published;
  // Set while the job system is stopped, so that the next start finds a node already there and
  // makes none of its own.
  FrameUpdateNode = &published;
  StartJobSystem();
  EXPECT_EQ(FrameUpdateNode, &published);
  EXPECT_EQ(AcquireFrameUpdateNode(), &published);
  ReleaseFrameUpdateNode();
  StopJobSystem();
  EXPECT_EQ(FrameUpdateNode, &published);
  // The published node is a local, so the global must not point to it after the test.
  FrameUpdateNode = nullptr;
}

// An owner whose node a script may free while the graph runs: its node
// reads the owner's state when it runs, and the owner's release goes
// through the frame graph's retirement.
std::atomic<int32_t> gOwnersFreed{0};
std::atomic<int32_t> gOwnerStateSeen{0};

// The destructor spoils state and counts the deletion, so a run that comes too late would not read
// 7 and the tests can tell when the object went.
class OwnedNode : public IndexedJobNode {
 public:
  OwnedNode() : IndexedJobNode(&kNodeName, false) {}
  ~OwnedNode() override {
    state = -1;
    ++gOwnersFreed;
  }
  // Runs after `before` in the same graph when given.
  void Prepare() override {
    // With before set, the order inside the graph is fixed: the release is requested first, and
    // this node runs afterwards.
    if (before != nullptr) CoreJobNode::AddDependency(this, before);
  }
  void Run() override { gOwnerStateSeen = state; }  // freed memory here: the address checker reports it
  // Has the shape ReleaseAfterFrameGraph expects, a plain function taking the owner as void*, so
  // it casts back to the type that was passed in.
  static void Free(void* owner) { delete static_cast<OwnedNode*>(owner); }

  CoreJobNode* before = nullptr;
  // 7 differs both from the -1 left by the destructor and from the 0 that gOwnerStateSeen starts
  // with, so reading it proves that the node ran on a live owner.
  int32_t state = 7;
};

// Frees the owner from inside the graph, as a script would, and notes what
// it saw right after.
class FreeingNode : public IndexedJobNode {
 public:
  FreeingNode() : IndexedJobNode(&kNodeName, false) {}
  void Run() override {
    // Without an owner, or in the frames after the release, there is nothing to do. Clearing the
    // pointer below keeps the release to a single call.
    if (owner == nullptr) return;
    ReleaseAfterFrameGraph(owner, &OwnedNode::Free);
    owner = nullptr;
    graphRunning = IsFrameGraphRunning();
    freedAtOnce = gOwnersFreed.load() > 0;
  }
  OwnedNode* owner = nullptr;
  // Each flag starts at the value that fails the test, so a node that never ran cannot pass for a
  // correct one.
  std::atomic<bool> graphRunning{false}, freedAtOnce{true};
};

// The freeing node runs first and asks for the release, the owned node runs after it in the same
// graph, and only the end of the runner may delete the object.
TEST_F(FrameGraphTest, AnOwnerFreedWhileItsNodeRunsGoesAfterTheGraph) {
  gOwnersFreed = 0;
  gOwnerStateSeen = 0;
  // The test never deletes this: ownership passes to the release requested inside the graph.
  auto* owner = new OwnedNode();
  FreeingNode freer;
  owner->before = &freer;
  freer.owner = owner;
  ASSERT_TRUE(GetFrameScheduler().AddIndexedNode(owner));
  ASSERT_TRUE(GetFrameScheduler().AddIndexedNode(&freer));
  // Stays at -1 if the callable is not reached, which the check for 0 below would notice.
  int32_t freedInGraph = -1;
  const int32_t key = AfterMainBarrierCallables().Add([&freedInGraph] { freedInGraph = gOwnersFreed.load(); });
  TickFrame();
  // The callable refers to a local of this test, so it is taken off as soon as it has done its
  // job.
  AfterMainBarrierCallables().Remove(key);
  EXPECT_TRUE(freer.graphRunning);
  EXPECT_FALSE(freer.freedAtOnce) << "kept while the graph runs";
  EXPECT_EQ(gOwnerStateSeen, 7) << "the node ran after the release and found its owner whole";
  EXPECT_EQ(freedInGraph, 0) << "still there after the node's barrier";
  EXPECT_EQ(gOwnersFreed, 1) << "freed at the runner's end";
  EXPECT_EQ(RetiredReleaseCount(), 0);
  EXPECT_FALSE(IsFrameGraphRunning());

  // The scheduler no longer names it, and between graphs a release is made
  // at once.
  TickFrame();
  // Two nodes were added; the released one has dropped out and only the freeing node is left.
  EXPECT_EQ(GetFrameScheduler().activeIndexedNodes.count, 1);
  // This object was never added to the scheduler and no graph is running, so the count goes from 1
  // to 2 before the next line.
  ReleaseAfterFrameGraph(new OwnedNode(), &OwnedNode::Free);
  EXPECT_EQ(gOwnersFreed, 2);
  freer.MarkPendingIfIndexed();
  TickFrame();
}

// No node is added by the test, so the callables alone show that the barriers open one after
// another without any work to wait for.
TEST_F(FrameGraphTest, EmptyFrameStillPassesEveryBarrier) {
  CallableStamp frameStart, afterMainCalls, postScript, afterMainBarrier;
  frameStart.Attach(GetFrameScheduler().afterFrameStartCallables);
  afterMainCalls.Attach(AfterMainCallables());
  postScript.Attach(GetFrameScheduler().postScriptCallables);
  afterMainBarrier.Attach(AfterMainBarrierCallables());
  TickFrame();
  EXPECT_GT(frameStart.stamp, 0);
  EXPECT_LT(frameStart.stamp, afterMainCalls.stamp);
  EXPECT_LT(afterMainCalls.stamp, postScript.stamp);
  EXPECT_LT(postScript.stamp, afterMainBarrier.stamp);
  // Taking the address of the dereferenced handle gives a plain pointer, so that all six fit one
  // list of CoreJobNode pointers.
  for (CoreJobNode* barrier : {&*FrameStartBarrier, &*MainBarrier, &*AfterMainBarrier, &*LateStartBarrier,
                               &*LateBarrier, &*FrameEndBarrier}) {
    EXPECT_TRUE(barrier->IsCompleted()) << barrier->GetName();
  }
}

// Compares the counts before and after a single frame in each mode: reduced frames still run the
// frame-list node, a purely paused one does not, and with both bits set the reduced rule wins.
TEST_F(FrameGraphTest, ReducedAndPausedFramesRunOnlyWhatTheyMay) {
  RecordingNode inFrameList(1, true);
  RecordingNode other(1, false);
  RecordingIndexedNode indexed(false);
  GetFrameScheduler().AddIndexedNode(&indexed);
  CallableStamp reduced, afterMainBarrier, afterMainCalls;
  reduced.Attach(GetFrameScheduler().reducedModeCallables);
  afterMainBarrier.Attach(AfterMainBarrierCallables());
  afterMainCalls.Attach(AfterMainCallables());
  TickFrame();  // a normal frame takes the indexed node in
  ASSERT_EQ(indexed.record.runs, 1);

  struct Case {
    uint32_t mode;
    int32_t frameListRuns;
  };
  for (const Case& c : {Case{FrameModeReduced, 1}, Case{FrameModePaused, 0}, Case{FrameModePaused | FrameModeReduced, 1}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    // Requesting and applying in one go puts the mode in force for the very next tick, instead of
    // at the end of it.
    RequestFrameModeFlags(c.mode);
    ApplyRequestedFrameModeFlags();
    // The nodes live through all the cases, so each case is judged by the difference from these
    // values and not by totals.
    const int32_t before[] = {inFrameList.record.runs, other.record.runs, indexed.record.runs, afterMainCalls.calls,
                              reduced.calls, afterMainBarrier.calls};
    TickFrame();
    EXPECT_EQ(inFrameList.record.runs - before[0], c.frameListRuns);
    EXPECT_EQ(other.record.runs - before[1], 0);
    EXPECT_EQ(indexed.record.runs - before[2], 0);
    EXPECT_EQ(afterMainCalls.calls - before[3], 0);
    EXPECT_EQ(reduced.calls - before[4], 1);
    EXPECT_EQ(afterMainBarrier.calls - before[5], 1);
    // Bits left over from one case would otherwise mix into the next.
    ClearFrameModeFlagsNow(c.mode);
  }
  // The first and third case carry the reduced bit, which makes two.
  EXPECT_EQ(gHookLog.reducedUpdates, 2) << "in the frames with the reduced bit";
  EXPECT_EQ(gHookLog.flushes, 2);
}

// Requests from a node during frame N act from frame N+1.
class PausingNode : public JobNode {
 public:
  PausingNode() : JobNode(&kNodeName, 1, false) {}
  void Run() override {
    // Read before the request is made, so it shows the mode this frame started with.
    pausedWhileRunning = IsFramePaused();
    if (request != 0) RequestFrameModeFlags(request);
    ++runs;
  }
  uint32_t request = 0;
  std::atomic<bool> pausedWhileRunning{false};
  std::atomic<int32_t> runs{0};
};

// One frame requests the pause, two run paused, a third paused one carries out the request to
// resume, and the fifth is normal again. The node therefore runs in the first and the fifth only.
TEST_F(FrameGraphTest, FrameModeRequestsTakeEffectFromTheNextTick) {
  PausingNode node;
  node.request = FrameModePaused;
  const uint32_t counter = GetFrameCounter();
  TickFrame();
  EXPECT_EQ(node.runs, 1);
  EXPECT_FALSE(node.pausedWhileRunning) << "the request does not change the running frame";
  EXPECT_TRUE(IsFramePaused()) << "effective at the end of the tick";
  EXPECT_EQ(GetFrameCounter(), counter + 1);
  // The pause hook is not called by the tick that makes the request effective, but by the one that
  // follows.
  EXPECT_EQ(gHookLog.pauses, 0);

  // Otherwise the first normal frame after the pause would ask for another one.
  node.request = 0;
  TickFrame();
  TickFrame();
  EXPECT_EQ(node.runs, 1) << "paused frames run no module node";
  EXPECT_EQ(gHookLog.pauses, 1) << "told once";
  EXPECT_EQ(GetFrameCounter(), counter + 1) << "paused frames are not counted";

  ClearRequestedFrameModeFlags(FrameModePaused);
  EXPECT_TRUE(IsFramePaused()) << "until the end of the next tick";
  TickFrame();
  EXPECT_EQ(node.runs, 1);
  EXPECT_FALSE(IsFramePaused());
  TickFrame();
  EXPECT_EQ(node.runs, 2);
  EXPECT_EQ(gHookLog.resumes, 1);
}

// Replaces the work of stage nodes with a function that stamps a record, so the order of the real
// graph shows without its real work. The context pointer leads to the record and doubles as the
// lookup for Of.
class StageRecorder {
 public:
  void Watch(StageNode* node) {
    nodes_.push_back(node);
    // Each record is allocated by itself, so its address stays valid for the node when the vector
    // grows.
    records_.push_back(std::make_unique<Record>());
    node->work = [](StageNode*, void* context) { static_cast<Record*>(context)->Ran(); };
    node->workContext = records_.back().get();
  }
  void WatchArray(StageNodeArray& array) {
    for (int32_t i = 0; i < array.Count(); ++i) Watch(array.At(i));
  }
  ~StageRecorder() {
    // The nodes outlive the recorder and must not keep pointers to its records. No watched node
    // may be running at this point.
    for (StageNode* node : nodes_) {
      node->work = nullptr;
      node->workContext = nullptr;
    }
  }
  // Valid for watched nodes only, because others have no Record behind workContext.
  static const Record& Of(StageNode* node) { return *static_cast<Record*>(node->workContext); }
  // Together with First this orders whole stages: if Last of one array is below First of another,
  // every node of the first ran earlier. Empty arrays give 0 and 1 << 30 and would satisfy such a
  // check without proving anything, hence the size checks in the test.
  static int32_t Last(const StageNodeArray& array) {
    int32_t last = 0;
    for (int32_t i = 0; i < array.Count(); ++i) last = std::max(last, Of(array.At(i)).runStamp.load());
    return last;
  }
  static int32_t First(const StageNodeArray& array) {
    int32_t first = 1 << 30;
    for (int32_t i = 0; i < array.Count(); ++i) first = std::min(first, Of(array.At(i)).runStamp.load());
    return first;
  }

 private:
  std::vector<StageNode*> nodes_;
  std::vector<std::unique_ptr<Record>> records_;
};

// Runs the same graph twice, with the hand-off on the main thread and then pipelined, and checks
// the links between stages by their stamps.
TEST_F(FrameGraphTest, SimulatedFramesRunTheStageGraph) {
  for (bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined ? "pipelined hand-off" : "hand-off on the main thread");
    PipelinedHandoff = pipelined;
    gHookLog = HookLog{};
    gHandoffs = 0;
    // Makes the second pass start like the first, with a frame that sees the slots for the first
    // time.
    FrameSlotsSeen = 0;
    StageRecorder stages;
    // The list needs one element type, so the hand-off node, which is of another type, is
    // converted to StageNode* explicitly.
    for (StageNode* node : {&*PriorityStartNode, &*RootNode, &*RootFollowerNode, &*FanOutNode, &*FanJoinA,
                            &*FanJoinB, &*SecondJoinNode, &*MainTailNode, &*FinishNode, &*PriorityTailNode,
                            static_cast<StageNode*>(&*HandoffNode), &*RenderFrameNode, &*RenderStageNode,
                            &*RenderJoinNode, &*EffectsFinishNode}) {
      stages.Watch(node);
    }
    for (StageNodeArray* array :
         {&*FanStageA, &*FanStageB, &*RootWorkerNodes, &*WideNodes, &*LateWorkerNodes, &*ContextWorkerNodes}) {
      stages.WatchArray(*array);
    }
    // With four workers the fan is four wide; the other two arrays have sizes of their own.
    ASSERT_EQ(FanStageA->Count(), 4);
    ASSERT_EQ(WideNodes->Count(), 8);
    ASSERT_EQ(RootWorkerNodes->Count(), 1);
    // Only its address matters: the context nodes must be handed this very pointer.
    int context = 0;
    FrameSharedContext = &context;
    CallableStamp frameStart, stageCalls, beforeRunner;
    frameStart.Attach(GetFrameScheduler().afterFrameStartCallables);
    stageCalls.Attach(StageCallables());
    beforeRunner.Attach(GetFrameScheduler().beforeRunnerCallables);
    RecordingNode module(1);

    RequestSimulation();
    TickFrame();
    // The module node already runs in this tick, which is why its count is frame + 1 in the loop
    // below.
    EXPECT_EQ(FrameStep.simulate, 0) << "the first frame that sees the slots does not simulate";
    EXPECT_EQ(StageRecorder::Of(&*RootNode).runs, 0);

    for (int frame = 1; frame <= 3; ++frame) {
      SCOPED_TRACE(testing::Message() << "simulated frame " << frame);
      gClock = 0;
      TickFrame();
      EXPECT_EQ(FrameStep.simulate, 1);
      EXPECT_EQ(FrameStep.fullySimulated, 1);
      EXPECT_EQ(gHookLog.simulatedFrames, frame);
      auto at = [](StageNode* node) { return StageRecorder::Of(node).runStamp.load(); };
      EXPECT_EQ(StageRecorder::Of(&*RootNode).runs, frame);
      EXPECT_EQ(StageRecorder::Of(&*EffectsFinishNode).runs, frame);
      EXPECT_LT(at(&*PriorityStartNode), at(&*RenderFrameNode));
      EXPECT_LT(at(&*RootNode), at(&*RenderStageNode));
      EXPECT_LT(at(&*RenderFrameNode), at(&*FanOutNode));
      EXPECT_LT(at(&*FanOutNode), StageRecorder::First(*FanStageA));
      EXPECT_LT(StageRecorder::Last(*FanStageA), at(&*FanJoinA));
      EXPECT_LT(at(&*FanJoinA), StageRecorder::First(*FanStageB));
      EXPECT_LT(StageRecorder::Last(*FanStageB), at(&*FanJoinB));
      EXPECT_LT(at(&*RenderStageNode), StageRecorder::First(*WideNodes));
      EXPECT_LT(StageRecorder::Last(*WideNodes), at(&*RenderJoinNode));
      EXPECT_LT(at(&*FanJoinB), at(&*SecondJoinNode));
      EXPECT_LT(at(&*RenderJoinNode), StageRecorder::First(*LateWorkerNodes));
      EXPECT_LT(at(&*MainTailNode), StageRecorder::First(*LateWorkerNodes));
      EXPECT_LT(StageRecorder::Last(*LateWorkerNodes), at(&*EffectsFinishNode));
      // The context workers are the last parallel stage checked here, starting only when the
      // slowest late worker is done.
      EXPECT_LT(StageRecorder::Last(*LateWorkerNodes), StageRecorder::First(*ContextWorkerNodes));
      EXPECT_LT(StageRecorder::Last(*RootWorkerNodes), at(&*PriorityTailNode));
      EXPECT_LT(at(&*RenderJoinNode), at(&*PriorityTailNode));
      EXPECT_EQ(StageRecorder::Of(&*MainTailNode).thread, Thread::GetCurrentId());
      EXPECT_EQ(ContextWorkerNodes->At(0)->frameContext, &context);
      // FrameStartBarrier waits for the stage nodes linked to it.
      for (StageNode* node : {&*RootFollowerNode, &*FanJoinB, &*RenderFrameNode, &*SecondJoinNode}) {
        EXPECT_LT(at(node), frameStart.stamp) << node->GetName();
      }
      EXPECT_LT(StageRecorder::Last(*WideNodes), frameStart.stamp);
      EXPECT_LT(StageRecorder::Last(*ContextWorkerNodes), frameStart.stamp);
      EXPECT_LT(stageCalls.stamp, beforeRunner.stamp);
      EXPECT_LT(beforeRunner.stamp, frameStart.stamp);
      EXPECT_EQ(module.record.runs, frame + 1) << "the frame runner runs in simulated frames too";
      if (!pipelined) {
        EXPECT_LT(at(&*PriorityTailNode), at(&*HandoffNode));
        EXPECT_EQ(gHandoffs, frame);
      } else {
        // A pipelined hand-off may still be on its way when the tick returns, so after frame 3
        // only two are certain.
        EXPECT_GE(gHandoffs, frame - 1) << "the frame waited for the previous hand-off";
      }
      EXPECT_FALSE(gLastSkipWork) << "the frames before were fully simulated";
    }
    // Without slots the next frame does not simulate, which closes the pass.
    gHookLog.slots = 0;
    TickFrame();
    EXPECT_EQ(FrameStep.simulate, 0);
    // A pipelined hand-off may still be running: let it finish before the
    // nodes are unwatched.
    EXPECT_TRUE(MainThreadQueue->WaitForNode(&*HandoffNode));
    // Exactly the three simulated frames handed off; the ticks before and after them did not.
    EXPECT_EQ(gHandoffs, 3);
  }
}

// The start-up module's optional pre-frame node runs on the main thread
// before the frame starts, after its prerequisite when there is one.
TEST_F(FrameGraphTest, PreFrameNodeRunsOnTheMainThreadAfterItsPrerequisite) {
  for (bool withPrerequisite : {true, false}) {
    SCOPED_TRACE(withPrerequisite ? "with prerequisite" : "without prerequisite");
    FrameSlotsSeen = 0;
    // Both nodes are declared before the recorder, so they still exist when its destructor resets
    // them.
    StageNode preFrame;
    StageNode prerequisite;
    StageRecorder stages;
    stages.Watch(&preFrame);
    stages.Watch(&prerequisite);
    PreFrameNode = &preFrame;
    // The second node is watched in both passes but linked in only one, so its run count tells
    // whether the link was what made it run.
    PreFramePrerequisite = withPrerequisite ? &prerequisite : nullptr;
    CallableStamp frameStart;
    frameStart.Attach(GetFrameScheduler().afterFrameStartCallables);

    RequestSimulation();
    TickFrame();  // sees the slots, does not simulate
    EXPECT_EQ(StageRecorder::Of(&preFrame).runs, 0) << "only simulated frames run it";
    gClock = 0;
    TickFrame();
    // Both globals point to locals, so they are cleared ahead of the ASSERT, which can leave the
    // test early.
    PreFrameNode = nullptr;
    PreFramePrerequisite = nullptr;
    ASSERT_EQ(FrameStep.simulate, 1);

    const Record& ran = StageRecorder::Of(&preFrame);
    EXPECT_EQ(ran.runs, 1);
    EXPECT_EQ(ran.thread, Thread::GetCurrentId());
    EXPECT_LT(ran.runStamp, frameStart.stamp);
    const Record& before = StageRecorder::Of(&prerequisite);
    if (withPrerequisite) {
      EXPECT_EQ(before.runs, 1);
      EXPECT_EQ(before.thread, Thread::GetCurrentId());
      EXPECT_LT(before.runStamp, ran.runStamp);
    } else {
      EXPECT_EQ(before.runs, 0);
    }
    // Brings the state back for the second pass, where one tick again has to see the slots before
    // a frame simulates.
    gHookLog.slots = 0;
    EngineRunFlags = 0;
  }
}

// Widens the graph to twelve workers and loads it with 1371 nodes, each of which must be prepared
// and run exactly once per frame.
TEST_F(FrameGraphTest, TwelveWorkersFillTheGraph) {
  Start(12);
  ASSERT_EQ(WorkerPool->GetWorkerCount(), 12);
  EXPECT_EQ(GetFrameGraphWidth(), 12);
  EXPECT_EQ(FanStageA->Count(), 12);
  EXPECT_EQ(FanStageB->Count(), 12);
  EXPECT_EQ(LateWorkerNodes->Count(), 12);
  EXPECT_EQ(ContextWorkerNodes->Count(), 12);
  std::vector<std::unique_ptr<RecordingNode>> nodes;
  std::vector<std::unique_ptr<RecordingIndexedNode>> indexed;
  // Nodes are allocated one by one because the scheduler keeps working with their addresses while
  // the vectors grow.
  for (int i = 0; i < 137; ++i) nodes.push_back(std::make_unique<RecordingNode>(1));
  for (int i = 0; i < 1234; ++i) {
    // Every seventh node is bound to the main thread: indices 0 to 1232, 177 of 1234.
    indexed.push_back(std::make_unique<RecordingIndexedNode>(i % 7 == 0));
    GetFrameScheduler().AddIndexedNode(indexed.back().get());
  }
  RequestSimulation();
  // The first of these ticks does not simulate and the other two do, yet module nodes run in all
  // three.
  for (int frame = 1; frame <= 3; ++frame) TickFrame();
  int32_t wrong = 0;
  // The conditional covers the whole "or", so a node with either count wrong adds one. Summing
  // first gives a single check instead of one per node.
  for (auto& node : nodes) wrong += node->record.runs != 3 || node->record.prepares != 3 ? 1 : 0;
  for (auto& node : indexed) wrong += node->record.runs != 3 || node->record.prepares != 3 ? 1 : 0;
  EXPECT_EQ(wrong, 0);
  // The vectors free the nodes at the end of the test, so the tick below has to take them out of
  // the scheduler first.
  for (auto& node : indexed) node->MarkPendingIfIndexed();
  gHookLog.slots = 0;
  TickFrame();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Uses no fixture, because the fixture would start worker threads; the queue and the graph are set
// up and taken down here instead.
TEST(FrameGraphWithoutWorkersTest, RunsEverythingOnTheMainThread) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  MaxFrameRate.SetValue(0.0f);
  // Only the main-thread queue: worker work has nowhere else to go.
  MainThreadQueue = new ThreadPool("main only", 0, 0, MainThreadQueueEntries, -1, 0, false);
  InitFrameGraph();
  // Without workers the graph still keeps a width of one, not zero, so the per-worker stages have
  // a node.
  EXPECT_EQ(GetFrameGraphWidth(), 1);
  RecordingNode worker(1);
  RecordingNode late(1);
  late.SetLateClass();
  RecordingIndexedNode indexed(false);
  GetFrameScheduler().AddIndexedNode(&indexed);
  TickFrame();
  TickFrame();
  // The same kinds of node that go to workers elsewhere must now run once per tick on this thread.
  for (const Record* r : {&worker.record, &late.record, &indexed.record}) {
    EXPECT_EQ(r->runs, 2);
    EXPECT_EQ(r->thread, Thread::GetCurrentId());
  }
  indexed.MarkPendingIfIndexed();
  TickFrame();
  // The graph goes before the queue it was set up with, and the global is cleared so that nothing
  // finds the deleted queue.
  ShutdownFrameGraph();
  delete MainThreadQueue;
  MainThreadQueue = nullptr;
  SetLogLevelLimit(logLimit);
}

}  // namespace
}  // namespace engine
