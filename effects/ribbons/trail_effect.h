#pragma once
// The trail: a ribbon left behind a moving emitter. The newest point floats
// with the emitter; points are committed at the spawn rate or when the
// emitter has moved far enough, then fly on with the emitter's velocity at
// commitment under a constant acceleration, age by time and by length, may
// hit the world through sphere casts (and then fade), and can carry an
// offset relative to the camera. One segment is in use, with one side entry
// (velocity, collided bit) per point.
#include <cstdint>
#include <vector>

#include "effects/ribbons/ribbon_effect.h"

namespace engine::phx {
class QueryWorld;
}

namespace engine {

// Stored as the two-flag shape level (lead 0x81581437) in this order. The
// trail commits points at the first value's rate and whenever the emitter
// moved farther than the shape settings' second value; the other stored
// values are carried, and the values below them have no stored form.
class TrailSettings : public RibbonSettings {
 public:
  EFFECT_RECORD_LEVEL();
  float twoFlagValueA = 1.0f;  // points committed per second
  float twoFlagValueB = 3.0f;
  bool twoFlagToggleA = false;
  float twoFlagValueC = 1.0f;
  float twoFlagValueD = 0.5f;
  float twoFlagValueE = 0.25f;
  bool twoFlagToggleB = true;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("twoFlagValueA", self.twoFlagValueA);
    v("twoFlagValueB", self.twoFlagValueB);
    v("twoFlagToggleA", self.twoFlagToggleA);
    v("twoFlagValueC", self.twoFlagValueC);
    v("twoFlagValueD", self.twoFlagValueD);
    v("twoFlagValueE", self.twoFlagValueE);
    v("twoFlagToggleB", self.twoFlagToggleB);
  }

  float maxLength = 0.0f;  // 0: no ageing by length
  float offsetRampTime = 1.0f;
  int32_t orientationMode = 0;  // 3: camera-relative offsets
  float velocityInheritance = 1.0f;
  float collisionRadiusScale = 1.0f;
  float collisionFade = 0.0f;
  float collisionDelay = 0.0f;
  bool cameraOffsets = false;
};

struct TrailCollision {
  Float3 position;
  float radius = 0.0f;
};

class TrailEffect : public RibbonEffect {
 public:
  static constexpr uint8_t CollidedBit = 1;

  bool Tick(const RibbonFrame& frame, float dt) override;
  bool IsVisibleInView(uint32_t) const override { return true; }

  void SetMotion(const Float3& position, const Float3& velocity) {
    emitterPosition = position;
    emitterVelocity = velocity;
  }
  const std::vector<TrailCollision>& GetCollisions() const { return collisions; }
  // Hands the recorded collisions over and empties the list.
  std::vector<TrailCollision> DrainCollisions();
  const TrailSettings* Trail() const { return descriptor.As<TrailSettings>(); }

  float elapsedTime = 0.0f;
  RibbonSideRing pointStates;  // position: the point's velocity
  int32_t emittedCount = 0;
  uint8_t hasFloatingPoint = 0;
  std::vector<TrailCollision> collisions;
  Float3 emitterPosition;
  Float3 emitterVelocity{0.0f, 0.0f, 1.0f};

 private:
  void PushSample(const Float3& position, const Float3& velocity);
  void DropOldestSample(RibbonSegment& segment);
  void DropNewestSample(RibbonSegment& segment);
};

// The world the trails cast their spheres in (null: no collisions), and
// the switch that keeps hits from being reported.
void SetTrailQueryWorld(const phx::QueryWorld* world);
// The same world serves the beams' aimed casts.
const phx::QueryWorld* TrailQueryWorld();
void SetTrailCollisionReportsOff(bool off);

}  // namespace engine
