/*
 * Pins how navigation filters and tags pack into 32-bit words, and how the tracked-object list and
 * the rebuild flag react to NavWorld calls. Those calls take no world argument and work on the
 * state last given to SetNavWorldState, so the fixture installs its own world before a test and
 * puts the former one back afterwards. The tests then read that world's fields directly to see the
 * effect.
 */
#include <gtest/gtest.h>

#include "engine/weak_ref.h"
#include "world/navigation/nav_records.h"
#include "world/navigation/nav_types.h"

namespace engine {
namespace {

TEST(NavWords, KindFiltersAndLinkTagsPackTheirFields) {
  // Kind sits in the low 4 bits, include starts at bit 4 and exclude at bit 12, so 2, 5 and 3 pack
  // to 0x3052.
  const NavKindFilter f = NavKindFilter::FromWord(((3u << 8 | 5u) << 4) | 2u);
  EXPECT_EQ(f.kind, 2);
  EXPECT_EQ(f.include, 5);
  EXPECT_EQ(f.exclude, 3);
  EXPECT_EQ(f.ToWord(), ((3u << 8 | 5u) << 4) | 2u);
  struct Case {
    uint32_t index, tag;
  } cases[] = {{5, 0x7f800005u}, {0, 0x7f800000u}, {0xfffff, 0x7f8fffffu}, {0x100002, 0x7f800002u}};
  for (const Case& c : cases) {
    // The tag keeps the low 20 bits of the index, so 0x100002 yields the tag of index 2.
    EXPECT_EQ(NavObjects::MakeLinkTag(c.index), c.tag) << c.index;
    EXPECT_TRUE(NavObjects::IsLinkTag(c.tag));
    EXPECT_FALSE(NavObjects::IsObjectTag(c.tag));
  }
  EXPECT_EQ(NavObjects::TagIndex(0x7f800005u), 5u);
  EXPECT_TRUE(NavObjects::IsObjectTag(0x7f900001u));
  EXPECT_FALSE(NavObjects::IsLinkTag(0x3f800000u)) << "an ordinary float";
}

// An engine object whose first member is its weak block.
struct Tracked {
  WeakRefBlock* weak = nullptr;
  // b and c are still listed when their test ends and the fixture's world outlives them, so the
  // block is detached from its dying object here.
  ~Tracked() { WeakRefBlock::DetachTarget(&weak); }
};

class NavWorldOps : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = GetNavWorldState();
    SetNavWorldState(&world);
  }
  void TearDown() override { SetNavWorldState(previous); }
  NavWorldState world;
  NavWorldState* previous = nullptr;
};

TEST_F(NavWorldOps, TrackedObjectsAreKeptOnceAndRemovedByMovingTheLast) {
  Tracked a, b, c;
  world.autoRebuild = 1;
  NavWorld::AddTrackedObject(&a);
  NavWorld::AddTrackedObject(&a);
  EXPECT_EQ(NavWorld::TrackedObjectCount(), 1) << "added twice, one entry";
  EXPECT_EQ(world.rebuildRequested, 1);
  NavWorld::AddTrackedObject(&b);
  NavWorld::AddTrackedObject(&c);
  world.rebuildRequested = 0;
  Tracked stranger;
  NavWorld::RemoveTrackedObject(&stranger);
  EXPECT_EQ(world.rebuildRequested, 0) << "removing an untracked object changes nothing";
  // The list goes from a, b, c to c, b, so an index held across a removal may name another object.
  NavWorld::RemoveTrackedObject(&a);
  ASSERT_EQ(NavWorld::TrackedObjectCount(), 2);
  EXPECT_EQ(ArrayAt<WeakRef>(world.trackedObjects, 0).Get(), &c) << "the last took the first place";
  EXPECT_EQ(world.rebuildRequested, 1);
  EXPECT_EQ(a.weak->count, 1) << "the list's count went back";
}

TEST_F(NavWorldOps, WithAutoRebuildOffOnlyAForcedRequestSetsTheFlag) {
  Tracked a;
  NavWorld::AddTrackedObject(&a);
  NavWorld::RemoveTrackedObject(&a);
  NavWorld::RequestRebuild(0);
  EXPECT_EQ(world.rebuildRequested, 0);
  NavWorld::RequestRebuild(1);
  EXPECT_EQ(world.rebuildRequested, 1);
  NavWorld::SetEnabled(1);
  EXPECT_EQ(world.enabled, 1);
  EXPECT_FALSE(NavWorld::HasMesh());
  SetNavWorldState(nullptr);
  NavWorld::AddTrackedObject(&a);  // no world: nothing
  EXPECT_EQ(NavWorld::TrackedObjectCount(), 0);
}

}  // namespace
}  // namespace engine
