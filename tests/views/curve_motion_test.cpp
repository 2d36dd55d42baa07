#include <cmath>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "core/jobs/frame_pacing.h"
#include "views/curve_motion.h"
#include "script/curves/curve.h"
#include "views_fixture.h"

namespace engine {
namespace {

using viewtest::CurveObject;

TEST(CompensatedPart, SignsAndSizes) {
  struct Case {
    float v, u, expected;
  } cases[] = {{2.0f, 1.0f, 1.0f},   {1.0f, 3.0f, 1.0f},   {-2.0f, -1.0f, -1.0f}, {-1.0f, -3.0f, -1.0f},
               {2.0f, -1.0f, 0.0f},  {-2.0f, 1.0f, 0.0f},  {0.0f, 1.0f, 0.0f},    {1.0f, 0.0f, 0.0f},
               {0.0f, -1.0f, 0.0f},  {0.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(CompensatedPart(c.v, c.u), c.expected) << c.v << " " << c.u;
}

// Curve A rises 1 per parameter unit from 0, curve B falls likewise.
class CurveMotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    up.AddKey(0.0f, 0.0f);
    up.AddKey(10.0f, 10.0f);
    down.AddKey(0.0f, 0.0f);
    down.AddKey(10.0f, -10.0f);
    savedTotal = TotalTime;
    savedDelta = FrameDeltaTime;
    TotalTime = 100.0f;
    FrameDeltaTime = 0.1f;
  }
  void TearDown() override {
    motion.curveA.Reset();
    motion.curveB.Reset();
    TotalTime = savedTotal;
    FrameDeltaTime = savedDelta;
  }
  Curve up, down;
  CurveObject upObject{&up}, downObject{&down};
  CurveMotionComponent motion;
  float savedTotal = 0.0f, savedDelta = 0.0f;
};

TEST_F(CurveMotionTest, AdvanceIsCappedByTheIdleDelay) {
  motion.lastAdvanceTime = 99.0f;
  EXPECT_FLOAT_EQ(motion.Advance(), 0.3f);
  TotalTime = 101.0f;
  EXPECT_FLOAT_EQ(motion.Advance(), 0.6f);
  EXPECT_FLOAT_EQ(motion.paramB, 0.6f);
  TotalTime = 101.1f;
  motion.timeScale = 2.0f;
  EXPECT_NEAR(motion.Advance(), 0.8f, 1e-5f);
  // A scale that is not finite leaves both parameters where they were.
  const float inf = std::numeric_limits<float>::infinity();
  for (const auto& [scale, delay] : {std::pair{inf, 0.3f}, std::pair{std::nanf(""), 0.3f}, std::pair{inf, inf}}) {
    motion.timeScale = scale;
    motion.idleDelay = delay;
    TotalTime += 0.1f;
    motion.Advance();
    EXPECT_NEAR(motion.paramA, 0.8f, 1e-5f) << scale << " " << delay;
    EXPECT_NEAR(motion.paramB, 0.8f, 1e-5f) << scale << " " << delay;
  }
}

TEST_F(CurveMotionTest, RunWalksBackOnlyAfterTheIdleDelay) {
  motion.curveA = upObject.Ref();
  motion.curveB = downObject.Ref();
  motion.paramA = motion.paramB = 2.0f;
  motion.rateA = motion.rateB = 5.0f;  // 0.5 of curve value per frame
  motion.lastAdvanceTime = TotalTime - 0.1f;
  motion.Run();
  EXPECT_EQ(motion.paramA, 2.0f);
  motion.lastAdvanceTime = TotalTime - 1.0f;
  motion.Run();
  EXPECT_NEAR(motion.paramA, 1.5f, 1e-4f);  // interpolated where the budget ran out
  EXPECT_NEAR(motion.paramB, 1.5f, 1e-4f);
  const Float3 offset = motion.CurrentOffset();
  EXPECT_NEAR(offset.x, 1.5f, 1e-4f);
  EXPECT_NEAR(offset.y, -1.5f, 1e-4f);
  for (int i = 0; i < 5; ++i) motion.Run();
  EXPECT_EQ(motion.paramA, 0.0f);  // reached the curve's zero
}

TEST_F(CurveMotionTest, CurveCrossingZeroEndsTheWalk) {
  Curve crossing;
  crossing.AddKey(0.0f, -1.0f);
  crossing.AddKey(2.0f, 1.0f);  // zero at 1
  CurveObject object(&crossing);
  motion.paramA = 1.55f;
  EXPECT_EQ(motion.RewindParameter(1.55f, 100.0f, &crossing), 0.0f);
  EXPECT_EQ(motion.RewindParameter(1.55f, 1.0f, nullptr), 0.0f);  // no curve
  EXPECT_EQ(motion.RewindParameter(0.0f, 1.0f, &crossing), 0.0f);
}

TEST_F(CurveMotionTest, StepsThatGetNowhereDoNotHang) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float step : {0.0f, -1.0f, std::nanf(""), inf}) {
    motion.stepSize = step;
    EXPECT_EQ(motion.RewindParameter(5.0f, 100.0f, &up), 5.0f) << step;
  }
  // A tiny step walks at most MaxRewindSteps steps per call, also one too
  // small to change the parameter at all.
  motion.stepSize = 1e-6f;
  const float after = motion.RewindParameter(5.0f, 100.0f, &up);
  EXPECT_LT(after, 5.0f);
  EXPECT_GT(after, 5.0f - 2.0f * MaxRewindSteps * 1e-6f);
  motion.stepSize = 1e-12f;
  EXPECT_EQ(motion.RewindParameter(5.0f, 100.0f, &up), 5.0f);
}

TEST_F(CurveMotionTest, FollowTakesOutThePartAlongTheOffset) {
  motion.curveA = upObject.Ref();
  motion.curveB = downObject.Ref();
  motion.paramA = motion.paramB = 2.0f;  // offset (2, -2)
  // Against the offset: unchanged, parameters kept.
  Float3 out = motion.Follow({-1.0f, 1.0f, 7.0f});
  EXPECT_EQ(out.x, -1.0f);
  EXPECT_EQ(out.y, 1.0f);
  EXPECT_EQ(out.z, 7.0f);
  EXPECT_EQ(motion.paramA, 2.0f);
  EXPECT_EQ(motion.paramB, 2.0f);
  // Along it: the offset's part comes out and the parameters rewind.
  out = motion.Follow({0.5f, -3.0f, 0.0f});
  EXPECT_FLOAT_EQ(out.x, 0.0f);
  EXPECT_FLOAT_EQ(out.y, -1.0f);
  EXPECT_NEAR(motion.paramA, 1.5f, 1e-4f);
  EXPECT_EQ(motion.paramB, 0.0f);  // the whole input component as budget: back to rest
}

// Following rewinds the parameters by the input: a script's input that is
// not finite gives no vector back and leaves them as they were.
class CurveMotionScriptTest : public viewtest::ScriptVectorTest {};

TEST_F(CurveMotionScriptTest, AFollowedInputThatIsNotFiniteGivesNothingAndKeepsTheParameters) {
  Curve up;
  up.AddKey(0.0f, 0.0f);
  up.AddKey(10.0f, 10.0f);
  CurveObject upObject{&up};
  CurveMotionComponent motion;
  motion.curveA = motion.curveB = upObject.Ref();
  motion.paramA = motion.paramB = 2.0f;
  const float inf = std::numeric_limits<float>::infinity();
  for (const Float3& bad : {Float3{std::nanf(""), 0, 0}, Float3{0, -inf, 0}, Float3{0.5f, 0, inf}}) {
    ScriptRef out = Vec3({9, 9, 9});
    motion.Follow(Vec3(bad), &out);
    EXPECT_FALSE(out);
    EXPECT_EQ(motion.paramA, 2.0f);
    EXPECT_EQ(motion.paramB, 2.0f);
  }
  ScriptRef out;
  motion.Follow(Vec3({0.5f, 0, 0}), &out);
  EXPECT_TRUE(out);
  EXPECT_NEAR(motion.paramA, 1.5f, 1e-4f);
  motion.curveA.Reset();
  motion.curveB.Reset();
}

TEST_F(CurveMotionTest, WithoutCurvesTheOffsetIsZeroAndRunRests) {
  motion.paramA = motion.paramB = 3.0f;
  const Float3 offset = motion.CurrentOffset();
  EXPECT_EQ(offset.x, 0.0f);
  EXPECT_EQ(offset.y, 0.0f);
  EXPECT_EQ(offset.z, 0.0f);
  const Float3 out = motion.Follow({1.0f, 1.0f, 0.0f});
  EXPECT_EQ(out.x, 1.0f);
  motion.lastAdvanceTime = TotalTime - 1.0f;
  motion.Run();
  EXPECT_EQ(motion.paramA, 0.0f);
  EXPECT_EQ(motion.paramB, 0.0f);
}

}  // namespace
}  // namespace engine
