#include "anim/animation_updaters.h"

#include "anim/animation_component.h"

#include <gtest/gtest.h>

#include "core/entity/entity_world.h"
#include "core/entity/update_timer.h"
#include "core/jobs/object_list_job.h"
#include "engine/jobs/core_job.h"

namespace engine {
namespace {

struct Counter final : AnimationUpdatable {
  int updates = 0;
  void Update() override { ++updates; }
};

int g_released = 0;
void CountRelease(void* object) {
  ++g_released;
  delete static_cast<Counter*>(object);
}

class AnimationUpdatersTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateAnimationUpdaters(&components_)); }
  void TearDown() override { DestroyAnimationUpdaters(); }
  static void RunAll(ObjectListJob* job) {
    job->ApplyPending();
    for (int32_t i = 0; i < job->GetCount(); ++i) job->RunItem(i);
  }
  ObjectListJob components_{"components", [](void*, void*) {}, nullptr};
};

TEST_F(AnimationUpdatersTest, TheSixUpdatersRunTheirObjectsAndFreeThemAfterTheRemoval) {
  for (int32_t k = 1; k <= 6; ++k) EXPECT_NE(GetAnimationUpdater(static_cast<AnimationUpdaterKind>(k)), nullptr) << k;
  EXPECT_EQ(GetAnimationUpdater(AnimationUpdaterKind::Component), &components_);
  auto* counter = new Counter();
  AddAnimationUpdatable(AnimationUpdaterKind::SubObject, counter);
  ObjectListJob* job = GetAnimationUpdater(AnimationUpdaterKind::SubObject);
  EXPECT_EQ(job->GetCount(), 0) << "posted, not yet applied";
  RunAll(job);
  EXPECT_EQ(counter->updates, 1);
  g_released = 0;
  RemoveAnimationUpdatable(AnimationUpdaterKind::SubObject, counter, &CountRelease);
  EXPECT_EQ(g_released, 0) << "freed only once the removal is applied";
  job->ApplyPending();
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(job->GetCount(), 0);
}

// The component and driver kinds are not listed by Add, but a removal
// still hands the object over: it is freed once the job applies its
// removals, as for the other kinds.
TEST_F(AnimationUpdatersTest, ComponentAndDriverRemovalsReleaseTheirObjectAfterTheRemovals) {
  for (const AnimationUpdaterKind kind : {AnimationUpdaterKind::Component, AnimationUpdaterKind::Driver}) {
    SCOPED_TRACE(static_cast<int>(kind));
    g_released = 0;
    RemoveAnimationUpdatable(kind, new Counter(), &CountRelease);
    EXPECT_EQ(g_released, 0) << "not before the job's removals";
    GetAnimationUpdater(kind)->ApplyPending();
    EXPECT_EQ(g_released, 1);
  }
}

// A probe reads its subject's and surface's world matrices, which the entity
// update writes on other workers: its instances wait for the worlds' end
// and for the small objects, while the components (which run before the
// animated entities' world, and so before that end) are not held by them.
TEST_F(AnimationUpdatersTest, ProbesRunAfterTheEntityWorldsAndTheSmallObjects) {
  const bool made = EntityWorldsEndNode == nullptr;
  ASSERT_TRUE(CreateEntityWorldNodes());
  ObjectListJob* probes = GetAnimationUpdater(AnimationUpdaterKind::Probe);
  ObjectListJob* objects = GetAnimationUpdater(AnimationUpdaterKind::Object);
  for (ObjectListJob* job : {probes, objects, &components_}) {
    job->Resize(1);
    ASSERT_EQ(job->InstanceCount(), 1);
    job->Instance(0)->Reset();
    job->ResetCounters();
  }
  EntityWorldsEndNode->Reset();
  ThreadPool queue("probe order", 0, 0, 64, -1, 0, false);
  // The probes' frame preparation adds their links.
  probes->AddFrameDependencies();
  ASSERT_TRUE(queue.Submit(probes->Instance(0)));
  ASSERT_TRUE(queue.Submit(components_.Instance(0)));
  EXPECT_EQ(queue.GetQueuedCount(), 1) << "only the components, free of the probes";
  ASSERT_TRUE(queue.Submit(EntityWorldsEndNode));
  ASSERT_TRUE(queue.WaitForNode(EntityWorldsEndNode));
  EXPECT_FALSE(probes->Instance(0)->IsCompleted()) << "still held by the small objects";
  ASSERT_TRUE(queue.Submit(objects->Instance(0)));
  ASSERT_TRUE(queue.WaitForNode(probes->Instance(0)));
  EXPECT_TRUE(objects->Instance(0)->IsCompleted());
  EXPECT_TRUE(components_.Instance(0)->IsCompleted());
  if (made) DestroyEntityWorldNodes();
}

// Entities with an update timer run their components in the entity core's
// scheduler; the components' advance reads what they wrote, so it waits for
// every instance of the scheduler as well as for the worlds' begin barrier.
TEST(AnimationComponentAdvanceTest, WaitsForTheBeginBarrierAndTheEntityScheduler) {
  const bool madePart = GetAnimationComponentPart() == nullptr;
  ASSERT_TRUE(CreateAnimationComponentPart(false));
  const bool madeNodes = EntityWorldsBeginNode == nullptr;
  ASSERT_TRUE(CreateEntityWorldNodes());
  const bool madeScheduler = GetEntityUpdateScheduler() == nullptr;
  ASSERT_TRUE(CreateEntityUpdateScheduler());
  ReplicatedJob* advance = GetAnimationComponentPart()->advanceJob;
  ReplicatedJob* scheduler = GetEntityUpdateScheduler();
  for (ReplicatedJob* job : {advance, scheduler}) {
    job->Resize(1);
    ASSERT_EQ(job->InstanceCount(), 1);
    job->Instance(0)->Reset();
    job->ResetCounters();
  }
  EntityWorldsBeginNode->Reset();
  ThreadPool queue("advance order", 0, 0, 64, -1, 0, false);
  GetAnimationComponentPart()->advanceJob->AddFrameDependencies();
  ASSERT_TRUE(queue.Submit(advance->Instance(0)));
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "held by the barrier and the scheduler";
  ASSERT_TRUE(queue.Submit(EntityWorldsBeginNode));
  ASSERT_TRUE(queue.WaitForNode(EntityWorldsBeginNode));
  EXPECT_FALSE(advance->Instance(0)->IsCompleted()) << "still held by the scheduler";
  ASSERT_TRUE(queue.Submit(scheduler->Instance(0)));
  ASSERT_TRUE(queue.WaitForNode(advance->Instance(0)));
  EXPECT_TRUE(scheduler->Instance(0)->IsCompleted());
  if (madeScheduler) {
    DestroyEntityUpdateScheduler();
  } else {
    scheduler->Resize(-1);
  }
  if (madeNodes) DestroyEntityWorldNodes();
  if (madePart) {
    DestroyAnimationComponentPart();
  } else {
    advance->Resize(-1);
  }
}

}  // namespace
}  // namespace engine
