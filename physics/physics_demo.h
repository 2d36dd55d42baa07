#pragma once
// A small scene that shows the physics integration at work: a floor and a
// wall as level bodies, one character walking into the wall.
#include <cstdint>

#include "engine/math.h"

namespace engine {

struct PhysicsDemoResult {
  int32_t worlds = 0;
  int32_t levelBodies = 0;
  int32_t groundState = 0;
  int32_t steps = 0;
  Float3 position;
};

PhysicsDemoResult RunPhysicsDemo(int32_t frames);

}  // namespace engine
