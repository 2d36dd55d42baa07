/*
 * Solves both crossings for the fraction t along the first segment, rejecting degenerate input
 * before dividing and writing `*out` only on success.
 */
#include "ui/world/ui_world_math.h"

#include <cmath>

#include "ui/world/ui_world_constants.h"

namespace engine {

using namespace world_ui;

bool SegmentEllipseIntersect(const Float2& start, const Float2& end, const Float2& centre, float rx, float ry,
                             Float2* out) {
  if (std::fabs(rx) < kEpsilon || std::fabs(ry) < kEpsilon) return false;
  const Float2 s{(start.x - centre.x) / rx, (start.y - centre.y) / ry};
  const Float2 d{(end.x - start.x) / rx, (end.y - start.y) / ry};
  const float a2 = 2.0f * (d.x * d.x + d.y * d.y);
  if (a2 < kLengthEpsilon) return false;  // a point, not a segment
  const float b = 2.0f * (d.x * s.x + d.y * s.y);
  const float q = s.x * s.x + s.y * s.y - 1.0f;
  // Dividing by the radii made the ellipse a unit circle, leaving a quadratic in t. From (0,0) to
  // (4,0) with centre (0,0), rx 2 and ry 1: a2 = 8, b = 0, disc = 16, t = 0.5, giving (2,0).
  const float disc = b * b - 2.0f * a2 * q;
  if (disc < 0.0f) return false;
  const float t = std::fabs(disc) >= kIntersectEpsilon ? (std::sqrt(disc) - b) / a2 : -b / a2;
  if (t < kTMin || t > kTMax) return false;
  *out = {(s.x + t * d.x) * rx + centre.x, (s.y + t * d.y) * ry + centre.y};
  return true;
}

bool SegmentIntersect(const Float2& a0, const Float2& a1, const Float2& b0, const Float2& b1, Float2* out) {
  const Float2 r = a1 - a0, s = b1 - b0;
  const float denominator = r.x * s.y - r.y * s.x;
  if (std::fabs(denominator) < kLengthEpsilon) return false;
  const Float2 w = b0 - a0;
  // t runs along a and u along b; both must lie in 0..1, ends included.
  const float t = (w.x * s.y - w.y * s.x) / denominator;
  const float u = (w.x * r.y - w.y * r.x) / denominator;
  if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f) return false;
  *out = a0 + r * t;
  return true;
}

}  // namespace engine
