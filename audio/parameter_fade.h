#pragma once
// One frame of a parameter fade, shared by sound instances and the mix: the
// value moves towards its target by the share of the fade time that the
// frame covers (a frame longer than the fade left lands on the target, never
// past it) and snaps to the target when closer than the snap threshold;
// without fade time left it jumps.
#include <cmath>

namespace engine {

// False when the value is already at its target (nothing to send).
// `clampTime`: the time left does not go below 0.
inline bool StepParameterFade(float* current, float target, float* fadeTime, float dt, float epsilon, float snap,
                              bool clampTime) {
  if (std::fabs(target - *current) < epsilon) return false;
  if (*fadeTime >= epsilon) {
    const float share = dt < *fadeTime ? dt / *fadeTime : 1.0f;
    *current = (target - *current) * share + *current;
    if (std::fabs(target - *current) < snap) *current = target;
    *fadeTime -= dt;
    if (clampTime && *fadeTime < 0.0f) *fadeTime = 0.0f;
  } else {
    *current = target;
  }
  return true;
}

}  // namespace engine
