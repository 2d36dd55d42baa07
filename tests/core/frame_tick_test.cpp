/*
 * Runs TickFrame against faked outside services and checks what it decides, what it calls and in
 * which order. The fixture's World feeds the tick through hooks, and Entry, put in place of the
 * real frame graph, copies the global state into World as it stands in the middle of the tick. A
 * test arranges World and the global flags, ticks, then compares. Since flags, settings, callback
 * lists and the scheduler are global, SetUp and TearDown must bring them to known values. The
 * application test at the end uses no fakes and runs five frames through the real graph.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/startup/hook_lists.h"
#include "engine/startup/service_registry.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/run_report.h"

namespace engine {
namespace {

// What the services outside report, and what the tick did with them.
struct World {
  // The defaults here, with the flags from SetUp, describe a frame that simulates. Each test
  // changes only what it is about.
  int32_t slots = 1;
  int32_t windowState = 0;
  bool video = false;
  bool gameState = true;
  int32_t pendingSteps = 0;
  int32_t consumed = 0;
  int32_t endOfFrames = 0;
  // Written by the tick through the frameStateBusy pointer, not through a callback.
  uint8_t busy = 0;
  // Seen by the frame-graph entry.
  FrameStepState step;
  // Copies made while the graph runs, because the tick goes on to change the originals:
  // EngineRunGraphRunning, for one, is cleared again before TickFrame returns.
  uint8_t busyInGraph = 0;
  uint32_t runFlagsInGraph = 0;
  int32_t graphs = 0;
  // Shared log of the callbacks; each pushes its own number, and Entry pushes 2.
  std::vector<int> order;
};
// The graph entry takes no context argument, so it reaches the current World through this pointer.
// It is valid from SetUp to TearDown, and Entry does not check it for null.
World* gWorld = nullptr;

void Entry() {
  gWorld->step = FrameStep;
  gWorld->busyInGraph = gWorld->busy;
  gWorld->runFlagsInGraph = LoadFlags(&EngineRunFlags);
  ++gWorld->graphs;
  gWorld->order.push_back(2);
}

// The lambdas capture nothing, so that they convert to plain function pointers, and get the World
// back from the context. The hooks also point straight at world->busy, so the World must outlive
// their use.
FrameTickHooks WorldHooks(World* world) {
  FrameTickHooks hooks;
  hooks.context = world;
  hooks.occupiedSlotCount = [](void* c) { return static_cast<World*>(c)->slots; };
  hooks.windowState = [](void* c) { return static_cast<World*>(c)->windowState; };
  hooks.videoHoldsFrame = [](void* c) { return static_cast<World*>(c)->video; };
  hooks.hasGameState = [](void* c) { return static_cast<World*>(c)->gameState; };
  hooks.pendingSteps = [](void* c) { return static_cast<World*>(c)->pendingSteps; };
  // Only counts the call and leaves pendingSteps as it is, so a test sees a constant number of
  // pending steps.
  hooks.consumeStep = [](void* c) { ++static_cast<World*>(c)->consumed; };
  hooks.endOfFrame = [](void* c) { ++static_cast<World*>(c)->endOfFrames; };
  hooks.frameStateBusy = &world->busy;
  return hooks;
}

// Ticks with a frame-graph entry that only records what it saw.
class FrameTickTest : public testing::Test {
 protected:
  void SetUp() override {
    gWorld = &world_;
    const FrameTickHooks hooks = WorldHooks(&world_);
    SetFrameTickHooks(&hooks);
    SetFrameGraphEntry(&Entry);
    SetLogLevelLimit(4);
    // Assigns the whole word, which drops bits left by other tests. Without either of these two
    // flags a normal frame does not simulate.
    EngineRunFlags = EngineRunSimulationAllowed | EngineRunDeferredActivation;
    EngineStateFlags = 0;
    // Pretends that slots were seen before. With 0, the first tick would count as the first frame
    // with slots and would not simulate.
    FrameSlotsSeen = 1;
    SetFixedFrameTime(0.01f);
    // No cap: pacing must never wait on the real clock here.
    MaxFrameRate.SetValue(0.0f);
    BackgroundMaxFrameRate.SetValue(0.0f);
  }
  void TearDown() override {
    SetFrameTickHooks(nullptr);
    // The entry is taken out before gWorld becomes null below, as Entry would dereference it.
    SetFrameGraphEntry(nullptr);
    ClearFrameModeFlagsNow(~0u);
    EngineRunFlags = 0;
    EngineStateFlags = 0;
    FrameSlotsSeen = 0;
    MinimalMode.SetValue(false);
    SimulationStartFrame.SetValue(0);
    SetFixedFrameTime(0.0f);
    MaxFrameRate.SetValue(DefaultMaxFrameRate);
    BackgroundMaxFrameRate.SetValue(DefaultBackgroundMaxFrameRate);
    ResetFramePacing();
    SetLogLevelLimit(logLimit_);
    gWorld = nullptr;
  }
  // Makes the mode exactly the given bits. A request alone would wait for the next tick, so it is
  // applied here at once.
  void SetMode(uint32_t bits) {
    ClearFrameModeFlagsNow(~0u);
    RequestFrameModeFlags(bits);
    ApplyRequestedFrameModeFlags();
  }

  World world_;
  uint32_t logLimit_ = GetLogLevelLimit();
};

TEST_F(FrameTickTest, DecidesWhetherTheFrameSimulates) {
  // One row of the table: arrange changes the default situation, and the three numbers are the
  // expected simulate, stepRequested and fullySimulated.
  struct Case {
    const char* what;
    void (*arrange)(World& world);
    int32_t simulate;
    int32_t step;
    int32_t fully;
  };
  // The three results are independent. Before the start frame a step is requested but nothing
  // simulates (0, 1, 0), two pending steps simulate without counting as fully simulated (1, 1, 0),
  // and a video hold simulates without a requested step (1, 0, 1).
  const Case cases[] = {
      {"simulating", [](World&) {}, 1, 1, 1},
      {"no deferred activation", [](World&) { EngineRunFlags &= ~EngineRunDeferredActivation; }, 0, 0, 0},
      {"simulation not allowed", [](World&) { EngineRunFlags &= ~EngineRunSimulationAllowed; }, 0, 0, 0},
      {"step only", [](World&) { RequestFrameModeFlags(FrameModeStepOnly), ApplyRequestedFrameModeFlags(); }, 0, 1, 1},
      {"minimal mode", [](World&) { MinimalMode.SetValue(true); }, 0, 0, 0},
      {"before the start frame", [](World&) { SimulationStartFrame.SetValue(1 << 30); }, 0, 1, 0},
      {"window in state 4",
       [](World& w) {
         w.windowState = 4;
         // The window state counts only while this bit is set. A later row has state 4 without the
         // bit and simulates as usual.
         EngineStateFlags |= EngineStateCheckWindow;
       },
       0, 0, 0},
      {"window in state 3",
       [](World& w) {
         w.windowState = 3;
         EngineStateFlags |= EngineStateCheckWindow;
       },
       1, 1, 1},
      {"window state not asked", [](World& w) { w.windowState = 4; }, 1, 1, 1},
      {"skip once", [](World&) { EngineStateFlags |= EngineStateSkipSimulationOnce; }, 0, 1, 1},
      {"no slots", [](World& w) { w.slots = 0; }, 0, 1, 1},
      {"first frame with slots", [](World&) { FrameSlotsSeen = 0; }, 0, 1, 1},
      {"pending steps", [](World& w) { w.pendingSteps = 2; }, 1, 1, 0},
      {"video holds the frame",
       [](World& w) {
         w.video = true;
         // Clearing this flag alone gives 0, 0, 0, as the second row shows. The video hold makes
         // the frame simulate in spite of it.
         EngineRunFlags &= ~EngineRunDeferredActivation;
       },
       1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs fresh globals, so the fixture's own SetUp and TearDown are called per row, on
    // top of the calls gtest makes. Both must therefore stand being run twice in a row.
    SetUp();
    // Assigns in place, so world_ keeps its address and gWorld and the hooks set by SetUp remain
    // valid. It has to come before arrange, which writes to world_.
    world_ = World{};
    c.arrange(world_);
    const int32_t consumedBefore = world_.consumed;
    TickFrame();
    EXPECT_EQ(world_.step.simulate, c.simulate);
    EXPECT_EQ(world_.step.stepRequested, c.step);
    // Read from the global after the tick, unlike the two values above, which are the copies taken
    // inside the graph.
    EXPECT_EQ(FrameStep.fullySimulated, c.fully);
    // Holds with no steps pending too: the first row has pendingSteps 0 and still consumes one.
    EXPECT_EQ(world_.consumed - consumedBefore, c.simulate) << "a simulated frame takes one pending step";
    EXPECT_EQ(world_.endOfFrames, 1);
    EXPECT_EQ(world_.runFlagsInGraph & EngineRunGraphRunning, EngineRunGraphRunning);
    EXPECT_EQ(LoadFlags(&EngineRunFlags) & EngineRunGraphRunning, 0u);
    TearDown();
  }
}

TEST_F(FrameTickTest, SideEffectsOfTheDecision) {
  EngineStateFlags |= EngineStateSkipSimulationOnce;
  world_.video = true;
  world_.slots = 3;
  TickFrame();
  EXPECT_EQ(world_.step.externalHold, 1);
  EXPECT_EQ(LoadFlags(&EngineStateFlags) & EngineStateSkipSimulationOnce, 0u) << "cleared once used";
  EXPECT_EQ(FrameMultipleSlots, 1);
  EXPECT_EQ(world_.busyInGraph, 1);

  // Outside deferred activation the tick must also take back the busy byte that the previous tick
  // set to 1.
  EngineRunFlags &= ~EngineRunDeferredActivation;
  world_.video = false;
  TickFrame();
  EXPECT_EQ(world_.busyInGraph, 0) << "not busy outside deferred activation";
  EXPECT_EQ(world_.step.externalHold, 0);

  // A frame without slots resets FrameSlotsSeen to 0. The next frame with slots then only records
  // them, and the one after it simulates again.
  world_.slots = 0;
  TickFrame();
  EXPECT_EQ(FrameSlotsSeen, 0);
  world_.slots = 1;
  EngineRunFlags |= EngineRunDeferredActivation;
  TickFrame();
  EXPECT_EQ(world_.step.simulate, 0) << "the first frame with slots again";
  TickFrame();
  EXPECT_EQ(world_.step.simulate, 1);
}

TEST_F(FrameTickTest, MinimalModeNeverSimulates) {
  MinimalMode.SetValue(true);
  // A video hold would make a normal frame simulate, so this shows that minimal mode wins over it.
  world_.video = true;
  for (int i = 0; i < 3; ++i) {
    TickFrame();
    EXPECT_EQ(FrameStep.fullySimulated, 0);
  }
  EXPECT_EQ(world_.step.stepRequested, 0);
}

TEST_F(FrameTickTest, FramesBeforeTheStartFrameDoNotSimulate) {
  const uint32_t now = GetFrameCounter();
  // The ticks see the counter at now, now + 1, now + 2 and now + 3. The first two lie before the
  // start frame, which gives 0, 0, 1, 1.
  SimulationStartFrame.SetValue(static_cast<int32_t>(now + 2));
  std::vector<int32_t> simulated;
  for (int i = 0; i < 4; ++i) {
    TickFrame();
    simulated.push_back(world_.step.simulate);
  }
  EXPECT_EQ(simulated, (std::vector<int32_t>{0, 0, 1, 1}));
}

TEST_F(FrameTickTest, CallsAroundTheGraphInOrder) {
  // Static, so that lambdas without captures can use it; only those convert to PlainFunction. It
  // is pointed at the current fixture's vector on every run.
  static std::vector<int>* order;
  order = &world_.order;
  FrameScheduler& scheduler = GetFrameScheduler();
  FrameScheduler::PlainFunction pre = [] { order->push_back(1); };
  FrameScheduler::PlainFunction post = [] { order->push_back(3); };
  scheduler.preGraphFunctions.Grow(PlainFunctionElementWord, &pre);
  scheduler.postGraphFunctions.Grow(PlainFunctionElementWord, &post);
  const int32_t beginKey = FrameBeginCallbacks().Add([] { order->push_back(0); });
  const int32_t simKey = SimulationCallables().Add([] { order->push_back(10); });
  const int32_t postKey = PostActivationCallables().Add([] { order->push_back(11); });

  TickFrame();
  // Frame begin (0), simulation (10), after activation (11), before the graph (1), the graph
  // itself (2), after the graph (3).
  EXPECT_EQ(world_.order, (std::vector<int>{0, 10, 11, 1, 2, 3}));
  world_.order.clear();
  SetMode(FrameModePaused);
  TickFrame();
  EXPECT_EQ(world_.order, (std::vector<int>{0, 1, 2, 3})) << "paused: no simulation callables";

  // Empties both lists entirely, not just the entries added here. Everything registered above must
  // go, since the callbacks write through order into a fixture that is about to end.
  scheduler.preGraphFunctions.count = 0;
  scheduler.postGraphFunctions.count = 0;
  FrameBeginCallbacks().Remove(beginKey);
  SimulationCallables().Remove(simKey);
  PostActivationCallables().Remove(postKey);
}

TEST_F(FrameTickTest, PausedFramesLeaveActivationsQueued) {
  struct Object : ActivatableObject {
    void Activate() override { ++activations; }
    int activations = 0;
  } object;
  FrameScheduler& scheduler = GetFrameScheduler();
  scheduler.AddReady(&object, false);
  // Deferred activation is on from SetUp, so this only queues. The object lives on the stack but
  // is listed in the global scheduler, so it has to be finished before the test returns; the
  // second tick does that.
  scheduler.QueueActivation(&object);
  SetMode(FrameModePaused);
  const uint32_t counter = GetFrameCounter();
  TickFrame();
  EXPECT_EQ(object.activations, 0);
  // A paused tick does not advance the frame counter, while the unpaused one below adds exactly 1.
  EXPECT_EQ(GetFrameCounter(), counter);
  EXPECT_EQ(world_.step.pausedFrame, 1) << "the paused state was entered this tick";
  EXPECT_TRUE(IsFramePaused());
  ClearFrameModeFlagsNow(FrameModePaused);
  TickFrame();
  EXPECT_EQ(object.activations, 1);
  EXPECT_EQ(scheduler.readyObjects.count, 0) << "finished in the same tick";
  EXPECT_EQ(GetFrameCounter(), counter + 1);
}

// The stage node's form of the activation step does what the tick does in a
// frame that is not paused, in the same order.
TEST_F(FrameTickTest, ActivationStageNodeRunsTheTicksActivationStep) {
  static std::vector<int>* order;
  order = &world_.order;
  struct Object : ActivatableObject {
    void Activate() override { order->push_back(20); }
    // The sign carries the argument, so the order check below also proves that finished was true.
    void OnActivationDone(bool finished) override { order->push_back(finished ? 21 : -21); }
  } object;
  struct Indexed : JobNode {
    Indexed() : JobNode(nullptr, 0, false) {}
    void OnUnregistered() override { order->push_back(30); }
  } indexed;
  FrameScheduler& scheduler = GetFrameScheduler();
  scheduler.AddReady(&object, false);
  ASSERT_TRUE(scheduler.QueueActivation(&object));
  ASSERT_TRUE(scheduler.AddIndexedNode(&indexed));
  // Requests the removal before the node has become active, so the step drops it and calls
  // OnUnregistered in the same run.
  indexed.MarkPendingIfIndexed();
  const int32_t simKey = SimulationCallables().Add([] { order->push_back(10); });
  const int32_t postKey = PostActivationCallables().Add([] { order->push_back(11); });

  StageNode node;
  node.work = &ActivationStageWork;
  node.Run();
  // Simulation callables (10), then processing with the activation (20) and the dropped node (30),
  // then the finish call (21), then the post-activation callables (11). No 2 appears because the
  // stage node is run directly, without a tick.
  EXPECT_EQ(world_.order, (std::vector<int>{10, 20, 30, 21, 11}));
  EXPECT_EQ(scheduler.readyObjects.count, 0);
  EXPECT_EQ(indexed.queueWord & (IndexedRegisteredBit | IndexedRemovalBit), 0u);

  SimulationCallables().Remove(simKey);
  PostActivationCallables().Remove(postKey);
}

TEST_F(FrameTickTest, FrameModeWords) {
  SetMode(FrameModeRenderA);
  // Zero bits must leave both the requested and the current word unchanged.
  RequestFrameModeFlags(0);
  ClearRequestedFrameModeFlags(0);
  ClearFrameModeFlagsNow(0);
  EXPECT_EQ(RequestedFrameModeFlags, FrameModeRenderA);
  // Changes the requested word only. The current word, which TestGlobalFlags reads, follows when
  // the next tick applies the request.
  RequestFrameModeFlags(FrameModeReduced);
  EXPECT_EQ(TestGlobalFlags(~0u), FrameModeRenderA) << "requested only";
  TickFrame();
  EXPECT_EQ(TestGlobalFlags(FrameModeReduced | FrameModePaused), FrameModeReduced);
  ClearFrameModeFlagsNow(FrameModeRenderA);
  EXPECT_EQ(FrameModeFlags, FrameModeReduced) << "cleared at once";
  SetEngineRunFlag4();
  EXPECT_EQ(EngineRunFlags & EngineRunFlag4, EngineRunFlag4);
}

TEST_F(FrameTickTest, FrameBeginRequestCallsTheDeferredHandler) {
  static int requests;
  // A static keeps its value if the test is repeated in one process, so it is reset here.
  requests = 0;
  FrameGraphHooks hooks;
  hooks.deferredRequest = [](void*) { ++requests; };
  SetFrameGraphHooks(&hooks);
  InitFrameGraph();
  TickFrame();
  EXPECT_EQ(requests, 0);
  EngineRunFlags |= EngineRunDeferredRequest;
  TickFrame();
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(EngineRunFlags & EngineRunDeferredRequest, 0u);
  // A second handler would be called as well and bring the count to 3 instead of 2.
  InitFrameGraph();
  EngineRunFlags |= EngineRunDeferredRequest;
  TickFrame();
  EXPECT_EQ(requests, 2) << "initialized twice, the handler is there once";
  ShutdownFrameGraph();
  SetFrameGraphHooks(nullptr);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Constructing it is enough to have it run in each frame; the test adds it nowhere. The counter is
// atomic because Run may be called on a worker thread.
class CountingNode : public JobNode {
 public:
  CountingNode() : JobNode(nullptr, 1, false) {}
  void Run() override { ++runs; }
  std::atomic<int32_t> runs{0};
};

TEST(FrameTickApplicationTest, RunsTheFramesThroughTheGraph) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  MaxFrameRate.SetValue(0.0f);
  ServiceRegistry registry;
  registry.Set<HookLists>(NewService<HookLists>());
  {
    // The inner scope destroys the application, which holds a pointer to the registry, before
    // DestroyAll runs.
    Application app(&registry);
    app.SetHeadless(true);
    app.SetFrameLimit(5);
    InstallFrameTick(app);
    CountingNode node;
    StartupDescriptor descriptor;
    // Discards report lines collected earlier, so that printed holds only those of this run.
    TakeRunReport();
    EXPECT_EQ(RunEngine(app, descriptor), RunEngineOk);
    std::string printed;
    for (const std::string& line : TakeRunReport()) printed += line + "\n";
    EXPECT_EQ(node.runs, 5);
    const FrameTimeSummary summary = GetFrameTimeSummary();
    EXPECT_EQ(summary.frames, 5u);
    // One fewer than the frames. With four times, the nearest rank for the 99th percentile is 0.99
    // * 4 = 3.96, rounded up to 4, the last in ascending order.
    EXPECT_EQ(summary.timedFrames, 4u);
    EXPECT_GE(summary.maxSeconds, summary.minSeconds);
    // Nearest rank of four frames: the 99th percentile is the slowest one.
    EXPECT_EQ(summary.p99Seconds, summary.maxSeconds);
    EXPECT_NE(printed.find("frames: 5 frames on"), std::string::npos) << printed;
    EXPECT_NE(printed.find("99th percentile"), std::string::npos) << printed;
    EXPECT_FALSE(IsJobSystemStarted()) << "stopped after the run that started it";
    EXPECT_EQ(WorkerPool, nullptr);
  }
  registry.DestroyAll();
  SetLogLevelLimit(logLimit);
}

}  // namespace
}  // namespace engine
