/*
 * Checks the vector and number helpers of the shared script code with inputs worked out by hand.
 * Each test stands alone and calls plain functions: normalizing, rotating by a matrix,
 * interpolating between two keys and rounding. Much of it pins the edges, such as zero length,
 * values that are not finite, equal keys and results past the integer range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "script/shared/vector_ops.h"

namespace engine {
namespace {

TEST(VectorOpsTest, Normalize) {
  Float3 v{3, 0, 4};
  // The length is sqrt(9 + 16) = 5, so 3 and 4 become 0.6 and 0.8.
  EXPECT_TRUE(NormalizeVector3(&v));
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.0f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);

  Float3 zero{0, 0, 0};
  EXPECT_FALSE(NormalizeVector3(&zero));
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);
  Float3 tiny{1e-7f, 0, 0};
  // Below the smallest accepted length the vector counts as having no direction and is left as it
  // was.
  EXPECT_FALSE(NormalizeVector3(&tiny));
  EXPECT_EQ(tiny.x, 1e-7f);

  Float3 up{0, 0, 0};
  NormalizeVector3OrUp(&up);
  EXPECT_EQ(up.x, 0.0f);
  EXPECT_EQ(up.y, 1.0f);
  EXPECT_EQ(up.z, 0.0f);
  Float3 down{0, -2, 0};
  NormalizeVector3OrUp(&down);
  EXPECT_EQ(down.y, -1.0f);

  // Long vectors whose squared length is past the float's range still give
  // their direction; vectors with a component that is no finite number have
  // none (false, unchanged; OrUp gives up).
  Float3 longer{3e30f, 0, -4e30f};
  EXPECT_TRUE(NormalizeVector3(&longer));
  EXPECT_FLOAT_EQ(longer.x, 0.6f);
  EXPECT_FLOAT_EQ(longer.z, -0.8f);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Float3& bad : {Float3{inf, 0, 0}, Float3{1, nan, 0}, Float3{-inf, inf, 1}}) {
    Float3 v = bad;
    EXPECT_FALSE(NormalizeVector3(&v));
    // Compared as bytes because NaN is unequal to itself.
    EXPECT_EQ(std::memcmp(&v, &bad, sizeof(v)), 0);
    NormalizeVector3OrUp(&v);
    EXPECT_EQ(v.y, 1.0f);
  }
}

TEST(VectorOpsTest, RotateUsesOnlyTheThreeByThreePart) {
  Matrix4 identity;
  identity.m[3][0] = 100;  // translation never changes the result
  identity.m[0][3] = 50;
  Float3 out;
  RotateVector3(identity, Float3{1, 2, 3}, &out);
  EXPECT_EQ(out.x, 1.0f);
  EXPECT_EQ(out.y, 2.0f);
  EXPECT_EQ(out.z, 3.0f);

  // Row vector times rows: out = x * row0 + y * row1 + z * row2.
  Matrix4 m;
  const float rows[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = rows[r][c];
  // x = 2 * -1 = -2, y = 1 * 1 = 1 and z = 3 * 2 = 6.
  RotateVector3(m, Float3{1, 2, 3}, &out);
  EXPECT_EQ(out.x, -2.0f);
  EXPECT_EQ(out.y, 1.0f);
  EXPECT_EQ(out.z, 6.0f);
  Float3 v{1, 2, 3};
  RotateVector3InPlace(m, &v);
  EXPECT_EQ(v.x, -2.0f);
  EXPECT_EQ(v.y, 1.0f);
  EXPECT_EQ(v.z, 6.0f);
}

TEST(VectorOpsTest, LerpByKey) {
  struct Case {
    float a, b, keyA, keyB, t, expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Between the keys the result is linear: t = 2 between 1 and 3 is halfway, so 10 and 20 give 15.
  // Outside them it stays at the nearer end. With equal keys, t past the key takes b; t at or
  // below it takes a, and so does a NaN.
  const Case cases[] = {
      {10, 20, 1, 3, 2, 15}, {20, 10, 3, 1, 2, 15}, {10, 20, 1, 3, 0, 10}, {10, 20, 1, 3, 5, 20},
      {10, 20, 1, 3, 1, 10}, {10, 20, 1, 3, 3, 20}, {10, 20, 2, 2, 2, 10}, {10, 20, 2, 2, 2.5f, 20},
      {10, 20, 2, 2, 1, 10}, {10, 20, 1, 3, nan, 10},
      {10, 20, 1, 1 + 1e-7f, 1 + 5e-8f, 10},  // keys closer than the threshold
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(LerpByKey(c.a, c.b, c.keyA, c.keyB, c.t), c.expected)
        << c.a << " " << c.b << " " << c.keyA << " " << c.keyB << " " << c.t;
}

TEST(VectorOpsTest, RoundWithThreshold) {
  struct Case {
    float x;
    int32_t expected;
  };
  // Exact halves go to the lower integer, so 2.5 gives 2 and -2.5 gives -3; values past the range
  // stop at its ends and NaN gives 0.
  const Case cases[] = {
      {2.0f, 2},   {-2.0f, -2},  {2.25f, 2},  {2.75f, 3},   {2.5f, 2},     {-2.5f, -3},
      {-2.25f, -2}, {-2.75f, -3}, {0.0f, 0},   {-0.1f, 0},   {1e10f, INT32_MAX}, {-1e10f, INT32_MIN},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundWithThreshold(c.x), c.expected) << c.x;
}

}  // namespace
}  // namespace engine
