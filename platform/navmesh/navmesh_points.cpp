// Random points on the mesh: the library's random state, face areas, a
// uniformly random point of a face and a random point within a radius.
#include <cmath>
#include <cstdint>

#include "platform/navmesh/navmesh.h"
#include "platform/navmesh/navmesh_internal.h"

namespace engine::navmesh {

namespace {

constexpr float TwoPi = 6.28318531f;

// The triangle fan of a face's plain polygon from its first corner.
template <class Visit>
void ForEachFanTriangle(const Float3* c, int32_t n, Visit visit) {
  for (int32_t k = 1; k + 1 < n; ++k) visit(c[0], c[k], c[k + 1]);
}

float TriangleArea(const Float3& a, const Float3& b, const Float3& c) { return 0.5f * Length(Cross(b - a, c - a)); }

// The faces a search may draw from: accepted by the filter, with corners,
// and at most PointInRadiusMaxFaces of them; the flood stops once that many
// faces were looked at.
class CandidateFaces final : public NavFaceVisitor {
 public:
  explicit CandidateFaces(const NavPointQuery& filter) : filter_(filter) {}
  bool OnFace(const NavMeshLayer* layer, int32_t faceIndex) override {
    layer_ = layer;
    ++visited_;
    const bool accepted = layer->Face(faceIndex).edgeCount >= 3 &&
                          (filter_.filter == nullptr || filter_.filter->Accept(layer, faceIndex, filter_.filterWord));
    if (accepted) {
      faces[count] = faceIndex;
      areas[count] = GetFaceArea(*layer, faceIndex).x;
      total += areas[count];
      ++count;
    }
    return visited_ < PointInRadiusMaxFaces;
  }
  const NavMeshLayer* Layer() const { return layer_; }

  int32_t faces[PointInRadiusMaxFaces];
  float areas[PointInRadiusMaxFaces];
  int32_t count = 0;
  float total = 0.0f;

 private:
  const NavPointQuery& filter_;
  const NavMeshLayer* layer_ = nullptr;
  int32_t visited_ = 0;
};

}  // namespace

void SeedRandom(NavRandomSeed* seed, uint32_t value) { seed->words[0] = seed->words[1] = value; }

float NextRandomUnit(NavRandomSeed* seed) {
  // A 64-bit counter stepped by an odd constant (every state lies on one
  // cycle, zero included) and a mix of it as the output.
  uint64_t x = ((static_cast<uint64_t>(seed->words[1]) << 32) | seed->words[0]) + 0x9e3779b97f4a7c15ull;
  seed->words[0] = static_cast<uint32_t>(x);
  seed->words[1] = static_cast<uint32_t>(x >> 32);
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  x ^= x >> 31;
  return static_cast<float>(x >> 40) * (1.0f / 16777216.0f);
}

Vector4 GetFaceArea(const NavMeshLayer& layer, int32_t faceIndex) {
  Float3 c[MaxFaceCorners];
  const int32_t n = FaceCorners(layer, faceIndex, c, MaxFaceCorners);
  float area = 0.0f;
  ForEachFanTriangle(c, n, [&](const Float3& a, const Float3& b, const Float3& d) { area += TriangleArea(a, b, d); });
  return {area, 0.0f, 0.0f, 0.0f};
}

bool RandomPointInFace(const NavMeshLayer& layer, int32_t faceIndex, NavRandomSeed* seed, Vector4* out) {
  Float3 c[MaxFaceCorners];
  const int32_t n = FaceCorners(layer, faceIndex, c, MaxFaceCorners);
  if (n < 3) return false;
  float area = 0.0f;
  ForEachFanTriangle(c, n, [&](const Float3& a, const Float3& b, const Float3& d) { area += TriangleArea(a, b, d); });
  float g = NextRandomUnit(seed) * area;
  float u = NextRandomUnit(seed), v = NextRandomUnit(seed);
  if (u + v > 1.0f) u = 1.0f - u, v = 1.0f - v;
  // The last triangle takes what rounding leaves over.
  int32_t chosen = n - 2;
  for (int32_t k = 1; k + 1 < n; ++k) {
    const float a = TriangleArea(c[0], c[k], c[k + 1]);
    if (g <= a) {
      chosen = k;
      break;
    }
    g -= a;
  }
  const Float3& a = c[0];
  const Float3 p = a + (c[chosen] - a) * u + (c[chosen + 1] - a) * v;
  *out = Float3ToVector4(p);
  return true;
}

bool FindPointInRadius(const NavLayerTable& table, const NavQueryInterface* query, const NavPointQuery& filter,
                       const Vector4& up, const Vector4& position, const Vector4& reach, const Vector4& radius,
                       NavRandomSeed* seed, Vector4* outPoint, int32_t* outFace) {
  if (query == nullptr || seed == nullptr) return false;
  const float r = radius.x > 0.0f ? radius.x : 0.0f;
  if (!std::isfinite(r) || !std::isfinite(reach.x)) return false;
  // The start face: the filter's nearest face within the radius (a little
  // more for a radius of 0, so a point on an edge still finds its face).
  NavPointQuery start = filter;
  start.position = position;
  const float e = r > 1e-3f ? r : 1e-3f;
  start.extents = {e, e, e, e};
  Vector4 startPoint;
  const int32_t startFace = query->FindNearest(start, &startPoint);
  if (startFace == -1) return false;
  if (r == 0.0f) {
    if (outPoint != nullptr) *outPoint = startPoint;
    if (outFace != nullptr) *outFace = startFace;
    return true;
  }

  NavFaceRadiusQuery flood;
  InitFaceRadiusQuery(&flood);
  flood.face = startFace;
  flood.position = position;
  flood.radius = reach.x;
  flood.up = up;
  CandidateFaces candidates(filter);
  CollectFacesInRadius(table, flood, &candidates);
  const NavMeshLayer* layer = candidates.Layer();
  if (candidates.count == 0 || layer == nullptr) return false;
  const uint32_t layerIndex = IdLayer(static_cast<uint32_t>(startFace));
  auto answer = [&](int32_t face, const Float3& p) {
    if (outPoint != nullptr) *outPoint = Float3ToVector4(p);
    if (outFace != nullptr) *outFace = static_cast<int32_t>(MakeId(layerIndex, static_cast<uint32_t>(face)));
    return true;
  };

  // Uniform over the disc: kept where an accepted face holds it, so small
  // radii on large faces succeed at once.
  for (int32_t i = 0; i < PointInRadiusDraws; ++i) {
    const float d = r * std::sqrt(NextRandomUnit(seed));
    const float angle = TwoPi * NextRandomUnit(seed);
    const float x = position.x + d * std::cos(angle), z = position.z + d * std::sin(angle);
    for (int32_t k = 0; k < candidates.count; ++k) {
      const int32_t f = candidates.faces[k];
      if (FaceContainsXZ(*layer, f, x, z)) return answer(f, {x, FaceHeightAt(*layer, f, x, z), z});
    }
  }
  // Where accepted faces cover little of the disc (a narrow way through a
  // wide radius): points of those faces by area, kept inside the disc.
  if (!(candidates.total > 0.0f)) return false;
  const float r2 = r * r;
  for (int32_t i = 0; i < PointInRadiusDraws; ++i) {
    float g = NextRandomUnit(seed) * candidates.total;
    int32_t k = 0;
    while (k + 1 < candidates.count && g > candidates.areas[k]) g -= candidates.areas[k++];
    Vector4 p;
    if (!RandomPointInFace(*layer, candidates.faces[k], seed, &p)) continue;
    const float dx = p.x - position.x, dz = p.z - position.z;
    if (dx * dx + dz * dz <= r2) return answer(candidates.faces[k], {p.x, p.y, p.z});
  }
  return false;
}

}  // namespace engine::navmesh
