#include "effects/particles/particle_params.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

// Samples 0, 1, 2, ... 63 over [0, 64): one cell per unit.
FloatCurveRef RampCurve() {
  FloatCurve* curve = new FloatCurve();
  for (int i = 0; i < 64; ++i) curve->samples[i] = static_cast<float>(i);
  curve->rate = 1.0f;
  curve->length = 64.0f;
  curve->start = 0.0f;
  return FloatCurveRef::Adopt(curve);
}

TEST(ParticleParams, CurveSamplingAndAverages) {
  const FloatCurveRef curve = RampCurve();
  struct Case {
    float x;
    float value;
  };
  // u = x - 0.5: before the start the first sample, far beyond the last, a
  // cell boundary puts weight 0 on the next sample.
  const Case samples[] = {{-10.0f, 0.0f}, {0.5f, 0.0f}, {1.5f, 1.0f}, {2.0f, 1.5f}, {1000.0f, 63.0f}};
  for (const Case& c : samples) EXPECT_FLOAT_EQ(SampleCurve(*curve.Get(), c.x), c.value) << c.x;

  struct Average {
    float t0, t1;
    bool repeat;
    float value;
  };
  const Average averages[] = {
      {1.6f, 1.9f, false, (1.1f + 1.4f) * 0.5f},           // one cell: the mean of the ends
      {1.5f, 4.5f, false, (1.0f + 4.0f + 2.0f + 3.0f) / 4.0f},  // inner samples 2 and 3
      {4.5f, 1.5f, false, (4.0f + 1.0f) / 2.0f},           // reversed: no inner samples
      {65.5f, 66.5f, true, (1.0f + 2.0f) / 2.0f},          // repeated: reduced by the length
  };
  for (const Average& c : averages) {
    EXPECT_NEAR(AverageCurveOver(*curve.Get(), c.t0, c.t1, c.repeat), c.value, 1e-4f) << c.t0 << " " << c.t1;
  }
}

TEST(ParticleParams, RampEdges) {
  struct Case {
    float x, edge0, edge1, value, factor;
  };
  const Case cases[] = {
      {0.0f, 10.0f, 20.0f, 0.0f, 1.0f},   {15.0f, 10.0f, 20.0f, 0.0f, 0.5f}, {25.0f, 10.0f, 20.0f, 0.0f, 0.0f},
      {15.0f, 20.0f, 10.0f, 0.0f, 0.5f},  {5.0f, 20.0f, 10.0f, 0.0f, 0.0f},
      {10.0f, 10.0f, 10.0f, 0.25f, 1.0f},  // equal edges: a step, the lower factor up to the edge
      {10.1f, 10.0f, 10.0f, 0.25f, 0.25f},
      {10.000001f, 10.0f, 10.000002f, 0.25f, 1.0f},  // closer than EPS: the lower factor between
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(EvaluateRamp(c.x, c.edge0, c.edge1, c.value), c.factor) << c.x << " " << c.edge0 << " " << c.edge1;
  }
}

TEST(ParticleParams, BirthValuesAndTheirDraws) {
  FloatParam fixed;
  fixed.min = fixed.max = 3.0f;
  RandomGenerator a(7);
  RandomGenerator b(7);
  float value = 0.0f;
  ASSERT_TRUE(fixed.AtBirth(a, &value, nullptr));
  EXPECT_EQ(value, 3.0f);
  b.NextFloat();
  EXPECT_EQ(a.NextFloat(), b.NextFloat());  // one draw was consumed

  FloatParam curveless;
  curveless.mode = 1;
  EXPECT_FALSE(curveless.AtBirth(a, &value, nullptr));

  FloatParam sized;
  sized.mode = 1;
  FloatCurve* negative = new FloatCurve();
  for (float& s : negative->samples) s = -2.0f;
  sized.curve = FloatCurveRef::Adopt(negative);
  EXPECT_EQ(sized.Maximum(), 0.0f);  // all samples negative: 0
}

TEST(ParticleParams, LayerFramesAndMotion) {
  LayerAnimation ending;
  ending.endKills = true;
  ending.frameCount = 4.0f;
  LayerFrame frame{2, 8.0f, 0.0f, 0.0f};
  float age = 0.6f;
  EXPECT_FALSE(AnimateLayerFrame(frame, 1, ending, &age));  // another layer's index
  ASSERT_TRUE(AnimateLayerFrame(frame, 2, ending, &age));
  EXPECT_EQ(frame.frame, 4.0f);
  EXPECT_EQ(age, 10.0f);  // killed though younger than 1

  LayerAnimation looping;
  looping.repeat = true;
  looping.frameCount = 0.0f;  // no division by a zero count
  LayerFrame loop{0, 3.0f, 0.0f, 1.0f};
  float young = 0.5f;
  ASSERT_TRUE(AnimateLayerFrame(loop, 0, looping, &young));
  EXPECT_TRUE(std::isfinite(loop.frame));

  FloatParam linear;
  EXPECT_FLOAT_EQ(EvaluateMotionFactor(2, linear, {}, 0.5f, 3.0f, false), 2.0f);
  EXPECT_FLOAT_EQ(EvaluateMotionFactor(0, linear, {}, 0.5f, 3.0f, true), -3.0f);

  Float3 position{};
  Float3 velocity{1, 0, 0};
  IntegrateMotion(&position, &velocity, 2.0f, Float3{0, -10, 0}, 0.5f, 0.1f);
  EXPECT_FLOAT_EQ(velocity.x, 0.95f);
  EXPECT_FLOAT_EQ(velocity.y, -2.0f);
  EXPECT_FLOAT_EQ(position.y, -0.2f);
  EXPECT_EQ(UnitToByte(1.0f), 255);
  EXPECT_EQ(UnitToByte(-5.0f), 0);
  EXPECT_EQ(ClampToInt(NAN, -3, 3), 0);
}

}  // namespace
namespace {

TEST(LayerSetUp, SwitchesSlotsAndRateScale) {
  LayerSetup block;
  block.defaultMode = 2;
  block.scale = Float2{3.0f, 4.0f};
  RandomGenerator random(11);
  LayerFrame layer;
  layer.scale = Float2{5.0f, 5.0f};
  EXPECT_FALSE(SetUpLayer(random, layer, 2, block, 1.0f, false));
  EXPECT_EQ(layer.mode, 2);  // still marked animated
  EXPECT_EQ(layer.scale.x, 1.0f);

  // Layer 3 takes only its mode: no draw.
  block.enabled = 1;
  RandomGenerator a(5);
  RandomGenerator b(5);
  LayerFrame third;
  ASSERT_TRUE(SetUpLayer(a, third, 3, block, 1.0f, false));
  EXPECT_EQ(third.mode, 3);
  EXPECT_EQ(a.GetState(), b.GetState());

  // A rate scale of 0 zeroes the scroll and the rate, the start frame stays.
  block.frameStart = Float2{2.0f, 2.0f};
  block.frameRate = Float2{5.0f, 6.0f};
  block.scrollSpeed = Float2{1.0f, 2.0f};
  LayerFrame first;
  ASSERT_TRUE(SetUpLayer(random, first, 0, block, 0.0f, false));
  EXPECT_EQ(first.start, 2.0f);
  EXPECT_EQ(first.rate, 0.0f);
  EXPECT_EQ(first.scroll.x, 0.0f);
  EXPECT_EQ(first.scale.x, 3.0f);

  // The second variant switches on the speed's bit pattern: +0 is off, -0 on.
  block.scrollSpeed = Float2{0.0f, 0.0f};
  EXPECT_FALSE(SetUpLayer(random, first, 0, block, 1.0f, true));
  block.scrollSpeed = Float2{-0.0f, 0.0f};
  EXPECT_TRUE(SetUpLayer(random, first, 0, block, 1.0f, true));
}

}  // namespace
}  // namespace engine
