/*
 * Checks a value that moves evenly from one number to another over a duration: first as a bare
 * RampValueSource stepped by hand, then as a script object, and last as the source of a driver
 * that writes an animation component's float parameter. The scripted tests share a fixture that
 * registers the source classes on top of the scripted world and unregisters them before that world
 * goes. Time comes from the tests themselves, through Advance or through the global
 * FrameDeltaTime.
 */
#include "anim/value_sources.h"

#include <cmath>
#include <limits>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"
#include "engine/log_capture.h"
#include "scripted_component_support.h"

namespace engine {
namespace {

TEST(RampValueSourceTest, RampsOverItsDurationAndStaysAtItsEnd) {
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float from, to, duration;
    float steps[3];
    float value;
    bool finished;
  };
  // The value is from plus the elapsed share of the span. "halfway" spends 1 of 2 seconds and
  // gives 1 + 2 * 0.5 = 2; "past the end" spends 3 of 2 and stays at 3. A duration of zero or less
  // counts as already over, so the value is the end value.
  const Case cases[] = {
      {"halfway", 1.0f, 3.0f, 2.0f, {0.5f, 0.5f, 0.0f}, 2.0f, false},
      {"past the end", 1.0f, 3.0f, 2.0f, {1.5f, 1.5f, 0.0f}, 3.0f, true},
      {"downwards", 4.0f, 0.0f, 1.0f, {0.25f, 0.0f, 0.0f}, 3.0f, false},
      {"zero duration", 1.0f, 3.0f, 0.0f, {0.0f, 0.0f, 0.0f}, 3.0f, true},
      {"negative duration", 1.0f, 3.0f, -1.0f, {0.5f, 0.0f, 0.0f}, 3.0f, true},
      {"time never runs back", 0.0f, 4.0f, 4.0f, {2.0f, -1.0f, 0.0f}, 2.0f, false},
      {"a step that is no number is none", 0.0f, 4.0f, 4.0f, {1.0f, NaN, 0.0f}, 1.0f, false},
      {"the widest span stays finite at its start", 3e38f, -3e38f, 1.0f, {0.0f, 0.0f, 0.0f}, 3e38f, false},
      {"and halfway", -3e38f, 3e38f, 2.0f, {1.0f, 0.0f, 0.0f}, 0.0f, false},
  };
  for (const Case& c : cases) {
    RampValueSource ramp;
    ramp.from = c.from;
    ramp.to = c.to;
    ramp.duration = c.duration;
    for (float step : c.steps) ramp.Advance(step);
    // This comparison also fails for NaN. In the widest cases to - from is 6e38, beyond the
    // largest float (about 3.4e38), so a plain difference would be infinite, and infinity times 0
    // is NaN.
    EXPECT_FLOAT_EQ(ramp.Value(), c.value) << c.name;
    EXPECT_EQ(ramp.IsFinished(), c.finished) << c.name;
  }
}

using animtest::ScriptedAnimWorld;
using animtest::StandardDefinition;

constexpr uint32_t DriverClass = 0x3f875d22u, SourceProperty = 0x0da36067u, TargetProperty = 0x58060bd2u;
constexpr uint32_t FloatHandleClass = 0x93292f39u, NameProperty = 0xc3634219u, ComponentProperty = 0xc6522e6bu;

class RampSourceClassTest : public ScriptedAnimWorld {
 protected:
  void SetUp() override {
    ScriptedAnimWorld::SetUp();
    RegisterValueSourceClasses(&environment_);
  }
  void TearDown() override {
    // Runs after both tests, though only the driver test creates updaters.
    DestroyAnimationUpdaters();
    UnregisterValueSourceClasses(&environment_);
    ScriptedAnimWorld::TearDown();
  }
  // Passes on the answer of the script machine, where true means that the value was refused.
  // EXPECT_FALSE around a Set therefore expects success.
  bool Set(const ScriptRef& object, uint32_t property, ScriptValue value) {
    return vm_.SetProperty(object.Get(), property, &value);
  }
  ScriptRef NewRamp() {
    ScriptRef ramp;
    vm_.CreateObject(vm_.ObjectAllocator(), environment_.BuildClass(RampSourceClassHash), &ramp);
    return ramp;
  }
};

// The class's objects are sources a driver reads; their properties refuse
// values that are no numbers, and the class handle goes with the
// unregistration.
TEST_F(RampSourceClassTest, ItsObjectsAreSourcesWhosePropertiesTakeOnlyNumbers) {
  ScriptRef ramp = NewRamp();
  ASSERT_TRUE(ramp);
  EXPECT_NE(GetRampSourceClass(), nullptr);
  AnimationValueSource* source = ValueSourceOfObject(ramp);
  ASSERT_NE(source, nullptr);
  EXPECT_FLOAT_EQ(source->Value(), 0.0f) << "0 to 1 over a second until set";
  // An int is a number too and is accepted for this float property; the string and the infinity
  // below are not.
  EXPECT_FALSE(Set(ramp, RampToProperty, ScriptValue::FromInt(8)));
  EXPECT_FALSE(Set(ramp, RampDurationProperty, ScriptValue::FromFloat(2.0f)));
  EXPECT_TRUE(Set(ramp, RampFromProperty, ScriptValue::FromString("1")));
  EXPECT_TRUE(Set(ramp, RampFromProperty, ScriptValue::FromFloat(std::numeric_limits<float>::infinity())));
  ScriptValue read;
  EXPECT_FALSE(vm_.GetProperty(ramp.Get(), RampFromProperty, &read));
  EXPECT_FLOAT_EQ(read.AsFloat(), 0.0f) << "refused values leave the field";
  source->Advance(1.0f);
  // from is still 0, so one of two seconds gives 0 + 8 * 0.5 = 4.
  EXPECT_FLOAT_EQ(source->Value(), 4.0f);
  // source was obtained from this object, so it is not used after this point.
  ramp.Reset();
  UnregisterValueSourceClasses(&environment_);
  EXPECT_EQ(GetRampSourceClass(), nullptr);
}

TEST_F(RampSourceClassTest, ADriverFeedsTheRampIntoItsParameterUntilTheRampEnds) {
  WriteAsset("walker", StandardDefinition());
  Build(0x4334849fu);
  ScriptRef componentObject;
  AnimationComponent* component = MakeComponent(&componentObject, "walker");
  ASSERT_NE(component, nullptr);
  ASSERT_TRUE(CreateAnimationUpdaters(GetAnimationComponentPart()->advanceJob));
  ObjectListJob* job = GetAnimationUpdater(AnimationUpdaterKind::Driver);
  Build(FloatHandleClass);
  ScriptRef handle = New(FloatHandleClass);
  EXPECT_FALSE(Set(handle, NameProperty, ScriptValue::FromString("speed")));
  EXPECT_FALSE(Set(handle, ComponentProperty, ScriptValue::FromObject(componentObject.Get())));
  ScriptRef ramp = NewRamp();
  EXPECT_FALSE(Set(ramp, RampFromProperty, ScriptValue::FromFloat(1.0f)));
  EXPECT_FALSE(Set(ramp, RampToProperty, ScriptValue::FromFloat(2.0f)));
  Build(DriverClass);
  ScriptRef driver = New(DriverClass);
  EXPECT_FALSE(Set(driver, SourceProperty, ScriptValue::FromObject(ramp.Get())));
  EXPECT_FALSE(Set(driver, TargetProperty, ScriptValue::FromObject(handle.Get())));
  ParameterRef speed;
  speed.SetName("speed");
  // The frame time is a global, so it is put back after the loop for the tests that follow.
  const float saved = FrameDeltaTime;
  FrameDeltaTime = 0.5f;
  // The ramp goes from 1 to 2 over its default second, half a second per frame: 1.5, then 2, then
  // no further. The first frame already reads 1.5, so the ramp is advanced before its value is
  // written.
  const float expected[] = {1.5f, 2.0f, 2.0f};
  for (float value : expected) {
    // A new driver waits among the pending changes; without this call the first pass would have no
    // item to run.
    job->ApplyPending();
    for (int32_t i = 0; i < job->GetCount(); ++i) job->RunItem(i);
    EXPECT_FLOAT_EQ(component->instance->GetFloatParameter(&speed), value);
  }
  FrameDeltaTime = saved;
  // The fixture keeps a reference to the driver as well, so both have to go before it can leave
  // the job. This loop runs before driver.Reset(), since it finds the entry by the driver's
  // pointer.
  for (ScriptRef& kept : objects_) {
    if (kept.Get() == driver.Get()) kept.Reset();
  }
  driver.Reset();
  job->ApplyPending();
  EXPECT_EQ(job->GetCount(), 0);
}

}  // namespace
}  // namespace engine
