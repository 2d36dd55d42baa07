/*
 * Checks how the processor count, the settings and the device decide which thread pools exist and
 * how large they are, and how they are taken down again. The pools are globals that are null while
 * they do not exist, so the tests share them and the fixture has to clear them after each test. A
 * test sets its overrides before it creates pools, because an existing pool keeps its size.
 */
#include <gtest/gtest.h>

#include "core/globals/command_registry.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/thread.h"

namespace engine {
namespace {

// Leaves the settings and the machine size as they were.
class PoolsTest : public testing::Test {
 protected:
  // Runs even when a failed ASSERT has ended a test early, so it destroys pools that some tests
  // have already destroyed. A value of 0 in the settings means no override.
  void TearDown() override {
    DestroyRenderPool();
    DestroyThreadPools();
    SetProcessorCountOverride(0);
    JobWorkerThreads.SetValue(0);
    BackgroundThreads.SetValue(0);
    MinimalMode.SetValue(false);
    Thread::SetPriority(Thread::GetCurrent(), mainPriority_);
  }
  // Read when the fixture is built, before the test body runs. Creating the pools raises this
  // thread's priority, so a later read would save the raised value.
  int32_t mainPriority_ = Thread::GetPriority(Thread::GetCurrent());
};

TEST_F(PoolsTest, CountsFromProcessorsAndOverrides) {
  struct Case {
    int32_t processors;
    int32_t workerOverride;
    int32_t backgroundOverride;
    int32_t workers;
    int32_t background;
  };
  // Without an override the workers follow the processors within 3 to 8, and the background
  // threads are half the processors within 1 to 8: 3 processors give 3 and 1, 32 give 8 and 8. A
  // positive override replaces that result and may leave the range, up to MaxPoolThreads. A
  // negative one counts as none.
  const Case cases[] = {
      {1, 0, 0, 3, 1},    {2, 0, 0, 3, 1},   {3, 0, 0, 3, 1},  {4, 0, 0, 4, 2},    {8, 0, 0, 8, 4},
      {16, 0, 0, 8, 8},   {32, 0, 0, 8, 8},  {2, 12, 0, 12, 1}, {32, 2, 20, 2, 20}, {4, -3, -1, 4, 2},
      {4, MaxPoolThreads, 1 << 30, MaxPoolThreads, MaxPoolThreads},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.processors << " processors, overrides " << c.workerOverride << "/"
                                    << c.backgroundOverride);
    EXPECT_EQ(ComputeWorkerThreadCount(c.processors, c.workerOverride), c.workers);
    EXPECT_EQ(ComputeBackgroundThreadCount(c.processors, c.backgroundOverride), c.background);
  }
}

TEST_F(PoolsTest, CreatesEveryPoolWithItsSizes) {
  struct Case {
    int32_t processors;
    int32_t workerOverride;
    int32_t workers;
    int32_t background;
  };
  // The override of 12 changes the workers alone; the background pool still gets 4 / 2 = 2.
  for (const Case& c : {Case{2, 0, 3, 1}, Case{32, 0, 8, 8}, Case{4, 12, 12, 2}}) {
    SCOPED_TRACE(testing::Message() << c.processors << " processors, override " << c.workerOverride);
    SetProcessorCountOverride(c.processors);
    JobWorkerThreads.SetValue(c.workerOverride);
    EXPECT_TRUE(CreateThreadPools());

    ASSERT_NE(MainThreadQueue, nullptr);
    ASSERT_NE(WorkerPool, nullptr);
    ASSERT_NE(SingleThreadPool, nullptr);
    ASSERT_NE(PriorityPool, nullptr);
    ASSERT_NE(BackgroundPool, nullptr);
    EXPECT_EQ(RenderPool, nullptr);
    EXPECT_EQ(MainThreadQueue->GetWorkerCount(), 0);
    EXPECT_EQ(MainThreadQueue->GetQueueCapacity(), 8192);
    EXPECT_EQ(WorkerPool->GetWorkerCount(), c.workers);
    EXPECT_EQ(WorkerPool->GetQueueCapacity(), 16384);
    EXPECT_EQ(SingleThreadPool->GetWorkerCount(), 1);
    EXPECT_EQ(PriorityPool->GetWorkerCount(), 1);
    EXPECT_EQ(BackgroundPool->GetWorkerCount(), c.background);
    for (ThreadPool* small : {SingleThreadPool, PriorityPool, BackgroundPool}) {
      EXPECT_EQ(small->GetQueueCapacity(), 32);
    }
    EXPECT_EQ(Thread::GetPriority(Thread::GetCurrent()), HighThreadPriority);

    // Without this the next round would find the old pools and keep their sizes.
    DestroyThreadPools();
    EXPECT_EQ(MainThreadQueue, nullptr);
    EXPECT_EQ(WorkerPool, nullptr);
    EXPECT_EQ(SingleThreadPool, nullptr);
    EXPECT_EQ(PriorityPool, nullptr);
    EXPECT_EQ(BackgroundPool, nullptr);
  }
}

TEST_F(PoolsTest, MinimalModeLeavesTheOptionalPoolsOut) {
  SetProcessorCountOverride(4);
  MinimalMode.SetValue(true);
  CreateThreadPools();
  EXPECT_NE(MainThreadQueue, nullptr);
  EXPECT_NE(WorkerPool, nullptr);
  EXPECT_NE(SingleThreadPool, nullptr);
  EXPECT_EQ(PriorityPool, nullptr);
  EXPECT_EQ(BackgroundPool, nullptr);
  // Leaving the pool out in minimal mode counts as success, so a true result does not mean that
  // RenderPool is set.
  EXPECT_TRUE(CreateRenderPool(2));
  EXPECT_EQ(RenderPool, nullptr);
}

TEST_F(PoolsTest, RenderPoolFollowsTheDevice) {
  SetProcessorCountOverride(4);
  CreateThreadPools();
  EXPECT_TRUE(CreateRenderPool(0));
  EXPECT_EQ(RenderPool, nullptr) << "a device without render threads";
  EXPECT_TRUE(CreateRenderPool(2));
  ASSERT_NE(RenderPool, nullptr);
  EXPECT_EQ(RenderPool->GetWorkerCount(), 2);
  EXPECT_EQ(RenderPool->GetQueueCapacity(), 32);

  ShutdownThreadPoolsFirst();
  EXPECT_EQ(PriorityPool, nullptr);
  EXPECT_EQ(RenderPool, nullptr);
  EXPECT_EQ(BackgroundPool, nullptr);
  EXPECT_EQ(MainThreadQueue, nullptr);
  EXPECT_NE(WorkerPool, nullptr) << "the worker pool goes last";
  EXPECT_NE(SingleThreadPool, nullptr);
}

// A settings text's thread counts start no more threads than a pool runs.
TEST_F(PoolsTest, SettingsAskingForMoreThreadsThanAPoolRunsGetTheBound) {
  SetProcessorCountOverride(4);
  // The value arrives as command text instead of through SetValue, and the created pool is still
  // held to the bound.
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set JobWorkerThreads 100000"), false));
  EXPECT_TRUE(CreateThreadPools());
  ASSERT_NE(WorkerPool, nullptr);
  EXPECT_EQ(WorkerPool->GetWorkerCount(), MaxPoolThreads);
}

TEST_F(PoolsTest, CreatingAgainKeepsTheExistingPools) {
  SetProcessorCountOverride(4);
  CreateThreadPools();
  ThreadPool* workers = WorkerPool;
  // Set while the pool exists, so it has no effect: the count stays at the 4 that came from the
  // processors.
  JobWorkerThreads.SetValue(6);
  CreateThreadPools();
  EXPECT_EQ(WorkerPool, workers);
  EXPECT_EQ(WorkerPool->GetWorkerCount(), 4);
}

TEST_F(PoolsTest, StopJobSystemUndoesAllOfStartTwice) {
  // The system may already be running, and the affinity and callback count read below must be
  // those of the stopped state.
  StopJobSystem();
  SetProcessorCountOverride(4);
  Thread* main = Thread::GetCurrent();
  const uint64_t affinity = Thread::GetAffinity(main);
  const int32_t callbacks = FrameBeginCallbacks().Count();
  MainThreadAffinity.SetValue(1);
  // The second round shows that stopping leaves nothing behind that would hinder another start or
  // add a second callback.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(StartJobSystem());
    EXPECT_NE(WorkerPool, nullptr);
    EXPECT_NE(BackgroundPool, nullptr);
    EXPECT_EQ(Thread::GetPriority(main), HighThreadPriority);
    EXPECT_EQ(Thread::GetAffinity(main), 1u);
    EXPECT_GE(GetFrameGraphWidth(), 1);
    EXPECT_EQ(FrameBeginCallbacks().Count(), callbacks + 1);
    EXPECT_GE(MeasureBareFrame(2), 0.0);  // a frame runs on the new pools
    // Added after the start, to show that stopping takes the render pool down too.
    CreateRenderPool(2);
    StopJobSystem();
    EXPECT_FALSE(IsJobSystemStarted());
    for (ThreadPool* pool : {MainThreadQueue, WorkerPool, SingleThreadPool, PriorityPool, BackgroundPool, RenderPool})
      EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(Thread::GetPriority(main), mainPriority_);
    EXPECT_EQ(Thread::GetAffinity(main), affinity);
    EXPECT_EQ(GetFrameGraphWidth(), 0);
    EXPECT_EQ(FrameBeginCallbacks().Count(), callbacks);
  }
  // The fixture's TearDown does not reset this setting, so the test does.
  MainThreadAffinity.SetValue(0);
}

}  // namespace
}  // namespace engine
