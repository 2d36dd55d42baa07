#pragma once
// Small numeric helpers of the ribbon effects: the smooth random signal of
// a noise track, the baked curve lookup and the box union of the renderer.
#include <cstdint>

#include "engine/math.h"

namespace engine {
class FloatCurve;
class RandomGenerator;

// Six random samples in [0, 1); the signal runs between the middle two
// (y2 to y3, in age order) along an Akima cubic and a new sample is drawn
// each time the phase completes an interval.
struct NoiseTrack {
  // Phase units per interval; the signal depends only on dt / period.
  static constexpr float Period = 1.0f;

  int32_t cursor = 0;  // samples drawn so far; the oldest is at cursor mod 6
  float phase = 0.0f;
  float value = 0.0f;  // the signal at the last advance
  float samples[6] = {};

  // The signal at the current phase.
  float Evaluate() const;
  // Stores the signal, then moves the phase by dt over `period` seconds; a
  // period of 0 or less holds the track at its current sample. At most one
  // sample is drawn per call.
  void Advance(float dt, float period, RandomGenerator& random);
};

// The curve's baked value at x; 1 without a curve.
float SampleFloatCurve(const FloatCurve* curve, float x);

struct BoundingBox {
  Float3 minimum;
  Float3 maximum;

  // Takes in both corners of `other` as points, one after the other.
  void Include(const BoundingBox& other);
  void Include(const Float3& point);
};

}  // namespace engine
