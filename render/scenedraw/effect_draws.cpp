#include "render/scenedraw/effect_draws.h"

namespace engine {

EffectDraws& FrameEffectDraws() {
  static EffectDraws draws;
  return draws;
}

}  // namespace engine
