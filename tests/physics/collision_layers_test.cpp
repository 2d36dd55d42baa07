/*
 * Checks the static collision layer table: which of the 32 layers meet by default, how names find
 * layers, how pairs are switched on and off, and how the filter decides for two real bodies. Names
 * resolve to indices, indices select matrix entries, and the body checks add a motion rule on top
 * of the matrix. The table and its filter are shared state, so the fixture resets them around each
 * test.
 */
#include "physics/collision_layers.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "physics/body_event_hub.h"
#include "physics_fixture.h"

namespace engine {
namespace {

using testing_physics::MakeSphere;

class CollisionLayersTest : public ::testing::Test {
 protected:
  void SetUp() override { CollisionLayerTable::Reset(); }
  void TearDown() override { CollisionLayerTable::Reset(); }
  static const LayerCollisionFilter& F() { return *CollisionLayerTable::GetFilter(); }
};

TEST_F(CollisionLayersTest, DefaultMatrix) {
  // Layer -> the layers it collides with.
  auto expected = [](int32_t layer) {
    // Layer 0 meets every layer, so 0 is in each set. Layers 1, 4, 5 and 6 match no branch below
    // and meet layer 0 alone.
    std::set<int32_t> s{0};
    if (layer == 0) {
      for (int i = 0; i < 32; ++i) s.insert(i);
    } else if (layer == 2) {
      s.insert({2, 3});
    } else if (layer == 3) {
      s.insert(2);
    } else if (layer >= 7) {
      for (int i = 7; i < 32; ++i) s.insert(i);
    }
    return s;
  };
  for (int32_t a = 0; a < 32; ++a) {
    const std::set<int32_t> want = expected(a);
    // Both (a, b) and (b, a) are visited, so a pair set in one direction only fails here.
    for (int32_t b = 0; b < 32; ++b) EXPECT_EQ(F().LayersCollide(a, b), want.count(b) == 1) << a << " with " << b;
  }
}

TEST_F(CollisionLayersTest, NamesMapToLayers) {
  EXPECT_EQ(CollisionLayerTable::LayerCount(), 32);
  const EngineString zero = CollisionLayerTable::GetName(0);
  EXPECT_EQ(CollisionLayerTable::IndexOf(zero.View()), 2) << "layer 0 is never returned by name";
  EXPECT_EQ(CollisionLayerTable::IndexOf("no such layer"), 2);
  EXPECT_EQ(CollisionLayerTable::IndexOf(CollisionLayerTable::GetName(5).View()), 5);
  EXPECT_TRUE(CollisionLayerTable::GetName(7).Empty());
  // No layer name is the default layer, not the first free one: a body
  // without a layer name still meets the level's static layer.
  EXPECT_EQ(CollisionLayerTable::IndexOf(""), 2);
  EXPECT_TRUE(F().LayersCollide(CollisionLayerTable::IndexOf(""), CollisionLayerTable::IndexOf("Static")));
  EXPECT_EQ(CollisionLayerTable::GetName(32 + 5), CollisionLayerTable::GetName(5)) << "index masked";

  EXPECT_TRUE(CollisionLayerTable::AddName("water"));
  EXPECT_EQ(CollisionLayerTable::IndexOf("water"), 7);
  EXPECT_TRUE(CollisionLayerTable::SetName(31, "last"));
  EXPECT_EQ(CollisionLayerTable::IndexOf("last"), 31);
  EXPECT_FALSE(CollisionLayerTable::SetName(32, "outside"));
  EXPECT_FALSE(CollisionLayerTable::SetName(-1, "outside"));
  // 7 and 31 are taken, so these 23 adds fill 8 to 30; the repeated name is accepted each time.
  for (int i = 8; i < 31; ++i) EXPECT_TRUE(CollisionLayerTable::AddName("x"));
  EXPECT_FALSE(CollisionLayerTable::AddName("full")) << "no free layer left";
}

TEST_F(CollisionLayersTest, IsolateAndPairs) {
  ASSERT_TRUE(CollisionLayerTable::SetName(9, "nine"));
  CollisionLayerTable::IsolateLayer("nine");
  // Isolation clears even the layer's pair with itself.
  for (int b = 0; b < 32; ++b) EXPECT_EQ(F().LayersCollide(9, b), b == 0) << b;
  CollisionLayerTable::EnablePair("nine", CollisionLayerTable::GetName(4).View());
  EXPECT_TRUE(F().LayersCollide(4, 9));
  EXPECT_TRUE(F().LayersCollide(9, 4));
  CollisionLayerTable::DisablePair("nine", CollisionLayerTable::GetName(4).View());
  EXPECT_FALSE(F().LayersCollide(9, 4));
  // Layer indices outside 0..31 change nothing.
  auto& filter = *CollisionLayerTable::GetFilter();
  // Wrapped into 0..31 these would be layers 8 and 31, and the loop below would find the pair set.
  // It starts at 1 because layer 0 still collides.
  filter.EnableLayerPair(40, 9);
  filter.EnableLayerPair(-1, 9);
  for (int b = 1; b < 32; ++b) EXPECT_FALSE(F().LayersCollide(9, b)) << b;
}

TEST_F(CollisionLayersTest, StillBodiesCollideOnlyWhenOneAsks) {
  struct Case {
    uint8_t a, b;
    bool askA;
    bool collide;
  };
  // Fixed and keyframed count as still: two such bodies need the flag, while one dynamic or
  // character body is enough without it.
  const Case cases[] = {
      {phx::MotionFixed, phx::MotionFixed, false, false},   {phx::MotionFixed, phx::MotionKeyframed, false, false},
      {phx::MotionFixed, phx::MotionFixed, true, true},     {phx::MotionFixed, phx::MotionDynamic, false, true},
      {phx::MotionKeyframed, phx::MotionCharacter, false, true},
  };
  for (const Case& c : cases) {
    // Layers 2 and 3 collide by default.
    phx::Body* a = MakeSphere({}, 1, c.a, 2);
    phx::Body* b = MakeSphere({}, 1, c.b, 3);
    if (c.askA) BodyEventHub::ForBody(a)->collideWithStatic = 1;
    // 9 is neither outcome, so a filter that left the result unwritten would fail either way.
    uint8_t result = 9;
    EXPECT_EQ(F().IsCollidablePairEnabled(a->GetCollidable(), b->GetCollidable(), &result), c.collide);
    EXPECT_EQ(result, c.collide ? 1 : 0);
    EXPECT_EQ(F().IsBodyPairEnabled(*a, *b), c.collide);
    a->RemoveReference();
    b->RemoveReference();
  }
  // The layer matrix still decides for the others: 4 and 2 never meet.
  phx::Body* a = MakeSphere({}, 1, phx::MotionDynamic, 4);
  phx::Body* b = MakeSphere({}, 1, phx::MotionFixed, 2);
  // One body is dynamic, so the refusal comes from the matrix. A null result pointer is accepted.
  EXPECT_FALSE(F().IsCollidablePairEnabled(a->GetCollidable(), b->GetCollidable(), nullptr));
  a->RemoveReference();
  b->RemoveReference();
}

TEST_F(CollisionLayersTest, SystemGroupsAreUniqueAcrossThreadsAndReset) {
  std::vector<std::thread> threads;
  std::vector<std::vector<int32_t>> got(4);
  for (int t = 0; t < 4; ++t) {
    // Each thread appends to its own vector, made before the threads start, so the filter is what
    // they contend for. t is copied because the loop changes it.
    threads.emplace_back([&got, t] {
      for (int i = 0; i < 1000; ++i) got[t].push_back(CollisionLayerTable::GetFilter()->NextSystemGroup());
    });
  }
  for (auto& t : threads) t.join();
  std::set<int32_t> all;
  for (auto& g : got) all.insert(g.begin(), g.end());
  // 4 threads times 1000 numbers; one number handed out twice would make the set smaller.
  EXPECT_EQ(all.size(), 4000u);
  CollisionLayerTable::Reset();
  EXPECT_EQ(CollisionLayerTable::GetFilter()->NextSystemGroup(), 1);
}

}  // namespace
}  // namespace engine
