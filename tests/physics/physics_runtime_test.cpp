/*
 * Checks the physics module from its small helpers up to whole scene loads. The scene tests share
 * one runtime reached through GetPhysicsRuntime: they set configuration values first, then call
 * StartScene, step the worlds, and unload, because thread and world choices are made during the
 * set-up. The longest test holds a worker inside a job across an unload and a reload, to show that
 * the main thread does not wait for it. Others trace hook order, world settings and level bodies.
 * Counters that outlive a test are compared as differences.
 */
#include "physics/physics_runtime.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/jobs/job_node.h"
#include "engine/hook_directory.h"
#include "engine/jobs/core_job.h"

#include "physics/body_groups.h"
#include "physics/physics_job_queue.h"
#include "physics_fixture.h"

namespace engine {
namespace {

using testing_physics::MakeBox;
using testing_physics::PhysicsSceneTest;

TEST(PhysicsThreads, CountFromMaskOrHardware) {
  struct Case {
    uint32_t mask;
    int32_t hardware, expected;
  };
  // With a mask the count is its set bits less one, and without one the hardware threads less one,
  // but at least 1. So 0b1011 has three bits and gives 2, while 0b1 would give 0 and is raised to
  // 1. The mask 0xff gives 7 even with 4 hardware threads, so the hardware number does not cap a
  // mask.
  const Case cases[] = {{0b1011, 16, 2}, {0, 16, 15}, {0, 1, 1}, {0b1, 8, 1}, {0xff, 4, 7}};
  for (const Case& c : cases) EXPECT_EQ(PhysicsThreadCount(c.mask, c.hardware), c.expected) << c.mask;
}

// The allocator the module hands the engine counts what it holds: a refused
// block is not counted, and the peak stays after the blocks go back.
TEST(PhysicsAllocatorCounts, OnlyBlocksItHolds) {
  PhysicsAllocator allocator;
  constexpr size_t Refused = 12345;
  // The lambda can name Refused without capturing it because it is a constexpr whose value alone
  // is read. A capture would stop the lambda from converting to a plain function pointer.
  SetAllocationFailureHook([](size_t size, void*) { return size == Refused; }, nullptr);
  void* none = allocator.Allocate(Refused);
  // Taken out before the next allocations, so that the hook covers just the one request.
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(allocator.BytesInUse(), 0);
  EXPECT_EQ(allocator.PeakBytes(), 0);
  void* a = allocator.Allocate(64);
  void* b = allocator.Allocate(32);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(allocator.BytesInUse(), 96);
  // Free is given the size again: 96 - 64 - 32 brings the count back to 0, while the peak keeps
  // the 96 held when both blocks were out.
  allocator.Free(a, 64);
  allocator.Free(b, 32);
  EXPECT_EQ(allocator.BytesInUse(), 0);
  EXPECT_EQ(allocator.PeakBytes(), 96);
}

TEST(PhysicsWorkerSetUp, RunsOnceOnEveryWorker) {
  ThreadPool pool("physics test", 3, 0, 16, -1, 0, false);
  // As the worker pool is set up: a thread waiting on it runs its queue.
  pool.SetWaitersRunQueue(true);
  // Statics, so the capture-free lambda below can reach them. They keep their values if the test
  // is repeated in one process, hence the reset before use.
  static std::atomic<int32_t> runs;
  static std::mutex lock;
  static std::set<std::thread::id> threads;
  runs = 0;
  threads.clear();
  RunOnEachWorker(&pool, [] {
    runs.fetch_add(1);
    std::lock_guard<std::mutex> guard(lock);
    threads.insert(std::this_thread::get_id());
  });
  // The two counts are needed together: one worker taking the work twice would still give 3 runs,
  // but only 2 thread ids.
  EXPECT_EQ(runs.load(), 3);
  EXPECT_EQ(threads.size(), 3u);
  // The calling thread may run queued work while it waits, as set above, so it could have taken a
  // worker's share. Its id must not be in the set.
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  // A null pool has no workers, so the function is not run and the count stays at 3.
  RunOnEachWorker(nullptr, [] { runs.fetch_add(1); });
  EXPECT_EQ(runs.load(), 3);
}

// A physics job on a worker: what the thread's own state was when its
// physics work began.
struct ThreadStateProbe {
  phx::MemoryRouter* router = nullptr;
  bool flushToZero = false;
  int32_t workerIndex = -1;
  std::thread::id thread;
  // `fresh`: the thread has not been set up for the current runtime (its
  // flush-to-zero is cleared, as a new thread's may be).
  void Take(ThreadPool* pool, bool fresh) {
    thread = std::this_thread::get_id();
    // 0x8000 is the flush-to-zero bit of the SSE control register, which belongs to each thread.
    // Clearing it first means that a set bit read below was set by the physics call and is not
    // left over.
    if (fresh) _mm_setcsr(_mm_getcsr() & ~0x8000u);
    // Entering physics through this call is what attaches the thread to the current runtime, so
    // the readings have to come after it.
    PhysicsScene::RunLateHook(1.0f / 60);
    phx::ThreadMemory* memory = phx::Engine::CurrentThreadMemory();
    router = memory != nullptr ? memory->router : nullptr;
    flushToZero = (_mm_getcsr() & 0x8000u) != 0;
    workerIndex = pool->GetCurrentWorkerIndex();
  }
};

// The scene's unload and the next scene's set-up while a worker runs a job
// that waits for the thread doing them: neither may wait for the workers
// (that waited for this job, which waits for them). The job's wait gives up
// only as a failure guard, so a teardown that waits ends the test.
// Physics simulates while a scene's worlds stand: the animation's frame
// steps hand ragdolls over and queue body operations only then.
TEST_F(PhysicsSceneTest, TheStepIsActiveWhileTheScenesWorldsStand) {
  EXPECT_FALSE(PhysicsScene::IsStepActive());
  StartScene();
  ASSERT_NE(Primary(), nullptr);
  EXPECT_TRUE(PhysicsScene::IsStepActive());
  PhysicsScene::OnSceneUnload();
  EXPECT_FALSE(PhysicsScene::IsStepActive());
}

TEST_F(PhysicsSceneTest, UnloadAndReloadDoNotWaitForBusyWorkers) {
  // Held by pointer so the test can destroy the pool at a chosen moment and look at the router
  // afterwards.
  auto owned = std::make_unique<ThreadPool>("physics test", 2, 0, 16, -1, 0, false);
  ThreadPool& pool = *owned;
  // The module finds its workers through this global. It is put back before the pool is destroyed,
  // so that it does not point at a dead pool.
  ThreadPool* const savedPool = WorkerPool;
  WorkerPool = &pool;
  StartScene();
  phx::MemoryRouter* const firstRouter = GetPhysicsRuntime().memoryRouter;

  // Occupies one worker until the test sets released. The lock guards the flags, and the two
  // probes record the thread's state under the first runtime and then under the second.
  struct Blocker : CoreJobNode {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, released = false, gaveUp = false;
    ThreadStateProbe before, after;
    ThreadPool* pool = nullptr;
    void Run() override {
      before.Take(pool, true);
      std::unique_lock<std::mutex> guard(lock);
      started = true;
      changed.notify_all();
      // wait_for with a predicate returns the predicate's last value, so gaveUp becomes true only
      // if 30 seconds pass with released still false. An early or spurious wake-up just waits
      // again.
      gaveUp = !changed.wait_for(guard, std::chrono::seconds(30), [this] { return released; });
      guard.unlock();
      after.Take(pool, true);  // its next physics job: joins the runtime set up meanwhile
    }
  } blocker;
  blocker.pool = &pool;
  // Armed before the job is queued, as a worker may run it to its end right after Enqueue.
  SyncEvent* blockerDone = blocker.ArmCompletion();
  ASSERT_NE(blockerDone, nullptr);
  pool.Enqueue(&blocker);
  {
    std::unique_lock<std::mutex> guard(blocker.lock);
    // The predicate covers a worker that set started before this thread began to wait, whose
    // notification would otherwise be missed.
    blocker.changed.wait(guard, [&] { return blocker.started; });
  }
  EXPECT_GE(blocker.before.workerIndex, 0);
  EXPECT_EQ(blocker.before.router, firstRouter);
  EXPECT_TRUE(blocker.before.flushToZero);

  // The worker is still inside wait_for here and is released only after the next StartScene.
  // Waiting for it in either call would last until its 30 seconds ran out and set gaveUp.
  PhysicsScene::OnSceneUnload();
  EXPECT_EQ(GetPhysicsRuntime().memoryRouter, nullptr);
  StartScene();
  phx::MemoryRouter* const router = GetPhysicsRuntime().memoryRouter;
  ASSERT_NE(router, nullptr);
  {
    std::lock_guard<std::mutex> guard(blocker.lock);
    blocker.released = true;
    blocker.changed.notify_all();
  }
  // Once this returns the job has finished, so gaveUp and the after probe can be read without the
  // lock.
  blockerDone->Wait();
  EXPECT_FALSE(blocker.gaveUp) << "the unload or the set-up waited for the busy worker";
  EXPECT_EQ(blocker.after.router, router) << "the busy worker joined the new runtime at its next physics job";
  EXPECT_TRUE(blocker.after.flushToZero);

  // A worker that ran no physics job in the first scene sets itself up too.
  struct ProbeJob : CoreJobNode {
    ThreadStateProbe probe;
    ThreadPool* pool = nullptr;
    std::thread::id setUp;
    // The pool has two workers and either may take this job. Flush-to-zero is cleared only if it
    // is not the blocker's thread, since that one has already joined the current runtime and need
    // not be set up again.
    void Run() override { probe.Take(pool, std::this_thread::get_id() != setUp); }
  } job;
  job.pool = &pool;
  job.setUp = blocker.after.thread;
  ASSERT_TRUE(pool.RunAndWait(&job));
  EXPECT_GE(job.probe.workerIndex, 0);
  EXPECT_EQ(job.probe.router, router);
  EXPECT_TRUE(job.probe.flushToZero);
  // If the same worker ran both jobs, one thread memory exists, otherwise two. Which worker takes
  // the job is up to the pool, so the expected number follows the recorded thread ids.
  const int32_t expected = job.probe.thread == blocker.after.thread ? 1 : 2;
  EXPECT_EQ(router->threadMemories.load(), expected) << "one memory per worker that ran physics";

  WorkerPool = savedPool;
  owned.reset();
  // The second scene is still loaded, so its router outlives the pool and can show that the
  // exiting threads gave their memories back.
  EXPECT_EQ(router->threadMemories.load(), 0) << "the workers let go of their memories as they exited";
}

TEST(PhysicsStepLimiter, CutsJumpsToTheAllowedChange) {
  EXPECT_FLOAT_EQ(LimitPhysicsStep(-1.0f, 0.1f), 0.1f) << "no history: the frame time";
  // A jump from 1/60 to 0.1 is sixfold, so the result is the last step grown by MaxStepChange. The
  // limit is relative to the last step, and the next line applies it downwards.
  EXPECT_FLOAT_EQ(LimitPhysicsStep(1.0f / 60, 0.1f), (1.0f / 60) * (1 + MaxStepChange));
  EXPECT_FLOAT_EQ(LimitPhysicsStep(0.1f, 1.0f / 60), 0.1f * (1 - MaxStepChange));
  // 1/55 is about 9 percent longer than 1/60, which lies inside the allowed change.
  EXPECT_FLOAT_EQ(LimitPhysicsStep(1.0f / 60, 1.0f / 55), 1.0f / 55) << "within the change: unchanged";
  EXPECT_FLOAT_EQ(LimitPhysicsStep(1e-4f, 0.1f), FixedPhysicsStep * (1 + MaxStepChange))
      << "a history shorter than a step grows from a step, not from itself";
}

TEST_F(PhysicsSceneTest, SingleThreadedRuntimeHasNoPoolAndTearsDownTwice) {
  // The forced single-threaded setting wins over the three settings below that ask for threads: no
  // pool, work list or queue is made.
  ForceSingleThreadedPhysics.SetValue(true);
  PhysicsThreadsEnabled.SetValue(true);
  SecondaryWorldThreaded.SetValue(true);
  PrimaryWorldThreaded.SetValue(true);
  StartScene();
  // A reference to the one runtime object, so the checks after the unload and the teardown read
  // its current state through the same name.
  const PhysicsRuntime& r = GetPhysicsRuntime();
  EXPECT_EQ(r.threadPool, nullptr);
  EXPECT_EQ(r.threadWorkList, nullptr);
  EXPECT_EQ(r.jobQueue, nullptr);
  EXPECT_TRUE(PhysicsScene::IsThreadReady());
  EXPECT_EQ(r.runtimeReady, 1);
  PhysicsScene::StepPrimaryWorld(1.0f / 60);
  // The step was taken on the single-threaded path: steps rises while threadedSteps stays at 0.
  EXPECT_EQ(Primary()->threadedSteps, 0);
  EXPECT_EQ(Primary()->steps, 1);
  auto* connection = new phx::SphereShape(1);  // any counted engine object
  // The count is now 2, one reference for the test and one for the runtime. The unload drops the
  // runtime's, leaving 1, and the test then releases its own.
  connection->AddReference();                  // the module's
  GetPhysicsRuntime().debugConnection = connection;
  PhysicsScene::OnSceneUnload();
  EXPECT_EQ(r.debugConnection, nullptr);
  EXPECT_EQ(connection->References(), 1) << "the runtime let its debug connection go";
  connection->RemoveReference();
  // The unload has already emptied the runtime, so this is the repeated teardown. It must find
  // nothing more to release and leave the fields cleared.
  PhysicsScene::TearDownRuntime();
  EXPECT_EQ(r.memoryRouter, nullptr);
  EXPECT_EQ(r.runtimeReady, 0);
  EXPECT_EQ(Primary(), nullptr);
}

TEST_F(PhysicsSceneTest, MaskedPoolThreadsArePinned) {
  PhysicsThreadsEnabled.SetValue(true);
  PrimaryWorldThreaded.SetValue(true);
  // Three bits give two pool threads by the rule checked in CountFromMaskOrHardware, and the queue
  // gets three slots, one more than the pool has threads.
  PhysicsThreadMask.SetValue(0b1011);
  const int32_t pinnedBefore = PhysicsScene::PinnedThreads();
  StartScene();
  const PhysicsRuntime& r = GetPhysicsRuntime();
  ASSERT_NE(r.threadPool, nullptr);
  EXPECT_EQ(r.threadPool->ThreadCount(), 2);
  EXPECT_EQ(PhysicsScene::PinnedThreads() - pinnedBefore, 2);
  ASSERT_NE(r.jobQueue, nullptr);
  EXPECT_EQ(r.jobQueue->desc.threadSlots, 3);
  EXPECT_EQ(r.jobQueue->worldJobs, 1);
  PhysicsScene::StepPrimaryWorld(1.0f / 60);
  EXPECT_EQ(Primary()->threadedSteps, 1);
  int32_t threads = 0;
  // Reports the pool's two threads through its argument. FinishThreadWork closes what this opens.
  EXPECT_NE(PhysicsScene::BeginThreadWork(&threads), nullptr);
  EXPECT_EQ(threads, 2);
  PhysicsScene::FinishThreadWork();
}

TEST_F(PhysicsSceneTest, TheRuntimesQueueIsInUseOnlyWhileAThreadedSetUpMadeOne) {
  // Installing the hooks is not enough for InUse: the single-threaded set-up below makes no queue,
  // so it stays false.
  PhysicsJobQueue::InstallRuntimeQueue();
  StartScene();  // single-threaded by default
  EXPECT_FALSE(PhysicsJobQueue::InUse());
  EXPECT_FALSE(PhysicsJobQueue::Multithreaded());
  PhysicsScene::OnSceneUnload();  // the first scene's worlds go before the second's are made
  PhysicsScene::TearDownRuntime();

  PhysicsThreadsEnabled.SetValue(true);
  // Three bits again mean two pool threads, the 2 that Open writes into word below.
  PhysicsThreadMask.SetValue(0b111);
  StartScene();
  ASSERT_TRUE(PhysicsJobQueue::InUse());
  EXPECT_TRUE(PhysicsJobQueue::Multithreaded());
  uint32_t word = 0;
  void* queue = PhysicsJobQueue::Open(&word, 0, 0, 0);
  EXPECT_NE(queue, nullptr) << "the frame's work area";
  EXPECT_EQ(word, 2u) << "the pool's threads";
  PhysicsJobQueue::Finish();
  EXPECT_TRUE(PhysicsJobQueue::Finish()) << "nothing left to collect";

  // Someone else's hooks survive the module's removal; its own do not.
  const PhysicsJobQueueHooks other{nullptr, [](void*) { return false; }, nullptr, nullptr, nullptr};
  // Replaces the module's hooks in the slot, so RemoveRuntimeQueue no longer finds its own there
  // and must leave the slot installed.
  PhysicsJobQueue::SetHooks(&other);
  PhysicsJobQueue::RemoveRuntimeQueue();
  EXPECT_NE(FindHookSlot("PhysicsJobQueueHooks"), nullptr);
  EXPECT_TRUE(FindHookSlot("PhysicsJobQueueHooks")->installed());
  // Puts the module's own hooks back over the others, so this time the removal empties the slot.
  PhysicsJobQueue::InstallRuntimeQueue();
  PhysicsJobQueue::RemoveRuntimeQueue();
  EXPECT_FALSE(PhysicsJobQueue::InUse()) << "removed, though the runtime still has its queue";
  EXPECT_FALSE(FindHookSlot("PhysicsJobQueueHooks")->installed());
}

TEST_F(PhysicsSceneTest, UnmaskedPoolUsesHardwareThreadsUnpinned) {
  PhysicsThreadsEnabled.SetValue(true);
  const int32_t pinnedBefore = PhysicsScene::PinnedThreads();
  // The pool exists after this call alone, before any scene is started.
  PhysicsScene::OnBeforeSceneLoad();
  ASSERT_NE(GetPhysicsRuntime().threadPool, nullptr);
  EXPECT_EQ(GetPhysicsRuntime().threadPool->ThreadCount(),
            PhysicsThreadCount(0, static_cast<int32_t>(std::thread::hardware_concurrency())));
  EXPECT_EQ(PhysicsScene::PinnedThreads(), pinnedBefore);
}

TEST_F(PhysicsSceneTest, EngineReportsNeedTheMarker) {
  const int32_t before = PhysicsScene::EngineReportsLogged();
  PhysicsScene::OnEngineReport("solver overflow");
  EXPECT_EQ(PhysicsScene::EngineReportsLogged(), before);
  PhysicsScene::OnEngineReport("[physics] solver overflow");
  EXPECT_EQ(PhysicsScene::EngineReportsLogged(), before + 1);
}

TEST_F(PhysicsSceneTest, WorldsFromTheSceneBox) {
  struct Case {
    bool secondary;
    int32_t primaryPreset;
  };
  // A primary world on its own gets preset 8. With a secondary world the primary gets 5 and the
  // secondary takes 8.
  for (const Case c : {Case{false, 8}, Case{true, 5}}) {
    SecondaryWorldEnabled.SetValue(c.secondary);
    phx::World* hooked = nullptr;
    // The hook is a capture-free lambda, so it reaches this pass's local variable through a static
    // pointer, which is set anew on each pass.
    static phx::World** seen;
    seen = &hooked;
    GetPhysicsRuntime().worldCreatedHook = [](phx::World* w) { *seen = w; };
    StartScene();
    ASSERT_NE(Primary(), nullptr);
    EXPECT_EQ(Primary()->version, 20140205);
    EXPECT_EQ(Primary()->desc.preset, c.primaryPreset);
    EXPECT_EQ(Primary()->desc.boundsMin.x, WorldLowCapXZ) << "a small scene box widens to the minimum box";
    EXPECT_EQ(Primary()->desc.boundsMax.y, WorldHighFloor);
    EXPECT_EQ(Primary()->desc.sizeParameter, 2048);
    ASSERT_NE(Primary()->filters, nullptr);
    EXPECT_EQ(Primary()->filters->filters.size(), 1u);
    EXPECT_EQ(Primary()->filters->filters[0], CollisionLayerTable::GetFilter());
    EXPECT_FALSE(phx::ReportFilter::IsEnabled(0xad67f4d3));
    if (c.secondary) {
      ASSERT_NE(Secondary(), nullptr);
      EXPECT_EQ(Secondary()->desc.preset, 8);
      EXPECT_EQ(Secondary()->version, 20140205);
      const phx::WorldDesc& a = Primary()->desc;
      const phx::WorldDesc& b = Secondary()->desc;
      EXPECT_TRUE(a.boundsMin.x == b.boundsMin.x && a.boundsMin.y == b.boundsMin.y && a.boundsMin.z == b.boundsMin.z &&
                  a.boundsMax.x == b.boundsMax.x && a.boundsMax.y == b.boundsMax.y && a.boundsMax.z == b.boundsMax.z)
          << "one box for both";
      EXPECT_EQ(Secondary()->desc.sizeParameter, 2048);
      EXPECT_EQ(Secondary()->desc.simulationMode, 2);
      EXPECT_EQ(Secondary()->filters, Primary()->filters) << "one filter list for both";
      EXPECT_EQ(hooked, Secondary());
    } else {
      EXPECT_EQ(Secondary(), nullptr);
      EXPECT_EQ(hooked, Primary());
    }
    PhysicsScene::OnSceneUnload();
    // The hook writes through seen into hooked, which ends with this pass, so it is cleared before
    // StartScene runs again after the loop.
    GetPhysicsRuntime().worldCreatedHook = nullptr;
  }
  CurrentSceneLevel() = {{-900, -900, -900}, {900, 900, 900}};
  StartScene();
  EXPECT_EQ(Primary()->desc.boundsMin.y, -900.0f) << "a larger box stays";
  EXPECT_EQ(Primary()->desc.boundsMax.z, 900.0f);
  float point[3];
  PhysicsScene::GetWorldExtentPoint(point);
  EXPECT_EQ(point[0], 0.0f);
}

// The step hooks are plain functions taking a float, so the log is static. Each call appends one
// letter, which lets a single comparison check both the order and the number of calls.
struct HookLog {
  static inline std::vector<char> calls;
  static void Pre(float) { calls.push_back('p'); }
  static void Post(float) { calls.push_back('s'); }
  static void Late(float) { calls.push_back('l'); }
};

TEST_F(PhysicsSceneTest, StepHooksPairUp) {
  PhysicsRuntime& r = GetPhysicsRuntime();
  r.beforeStepHook = &HookLog::Pre;
  r.stepFinishedHook = &HookLog::Post;
  r.lateHook = &HookLog::Late;
  HookLog::calls.clear();
  // Without a world the post-step hook finds no pre-step to pair with.
  PhysicsScene::RunPostStep(1.0f / 60);
  EXPECT_TRUE(HookLog::calls.empty());

  StartScene();
  PhysicsScene::RunPrimaryStep(1.0f / 60);
  // There is no secondary world yet, so this adds nothing to the log.
  PhysicsScene::RunSecondaryStep(1.0f / 60);
  PhysicsScene::RunPostStep(1.0f / 60);
  // The first post-step used up the pre-step, so this second one calls no hook and the log holds a
  // single 's'.
  PhysicsScene::RunPostStep(1.0f / 60);
  PhysicsScene::RunLateHook(1.0f / 60);
  EXPECT_EQ(HookLog::calls, (std::vector<char>{'p', 's', 'l'}));
  EXPECT_FLOAT_EQ(r.lastStepDelta, 1.0f / 60) << "the first step is the frame time";
  PhysicsScene::RunPrimaryStep(0.1f);
  // The last step was 1/60 and the frame asks for 0.1, so the step limiter cuts it to 1/60 grown
  // by MaxStepChange.
  EXPECT_FLOAT_EQ(r.lastStepDelta, (1.0f / 60) * (1 + MaxStepChange));
  PhysicsScene::RunPrimaryStep(StepEpsilon * 0.5f);
  EXPECT_EQ(Primary()->steps, 2) << "a frame below the epsilon steps nothing";
  PhysicsScene::OnSceneUnload();

  SecondaryWorldEnabled.SetValue(true);
  StartScene();
  HookLog::calls.clear();
  PhysicsScene::RunPrimaryStep(1.0f / 60);
  EXPECT_TRUE(HookLog::calls.empty()) << "with a secondary world the pre-step hook runs in its job";
  // With two worlds the 'p' is logged here, and the post-step pairs with it as before.
  PhysicsScene::RunSecondaryStep(1.0f / 60);
  PhysicsScene::RunPostStep(1.0f / 60);
  EXPECT_EQ(HookLog::calls, (std::vector<char>{'p', 's'}));
  EXPECT_EQ(Secondary()->steps, 1);
}

TEST_F(PhysicsSceneTest, LevelBodiesPerSlot) {
  SecondaryWorldEnabled.SetValue(true);
  auto* box = new phx::BoxShape({1, 1, 1, 0});
  std::vector<PlacedObject> objects(1);
  // Slot 1 is given a shape as well, to show further down that it still gets no body.
  for (int c : {0, 1, 4, 5, 6}) objects[0].shapes[c] = box;
  LevelPhysicsData& level = GetLevelPhysicsData();
  FillBodyGroup(objects, level.levelGroup);
  // Drops the test's own reference. StartScene builds the bodies from the group afterwards, so the
  // shape has to be kept alive by the group.
  box->RemoveReference();
  StartScene();
  const uint32_t noColour = 0;
  struct Case {
    int32_t slot;
    uint32_t word, colour;
  };
  // Slot 0 gets word 2 and the others their own slot number. A colour of 0 means that the body has
  // no debug colour property at all.
  const Case cases[] = {{0, 2, noColour}, {4, 4, 0x7000ff00}, {5, 5, 0x70ff0000}, {6, 6, 0x700000ff}};
  for (const Case& c : cases) {
    BodyGroupSlot* slot = level.levelGroup.slots[c.slot];
    ASSERT_NE(slot, nullptr);
    for (phx::Body* body : {slot->primaryBody, slot->secondaryBody}) {
      ASSERT_NE(body, nullptr) << c.slot;
      EXPECT_EQ(body->filterWord, c.word);
      EXPECT_EQ(body->motionType, phx::MotionFixed);
      // Starts at 0 so that a body without the property still compares equal to noColour.
      uint64_t colour = 0;
      EXPECT_EQ(body->GetProperty(DebugColourProperty, &colour), c.colour != 0);
      EXPECT_EQ(colour, c.colour);
    }
  }
  EXPECT_EQ(level.levelGroup.slots[1]->primaryBody, nullptr) << "slots 1 to 3 get no bodies";
  // Slots 0, 4, 5 and 6 give one body each in both worlds.
  EXPECT_EQ(Primary()->bodies.size(), 4u);
  EXPECT_EQ(Secondary()->bodies.size(), 4u);
  RemoveBodyGroup(level.levelGroup);
  EXPECT_TRUE(Primary()->bodies.empty());
  EXPECT_TRUE(Secondary()->bodies.empty());
}

TEST(BodyGroups, BuildSplitsFullGroupsAndSkipsObjectsThatFitNone) {
  // Taken before the inner scope, whose end destroys the local vectors and groups, so the final
  // comparison sees what is left after everything was released.
  const int32_t before = phx::Object::LiveObjects();
  {
    auto* box = new phx::BoxShape({1, 1, 1, 0});
    // One more object than a slot holds, so the first group fills up and the last object opens a
    // second. The same array later overfills a single group by one.
    std::vector<PlacedObject> objects(BodyGroupSlotCapacity + 1);
    for (PlacedObject& o : objects) o.shapes[0] = box;
    std::vector<BodyGroup> groups;
    EXPECT_EQ(BuildBodyGroups(objects, groups), 0);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(static_cast<phx::CombinedShape*>(groups[0].slots[0]->shape)->instances.size(), size_t(BodyGroupSlotCapacity));
    EXPECT_NE(groups[1].slots[0]->shape, nullptr) << "the last group is finished too";

    // An object with no shapes fits anywhere; one group holds all.
    std::vector<BodyGroup> one;
    std::vector<PlacedObject> few(3);
    few[1].shapes[2] = box;
    EXPECT_EQ(BuildBodyGroups(few, one), 0);
    EXPECT_EQ(one.size(), 1u);

    // A combined shape fits no slot: left out, not retried for ever.
    auto* nested = new phx::CombinedShape(4);
    std::vector<PlacedObject> odd(3);
    odd[0].shapes[0] = box;
    odd[1].shapes[0] = nested;
    odd[2].shapes[0] = box;
    std::vector<BodyGroup> skipped;
    // The return value counts the objects left out, here the one with the combined shape.
    EXPECT_EQ(BuildBodyGroups(odd, skipped), 1);
    // The object that does not fit still closes the current group, so the last box lands in a
    // second group although the first had room.
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(static_cast<phx::CombinedShape*>(skipped[1].slots[0]->shape)->instances.size(), 1u);
    RemoveAllBodyGroups(skipped);
    nested->RemoveReference();

    // One group for all: what a slot cannot take is counted, not lost
    // without a word; a group asking for more room takes them all.
    BodyGroup filled;
    EXPECT_EQ(FillBodyGroup(objects, filled), 1);
    EXPECT_EQ(static_cast<phx::CombinedShape*>(filled.slots[0]->shape)->instances.size(), size_t(BodyGroupSlotCapacity));
    RemoveBodyGroup(filled);
    BodyGroup roomy;
    // The capacity must be raised before the group is filled, since it decides what FillBodyGroup
    // accepts.
    roomy.slotCapacity = BodyGroupSlotCapacity + 1;
    EXPECT_EQ(FillBodyGroup(objects, roomy), 0);
    EXPECT_EQ(static_cast<phx::CombinedShape*>(roomy.slots[0]->shape)->instances.size(), objects.size());
    RemoveBodyGroup(roomy);
    RemoveAllBodyGroups(groups);
    EXPECT_TRUE(groups.empty());
    RemoveAllBodyGroups(one);
    // The test's own reference goes last, as the box is shared by each of the object lists above.
    box->RemoveReference();
  }
  EXPECT_EQ(phx::Object::LiveObjects(), before) << "removal released every shape";
}

}  // namespace
}  // namespace engine
