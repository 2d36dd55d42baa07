#include "effects/particles/particle_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/particles/emitter_instance.h"

namespace engine {
namespace {

TEST(HalfFloat, ConversionsOfTheEdges) {
  struct Case {
    float value;
    uint16_t half;
    float back;
  };
  const Case cases[] = {
      {65504.0f, 0x7bff, 65504.0f},
      {65536.0f, 0x7c00, 65536.0f},
      {1.0e6f, 0x7fff, 131008.0f},
      {std::numeric_limits<float>::infinity(), 0x7fff, 131008.0f},
      {-0.0f, 0x8000, -0.0f},
      {1.0f, 0x3c00, 1.0f},
      {std::ldexp(1.0f, -24), 0x0001, std::ldexp(1.0f, -24)},
      {1.0e-30f, 0x0000, 0.0f},  // far below the smallest denormal: zero, no oversized shift
      {-2.5f, 0xc100, -2.5f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
    EXPECT_EQ(HalfToFloat(c.half), c.back) << c.half;
  }
  EXPECT_TRUE(std::signbit(HalfToFloat(0x8000)));
}

TEST(ParticleMath, RotationRejectionAndSaturation) {
  const Float3 r = RotateAboutAxis(Float3{}, Float3{0, 0, 1}, 1.5707963f, Float3{1, 0, 0});
  EXPECT_NEAR(r.x, 0.0f, 1e-3f);
  EXPECT_NEAR(r.y, 1.0f, 1e-3f);
  const Float3 half = RotateAboutAxis(Float3{1, 1, 0}, Float3{0, 0, 1}, 3.14159265f, Float3{2, 1, 0});
  EXPECT_NEAR(half.x, 0.0f, 1e-3f);
  float z = 0.0f;
  const Float3 rejected = RejectFromAxis(Float3{1, 2, 3}, Float3{0, 1, 0}, &z);
  EXPECT_EQ(rejected.y, 0.0f);
  EXPECT_EQ(z, 3.0f);
  EXPECT_EQ(Saturate(NAN), 0.0f);
  EXPECT_EQ(Saturate(2.0f), 1.0f);
  EXPECT_EQ(Saturate(0.25f), 0.25f);
  // The fine table: {sine, cosine} of each of 4,096 steps of 2 pi / 32,768.
  const float* fine = FineSinCosTable();
  for (const int i : {0, 1024, 4095}) {
    const double angle = i * 6.283185307179586 / 32768.0;
    EXPECT_NEAR(fine[2 * i], std::sin(angle), 1e-6) << i;
    EXPECT_NEAR(fine[2 * i + 1], std::cos(angle), 1e-6) << i;
  }
}

TEST(Steering, EdgeCases) {
  SteeringSettings still;
  still.speed = 0.0f;
  ParticleRecord p{};
  p.position = Float3{1, 2, 3};
  SteerParticle(p, still, Float3{}, 0.1f);
  EXPECT_EQ(p.position.x, 1.0f);  // too slow: stays, but the step is recorded
  EXPECT_EQ(p.steerFlags & 1u, 1u);
  EXPECT_EQ(p.steerPrevious.z, 3.0f);

  // Without a twist the particle moves along its forward vector.
  SteeringSettings straight;
  straight.speed = 2.0f;
  ParticleRecord q{};
  q.velocity = Float3{0, 0, 5};
  q.steerFrame[1] = Float3{0, 1, 0};
  SteerParticle(q, straight, Float3{}, 0.1f);
  EXPECT_NEAR(q.position.z, 2.0f, 1e-5f);

  // A short heading keeps the frame; a zero step turns nothing.
  ParticleRecord r{};
  r.steerFrame[0] = Float3{1, 0, 0};
  SteerParticle(r, straight, Float3{0, 5, 0}, 0.0f);
  EXPECT_EQ(r.steerFrame[0].x, 1.0f);
  EXPECT_EQ(r.steerTurn.x, 0.0f);
  EXPECT_EQ(r.steerTurn.y, 0.0f);
  EXPECT_TRUE(std::isfinite(r.velocity.x));

  // |forward . up| above K: the old right becomes up before it is rebuilt.
  ParticleRecord s{};
  s.velocity = Float3{0, 1, 0};
  s.steerFrame[1] = Float3{0, 1, 0};
  s.steerFrame[2] = Float3{0, 0, 1};
  SteerParticle(s, straight, Float3{}, 0.1f);
  EXPECT_NEAR(s.steerFrame[1].z, 1.0f, 1e-5f);
}

// Each twist turns the direction of the step about one axis of the
// particle's frame; a later twist turns what the earlier ones made.
TEST(Steering, TwistsTurnTheStepAboutTheFrame) {
  constexpr float Pi = 3.14159265f;
  const float dt = 0.5f;
  struct Case {
    Float3 rates;  // about forward, up and right, per second
    Float3 moved;
  } cases[] = {
      {{Pi, 0.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}},     // up turned a quarter about forward
      {{0.0f, Pi, 0.0f}, {0.0f, 0.0f, 2.0f}},      // right turned a quarter about up
      {{2.0f * Pi, Pi, 0.0f}, {0.0f, -2.0f, 0.0f}},  // up turned half about forward, then about up
      {{0.0f, 0.0f, Pi}, {0.0f, 2.0f, 0.0f}},      // forward turned a quarter about right
  };
  for (const Case& c : cases) {
    SteeringSettings twisting;
    twisting.speed = 2.0f;
    twisting.twistRates = c.rates;
    ParticleRecord p{};
    p.velocity = Float3{0, 0, 3};
    p.steerFrame[1] = Float3{0, 1, 0};
    SteerParticle(p, twisting, Float3{}, dt);
    EXPECT_NEAR(p.position.x, c.moved.x, 2e-3f) << c.rates.x << " " << c.rates.y << " " << c.rates.z;
    EXPECT_NEAR(p.position.y, c.moved.y, 2e-3f) << c.rates.x << " " << c.rates.y << " " << c.rates.z;
    EXPECT_NEAR(p.position.z, c.moved.z, 2e-3f) << c.rates.x << " " << c.rates.y << " " << c.rates.z;
    EXPECT_NEAR(p.steerPhases[0], c.rates.x * dt, 1e-6f);
    EXPECT_NEAR(p.steerPhases[1], c.rates.y * dt, 1e-6f);
  }
}

// Points take the fourth row as their translation and ignore the fourth
// column; four-vectors use every row and column.
TEST(ParticleMath, RowVectorTransforms) {
  Matrix4 m{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(r * 4 + c + 1);
  }
  const Float3 point = TransformPointRows(m, Float3{1, 2, 3});
  // x row0 + y row1 + z row2 + row3: (1+10+27+13, 2+12+30+14, 3+14+33+15)
  EXPECT_EQ(point.x, 51.0f);
  EXPECT_EQ(point.y, 58.0f);
  EXPECT_EQ(point.z, 65.0f);
  const Vector4 v = TransformVector4(m, Vector4{1, 2, 3, 4});
  EXPECT_EQ(v.x, 90.0f);  // 1 + 10 + 27 + 52
  EXPECT_EQ(v.y, 100.0f);
  EXPECT_EQ(v.z, 110.0f);
  EXPECT_EQ(v.w, 120.0f);
}

}  // namespace
}  // namespace engine
