#pragma once
// The rules every number of an emitter's settings goes through: ranges drawn
// from a generator, curves read as 64 samples, two-edge ramps, and the small
// per-particle evaluators built on them (motion factor, layer frames, age
// and velocity integration).
#include <cstdint>

#include "effects/records/curves.h"
#include "engine/math.h"
#include "engine/random.h"

namespace engine {

// K: the cell offset of curve sampling, the halving factor and the rounding
// addend; EPS: the smallest magnitude treated as non-zero.
inline constexpr float ParticleHalf = 0.5f;
inline constexpr float ParticleEps = 1e-5f;
inline constexpr float SpeedScale = 0.1f;
inline constexpr float MinExtentPad = 1e-3f;
inline constexpr float ByteScale = 255.0f;

// The curve at `x` (before its start: the first sample; past its end: the
// last).
float SampleCurve(const FloatCurve& curve, float x);
// The mean of the curve between t0 and t1 (see the source for the cells).
float AverageCurveOver(const FloatCurve& curve, float t0, float t1, bool repeat);

// The colour curve's entries at `x`, like SampleCurve without a start.
Color SampleColourCurve(const ColorCurve& curve, float x);

// A stored colour (0-1 a component) on the runtime's 0-255 scale: each
// component clamped to [0, 1], scaled and rounded to the nearest step.
Color UnitColourToByteScale(const Color& unit);
// A new colour curve holding `unit`'s keys and entries on the 0-255 scale
// (a held curve is never written to); null for null.
ColorCurveRef UnitColourCurveToByteScale(const ColorCurveRef& unit);

// The constant-or-curve colour of the settings, 0-255 a component.
struct ColourParam {
  Color constant{255.0f, 255.0f, 255.0f, 255.0f};
  ColorCurveRef curve;
  int32_t mode = 0;  // 1 curve

  bool UsesCurve() const { return mode == 1 && static_cast<bool>(curve); }
  // The curve at the particle's age, else the constant.
  Color At(float age) const { return UsesCurve() ? SampleColourCurve(*curve.Get(), age) : constant; }
};

// The constant-or-curve float of the settings.
struct FloatParam {
  float min = 0.0f;
  float max = 0.0f;
  FloatCurveRef curve;
  float variationMin = 0.0f;
  float variationMax = 0.0f;
  int32_t mode = 0;  // 0 range, 1 curve

  bool UsesCurve() const { return mode == 1 && static_cast<bool>(curve); }
  // At emitter time: the curve at `time`, else one range draw.
  float AtTime(float time, RandomGenerator& random) const;
  // At birth with variation: the range draw, or the curve at age 0 times a
  // drawn multiplier (stored in `multiplier`). False in curve mode without a
  // curve: the particle is not spawned.
  bool AtBirth(RandomGenerator& random, float* value, float* multiplier) const;
  // The largest value the parameter can take (a curve's largest sample, at
  // least 0).
  float Maximum() const;
};

// 1 at edge0 and `value` at edge1, whichever edge is larger; linear between.
float EvaluateRamp(float x, float edge0, float edge1, float value);

// The animation settings of one texture layer and a particle's frame record.
struct LayerAnimation {
  bool repeat = false;
  bool endKills = false;
  FloatCurveRef frameCurve;
  float frameCount = 1.0f;
};
struct LayerFrame {
  uint8_t mode = 0;
  float rate = 0.0f;
  float frame = 0.0f;
  float start = 0.0f;
  Float2 scroll{};
  Float2 scale{1.0f, 1.0f};
};

// How a layer is set up when a particle is born.
struct LayerSetup {
  uint8_t defaultMode = 0;  // written when the block is off
  Float2 frameStart;
  Float2 frameRate;
  Float2 scrollSpeed;
  Float2 scrollAngle;
  Float2 scale{1.0f, 1.0f};
  Float2 scaleJitter;
  int32_t enabled = 0;
};

// Sets up layer `index` of a particle (layers 0, 2 and 4 have frame, scroll
// and scale pairs, 1 only its frame pair, 3 only its mode; other indices use
// layer 0's). The switch is `enabled`, or with `switchInSpeed` the bit
// pattern of scrollSpeed.x (exactly +0 is off). False when switched off.
bool SetUpLayer(RandomGenerator& random, LayerFrame& layer, int32_t index, const LayerSetup& block, float rateScale,
                bool switchInSpeed);
// A layer timed by a sheet record, at the birth of a particle with
// `lifetime` seconds to live (its age runs 0 to 1 over them): the rate, in
// frames per second, becomes frames per unit of age; without a repeat a
// rate too slow to reach the last frame by the end of the life is raised
// to reach it then; a curve's start spread lands on a whole frame. Nothing
// for a layer not set up (its mode is not `layerIndex`).
void FitSheetTiming(LayerFrame& frame, int32_t layerIndex, const LayerAnimation& block, float lifetime);
// Advances the layer's frame for a particle of age `*age` (which an ending
// layer may set to 10). False when the particle's layer mode is not the
// layer's index.
bool AnimateLayerFrame(LayerFrame& frame, int32_t layerIndex, const LayerAnimation& block, float* age);

// A motion factor: mode 1 blends by speed, mode 2 by age, others use 1.
float EvaluateMotionFactor(int32_t motionMode, const FloatParam& param, const Float3& velocity, float age,
                           float motionBase, bool mirrored);

inline void AdvanceAge(float* age, float ageRate, float dt) { *age += dt * ageRate; }
// velocity = scale x acceleration x dt + max(1 - dt x drag, 0) x velocity;
// position += dt x velocity.
void IntegrateMotion(Float3* position, Float3* velocity, float scale, const Float3& acceleration, float drag, float dt);

// Unit values in [-1, 1] kept in a byte.
uint8_t UnitToByte(float value);
inline float ByteToUnit(uint8_t byte) { return static_cast<float>(byte) / 255.0f * 2.0f - 1.0f; }

// A float clamped into an integer range, NaN giving 0 (data conversions).
int32_t ClampToInt(float value, int32_t lo, int32_t hi);

}  // namespace engine
