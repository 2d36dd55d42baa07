/*
 * Covers two separate lookups around collision. The first group measures points against capsules,
 * pushes them out to the surface and picks one collider from a list; a contact's distance is the
 * depth on a hit and the gap on a miss. The second group casts a ray at a box and reads the
 * surface name from the first source that has one: the body's collider, then its node's
 * properties, then the surface table.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gameobjects/bones/bone_collider.h"
#include "physics/hit_surface.h"
#include "platform/physics/physics_engine.h"
#include "script/utility/hit_record.h"

namespace engine {
namespace {

// A table of two surfaces, "stone" and "grass".
EngineString TwoSurfaces(uint32_t entry) {
  static const char* const names[] = {"stone", "grass"};
  return entry < 2 ? EngineString(names[entry]) : EngineString();
}

// The smallest collider the tests need: fixed ends and radius, with Test and Resolve inherited
// from Collider.
class SegmentCollider final : public Collider {
 public:
  SegmentCollider(Float3 a, Float3 b, float r) : a_(a), b_(b), r_(r) {}
  Float3 SegmentStart() const override { return a_; }
  Float3 SegmentEnd() const override { return b_; }
  float Radius() const override { return r_; }

 private:
  Float3 a_, b_;
  float r_;
};

TEST(BoneColliderTest, TestAndResolveMeasureAgainstTheCapsule) {
  SegmentCollider capsule({0, 0, 0}, {0, 2, 0}, 1.0f);
  ColliderContact contact;
  // The point is 1 from the axis and the radius is 1, so touching the surface counts as a miss
  // with distance 0.
  capsule.Test({1, 1, 0}, &contact);  // exactly at the radius
  EXPECT_FALSE(contact.hit);
  EXPECT_FLOAT_EQ(contact.distance, 0.0f);
  EXPECT_EQ(contact.collider, &capsule);

  capsule.Test({0.25f, 1, 0}, &contact);
  ASSERT_TRUE(contact.hit);
  EXPECT_FLOAT_EQ(contact.distance, 0.75f);
  Float3 out{9, 9, 9};
  // The point leaves along the line from the nearest axis point (0, 1, 0), so x grows from 0.25 by
  // the depth 0.75 to 1 and y stays.
  ASSERT_TRUE(capsule.Resolve({0.25f, 1, 0}, contact, &out));
  EXPECT_NEAR(out.x, 1.0f, 1e-6f);
  EXPECT_NEAR(out.y, 1.0f, 1e-6f);

  // A point on the segment has no direction to leave by.
  capsule.Test({0, 1, 0}, &contact);
  ASSERT_TRUE(contact.hit);
  out = Float3{9, 9, 9};
  EXPECT_FALSE(capsule.Resolve({0, 1, 0}, contact, &out));
  // A failed Resolve leaves the output alone, which the 9 set beforehand shows.
  EXPECT_EQ(out.x, 9.0f);
  capsule.Test({3, 1, 0}, &contact);
  EXPECT_FALSE(capsule.Resolve({3, 1, 0}, contact, &out));
}

TEST(BoneColliderTest, TheDeepestHitResolvesAndEqualDepthsKeepTheFirst) {
  SegmentCollider shallow({1, -5, 0}, {1, 5, 0}, 1.2f);  // depth 0.2 at the origin
  SegmentCollider deep({-1, -5, 0}, {-1, 5, 0}, 1.5f);   // depth 0.5
  SegmentCollider far({0, -5, 5}, {0, 5, 5}, 1.0f);      // gap 4
  Collider* list[] = {&far, &shallow, &deep};
  Float3 out;
  float nearest = 0.0f;
  ASSERT_TRUE(ResolveCollisions(list, 3, {0, 0, 0}, &out, &nearest));
  // The axis is at x = -1 and the radius is 1.5, so its surface is at 0.5. The shallow capsule
  // would have pushed towards negative x.
  EXPECT_NEAR(out.x, 0.5f, 1e-6f);  // pushed away from the deep one
  EXPECT_EQ(nearest, 0.0f);

  SegmentCollider left({-1, -5, 0}, {-1, 5, 0}, 1.5f);
  SegmentCollider right({1, -5, 0}, {1, 5, 0}, 1.5f);
  Collider* tied[] = {&left, &right};
  ASSERT_TRUE(ResolveCollisions(tied, 2, {0, 0, 0}, &out, &nearest));
  // Both depths are 0.5; taking the second would give -0.5.
  EXPECT_NEAR(out.x, 0.5f, 1e-6f);  // the first

  Collider* misses[] = {&far};
  EXPECT_FALSE(ResolveCollisions(misses, 1, {0, 0, 0}, &out, &nearest));
  EXPECT_FLOAT_EQ(nearest, 4.0f);
  // This flag is global, so it is set back straight after the call or later tests would find
  // collisions switched off.
  CollisionsDisabled = true;
  EXPECT_FALSE(ResolveCollisions(list, 3, {0, 0, 0}, &out, &nearest));
  CollisionsDisabled = false;
  EXPECT_EQ(nearest, NoContactClearance);
  // After two calls that push nothing, the 0.5 of the tied case has given way to the x that was
  // asked about.
  EXPECT_EQ(out.x, 0.0f);
}

TEST(HitSurfaceTest, ColliderThenMarkedPropertiesThenMaterial) {
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld query{&world};
  phx::SceneNode node;
  node.properties = "colour=red;surface=wood";
  phx::Collider collider;
  collider.name = "metal";
  phx::Body* body = phx::AddStaticBox(&world, {0, 0, 5}, {1, 1, 1});
  body->sceneNode = &node;
  body->collider = &collider;
  // The lower 24 bits are 1, the table's entry "grass", while the material id keeps the bits above
  // them as well.
  body->surfaceIndex = static_cast<int32_t>(0x3000001u);
  script::SetSurfaceTable(&TwoSurfaces);

  phx::RayHit hit;
  ASSERT_TRUE(query.CastRay({0, 0, 0, 0}, {0, 0, 10, 0}, phx::QueryFilter{}, &hit));
  EXPECT_STREQ(GetHitSurfaceName(hit).CStr(), "metal");
  // The same hit is asked again after changing the body, so the sources are read at the time of
  // the call and not stored by the cast.
  body->collider = nullptr;
  EXPECT_STREQ(GetHitSurfaceName(hit).CStr(), "wood");
  node.properties = "colour=red";
  EXPECT_STREQ(GetHitSurfaceName(hit).CStr(), "grass");  // lower 24 bits
  EXPECT_EQ(GetHitMaterialId(hit), 0x3000001u);          // in full
  // With -1 there is no name and the id has all bits set, the same id that an empty hit gives.
  body->surfaceIndex = -1;
  EXPECT_FALSE(GetHitSurfaceName(hit).IsSet());
  EXPECT_EQ(GetHitMaterialId(hit), 0xffffffffu);
  EXPECT_EQ(GetHitMaterialId(phx::RayHit{}), 0xffffffffu);
  // The table is set for the whole process, so it is taken out again for the tests that follow.
  script::SetSurfaceTable(nullptr);
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}

}  // namespace
}  // namespace engine
