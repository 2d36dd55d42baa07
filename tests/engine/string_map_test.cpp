/*
 * Pins the string map's hash values and follows its nodes through insertion, lookup, clearing and
 * reuse.
 */
#include "engine/string_map.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(EngineStringMap, BucketOfHashesWordsThenBytesFromTheEnd) {
  struct Case {
    const char* key;
    uint32_t hash;
  };
  // "ab" shows the byte step, which starts at the end: 98 * 31 + 97 = 3135 = 0xc3f, and 3135 % 7
  // gives bucket 6. Four bytes at a time are taken as one little-endian word, as "abcd" shows.
  const Case cases[] = {{"", 0x0u},           {"a", 0x61u},          {"ab", 0xc3fu},
                        {"abcd", 0x64636261u}, {"abcde", 0x2808ea24u}, {"abcdefghij", 0x71d91edbu}};
  for (const Case& c : cases) {
    EXPECT_EQ(StringMapHash(c.key), c.hash) << c.key;
    EXPECT_EQ(EngineStringMap<int>::BucketOf(c.key, 7), c.hash % 7) << c.key;
  }
  // A map without buckets must not divide by zero.
  EXPECT_EQ(EngineStringMap<int>::BucketOf("abc", 0), 0u);
}

TEST(EngineStringMap, FindInsertClearAndReuse) {
  EngineStringMap<int> map;
  EXPECT_EQ(map.BucketCount(), 0);
  EXPECT_FALSE(map.Find("x").Found());
  for (int i = 0; i < 100; ++i) map.FindOrInsert(EngineString::FromInt(i).View()) = i;
  EXPECT_EQ(map.Count(), 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(*map.Get(EngineString::FromInt(i).View()), i);
  map.FindOrInsert("7") = 70;  // an existing key keeps its node
  EXPECT_EQ(map.Count(), 100);
  EXPECT_EQ(*map.Get("7"), 70);
  map.Clear();
  EXPECT_EQ(map.Count(), 0);
  EXPECT_FALSE(map.Contains("7"));
  EXPECT_EQ(map.FindOrInsert("7"), 0);  // a reused node starts from a default value
}

}  // namespace
}  // namespace engine
