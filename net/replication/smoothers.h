#pragma once
// Position and rotation smoothers of the smoothing receiver: every received
// target sets the error between where the entity is and where the sender
// says it is; every frame a speed-dependent part of that error is applied.
// Errors below a minimum are ignored, errors beyond the snap thresholds
// snap at once. The smoothers read their thresholds and curves through
// pointers into the receiver, so a changed setting counts from the next
// frame. A curve that is missing applies the whole error at once.
#include <cstdint>

#include "engine/math.h"
#include "engine/script/values/script_object.h"

namespace engine {

// Six floats after the curve object's head: speed breakpoints, the
// correction rate per second at each and the minimum correction speed.
struct SmoothingCurve {
  float speedLow = 0;
  float speedHigh = 0;
  float rateLow = 0;
  float rateHigh = 0;
  float minSpeedLow = 0;
  float minSpeedHigh = 0;
};

// A curve by script reference (native pointer form) or, for native owners,
// a plain pointer they keep alive; the reference wins when set.
struct CurveLink {
  ScriptRef ref;
  const SmoothingCurve* native = nullptr;
  const SmoothingCurve* Get() const {
    if (ref) return ref.GetNativeAs<SmoothingCurve>();
    return native;
  }
};

inline constexpr float kSmoothingTolerance = 1e-6f;

// speedLow -> yLow, speedHigh -> yHigh, linear in between, flat outside.
float MapBySpeed(float s, float speedLow, float speedHigh, float yLow, float yHigh);

struct PositionSmoother {
  PositionSmoother(const float* snapDistance, const float* snapHorizontalDistance, const float* minCorrection,
                   const CurveLink* curve)
      : snapDistance(snapDistance),
        snapHorizontalDistance(snapHorizontalDistance),
        minCorrection(minCorrection),
        curve(curve) {}

  void ClearError() { error = {}; }
  void Evaluate();
  void Update(float dt);
  void ApplyCorrection(float dt);

  const float* snapDistance;
  const float* snapHorizontalDistance;
  const float* minCorrection;
  const CurveLink* curve;
  Float3 target;
  Float3 targetVelocity;
  Float3 current;
  Float3 currentVelocity;
  Float3 correctionVelocity;
  Float3 error;
  uint8_t snapped = 0;
  uint8_t pending = 0;
};

// Angles in degrees throughout (thresholds, curve speeds, errors).
struct RotationSmoother {
  RotationSmoother(const float* snapAngle, const float* minAngle, const CurveLink* curve)
      : snapAngle(snapAngle), minAngle(minAngle), curve(curve) {}

  void ClearError() { error = Quaternion::Identity(); }
  void ComputeError();
  void Evaluate();
  void Update(float dt);
  void ApplyCorrection(float dt);

  const float* snapAngle;
  const float* minAngle;
  const CurveLink* curve;
  Quaternion target;
  Float3 targetAngularVelocity;
  Quaternion current;
  Float3 currentAngularVelocity;
  Float3 correctionAngularVelocity;
  Quaternion error;
  uint8_t snapped = 0;
  uint8_t pending = 0;
};

}  // namespace engine
