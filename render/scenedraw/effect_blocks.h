#pragma once
// The std140 twin of effect.vert's and effect.frag's block, which every pass
// drawing the effects' billboards and strips fills.
#include <cstdint>

namespace engine {

struct EffectConstantsBlock {
  float viewProjection[16];
  int32_t range[4];
  float depthTerms[4];
  float across[4];  // the eye's axes in the world, which billboards turn to
  float upward[4];
};

}  // namespace engine
