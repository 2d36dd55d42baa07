#pragma once
// Small float operations shared by gameplay, navigation, animation, effects,
// physics and UI code: normalizing, rotating by the 3x3 part of a transform,
// interpolating between two keyed samples and rounding to an integer cell.
#include <cstdint>

#include "engine/math.h"

namespace engine {

// Squared length below which a vector is not normalized.
inline constexpr float kNormalizeThreshold = 1.0e-12f;
// Key span below which two samples count as one key.
inline constexpr float kInterpolationThreshold = 1.0e-6f;
// Fraction above which RoundWithThreshold rounds up.
inline constexpr float kRoundingThreshold = 0.5f;

// Scales v to unit length and returns true when its squared length is at
// least kNormalizeThreshold; otherwise (and for a vector with a component
// that is not finite) returns false and leaves v unchanged. Vectors too long
// for their squared length to be a float still normalize.
bool NormalizeVector3(Float3* v);
// The same, but a vector too short to normalize becomes (0, 1, 0).
void NormalizeVector3OrUp(Float3* v);

// out = v.x * row 0 + v.y * row 1 + v.z * row 2 of m (the 3x3 part only; the
// translation row is not read).
void RotateVector3(const Matrix4& m, const Float3& v, Float3* out);
void RotateVector3InPlace(const Matrix4& m, Float3* v);

// The value at key t on the line through (keyA, valueA) and (keyB, valueB),
// held at the end values outside the keys; samples may come in either order.
float LerpByKey(float valueA, float valueB, float keyA, float keyB, float t);

// floor(x), or the ceiling of x when the fraction above the floor exceeds
// kRoundingThreshold. Values beyond the 32-bit range are clamped to it and
// NaN gives 0.
int32_t RoundWithThreshold(float x);

}  // namespace engine
