#pragma once
// The run's look at the bone-dynamics classes from the script side: a
// cloth and a spring set made as script objects and configured through
// their properties, moving the bones of a small model, and a track player
// object playing a curve track to its end through its methods.
#include <cstdint>

namespace engine {

struct BoneScriptsDemoResult {
  bool ran = false;
  int32_t clothParticles = 0;
  int32_t springNodes = 0;
  float trackEnd = 0.0f;
  int32_t trackSteps = 0;
  float trackValue = 0.0f;
  bool trackStopped = false;
};

BoneScriptsDemoResult RunBoneScriptsDemo();

}  // namespace engine
