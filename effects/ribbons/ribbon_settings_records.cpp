#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_settings.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/particle_trail.h"

namespace engine::effects {

namespace {

// A curve's keys sampled at the centres of the table's cells over the age.
void BakeAgeTable(const FloatCurveRef& curve, AgeTable& table) {
  table.present = curve && !curve->keys.empty();
  for (int32_t k = 0; k < 64; ++k) {
    table.samples[k] = table.present ? curve->Evaluate((static_cast<float>(k) + 0.5f) / 64.0f) : 0.0f;
  }
}

constexpr int32_t GradientEntries = 256;

}  // namespace

void RibbonSettings::BakeStoredBlocks() {
  RibbonGradient& gradient = colourGradient;
  gradient.table.clear();
  if (const ColorCurve* curve = mainSettings.colorOrCurve.Get(); curve != nullptr && !curve->keys.empty()) {
    gradient.table.resize(GradientEntries);
    for (int32_t k = 0; k < GradientEntries; ++k) {
      gradient.table[static_cast<size_t>(k)] =
          curve->Evaluate((static_cast<float>(k) + 0.5f) / static_cast<float>(GradientEntries));
    }
  }
  gradient.gradientScale = static_cast<float>(GradientEntries);
  gradient.fadeMode = mainSettings.twoWayValue.value;
  gradient.headFade = mainSettings.flaggedValues.firstValue;
  gradient.headFadeAbsolute = mainSettings.flaggedValues.firstFlag;
  gradient.tailFade = mainSettings.flaggedValues.secondValue;
  gradient.tailFadeAbsolute = mainSettings.flaggedValues.secondFlag;

  motion.drift = shapeMotion.vectorC;
  BakeAgeTable(shapeMotion.motionCurve, motion.forceTable);
  motion.pushStrength = shapeMotion.valueM.constantValue;
  BakeAgeTable(shapeMotion.valueM.factorCurve, motion.pushTable);
}

EFFECT_SETTINGS_LEVEL_DEFINITIONS(RibbonSettings, EffectModuleDescriptor, 0x10113e1fu)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(LightningSettings, RibbonSettings, 0x728d7f54u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(BeamSettings, RibbonSettings, 0x50002d88u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(SweptRibbonSettings, RibbonSettings, 0x79f34d37u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(BallisticArcSettings, RibbonSettings, 0x9347031eu)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(TrailSettings, RibbonSettings, 0x4c942dc0u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(ParticleTrailDescriptor, RibbonSettings, 0x0fd171beu)

}  // namespace engine::effects
