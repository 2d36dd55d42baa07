#pragma once
// Start-up and shutdown of the secondary motion of bones: the drift
// velocity, the cloth module (its job, list and release hooks) and the
// spring manager. Run by the game-object modules' start-up.
#include <cstdint>

namespace engine {

bool InitSecondaryMotionModule();
void ShutdownSecondaryMotionModule();

// The run's look at the secondary motion: a small model with a 4 x 4 cloth
// grid and a three-node spring chain whose root sways for `frames` frames;
// how far the simulated bones ended from their animated places.
struct BoneDynamicsDemoResult {
  int32_t frames = 0;
  int32_t clothParticles = 0;
  int32_t springNodes = 0;
  float clothOffset = 0.0f;
  float springOffset = 0.0f;
};
BoneDynamicsDemoResult RunBoneDynamicsDemo(int32_t frames);

}  // namespace engine
