#include "anim/animation_updaters.h"

#include <gtest/gtest.h>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"

namespace engine {
namespace {

constexpr ScriptHolderTable kNoDestroy{[](ScriptNativePart*) {}};

// A script object header with room for a native part right after it; it
// keeps a count of its own, so references never destroy it.
struct FakeScriptObject {
  ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
  ScriptNativePart part{};
  explicit FakeScriptObject(void* native) { header.InstallNativePart(&kNoDestroy, native); }
};

struct Source final : AnimationValueSource {
  bool finished = false;
  float time = 0.0f;
  bool IsFinished() override { return finished; }
  void Advance(float dt) override { time += dt; }
  float Value() override { return time * 2.0f; }
};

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

TEST_F(AnimationUpdatersTest, ADriverFeedsItsSourceIntoItsParameterUntilTheSourceFinishes) {
  Source source;
  AnimationParameter parameter;
  FakeScriptObject sourceObject(static_cast<AnimationValueSource*>(&source));
  FakeScriptObject targetObject(&parameter);
  AnimationDriver* driver = CreateAnimationDriver();
  ASSERT_NE(driver, nullptr);
  ObjectListJob* job = GetAnimationUpdater(AnimationUpdaterKind::Driver);
  RunAll(job);
  EXPECT_FALSE(parameter.IsPending()) << "empty references: skipped";
  driver->source = ScriptRef(&sourceObject.header);
  driver->target = ScriptRef(&targetObject.header);
  const float saved = FrameDeltaTime;
  FrameDeltaTime = 0.5f;
  RunAll(job);
  EXPECT_FLOAT_EQ(parameter.GetValue(), 1.0f);
  source.finished = true;
  RunAll(job);
  EXPECT_FLOAT_EQ(parameter.GetValue(), 1.0f) << "a finished source keeps the value";
  source.finished = false;
  targetObject.header.flags |= ScriptObject::DestroyedFlag;
  RunAll(job);
  EXPECT_FLOAT_EQ(parameter.GetValue(), 1.0f) << "a destroyed target is skipped";
  FrameDeltaTime = saved;
  DestroyAnimationDriver(driver);
  job->ApplyPending();
  EXPECT_EQ(job->GetCount(), 0);
  EXPECT_EQ(sourceObject.header.refCount, 1) << "the references went with the driver";
  EXPECT_EQ(targetObject.header.refCount, 1);
}

}  // namespace
}  // namespace engine
