/*
 * Casts rays at, and drops attachments onto, bodies in a small physics world, then compares the
 * evaluated attachment transforms with frames worked out by hand. The fixture gives each test its
 * own world and a query object that points at it. The attachment calls return raw pointers, which
 * the tests adopt into references at once so that they are released.
 */
#include <gtest/gtest.h>

#include "core/entity/attachment_constants.h"
#include "core/objects/object_attachments.h"
#include "engine/log_capture.h"
#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

using namespace engine::phx;

class RayHitAttachmentTest : public testing::Test {
 protected:
  RayHitAttachmentTest() : world(WorldDesc{}, WorldVersion), query(&world) {}
  // Runs before the members are destroyed, so the bodies leave while the world and its query still
  // exist. Taking the last one each time keeps the loop correct as the list shrinks.
  ~RayHitAttachmentTest() override {
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }
  World world;
  QueryWorld query;
};

TEST_F(RayHitAttachmentTest, StaticHitsGiveAFixedFrameFacingTheNormalOrUp) {
  RayHit miss;
  EXPECT_EQ(NewAttachmentFromRayHit(miss), nullptr);

  // The box is centred at z 10 with half extents of 1, so the ray along z meets its near face at z
  // 9.
  AddStaticBox(&world, {0, 0, 10}, {1, 1, 1});
  QueryFilter filter;
  RayHit hit;
  ASSERT_TRUE(query.CastRay({0, 0, 0, 0}, {0, 0, 20, 0}, filter, &hit));
  AttachmentRef a = AttachmentRef::Adopt(NewAttachmentFromRayHit(hit));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetKind(), kFixedAttachmentKind);
  Matrix4 m;
  ASSERT_TRUE(a->Evaluate(&m));
  Vector4 n;
  const Float3 facing = hit.GetNormal(&n) ? Float3{n.x, n.y, n.z} : kAttachmentUpVector;
  EXPECT_TRUE(m.NearlyEquals(AttachmentFrame({0, 0, 9}, facing), 1e-4f));

  // A hit with a position but no normal still gives an attachment, facing up, and logs a message.
  RayHit bare;
  bare.hit = true;
  bare.position = {1, 2, 3, 0};
  LogCapture capture;
  AttachmentRef up = AttachmentRef::Adopt(NewAttachmentFromRayHit(bare));
  ASSERT_TRUE(up);
  EXPECT_TRUE(capture.Contains("normal"));
  ASSERT_TRUE(up->Evaluate(&m));
  EXPECT_TRUE(m.NearlyEquals(AttachmentFrame({1, 2, 3}, kAttachmentUpVector), 1e-5f));
}

TEST_F(RayHitAttachmentTest, SnapToGroundReplacesThePreOffsetWithTheDropOntoTheGround) {
  AddStaticPlane(&world, {0, -2, 0}, {0, 1, 0});
  AttachmentRef a = AttachmentRef::Adopt(NewFixedAttachment(Matrix4::Translation({4, 3, 1})));
  a->SetOffsetMatrix(Matrix4::Translation({0, 1, 0}), true);
  SnapToGround(a.Get(), &query);
  EXPECT_NE(a->Flags() & TransformAttachment::PreOffsetFlag, 0u);
  Matrix4 m;
  ASSERT_TRUE(a->Evaluate(&m));
  // The probe starts at the evaluated position (y 4) and the drop replaces
  // the old offset: 3 + (-2 - 4).
  EXPECT_NEAR(m.GetTranslation().y, -3.0f, 1e-4f);
  // The drop is vertical only, so x stays where the fixed transform put it.
  EXPECT_NEAR(m.GetTranslation().x, 4.0f, 1e-5f);

  // Nothing below within the probe: unchanged.
  AttachmentRef high = AttachmentRef::Adopt(NewFixedAttachment(Matrix4::Translation({0, kGroundProbeLength * 2, 0})));
  // The ground lies two probe lengths plus 2 below.
  SnapToGround(high.Get(), &query);
  EXPECT_EQ(high->Flags(), 0u);
  SnapToGround(nullptr, &query);
}

}  // namespace
}  // namespace engine
