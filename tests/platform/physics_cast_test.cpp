/*
 * Checks casts against small scenes whose answers can be worked out by hand. The fixture owns a
 * world, a query over it and a default filter, and its destructor empties the world. Tests place
 * bodies, cast through the query and read the RayHit, or for collecting casts the list a Collector
 * filled. Later tests cover what outlives a cast: shared layer blocks, weak references to ignored
 * bodies, and hits whose body has been removed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

using namespace engine::phx;

class CastTest : public ::testing::Test {
 protected:
  CastTest() : world(WorldDesc{}, WorldVersion), query(&world) {}
  ~CastTest() override {
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }
  // Has to come before query, which is built from its address.
  World world;
  QueryWorld query;
  QueryFilter filter;
};

// A collector as the script library's all-hits query makes one.
struct Collector : QueryFilter {
  // Takes hits until the limit is reached and drops the rest without a sign to the caller.
  void CollectHit(const RayHit& hit) const override {
    if (static_cast<int32_t>(hits.size()) < hitLimit) hits.push_back(hit);
  }
  mutable std::vector<RayHit> hits;
};

TEST_F(CastTest, RaysAndRadiusCastsMeetSpheresBoxesAndPlanes) {
  struct Case {
    const char* what;
    int shape;  // 0 sphere at z 10 radius 1, 1 box at z 10 half 1, 2 floor plane at y -2
    Vector4 from, to;
    float radius;
    float distance;  // expected, or < 0 for a miss
    Vector4 normal;
  };
  // The radius shortens the distance: at the box 10 - 1 - 0.25 = 8.75, at the plane 3 - (-2) - 1 =
  // 4. The plane has one side only, so a ray coming up from below passes through and misses.
  const Case cases[] = {
      {"ray at sphere", 0, {0, 0, 0, 0}, {0, 0, 20, 0}, 0, 9, {0, 0, -1, 0}},
      {"radius at sphere", 0, {0, 0, 0, 0}, {0, 0, 20, 0}, 0.5f, 8.5f, {0, 0, -1, 0}},
      {"ray beside sphere", 0, {1.5f, 0, 0, 0}, {1.5f, 0, 20, 0}, 0, -1, {}},
      {"ray at box", 1, {0, 0, 0, 0}, {0, 0, 20, 0}, 0, 9, {0, 0, -1, 0}},
      {"radius at box", 1, {0, 0, 0, 0}, {0, 0, 20, 0}, 0.25f, 8.75f, {0, 0, -1, 0}},
      {"ray short of box", 1, {0, 0, 0, 0}, {0, 0, 8, 0}, 0, -1, {}},
      {"ray down at plane", 2, {0, 3, 0, 0}, {0, -10, 0, 0}, 0, 5, {0, 1, 0, 0}},
      {"radius down at plane", 2, {0, 3, 0, 0}, {0, -10, 0, 0}, 1, 4, {0, 1, 0, 0}},
      {"ray along plane", 2, {0, 3, 0, 0}, {10, 3, 0, 0}, 0, -1, {}},
      {"ray from below plane", 2, {0, -5, 0, 0}, {0, 5, 0, 0}, 0, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    Body* body = c.shape == 0   ? AddStaticSphere(&world, {0, 0, 10}, 1)
                 : c.shape == 1 ? AddStaticBox(&world, {0, 0, 10}, {1, 1, 1})
                                : AddStaticPlane(&world, {0, -2, 0}, {0, 1, 0});
    RayHit hit;
    const bool found = c.radius > 0 ? query.CastWithRadius(c.from, c.to, c.radius, filter, &hit)
                                    : query.CastSegment(c.from, c.to, filter, &hit);
    ASSERT_EQ(found, c.distance >= 0);
    // The return value and the state of the hit must tell the same story, on a miss too.
    ASSERT_EQ(hit.HasHit(), found);
    if (!found) continue;
    EXPECT_NEAR(hit.GetDistance(), c.distance, 1e-3f);
    EXPECT_EQ(hit.GetBody(), body);
    EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-4f);
    EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-4f);
    EXPECT_NEAR(hit.normal.z, c.normal.z, 1e-4f);
  }
}

TEST_F(CastTest, NonFiniteInputMisses) {
  AddStaticPlane(&world, {0, 0, 0}, {0, 1, 0});
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  RayHit hit;
  // A finite cast first, to show that the plane can be hit. It also leaves hit filled, so the last
  // check of this test proves that a rejected cast clears an earlier result.
  EXPECT_TRUE(query.CastRay({0, 1, 0, 0}, {0, -1, 0, 0}, filter, &hit));
  EXPECT_FALSE(query.CastRay({0, 1, 0, 0}, {0, -inf, 0, 0}, filter, &hit));
  EXPECT_FALSE(query.CastRay({nan, 1, 0, 0}, {0, -1, 0, 0}, filter, &hit));
  EXPECT_FALSE(query.CastWithRadius({0, 1, 0, 0}, {0, -1, 0, 0}, nan, filter, &hit));
  EXPECT_FALSE(hit.HasHit());
}

TEST_F(CastTest, FiltersSkipLayersIgnoredObjectsAndTheirOwnBody) {
  Body* near = AddStaticSphere(&world, {0, 0, 5}, 1);
  Body* far = AddStaticSphere(&world, {0, 0, 10}, 1);
  near->filterWord = 3;  // layer 3
  // The layer is the low five bits: 40 = 32 + 8 gives layer 8, and the bit worth 32 does not count
  // towards it.
  far->filterWord = 40;  // layer 8
  RayHit hit;
  const Vector4 from{0, 0, 0, 0}, to{0, 0, 20, 0};
  ASSERT_TRUE(query.CastRay(from, to, filter, &hit));
  EXPECT_EQ(hit.GetBody(), near);

  filter.layerMask = ~(uint64_t{1} << 3);
  ASSERT_TRUE(query.CastRay(from, to, filter, &hit));
  EXPECT_EQ(hit.GetBody(), far);

  // A shared block narrows further; copies share it.
  filter.layerMask = ~uint64_t{0};
  LayerMaskBlock* block = LayerMaskBlock::Create();
  block->mask = uint64_t{1} << 8;
  filter.ShareLayerBlock(block);
  // Drops the creator's own reference after sharing. The filter and its copy are then the two
  // holders counted below.
  LayerMaskBlock::Release(block);
  QueryFilter copy(filter);
  EXPECT_EQ(copy.layerBlock, filter.layerBlock);
  EXPECT_EQ(filter.layerBlock->count, 2u);
  ASSERT_TRUE(query.CastRay(from, to, copy, &hit));
  EXPECT_EQ(hit.GetBody(), far);

  // Ignored targets are weak: a body that goes stops being matched.
  QueryFilter ignoring;
  WeakRef entry;
  entry.Assign(far);
  // Two ways to ignore a body are used together, the list for far and SetIgnored for near, so
  // nothing is left to hit.
  ignoring.ignored.push_back(entry);
  ignoring.SetIgnored(near);
  EXPECT_FALSE(query.CastRay(from, to, ignoring, &hit));
  world.RemoveBody(far);
  EXPECT_FALSE(ignoring.ignored[0].IsAlive());
}

TEST_F(CastTest, CollectingCastsGatherPassThroughHitsUpToTheLimit) {
  for (float z : {2.0f, 4.0f, 6.0f, 14.0f}) AddStaticSphere(&world, {0, 0, z}, 0.5f)->touchOnly = 1;
  Body* wall = AddStaticBox(&world, {0, 0, 10}, {2, 2, 0.5f});
  const Vector4 from{0, 0, 0, 0}, to{0, 0, 20, 0};

  Collector all;
  all.flags = QueryCollectAll;
  all.SetHitLimit(10);
  RayHit unused;
  EXPECT_TRUE(query.CastRay(from, to, all, &unused));
  // The wall's near face is at 10 - 0.5 = 9.5, so the spheres at 2, 4 and 6 count and the one at
  // 14 does not.
  EXPECT_EQ(all.hits.size(), 3u);  // the sphere behind the wall is not collected
  // While collecting, the results come through the callback. The call returns true, yet the plain
  // hit stays empty.
  EXPECT_FALSE(unused.HasHit());

  Collector limited;
  limited.flags = QueryCollectAll;
  limited.SetHitLimit(2);
  query.CastRay(from, to, limited, &unused);
  EXPECT_EQ(limited.hits.size(), 2u);

  QueryFilter blocking;
  blocking.flags = QueryBlockingHit;
  RayHit hit;
  // The blocking flag passes over the three touch-only spheres in front and stops at the wall.
  ASSERT_TRUE(query.CastRay(from, to, blocking, &hit));
  EXPECT_EQ(hit.GetBody(), wall);
  // Without query flags the nearest body of any kind is the hit.
  ASSERT_TRUE(query.CastRay(from, to, filter, &hit));
  // The sphere at z = 2 has its near side at 2 - 0.5 = 1.5.
  EXPECT_NEAR(hit.GetDistance(), 1.5f, 1e-3f);
}

TEST_F(CastTest, HitsKeepACountOnTheBodyAndReadNullOnceItGoes) {
  Body* ball = AddStaticSphere(&world, {0, 0, 5}, 1);
  RayHit hit;
  ASSERT_TRUE(query.CastRay({0, 0, 0, 0}, {0, 0, 10, 0}, filter, &hit));
  WeakRefBlock* block = hit.bodyRef.Block();
  ASSERT_NE(block, nullptr);
  // Compared as a difference, so the test does not depend on how many other holders the block has.
  const int32_t before = block->Count();
  {
    RayHit copy = hit;
    EXPECT_EQ(block->Count(), before + 1);
  }
  EXPECT_EQ(block->Count(), before);
  world.RemoveBody(ball);
  // The hit keeps only a weak hold on the body, so after removal its getters answer with null or
  // -1 instead of reaching for it.
  EXPECT_EQ(hit.GetBody(), nullptr);
  EXPECT_EQ(hit.GetCollider(), nullptr);
  EXPECT_EQ(hit.GetSurfaceIndex(), -1);
}

TEST_F(CastTest, BodiesSweepTheirOwnShapeAndPosedCastsReportTheEntry) {
  Body* ball = AddStaticSphere(&world, {0, 0, 0}, 0.5f);
  Body* wall = AddStaticBox(&world, {0, 0, 5}, {2, 2, 0.5f});
  RayHit hit;
  ASSERT_TRUE(SweepBody(*ball, {0, 0, 1, 0}, 10, filter, &hit));
  EXPECT_EQ(hit.GetBody(), wall);
  // The wall's face is at 4.5 and the ball reaches 0.5 ahead of its centre, so it travels 4. The
  // ball starts inside its own shape and must not report itself.
  EXPECT_NEAR(hit.GetDistance(), 4.0f, 1e-3f);
  EXPECT_FALSE(SweepBody(*ball, {0, 0, -1, 0}, 10, filter, &hit));

  Transform pose;
  pose.position = {0, 0, 3, 0};
  Vector4 origin{0, 0, 0, 0};
  Vector4 point;
  ASSERT_TRUE(CastAgainstTransform(&origin, 0, {0, 0, 1, 0}, 10, pose, &point));
  // The point is where the cast enters, 0.5 before the pose's position at z = 3, and not the
  // position itself.
  EXPECT_NEAR(point.z, 2.5f, 1e-4f);
  EXPECT_FALSE(CastAgainstTransform(&origin, 0, {0, 0, -1, 0}, 10, pose, &point));
}

}  // namespace
}  // namespace engine
