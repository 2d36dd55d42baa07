/*
 * Drives the look action through one frame at a time and compares the resulting axis values with
 * numbers worked out by hand. The fixture holds a bindings object; a test adds a settings record
 * for a device, gives the bindings to the action, notes that device as used and writes the channel
 * values directly. Process then picks the record and runs the mouse or the stick path, while some
 * tests call single steps such as the dead zone after picking the record themselves. The smoothing
 * filter is also tested alone, against a plain model of its rule. Multiplier, timer and last push
 * live in the action between frames, so the order of calls matters.
 */
#include "input/look_action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/script/script_environment.h"
#include "input/binding_descriptors.h"
#include "platform/scriptvm/script_vm.h"
#include "script/curves/curve.h"
#include "input_test_support.h"

namespace engine {
namespace {

KeyframeCurveRef MakeCurve(std::initializer_list<Float2> keys) {
  auto* curve = new KeyframeCurve();
  curve->keys = keys;
  return KeyframeCurveRef::Adopt(curve);
}

// Sets the curve and the mode together, because mode 1 alone counts as unset when settings are
// picked.
BoolOrCurve CurveValue(std::initializer_list<Float2> keys) {
  BoolOrCurve value;
  value.curve = MakeCurve(keys);
  value.mode = 1;
  return value;
}

class LookActionTest : public inputtest::InputWorld {
 protected:
  void SetUp() override {
    InputWorld::SetUp();
    bindings = CountedRef::Adopt(new LookBindings());
  }
  LookBindings* Bindings() { return bindings.GetAs<LookBindings>(); }
  // A settings record for the device, added to the bindings' list.
  LookSettings* AddSettings(InternedString device) {
    // The list entry adopts the record, and the caller gets a borrowed pointer. Tests keep
    // changing the record through it after adding it, which works as long as the entry stays in
    // the list.
    auto* settings = new LookSettings();
    settings->deviceName = device;
    Bindings()->settingsList.push_back({device, CountedRef::Adopt(settings)});
    return settings;
  }
  // The settings are picked by the device noted here, so this comes before SelectSettings or the
  // first Process.
  void Use(InternedString device) { system->NoteDeviceUse(device); }
  // Splits two signed axes into four channels that hold no negative value. A second axis of -1
  // gives C = 0 and D = 1. All four are written on each call, so nothing of an earlier push
  // remains.
  void Stick(LookAction& look, float first, float second) {
    // A stick's first axis is B - A.
    look.channelA.value = first < 0.0f ? -first : 0.0f;
    look.channelB.value = first > 0.0f ? first : 0.0f;
    look.channelC.value = second > 0.0f ? second : 0.0f;
    look.channelD.value = second < 0.0f ? -second : 0.0f;
  }

  // Shared with the action under test, and kept under the general reference type, hence the typed
  // accessor above.
  CountedRef bindings;
};

// What is left beyond the zone is stretched back to the unit: (length - zone) / (1 - zone). With a
// zone of 0.2, a length of 0.6 gives 0.4 / 0.8 = 0.5, and lengths up to 0.2 give 0.
TEST_F(LookActionTest, RadialDeadZoneRescalesTheLength) {
  AddSettings(XInputPadDeviceName())->innerDeadZone = 0.2f;
  LookAction look;
  look.SetBindings(Bindings());
  Use(XInputPadDeviceName());
  look.SelectSettings();
  const struct {
    float length, expected;
  } cases[] = {{0.1f, 0.0f}, {0.2f, 0.0f}, {0.6f, 0.5f}, {1.0f, 1.0f}};
  // A vector of length 1, so scaling it by a case's length gives exactly that length and the
  // expected axes are the direction times the expected length.
  const float direction[2] = {0.6f, 0.8f};
  for (const auto& c : cases) {
    float first = direction[0] * c.length, second = direction[1] * c.length, length = c.length;
    // The second axis is passed before the first, the reverse of Process. All three values are
    // changed in place.
    look.ApplyDeadZone(&second, &first, &length);
    EXPECT_NEAR(length, c.expected, 1e-6f) << c.length;
    EXPECT_NEAR(first, direction[0] * c.expected, 1e-6f) << "same direction " << c.length;
    EXPECT_NEAR(second, direction[1] * c.expected, 1e-6f) << c.length;
  }

  // A dead zone of the unit or more stays below it: no division by zero.
  Bindings()->settingsList[0].settings.GetAs<LookSettings>()->innerDeadZone = 1.5f;
  // At full length the rescale gives 1 for a zone anywhere below the unit, since numerator and
  // denominator are equal. That is why 1 is expected whatever limit the zone is held to.
  float first = 0.0f, second = 1.0f, length = 1.0f;
  look.ApplyDeadZone(&second, &first, &length);
  EXPECT_TRUE(std::isfinite(second));
  EXPECT_NEAR(length, 1.0f, 1e-6f);
}

// In these rows each axis comes out multiplied by its range, and the length is taken again from
// the result. For ranges 0.5 and 1 on the diagonal: 0.7071 * 0.5 = 0.3536, 0.7071 stays, and the
// root of 0.125 + 0.5 is 0.7906.
TEST_F(LookActionTest, RangeLimitsTheLengthToAnEllipse) {
  LookSettings* settings = AddSettings(XInputPadDeviceName());
  LookAction look;
  look.SetBindings(Bindings());
  Use(XInputPadDeviceName());
  look.SelectSettings();
  const struct {
    float rangeFirst, rangeSecond, first, second;
    float outFirst, outSecond, length;
  } cases[] = {
      {1.0f, 1.0f, 0.6f, 0.8f, 0.6f, 0.8f, 0.9f},  // default ranges: untouched (length as given)
      {0.5f, 1.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f},
      {0.5f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f},
      {0.5f, 1.0f, 0.70710678f, 0.70710678f, 0.35355339f, 0.70710678f, 0.79056942f},
      {1.0f, 0.0f, 0.6f, 0.8f, 0.6f, 0.0f, 0.6f},  // a range of 0 sends 0 on its axis
      {0.0f, 0.0f, 0.6f, 0.8f, 0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    // Written to the record already picked. The ranges are read from it at each call, so no new
    // pick is needed between rows.
    settings->rangeFirst = c.rangeFirst;
    settings->rangeSecond = c.rangeSecond;
    // The starting length of 0.9 deliberately disagrees with the axes. It survives in the first
    // row only, which shows that default ranges skip the recalculation; the other rows must
    // replace it.
    float first = c.first, second = c.second, length = 0.9f;
    look.ClampToRange(&second, &first, &length);
    EXPECT_NEAR(first, c.outFirst, 1e-5f) << c.rangeFirst << " " << c.rangeSecond;
    EXPECT_NEAR(second, c.outSecond, 1e-5f) << c.rangeFirst << " " << c.rangeSecond;
    EXPECT_NEAR(length, c.length, 1e-5f) << c.rangeFirst << " " << c.rangeSecond;
  }
}

TEST(SmoothingFilterTest, AveragesAndEmptiesOnAReversal) {
  SmoothingFilter filter;
  EXPECT_EQ(filter.Step(3.0f), 3.0f) << "window 0 is off";
  filter.SetWindow(3);
  // The first value into an empty history comes back unchanged and leaves no residual.
  EXPECT_EQ(filter.Step(1.0f), 1.0f);
  // The average of 0.2 and the stored 1.0 is 0.6, and the residual is what the average left out:
  // 0.2 - 0.6. Next, 0.3 - 0.4 = -0.1 has the other sign, so the step gives 0 and clears
  // everything.
  EXPECT_FLOAT_EQ(filter.Step(0.2f), 0.6f);  // residual now -0.4
  EXPECT_EQ(filter.Step(0.3f), 0.0f) << "0.3 + residual flips the sign";
  EXPECT_EQ(filter.Count(), 0);
  // Four values into a window of 3: the outputs are 1, 1.5, 2 and 3, and the fourth step drops the
  // oldest to make room.
  for (float x : {1.0f, 2.0f, 3.0f, 4.0f}) filter.Step(x);
  EXPECT_EQ(filter.Count(), 3);
  filter.SetWindow(1);
  filter.Step(4.0f);
  EXPECT_EQ(filter.Count(), 1) << "a shrunk window drops its oldest values";
}

// The filter against the plain form of its rule (newest first, the oldest
// dropped once the window is full), over window changes and wrap-arounds.
TEST(SmoothingFilterTest, MatchesTheRuleAcrossWindowChanges) {
  SmoothingFilter filter;
  // Holds earlier averages, not earlier inputs. It is empty only while the residual is 0, so the
  // first value needs no correction.
  std::vector<float> history;
  float residual = 0.0f;
  int32_t window = 0;
  auto model = [&](float x) {
    if (window == 0) return x;
    if (history.empty()) {
      history.push_back(x);
      return x;
    }
    const float y = x + residual;
    // Compares signs with zero as a sign of its own. An input of 0 with a residual left over
    // counts as a reversal, and so does a sum that lands exactly on 0.
    if ((y > 0.0f) != (x > 0.0f) || (y < 0.0f) != (x < 0.0f)) {
      history.clear();
      residual = 0.0f;
      return 0.0f;
    }
    while (history.size() >= static_cast<size_t>(window)) history.pop_back();
    // Adds the newest value first. Float sums depend on their order, and the results are compared
    // for exact equality below, so another order could fail on rounding alone.
    float sum = y;
    for (float v : history) sum += v;
    const float average = sum / static_cast<float>(history.size() + 1);
    // What the average held back is carried into the next input, so a smoothed movement is delayed
    // and not lost.
    residual = y - average;
    history.insert(history.begin(), average);
    return average;
  };
  const int32_t windows[] = {3, 2, 5, 12, 1, 4};  // 12: past the history kept inside the filter
  int32_t step = 0;
  for (int32_t next : windows) {
    window = next;
    filter.SetWindow(next);
    // The step count runs on across window changes, so the input pattern and the filter's history
    // continue through each one. The pattern visits 1.0, 2.25, 1.75, 1.25, 2.5, 2.0 and 1.5,
    // quarters that a float holds exactly.
    for (int i = 0; i < 7; ++i, ++step) {
      const float x = 1.0f + 0.25f * static_cast<float>((step * 5) % 7);
      ASSERT_EQ(filter.Step(x), model(x)) << "window " << next << " step " << step;  // the same number
    }
  }
  // Inputs of both signs and zero: reversals against the residual empty the
  // history at any fill and wrap position.
  const float mixed[] = {0.5f, -0.25f, 0.0f, 2.0f, 1.5f, -3.0f, -0.1f, 0.0f, -2.0f, 0.75f, 4.0f, -0.5f};
  for (int32_t next : {4, 9}) {
    window = next;
    filter.SetWindow(next);
    for (int round = 0; round < 3; ++round) {
      for (float x : mixed) {
        ASSERT_EQ(filter.Step(x), model(x)) << "window " << next << " input " << x;
        ASSERT_EQ(filter.Count(), static_cast<int32_t>(history.size())) << "window " << next << " input " << x;
      }
    }
  }
}

TEST_F(LookActionTest, MousePathUsesSensitivityAndItsFilters) {
  LookAction look;
  Use(MouseDeviceName());
  // Without bindings: the default record and a sensitivity of 10.
  look.channelA.value = 5.0f;
  float first = 0.0f, second = 0.0f;
  // The frame time does not appear in the expected value: a mouse movement is a distance already,
  // unlike a stick position.
  look.Process(1.0f / 60.0f, &first, &second);
  EXPECT_FLOAT_EQ(first, 5.0f * LookTuningFields::DefaultMouseSensitivity * LookMouseFactor);
  EXPECT_EQ(look.Settings(), LookSettings::Default());

  Bindings()->mouseSensitivity = 20.0f;
  LookSettings* mouseSettings = AddSettings(MouseDeviceName());
  look.SetBindings(Bindings());
  // Inversion turns the sign and the scale multiplies on top of the sensitivity, hence -1 * 20 *
  // factor * 2.
  system->lookPreferences.invert = true;
  system->lookPreferences.scale = 2.0f;
  look.channelA.value = 1.0f;
  look.Process(1.0f / 60.0f, &first, &second);
  EXPECT_EQ(look.Settings(), mouseSettings) << "chosen again after SetBindings";
  EXPECT_FLOAT_EQ(first, -1.0f * 20.0f * LookMouseFactor * 2.0f);
  system->lookPreferences = LookPreferences{};

  // A reversal against the filter's residual gives 0 for that frame.
  look.firstAxisFilter.SetWindow(3);
  // The same inputs as in the filter's own test. Sensitivity scales input and residual alike, so
  // 0.3 still meets a residual of -0.4 in the same unit and changes sign.
  for (float x : {1.0f, 0.2f}) {
    look.channelA.value = x;
    look.Process(0.0f, &first, &second);
  }
  look.channelA.value = 0.3f;
  look.Process(0.0f, &first, &second);
  EXPECT_EQ(first, 0.0f);
  EXPECT_EQ(look.firstAxisFilter.Count(), 0);

  // Channel A still holds 0.3 and the filter is empty, so a 0 here can only mean that the channels
  // were not read.
  look.useChannels = 0;
  look.Process(0.0f, &first, &second);
  EXPECT_EQ(first, 0.0f);
}

// A multiplier carried over from a stick push: on the mouse path only a
// mouse at rest keeps the momentum going, and settings of another device
// drop it as soon as the mouse moves.
TEST_F(LookActionTest, MousePathCarriesMomentumOnlyAtRest) {
  LookSettings* mouseSettings = AddSettings(MouseDeviceName());
  mouseSettings->releaseCurve = CurveValue({{0.0f, 1.0f}});
  Use(MouseDeviceName());
  const float dt = 0.1f;
  const struct {
    bool ownSettings;
    float move;
    // The timer equals one frame time where the release step ran and 0 where it did not.
    float releaseTimer, multiplierSecond, second;
  } cases[] = {
      {true, 0.0f, dt, 1.0f, -dt},             // at rest: the release curve moves the second axis
      {true, 3.0f, 0.0f, 2.5f, 0.0f},          // moving: the momentum waits
      {false, 3.0f, 0.0f, LookNeutralMultiplier, 0.0f},  // other settings: dropped
      {false, 0.0f, dt, LookNeutralMultiplier, -LookNeutralMultiplier * dt},  // no curve: ends
  };
  for (const auto& c : cases) {
    LookAction look;
    // Without bindings the action falls back to the default record, although the fixture has one
    // for the mouse. This is how a row gets settings other than the device's own.
    if (c.ownSettings) look.SetBindings(Bindings());
    // The state a stick push in the negative second direction would leave, written directly. The
    // moves below touch the first axis only, so a second axis other than 0 comes from momentum: -1
    // * 1 * 0.1 in the first row.
    look.multiplierSecond = 2.5f;
    look.peak = 2.5f;
    look.lastSecond = -1.0f;
    look.channelA.value = c.move;
    float first = 0.0f, second = 0.0f;
    look.Process(dt, &first, &second);
    EXPECT_FLOAT_EQ(look.releaseTimer, c.releaseTimer) << c.ownSettings << c.move;
    EXPECT_FLOAT_EQ(look.multiplierSecond, c.multiplierSecond) << c.ownSettings << c.move;
    EXPECT_FLOAT_EQ(second, c.second) << c.ownSettings << c.move;
    EXPECT_EQ(first != 0.0f, c.move != 0.0f);
  }
}

TEST_F(LookActionTest, AccelerationModeFollowsTheCurvesSet) {
  LookSettings* settings = AddSettings(XInputPadDeviceName());
  LookAction look;
  Use(XInputPadDeviceName());
  const struct {
    bool rampUp, second, first;
    int32_t mode;
  } cases[] = {{false, false, false, -1}, {false, false, true, -1}, {false, true, true, 0}, {true, false, false, 1}};
  // A ramp-up curve selects mode 1 and the pair of axis curves mode 0. The first axis curve alone
  // is not enough and leaves -1.
  for (const auto& c : cases) {
    settings->rampUp = c.rampUp ? CurveValue({{0, 1}}) : BoolOrCurve{};
    settings->secondAxisCurve = c.second ? CurveValue({{0, 1}}) : BoolOrCurve{};
    settings->firstAxisCurve = c.first ? CurveValue({{0, 1}}) : BoolOrCurve{};
    // The mode is set while picking. Giving the bindings again forces a new pick although device
    // and record are the same.
    look.SetBindings(Bindings());
    look.SelectSettings();
    EXPECT_EQ(look.accelerationMode, c.mode) << c.rampUp << c.second << c.first;
  }
  BoolOrCurve constant;
  constant.mode = 1;  // curve mode without a curve counts as unset
  settings->rampUp = constant;
  look.SetBindings(Bindings());
  look.SelectSettings();
  EXPECT_EQ(look.accelerationMode, -1);
}

TEST_F(LookActionTest, StickMomentumKeepsTheSecondAxisMovingAfterARelease) {
  LookSettings* settings = AddSettings(XInputPadDeviceName());
  settings->rampUp = CurveValue({{0.0f, 1.0f}, {1.0f, 3.0f}});
  settings->rampDown = CurveValue({{0.0f, 1.0f}, {0.5f, 0.0f}});
  settings->releaseCurve = CurveValue({{0.0f, 1.0f}});
  LookAction look;
  look.SetBindings(Bindings());
  Use(XInputPadDeviceName());
  const float dt = 0.1f;
  float first = 0.0f, second = 0.0f;
  Stick(look, 0.0f, -1.0f);
  // Ten frames of 0.1 s cover the whole ramp from 1 to 3, so the multiplier must have passed 2 by
  // the end.
  for (int i = 0; i < 10; ++i) look.Process(dt, &first, &second);
  // The push is negative, so less than -dt means faster.
  EXPECT_LT(second, -dt) << "accelerated beyond the plain sensitivity";
  EXPECT_GT(look.multiplierSecond, 2.0f);

  Stick(look, 0.0f, 0.0f);
  int moving = 0;
  for (int i = 0; i < 10; ++i) {
    look.Process(dt, &first, &second);
    if (second < 0.0f) ++moving;
    EXPECT_LE(second, 0.0f) << "never against the last push";
  }
  EXPECT_GE(moving, 1);
  EXPECT_LT(moving, 10) << "stops once the multiplier falls to the unit";
  EXPECT_EQ(second, 0.0f);

  // Switching acceleration off clears the multiplier and the last push at once, without waiting
  // for a frame.
  look.SetAccelerationEnabled(false);
  EXPECT_EQ(look.multiplierSecond, LookNeutralMultiplier);
  EXPECT_EQ(look.lastSecond, 0.0f);
}

TEST_F(LookActionTest, StickPathScalesBySensitivityAndFrameTime) {
  LookSettings* settings = AddSettings(XInputPadDeviceName());
  settings->sensitivityFirst = 2.0f;
  settings->sensitivitySecond = 3.0f;
  LookAction look;
  look.SetBindings(Bindings());
  Use(XInputPadDeviceName());
  Stick(look, 0.6f, 0.8f);
  float first = 0.0f, second = 0.0f;
  // Process also returns the first axis: 0.6 * 2 * 0.5 = 0.6. The second is 0.8 * 3 * 0.5 = 1.2.
  EXPECT_FLOAT_EQ(look.Process(0.5f, &first, &second), 0.6f * 2.0f * 0.5f);
  EXPECT_FLOAT_EQ(second, 0.8f * 3.0f * 0.5f);
}

TEST_F(LookActionTest, TheStoredResponseCurveBecomesAScriptCurveWhenTheSettingsArePicked) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  // Both settings are process-wide and point at locals of this test, so the earlier values are
  // kept and put back at the end.
  ScriptVm* previousVm = SetScriptVm(&vm);
  ScriptEnvironment* previousEnvironment = SetScriptEnvironment(&environment);
  // The script class the record's type names makes objects whose native
  // part is a curve of four times the length (0 -> 0, 1 -> 4).
  ClassRef curveClass = environment.BuildClass(inputtest::CurveRecordName);
  // Static, so the callback can count without capturing anything. It is set to 0 again because it
  // would keep its value if the test ran twice in one process.
  static int32_t made = 0;
  made = 0;
  curveClass->SetNativePartCallbacks([](ScriptClass*, void*, ScriptObject* instance) {
    auto* curve = new Curve();
    curve->AddKey(0.0f, 0.0f);
    curve->AddKey(1.0f, 4.0f);
    ++made;
    // On success the instance takes the curve over. On failure it still belongs to the callback,
    // which deletes it.
    if (InitScriptCurvePart(instance, curve)) return true;
    delete curve;
    return false;
  });
  {
    // The block ends both look actions while this test's VM and environment are still in place.
    LookSettings* settings = AddSettings(XInputPadDeviceName());
    settings->responseCurveRef = inputtest::CurveRecordOf(1.0f);
    LookAction look;
    look.SetBindings(Bindings());
    Use(XInputPadDeviceName());
    Stick(look, 0.5f, 0.0f);  // half the stick: the curve gives 2
    float first = 0.0f, second = 0.0f;
    EXPECT_FLOAT_EQ(look.Process(1.0f, &first, &second), 0.5f * 2.0f);
    EXPECT_EQ(made, 1);
    look.Process(1.0f, &first, &second);
    EXPECT_EQ(made, 1);  // resolved once, when the settings are picked

    // Without a stored curve the factor is the unit.
    settings->responseCurveRef.Reset();
    // A new action makes its own pick, now without a curve. The device need not be noted again,
    // since the input system remembers it and not the action.
    LookAction plain;
    plain.SetBindings(Bindings());
    Stick(plain, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(plain.Process(1.0f, &first, &second), 0.5f);
    EXPECT_EQ(made, 1);
  }
  SetScriptEnvironment(previousEnvironment);
  SetScriptVm(previousVm);
}

}  // namespace
}  // namespace engine
