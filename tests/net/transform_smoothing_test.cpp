/*
 * Drives the position and rotation smoothers by hand, then the receiver that runs them, and checks
 * what is corrected, what snaps and who is told. The smoother tests write a target and the pending
 * flag, step with Update, and read back the error and current value. The receiver tests feed
 * OnSnapshot, set hasReceived themselves, and pass a transform report to OnTransformChanged, which
 * steps by the global FrameDeltaTime. The last test needs no entity and records the switch
 * callbacks in a subclass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "net/replication/smoothers.h"
#include "net/replication/transform_receiver.h"
#include "tests/core/entity_script_support.h"

namespace engine {
namespace {

// The frame delta the smoothing receiver steps by, for one scope.
struct FrameTimeScope {
  // The initialiser saves the old delta before the body overwrites it; the reverse order would
  // lose it.
  explicit FrameTimeScope(float dt) : previous(FrameDeltaTime) { FrameDeltaTime = dt; }
  ~FrameTimeScope() { FrameDeltaTime = previous; }
  float previous;
};

TEST(SmootherTest, PositionCasesFollowTheirThresholdsAndCurves) {
  // {case, curve (null: none), snap, snap horizontal, min correction, start error, target, dt, frames,
  //  expected error length after, expected snapped}
  const SmoothingCurve minOnly{0, 10, 0, 0, 2, 2};
  // At 60 Hz a rate of 60 gives 60 x 1/60 = 1, the whole error in one frame.
  const SmoothingCurve fast{0, 10, 60, 60, 0, 0};
  // Both breakpoints are 5, so the rate jumps from 1 to 30 there instead of ramping. The case's
  // target has no velocity and gets rate 1: 10 x 1 x 0.5 = 5 is applied and 5 remains.
  const SmoothingCurve step{5, 5, 1, 30, 0, 0};
  struct Case {
    const char* name;
    const SmoothingCurve* curve;
    float snap, snapHorizontal, minCorrection;
    Float3 previousError, target;
    float dt;
    int frames;
    float errorAfter;
    bool snapped;
  };
  // The horizontal snap case moves 2.5 on both x and z: neither alone passes 3, but their length
  // of about 3.54 does. The next case moves 5 straight up, so only the full distance of 4 can
  // trigger it.
  const Case cases[] = {
      {"below the minimum keeps the previous error", &minOnly, 100, 100, 0.5f, {0, 1, 0}, {0.1f, 0, 0}, 0, 0, 1,
       false},
      {"horizontal snap within the full distance", &fast, 100, 3, 0, {}, {2.5f, 0, 2.5f}, 1 / 60.f, 1, 0, true},
      {"beyond the snap distance", &fast, 4, 100, 0, {}, {0, 5, 0}, 1 / 60.f, 1, 0, true},
      {"minimum speed only: 2 x 0.5 per frame", &minOnly, 100, 100, 0, {}, {3, 0, 0}, 0.5f, 2, 1, false},
      {"minimum speed only: the rest whole", &minOnly, 100, 100, 0, {}, {3, 0, 0}, 0.5f, 3, 0, false},
      {"rate 60 at 60 Hz applies all in one frame", &fast, 100, 100, 0, {}, {3, 0, 0}, 1 / 60.f, 1, 0, false},
      {"no curve applies the whole error", nullptr, 100, 100, 0, {}, {3, 0, 0}, 1 / 60.f, 1, 0, false},
      {"step curve below its breakpoint uses the low rate", &step, 100, 100, 0, {}, {10, 0, 0}, 0.5f, 1, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurveLink link;
    // A null curve still goes in through a valid link; the rotation test covers the null link.
    link.native = c.curve;
    PositionSmoother smoother(&c.snap, &c.snapHorizontal, &c.minCorrection, &link);
    smoother.error = c.previousError;
    smoother.target = c.target;
    smoother.pending = 1;
    if (c.frames == 0) {
      // Evaluating without a frame step shows the error before any correction can shrink it: the
      // 0.1 offset is under the 0.5 minimum, so the old length of 1 stays.
      smoother.Evaluate();
    } else {
      for (int i = 0; i < c.frames; ++i) {
        smoother.Update(c.dt);
        // The first frame is the one that meets the full error, so the snap is judged there.
        if (i == 0) {
          EXPECT_EQ(smoother.snapped != 0, c.snapped);
        }
      }
    }
    EXPECT_NEAR(Length(smoother.error), c.errorAfter, 1e-4f);
    // Only a fully corrected error puts the current position on the target.
    if (c.frames > 0 && c.errorAfter == 0) {
      EXPECT_NEAR(Distance(smoother.current, c.target), 0, 1e-4f);
    }
  }
  // A speed exactly on the shared breakpoint still takes the low value.
  EXPECT_EQ(MapBySpeed(5, 5, 5, 1, 30), 1);
  EXPECT_EQ(MapBySpeed(5.01f, 5, 5, 1, 30), 30);
  // 7.5 lies halfway between 5 and 10, so the result is halfway between 1 and 3 whichever
  // breakpoint comes first.
  EXPECT_EQ(MapBySpeed(7.5f, 10, 5, 3, 1), 2);  // swapped breakpoints
}

TEST(SmootherTest, RotationTakesTheShortWayAndSnapsBeyondItsAngle) {
  const float snap = 200, minAngle = 0;
  const SmoothingCurve half{0, 10, 0, 0, 0, 0};
  CurveLink link;
  link.native = &half;
  RotationSmoother smoother(&snap, &minAngle, &link);
  // 270 degrees about y is corrected as 90 degrees about -y.
  smoother.target = Quaternion::FromAxisAngle({0, 1, 0}, 270 * kDegreesToRadians);
  smoother.ComputeError();
  EXPECT_NEAR(2 * std::acos(smoother.error.w) * kRadiansToDegrees, 90, 1e-3f);
  EXPECT_LT(smoother.error.y, 0);
  // Nothing has been applied yet, so the error equals the whole target orientation, though it is
  // expressed as the opposite, shorter turn.
  EXPECT_TRUE(Quaternion::NearlyEquals(smoother.error, smoother.target, 1e-5f));

  // The 30 degree target exceeds this limit and snaps; the 10 degree one further down stays under
  // it.
  const float smallSnap = 20;
  RotationSmoother snapper(&smallSnap, &minAngle, nullptr);
  snapper.target = Quaternion::FromAxisAngle({1, 0, 0}, 30 * kDegreesToRadians);
  snapper.pending = 1;
  snapper.Update(1 / 60.f);
  EXPECT_EQ(snapper.snapped, 1);
  EXPECT_TRUE(Quaternion::NearlyEquals(snapper.current, snapper.target, 1e-5f));

  // Without a curve a small error is applied at once, and the angular
  // velocity follows the target.
  RotationSmoother plain(&smallSnap, &minAngle, nullptr);
  plain.target = Quaternion::FromAxisAngle({0, 0, 1}, 10 * kDegreesToRadians);
  plain.targetAngularVelocity = {0, 0, 5};
  plain.pending = 1;
  plain.Update(0.5f);
  EXPECT_EQ(plain.snapped, 0);
  EXPECT_TRUE(Quaternion::NearlyEquals(plain.current, plain.target, 1e-5f));
  // 10 degrees corrected in 0.5 s is 20 degrees per second; the target's own 5 is not part of this
  // figure.
  EXPECT_NEAR(plain.correctionAngularVelocity.z, 20, 1e-2f);
}

class SmoothingReceiverTest : public ::testing::Test {
 protected:
  SmoothingReceiverTest() {
    entity_ = Entity::Create("remote");
    receiver_.SetEntity(entity_);
    receiver_.settings.native = &settings_;
  }
  ~SmoothingReceiverTest() override {
    // The receiver is a member and outlives this body, so it must let go of the entity before the
    // reference is released.
    receiver_.Detach();
    entity_->Release();
  }
  // The entity reports a new world matrix.
  TransformChange Changed(const Matrix4& world) {
    TransformChange change{};
    // The returned change points into this member, so its matrices stay readable only until the
    // next call overwrites them.
    matrix_ = world;
    change.newWorld = &matrix_;
    change.oldWorld = &matrix_;
    receiver_.OnTransformChanged(&change);
    return change;
  }

  Entity* entity_ = nullptr;
  // Declared before the receiver, so it is destroyed after the receiver that points to it.
  TransformReplicationSettings settings_;
  SmoothingTransformReceiver receiver_;
  Matrix4 matrix_;
};

TEST_F(SmoothingReceiverTest, NothingMovesBeforeTheFirstMessageOrWithoutSmoothers) {
  entity_->SetWorldMatrix(Matrix4::Translation({1, 2, 3}));
  Changed(Matrix4::Translation({1, 2, 3}));
  EXPECT_FLOAT_EQ(entity_->WorldMatrix().GetTranslation().x, 1);
  // Received, but no smoothers yet: targets wait, the entity keeps itself.
  receiver_.OnSnapshot(0, 255, {9, 9, 9}, Quaternion::Identity(), {}, {});
  // OnSnapshot is called directly here, without a message being read, so the test marks the first
  // message as received itself.
  receiver_.hasReceived = 1;
  FrameTimeScope frame(1 / 60.f);
  Changed(Matrix4::Translation({1, 2, 3}));
  EXPECT_FLOAT_EQ(entity_->WorldMatrix().GetTranslation().x, 1);
}

TEST_F(SmoothingReceiverTest, ASnapSetsTheTeleportByteAndQueuesOneNotification) {
  EntityScriptFixture script;
  FrameTimeScope frame(1 / 60.f);
  receiver_.snapDistance = 5;
  receiver_.snapHorizontalDistance = 100;
  receiver_.CreateSmoothers();
  receiver_.OnSnapshot(0, 255, {20, 0, 0}, Quaternion::Identity(), {}, {});
  receiver_.hasReceived = 1;
  const TransformChange change = Changed(Matrix4::Identity());
  // The receiver writes the flag into the caller's change, which is why the helper returns it.
  EXPECT_EQ(change.reserved, 1);
  EXPECT_FLOAT_EQ(entity_->WorldMatrix().GetTranslation().x, 20);
  EXPECT_EQ(script.vm.EventQueue().PendingCount(), 1);
  // The next update does not snap again.
  const TransformChange next = Changed(entity_->WorldMatrix());
  EXPECT_EQ(next.reserved, 0);
  EXPECT_EQ(script.vm.EventQueue().PendingCount(), 1);
  // The event is never dispatched here, so it is dropped while the VM and the entity still exist.
  script.vm.EventQueue().Clear();
}

TEST_F(SmoothingReceiverTest, VelocityObjectsAreLeftAloneWhilePositionIsNotApplied) {
  EntityScriptFixture script;
  // The velocity object belongs to this test's VM: the fixture's receiver
  // drops it before the VM goes, however the test ends.
  struct DropRef {
    ScriptRef* ref;
    // Locals are destroyed in reverse order, so this runs before the script fixture declared above
    // it.
    ~DropRef() { ref->Reset(); }
  } drop{&receiver_.velocityRef};
  FrameTimeScope frame(1 / 60.f);
  receiver_.velocityRef = script.Vector({7, 7, 7});
  receiver_.snapDistance = receiver_.snapHorizontalDistance = 100;
  receiver_.CreateSmoothers();
  receiver_.SetApplyPosition(false);
  receiver_.OnSnapshot(0, 255, {1, 0, 0}, Quaternion::Identity(), {3, 0, 0}, {});
  receiver_.hasReceived = 1;
  Changed(Matrix4::Identity());
  EXPECT_FLOAT_EQ(script.ReadVector(receiver_.velocityRef).x, 7);
  receiver_.SetApplyPosition(true);
  Changed(Matrix4::Identity());
  EXPECT_FLOAT_EQ(script.ReadVector(receiver_.velocityRef).x, 3);  // the target's velocity
}

// Rotation being switched on is not recorded, so enabling both parts leaves just the position
// entry.
class NotifyingReceiver : public TransformReceiver {
 public:
  void OnPositionEnabled() override { calls.push_back("position on"); }
  void OnPositionDisabled() override { calls.push_back("position off"); }
  void OnRotationDisabled() override { calls.push_back("rotation off"); }
  std::vector<std::string> calls;
};

TEST(TransformReceiverSwitchesTest, EnableSwitchesNotifyOnChangesOnly) {
  NotifyingReceiver r;
  // Both parts start switched on, so disabling reports each of them, position first.
  r.SetEnabled(false);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"position off", "rotation off"}));
  r.calls.clear();
  r.SetEnabled(true);
  EXPECT_EQ(r.calls, std::vector<std::string>{"position on"});
  EXPECT_TRUE(r.IsEnabled());
  r.calls.clear();
  r.SetApplyRotation(true);
  r.SetApplyPosition(true);
  EXPECT_TRUE(r.calls.empty());
  r.SetApplyRotation(false);
  EXPECT_EQ(r.calls, std::vector<std::string>{"rotation off"});
  // Position is still applied here: the receiver counts as enabled only with both parts on.
  EXPECT_FALSE(r.IsEnabled());
}

}  // namespace
}  // namespace engine
