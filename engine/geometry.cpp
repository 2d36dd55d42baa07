#include "engine/geometry.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr float kTiny = 1.0e-12f;
}

int SegmentPointQuery(const Float3& point, const Float3& start, const Float3& end, float radius, float* distance,
                      Float3* closest, float* parameter) {
  const Float3 d = end - start;
  const float dd = LengthSquared(d);
  const float t = dd > kTiny ? std::clamp(Dot(point - start, d) / dd, 0.0f, 1.0f) : 0.0f;
  const Float3 near = start + d * t;
  const float dist = Distance(point, near);
  if (distance != nullptr) *distance = dist;
  if (closest != nullptr) *closest = near;
  if (parameter != nullptr) *parameter = t;
  return dist <= radius ? 1 : 0;
}

int RayHitsSphere(const Float3& center, float radius, const Float3& start, const Float3& dir, float length,
                  Float3* closest) {
  float dd = LengthSquared(dir);
  float s = 0.0f;
  if (dd > kTiny) s = std::clamp(Dot(center - start, dir) / dd, 0.0f, std::max(length, 0.0f));
  Float3 p = start + dir * s;
  if (closest != nullptr) *closest = p;
  return LengthSquared(p - center) <= radius * radius ? 1 : 0;
}

bool SegmentNearSegment(const Float3& a, const Float3& b, const Float3& p0, const Float3& p1, float radius,
                        float* limit, Float3* onSegment, Float3* onEdge) {
  // Closest points of two segments (clamped parameters on both).
  Float3 d1 = p1 - p0, d2 = b - a, r = p0 - a;
  float a11 = Dot(d1, d1), a22 = Dot(d2, d2), f = Dot(d2, r);
  float s = 0.0f, u = 0.0f;
  if (a11 <= kTiny && a22 <= kTiny) {
    s = u = 0.0f;
  } else if (a11 <= kTiny) {
    u = std::clamp(f / a22, 0.0f, 1.0f);
  } else {
    float c = Dot(d1, r);
    if (a22 <= kTiny) {
      s = std::clamp(-c / a11, 0.0f, 1.0f);
    } else {
      float b12 = Dot(d1, d2);
      float denom = a11 * a22 - b12 * b12;
      s = denom > kTiny ? std::clamp((b12 * f - c * a22) / denom, 0.0f, 1.0f) : 0.0f;
      u = (b12 * s + f) / a22;
      if (u < 0.0f) {
        u = 0.0f;
        s = std::clamp(-c / a11, 0.0f, 1.0f);
      } else if (u > 1.0f) {
        u = 1.0f;
        s = std::clamp((b12 - c) / a11, 0.0f, 1.0f);
      }
    }
  }
  Float3 ps = p0 + d1 * s, pe = a + d2 * u;
  if (LengthSquared(ps - pe) > radius * radius) return false;
  float value = Distance(ps, p0);
  if (limit != nullptr) {
    if (value > *limit) return false;
    *limit = value;
  }
  if (onSegment != nullptr) *onSegment = ps;
  if (onEdge != nullptr) *onEdge = pe;
  return true;
}

bool SegmentHitsTriangle(const Float3& p0, const Float3& p1, const Float3& c0, const Float3& c1,
                         const Float3& c2, const Float3& n, Float3* point, float* t, float tolerance) {
  Float3 d = p1 - p0;
  float denom = Dot(n, d);
  if (std::fabs(denom) <= kTiny) return false;
  float s = Dot(n, c0 - p0) / denom;
  if (!(s >= 0.0f && s <= 1.0f)) return false;
  Float3 p = p0 + d * s;
  // Inside when p lies on the inner side of every edge (within tolerance).
  const Float3* corners[3] = {&c0, &c1, &c2};
  for (int k = 0; k < 3; ++k) {
    const Float3& from = *corners[k];
    const Float3& to = *corners[(k + 1) % 3];
    Float3 edge = to - from;
    Float3 inward = Cross(n, edge);
    float len = Length(inward);
    if (len <= kTiny) return false;
    if (Dot(p - from, inward) / len < -tolerance) return false;
  }
  if (point != nullptr) *point = p;
  if (t != nullptr) *t = s;
  return true;
}

int RayHitsTriangle(const Float3& origin, const Float3& dir, const Float3& c0, const Float3& c1, const Float3& c2,
                    float* t) {
  const Float3 e1 = c1 - c0, e2 = c2 - c0;
  const Float3 p = Cross(dir, e2);
  const float det = Dot(e1, p);
  // Front side only: the ray runs against the normal.
  if (!(det > kTiny)) return 0;
  const float inv = 1.0f / det;
  const Float3 s = origin - c0;
  const float u = Dot(s, p) * inv;
  if (u < 0.0f || u > 1.0f) return 0;
  const Float3 q = Cross(s, e1);
  const float v = Dot(dir, q) * inv;
  if (v < 0.0f || u + v > 1.0f) return 0;
  if (t != nullptr) *t = Dot(e2, q) * inv;
  return 1;
}

int SegmentCrossesPlane(const Float3& a, const Float3& b, const Float3& point, const Float3& normal, Float3* out) {
  const float da = Dot(normal, a - point), db = Dot(normal, b - point);
  if ((da > 0.0f && db > 0.0f) || (da < 0.0f && db < 0.0f)) return 0;
  const float denom = da - db;
  const float s = denom != 0.0f ? da / denom : 0.0f;
  if (out != nullptr) *out = a + (b - a) * s;
  return 1;
}

namespace {
// Whether q, lying in the plane of the triangle with normal n, is inside it.
bool InsideTriangle(const Float3& q, const Float3& c0, const Float3& c1, const Float3& c2, const Float3& n) {
  return Dot(Cross(c1 - c0, q - c0), n) >= 0.0f && Dot(Cross(c2 - c1, q - c1), n) >= 0.0f &&
         Dot(Cross(c0 - c2, q - c2), n) >= 0.0f;
}
}  // namespace

bool CapsuleTouchesTriangle(const Float3& p0, const Float3& p1, float radius, const Float3& c0, const Float3& c1,
                            const Float3& c2, Float3* contact) {
  if (!(radius >= 0.0f)) return false;
  float best = 3.4e38f;
  Float3 nearest = c0;
  const Float3 n = TriangleNormal(c0, c1, c2);
  const float nn = LengthSquared(n);
  if (nn > kTiny) {
    const Float3 unit = n * (1.0f / std::sqrt(nn));
    Float3 point;
    float t = 0.0f;
    if (SegmentHitsTriangle(p0, p1, c0, c1, c2, unit, &point, &t, 0.0f)) {
      if (contact != nullptr) *contact = point;
      return true;
    }
    // An end of the axis above the face: its foot on the plane.
    for (const Float3& p : {p0, p1}) {
      const float h = Dot(p - c0, unit);
      const Float3 foot = p - unit * h;
      if (std::fabs(h) < best && InsideTriangle(foot, c0, c1, c2, unit)) {
        best = std::fabs(h);
        nearest = foot;
      }
    }
  }
  const Float3 edges[3][2] = {{c0, c1}, {c1, c2}, {c2, c0}};
  for (const auto& edge : edges) {
    Float3 onAxis, onEdge;
    if (!SegmentNearSegment(edge[0], edge[1], p0, p1, radius, nullptr, &onAxis, &onEdge)) continue;
    const float d = Distance(onAxis, onEdge);
    if (d < best) {
      best = d;
      nearest = onEdge;
    }
  }
  if (best > radius) return false;
  if (contact != nullptr) *contact = nearest;
  return true;
}

Float3 ClosestPointOnTriangle(const Float3& p, const Float3& a, const Float3& b, const Float3& c) {
  const Float3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Float3 bp = p - b;
  const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const Float3 cp = p - c;
  const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const float denom = 1.0f / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

}  // namespace engine
