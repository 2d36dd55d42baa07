#pragma once
// Where the run's effect scene plays in the loaded world, and whether its
// test bench is shown.
//
// The scene's effects come from things the world draws: the sparks, the
// glow and the bolt from the light of its lamp, the scorches on the ground
// under it, the smoke from its fire. The start world hands their places
// over as it builds them; without a world (a test) the scene keeps places
// of its own, a lamp light 1.5 m up and a fire beside it.
#include "engine/math.h"

namespace engine {

struct EffectSceneSources {
  Float3 lampLight{2.0f, 1.5f, 8.0f};  // the lamp's light, where its effects start
  Float3 lampFoot{2.0f, 0.0f, 8.0f};   // the ground under it, where its bolt strikes
  Float3 fireTop{4.0f, 0.3f, 8.0f};    // where the smoke leaves the fire
  bool lampFromWorld = false;
  bool fireFromWorld = false;
};

// The places the next start of the effect scene uses.
const EffectSceneSources& GetEffectSceneSources();
void SetEffectSceneLamp(const Float3& light, const Float3& foot);
void SetEffectSceneFire(const Float3& top);
// Back to the scene's own places (the world that gave them is gone).
void ResetEffectSceneSources();

// The scene's test bench (the setting `testBench`, off unless set): a row
// of flares in front of the first camera where no light is, a flash of the
// view at the start and marks on an unseen moving box.
bool EffectTestBenchShown();

}  // namespace engine
