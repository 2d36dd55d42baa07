/*
 * Tests world points against a raised triangle outline by moving them into the volume's own space.
 * Commit must follow a change of transform, since Contains uses the cached inverse; triangles and
 * height are read directly there, but the bounds need a new Commit for them too.
 */
#include "core/objects/volumes/engine_volume.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

SceneVolumeFinder gFinder = nullptr;

float Cross(const Float2& o, const Float2& a, const Float2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Either winding works, and points on an edge count as inside because zero is neither sign. For
// (0,0), (1,0), (0,1) and p = (0.25,0.25) the products are 0.25, 0.5 and 0.25, so p is inside.
bool InTriangle(const VolumeTriangle& t, const Float2& p) {
  const float d0 = Cross(t.points[0], t.points[1], p);
  const float d1 = Cross(t.points[1], t.points[2], p);
  const float d2 = Cross(t.points[2], t.points[0], p);
  const bool negative = d0 < 0 || d1 < 0 || d2 < 0;
  const bool positive = d0 > 0 || d1 > 0 || d2 > 0;
  return !(negative && positive);
}

}  // namespace

void SetSceneVolumeFinder(SceneVolumeFinder finder) { gFinder = finder; }

EngineVolume* FindSceneVolume(const VolumePlacement& placement, uint32_t flag) {
  return gFinder != nullptr ? gFinder(placement, flag) : nullptr;
}

bool EngineVolume::Commit() {
  usable_ = Matrix4::AffineInverse(&inverse_, transform) && std::isfinite(height);
  bounds_ = VolumeBox{};
  if (!usable_ || triangles.empty()) return usable_;
  bool first = true;
  for (const VolumeTriangle& t : triangles) {
    for (const Float2& p : t.points) {
      for (float y : {0.0f, height}) {
        const Float3 w = transform.TransformPoint(Float3{p.x, y, p.y});
        if (first) {
          bounds_.min = bounds_.max = w;
          first = false;
        }
        bounds_.min = {std::min(bounds_.min.x, w.x), std::min(bounds_.min.y, w.y), std::min(bounds_.min.z, w.z)};
        bounds_.max = {std::max(bounds_.max.x, w.x), std::max(bounds_.max.y, w.y), std::max(bounds_.max.z, w.z)};
      }
    }
  }
  return true;
}

bool EngineVolume::Contains(const Float3& world) const {
  if (!usable_) return false;
  const Float3 local = inverse_.TransformPoint(world);
  // The height may be negative: -2 accepts local y from -2 to 0.
  if (local.y < std::min(0.0f, height) || local.y > std::max(0.0f, height)) return false;
  const Float2 p{local.x, local.z};
  for (const VolumeTriangle& t : triangles) {
    if (InTriangle(t, p)) return true;
  }
  return false;
}

}  // namespace engine
