#include "effects/particles/emitter_settings.h"

#include <algorithm>
#include <cmath>

namespace engine {

const TypeKey* EmitterSettings::GetTypeKey() const { return &CpuEmitterTypeKey(); }

EFFECT_RECORD_LEVEL_DEFINITIONS(EmitterSettings, EmitterDescriptorBase, 0x005df3c1u)

namespace {

// A range (mode 0) or a curve with the range of its per-particle factor
// (mode 1) as the runtime's parameter.
template <class Choice>
void ParamFrom(const Choice& choice, FloatParam& param) {
  param.mode = choice.mode == 1 ? 1 : 0;
  param.min = choice.constant.x;
  param.max = choice.constant.y;
  param.curve = choice.curve.curve;
  param.variationMin = choice.curve.range.x;
  param.variationMax = choice.curve.range.y;
}

// A stored constant-or-curve colour (0-1 a component) as the runtime's
// colour (0-255).
ColourParam ColourFrom(const ColorOrCurve& stored) {
  ColourParam colour;
  colour.mode = stored.mode == 1 ? 1 : 0;
  colour.constant = UnitColourToByteScale(stored.constant);
  colour.curve = UnitColourCurveToByteScale(stored.curve);
  return colour;
}

// A sheet's timing record (the custom alternative; a choice leaves the
// layer as it is, or as it was before a read gave it a record's timing)
// into a texture layer: its rate and start frame ranges, loop, frame count,
// whether the last frame ends the life, or its curve with a start spread
// either side of it.
void CopySheetTiming(const ChoiceOrCurveSetting& stored, LayerBlock& layer) {
  if (stored.mode != 1) {
    if (layer.sheetTiming) layer = LayerBlock{};
    return;
  }
  const RangeOrCurveSetting& timing = stored.custom;
  layer.sheetTiming = true;
  layer.setup.enabled = 1;
  layer.animation.repeat = timing.loop;
  layer.animation.frameCount = std::isfinite(timing.frameCount) ? timing.frameCount : 1.0f;
  if (timing.timing.mode == 1) {
    const float spread = std::isfinite(timing.timing.curve.startSpread) ? std::fabs(timing.timing.curve.startSpread) : 0.0f;
    layer.animation.frameCurve = timing.timing.curve.curve;
    layer.animation.endKills = false;
    layer.setup.frameRate = Float2{0.0f, 0.0f};
    layer.setup.frameStart = Float2{-spread, spread};
  } else {
    layer.animation.frameCurve = FloatCurveRef{};
    layer.animation.endKills = !timing.loop && timing.timing.range.endsLife;
    layer.setup.frameRate = timing.timing.range.rate;
    layer.setup.frameStart = timing.timing.range.startFrame;
  }
}

// A stored link list as the runtime's children: each entry names a sibling
// emitter of the effect by its object name (entries naming none are passed
// over); `counted` lists hand their link value on as the spawn count.
void ChildrenFrom(const LinkList& links, bool counted, std::vector<ChildEntry>& out) {
  out.clear();
  for (const LinkList::Entry& entry : links.entries) {
    if (entry.value.text.Empty()) continue;
    out.push_back(ChildEntry{entry.value.text, counted ? entry.value.number : 0});
  }
}

}  // namespace

void EmitterSettings::ApplySpawnSource(const SpawnSource& source) {
  // The stored mode is the shape: the emitter point, mesh triangles, bones,
  // capsules or the attached shape object. A mode the runtime does not know
  // spawns at the emitter point.
  const int32_t mode = source.mode >= 0 && source.mode < SpawnSource::ModeCount ? source.mode : 0;
  shapeKind = mode;
  // The axis of the start direction is the kind of the alternative's term;
  // the attached shape object's is +Y.
  const int32_t kinds[SpawnSource::ModeCount] = {source.vectorTerm.kind.value, source.triangles.value.term.kind.value,
                                                 source.bones.value.term.kind.value,
                                                 source.capsules.value.term.kind.value, 2};
  const int32_t kind = kinds[mode];
  axisChoice[mode] = kind >= 0 && kind <= 6 ? kind : 4;
  // The same term's value is the shape's noise amount: while it is positive
  // the start direction follows the noise, otherwise it is drawn within the
  // cone. The emitter point's term pairs its kind with an operand, which
  // holds such a value only as a single number (a vector is the custom
  // axis); the attached shape object has none.
  const float values[SpawnSource::ModeCount] = {
      source.vectorTerm.operand.mode == 1 ? source.vectorTerm.operand.scalar.value : 0.0f,
      source.triangles.value.term.value, source.bones.value.term.value, source.capsules.value.term.value, 0.0f};
  for (float& amount : noiseAmount) amount = 0.0f;
  if (mode < 4 && std::isfinite(values[mode])) noiseAmount[mode] = values[mode];
  if (mode == 0 && source.vectorTerm.operand.mode == 0) customAxis = source.vectorTerm.operand.vector;
  meshRatePerArea = mode == 1 && source.triangles.flag;
  capsuleRatePerArea = mode == 3 && source.capsules.flag;
  bonePrefix = mode == 2 ? source.bones.bonePrefix : EngineString();
}

void EmitterSettings::ApplyStoredBlocks() {
  const SpawnRate& rate = emission.spawnRate;
  rateMode = rate.mode >= 0 && rate.mode < SpawnRate::ModeCount ? rate.mode : 0;
  rateMin = rate.steady.min;
  rateMax = rate.steady.max;
  rateCurve = rate.rateCurve.curve;
  rateCurveRepeats = rate.rateCurve.loop;
  burstMin = rate.burst.countRange.x;
  burstMax = rate.burst.countRange.y;
  burstTime = rate.burst.time;
  burstRetry = rate.burst.flag;
  particleLimit = emission.maxParticles > 0 ? emission.maxParticles : 0;
  coneAngle = emission.coneAngle;
  ParamFrom(emission.firstSpeed, speed);
  ParamFrom(emission.secondSpeed, secondSpeed);
  axialOffset = emission.startOffset;
  axialSpread = emission.startOffsetSpread;
  radialOffset = emission.randomOffset;
  spreadAxes = emission.randomOffsetScale;
  ApplySpawnSource(emission.spawnSource);
  // Fed by another emitter's particles, this one takes the feeding
  // particle's current size when its life block's flag is set (else the
  // feeding emitter's first factor, EmitterInstance::ChildSpawnSize).
  inheritParentSize = life.flaggedRange.flagB;
  // The same block's range is the share of the velocity its shape hands
  // down (the emitter's own motion, a surface's) that a new particle takes
  // on (EmitterInstance::ComputeInitialVelocity).
  inheritFactor = Float2{life.flaggedRange.range.min, life.flaggedRange.range.max};
  // Its switch gives the emitter its first render switch whatever its
  // source mesh carries (light mode 1); without it the emitter takes none.
  lightMode = life.optionA ? 1 : -1;
  lifetimeMin = life.duration.x;
  lifetimeMax = life.duration.y;
  ParamFrom(life.rangeOrCurveC, size);
  sizeGrowth = life.sizeRate;
  gravity = particleMotion.vectorC;
  drag = particleMotion.valueL;
  // The motion block's options are the particles' collision: the switch,
  // the distance kept from the surface, the restitution, the friction, the
  // share of particles that collide, the bounce limit (any negative word is
  // none), the second switch (a hit kills), the queries switched off, and
  // the impulse into the scene with its strength and spread ranges.
  const MotionOptionsParams& collision = particleMotion.motionOptions;
  collide = collision.flag;
  collisionRadius = std::max(collision.scalar1, 0.0f);
  restitution = collision.scalar2;
  friction = std::max(collision.scalar3, 0.0f);
  collisionProbability = collision.scalar4;
  maxBounces = collision.index < 0 ? -1 : collision.index;
  collideSecond = collision.secondFlag;
  queriesOff = collision.thirdFlag;
  impulse = collision.ranges.flag;
  impulseStrengthMin = collision.ranges.first.x;
  impulseStrengthMax = collision.ranges.first.y;
  impulseSpreadMin = collision.ranges.second.x;
  impulseSpreadMax = collision.ranges.second.y;
  childProbability = visibility.chance;
  // A view test the runtime does not know runs none.
  const int32_t test = visibility.anchorMode.value;
  cullMode = test >= 0 && test < EnumCount<AnchorModeEnum> ? test : 0;
  // A band's alpha and size factors at its end are its two values.
  auto band = [](const DistanceFadeParams& b) { return EmitterBand{b.fadeStart, b.fadeEnd, b.alphaFactor, b.sizeFactor}; };
  nearFade = band(visibility.nearFade);
  farFade = band(visibility.farFade);
  // The visual in force is the particles' geometry: the two flat visuals
  // draw sprites that turn in one angle, the spatial one mesh particles of
  // the model it names, which turn in three. (The compact visual keeps the
  // first sprite kind: its sheet goes to the first layer, which sprites of
  // the second kind do not draw.)
  geometryKind = appearance.mode == 2 ? 2 : 0;
  meshName = geometryKind == 2 ? appearance.spatial.text : EngineString();
  // The visual in force gives its tint: the flat one to sprites, the
  // spatial one to mesh particles; the compact visual has none (white).
  colour[0] = appearance.mode == 0 ? ColourFrom(appearance.flat.appearance.colorOrCurve) : ColourParam{};
  colour[1] = appearance.mode == 2 ? ColourFrom(appearance.spatial.appearance.colorOrCurve) : ColourParam{};
  // The flat visual's sprite switches: a softness above 0 fades the
  // particles over that depth into what is behind them, a stretch above 0
  // streaks them along their velocity, and a sprite that does not face the
  // camera lies across its particle's axis.
  if (appearance.mode == 0) {
    const FlatAppearance& flat = appearance.flat.appearance;
    soft = flat.scalar5 > 0.0f;
    if (soft) sprite.softDepth = flat.scalar5;
    stretch[0] = flat.scalar4 > 0.0f;
    orient[0] = !flat.firstFlag;
    // A sprite's sheet frame follows its first layer.
    CopySheetTiming(flat.setting.pair.second, layers[0]);
  }
  if (appearance.mode == 1) CopySheetTiming(appearance.compactFlat.appearance.setting.pair.second, layers[0]);
  // The spatial visual's spin: the random start and the three turning
  // speeds of its mesh particles; the other visuals turn in the plane.
  const SpatialSpin& spin = appearance.spatial.spin;
  const bool spatial = appearance.mode == 2;
  randomOrientation = spatial && spin.randomOrientation;
  const FloatPair* ranges[3] = {&spin.first, &spin.second, &spin.third};
  for (int32_t axis = 0; axis < 3; ++axis) {
    spatialSpin[axis] = spatial ? Float2{ranges[axis]->min, ranges[axis]->max} : Float2{};
  }
  // The flat visuals' spin: a sprite particle starts at an angle drawn from
  // the angle range and turns at a speed drawn from the speed range, whose
  // magnitude the drag takes down to zero (a drag below zero would speed it
  // up without end, so it counts as none). Either sprite kind turns so; the
  // spatial visual turns its mesh particles about three axes instead.
  const SpinRanges* flatSpin = appearance.mode == 0   ? &appearance.flat.spin.spinRanges
                               : appearance.mode == 1 ? &appearance.compactFlat.spin.spinRanges
                                                      : nullptr;
  for (RotationBlock& block : rotation) {
    block = RotationBlock{};
    if (flatSpin == nullptr) continue;
    block.startAngle = Float2{flatSpin->angle.min, flatSpin->angle.max};
    block.angularSpeed = Float2{flatSpin->speed.min, flatSpin->speed.max};
    block.angularDrag = std::max(flatSpin->drag, 0.0f);
  }
  // The three link lists, in the order of the runtime's child kinds: the
  // first the emitters driven all along (continuous), the second those a
  // particle's collision spawns into, the third those its death spawns
  // into, each with its link value as the count.
  ChildrenFrom(links.firstLinks, false, continuousChildren);
  ChildrenFrom(links.secondLinks, true, collisionChildren);
  ChildrenFrom(links.thirdLinks, true, deathChildren);
}

}  // namespace engine
