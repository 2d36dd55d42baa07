#pragma once
// VelocityTracker: measures how fast its entity moves and turns from the
// world matrices of successive transform updates, and writes the results
// into boxed vectors that scripts gave it. Only the forward axis is
// compared, so a roll about it is not measured.
#include <cstdint>

#include "core/entity/script_component.h"
#include "engine/math.h"

namespace engine {

// Updates closer together than this measure nothing; the next one measures
// over the whole span.
inline constexpr float MinimumMeasuringTime = 1.0e-3f;

class VelocityTracker : public ScriptValueComponent {
 public:
  static constexpr int32_t ComponentOrder = 6;

  VelocityTracker() : ScriptValueComponent(ComponentOrder) {}
  ~VelocityTracker() override;

  void OnTransformChanged(const TransformChange* change) override;
  bool NeedsUpdate() override { return true; }
  // The next update only records.
  void Reset() { previousTime = -1.0f; }

  ScriptRef linearVelocity;   // boxed vector, units per second
  ScriptRef angularVelocity;  // boxed vector, axis x radians per second
  Matrix4 previousMatrix;
  float previousTime = -1.0f;  // TotalTime of the last measurement
};

}  // namespace engine
