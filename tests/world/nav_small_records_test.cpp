/*
 * Checks small navigation records by turning words into fields and back, then tries range bounds,
 * the debug cache and a move request, and last compares the two-way random pick with a second
 * generator run in step. The debug stamp and the shared generator's state are process-wide, so
 * each is read first and put back last, and later tests find the values they had before.
 */
#include <gtest/gtest.h>

#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_small_records.h"

namespace engine {
namespace {

TEST(NavSmallRecords, FilterWordsAndPathVertexWordsPackTheirFields) {
  // The low byte is the include mask and the next byte the exclude mask, so 0x0305 gives 5 and 3.
  const NavFaceFilter f = NavFaceFilterWords::FromWord(0x0305);
  EXPECT_EQ(f.includeFlags, 5u);
  EXPECT_EQ(f.excludeFlags, 3u);
  EXPECT_EQ(NavFaceFilterWords::ToWord(f), 0x0305u);
  EXPECT_TRUE(NavFaceFilterWords::Accepts(NavFaceFilter{}, 0xff)) << "no masks accept any flags";
  // One shared include bit is enough: 0x04 meets 5 and misses 3. In 0x06 the bit 0x02 is excluded,
  // and 0x08 shares nothing with 5.
  EXPECT_TRUE(NavFaceFilterWords::Accepts(f, 0x04));
  EXPECT_FALSE(NavFaceFilterWords::Accepts(f, 0x06)) << "an excluded flag";
  EXPECT_FALSE(NavFaceFilterWords::Accepts(f, 0x08)) << "no included flag";
  NavFaceFilter grown = f;
  NavFaceFilterWords::AddInclude(&grown, 0x08);
  NavFaceFilterWords::AddExclude(&grown, 0x10);
  EXPECT_EQ(grown.includeFlags, 0x0du) << "masks grow by OR";
  EXPECT_EQ(grown.excludeFlags, 0x13u);
  EXPECT_TRUE(NavFaceFilterWords::Accepts(grown, 0x08));
  // 0x18 carries the included 0x08 and the excluded 0x10, and exclusion wins.
  EXPECT_FALSE(NavFaceFilterWords::Accepts(grown, 0x18));

  const uint32_t word = (7u << NavUsageShift) | 5u;
  NavPathVertex v = NavPathVertexWords::FromWord({1, 2, 3}, word, 0.5f);
  // The low part of the word stores the link plus one: 5 reads back as link 4, which leaves 0 to
  // mean no link.
  EXPECT_EQ(v.link, 4);
  EXPECT_EQ(v.counter, 7);
  EXPECT_EQ(NavPathVertexWords::ToWord(v), word);
  EXPECT_TRUE(NavPathVertexWords::WordHasNoLink(7u << NavUsageShift));
  EXPECT_FALSE(NavPathVertexWords::WordHasNoLink(word));
  v.counter = static_cast<int32_t>(NavUsageMaximum);
  NavPathVertexWords::IncrementExtra(&v);
  EXPECT_EQ(v.counter, static_cast<int32_t>(NavUsageMaximum)) << "saturates";
  NavPathVertex plain = NavPathVertexWords::FromPoint({1, 0, 1}, 0.2f);
  NavPathVertexWords::DecrementExtra(&plain);
  EXPECT_EQ(plain.counter, 0);
  EXPECT_EQ(NavPathVertexWords::ToWord(plain), 0u);
}

TEST(NavSmallRecords, RangesAreStrictAndDebugCachesFollowTheStamp) {
  const NavDistanceRange range(nullptr, 1.0f, 3.0f, 0.0f);
  EXPECT_TRUE(range.IsValid());
  EXPECT_FALSE(NavDistanceRange(nullptr, 3.0f, 3.0f, 0.0f).IsValid());
  EXPECT_TRUE(range.Contains({2, 0, 0}, {0, 0, 0}));
  EXPECT_FALSE(range.Contains({1, 0, 0}, {0, 0, 0})) << "the bounds are outside";
  EXPECT_FALSE(range.Contains({3, 0, 0}, {0, 0, 0}));

  const int32_t stamp = GetNavDebugStamp();
  NavDebugCache cache;
  EXPECT_TRUE(cache.NeedsRefresh(4));
  cache.Set(4);
  EXPECT_FALSE(cache.NeedsRefresh(4));
  EXPECT_TRUE(cache.NeedsRefresh(5)) << "another key";
  testing_nav::NavWorldScope scope(testing_nav::GridResource(2));
  InvalidateNavDebugWhileShown();
  EXPECT_FALSE(cache.NeedsRefresh(4)) << "no display switch is on";
  SetNavDebugDisplay(1, true);
  InvalidateNavDebugWhileShown();
  // The key is still 4, but the stamp moved while a switch was on, which makes the stored entry
  // stale.
  EXPECT_TRUE(cache.NeedsRefresh(4));
  SetNavDebugDisplay(1, false);
  SetNavDebugStamp(stamp);

  NavMoveRequest request(nullptr, Float3{1, 2, 3}, 4.0f);
  EXPECT_EQ(request.points.count, 1);
  EXPECT_FLOAT_EQ(request.unset, -888.0f);
  EXPECT_EQ(request.enabled, 1);
}

TEST(NavPickRandom, TakesTheSecondExactlyWhenTheSharedDrawReachesTheThreshold) {
  RandomGenerator& shared = GlobalRandomGenerator();
  const uint32_t saved = shared.GetState();
  shared.Seed(0x2468aceu);
  RandomGenerator twin;
  twin.Seed(0x2468aceu);
  bool sawFirst = false;
  bool sawSecond = false;
  for (int i = 0; i < 64; ++i) {
    // The twin has the same seed, so its draw foretells the one PickRandom is about to take.
    const bool second = twin.NextFloat() >= RandomPickThreshold;
    EXPECT_EQ(PickRandom(10, 20), second ? 20 : 10) << i;
    sawFirst = sawFirst || !second;
    sawSecond = sawSecond || second;
  }
  EXPECT_TRUE(sawFirst && sawSecond);
  EXPECT_EQ(shared.GetState(), twin.GetState()) << "one draw per pick";
  shared.Seed(saved);
}

}  // namespace
}  // namespace engine
