#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "views/orbit_camera.h"
#include "engine/log_capture.h"
#include "platform/physics/physics_engine.h"
#include "script/curves/curve.h"
#include "views_fixture.h"

namespace engine {
namespace {

using viewtest::CurveObject;

bool Finite(const Matrix4& m) {
  for (const auto& row : m.m) {
    for (float v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

// A camera following a target entity at `targetAt`, 2 above it and 5 back
// at every pitch, with a box probe of 0.1 over a world of its own.
class OrbitCameraTest : public viewtest::ScriptVectorTest {
 protected:
  void SetUp() override {
    ScriptVectorTest::SetUp();
    ASSERT_TRUE(RegisterOrbitCameraModule());
    world = new phx::World(phx::WorldDesc{}, phx::WorldVersion);
    query = new phx::QueryWorld(world);
    SetOrbitCameraQueryWorld(query);
    targetEntity = Entity::Create("target");
    cameraEntity = Entity::Create("camera");
    attachment = NewEntityFollowAttachment(targetEntity);
    targetObject = new viewtest::AttachmentObject(attachment);
    camera = new OrbitCamera();
    camera->SetEntity(cameraEntity);
    camera->target = targetObject->Ref();
    camera->offsetPoint = Vec3({0, 2, 0});
    camera->probeExtents = Vec3({0.1f, 0.1f, 0.1f});
    camera->distanceAtLevel = camera->distanceAtMax = camera->distanceAtMin = 5.0f;
    camera->SetCollisionFilter(OrbitFilterName);
    MoveTarget({0, 0, 0});
    FrameDeltaTime = 0.1f;
  }
  void TearDown() override {
    delete camera;
    delete targetObject;
    TransformAttachment::Release(attachment);
    targetEntity->Release();
    cameraEntity->Release();
    SetOrbitCameraQueryWorld(nullptr);
    while (!world->bodies.empty()) world->RemoveBody(world->bodies.back());
    delete query;
    world->RemoveReference();
    UnregisterOrbitCameraModule();
    ScriptVectorTest::TearDown();
  }
  void MoveTarget(const Float3& at) {
    Matrix4 m = Matrix4::Identity();
    m.SetTranslation(at);
    targetEntity->SetWorldMatrix(m);
  }
  Float3 CameraPosition() const { return cameraEntity->WorldMatrix().GetTranslation(); }

  phx::World* world = nullptr;
  phx::QueryWorld* query = nullptr;
  Entity* targetEntity = nullptr;
  Entity* cameraEntity = nullptr;
  TransformAttachment* attachment = nullptr;
  viewtest::AttachmentObject* targetObject = nullptr;
  OrbitCamera* camera = nullptr;
};

TEST_F(OrbitCameraTest, SitsBehindAndAboveTheTarget) {
  MoveTarget({1, 0, 0});
  ASSERT_TRUE(camera->Update());
  const Float3 p = CameraPosition();
  EXPECT_NEAR(p.x, 1.0f, 1e-4f);
  EXPECT_NEAR(p.y, 2.0f, 1e-4f);
  EXPECT_NEAR(p.z, -5.0f, 1e-4f);
  EXPECT_TRUE(Finite(cameraEntity->WorldMatrix()));
  // The position for the current pitch is where the update put the camera;
  // asking for another pitch moves nothing.
  const Float3 same = camera->PositionForPitch(camera->EffectivePitch());
  EXPECT_NEAR(same.x, p.x, 1e-4f);
  EXPECT_NEAR(same.y, p.y, 1e-4f);
  EXPECT_NEAR(same.z, p.z, 1e-4f);
  const Float3 raised = camera->PositionForPitch(0.5f);
  EXPECT_GT(std::fabs(raised.y - p.y), 0.1f);
  EXPECT_EQ(camera->GetPitch(), 0.0f);
  EXPECT_NEAR(CameraPosition().y, p.y, 1e-6f);
  // Half a turn of yaw puts it on the other side.
  camera->AddAngleInput({0.0f, 3.14159265f});
  ASSERT_TRUE(camera->Update());
  EXPECT_NEAR(CameraPosition().z, 5.0f, 1e-3f);
  // Inert without an offset point or when not active.
  camera->active = false;
  EXPECT_FALSE(camera->Update());
}

TEST_F(OrbitCameraTest, PitchInputIsClampedAndYawWraps) {
  struct Case {
    Float2 input;
    float pitch, yaw;
  } cases[] = {{{5.0f, 0.0f}, OrbitMaxPitch, 0.0f},
               {{-10.0f, 0.0f}, OrbitMinPitch, 0.0f},
               {{0.0f, OrbitFullTurn + 0.5f}, 0.0f, 0.5f},
               {{0.0f, -(OrbitFullTurn + 0.5f)}, 0.0f, -0.5f}};
  for (const Case& c : cases) {
    camera->ResetAngles();
    camera->AddAngleInput(c.input);
    EXPECT_FLOAT_EQ(camera->GetPitch(), c.pitch);
    EXPECT_NEAR(camera->GetAngles().y, c.yaw, 1e-5f);
  }
}

// Values a script gives that are not finite: the angles ignore such input,
// and a distance of no finite size keeps the last matrix rather than
// writing one of NaNs; a finite distance again moves the camera on.
TEST_F(OrbitCameraTest, NonFiniteScriptValuesKeepTheCameraFinite) {
  const float nan = std::nanf("");
  ASSERT_TRUE(camera->Update());
  const Float3 before = CameraPosition();
  camera->AddAngleInput({nan, 0.5f});
  camera->AddAngleInput({0.1f, std::numeric_limits<float>::infinity()});
  EXPECT_EQ(camera->GetPitch(), 0.0f);
  EXPECT_EQ(camera->GetAngles().y, 0.0f);
  camera->distanceAtLevel = camera->distanceAtMax = camera->distanceAtMin = nan;
  EXPECT_FALSE(camera->Update());
  EXPECT_TRUE(Finite(cameraEntity->WorldMatrix()));
  EXPECT_NEAR(CameraPosition().z, before.z, 1e-5f);
  EXPECT_TRUE(std::isfinite(camera->distanceFactor));
  EXPECT_TRUE(std::isfinite(camera->blendFactor));
  camera->distanceAtLevel = camera->distanceAtMax = camera->distanceAtMin = 3.0f;
  MoveTarget({0, 0, 1});
  ASSERT_TRUE(camera->Update());
  EXPECT_NEAR(CameraPosition().z, -2.0f, 1e-3f);
}

TEST_F(OrbitCameraTest, DistanceIsASmoothstepOverThePitch) {
  camera->distanceAtMin = 2.0f;
  camera->distanceAtLevel = 5.0f;
  camera->distanceAtMax = 9.0f;
  struct Case {
    float pitch, distance;
  } cases[] = {{OrbitMinPitch - 1.0f, 2.0f}, {OrbitMinPitch, 2.0f},       {0.5f * OrbitMinPitch, 3.5f},
               {0.0f, 5.0f},                 {0.5f * OrbitMaxPitch, 7.0f}, {OrbitMaxPitch, 9.0f},
               {OrbitMaxPitch + 1.0f, 9.0f}};
  for (const Case& c : cases) EXPECT_NEAR(camera->DistanceForPitch(c.pitch), c.distance, 1e-5f) << c.pitch;
}

TEST_F(OrbitCameraTest, BlockedViewPullsInAtOnceAndSpringsBackAfterTheDelay) {
  // A wall halfway along the line from the target to the ideal camera point.
  phx::Body* wall = phx::AddStaticBox(world, {0, 1, -2.5f}, {2, 2, 0.2f});
  Curve spring;
  spring.AddKey(0.0f, 2.0f);
  spring.AddKey(1.0f, 2.0f);
  CurveObject springObject(&spring);
  camera->springCurve = springObject.Ref();
  camera->springDelay = 0.35f;
  ASSERT_TRUE(camera->Update());
  const float pulled = camera->distanceFactor;
  EXPECT_LT(pulled, 0.6f);
  EXPECT_GT(pulled, 0.3f);
  EXPECT_NEAR(camera->blendFactor, pulled, 1e-3f);  // a right angle at the offset point
  EXPECT_GT(CameraPosition().z, -5.0f * 0.6f);

  world->RemoveBody(wall);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(camera->Update());
    EXPECT_EQ(camera->distanceFactor, pulled) << i;  // waits out the delay
  }
  float previous = pulled;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(camera->Update());
    EXPECT_GE(camera->distanceFactor, previous);
    EXPECT_LE(camera->distanceFactor, 1.0f);
    previous = camera->distanceFactor;
  }
  EXPECT_GT(previous, 0.95f);
  camera->springCurve.Reset();
}

TEST_F(OrbitCameraTest, NoSpringCurveOrNoFilterTakesTheProbeAtOnce) {
  phx::Body* wall = phx::AddStaticBox(world, {0, 1, -2.5f}, {2, 2, 0.2f});
  ASSERT_TRUE(camera->Update());
  EXPECT_LT(camera->distanceFactor, 0.6f);
  world->RemoveBody(wall);
  ASSERT_TRUE(camera->Update());
  EXPECT_EQ(camera->distanceFactor, 1.0f);
  phx::AddStaticBox(world, {0, 1, -2.5f}, {2, 2, 0.2f});
  camera->SetCollisionFilter("no such filter");  // no default maker: no filter, no probe
  ASSERT_TRUE(camera->Update());
  EXPECT_EQ(camera->distanceFactor, 1.0f);
  EXPECT_EQ(camera->GetCollisionFilterName().View(), "no such filter");
}

TEST_F(OrbitCameraTest, PointsOnOneLineGiveFiniteFactors) {
  // Offset and look point coincide: the triangle of the probe degenerates.
  camera->offsetPoint = Vec3({0, 0, 0});
  camera->sweepMode = false;
  camera->probeRadius = 0.1f;
  phx::AddStaticBox(world, {0, 0, -2.5f}, {2, 2, 0.2f});
  ASSERT_TRUE(camera->Update());
  EXPECT_TRUE(std::isfinite(camera->distanceFactor));
  EXPECT_TRUE(std::isfinite(camera->blendFactor));
  EXPECT_TRUE(Finite(cameraEntity->WorldMatrix()));
  EXPECT_GT(CameraPosition().z, -5.0f);
}

TEST_F(OrbitCameraTest, HeightLagFollowsTheTargetSpeedFromTheLimit) {
  Curve lag;
  lag.AddKey(0.0f, 2.0f);
  lag.AddKey(10.0f, 2.0f);
  CurveObject lagObject(&lag);
  camera->heightLagCurve = lagObject.Ref();
  struct Case {
    float limit, cameraHeight;
  } cases[] = {{0.0f, 3.0f},     // from the limit on: the target's own vertical speed
               {100.0f, 2.2f}};  // below it: the curve's rate of 2 per second
  for (const Case& c : cases) {
    camera->heightLagLimit = c.limit;
    camera->lastPivotKnown = camera->lastTargetKnown = false;
    MoveTarget({0, 0, 0});
    ASSERT_TRUE(camera->Update());
    MoveTarget({0, 1, 0});
    ASSERT_TRUE(camera->Update());
    EXPECT_NEAR(CameraPosition().y, c.cameraHeight, 1e-4f) << c.limit;
  }
  camera->heightLagCurve.Reset();
}

TEST_F(OrbitCameraTest, SolveModeWritesOneMatrixPerFrame) {
  camera->lookAtSolve = true;
  camera->lookAtPoint = Vec3({0, 0, 10});
  const int32_t before = camera->matricesWritten;
  ASSERT_TRUE(camera->Update());
  EXPECT_EQ(camera->matricesWritten, before + 1);
  EXPECT_TRUE(Finite(cameraEntity->WorldMatrix()));
  // The solve turned the camera toward the point: forward along +z and down.
  const Matrix4& m = cameraEntity->WorldMatrix();
  EXPECT_GT(m.m[2][2], 0.9f);
}

TEST_F(OrbitCameraTest, FollowRotationSurvivesAFrameWithoutTime) {
  Curve follow;
  follow.AddKey(0.0f, 0.0f, 0.0f);
  follow.AddKey(10.0f, 0.5f, 0.4f);
  CurveObject followObject(&follow);
  camera->yawFollowCurve = followObject.Ref();
  camera->pitchFollowCurve = followObject.Ref();
  camera->followRotation = true;
  ASSERT_TRUE(camera->Update());
  MoveTarget({3, 0, 0});
  ASSERT_TRUE(camera->Update());
  EXPECT_NE(camera->follow.current.x, 0.0f);  // turned with the sideways motion
  FrameDeltaTime = 0.0f;
  MoveTarget({6, 0, 0});
  ASSERT_TRUE(camera->Update());
  EXPECT_TRUE(std::isfinite(camera->follow.current.x));
  EXPECT_TRUE(Finite(cameraEntity->WorldMatrix()));
  // Switched off, the follow state restarts.
  camera->followRotation = false;
  ASSERT_TRUE(camera->Update());
  EXPECT_EQ(camera->follow.current.x, 0.0f);
  EXPECT_TRUE(camera->follow.restart);
  // A reset of the follow state zeroes both sets of angles and restarts it.
  camera->follow.current = {0.3f, 0.0f, 0.2f};
  camera->follow.previous = {0.1f, 0.0f, 0.1f};
  camera->follow.restart = false;
  camera->ResetFollow();
  EXPECT_EQ(camera->follow.current.x, 0.0f);
  EXPECT_EQ(camera->follow.current.z, 0.0f);
  EXPECT_EQ(camera->follow.previous.x, 0.0f);
  EXPECT_TRUE(camera->follow.restart);
  camera->yawFollowCurve.Reset();
  camera->pitchFollowCurve.Reset();
}

TEST_F(OrbitCameraTest, AimingAtAMissingOrTooClosePointIsAnError) {
  LogCapture log;
  Float2 angles;
  EXPECT_FALSE(camera->AimAnglesTo(ScriptRef(), &angles));
  EXPECT_EQ(vm.ErrorCount(), 1);
  // The camera's own position.
  ASSERT_TRUE(camera->Update());
  ScriptRef out;
  camera->AimAnglesTo(Vec3(CameraPosition()), &out);
  EXPECT_FALSE(out);
  EXPECT_EQ(vm.ErrorCount(), 2);
  EXPECT_TRUE(log.Contains("too close"));
  // A point straight ahead and level with the camera: no yaw change.
  ASSERT_TRUE(camera->AimAnglesTo(Vec3({0, 2, 20}), &angles));
  EXPECT_NEAR(angles.y, 0.0f, 1e-3f);
  EXPECT_TRUE(std::isfinite(angles.x));
  EXPECT_EQ(vm.ErrorCount(), 2);
}

TEST_F(OrbitCameraTest, TargetOfAnotherKindIsNoTarget) {
  // An object whose native part is not an attachment is not read as one.
  Curve notAnAttachment;
  CurveObject foreign(&notAnAttachment);
  camera->target = foreign.Ref();
  EXPECT_FALSE(camera->Update());
  EXPECT_EQ(camera->GetTargetPosition().x, 0.0f);
  camera->target = targetObject->Ref();
  EXPECT_TRUE(camera->Update());
}

TEST_F(OrbitCameraTest, TargetWithoutAValidAttachmentLeavesTheMatrix) {
  targetObject->header.flags |= ScriptObject::DestroyedFlag;
  Matrix4 before = cameraEntity->WorldMatrix();
  EXPECT_FALSE(camera->Update());
  EXPECT_TRUE(cameraEntity->WorldMatrix().NearlyEquals(before, 1e-6f));
  EXPECT_EQ(camera->GetTargetPosition().x, 0.0f);
  targetObject->header.flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
}

}  // namespace
}  // namespace engine
