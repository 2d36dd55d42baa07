/*
 * Evaluates and advances the noise signal and supplies the curve and box helpers. NoiseTrack keeps
 * six samples in a ring: Advance stores the current signal, moves the phase and replaces the
 * oldest sample when an interval ends.
 */
#include "effects/ribbons/ribbon_math.h"

#include <algorithm>
#include <cmath>

#include "effects/particles/particle_params.h"
#include "effects/records/curves.h"
#include "engine/random.h"

namespace engine {

namespace {

// Akima's weighting; a flat neighbourhood gives a flat tangent.
float Tangent(float left, float right, float wa, float wb) {
  // The weights are absolute differences, so the sum is zero only when both are.
  const float sum = wa + wb;
  return sum != 0.0f ? (wa * left + wb * right) / sum : 0.0f;
}

void IncludePoint(BoundingBox& box, const Float3& p) {
  box.minimum = {std::min(box.minimum.x, p.x), std::min(box.minimum.y, p.y), std::min(box.minimum.z, p.z)};
  box.maximum = {std::max(box.maximum.x, p.x), std::max(box.maximum.y, p.y), std::max(box.maximum.z, p.z)};
}

}  // namespace

// Runs from y[2] at phase 0 to y[3] at phase 1; the outer samples only shape the tangents, so
// neighbouring intervals join smoothly.
float NoiseTrack::Evaluate() const {
  float y[6];
  const uint32_t k = static_cast<uint32_t>(cursor);
  for (uint32_t i = 0; i < 6; ++i) y[i] = samples[(k + i) % 6];
  const float d01 = y[1] - y[0];
  const float d12 = y[2] - y[1];
  const float d23 = y[3] - y[2];
  const float d34 = y[4] - y[3];
  const float d45 = y[5] - y[4];
  const float t2 = Tangent(d12, d23, std::fabs(d34 - d23), std::fabs(d12 - d01));
  const float t3 = Tangent(d23, d34, std::fabs(d45 - d34), std::fabs(d23 - d12));
  const float s = phase / Period;
  return (((t2 + t3 - 2.0f * d23) * s + (3.0f * d23 - 2.0f * t2 - t3)) * s + t2) * s + y[2];
}

void NoiseTrack::Advance(float dt, float period, RandomGenerator& random) {
  // Stored before the phase moves, so value is the signal at the start of this step.
  value = Evaluate();
  phase = period > 0.0f ? phase + dt * Period / period : 0.0f;
  if (phase >= Period) {
    // A file's period too small for the step makes the phase infinite, whose
    // remainder is no number: the interval starts over instead.
    phase = std::isfinite(phase) ? std::fmod(phase, Period) : 0.0f;
    ++cursor;
    // After the increment this is the slot of the former oldest sample: cursor 1 writes slot 0.
    samples[(static_cast<uint32_t>(cursor) + 5) % 6] = random.NextFloat();
  }
}

float SampleFloatCurve(const FloatCurve* curve, float x) { return curve != nullptr ? SampleCurve(*curve, x) : 1.0f; }

void BoundingBox::Include(const Float3& point) { IncludePoint(*this, point); }

void BoundingBox::Include(const BoundingBox& other) {
  IncludePoint(*this, other.minimum);
  IncludePoint(*this, other.maximum);
}

}  // namespace engine
