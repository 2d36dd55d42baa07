#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "script/curves/curve.h"
#include "engine/script/values/script_object.h"

namespace engine {
namespace {

TEST(Curve, PiecewiseLinearBetweenKeysAndHeldOutside) {
  Curve curve;
  EXPECT_EQ(curve.Evaluate(3.0f), 0.0f);  // no keys
  // Keys given out of order land sorted; a key at an existing x replaces it.
  ASSERT_TRUE(curve.AddKey(2.0f, 10.0f, 1.0f));
  ASSERT_TRUE(curve.AddKey(0.0f, 0.0f, 5.0f));
  ASSERT_TRUE(curve.AddKey(1.0f, 99.0f));
  ASSERT_TRUE(curve.AddKey(1.0f, 4.0f, 3.0f));
  EXPECT_EQ(curve.KeyCount(), 3);
  struct Case {
    float x, value, follow;
  } cases[] = {{-5.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 5.0f}, {0.5f, 2.0f, 4.0f},
               {1.0f, 4.0f, 3.0f},  {1.5f, 7.0f, 2.0f}, {9.0f, 10.0f, 1.0f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(curve.Evaluate(c.x), c.value) << c.x;
    EXPECT_FLOAT_EQ(curve.FollowTarget(c.x), c.follow) << c.x;
  }
  EXPECT_EQ(curve.Evaluate(std::nanf("")), 0.0f);  // NaN reads as the first key
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(curve.AddKey(inf, 1.0f));
  EXPECT_FALSE(curve.AddKey(1.0f, std::nanf("")));
  EXPECT_EQ(curve.KeyCount(), 3);
}

TEST(Curve, ThreeValueCurveAndScriptResolution) {
  Curve3 curve;
  ASSERT_TRUE(curve.AddKey(0.0f, {0.0f, 1.0f, 2.0f}));
  ASSERT_TRUE(curve.AddKey(1.0f, {2.0f, 3.0f, -2.0f}));
  const Float3 mid = curve.Evaluate(0.25f);
  EXPECT_FLOAT_EQ(mid.x, 0.5f);
  EXPECT_FLOAT_EQ(mid.y, 1.5f);
  EXPECT_FLOAT_EQ(mid.z, 1.0f);

  struct {
    ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
    ScriptNativePart part{nullptr, nullptr};
  } object;
  ASSERT_TRUE(InitScriptCurve3Part(&object.header, &curve));
  ScriptRef ref(&object.header);
  EXPECT_EQ(GetScriptCurve3(ref), &curve);
  EXPECT_EQ(GetScriptCurve(ref), nullptr);  // another kind of curve
  // An object of another kind with a native part is not read as a curve.
  object.part.holder = nullptr;
  EXPECT_EQ(GetScriptCurve3(ref), nullptr);
  ASSERT_TRUE(InitScriptCurve3Part(&object.header, &curve));
  object.header.flags |= ScriptObject::DestroyedFlag;
  EXPECT_EQ(GetScriptCurve3(ref), nullptr);
  EXPECT_EQ(GetScriptCurve(ScriptRef()), nullptr);
}

}  // namespace
}  // namespace engine
