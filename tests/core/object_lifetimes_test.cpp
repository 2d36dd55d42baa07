// Object lifetimes: timed removal by frame time and the uniform scale.
#include <gtest/gtest.h>

#include <vector>

#include "core/objects/models/object_creation.h"
#include "core/objects/object_lifetimes.h"
#include "core/objects/object_part.h"
#include "engine/weak_ref.h"

namespace engine {
namespace {

class ObjectLifetimesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    LifetimeComponent::Clear();
    for (WeakRef& ref : made_) DestroyObject(ref.GetAs<CompositeObject>());
  }
  CompositeObject* NewObject() {
    auto* object = new CompositeObject();
    made_.push_back(WeakRef::FromObject(object));
    return object;
  }
  std::vector<WeakRef> made_;
};

// An object goes in the step that takes its time past zero, not before;
// a lifetime below the epsilon is none, and a second lifetime replaces the
// first.
TEST_F(ObjectLifetimesTest, AnObjectIsDestroyedOnceItsLifetimeHasPassed) {
  struct Case {
    float lifetime;
    std::vector<float> frames;
    int32_t goneAfter;  // the frame (1-based) that destroys it; 0: never
  };
  const Case cases[] = {
      {1.0f, {0.5f, 0.4f, 0.2f, 0.5f}, 3},
      {0.5f, {0.5f}, 1},  // exactly run out
      {-2.0f, {0.01f}, 1},
      {LifetimeComponent::Epsilon * 0.5f, {1.0f, 1.0f}, 0},
  };
  for (const Case& c : cases) {
    CompositeObject* object = NewObject();
    WeakRef watch = WeakRef::FromObject(object);
    LifetimeComponent::SetLifetime(object, c.lifetime);
    int32_t gone = 0;
    for (size_t i = 0; i < c.frames.size() && gone == 0; ++i) {
      LifetimeComponent::Step(c.frames[i]);
      if (!watch.IsAlive()) gone = static_cast<int32_t>(i) + 1;
    }
    EXPECT_EQ(gone, c.goneAfter) << c.lifetime;
  }

  CompositeObject* object = NewObject();
  WeakRef watch = WeakRef::FromObject(object);
  LifetimeComponent::SetLifetime(object, 1.0f);
  LifetimeComponent::SetLifetime(object, 3.0f);
  float left = 0.0f;
  ASSERT_TRUE(LifetimeComponent::TimeLeft(object, &left));
  EXPECT_FLOAT_EQ(left, 3.0f);
  EXPECT_EQ(LifetimeComponent::Step(2.0f), 0);
  EXPECT_TRUE(watch.IsAlive());
  LifetimeComponent::SetLifetime(object, 0.0f);  // cancelled
  EXPECT_FALSE(LifetimeComponent::TimeLeft(object, &left));
  EXPECT_EQ(LifetimeComponent::Step(5.0f), 0);
  EXPECT_TRUE(watch.IsAlive());
}

// The scale is (s, s, s) and outlives nothing: an object destroyed
// elsewhere leaves its record at the next step.
TEST_F(ObjectLifetimesTest, TheScaleIsUniformAndRecordsOfGoneObjectsAreDropped) {
  CompositeObject* scaled = NewObject();
  CompositeObject* plain = NewObject();
  LifetimeComponent::SetUniformScale(scaled, 2.5f);
  const Float3 s = LifetimeComponent::Scale(scaled);
  EXPECT_FLOAT_EQ(s.x, 2.5f);
  EXPECT_FLOAT_EQ(s.y, 2.5f);
  EXPECT_FLOAT_EQ(s.z, 2.5f);
  EXPECT_FLOAT_EQ(LifetimeComponent::Scale(plain).y, 1.0f);
  EXPECT_FLOAT_EQ(LifetimeComponent::Scale(nullptr).x, 1.0f);
  EXPECT_FALSE(LifetimeComponent::TimeLeft(scaled, nullptr)) << "a scale alone is no lifetime";

  LifetimeComponent::SetLifetime(plain, 10.0f);
  EXPECT_EQ(LifetimeComponent::Count(), 2);
  DestroyObject(plain);
  EXPECT_EQ(LifetimeComponent::Count(), 1);
  EXPECT_EQ(LifetimeComponent::Step(20.0f), 0) << "a gone object is not destroyed again";
  EXPECT_EQ(LifetimeComponent::Count(), 1);
  LifetimeComponent::SetLifetime(nullptr, 1.0f);
  LifetimeComponent::SetUniformScale(nullptr, 3.0f);
  EXPECT_EQ(LifetimeComponent::Count(), 1);
}

}  // namespace
}  // namespace engine
