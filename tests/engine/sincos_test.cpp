#include "engine/sincos.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

TEST(SinCosTest, ZeroIsExact) {
  float s = -1, c = -1;
  SinCos(&s, &c, 0.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(c, 1.0f);
}

TEST(SinCosTest, MatchesLibraryOverSeveralTurns) {
  double worst = 0;
  for (int i = -200000; i <= 200000; ++i) {
    const float a = static_cast<float>(i) * 1e-4f;  // [-20, 20] radians
    float s, c;
    SinCos(&s, &c, a);
    worst = std::fmax(worst, std::fabs(s - std::sin(static_cast<double>(a))));
    worst = std::fmax(worst, std::fabs(c - std::cos(static_cast<double>(a))));
  }
  EXPECT_LT(worst, 1e-6);
}

TEST(SinCosTest, FoldPointsAndSymmetry) {
  struct Case {
    float angle, sine, cosine;
  } cases[] = {
      {1.57079632679f, 1.0f, 0.0f}, {-1.57079632679f, -1.0f, 0.0f},
      {3.14159265359f, 0.0f, -1.0f}, {-3.14159265359f, 0.0f, -1.0f},
      {2.5f, 0.5984721f, -0.8011436f},
  };
  for (const Case& k : cases) {
    float s, c;
    SinCos(&s, &c, k.angle);
    EXPECT_NEAR(s, k.sine, 1e-6f) << k.angle;
    EXPECT_NEAR(c, k.cosine, 1e-6f) << k.angle;
    float ns, nc;
    SinCos(&ns, &nc, -k.angle);
    EXPECT_EQ(ns, -s) << k.angle;  // the turn count rounds symmetrically
    EXPECT_EQ(nc, c) << k.angle;
  }
  float s1, c1, s2, c2;
  SinCos(&s1, &c1, 1.0f);
  SinCos(&s2, &c2, 1.0f + 6.28318530718f);
  EXPECT_NEAR(s1, s2, 1e-6f);
  EXPECT_NEAR(c1, c2, 1e-6f);
}

TEST(SinCosTest, HugeAndNanAnglesStayDefined) {
  float s, c;
  // Beyond the integer range of the turn count: imprecise, never undefined
  // (the sanitizer build checks the conversion).
  // Imprecise as they may be, they stay within [-1, 1]: the reduction of
  // 1e20 left a remainder of many turns, and the sine came out infinite.
  for (float huge : {1e30f, -3e9f, 1e20f, -1e20f, 1e13f, 3e38f}) {
    SinCos(&s, &c, huge);
    EXPECT_TRUE(std::fabs(s) <= 1.0f && std::fabs(c) <= 1.0f) << huge << ": " << s << " " << c;
  }
  SinCos(&s, &c, std::nanf(""));
  EXPECT_TRUE(std::isnan(s));
  EXPECT_TRUE(std::isnan(c));
}

}  // namespace
}  // namespace engine
