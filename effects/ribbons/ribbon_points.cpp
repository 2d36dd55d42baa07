/*
 * Creates ribbon points and moves them through their life. The Init functions give a point its
 * random and light values; UpdateSegmentByTime advances a segment's noise and direction modifiers
 * and leaves their sum in modifierOffset, which UpdateSegmentPoints passes to the motion step of
 * its points. A point's age, capped at 1, is the place at which its curves and tables are read.
 * The ring holds the oldest point first and the newest last, and both ends feed the fades. A
 * segment keeps its light sample until the position has moved far enough or the sample's w is
 * negative.
 */
#include "effects/ribbons/ribbon_points.h"

#include <algorithm>
#include <cmath>

#include "engine/random.h"
#include "platform/render/device_services.h"
#include "render/frame/render_settings.h"

namespace engine {

namespace {

constexpr float TableScale = 64.0f;  // samples per unit of age, at their centres
constexpr float TableOffset = 0.5f;
constexpr float ModifierPeriod = 1.0f;
constexpr float FullSphere = 3.14159265f;
constexpr float LightResampleDistanceSquared = 0.25f;
constexpr Float3 DefaultAxis{0.0f, 0.0f, 1.0f};
constexpr Float3 SideAxis{0.0f, 0.0f, 1.0f};

RandomGenerator& Stream(RandomGenerator* random) { return random != nullptr ? *random : GlobalRandomGenerator(); }

float Draw(RandomGenerator& random, const Float2& range) { return random.NextFloatInRange(range.x, range.y); }

uint32_t ToByte(float value) {
  // The negated test also turns NaN into 0, since converting NaN to an integer is undefined. The
  // fraction is cut, not rounded: 127.9 gives 127.
  if (!(value > 0.0f)) return 0;
  return value >= 255.0f ? 255u : static_cast<uint32_t>(value);
}

float WidthFromCurve(const RibbonSettings& settings, float age, float randomWidth, float current) {
  const FloatCurve* curve = settings.widthCurve.Get();
  if (settings.widthCurveMode != 1 || curve == nullptr || curve->keys.empty()) return current;
  return std::max(curve->Evaluate(age) + randomWidth, 0.0f);
}

// The place of x in a 64-sample table of `scale` samples per unit from
// `offset` on, at the samples' centres.
AgeSample SampleAt(float x, float scale, float offset) {
  // Sample i sits half a step into its interval, hence the offset: age 0.5 at 64 samples per unit
  // gives 31.5, which is index 31 and fraction 0.5. The two bounds below keep the integer
  // conversion defined.
  float u = (x - offset) * scale - TableOffset;
  if (!(u > 0.0f)) u = 0.0f;
  u = std::min(u, 4096.0f);
  const uint32_t i = static_cast<uint32_t>(u);
  return AgeSample{i, u - static_cast<float>(i)};
}

}  // namespace

AgeSample AgeSampleAt(float age) { return SampleAt(age, TableScale, 0.0f); }

float BlendAgeTable(const AgeTable& table, AgeSample at) {
  // Both indices stop at 63, so age 1, which lands at 63.5, reads the last sample twice instead of
  // running past the table.
  const float a = table.samples[std::min<uint32_t>(at.index, 63)];
  const float b = table.samples[std::min<uint32_t>(at.index + 1, 63)];
  return (1.0f - at.fraction) * a + at.fraction * b;
}

uint32_t RibbonGradientColour(const RibbonGradient& gradient, float age, float distance, float oldestDistance,
                              float newestDistance, float intensity) {
  Vector4 c{255.0f, 255.0f, 255.0f, 255.0f};
  if (!gradient.table.empty()) {
    const int32_t last = static_cast<int32_t>(std::min<size_t>(gradient.table.size(), 256)) - 1;
    float x = std::max(age * gradient.gradientScale - 0.5f, 0.0f);
    x = std::min(x, 4096.0f);
    const int32_t k = static_cast<int32_t>(x);
    const float t = x - static_cast<float>(k);
    c = gradient.table[static_cast<size_t>(std::min(k, last))] * (1.0f - t) +
        gradient.table[static_cast<size_t>(std::min(k + 1, last))] * t;
  }
  const float length = newestDistance - oldestDistance;
  // Relative fades are fractions of the current length. With distances from 0 to 10 and a relative
  // head fade of 0.2, head is 2 and a point at distance 9 gets (10 - 9) / 2 = 0.5; at the newest
  // point the fade is 0.
  const float head = gradient.headFadeAbsolute ? gradient.headFade : gradient.headFade * length;
  const float tail = gradient.tailFadeAbsolute ? gradient.tailFade : gradient.tailFade * length;
  float fade = 1.0f;
  if (head > RibbonEpsilon) fade = std::clamp((newestDistance - distance) / head, 0.0f, 1.0f);
  if (tail > RibbonEpsilon) fade *= std::clamp((distance - oldestDistance) / tail, 0.0f, 1.0f);
  float alpha = c.w;
  // Mode 1 darkens the colour and leaves alpha unfaded; otherwise alpha takes the fade and the
  // colour stays. Intensity acts on alpha in both cases.
  if (gradient.fadeMode == 1) {
    c.x *= fade;
    c.y *= fade;
    c.z *= fade;
  } else {
    alpha *= fade;
  }
  alpha = std::clamp(alpha * intensity, 0.0f, 255.0f);
  return ToByte(alpha) << 24 | ToByte(c.x) << 16 | ToByte(c.y) << 8 | ToByte(c.z);
}

namespace {

// The motion step with the place in each table given by `forceAt` and
// `pushAt`.
Float3 MotionStep(const RibbonMotion& motion, const Float3& position, AgeSample forceAt, AgeSample pushAt,
                  const Float3& newest, float dt, const Float3& segmentOffset) {
  float force = 0.0f;
  if (motion.forceTable.present && LengthSquared(segmentOffset) != 0.0f) {
    force = BlendAgeTable(motion.forceTable, forceAt);
  }
  Float3 out = position + (motion.drift + segmentOffset * force) * dt;
  if (std::fabs(motion.pushStrength) > RibbonEpsilon && motion.pushTable.present) {
    // Measured after the drift. Dividing by the length makes the push independent of distance:
    // strength 2, weight 0.5 and a step of 0.1 move the point by 0.1. A negative strength pulls
    // inwards, and a point practically on the newest one has no direction to be pushed in.
    const Float3 away = out - newest;
    const float lengthSquared = LengthSquared(away);
    if (lengthSquared >= RibbonEpsilon) {
      const float w = BlendAgeTable(motion.pushTable, pushAt);
      out += away * (motion.pushStrength * w * dt / std::sqrt(lengthSquared));
    }
  }
  return out;
}

}  // namespace

Float3 RibbonMotionStep(const RibbonMotion& motion, const Float3& position, AgeSample at, const Float3& newest,
                        float dt, const Float3& segmentOffset) {
  return MotionStep(motion, position, at, at, newest, dt, segmentOffset);
}

// Each table has its own scale and offset, so one x can fall on different samples of the force and
// push tables. With offset 10 and scale 0.5, x = 30 gives 9.5: index 9, fraction 0.5.
AgeSample TableSampleAt(const AgeTable& table, float x) { return SampleAt(x, table.scale, table.offset); }

Float3 RibbonMotionStepAt(const RibbonMotion& motion, const Float3& position, float x, const Float3& newest, float dt,
                          const Float3& segmentOffset) {
  return MotionStep(motion, position, TableSampleAt(motion.forceTable, x), TableSampleAt(motion.pushTable, x), newest,
                    dt, segmentOffset);
}

float AdvanceNormalizedAge(float lifetime, float age, float dt) {
  // A lifetime of 2 and a step of 0.1 add 0.05. Epsilon replaces a zero or negative lifetime,
  // which keeps the division valid.
  return std::min(age + dt / std::max(lifetime, RibbonEpsilon), 1.0f);
}

Vector4 UnpackRibbonColour(const RibbonPoint& point) {
  const uint32_t c = point.colour;
  return {static_cast<float>((c >> 16) & 0xff), static_cast<float>((c >> 8) & 0xff), static_cast<float>(c & 0xff),
          static_cast<float>(c >> 24)};
}

float RibbonPointLifeCurve(const RibbonPoint& point, const RibbonSettings& settings) {
  return SampleFloatCurve(settings.lifeFadeCurve.Get(), point.age);
}

Float3 RibbonSideOffset(const RibbonPoint& a, const RibbonPoint& b, float factor, float halfWidth) {
  // Perpendicular to the stretch from a to b and to the z axis, so a stretch along x is widened
  // along y. If the points coincide or the stretch runs along z, the product stays near zero and
  // the result is practically a.position.
  Float3 n = Cross(b.position - a.position, SideAxis);
  const float lengthSquared = LengthSquared(n);
  if (lengthSquared >= RibbonEpsilon) n = n * (1.0f / std::sqrt(lengthSquared));
  return a.position + n * (factor * halfWidth);
}

// Reads point.age, so the age must be set before the call. The draws come in a fixed order: two
// layer 1 values when that layer is on, then two widths. They are taken even where a table or
// curve replaces the result.
void InitRibbonPoint(RibbonPoint& point, const RibbonSettings& settings, const Vector4& light, RandomGenerator* random) {
  RandomGenerator& stream = Stream(random);
  point.lifeFade = RibbonPointLifeCurve(point, settings);
  if (settings.layer1.enabled) {
    point.randomBase32 = Draw(stream, settings.value32BaseRange);
    point.value32 = Draw(stream, settings.value32Range);
    if (settings.value32TableMode == 1 && settings.value32Table.present) {
      point.value32 = std::max(SampleAgeTable(settings.value32Table, point.age) + point.randomBase32, 0.0f);
    }
  }
  point.randomWidth = Draw(stream, settings.widthBaseRange);
  point.width = Draw(stream, settings.widthRange);
  point.width = WidthFromCurve(settings, point.age, point.randomWidth, point.width);
  point.rotation = 0.0f;
  point.noiseScale = 1.0f;
  point.value88 = settings.value88Mode == 1 && settings.value88Table.present
                      ? SampleAgeTable(settings.value88Table, point.age)
                      : settings.value88Constant;
  const float r = light.x + settings.lightAdd;
  const float g = light.y + settings.lightAdd;
  const float b = light.z + settings.lightAdd;
  // The strongest channel becomes the intensity and the colour is stored relative to it: (0.5,
  // 0.25, 0) with nothing added gives intensity 0.5 and bytes 255, 128, 0. Light at or below
  // epsilon is stored as white, which avoids dividing by zero.
  const float m = std::max({r, g, b});
  point.lightIntensity = m;
  if (m > RibbonEpsilon) {
    auto pack = [m](float channel) { return ToByte(channel / m * 255.0f + 0.5f); };
    point.lightPacked = pack(r) << 16 | pack(g) << 8 | pack(b);
  } else {
    point.lightPacked = 0xffffffffu;
  }
  point.lightW = light.w;
}

void InitRibbonPointAt(RibbonPoint& point, const RibbonSettings& settings, const Float3& position,
                       const Vector4& light, RandomGenerator* random) {
  InitRibbonPointAtAge(point, settings, position, 0.0f, light, random);
}

void InitRibbonPointAtAge(RibbonPoint& point, const RibbonSettings& settings, const Float3& position, float age,
                          const Vector4& light, RandomGenerator* random) {
  // The whole point is reset first, so position must not refer to this point's own position.
  point = RibbonPoint();
  point.position = position;
  point.lifeFade = 0.0f;
  point.age = std::min(age, 1.0f);
  point.lightIntensity = 1.0f;
  InitRibbonPoint(point, settings, light, random);
}

void UpdateRibbonPoint(RibbonPoint& point, const RibbonSettings& settings, float dt, float intensity,
                       const Float3& segmentOffset, const RibbonPoint& oldest, const RibbonPoint& newest) {
  if (point.age < 0.0f) return;
  // Taken from the age before this step. The age itself moves on last, so colour, width, motion
  // and fade belong to the same moment.
  const AgeSample at = AgeSampleAt(point.age);
  point.colour = RibbonGradientColour(settings.colourGradient, point.age, point.distance, oldest.distance,
                                      newest.distance, intensity);
  point.width = WidthFromCurve(settings, point.age, point.randomWidth, point.width);
  // Computed afresh from the elapsed time, age times lifetime, so it does not build up rounding
  // errors from step to step.
  if (settings.renderMode == 0) point.rotation = settings.spinRate * RibbonAngleUnit * point.age * settings.lifetime;
  point.position = RibbonMotionStep(settings.motion, point.position, at, newest.position, dt, segmentOffset);
  const FloatCurve* fade = settings.lifeFadeCurve.Get();
  if (fade != nullptr) {
    const float a = fade->samples[std::min<uint32_t>(at.index, 63)];
    const float b = fade->samples[std::min<uint32_t>(at.index + 1, 63)];
    point.lifeFade = (1.0f - at.fraction) * a + at.fraction * b;
  } else {
    point.lifeFade = 1.0f;
  }
  if (settings.layer1.enabled && settings.value32TableMode == 1 && settings.value32Table.present) {
    point.value32 = std::max(BlendAgeTable(settings.value32Table, at) + point.randomBase32, 0.0f);
  }
  if (settings.value88Mode == 1 && settings.value88Table.present) point.value88 = BlendAgeTable(settings.value88Table, at);
  point.age = AdvanceNormalizedAge(settings.lifetime, point.age, dt);
}

void UpdateSegmentPoints(RibbonSegment& segment, const RibbonSettings& settings, float dt, float intensity) {
  // The newest point is updated last, so the others are pushed from the place it had before this
  // step. An update leaves distance unchanged, which keeps the fades of the whole ring on one
  // length.
  RibbonPointRing& ring = segment.points;
  if (ring.count <= 0) return;
  for (int32_t i = 0; i < ring.count; ++i) {
    // The ends are read as they stand when each point is updated.
    UpdateRibbonPoint(ring.At(i), settings, dt, intensity, segment.modifierOffset, ring.At(0), ring.At(ring.count - 1));
  }
}

void UpdateSegmentByTime(RibbonSegment& segment, const RibbonSettings& settings, float dt, RandomGenerator& random) {
  // With fewer than two points nothing advances and modifierOffset keeps its last value.
  if (segment.points.count < 2) return;
  segment.rotationNoise.Advance(dt, settings.rotationNoisePeriod, random);
  if (settings.scaleNoiseByDistance == 0) segment.scaleNoise.Advance(dt, settings.scaleNoisePeriod, random);
  if (settings.offsetNoiseByDistance == 0) {
    segment.offsetNoiseX.Advance(dt, settings.offsetNoisePeriods[0], random);
    segment.offsetNoiseY.Advance(dt, settings.offsetNoisePeriods[1], random);
    segment.offsetNoiseZ.Advance(dt, settings.offsetNoisePeriods[2], random);
  }
  UpdateSegmentModifiers(segment, settings, random, dt, 0);
  // Must follow the update above, because the sum blends by the timers that have just moved.
  segment.modifierOffset = SumModifierOffsets(segment, settings, 0);
}

void UpdateSegmentModifiers(RibbonSegment& segment, const RibbonSettings& settings, RandomGenerator& random, float x,
                            int32_t kind) {
  const int32_t count = std::min<int32_t>(static_cast<int32_t>(settings.modifiers.size()), RibbonSegment::ModifierCount);
  for (int32_t i = 0; i < count; ++i) {
    const RibbonDirectionModifier& modifier = settings.modifiers[static_cast<size_t>(i)];
    RibbonModifierState& state = segment.modifiers[i];
    if (modifier.enabled == 0 || modifier.kind != kind) continue;
    Float3 direction = DefaultAxis;
    if (modifier.directionMode == 0) {
      const RibbonPointRing& ring = segment.points;
      // The direction of the newest stretch. With fewer than two points it is zero, and the length
      // test below skips the modifier without moving its timer.
      direction = ring.count >= 2 ? ring.At(ring.count - 1).position - ring.At(ring.count - 2).position : Float3{};
    } else if (modifier.directionMode == 1) {
      direction = modifier.fixedDirection;
    }
    const float lengthSquared = LengthSquared(direction);
    if (lengthSquared < RibbonEpsilon) continue;
    direction = direction * (1.0f / std::sqrt(lengthSquared));
    // Counts in periods: x = 0.1 with a period of 0.5 adds 0.2. A timer of 3.2 wraps to 0.2 and
    // draws one new direction, not three. A period of 0 or less holds the timer at 0, so no
    // direction is drawn.
    state.timer = modifier.period > 0.0f ? state.timer + x * ModifierPeriod / modifier.period : 0.0f;
    if (state.timer < ModifierPeriod) continue;
    // A file's period too small for the step makes the timer infinite, whose
    // remainder is no number: the interval starts over instead.
    state.timer = std::isfinite(state.timer) ? std::fmod(state.timer, ModifierPeriod) : 0.0f;
    // The old target becomes the start of the next blend, so the offset does not jump back when
    // the timer wraps.
    state.previousDirection = state.currentDirection;
    if (modifier.coneAngle >= FullSphere) {
      state.currentDirection = random.NextDirection();
    } else {
      const Float3 inCone = random.NextDirectionInCone(direction, modifier.coneAngle);
      const Float3 across = random.NextPerpendicular(inCone);
      state.currentDirection = Lerp(inCone, across, modifier.tilt);
    }
  }
}

Float3 SumModifierOffsets(const RibbonSegment& segment, const RibbonSettings& settings, int32_t kind) {
  Float3 sum;
  const int32_t count = std::min<int32_t>(static_cast<int32_t>(settings.modifiers.size()), RibbonSegment::ModifierCount);
  for (int32_t i = 0; i < count; ++i) {
    const RibbonDirectionModifier& modifier = settings.modifiers[static_cast<size_t>(i)];
    if (modifier.kind != kind) continue;
    const RibbonModifierState& state = segment.modifiers[i];
    // A timer of 0.25 between (1, 0, 0) and (0, 1, 0) gives (0.75, 0.25, 0), which the sum of both
    // amplitudes then scales.
    const float t = kind == 0 ? state.timer / ModifierPeriod : std::min(state.timer / ModifierPeriod, 1.0f);
    sum += Lerp(state.previousDirection, state.currentDirection, t) * (modifier.amplitudeA + modifier.amplitudeB);
  }
  return sum;
}

bool RibbonOptionalPathOn() { return GetRenderSettings().ribbonOptionalPath; }

bool SampleSegmentLight(RibbonSegment& segment, const Float3& position) {
  // The threshold is a squared length, so 0.25 means half a unit. A negative w in the held light
  // forces a new sample however little the position has moved.
  if (LengthSquared(position - segment.lightSamplePosition) < LightResampleDistanceSquared &&
      segment.light.w >= 0.0f) {
    return false;
  }
  segment.lightSamplePosition = position;
  SampleRibbonAmbientLight(&segment.lightCellCache, &segment.lightIndexCache, position, &segment.light);
  return true;
}

Vector4 SampleRibbonAmbientLight(uint16_t* cellCache, int32_t* indexCache, const Float3& position, Vector4* out) {
  const Vector4 light = platform::SampleLight(position, cellCache, indexCache, RibbonOptionalPathOn() ? 2 : 0);
  // Only *out has negative colours raised to 0; the return value is the raw sample, and w is the
  // same in both.
  if (out != nullptr) *out = {std::max(light.x, 0.0f), std::max(light.y, 0.0f), std::max(light.z, 0.0f), light.w};
  return light;
}

}  // namespace engine
