// Convex prisms grown by a radius and the pieces of a polygon outside them.
#include "platform/navmesh/navmesh_carve.h"

#include <algorithm>
#include <cmath>

namespace engine::navmesh {

namespace {

// A corner this close to a cutting plane lies on it: no sliver is cut off.
constexpr float kOnPlane = 1.0e-4f;
constexpr float kPi = 3.14159265f;

struct P2 {
  float u, v;  // x and z
};

float Cross(const P2& o, const P2& a, const P2& b) { return (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u); }

// Counter-clockwise hull (u to v) without repeated or collinear points.
std::vector<P2> Hull(std::vector<P2> points) {
  std::sort(points.begin(), points.end(), [](const P2& a, const P2& b) { return a.u < b.u || (a.u == b.u && a.v < b.v); });
  points.erase(std::unique(points.begin(), points.end(),
                           [](const P2& a, const P2& b) { return std::fabs(a.u - b.u) + std::fabs(a.v - b.v) < 1e-6f; }),
               points.end());
  if (points.size() < 3) return points;
  std::vector<P2> hull(points.size() * 2);
  size_t k = 0;
  for (const P2& p : points) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 1e-9f) --k;
    hull[k++] = p;
  }
  for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    const P2& p = points[i];
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], p) <= 1e-9f) --k;
    hull[k++] = p;
  }
  hull.resize(k - 1);
  return hull;
}

float PlaneSide(const Vector4& plane, const Float3& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w; }

void DropRepeats(CarvePolygon* polygon) {
  CarvePolygon& p = *polygon;
  size_t n = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (n > 0 && LengthSquared(p[i] - p[n - 1]) < 1e-12f) continue;
    p[n++] = p[i];
  }
  while (n > 1 && LengthSquared(p[0] - p[n - 1]) < 1e-12f) --n;
  p.resize(n);
}

bool Usable(const CarvePolygon& polygon) { return polygon.size() >= 3 && std::fabs(CarveArea2(polygon)) > 1e-9f; }

// The parts of the polygon on the plane's outer and inner sides.
void Split(const CarvePolygon& polygon, const Vector4& plane, CarvePolygon* outside, CarvePolygon* inside) {
  outside->clear();
  inside->clear();
  const size_t n = polygon.size();
  float sides[64];
  std::vector<float> more;
  float* s = sides;
  if (n > 64) {
    more.resize(n);
    s = more.data();
  }
  bool anyOut = false, anyIn = false;
  for (size_t i = 0; i < n; ++i) {
    s[i] = PlaneSide(plane, polygon[i]);
    anyOut |= s[i] > kOnPlane;
    anyIn |= s[i] < -kOnPlane;
  }
  // A polygon with no point past the plane lies inside its closed side:
  // one lying on the plane (a floor at an obstacle's foot) is inside too,
  // so an obstacle standing on a floor cuts it.
  if (!anyOut) {
    *inside = polygon;
    return;
  }
  if (!anyIn) {
    *outside = polygon;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    if (s[i] > kOnPlane) {
      outside->push_back(polygon[i]);
    } else if (s[i] < -kOnPlane) {
      inside->push_back(polygon[i]);
    } else {
      outside->push_back(polygon[i]);
      inside->push_back(polygon[i]);
    }
    if ((s[i] > kOnPlane && s[j] < -kOnPlane) || (s[i] < -kOnPlane && s[j] > kOnPlane)) {
      // From the lesser corner (by x, then z, then y), so that both faces
      // over an edge cut it at the same point.
      const Float3& a0 = polygon[i];
      const Float3& b0 = polygon[j];
      const bool forward = a0.x < b0.x || (a0.x == b0.x && (a0.z < b0.z || (a0.z == b0.z && a0.y <= b0.y)));
      const Float3& p = forward ? polygon[i] : polygon[j];
      const Float3& q = forward ? polygon[j] : polygon[i];
      const float sp = forward ? s[i] : s[j], sq = forward ? s[j] : s[i];
      const Float3 cut = p + (q - p) * (sp / (sp - sq));
      outside->push_back(cut);
      inside->push_back(cut);
    }
  }
  DropRepeats(outside);
  DropRepeats(inside);
}

}  // namespace

float CarveArea2(const CarvePolygon& polygon) {
  float area = 0.0f;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Float3& a = polygon[i];
    const Float3& b = polygon[(i + 1) % polygon.size()];
    area += a.x * b.z - a.z * b.x;
  }
  return area;
}

bool MakeGrownPrism(const Float3* points, int32_t count, float radius, float minY, float maxY, CarvePrism* out) {
  std::vector<P2> flat;
  flat.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) flat.push_back({points[i].x, points[i].z});
  const std::vector<P2> hull = Hull(std::move(flat));
  const float r = std::max(radius, 0.0f);
  if (hull.empty() || (hull.size() < 3 && r <= 0.0f)) return false;
  std::vector<P2> grown;
  auto arc = [&](const P2& centre, float from, float turn) {
    grown.push_back({centre.u + r * std::cos(from), centre.v + r * std::sin(from)});
    if (turn <= 1e-6f) return;
    const int32_t steps = std::max(1, static_cast<int32_t>(std::ceil(turn / CarveArcStep)));
    const float step = turn / static_cast<float>(steps);
    const float reach = r / std::cos(step * 0.5f);
    for (int32_t j = 0; j < steps; ++j) {
      const float a = from + (static_cast<float>(j) + 0.5f) * step;
      grown.push_back({centre.u + reach * std::cos(a), centre.v + reach * std::sin(a)});
    }
    grown.push_back({centre.u + r * std::cos(from + turn), centre.v + r * std::sin(from + turn)});
  };
  if (hull.size() == 1) {
    arc(hull[0], 0.0f, 2.0f * kPi);
    grown.pop_back();  // the full turn ends where it began
  } else if (r <= 0.0f) {
    grown = hull;
  } else {
    const size_t n = hull.size();
    // Outward normal angles of the edges i -> i + 1.
    std::vector<float> normal(n);
    for (size_t i = 0; i < n; ++i) {
      const P2& a = hull[i];
      const P2& b = hull[(i + 1) % n];
      normal[i] = std::atan2(-(b.u - a.u), b.v - a.v);
    }
    for (size_t i = 0; i < n; ++i) {
      const float from = normal[(i + n - 1) % n];
      float turn = normal[i] - from;
      while (turn < 0.0f) turn += 2.0f * kPi;
      while (turn > 2.0f * kPi) turn -= 2.0f * kPi;
      if (n == 2) turn = kPi;  // a segment: half a circle at each end
      arc(hull[i], from, turn);
    }
  }
  out->planes.clear();
  out->minX = out->minZ = 1e30f;
  out->maxX = out->maxZ = -1e30f;
  for (size_t j = 0; j < grown.size(); ++j) {
    const P2& a = grown[j];
    const P2& b = grown[(j + 1) % grown.size()];
    out->minX = std::min(out->minX, a.u), out->maxX = std::max(out->maxX, a.u);
    out->minZ = std::min(out->minZ, a.v), out->maxZ = std::max(out->maxZ, a.v);
    const float du = b.u - a.u, dv = b.v - a.v;
    const float length = std::sqrt(du * du + dv * dv);
    if (length < 1e-6f) continue;
    const float nu = dv / length, nv = -du / length;
    out->planes.push_back({nu, 0.0f, nv, -(nu * a.u + nv * a.v)});
  }
  if (out->planes.size() < 3) return false;
  out->minY = minY, out->maxY = maxY;
  out->planes.push_back({0.0f, 1.0f, 0.0f, -maxY});
  out->planes.push_back({0.0f, -1.0f, 0.0f, minY});
  return true;
}

void SubtractPrism(const CarvePolygon& polygon, const CarvePrism& prism, std::vector<CarvePolygon>* out) {
  CarvePolygon rest = polygon, outside, inside;
  for (const Vector4& plane : prism.planes) {
    Split(rest, plane, &outside, &inside);
    if (Usable(outside)) out->push_back(outside);
    rest.swap(inside);
    if (!Usable(rest)) return;
  }
  // What is left lies inside every plane: cut away.
}

}  // namespace engine::navmesh
