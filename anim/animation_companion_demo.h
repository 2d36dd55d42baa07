#pragma once
// The companions in the program's run: on a VM of its own, an aim
// constraint turns a turret toward a target that moves across it, a
// surface probe measures a step ahead of its subject, and an arm is kicked
// and placed.
#include <string>

namespace engine {

struct AnimationCompanionDemoResult {
  int32_t aimed = 0;      // OnAimed calls that reached the script
  int32_t probeHits = 0;  // probe updates that found the step
  float armLength = 0.0f;
};

// Writes its asset into `folder` (the primary asset folder) and removes it
// again. Runs while the animation module is up.
AnimationCompanionDemoResult RunAnimationCompanionDemo(const std::string& folder);

}  // namespace engine
