/*
 * Turns ribbon settings into the flat block of values a draw reads. Prepare copies or derives the
 * fields, looks the images up by name and takes the random scroll and angle values of the layers;
 * AdvanceScroll then moves those layers on by a frame time, and the release functions give up the
 * image references. Layer 0 takes its random draws before layer 1, so reordering them changes the
 * look that a given random sequence yields.
 */
#include "effects/ribbons/ribbon_params.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "effects/particles/particle_looks.h"
#include "effects/ribbons/ribbon_settings.h"
#include "engine/random.h"

namespace engine {

namespace {

float Draw(RandomGenerator& random, const Float2& range) { return random.NextFloatInRange(range.x, range.y); }

// What the material's colours are multiplied by before they reach the
// strips.
constexpr float ColourScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};

RibbonTextureRef FindImage(const std::string& name) { return name.empty() ? nullptr : FindEffectImage(name); }

// A zero span has no inverse, so 1 stands in for it. A negative span keeps its sign.
float InverseOrOne(float span) { return span != 0.0f ? 1.0f / span : 1.0f; }

// A random speed in a random direction, then the jittered base vector and
// the angle with its rate, in that order of draws.
void PrepareLayer(RibbonLayerParams& layer, const RibbonTextureLayer& settings, RandomGenerator& random) {
  const float speed = Draw(random, settings.scrollSpeedRange);
  const float angle = Draw(random, settings.scrollAngleRange);
  layer.scrollSpeed = {speed * std::cos(angle), speed * std::sin(angle)};
  layer.vector = settings.baseVector;
  layer.vector.x += random.NextJitter(settings.baseVectorJitter[0]);
  layer.vector.y += random.NextJitter(settings.baseVectorJitter[1]);
  layer.angle = Draw(random, settings.angleRange);
  layer.angleRate = Draw(random, settings.angleRateRange);
}

// The offset is overwritten with the movement of this one step, while the angle accumulates: speed
// (2, 0) and a frame time of 0.5 give (1, 0) on every call.
void Advance(RibbonLayerParams& layer, float frameTime) {
  layer.scrollOffset = {frameTime * layer.scrollSpeed.x, frameTime * layer.scrollSpeed.y};
  layer.angle += frameTime * layer.angleRate;
}

}  // namespace

uint8_t RibbonRenderModeClass(int32_t renderMode) {
  switch (renderMode) {
    case 0:
      return 0;
    case 1:
    case 2:
    case 5:
      return 2;
    case 4:
      return 3;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// Modes 1, 2, 4 and 5 carry the bit of the default word plus one higher bit; mode 6 has neither.
uint64_t RibbonStateWord(int32_t renderMode) {
  switch (renderMode) {
    case 1:
    case 2:
    case 4:
    case 5:
      return 0x8008000000000ull;
    case 6:
      return 0;
    default:
      return 0x8000000000ull;
  }
}

void RibbonRenderParams::Prepare(const RibbonSettings& settings, RandomGenerator& random, int32_t vertexCount) {
  stateA = stateB = 1;
  stateE = 0;
  stateC = stateD = 1;
  // The option with the device's capability for it, which the drawing
  // device of this program does not have.
  optionActive = 0;
  layer0ModeIsOne = settings.layer0.mode == 1 ? 1 : 0;
  layer0Texture = FindImage(settings.layer0.texture);
  valueA = settings.renderValues[0];
  valueB = settings.renderValues[1];
  valueC = settings.renderValues[2];
  valueD = settings.renderValues[3];
  valueE = settings.renderValues[4];
  valueF = settings.renderValues[5];
  meshVertexCount = vertexCount;
  extraEnabled = settings.extra.enabled ? 1 : 0;
  if (extraEnabled != 0) {
    const RibbonExtraGroup& extra = settings.extra;
    extraTextureA = FindImage(extra.textureA);
    // With its flag off the field is set to null, so an image from an earlier preparation does not
    // linger while the group is on.
    extraTextureB = extra.hasTextureB ? FindImage(extra.textureB) : nullptr;
    extraTextureC = extra.hasTextureC ? FindImage(extra.textureC) : nullptr;
    std::copy(std::begin(extra.pairA), std::end(extra.pairA), extraPairA);
    std::copy(std::begin(extra.pairB), std::end(extra.pairB), extraPairB);
    extraFlag = extra.flag;
    extraValueA = extra.valueA;
    std::copy(std::begin(extra.triple), std::end(extra.triple), extraTriple);
    std::copy(std::begin(extra.quad), std::end(extra.quad), extraQuad);
    const float first[4] = {extra.colourA.x, extra.colourA.y, extra.colourA.z, extra.colourA.w};
    const float second[4] = {extra.colourB.x, extra.colourB.y, extra.colourB.z, extra.colourB.w};
    for (int32_t k = 0; k < 4; ++k) {
      extraColourA[k] = first[k] * ColourScale[k];
      extraColourB[k] = second[k] * ColourScale[k];
    }
    extraValueB = extra.valueB;
    extraValueD = extra.valueD;
    extraValueC = extra.valueC;
  }
  PrepareLayer(layer0, settings.layer0, random);
  renderDistanceSquared = settings.renderDistance * settings.renderDistance;
  const float a = settings.rangeEnds[0];
  const float b = settings.rangeEnds[1];
  // The ends may come in either order: 10 and 30, or 30 and 10, both give start 10 and inverse
  // 0.05.
  rangeInverse = InverseOrOne(b >= a ? b - a : a - b);
  rangeStart = b >= a ? a : b;
  valueH = settings.renderValueH;
  valueI = settings.renderValueI;
  fadeStart = settings.fadeNear;
  // Unlike the range above, the order counts here: near 100 and far 300 give 0.005, the reverse
  // gives -0.005.
  fadeInverseSpan = InverseOrOne(settings.fadeFar - settings.fadeNear);
  valueJ = settings.renderValueJ;
  valueK = settings.renderValueK;
  renderModeClass = RibbonRenderModeClass(settings.renderMode);
  if (settings.layer1.enabled) {
    layer1Texture = FindImage(settings.layer1.texture);
    PrepareLayer(layer1, settings.layer1, random);
  }
  valueG = settings.renderValueG;
  // -1 marks that the settings give no override.
  overrideValue = settings.hasOverrideValue ? settings.overrideValue : -1.0f;
  stateD = 1;
  selectorWordIsOne = settings.selectorWord == 1 ? 1 : 0;
  // Flag A wins when both flags are set.
  selectorClass = settings.selectorFlagA ? 2 : (settings.selectorFlagB ? 3 : 1);
  // A zero lifetime gives 0 instead of a division by zero. The ratio is not capped: 3 over 2 stays
  // 1.5.
  timeRatio = settings.lifetime != 0.0f ? settings.timeValue / settings.lifetime : 0.0f;
}

void RibbonRenderParams::AdvanceScroll(const RibbonSettings& settings, float frameTime) {
  Advance(layer0, frameTime);
  if (settings.layer1.enabled) Advance(layer1, frameTime);
}

void RibbonRenderParams::ReleaseTextures() {
  for (RibbonTextureRef* texture :
       {&layer1Texture, &layer0Texture, &extraTextureA, &spareTexture, &extraTextureB, &extraTextureC}) {
    texture->reset();
  }
}

// Only the texture references go: the prepared flag, state word and numbers of each record stay as
// they were. A null array or a count of 0 does nothing.
void RibbonRenderParams::ReleaseAll(RibbonRenderRecord* records, int32_t count) {
  if (records == nullptr) return;
  for (int32_t i = 0; i < count; ++i) records[i].params.ReleaseTextures();
}

}  // namespace engine
