#include "effects/particles/emitter_settings.h"

namespace engine::effects {

const TypeKey* EmitterSettings::GetTypeKey() const { return &CpuEmitterTypeKey(); }

EFFECT_RECORD_LEVEL_DEFINITIONS(EmitterSettings, EmitterDescriptorBase, 0x005df3c1u)

void EmitterSettings::ApplyStoredBlocks() {
  lifetimeMin = life.duration.x;
  lifetimeMax = life.duration.y;
  const RangeOrCurveBParams& sizeValue = life.rangeOrCurveC;
  size.mode = sizeValue.mode == 1 ? 1 : 0;
  size.min = sizeValue.rangeValue.x;
  size.max = sizeValue.rangeValue.y;
  size.curve = sizeValue.curveValue.curve;
  size.variationMin = sizeValue.curveValue.range.x;
  size.variationMax = sizeValue.curveValue.range.y;
  sizeGrowth = life.sizeRate;
  gravity = particleMotion.vectorC;
  drag = particleMotion.valueL;
  childProbability = visibility.chance;
  // A view test the runtime does not know runs none.
  const int32_t test = visibility.anchorMode.value;
  cullMode = test >= 0 && test < EnumCount<AnchorModeEnum> ? test : 0;
  nearFade = EmitterBand{visibility.nearFade.fadeStart, visibility.nearFade.fadeEnd, visibility.nearFade.sizeFactor};
  farFade = EmitterBand{visibility.farFade.fadeStart, visibility.farFade.fadeEnd, visibility.farFade.sizeFactor};
}

}  // namespace engine::effects
