#include "effects/particles/decal_flush_job.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

int g_flushes = 0;
void CountFlush() { ++g_flushes; }

// One main-thread instance that flushes the decal manager's queue once per
// round, and nothing while no decal manager is installed.
TEST(DecalFlushJob, FlushesOncePerRoundOnTheMainThread) {
  DecalFlushJob job;
  ASSERT_EQ(job.GetInstanceCount(), 1);
  EXPECT_EQ(job.batchLimit, 1);
  EXPECT_EQ(job.Instance(0)->queueWord, 1u);  // the main-thread queue
  CoreJobNode before;

  g_flushes = 0;
  SetDecalSpawnFlush(nullptr);
  job.LinkDependencies(nullptr);
  job.Instance(0)->Run();
  EXPECT_EQ(g_flushes, 0);

  SetDecalSpawnFlush(&CountFlush);
  for (int round = 1; round <= 2; ++round) {
    job.Instance(0)->Reset();
    job.LinkDependencies(&before);
    job.Instance(0)->Run();
    job.Instance(0)->Run();  // the round's one item is taken
    EXPECT_EQ(g_flushes, round);
  }
  SetDecalSpawnFlush(nullptr);
  job.Instance(0)->Reset();
}

}  // namespace
}  // namespace engine
