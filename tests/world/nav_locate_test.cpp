/*
 * Tests how a point is matched to a mesh face, with and without a face filter, a location cache or
 * a locator. On the test grid a face's index is its x cell times the grid width plus its z cell,
 * and the expected values are spelled out that way. A cache carries the last good location from
 * one search to the next, and pinning it makes that location the answer.
 */
#include <gtest/gtest.h>

#include "nav_fixture.h"

namespace engine {
namespace {

using testing_nav::GridResource;
using testing_nav::NavWorldScope;

TEST(NavFaceFilterWord, PacksTheLowEightBitsOfEachMask) {
  struct Case {
    uint32_t include, exclude, word;
  };
  // Include bits start at bit 4 and exclude bits at bit 12: 0x1ff is cut to 0xff and gives 0xff0,
  // 0x3ab is cut to 0xab and gives 0xab000, together 0xabff0.
  const Case cases[] = {{0, 0, 0}, {0x1, 0, 0x10}, {0, 0x1, 0x1000}, {0x1ff, 0x3ab, 0xabff0}};
  for (const Case& c : cases) EXPECT_EQ((NavFaceFilter{c.include, c.exclude}.PackedWord()), c.word) << c.include;
}

TEST(NavFaceFilterWord, AcceptsByIncludeAndExcludeMasks) {
  struct Case {
    uint32_t flags, include, exclude;
    bool accepted;
  };
  // An include mask of 0 asks for nothing; otherwise one shared bit is enough, as 0x4 against 0x5
  // shows. Exclude wins: 0x3 has the wanted 0x1 but also the barred 0x2.
  const Case cases[] = {
      {0x0, 0, 0, true},   {0x5, 0, 0, true},  {0x0, 0x1, 0, false}, {0x4, 0x5, 0, true},
      {0x4, 0, 0x4, false}, {0x0, 0, 0x4, true}, {0x3, 0x1, 0x2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NavFaceFilter::AcceptFlags(c.flags, NavFaceFilter{c.include, c.exclude}.PackedWord()), c.accepted)
        << c.flags << " " << c.include << " " << c.exclude;
}

TEST(NavLocate, FiltersFacesOfALayerWithoutFaceData) {
  NavWorldScope scope(GridResource(4));
  NavLocation out;
  // The faces behave as if their flags were 0, so no include bit can be met and no exclude bit can
  // be hit.
  const NavFaceFilter include{1, 0}, exclude{0, 1};
  EXPECT_FALSE(NavQuery::FindNearestLocation({1.5f, 0, 1.5f}, 1.0f, &out, &include)) << "include rejects all";
  EXPECT_TRUE(NavQuery::FindNearestLocation({1.5f, 0, 1.5f}, 1.0f, &out, &exclude)) << "exclude rejects none";
  EXPECT_EQ(out.face, 1 * 4 + 1);
  EXPECT_FLOAT_EQ(out.x, 1.5f);

  out = NavLocation{};
  out.x = 7.0f;
  EXPECT_FALSE(NavQuery::FindNearestLocation({100, 0, 100}, 1.0f, &out, nullptr));
  EXPECT_EQ(out.face, -1);
  EXPECT_FLOAT_EQ(out.x, 7.0f) << "position untouched when nothing is found";
  EXPECT_TRUE(NavQuery::FindNearestLocation({4.5f, 0.3f, 2.5f}, 1.0f, &out, nullptr)) << "off the edge, within extent";
  EXPECT_FLOAT_EQ(out.x, 4.0f);
  EXPECT_FLOAT_EQ(out.y, 0.0f);
}

TEST(NavLocate, WithoutALoadedMeshAnswersFalse) {
  NavWorldState* previous = GetNavWorldState();
  SetNavWorldState(nullptr);
  NavLocation out;
  EXPECT_FALSE(NavQuery::FindNearestLocation({0, 0, 0}, 1.0f, &out, nullptr));
  NavLocationCache cache;
  cache.location.face = 3;
  EXPECT_FALSE(NavQuery::LocateWithCache({0, 0, 0}, 1.0f, &out, &cache, nullptr));
  EXPECT_EQ(out.face, -1);
  SetNavWorldState(previous);
}

TEST(NavLocate, CachesPinAndKeepTheLastGoodLocation) {
  NavWorldScope scope(GridResource(8));
  NavLocationCache cache;
  NavLocation out;
  ASSERT_TRUE(NavQuery::LocateWithCache({2.5f, 0, 2.5f}, 1.0f, &out, &cache, nullptr));
  EXPECT_EQ(cache.location.face, 2 * 8 + 2);
  ASSERT_TRUE(NavQuery::LocateWithCache({2.6f, 0, 3.5f}, 1.0f, &out, &cache, nullptr)) << "hinted neighbour";
  EXPECT_EQ(out.face, 2 * 8 + 3);
  EXPECT_EQ(cache.location.face, out.face);

  const NavLocation kept = cache.location;
  EXPECT_FALSE(NavQuery::LocateWithCache({50, 0, 50}, 1.0f, &out, &cache, nullptr));
  EXPECT_EQ(cache.location.face, kept.face) << "a failed hinted search keeps the old location";
  EXPECT_FLOAT_EQ(out.x, 50.0f) << "the input position was copied first";

  // The same point has just failed to be found, so the answer can only come from the cache.
  cache.pinned = 1;
  ASSERT_TRUE(NavQuery::LocateWithCache({50, 0, 50}, 1.0f, &out, &cache, nullptr)) << "pinned answers anywhere";
  EXPECT_EQ(out.face, kept.face);
  NavLocationCache emptyPinned;
  emptyPinned.pinned = 1;
  ASSERT_TRUE(NavQuery::LocateWithCache({5.5f, 0, 5.5f}, 1.0f, &out, &emptyPinned, nullptr)) << "no location: searches";
  EXPECT_EQ(out.face, 5 * 8 + 5);
  EXPECT_EQ(NavQuery::GetFaceIdAt({6.5f, 0, 0.5f}, 1.0f, nullptr), 6 * 8 + 0);
}

TEST(NavLocator, StartsWithItsDefaultsAndNeedsAnEntity) {
  NavWorldScope scope(GridResource(2));
  NavLocator locator;
  EXPECT_EQ(locator.count, 1);
  EXPECT_FLOAT_EQ(locator.radius, 3.0f);
  EXPECT_EQ(locator.cache.location.face, -1);
  EXPECT_TRUE(NearlyEqual(locator.cache.anchor, NavReferenceVector, 1e-6f));
  NavLocation out;
  // A mesh is loaded, so it is the missing entity that makes both calls answer false.
  EXPECT_FALSE(locator.Locate(&out));
  EXPECT_FALSE(locator.IsOnMesh());
}

}  // namespace
}  // namespace engine
