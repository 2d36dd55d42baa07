#include "script/shared/vector_ops.h"

#include <cmath>

namespace engine {

namespace {

bool ScaleToUnit(Float3* v) {
  // A vector with no finite direction has none to give: scaling it would
  // answer a vector that is not a number as if it were a unit one.
  if (!IsFinite(*v)) return false;
  float s = LengthSquared(*v);
  Float3 w = *v;
  if (std::isinf(s)) {
    // Long finite vectors overflow the squared length (and 1/sqrt would
    // then give 0): bring the largest component to 1 first.
    const float largest = std::fmax(std::fabs(w.x), std::fmax(std::fabs(w.y), std::fabs(w.z)));
    w = w * (1.0f / largest);
    s = LengthSquared(w);
  }
  if (!(s >= kNormalizeThreshold)) return false;
  const float f = 1.0f / std::sqrt(s);
  v->x = w.x * f;
  v->y = w.y * f;
  v->z = w.z * f;
  return true;
}

// Floor for values inside the 32-bit range: truncate, then step down for
// negative non-integers.
int32_t FloorToInt(float x) {
  int32_t f = static_cast<int32_t>(x);
  if (static_cast<float>(f) != x && x < 0.0f) f -= 1;
  return f;
}

}  // namespace

bool NormalizeVector3(Float3* v) { return ScaleToUnit(v); }

void NormalizeVector3OrUp(Float3* v) {
  if (!ScaleToUnit(v)) *v = Float3{0.0f, 1.0f, 0.0f};
}

void RotateVector3(const Matrix4& m, const Float3& v, Float3* out) { *out = m.TransformDirection(v); }

void RotateVector3InPlace(const Matrix4& m, Float3* v) { *v = m.TransformDirection(*v); }

float LerpByKey(float valueA, float valueB, float keyA, float keyB, float t) {
  float lo = keyA, hi = keyB, vLo = valueA, vHi = valueB;
  if (keyB < keyA) {
    lo = keyB;
    hi = keyA;
    vLo = valueB;
    vHi = valueA;
  }
  if (!(t > lo)) return vLo;  // also when t is not comparable
  if (t >= hi) return vHi;
  const float span = hi - lo;
  if (span < kInterpolationThreshold) return vLo;
  return vLo + (vHi - vLo) * (t - lo) / span;
}

int32_t RoundWithThreshold(float x) {
  // The conversions below are defined only inside the 32-bit range.
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0f) return INT32_MAX;
  if (x <= -2147483648.0f) return INT32_MIN;
  const int32_t f = FloorToInt(x);
  if (x - static_cast<float>(f) > kRoundingThreshold) return -FloorToInt(-x);
  return f;
}

}  // namespace engine
