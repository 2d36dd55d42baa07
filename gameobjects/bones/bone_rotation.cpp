/*
 * Builds angle-limited turns between two directions and rescales a point's offset from an anchor,
 * with fallbacks for lengths too small to normalize.
 */
#include "gameobjects/bones/bone_rotation.h"

#include <algorithm>
#include <cmath>

#include "gameobjects/bones/bone_collider.h"

namespace engine {

Quaternion RotationFromTo(const Float3& a, const Float3& b, float maxRadians) {
  const float qa = LengthSquared(a);
  const float qb = LengthSquared(b);
  // The negated comparisons also send not-a-number lengths to the identity.
  if (!(qa >= BoneEpsilon) || !(qb >= BoneEpsilon)) return Quaternion::Identity();
  const Float3 an = a * (1.0f / std::sqrt(qa));
  const Float3 bn = b * (1.0f / std::sqrt(qb));
  const float angle = std::min(AngleBetweenVectors(an, bn), maxRadians);
  if (!(angle > 0.0f)) return Quaternion::Identity();
  Float3 axis = Cross(an, bn);
  // Crossing with X while |an.x| is below 0.9, and with Y otherwise, keeps the new axis from
  // vanishing.
  if (LengthSquared(axis) < BoneEpsilon * BoneEpsilon) {
    // Opposite: any perpendicular axis will do.
    axis = Cross(an, std::fabs(an.x) < 0.9f ? Float3{1, 0, 0} : Float3{0, 1, 0});
  }
  return Quaternion::FromAxisAngle(axis, angle);
}

Float3 PlaceAtDistance(const Float3& anchor, const Float3& point, float distance) {
  const Float3 d = point - anchor;
  const float q = LengthSquared(d);
  if (!(q >= BoneEpsilon)) return point;
  // Anchor at the origin, point (3, 4, 0) and distance 10 give a factor of 10 / 5 = 2, so (6, 8,
  // 0).
  return anchor + d * (distance / std::sqrt(q));
}

}  // namespace engine
