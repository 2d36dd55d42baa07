// The gameplay module's small parameter and shape values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/gameplay_values.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine::gameplay {
namespace {

TEST(GameplayValuesTest, ParameterPairsReadAsBaseAndRange) {
  const ParamValue p{2.0f, 6.0f};
  // The second value is large so that it would stand out if it entered either product.
  const ParamValue other{3.0f, 100.0f};
  // The expectation uses the module's own factor, so it keeps holding if that constant changes.
  EXPECT_FLOAT_EQ(ParamMid(p), 2.0f + 6.0f * ValueMidFactor);
  EXPECT_FLOAT_EQ(ParamScale(p, other), 6.0f);        // a x other's a
  EXPECT_FLOAT_EQ(ParamScaleRange(p, other), 18.0f);  // b x other's a; other's b plays no part
  EXPECT_FLOAT_EQ(ParamBase(p), 2.0f);
  EXPECT_NE(ConstantOne(), ConstantTwo());
  EXPECT_EQ(PassThrough(7), 7);
}

// The centre lies half of each extent along its own axis, whatever the
// axes' directions.
TEST(GameplayValuesTest, AnOrientedBoxsCentreFollowsItsAxes) {
  OrientedBox box;
  box.origin = {1.0f, 2.0f, 3.0f};
  // The box is turned a quarter about z: its x axis points along world y and its y axis along
  // negative world x. So hx moves the centre's y and hy lowers its x, and the unequal extents
  // expose a mix-up.
  box.axisX = {0.0f, 1.0f, 0.0f};
  box.axisY = {-1.0f, 0.0f, 0.0f};
  box.axisZ = {0.0f, 0.0f, 1.0f};
  box.hx = 4.0f;
  box.hy = 2.0f;
  box.hz = 10.0f;
  Float3 centre;
  OrientedBoxCenter(box, &centre);
  EXPECT_FLOAT_EQ(centre.x, 1.0f - 2.0f * ValueMidFactor);
  EXPECT_FLOAT_EQ(centre.y, 2.0f + 4.0f * ValueMidFactor);
  EXPECT_FLOAT_EQ(centre.z, 3.0f + 10.0f * ValueMidFactor);

  EffectRequest request;
  request.vector = {0.5f, -1.0f, 2.0f};
  Float3 copied;
  RequestVectorOf(request, &copied);
  EXPECT_EQ(copied.x, 0.5f);
  EXPECT_EQ(copied.y, -1.0f);
  EXPECT_EQ(copied.z, 2.0f);
}

TEST(GameplayValuesTest, AThresholdedSetterStoresOnlyWhileEnabledAndWithinBounds) {
  ThresholdedValues values;
  // A new set of values starts disabled, so even a valid index and value are refused.
  EXPECT_FALSE(SetThresholded(&values, 0, 1.0f)) << "disabled";
  values.enabled = 1;
  struct Case {
    int32_t index;
    float x;
    bool stored;
  };
  // The accepted rows are the first and last slots, the refused indices lie one step outside them.
  // NaN needs its own row because it compares false with everything, so a test for "above the
  // limit" alone would let it in.
  const Case cases[] = {
      {0, 1.0f, true},
      {ThresholdedValues::Capacity - 1, ThresholdedValueLimit, true},  // the limit itself is kept
      {1, ThresholdedValueLimit * 2.0f, false},
      {1, std::numeric_limits<float>::quiet_NaN(), false},
      {-1, 1.0f, false},
      {ThresholdedValues::Capacity, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(SetThresholded(&values, c.index, c.x), c.stored);
  }
  EXPECT_EQ(values.values[0], 1.0f);
  // Slot 1 was the target of both refused values, so it must still hold its initial 0.
  EXPECT_EQ(values.values[1], 0.0f);
  EXPECT_EQ(values.values[ThresholdedValues::Capacity - 1], ThresholdedValueLimit);
}

TEST(GameplayValuesTest, APointerIsFoundAtItsFirstPair) {
  int a = 0, b = 0, c = 0;
  struct Pair {
    const void* first;
    const void* second;
  };
  EngineArray pairs;
  // The address of b leads two pairs, so the search must stop at index 1, not 2.
  for (const Pair& p : {Pair{&a, nullptr}, Pair{&b, &a}, Pair{&b, nullptr}}) {
    ASSERT_NE(pairs.Grow(0x8000010u, &p), nullptr);
  }
  EXPECT_EQ(FindPointerIndex(pairs, &a), 0);
  EXPECT_EQ(FindPointerIndex(pairs, &b), 1);
  EXPECT_EQ(FindPointerIndex(pairs, &c), -1) << "second words are not searched";
  pairs.Free(0x8000010u);
  // After Free the array counts as empty, and the search answers -1 for a pointer it found before.
  EXPECT_EQ(FindPointerIndex(pairs, &a), -1);
}

TEST(GameplayValuesTest, AVectorSourceBoxesTheVectorItsByteChooses) {
  ScriptVm vm;
  ClassRef vectorClass = vm.CreateClass("ValuesVector");
  SetScriptVectorCallbacks(vectorClass.Get());
  // The vector class is global state, while this one belongs to a VM local to the test. The old
  // class is kept and put back at the end, so that later tests don't use a class whose VM is gone.
  ScriptClass* previous = GetScriptVectorClass();
  SetScriptVectorClass(vectorClass.Get());

  VectorSource source;
  source.first = {1.0f, 2.0f, 3.0f};
  source.second = {-4.0f, -5.0f, -6.0f};
  for (const uint8_t useFirst : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE(useFirst);
    source.useFirst = useFirst;
    ScriptRef boxed;
    // Boxing needs the vector class set above. The vectors differ in all components, so a wrong
    // choice shows in each.
    BoxVectorSource(source, &boxed);
    Float3 read;
    ASSERT_TRUE(ReadScriptVector3(boxed, &read));
    const Float3& expected = useFirst != 0 ? source.first : source.second;
    EXPECT_EQ(read.x, expected.x);
    EXPECT_EQ(read.y, expected.y);
    EXPECT_EQ(read.z, expected.z);
  }
  SetScriptVectorClass(previous);
}

}  // namespace
}  // namespace engine::gameplay
