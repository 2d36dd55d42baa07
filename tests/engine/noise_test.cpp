#include "engine/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace engine {
namespace {

TEST(Noise, StaysInRangeIsRepeatableAndSmooth) {
  float lowest = 1.0f;
  float highest = 0.0f;
  for (int32_t i = 0; i < 4000; ++i) {
    const float x = -50.0f + 0.037f * static_cast<float>(i);
    const float y = 3.1f - 0.011f * static_cast<float>(i);
    const float z = 0.5f * std::sin(0.01f * static_cast<float>(i)) * 40.0f;
    const float v = NoiseAt(x, y, z);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    ASSERT_EQ(v, NoiseAt(x, y, z));
    // A small step moves the value by little: no jumps at cell borders.
    EXPECT_LT(std::fabs(NoiseAt(x + 1e-3f, y, z) - v), 0.01f) << x;
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  EXPECT_LT(lowest, 0.3f);  // it does vary
  EXPECT_GT(highest, 0.7f);
  EXPECT_FLOAT_EQ(NoiseAt(3.0f, -7.0f, 12.0f), 0.5f);  // lattice points
  // Far and non-finite input stays defined.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(NoiseAt(inf, 0.0f, 0.0f), 0.5f);
  EXPECT_EQ(NoiseAt(0.0f, std::nanf(""), 0.0f), 0.5f);
  const float far = NoiseAt(3.5e12f, -9.25e15f, 1.5e9f);
  EXPECT_GE(far, 0.0f);
  EXPECT_LE(far, 1.0f);
}

}  // namespace
}  // namespace engine
