/*
 * Drives keyframed bodies by giving them the linear and angular velocity that carries them from
 * their current pose to a target pose in one step. ApplyKeyframeVelocities computes and sets both
 * velocities and reports whether either exceeds the body's limit. KeyframeBodyToMatrix reacts to
 * that report by placing the body directly on the target and computing the velocities again from
 * there. RunKeyframePass does this for a list and counts the bodies placed.
 */
#include "physics/keyframe_velocities.h"

#include <xmmintrin.h>

#include <algorithm>

#include <cstring>

#include "platform/physics/keyframe_constants.h"

namespace engine {

namespace {

// Loads unaligned, and the fourth lane comes along as stored, so callers clear it with XyzOnly
// where it must not count.
inline __m128 Load(const Vector4& v) { return _mm_loadu_ps(&v.x); }
inline __m128 Load(const Quaternion& q) { return _mm_loadu_ps(&q.x); }
inline Vector4 Store(__m128 v) {
  Vector4 out;
  _mm_storeu_ps(&out.x, v);
  return out;
}

// Lanes x, y, z of a x b (w is 0).
inline __m128 Cross3(__m128 a, __m128 b) {
  const __m128 a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 b1 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
  // Working on lanes rotated to y, z, x saves a shuffle but leaves the result rotated too; the
  // last shuffle puts it back. For x cross y this line gives (1, 0, 0) and the return (0, 0, 1).
  const __m128 c = _mm_sub_ps(_mm_mul_ps(a, b1), _mm_mul_ps(a1, b));
  return _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
}

// The three-lane dot product in every lane.
inline __m128 Dot3(__m128 a, __m128 b) {
  // _mm_set_epi32 lists the highest lane first, so its 0 clears the w product.
  const __m128 m = _mm_and_ps(_mm_mul_ps(a, b), _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
  const __m128 s = _mm_add_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2)));
}

inline __m128 Dot4(__m128 a, __m128 b) {
  const __m128 m = _mm_mul_ps(a, b);
  const __m128 s = _mm_add_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2)));
}

inline __m128 SplatW(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); }
inline __m128 XyzOnly(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1))); }

// True when a lane of x, y, z differs by more than the tolerance or is not
// a number (an unordered compare counts as different).
inline bool Differs(__m128 current, __m128 wanted) {
  const __m128 d = _mm_sub_ps(current, wanted);
  // -0.0f has just the sign bit set, so clearing that bit gives the absolute value.
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
  const __m128 within = _mm_cmple_ps(magnitude, _mm_set1_ps(phx::KeyframeVelocityTolerance));
  return (_mm_movemask_ps(within) & 0x7) != 0x7;
}

// v rotated by the unit quaternion q: 2 ((u.v) u + (w^2 - 0.5) v + w (u x v)).
inline __m128 RotateByUnit(__m128 q, __m128 v) {
  const __m128 u = XyzOnly(q);
  const __m128 w = SplatW(q);
  // The factor 2 is applied at the end. A quarter turn about z has w and u.z near 0.7071: for v =
  // (1, 0, 0) the first two terms vanish, the cross term gives (0, 0.5, 0), and doubling makes (0,
  // 1, 0).
  __m128 r = _mm_add_ps(_mm_mul_ps(Dot3(u, v), u), _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(w, w), _mm_set1_ps(0.5f)), v));
  return _mm_mul_ps(_mm_add_ps(r, _mm_mul_ps(w, Cross3(u, v))), _mm_set1_ps(2.0f));
}

}  // namespace

float ExpandVelocityLimit(uint16_t code) {
  // Zero is handled apart because the bias below is added to every other code.
  if (code == 0) return 0.0f;
  const uint32_t bits = (static_cast<uint32_t>(code) + phx::VelocityLimitBias) << phx::VelocityLimitBitShift;
  float value;
  // Copies the bits, since reading an integer through a float pointer would be undefined.
  std::memcpy(&value, &bits, 4);
  return value;
}

bool ApplyKeyframeVelocities(const Vector4& targetPosition, const Quaternion& targetRotation, float inverseStep,
                             phx::Body* body) {
  bool result = false;
  const __m128 invStep = _mm_set1_ps(inverseStep);
  const __m128 q = Load(targetRotation);
  const __m128 u = XyzOnly(q);
  const __m128 w = SplatW(q);
  const __m128 c = XyzOnly(Load(body->localCenterOfMass));
  const phx::Transform& now = body->GetTransform();
  const __m128 cur = Load(now.rotation);
  const __m128 rc = RotateByUnit(q, c);
  const __m128 com = _mm_add_ps(XyzOnly(Load(now.position)), RotateByUnit(cur, c));
  // The velocity is that of the centre of mass, not of the origin. A body turning a quarter about
  // z on the spot, with its centre at (1, 0, 0), moves that centre to (0, 1, 0) and so needs (-1,
  // 1, 0) times the inverse step.
  const __m128 linear = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(XyzOnly(Load(targetPosition)), rc), com), invStep);

  const float maxLinear = ExpandVelocityLimit(phx::ExpandVelocityLimitCode(body->linearLimitCode));
  // Squared lengths are compared to avoid a root. Going over the limit is reported but does not
  // clamp the velocity set below.
  if (_mm_cvtss_f32(Dot3(linear, linear)) > maxLinear * maxLinear) result = true;
  // A body that already has this velocity is left alone, so it is not activated for nothing.
  if (Differs(Load(body->GetLinearVelocity()), linear)) {
    body->Activate();
    body->SetLinearVelocity(Store(linear));
  }

  // delta = target x conjugate(current).
  const __m128 cv = XyzOnly(cur);
  const __m128 tv = u;
  __m128 delta = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(SplatW(cur), tv), _mm_mul_ps(w, cv)), Cross3(cv, tv));
  // The vector part keeps x, y, z and the four-lane dot product fills w, which is the scalar part
  // of the product.
  delta = _mm_or_ps(XyzOnly(delta), _mm_andnot_ps(_mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)), Dot4(q, cur)));
  // Unit length: the reciprocal square root estimate and one Newton step.
  const __m128 len2 = Dot4(delta, delta);
  __m128 r = _mm_rsqrt_ps(len2);
  // For a squared length of 4 and an estimate of 0.49, the step gives 0.245 * (3 - 0.9604), about
  // 0.4997, close to the exact 0.5.
  r = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), r), _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_mul_ps(len2, r), r)));
  delta = _mm_mul_ps(delta, r);

  __m128 angular = _mm_setzero_ps();
  const __m128 v = XyzOnly(delta);
  const float v2 = _mm_cvtss_f32(Dot3(v, v));
  // v2 is the squared sine of half the angle. Below the threshold the angular velocity stays zero,
  // which also keeps the division by its root away from zero.
  if (v2 > phx::KeyframeRotationThreshold) {
    Quaternion unit;
    _mm_storeu_ps(&unit.x, delta);
    float angle[4];
    phx::GetRotationAngle(unit, angle);
    __m128 axis = _mm_div_ps(v, _mm_sqrt_ps(_mm_set1_ps(v2)));
    // A quaternion and its negative are the same rotation. With w below zero the axis is flipped
    // to that of the negative: 270 degrees about z has w near -0.7071, and its axis becomes -z.
    if (unit.w < 0) axis = _mm_sub_ps(_mm_setzero_ps(), axis);
    angular = _mm_mul_ps(_mm_mul_ps(axis, _mm_loadu_ps(angle)), invStep);
  }
  const float maxAngular = ExpandVelocityLimit(phx::ExpandVelocityLimitCode(body->angularLimitCode));
  if (_mm_cvtss_f32(Dot3(angular, angular)) > maxAngular * maxAngular) result = true;
  if (Differs(Load(body->GetAngularVelocity()), angular)) {
    body->Activate();
    body->SetAngularVelocity(Store(XyzOnly(angular)));
  }
  return result;
}

bool KeyframeBodyToMatrix(phx::Body* body, const Matrix4& target, float stepTime) {
  if (body == nullptr) return false;
  const phx::Transform transform = phx::Matrix4ToTransform(target);
  // The lower bound keeps a zero or tiny step from producing an infinite or huge factor.
  const float inverseStep = phx::KeyframeInverseStepNumerator / std::max(stepTime, phx::KeyframeMinimumStep);
  // Within both limits the velocities alone bring the body to the target, so its transform is left
  // to the simulation step.
  if (!ApplyKeyframeVelocities(transform.position, transform.rotation, inverseStep, body)) return false;
  body->SetTransform(transform);
  // Placed on the target, the body must not keep the velocities of the jump:
  // they would carry it a whole jump past the target in this step.
  ApplyKeyframeVelocities(transform.position, transform.rotation, inverseStep, body);
  return true;
}

int32_t RunKeyframePass(const KeyframeTarget* items, int32_t count, float stepTime) {
  int32_t placed = 0;
  // A null body counts as not placed, and a count of zero or less reads no item.
  for (int32_t i = 0; i < count; ++i) placed += KeyframeBodyToMatrix(items[i].body, items[i].target, stepTime) ? 1 : 0;
  return placed;
}

}  // namespace engine
