#pragma once
// The constants keyframed bodies are driven with, shared by the physics
// engine (the speed-limit codes) and the keyframe pass.
#include <cstdint>

namespace engine::phx {

// A body's 8-bit speed-limit code is the high byte of the 16-bit limit
// format (5-bit exponent, 11-bit mantissa: 2^(e - 8) x (1 + m / 2048)); its
// low byte is zero.
inline constexpr int32_t VelocityLimitCodeShift = 8;
// The 16-bit code expands to the float whose bit pattern is
// (code + VelocityLimitBias) << VelocityLimitBitShift; code 0 is 0.0.
inline constexpr uint32_t VelocityLimitBias = 0x3b800;
inline constexpr int32_t VelocityLimitBitShift = 12;

// A velocity component that changes by more than this (units or radians per
// second) wakes the body and is set; smaller changes leave it alone.
inline constexpr float KeyframeVelocityTolerance = 1e-3f;
// A rotation difference whose squared vector part is at or below this
// (about 0.0002 degrees) needs no angular velocity.
inline constexpr float KeyframeRotationThreshold = 1e-12f;
// The shortest step the keyframe pass divides by, in seconds.
inline constexpr float KeyframeMinimumStep = 1e-4f;
// The numerator of the inverse step: 1, so that the velocities carry the
// body to its target in exactly one step.
inline constexpr float KeyframeInverseStepNumerator = 1.0f;

}  // namespace engine::phx
