/*
 * Turns an emitter's constants, ranges and curves into the values its particles use. Curve reads
 * go through one cell lookup that blends neighbouring samples, and the parameter, layer and motion
 * routines build on it. A texture layer passes through three stages in order: SetUpLayer draws its
 * start and rate and writes its mode, FitSheetTiming rescales the rate to the particle's life, and
 * AnimateLayerFrame derives the frame from the age. The last two do nothing unless the mode
 * matches the layer's index.
 */
#include "effects/particles/particle_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

struct Cell {
  uint32_t index;
  float value;
};

// Samples sit at the middle of their cells, hence the half taken off. With start 0 and rate 64, x
// = 0.5 gives u = 31.5: the mean of samples 31 and 32. The returned index may exceed 63, so
// callers clamp it before indexing.
Cell CellAt(const FloatCurve& curve, float x) {
  float u = (x - curve.start) * curve.rate - ParticleHalf;
  if (!(u > 0.0f)) u = 0.0f;  // NaN too
  // Capped before the cast, because converting a float too large for the integer is undefined.
  const float capped = std::min(u, 4096.0f);
  const uint32_t i = static_cast<uint32_t>(capped);
  const float f = capped - static_cast<float>(i);
  const float a = curve.samples[std::min<uint32_t>(i, 63)];
  const float b = curve.samples[std::min<uint32_t>(i + 1, 63)];
  return Cell{i, (1.0f - f) * a + f * b};
}

}  // namespace

int32_t ClampToInt(float value, int32_t lo, int32_t hi) {
  // NaN counts as 0, or as the nearest bound when the range leaves 0 out.
  if (std::isnan(value)) return std::clamp(0, lo, hi);
  // Both bounds are returned before the cast, so it only sees values the integer can hold.
  if (value <= static_cast<float>(lo)) return lo;
  if (value >= static_cast<float>(hi)) return hi;
  return static_cast<int32_t>(value);
}

float SampleCurve(const FloatCurve& curve, float x) { return CellAt(curve, x).value; }

Color SampleColourCurve(const ColorCurve& curve, float x) {
  constexpr uint32_t Last = ColorCurve::EntryCount - 1;
  float u = x * curve.rate - ParticleHalf;
  if (!(u > 0.0f)) u = 0.0f;  // NaN too
  const float capped = std::min(u, 4096.0f);
  const uint32_t i = static_cast<uint32_t>(capped);
  const float f = capped - static_cast<float>(i);
  // Past the end both indices stop at the last entry, which then blends with itself.
  return curve.entries[std::min(i, Last)] * (1.0f - f) + curve.entries[std::min(i + 1, Last)] * f;
}

Color UnitColourToByteScale(const Color& unit) {
  auto step = [](float v) {
    const float clamped = v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN too
    // Adding a half before the floor rounds to nearest: 0.5 becomes 127.5, then 128.
    return std::floor(clamped * ByteScale + ParticleHalf);
  };
  return Color{step(unit.x), step(unit.y), step(unit.z), step(unit.w)};
}

ColorCurveRef UnitColourCurveToByteScale(const ColorCurveRef& unit) {
  const ColorCurve* from = unit.Get();
  if (from == nullptr) return ColorCurveRef();
  auto* scaled = new ColorCurve();
  scaled->keys = from->keys;
  for (ColorCurve::Key& key : scaled->keys) key.color = UnitColourToByteScale(key.color);
  // Entries are converted as well as keys because SampleColourCurve reads only the entries.
  for (int32_t i = 0; i < ColorCurve::EntryCount; ++i) scaled->entries[i] = UnitColourToByteScale(from->entries[i]);
  scaled->rate = from->rate;
  return ColorCurveRef::Adopt(scaled);
}

float AverageCurveOver(const FloatCurve& curve, float t0, float t1, bool repeat) {
  if (repeat && curve.length > 0.0f) {
    t0 = std::fmod(t0 - curve.start, curve.length);
    t1 = std::fmod(t1 - curve.start, curve.length);
  }
  const Cell first = CellAt(curve, t0);
  const Cell second = CellAt(curve, t1);
  // Times past the end all fall into cell 63, which keeps the loop below inside the samples.
  const uint32_t a = std::min<uint32_t>(first.index, 63);
  const uint32_t b = std::min<uint32_t>(second.index, 63);
  if (a == b) return (first.value + second.value) * ParticleHalf;
  float sum = first.value + second.value;
  float count = 2.0f;
  // Whole samples strictly between the two cells join the two interpolated ends: cells 10 and 13
  // average four values, the ends and samples 11 and 12.
  for (uint32_t i = a + 1; i < b; ++i) {
    sum += curve.samples[i];
    count += 1.0f;
  }
  return sum / count;
}

float FloatParam::AtTime(float time, RandomGenerator& random) const {
  // The curve path draws nothing from the generator; curve mode without a curve falls back to the
  // range.
  if (UsesCurve()) return SampleCurve(*curve.Get(), time);
  return random.NextFloatInRange(min, max);
}

bool FloatParam::AtBirth(RandomGenerator& random, float* value, float* multiplier) const {
  // Range mode leaves the multiplier unwritten, so the caller has to give it a value beforehand.
  if (mode == 0) {
    *value = random.NextFloatInRange(min, max);
    return true;
  }
  // Refused before any draw, with both outputs untouched.
  if (!curve) return false;
  const float m = 1.0f + random.NextFloatInRange(variationMin, variationMax);
  if (multiplier != nullptr) *multiplier = m;
  *value = SampleCurve(*curve.Get(), 0.0f) * m;
  return true;
}

float FloatParam::Maximum() const {
  if (UsesCurve()) {
    float largest = 0.0f;
    for (float sample : curve->samples) largest = std::max(largest, sample);
    return largest;
  }
  return max;
}

float EvaluateRamp(float x, float edge0, float edge1, float value) {
  // The edges are sorted and each keeps its own value. With edge0 10, edge1 0 and value 0, x = 2.5
  // gives 0.25.
  const float lo = std::min(edge0, edge1);
  const float hi = std::max(edge0, edge1);
  const float vlo = edge1 >= edge0 ? 1.0f : value;
  const float vhi = edge1 >= edge0 ? value : 1.0f;
  if (x <= lo) return vlo;
  if (x >= hi) return vhi;
  // Edges this close would divide by almost nothing.
  if (hi - lo < ParticleEps) return vlo;
  return vlo + (vhi - vlo) * (x - lo) / (hi - lo);
}

bool AnimateLayerFrame(LayerFrame& frame, int32_t layerIndex, const LayerAnimation& block, float* age) {
  if (frame.mode != layerIndex) return false;
  const float count = block.frameCount;
  // A rate takes precedence over a frame curve. The frame is computed afresh from the age, so no
  // error builds up: rate 20 at age 0.5 gives 10, which a repeat over 8 frames turns into 2.
  if (std::fabs(frame.rate) >= ParticleEps) {
    float value = frame.rate * *age + frame.start;
    if (block.repeat) {
      // No repeat over a zero frame count: the frame stays at its start.
      if (std::fabs(count) >= ParticleEps) value = std::fmod(value, count);
    } else if (value >= count) {
      value = count;
      if (block.endKills) *age = 10.0f;
    }
    frame.frame = value;
  } else if (block.frameCurve) {
    const float v = SampleCurve(*block.frameCurve.Get(), *age);
    // The bounds are ordered because clamp needs low before high, even for a negative count. The
    // pad lifts a value such as 2.9999998 past the whole frame it belongs to.
    frame.frame = std::clamp(v + frame.start, std::min(count, 0.0f), std::max(count, 0.0f)) + MinExtentPad;
  }
  return true;
}

void FitSheetTiming(LayerFrame& frame, int32_t layerIndex, const LayerAnimation& block, float lifetime) {
  if (frame.mode != layerIndex) return;
  if (block.frameCurve) {
    frame.start = std::isfinite(frame.start) ? std::round(frame.start) : 0.0f;
    frame.frame = frame.start;
    return;
  }
  const float life = std::isfinite(lifetime) ? std::max(lifetime, 0.0f) : 0.0f;
  // 24 frames a second over half a second of life become 12 per unit of age; without repeat, a
  // 16-frame sheet starting at 0 then raises that to 16.
  frame.rate = std::isfinite(frame.rate) ? frame.rate * life : 0.0f;
  if (!block.repeat && std::isfinite(block.frameCount)) {
    frame.rate = std::max(frame.rate, block.frameCount - frame.start);
  }
}

bool SetUpLayer(RandomGenerator& random, LayerFrame& layer, int32_t index, const LayerSetup& block, float rateScale,
                bool switchInSpeed) {
  const int32_t slots = index >= 1 && index <= 4 ? index : 0;
  const bool hasPairs = slots == 0 || slots == 2 || slots == 4;
  const bool hasFrame = slots != 3;
  uint32_t speedBits;
  // Comparing bits rather than values makes -0 count as on.
  std::memcpy(&speedBits, &block.scrollSpeed.x, 4);
  const bool on = switchInSpeed ? speedBits != 0 : block.enabled != 0;
  if (!on) {
    layer.mode = block.defaultMode;
    // The default mode can still select this layer while it is off, so its scale is reset; scroll
    // and frame values stay as they were.
    if (block.defaultMode == index && hasPairs) layer.scale = Float2{1.0f, 1.0f};
    return false;
  }
  layer.mode = static_cast<uint8_t>(index);
  if (hasPairs) {
    // The order of the draws is part of the result: swapping two of them changes every later value
    // from the same generator.
    const float speed = random.NextFloatInRange(block.scrollSpeed);
    const float angle = random.NextFloatInRange(block.scrollAngle);
    layer.scroll = Float2{speed * std::cos(angle), speed * std::sin(angle)} * rateScale;
    const float sx = random.NextJitter(block.scaleJitter.x);
    const float sy = random.NextJitter(block.scaleJitter.y);
    layer.scale = Float2{block.scale.x + sx, block.scale.y + sy};
  }
  if (hasFrame) {
    layer.start = random.NextFloatInRange(block.frameStart);
    layer.rate = random.NextFloatInRange(block.frameRate) * rateScale;
    layer.frame = layer.start;
  }
  return true;
}

float EvaluateMotionFactor(int32_t motionMode, const FloatParam& param, const Float3& velocity, float age,
                           float motionBase, bool mirrored) {
  float x = 1.0f;
  // Speed 5 gives 0.5, and from 10 on the blend is complete.
  if (motionMode == 1) x = std::min(Length(velocity) * SpeedScale, 1.0f);
  if (motionMode == 2) x = age;
  // Without a curve the factor runs from 1 at x = 0 to the base at x = 1: base 3 at 0.5 gives 2. A
  // curve's sample is added to the base instead.
  float value = param.UsesCurve() ? SampleCurve(*param.curve.Get(), std::max(x, 0.0f)) + motionBase
                                  : 1.0f + (motionBase - 1.0f) * x;
  if (mirrored) value = -value;
  return value;
}

void IntegrateMotion(Float3* position, Float3* velocity, float scale, const Float3& acceleration, float drag,
                     float dt) {
  // Stops at 0 because strong drag over a long step, such as 20 over 0.1, would otherwise reverse
  // the velocity. The position then moves by the new velocity.
  const float damp = std::max(1.0f - dt * drag, 0.0f);
  *velocity = acceleration * (scale * dt) + *velocity * damp;
  *position += *velocity * dt;
}

uint8_t UnitToByte(float value) {
  // The scaled value is truncated: 0 gives 127.5 and is stored as 127, which ByteToUnit reads back
  // as about -0.004. NaN passes through the clamp and ends as byte 0.
  const float unit = std::clamp((value + 1.0f) * ParticleHalf, 0.0f, 1.0f);
  return static_cast<uint8_t>(ClampToInt(unit * ByteScale, 0, 255));
}

}  // namespace engine
