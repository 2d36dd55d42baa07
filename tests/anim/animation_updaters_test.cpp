#include "anim/animation_updaters.h"

#include <gtest/gtest.h>

#include "core/jobs/object_list_job.h"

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

}  // namespace
}  // namespace engine
