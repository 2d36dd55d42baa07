#pragma once
// Small scenes that show the physics integration at work where the start
// world does not: keyframed bodies, models with joints, ragdolls and
// vehicles, and the script classes.
#include <cstdint>

#include "engine/math.h"

namespace engine {

// Four keyframed bodies driven along circles, one of them faster than its
// speed limit allows.
struct KeyframeDemoResult {
  int32_t bodies = 0;
  int32_t onTarget = 0;
  int32_t placedBodies = 0;  // bodies placed directly at least once
};

KeyframeDemoResult RunKeyframeDemo(int32_t frames);

// A hinged crate dropped on the floor, a ragdoll run keyframed and then
// dynamic, and a vehicle on four wheels driven past a ray sensor that looks
// across its road. At the end: the simulated bodies at rest (slower than
// 5 cm/s), whether the ragdoll lies at rest on the floor, and how far and
// how fast the vehicle went.
struct PhysicsComponentsDemoResult {
  int32_t models = 0;
  int32_t ragdolls = 0;
  int32_t vehicles = 0;
  int32_t sensorHits = 0;  // hits begun
  float crateHeight = 0;
  int32_t dynamicBodies = 0;
  int32_t restingBodies = 0;
  bool ragdollResting = false;
  float vehicleDistance = 0;
  float vehicleSpeed = 0;
};

PhysicsComponentsDemoResult RunPhysicsComponentsDemo(int32_t frames);

// The script classes at work: the ten classes defined, a body set spawned
// from a resource file, a probe that hits it and, once the set left the
// world, misses, and layer 3 rebuilt from a provider.
struct ScriptClassesDemoResult {
  int32_t classes = 0;
  int32_t bodies = 0;
  int32_t layerRebuilds = 0;
  int32_t probeEvents = 0;
};

ScriptClassesDemoResult RunScriptClassesDemo(const char* resourceName);

}  // namespace engine
