#include "engine/query_flags.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// The allocator walks the bits through FirstFreeFlagBit: every bit it can
// hand out is a single bit outside the physics query options, each once.
TEST(QueryFlagsTest, FlagBitsPassOverTheQueryOptions) {
  const struct {
    uint32_t from, expected;
  } cases[] = {{0, 0}, {1, 1}, {0x10, 0x10}, {0x20, 0x40}, {0x80, 0x100}, {0x800, 0x1000}, {0x80000000u, 0x80000000u}};
  for (const auto& c : cases) EXPECT_EQ(FirstFreeFlagBit(c.from), c.expected) << std::hex << c.from;
  uint32_t seen = 0;
  int32_t count = 0;
  for (uint32_t bit = FirstFreeFlagBit(1); bit != 0; bit = FirstFreeFlagBit(bit << 1)) {
    EXPECT_EQ(bit & QueryOptionBits, 0u);
    EXPECT_EQ(bit & seen, 0u);
    seen |= bit;
    ++count;
  }
  EXPECT_EQ(count, 29);
  EXPECT_EQ(seen | QueryOptionBits, 0xffffffffu);
}

}  // namespace
}  // namespace engine
