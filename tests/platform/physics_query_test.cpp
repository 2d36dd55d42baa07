#include <gtest/gtest.h>

#include <thread>

#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

using namespace engine::phx;

class QueryWorldTest : public ::testing::Test {
 protected:
  QueryWorldTest() : world(WorldDesc{}, WorldVersion), query(&world) {}
  ~QueryWorldTest() override {
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }
  World world;
  QueryWorld query;
  QueryFilter filter;
  std::vector<RayHit> hits;
};

TEST_F(QueryWorldTest, BoxSweepStopsAtTheFirstStaticShape) {
  Body* wall = AddStaticBox(&world, {0, 0, 5}, {2, 2, 0.5f});
  AddStaticSphere(&world, {0, 0, 9}, 1.0f);
  // The box's front face is 4.5 away; the swept box reaches it 0.5 earlier.
  ASSERT_TRUE(query.SweepBox({0, 0, 0, 0}, {0, 0, 10, 0}, {0.5f, 0.5f, 0.5f, 0}, Quaternion::Identity(), filter, &hits));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].body, wall);
  EXPECT_NEAR(hits[0].GetFraction(), 0.4f, 1e-3f);
  EXPECT_NEAR(hits[0].position.z, 4.0f, 1e-2f);

  // Ignoring the wall, the sphere is next (its surface at 8, box face 0.5 in front).
  filter.SetIgnored(wall);
  ASSERT_TRUE(query.SweepBox({0, 0, 0, 0}, {0, 0, 10, 0}, {0.5f, 0.5f, 0.5f, 0}, Quaternion::Identity(), filter, &hits));
  ASSERT_EQ(hits.size(), 2u);  // appended; the caller empties the list
  EXPECT_NEAR(hits[1].GetFraction(), 0.75f, 1e-3f);

  // A sweep that starts inside a body does not hit it; a miss adds nothing.
  filter.SetIgnored(nullptr);
  hits.clear();
  EXPECT_FALSE(query.SweepBox({0, 0, 5, 0}, {0, 0, 6, 0}, {0.1f, 0.1f, 0.1f, 0}, Quaternion::Identity(), filter, &hits));
  EXPECT_FALSE(query.SweepBox({5, 0, 0, 0}, {5, 0, 10, 0}, {0.5f, 0.5f, 0.5f, 0}, Quaternion::Identity(), filter, &hits));
  EXPECT_TRUE(hits.empty());
}

TEST_F(QueryWorldTest, TurnedBoxesReachFurther) {
  AddStaticBox(&world, {0, 0, 5}, {0.5f, 0.5f, 0.5f});
  // Passing 1.1 to the side: an axis-aligned unit box (reach 0.5 + 0.5)
  // misses, one turned by 45 degrees about the up axis reaches 0.5 x sqrt(2)
  // + 0.5 to the side and hits.
  const Vector4 from{1.1f, 0, 0, 0}, to{1.1f, 0, 10, 0}, half{0.5f, 0.5f, 0.5f, 0};
  EXPECT_FALSE(query.SweepBox(from, to, half, Quaternion::Identity(), filter, &hits));
  const Quaternion turned = Quaternion::FromAxisAngle({0, 1, 0}, 0.78539816f);
  EXPECT_TRUE(query.SweepBox(from, to, half, turned, filter, &hits));
  RayHit hit;
  EXPECT_TRUE(query.CastSphere({0, 0, 0, 0}, {0, 0, 10, 0}, 0.5f, filter, &hit));
  EXPECT_NEAR(hit.GetFraction(), 0.4f, 1e-3f);
}

TEST_F(QueryWorldTest, TheNearestBodyWithinTheRadiusOptionallyOfOneNode) {
  SceneNode arm;
  arm.index = 1;
  Body* far = AddStaticBox(&world, {6, 0, 0}, {0.5f, 0.5f, 0.5f});  // face at 5.5
  Body* near = AddStaticBox(&world, {3, 0, 0}, {0.5f, 0.5f, 0.5f});  // face at 2.5
  Body* twin = AddStaticBox(&world, {0, 3, 0}, {0.5f, 0.5f, 0.5f});  // as near, joined later
  far->sceneNode = &arm;
  RayHit hit;
  ASSERT_TRUE(query.NearestBody({0, 0, 0, 0}, 10.0f, -1, filter, &hit));
  EXPECT_EQ(hit.GetBody(), near);
  EXPECT_FLOAT_EQ(hit.GetDistance(), 2.5f);
  EXPECT_FLOAT_EQ(hit.GetPosition().x, 2.5f);
  EXPECT_FLOAT_EQ(hit.normal.x, -1.0f);  // back towards the point
  // Only the node's bodies; exactly at the radius counts.
  ASSERT_TRUE(query.NearestBody({0, 0, 0, 0}, 5.5f, 1, filter, &hit));
  EXPECT_EQ(hit.GetBody(), far);
  EXPECT_EQ(hit.GetSceneNode(), &arm);
  EXPECT_FALSE(query.NearestBody({0, 0, 0, 0}, 5.4f, 1, filter, &hit));
  EXPECT_FALSE(hit.HasHit());
  EXPECT_FALSE(query.NearestBody({0, 0, 0, 0}, 2.0f, -1, filter, &hit));
  // The filter decides first; a point inside gives distance 0 and no normal.
  filter.SetIgnored(near);
  ASSERT_TRUE(query.NearestBody({0, 0, 0, 0}, 10.0f, -1, filter, &hit));
  EXPECT_EQ(hit.GetBody(), twin);
  ASSERT_TRUE(query.NearestBody({0, 3, 0, 0}, 0.0f, -1, filter, &hit));
  EXPECT_EQ(hit.GetDistance(), 0.0f);
  EXPECT_EQ(hit.normal.y, 0.0f);
  EXPECT_FALSE(query.NearestBody({0, 0, 0, 0}, -1.0f, -1, filter, &hit));
}

TEST(CollisionFilterRegistry, NamedMakersSortedWithADefault) {
  CollisionFilterRegistry registry;
  static auto wide = []() -> QueryFilter* {
    auto* f = new QueryFilter();
    f->Init(1, 0xFFFFFF, DefaultQueryFilterFlags, 0);
    return f;
  };
  static auto narrow = []() -> QueryFilter* { return new QueryFilter(); };
  EXPECT_TRUE(registry.Add("wide", +wide));
  EXPECT_TRUE(registry.Add("narrow", +narrow));
  EXPECT_FALSE(registry.Add("wide", +narrow));  // the first maker stays
  EXPECT_EQ(registry.Count(), 2);
  EXPECT_LT(registry.entries[0].key, registry.entries[1].key);
  EXPECT_EQ(registry.Find("wide"), +wide);
  EXPECT_EQ(registry.FindOrDefault("unknown"), nullptr);
  registry.SetDefault(+narrow);
  EXPECT_EQ(registry.FindOrDefault("unknown"), +narrow);
  EXPECT_TRUE(registry.Remove("wide"));
  EXPECT_FALSE(registry.Remove("wide"));
  EXPECT_EQ(registry.Find("wide"), nullptr);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

using namespace engine::phx;

// A listener called while the world changes: its own queries go through,
// while another thread's reader cannot get in until the change is over.
struct ChangeWatcher : WorldListener {
  void OnBodyAdded(Body& body) override {
    if (armed) {
      armed = false;
      QueryFilter filter;
      RayHit hit;
      ownQueryHit = QueryWorld(world).CastSegment({-5, 0, 0, 0}, {5, 0, 0, 0}, filter, &hit);
      std::thread other([this] {
        otherGotIn = world->accessLock.TryLockShared();
        if (otherGotIn) world->accessLock.UnlockShared();
      });
      other.join();
    }
    WorldListener::OnBodyAdded(body);
  }
  World* world = nullptr;
  bool armed = false;
  bool ownQueryHit = false;
  bool otherGotIn = true;
};

TEST_F(QueryWorldTest, ChangesShutReadersOutButNotTheirOwnQueries) {
  AddStaticSphere(&world, {0, 0, 0}, 1.0f);
  auto* watcher = new ChangeWatcher();  // the world holds it from here on
  watcher->world = &world;
  world.AddListener(watcher);
  watcher->RemoveReference();
  watcher->armed = true;
  AddStaticSphere(&world, {0, 0, 3}, 1.0f);
  EXPECT_TRUE(watcher->ownQueryHit);
  EXPECT_FALSE(watcher->otherGotIn);
  // Once the change is over readers get in again.
  bool laterGotIn = false;
  std::thread later([this, &laterGotIn] {
    laterGotIn = world.accessLock.TryLockShared();
    if (laterGotIn) world.accessLock.UnlockShared();
  });
  later.join();
  EXPECT_TRUE(laterGotIn);
  watcher->armed = false;
}

}  // namespace
}  // namespace engine
