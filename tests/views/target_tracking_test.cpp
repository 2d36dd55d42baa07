#include "views/target_tracking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "engine/log.h"
#include "views_fixture.h"

namespace engine {
namespace {

// An entity with a node attachment object that follows it (the object goes
// first, then the attachment and the entity).
struct Spot {
  struct Owned {
    Entity* entity = Entity::Create("spot");
    TransformAttachment* attachment = NewEntityFollowAttachment(entity);
    ~Owned() {
      TransformAttachment::Release(attachment);
      entity->Release();
    }
  };
  Owned owned;
  viewtest::AttachmentObject object{owned.attachment};
  explicit Spot(const Float3& at) { MoveTo(at); }
  void MoveTo(const Float3& at) {
    Matrix4 m = Matrix4::Identity();
    m.SetTranslation(at);
    owned.entity->SetWorldMatrix(m);
  }
  ScriptRef Ref() { return object.Ref(); }
};

// An owner object of a target (selections are compared by it).
struct OwnerObject {
  ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
  ScriptRef Ref() { return ScriptRef(&header); }
};

// A tracker at the origin looking down +z, one wide zone, with its job and
// a world of its own for the sight casts.
class TargetTrackingTest : public viewtest::ScriptVectorTest {
 protected:
  void SetUp() override {
    ScriptVectorTest::SetUp();
    logLimit_ = GetLogLevelLimit();
    SetLogLevelLimit(6);
    ASSERT_TRUE(TargetTrackerModule::Init());
    world = new phx::World(phx::WorldDesc{}, phx::WorldVersion);
    query = new phx::QueryWorld(world);
    SetTargetTrackerQueryWorld(query);
    tracker = std::make_unique<TargetTracker>();
    ASSERT_TRUE(tracker->SetViewSource(view.Ref()));
    tracker->zones[0] = {30.0f, 100.0f, 90.0f, 0.0f};
    FrameDeltaTime = 0.5f;
  }
  void TearDown() override {
    tracker.reset();
    targets.clear();
    spots.clear();
    SetTargetTrackerQueryWorld(nullptr);
    while (!world->bodies.empty()) world->RemoveBody(world->bodies.back());
    delete query;
    world->RemoveReference();
    TargetTrackerModule::Shutdown();
    vm.ClearError();
    SetLogLevelLimit(logLimit_);
    ScriptVectorTest::TearDown();
  }
  // A listed target at `a` (and `b` when given), with an owner of its own.
  TrackerTarget* AddTarget(const Float3& a, const Float3* b = nullptr, float radius = 0.5f) {
    spots.push_back(std::make_unique<Spot>(a));
    auto* t = new TrackerTarget();
    t->SetEndpointA(spots.back()->Ref());
    if (b != nullptr) {
      spots.push_back(std::make_unique<Spot>(*b));
      t->SetEndpointB(spots.back()->Ref());
    }
    t->radius = radius;
    owners.push_back(std::make_unique<OwnerObject>());
    t->owner = owners.back()->Ref();
    EXPECT_TRUE(tracker->AddTarget(t));
    targets.push_back(t);
    TrackerTarget::Release(t);  // the tracker's count keeps it
    return t;
  }
  // One frame as the job runs it.
  void Frame() {
    TargetTrackerJob* job = GetTargetTrackerJob();
    job->PrepareFrame();
    for (int32_t i = 0; i < job->GetCount(); ++i) job->RunItem(i);
  }

  Spot view{{0, 0, 0}};
  phx::World* world = nullptr;
  phx::QueryWorld* query = nullptr;
  std::unique_ptr<TargetTracker> tracker;
  std::vector<std::unique_ptr<Spot>> spots;
  std::vector<std::unique_ptr<OwnerObject>> owners;
  std::vector<TrackerTarget*> targets;

 private:
  uint32_t logLimit_ = 0;
};

TEST(ZoneFactorTest, RampPlateauBlendAndInversion) {
  struct Case {
    float x, rampEnd, c, d, expected;
  };
  const Case cases[] = {
      {1.0f, 4.0f, 10.0f, 20.0f, 0.25f},  // on the ramp: x / rampEnd
      {-3.0f, 4.0f, 10.0f, 20.0f, 0.0f},  // raised to 0 first
      {0.5f, 0.0f, 10.0f, 20.0f, 1.0f},   // no ramp: inside
      {8.0f, 4.0f, 10.0f, 20.0f, 1.0f},   // up to c
      {15.0f, 4.0f, 10.0f, 20.0f, 0.5f},  // the blend
      {25.0f, 4.0f, 10.0f, 20.0f, 0.0f},  // past d
      {8.0f, 4.0f, 20.0f, 10.0f, 0.0f},   // d below c: inverted
      {15.0f, 4.0f, 20.0f, 10.0f, 0.5f},
      {25.0f, 4.0f, 20.0f, 10.0f, 1.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ZoneFactor(c.x, c.rampEnd, c.c, c.d), c.expected) << c.x;
}

TEST(LeadRatesTest, TurnRatesAndNoneStraightAbove) {
  const Float2 above = ComputeLeadRates({0, 10, 0}, {0, 0, 0}, {3, 1, 2});
  EXPECT_EQ(above.x, 0.0f);
  EXPECT_EQ(above.y, 0.0f);
  // A target 10 ahead moving sideways at 1: the line of sight turns at 0.1.
  const Float2 side = ComputeLeadRates({0, 0, 10}, {0, 0, 0}, {1, 0, 0});
  EXPECT_FLOAT_EQ(side.x, -0.1f);
  EXPECT_FLOAT_EQ(side.y, 0.0f);
  const Float2 rising = ComputeLeadRates({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  EXPECT_FLOAT_EQ(rising.y, 0.1f);
}

TEST_F(TargetTrackingTest, WithinTheTieToleranceTheNearerIsSelected) {
  AddTarget({0, 0, 20});
  TrackerTarget* nearer = AddTarget({0.05f, 0, 10});
  AddTarget({0, 0, -5});   // behind
  AddTarget({0, 0, 200});  // beyond the range
  AddTarget({30, 0, 10});  // outside the cone
  Frame();
  EXPECT_EQ(tracker->Selected(), nearer);
  EXPECT_GT(tracker->scores[0], 0.0f);
  EXPECT_NE(tracker->scores[0], SelectionNone);
}

TEST_F(TargetTrackingTest, ClosestAndAimPointsOfPointsAndCapsules) {
  TrackerTarget* point = AddTarget({1, 0, 10}, nullptr, 0.5f);
  Frame();
  ASSERT_EQ(tracker->Selected(), point);
  EXPECT_TRUE(NearlyEqual(tracker->closestPoint, {1, 0, 10}, 1e-5f));
  EXPECT_TRUE(NearlyEqual(tracker->aimPoint, {0.5f, 0, 10}, 1e-5f)) << "pulled in by the radius";

  tracker->RemoveTarget(point);
  const Float3 b{5, 1, 10};
  TrackerTarget* capsule = AddTarget({-5, 1, 10}, &b, 2.0f);
  Frame();
  ASSERT_EQ(tracker->Selected(), capsule);
  EXPECT_TRUE(NearlyEqual(tracker->closestPoint, {0, 1, 10}, 1e-5f));
  EXPECT_TRUE(NearlyEqual(tracker->aimPoint, {0, 0, 10}, 1e-5f)) << "the ray crosses the capsule";
}

TEST_F(TargetTrackingTest, ALockHoldsThePreviousThenSwitchesAndALostOneIsReplacedAtOnce) {
  tracker->lockTime = 2.0f;
  TrackerTarget* first = AddTarget({5, 0, 20});
  Frame();
  ASSERT_EQ(tracker->Selected(), first);
  TrackerTarget* better = AddTarget({0, 0, 10});
  for (int frame = 1; frame <= 4; ++frame) {
    Frame();
    EXPECT_EQ(tracker->Selected(), first) << frame;
    EXPECT_FLOAT_EQ(tracker->lockTimer, 0.5f * static_cast<float>(frame));
  }
  Frame();
  EXPECT_EQ(tracker->Selected(), better);
  EXPECT_EQ(tracker->lockTimer, 0.0f);

  // The held one leaves the candidates: the best stands at once.
  TrackerTarget* third = AddTarget({0.5f, 0, 4});
  (void)third;
  Frame();
  EXPECT_EQ(tracker->Selected(), better);
  spots[0]->MoveTo({0, 0, -50});
  spots[1]->MoveTo({0, 0, -50});  // `better` goes behind the view
  Frame();
  EXPECT_EQ(tracker->Selected(), third);
  EXPECT_EQ(tracker->lockTimer, 0.0f);
}

TEST_F(TargetTrackingTest, NoVisibleCandidateEmptiesTheSelection) {
  AddTarget({0, 0, 10});
  Frame();
  ASSERT_NE(tracker->Selected(), nullptr);
  phx::AddStaticBox(world, {0, 0, 5}, {3, 3, 0.2f});
  Frame();
  EXPECT_EQ(tracker->Selected(), nullptr);
  for (float s : tracker->scores) EXPECT_FLOAT_EQ(s, SelectionNone);
  EXPECT_TRUE(NearlyEqual(tracker->aimPoint, {0, 0, 0}, 1e-6f));
  EXPECT_EQ(tracker->leadRates.x, 0.0f);
}

TEST_F(TargetTrackingTest, ListChangesAndViewSourceErrors) {
  TrackerTarget* t = AddTarget({0, 0, 10});
  EXPECT_FALSE(tracker->AddTarget(t));
  EXPECT_NE(vm.GetError().code, 0);
  EXPECT_EQ(tracker->TargetCount(), 1);
  vm.ClearError();
  auto* absent = new TrackerTarget();
  EXPECT_TRUE(tracker->RemoveTarget(absent));
  EXPECT_EQ(vm.GetError().code, 0);
  EXPECT_EQ(tracker->TargetCount(), 1);
  TrackerTarget::Release(absent);
  EXPECT_FALSE(tracker->AddTarget(nullptr));
  vm.ClearError();
  EXPECT_FALSE(tracker->SetViewSource(ScriptRef()));
  EXPECT_NE(vm.GetError().code, 0);
  EXPECT_TRUE(tracker->viewSource) << "the tracker is unchanged";
}

TEST_F(TargetTrackingTest, ScriptsChangeTheTargetsWhileTheJobRunsTheTracker) {
  // The job's preparation and update read the target list on a worker
  // while the script thread adds and removes targets (the last count of a
  // removed one goes with it).
  TrackerTarget* kept = AddTarget({0, 0, 10});
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!done.load()) Frame();
  });
  for (int32_t i = 0; i < 300; ++i) {
    TrackerTarget* t = AddTarget({static_cast<float>(i % 5), 0.0f, 20.0f});
    EXPECT_TRUE(tracker->Lists(t));
    EXPECT_TRUE(tracker->RemoveTarget(t));
    targets.pop_back();  // freed with the tracker's count
  }
  done = true;
  worker.join();
  EXPECT_EQ(tracker->TargetCount(), 1);
  EXPECT_TRUE(tracker->Lists(kept));
  Frame();
  EXPECT_EQ(tracker->Selected(), kept);
}

TEST_F(TargetTrackingTest, MotionStartsAtZeroAdvancesOncePerFrameAndSkipsPausedFrames) {
  TrackerTarget* shared = AddTarget({0, 0, 10});
  auto second = std::make_unique<TargetTracker>();
  ASSERT_TRUE(second->SetViewSource(view.Ref()));
  ASSERT_TRUE(second->AddTarget(shared));
  Frame();
  EXPECT_TRUE(NearlyEqual(shared->velocity, {0, 0, 0}, 1e-6f));
  EXPECT_TRUE(NearlyEqual(tracker->viewVelocity, {0, 0, 0}, 1e-6f));
  spots[0]->MoveTo({1, 0, 10});
  view.MoveTo({0, 0, 1});
  Frame();  // listed twice, advanced once: 1 over 0.5 s
  EXPECT_TRUE(NearlyEqual(shared->velocity, {2, 0, 0}, 1e-5f));
  EXPECT_TRUE(NearlyEqual(tracker->viewVelocity, {0, 0, 2}, 1e-5f));
  EXPECT_NE(tracker->leadRates.x, 0.0f);

  // A paused frame: no motion, the previous position kept.
  FrameDeltaTime = 0.0f;
  spots[0]->MoveTo({2, 0, 10});
  Frame();
  EXPECT_TRUE(NearlyEqual(shared->velocity, {0, 0, 0}, 1e-6f));
  FrameDeltaTime = 0.5f;
  Frame();
  EXPECT_TRUE(NearlyEqual(shared->velocity, {2, 0, 0}, 1e-5f)) << "measured from before the pause";

  // A new view source restarts the estimate.
  Spot other{{0, 0, 3}};
  ASSERT_TRUE(tracker->SetViewSource(other.Ref()));
  Frame();
  EXPECT_TRUE(NearlyEqual(tracker->viewVelocity, {0, 0, 0}, 1e-6f));
  // A freed tracker leaves the job at once, not at the next apply.
  const void* freed = second.get();
  ASSERT_GE(GetTargetTrackerJob()->IndexOf(freed), 0);
  second.reset();
  EXPECT_EQ(GetTargetTrackerJob()->IndexOf(freed), -1);
  tracker->SetViewSource(view.Ref());
}

}  // namespace
}  // namespace engine
