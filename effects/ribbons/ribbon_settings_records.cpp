#include <algorithm>
#include <atomic>
#include <string>

#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_meshes.h"
#include "effects/ribbons/ribbon_settings.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/particle_trail.h"
#include "engine/log.h"

namespace engine {

namespace {

// A curve's keys sampled at the centres of the table's cells over the age.
void BakeAgeTable(const FloatCurveRef& curve, AgeTable& table) {
  table.present = curve && !curve->keys.empty();
  for (int32_t k = 0; k < 64; ++k) {
    table.samples[k] = table.present ? curve->Evaluate((static_cast<float>(k) + 0.5f) / 64.0f) : 0.0f;
  }
}

constexpr int32_t GradientEntries = 256;

// The render mode that draws without a procedural mesh: stored kinds past
// the seven alternatives draw this way.
constexpr int32_t MeshlessRenderMode = 6;

constexpr LogSite RenderModeBounded(4, "Ribbons",
                                    "A ribbon's stored appearance kind {} is not one of 0 to 6; it draws as mode 6.");
std::atomic<int32_t> g_renderModesBounded{0};

// A count of a mesh as stored (a raw word), within the meshes' bound either way.
int32_t BoundCount(int32_t count, int32_t bound) { return std::clamp(count, -bound, bound); }

void BakeLayer(RibbonTextureLayer& layer, bool enabled, bool modeFlag, const Float2& scrollSpeedRange, float jitter) {
  layer.enabled = enabled;
  layer.mode = modeFlag ? 1 : 0;
  layer.scrollSpeedRange = scrollSpeedRange;
  layer.baseVectorJitter[0] = jitter;
  layer.baseVectorJitter[1] = jitter;
}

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

  BakeShape();

  motion.drift = shapeMotion.vectorC;
  BakeAgeTable(shapeMotion.motionCurve, motion.forceTable);
  motion.pushStrength = shapeMotion.valueM.constantValue;
  BakeAgeTable(shapeMotion.valueM.factorCurve, motion.pushTable);

  // The distance fade from the visibility block's far set, read as the
  // emitters read theirs: 1 up to its start, its alpha factor from its end.
  fadeNear = visibility.farFade.fadeStart;
  fadeFar = visibility.farFade.fadeEnd;
  fadeFarValue = visibility.farFade.alphaFactor;
}

void RibbonSettings::BakeShape() {
  const ShapeAppearanceParams& shape = shapeSettings.appearance;
  // The kind is kept as read; only the drawing is bounded.
  if (shape.mode >= 0 && shape.mode <= MeshlessRenderMode) {
    renderMode = shape.mode;
  } else {
    renderMode = MeshlessRenderMode;
    g_renderModesBounded.fetch_add(1, std::memory_order_relaxed);
    RenderModeBounded.LogInt(shape.mode);
  }
  // Only the chosen alternative's count shapes the mesh; the others keep
  // the role defaults, so no count of an earlier read survives.
  stripCount = 0;
  stripCountPositive = false;
  secondStripCount = 0;
  secondStripCountPositive = false;
  tubeSides = DefaultTubeSides;
  switch (shape.mode) {
    case 0:
      stripCount = BoundCount(shape.nameRangeOption.countValue, RibbonMaxStripCount);
      stripCountPositive = shape.nameRangeOption.modeA.value != 0;  // 0 counts negated
      break;
    case 3:
      secondStripCount = BoundCount(shape.nameColorOption.countValue, RibbonMaxStripCount);
      secondStripCountPositive = shape.nameColorOption.modeA.value != 0;
      break;
    case 5:
      tubeSides = BoundCount(shape.nameCountOption.countValue, RibbonMaxTubeSides);
      break;
    default:
      break;
  }
  // The strip alternative's scalar is the spin of mode 0, whatever the kind.
  spinRate = shape.nameRangeOption.scalarJ;

  // The texture layers of the material alternative, whatever the kind.
  const TextureColorParams& material = shape.nameColorOption.textureColor;
  const TextureDualRangeParams& first = material.textureDualRange;
  const TextureRangeParams& second = first.textureRange;
  BakeLayer(layer0, first.flag, first.flagX, first.spanB, first.scalarB);
  layer0.angleRange = Float2{material.scalarG, material.scalarH};
  BakeLayer(layer1, second.flag, false, second.spanA, second.scalarA);
  // Each layer's texture while its own switch is on; the material is the
  // extra group, which the drawing takes only while its switch is on.
  layer0.texture = first.flag ? std::string(first.reference.name.View()) : std::string();
  layer1.texture = second.flag ? std::string(second.reference.name.View()) : std::string();
  extra.enabled = material.flag;
  extra.textureA = std::string(material.texture.name.View());
  extra.colourA = material.colorA;
  extra.colourB = material.colorB;

  // Widths over the age: the range drawn at spawn, the curve when switched on.
  widthRange = shapeSettings.settingRange;
  widthCurve = shapeSettings.settingCurve;
  widthCurveMode = shapeSettings.settingFlag ? 1 : 0;
  widthBaseRange = Float2{0.0f, 0.0f};
  // A main-settings curve of keys is added over the life to a base drawn
  // from its range: it replaces the shape settings' curve.
  const RangeOrKeyframeParams& widthChoice = mainSettings.floatOrCurve;
  if (widthChoice.mode == 1 && !widthChoice.valueCurve.curve.keys.empty()) {
    auto* curve = new FloatCurve();
    curve->keys = widthChoice.valueCurve.curve.keys;
    curve->Bake();
    widthCurve = FloatCurveRef::Adopt(curve);
    widthCurveMode = 1;
    widthBaseRange = widthChoice.valueCurve.scale;
  }
  lifetime = shapeSettings.settingD;

  // The per-point values of the main settings: value88 from the
  // constant-or-curve, value32 from the switched range (its curve only
  // with the switch set).
  const FloatOrCurve& value88 = mainSettings.shapeCurveChoice;
  value88Constant = value88.constant;
  value88Mode = value88.mode;
  BakeAgeTable(value88.curve, value88Table);
  const PlanarSettingWithFloat2& value32 = mainSettings.referenceRange;
  value32Range = value32.value.constant;
  value32BaseRange = value32.value.curve.range;
  value32TableMode = value32.flag ? value32.value.mode : 0;
  BakeAgeTable(value32.value.curve.curve, value32Table);

  // Offset noise from the shape settings' vector pair.
  const FlaggedVectorPairParams& noise = shapeSettings.vectorPair;
  offsetNoiseEnabled = noise.flag;
  offsetNoisePeriods[0] = offsetNoisePeriods[1] = offsetNoisePeriods[2] = noise.pairValue;
  offsetNoiseAmplitudes[0] = noise.pairVector.x;
  offsetNoiseAmplitudes[1] = noise.pairVector.y;
  offsetNoiseAmplitudes[2] = noise.pairVector.z;
  offsetNoiseByDistance = noise.pairMode.value == 1 ? 1 : 0;
  scaleNoiseByDistance = shapeSettings.settingMode.value == 1 ? 1 : 0;
  scaleNoisePeriod = shapeSettings.settingE;
}

int32_t RibbonRenderModesBounded() { return g_renderModesBounded.load(std::memory_order_relaxed); }

EFFECT_SETTINGS_LEVEL_DEFINITIONS(RibbonSettings, EffectModuleDescriptor, 0x10113e1fu)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(LightningSettings, RibbonSettings, 0x728d7f54u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(BeamSettings, RibbonSettings, 0x50002d88u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(SweptRibbonSettings, RibbonSettings, 0x79f34d37u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(BallisticArcSettings, RibbonSettings, 0x9347031eu)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(TrailSettings, RibbonSettings, 0x4c942dc0u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(ParticleTrailDescriptor, RibbonSettings, 0x0fd171beu)

}  // namespace engine
