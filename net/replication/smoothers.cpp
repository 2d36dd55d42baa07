/*
 * Eases a current position or rotation toward a target instead of jumping there. Update measures
 * the gap only while pending is set: Evaluate ignores a small gap, jumps across a large one, or
 * stores it as the error. ApplyCorrection then moves a share of that error into the current value
 * on each update, so one target can take many updates to reach. The share comes from the curve at
 * the current speed; without a curve the whole error goes in one step.
 */
#include "net/replication/smoothers.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// A NaN fails the comparison and gives 0.
float Clamp01(float f) { return f > 0.0f ? std::min(f, 1.0f) : 0.0f; }

// The rotation of a unit quaternion as a vector (axis times angle, degrees).
Float3 RotationVector(const Quaternion& q) {
  const float w = std::clamp(q.w, -1.0f, 1.0f);
  const float angle = 2.0f * std::acos(w);
  const float s = std::sqrt(std::max(0.0f, 1.0f - w * w));
  // Near zero the axis cannot be recovered, and the division below would blow up.
  if (s < kSmoothingTolerance) return {};
  const float k = angle * kRadiansToDegrees / s;
  return {q.x * k, q.y * k, q.z * k};
}

}  // namespace

// Linear between the two speeds and flat outside them. The speeds may come in descending order: s
// 5 with speeds 10 to 0 and values 1 to 3 is swapped to 0 to 10 and 3 to 1, giving 2.
float MapBySpeed(float s, float speedLow, float speedHigh, float yLow, float yHigh) {
  float lo = speedLow, hi = speedHigh, vLo = yLow, vHi = yHigh;
  if (speedHigh < speedLow) {
    std::swap(lo, hi);
    std::swap(vLo, vHi);
  }
  if (s <= lo) return vLo;
  if (s >= hi) return vHi;
  if (hi - lo < kSmoothingTolerance) return vLo;
  return vLo + (s - lo) * (vHi - vLo) / (hi - lo);
}

void PositionSmoother::Evaluate() {
  const Float3 d = target - current;
  const float d2 = LengthSquared(d);
  // An error left from an earlier target stays and is still worked off.
  if (d2 < *minCorrection * *minCorrection) return;
  if (d2 > *snapDistance * *snapDistance ||
      d.x * d.x + d.z * d.z > *snapHorizontalDistance * *snapHorizontalDistance) {
    error = {};
    current = target;
    snapped = 1;
    return;
  }
  error = d;
}

void PositionSmoother::Update(float dt) {
  snapped = 0;
  if (pending) {
    currentVelocity = targetVelocity;
    Evaluate();
    pending = 0;
  }
  if (LengthSquared(error) > kSmoothingTolerance) ApplyCorrection(dt);
}

void PositionSmoother::ApplyCorrection(float dt) {
  const Float3 e0 = error;
  const SmoothingCurve* c = curve != nullptr ? curve->Get() : nullptr;
  if (c == nullptr) {
    current += e0;
    error = {};
  } else {
    const float s = Length(currentVelocity);
    const float rate = MapBySpeed(s, c->speedLow, c->speedHigh, c->rateLow, c->rateHigh);
    const float minStep = MapBySpeed(s, c->speedLow, c->speedHigh, c->minSpeedLow, c->minSpeedHigh) * dt;
    float f = std::min(rate * dt, 1.0f);
    const float length = Length(e0);
    if (length > minStep) {
      // The minimum speed keeps the tail from slowing forever: length 1, rate 2, dt 0.1 gives f
      // 0.2, but a minStep of 0.3 raises it to 0.3, leaving 0.7.
      if (length * f < minStep) f = minStep / length;
      f = Clamp01(f);
      current += e0 * f;
      error = e0 - e0 * f;
    } else {
      current += e0;
      error = {};
    }
  }
  correctionVelocity = dt > 0.0f ? (e0 - error) * (1.0f / dt) : Float3{};
}

void RotationSmoother::ComputeError() {
  error = Quaternion::Normalize(Quaternion::Multiply(target, Quaternion::Conjugate(current)));
  const float theta = 2.0f * std::acos(std::clamp(error.w, -1.0f, 1.0f));
  // Past half a turn the quaternion is negated, the same rotation by the shorter way: w -0.5 (240
  // degrees) becomes 0.5 (120 degrees).
  if (theta > kPi) {
    const float other = kTwoPi - theta;
    const float k = -std::sin(other * 0.5f) / std::sin(theta * 0.5f);
    error = {error.x * k, error.y * k, error.z * k, std::cos(other * 0.5f)};
  }
}

void RotationSmoother::Evaluate() {
  const Float3 e = Quaternion::ToEulerAngles(Quaternion::Multiply(target, Quaternion::Conjugate(current)));
  if (LengthSquared(e) < *minAngle * *minAngle) return;
  if (std::max({std::fabs(e.x), std::fabs(e.y), std::fabs(e.z)}) > *snapAngle) {
    error = Quaternion::Identity();
    current = target;
    snapped = 1;
    return;
  }
  ComputeError();
}

void RotationSmoother::Update(float dt) {
  snapped = 0;
  if (pending) {
    currentAngularVelocity = targetAngularVelocity;
    Evaluate();
    pending = 0;
  }
  if (!Quaternion::NearlyEquals(error, Quaternion::Identity(), kSmoothingTolerance)) ApplyCorrection(dt);
}

void RotationSmoother::ApplyCorrection(float dt) {
  const Quaternion e0 = error;
  const SmoothingCurve* c = curve != nullptr ? curve->Get() : nullptr;
  // The error's angle in degrees, the unit of the curve's speeds.
  const float theta = std::acos(std::clamp(error.w, -1.0f, 1.0f)) * kRadiansToDegrees;
  float minStep = 0.0f;
  float f = 1.0f;
  if (c != nullptr) {
    const float s = Length(currentAngularVelocity);
    f = std::min(MapBySpeed(s, c->speedLow, c->speedHigh, c->rateLow, c->rateHigh) * dt, 1.0f);
    minStep = MapBySpeed(s, c->speedLow, c->speedHigh, c->minSpeedLow, c->minSpeedHigh) * dt;
  }
  if (c != nullptr && theta > minStep) {
    if (theta * f < minStep) f = minStep / theta;
    f = Clamp01(f);
    const Quaternion part = Quaternion::Normalize(Quaternion::Slerp(Quaternion::Identity(), error, f));
    // The error was taken as target times the inverse of current, so it multiplies from the left;
    // error times current stays the target.
    current = Quaternion::Multiply(part, current);
    error = Quaternion::Normalize(Quaternion::Multiply(error, Quaternion::Conjugate(part)));
  } else {
    current = Quaternion::Multiply(error, current);
    error = Quaternion::Identity();
    currentAngularVelocity = targetAngularVelocity;
  }
  const Float3 applied = RotationVector(Quaternion::Multiply(e0, Quaternion::Conjugate(error)));
  correctionAngularVelocity = dt > 0.0f ? applied * (1.0f / dt) : Float3{};
}

}  // namespace engine
