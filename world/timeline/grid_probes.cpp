#include "world/timeline/grid_probes.h"

#include "world/timeline/timeline_flags.h"
#include <algorithm>

namespace engine {

namespace {

constexpr int32_t kProbeGroup = 129;

bool Cast(const phx::QueryWorld* world, const Float3& from, const Float3& direction, float length,
          const phx::QueryFilter& filter, phx::RayHit* hit) {
  if (world == nullptr || !(length > 0.0f)) return false;
  const Float3 to = from + direction * length;
  return world->CastRay(phx::ToVector4(from), phx::ToVector4(to), filter, hit) && hit->HasHit();
}

float Dot3(const Vector4& a, const Float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

phx::QueryFilter SurfaceProbeFilter() {
  phx::QueryFilter filter;
  filter.Init(kProbeGroup, 0, CellGridProbes::GetProbeFlagsB(), 0);
  return filter;
}

phx::QueryFilter CoverProbeFilter() {
  phx::QueryFilter filter;
  filter.Init(kProbeGroup, 0, CellGridProbes::GetProbeFlags() | phx::QueryBlockingHit, 0);
  return filter;
}

bool ProbeFrontFace(const phx::QueryWorld* world, const Float3& point, const Float3& direction, float length,
                    const phx::QueryFilter& filter, float* out) {
  phx::RayHit hit;
  if (!Cast(world, point, direction, length, filter, &hit) || Dot3(hit.normal, direction) > 0.0f) return false;
  *out = Distance(point, phx::Vector4ToFloat3(hit.GetPosition()));
  return true;
}

bool ProbeBackFace(const phx::QueryWorld* world, const Float3& point, float length, const phx::QueryFilter& filter,
                   float* out) {
  phx::RayHit hit;
  if (!Cast(world, point, kGridProbeDirection, 2.0f * length, filter, &hit) ||
      Dot3(hit.normal, kGridProbeDirection) <= 0.0f)
    return false;
  *out = std::min(Distance(point, phx::Vector4ToFloat3(hit.GetPosition())), length);
  return true;
}

bool ProbeHitBounds(const phx::QueryWorld* world, const Float3& point, const Float3& direction, float length,
                    const phx::QueryFilter& filter, Float3* lo, Float3* hi) {
  phx::RayHit hit;
  if (!Cast(world, point, direction, length, filter, &hit)) return false;
  const phx::Body* body = hit.GetBody();
  Vector4 a, b;
  if (body == nullptr || !phx::QueryWorld::BodyBounds(*body, &a, &b)) return false;
  *lo = phx::Vector4ToFloat3(a);
  *hi = phx::Vector4ToFloat3(b);
  return true;
}

bool ProbeRayDistance(const phx::QueryWorld* world, const Float3& point, const Float3& direction, float length,
                      float* out) {
  return ProbeFrontFace(world, point, direction, length, SurfaceProbeFilter(), out);
}

bool ProbeFixedDirection(const phx::QueryWorld* world, const Float3& point, float length, float* out) {
  return ProbeBackFace(world, point, length, SurfaceProbeFilter(), out);
}

bool ProbeFixedDirectionWithFilter(const phx::QueryWorld* world, const Float3& point, float length, float* out,
                                   const phx::QueryFilter& filter) {
  return ProbeBackFace(world, point, length, filter, out);
}

}  // namespace engine
