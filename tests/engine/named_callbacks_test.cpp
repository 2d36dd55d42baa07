/*
 * Pins how callbacks are filed under event names, how a walk skips names already met, and how a
 * byte key hashes to a bucket. The registry cases read the bucket count through Names() to show
 * when the table is allocated, grown and released.
 */
#include "engine/named_callbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

TEST(NamedCallbackRegistry, BucketsStartAt17AndTheNinthNameGrowsThem) {
  NamedCallbackRegistry<void()> registry;
  EXPECT_EQ(registry.Names().BucketCount(), 0u);
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) names.push_back("growth.event." + std::to_string(i));
  registry.Subscribe(TextRef(names[0].c_str()), [] {});
  EXPECT_EQ(registry.Names().BucketCount(), 17u);
  for (int i = 1; i < 8; ++i) registry.Subscribe(TextRef(names[i].c_str()), [] {});
  EXPECT_EQ(registry.Names().BucketCount(), 17u);
  registry.Subscribe(TextRef(names[8].c_str()), [] {});
  EXPECT_EQ(registry.Names().BucketCount(), 71u);
  // Clear releases the buckets along with the names, so the next subscription allocates 17 again
  // instead of reusing 71.
  registry.Clear();
  EXPECT_EQ(registry.Names().BucketCount(), 0u);
  EXPECT_EQ(registry.Names().Count(), 0);
  registry.Subscribe(TextRef(names[0].c_str()), [] {});
  EXPECT_EQ(registry.Names().BucketCount(), 17u);
}

TEST(NamedCallbackRegistry, IdsGrowPerNameAndRemovalKeepsOrder) {
  NamedCallbackRegistry<void(std::string&)> registry;
  const TextRef name("order.event");
  EXPECT_FALSE(registry.Remove(TextRef("never.subscribed"), 0));
  EXPECT_EQ(registry.Subscribe(name, [](std::string& t) { t += '0'; }), 0);
  EXPECT_EQ(registry.Subscribe(name, [](std::string& t) { t += '1'; }), 1);
  EXPECT_EQ(registry.Subscribe(name, [](std::string& t) { t += '2'; }), 2);
  EXPECT_TRUE(registry.Remove(name, 1));
  EXPECT_FALSE(registry.Remove(name, 1));
  // Id 1 is not handed out again after its removal, so a stale id kept by a caller cannot remove a
  // newer callback.
  EXPECT_EQ(registry.Subscribe(name, [](std::string& t) { t += '3'; }), 3);
  // Another interned copy of the same text is the same event.
  const std::string sameText = "order.event";
  std::string trace;
  registry.Raise(TextRef(sameText.c_str()), trace);
  EXPECT_EQ(trace, "023");
  EXPECT_EQ(registry.Subscribe(TextRef("other.event"), [](std::string&) {}), 0);
}

TEST(NameVisitSet, EqualTextsAreOneNameWhereverTheyLive) {
  NameVisitSet set;
  // Two arrays guarantee two addresses for one text; equal literals could be merged and would hide
  // a comparison by pointer.
  char first[] = "node";
  char second[] = "node";
  EXPECT_FALSE(set.InsertUnique(first).existed);
  EXPECT_EQ(set.BucketCount(), 17u);
  EXPECT_TRUE(set.InsertUnique(second).existed);
  EXPECT_TRUE(set.Contains(second));
  EXPECT_FALSE(set.Contains("other"));
  EXPECT_EQ(set.Count(), 1);

  EngineArray stack;
  NameWalk walk{&set, &stack};
  walk.PushUnvisited(second);  // seen already
  walk.PushUnvisited("leaf");
  // Pushing also marks the name as seen, so this repeat adds nothing to the stack.
  walk.PushUnvisited("leaf");
  ASSERT_EQ(stack.count, 1);
  EXPECT_STREQ(ArrayAt<const char*>(stack, 0), "leaf");
  stack.Free();
}

TEST(HashByteKey, FoldsWordsThenTrailingBytesFromTheLast) {
  struct Case {
    std::string bytes;
    uint32_t buckets;
    uint32_t expected;
  };
  // Four bytes form a little-endian word, then the leftover bytes fold in from the last. 01 02 03
  // gives 3, 3 * 31 + 2 = 95, 95 * 31 + 1 = 2946; 01 00 00 00 05 gives the word 1, then 1 * 31 + 5
  // = 36. Zero buckets yield 0.
  const Case cases[] = {
      {"", 17, 0},
      {"\x01", 1000, 1},
      {std::string("\x01\x02", 2), 1000, 2 * 31 + 1},
      {std::string("\x01\x02\x03", 3), 100000, (3 * 31 + 2) * 31 + 1},
      {std::string("\x01\x00\x00\x00\x05", 5), 100000, 1 * 31 + 5},
      {"abc", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(HashByteKey(c.bytes, c.buckets), c.expected);
  }
}

}  // namespace
}  // namespace engine
