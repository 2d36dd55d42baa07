/*
 * Checks the integer-keyed hash maps: entries keep their address when the bucket table grows, a
 * key inserted twice keeps one entry, and a key picks its bucket without being mixed first.
 */
#include "net/support/net_maps.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(NetMapsTest, FindOrAddKeepsAddressesAcrossGrowth) {
  IntIntMap map;
  int32_t* first = FindOrAdd(&map, -5);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(map.BucketCount(), 17u);
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(*first, 0);
  *first = 77;
  EXPECT_EQ(FindOrAdd(&map, -5), first);
  EXPECT_EQ(map.Count(), 1);
  // Key -5 is already in, so k = 7 is the ninth key. The table grows from 17 buckets to the next
  // prime after 17 * 4 = 68.
  for (int32_t k = 0; k < 8; ++k) *FindOrAdd(&map, k) = k;  // the ninth key rehashes
  EXPECT_EQ(map.BucketCount(), NextPrime(68));
  EXPECT_EQ(*first, 77);
  EXPECT_EQ(*map.FindValue(-5), 77);

  map.ClearKeepBuckets();
  EXPECT_EQ(map.Begin().node, nullptr);
  EXPECT_EQ(map.Begin().map, nullptr);
}

TEST(NetMapsTest, PointerAndPairMapsShareTheOneMap) {
  IntPointerMap pointers;
  int value = 0;
  EXPECT_EQ(pointers.InsertOrAssign(3, &value).flag, 0);
  EXPECT_EQ(pointers.InsertOrAssign(3, nullptr).flag, 1);
  EXPECT_EQ(pointers.Count(), 1);
  // Keys index their bucket as they are.
  EXPECT_EQ(pointers.Begin().bucket, 3u);

  IntRefPairMap pairs;
  ClassOrObjectRefPair pair;
  EXPECT_NE(pairs.InsertDuplicate(9, pair).node, nullptr);
  EXPECT_NE(pairs.FindValue(9), nullptr);
  EXPECT_EQ(pairs.FindValue(10), nullptr);
}

}  // namespace
}  // namespace engine
