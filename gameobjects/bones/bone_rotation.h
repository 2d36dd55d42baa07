#pragma once
// Rotations of the secondary motion: the shortest turn from one direction
// onto another, at most a given angle, and a point placed at a distance.
#include "engine/math.h"

namespace engine {

// The shortest rotation taking direction a onto b, turning at most
// `maxRadians`; identity when either is (near) zero. Opposite directions
// turn about any axis perpendicular to a.
Quaternion RotationFromTo(const Float3& a, const Float3& b, float maxRadians);
// The point at `distance` from the anchor in the direction of `point`; the
// point itself when it lies on the anchor.
Float3 PlaceAtDistance(const Float3& anchor, const Float3& point, float distance);

}  // namespace engine
