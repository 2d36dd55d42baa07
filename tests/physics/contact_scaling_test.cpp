// A contact whose response a listener scales gives each body its share of
// the impulse: a ball hit by another takes half the push at half scale.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

using namespace engine::phx;

// Scales every contact of the body it listens on, as the module's scaling
// table does for a group.
struct Scaler : ContactListener {
  Scaler(Body* self, float selfScale, float otherScale) : self(self), selfScale(selfScale), otherScale(otherScale) {}
  void ContactProcess(ContactEvent& e) override {
    Body* other = e.bodies[0] == self ? e.bodies[1] : e.bodies[0];
    e.ScaleResponse(self, other, {selfScale, selfScale, selfScale, selfScale},
                    {otherScale, otherScale, otherScale, otherScale});
  }
  Body* self;
  float selfScale, otherScale;
};

Body* Ball(World& world, const Vector4& at, const Vector4& velocity) {
  BodyDesc d;
  d.shape = new SphereShape(0.5f);
  d.mass = 1.0f;
  d.transform.position = at;
  auto* body = new Body(d);
  d.shape->RemoveReference();
  body->surfaceValueA = 0;
  body->surfaceValueB = 0;
  world.AddBody(body, 1);
  body->RemoveReference();
  body->SetLinearVelocity(velocity);
  return body;
}

TEST(ContactScaling, AScaledContactGivesItsShareOfTheImpulse) {
  struct Case {
    float hitScale, hitterScale;
  };
  // 1 kg at 2 m/s meets 1 kg at rest with no restitution: unscaled, each
  // takes 1 N s (both at 1 m/s).
  for (const Case& c : {Case{1, 1}, Case{0.5f, 1}, Case{1, 0.5f}, Case{0.25f, 0.5f}}) {
    SCOPED_TRACE(testing::Message() << "hit body " << c.hitScale << ", hitter " << c.hitterScale);
    WorldDesc desc;
    desc.gravity = {0, 0, 0, 0};
    World world(desc, WorldVersion);
    Body* hitter = Ball(world, {-2, 0, 0, 0}, {2, 0, 0, 0});
    Body* hit = Ball(world, {0, 0, 0, 0}, {});
    Scaler scaler(hit, c.hitScale, c.hitterScale);
    hit->AddContactListener(&scaler);
    int met = -1;
    for (int step = 0; step < 120 && met < 0; ++step) {
      world.Step(1.0f / 60);
      if (hit->GetLinearVelocity().x > 1e-3f) met = step;
    }
    ASSERT_GE(met, 0) << "never met";
    EXPECT_NEAR(hit->GetLinearVelocity().x, 1.0f * c.hitScale, 0.01f);
    EXPECT_NEAR(2.0f - hitter->GetLinearVelocity().x, 1.0f * c.hitterScale, 0.01f);
    hit->RemoveContactListener(&scaler);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }
}

}  // namespace
}  // namespace engine
