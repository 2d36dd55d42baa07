/*
 * Casts rays into the physics query world and judges by the hit's normal whether the surface faces
 * the ray or faces along it. The public probes differ in filter and in which side they accept, but
 * all go through Cast, which turns a start, direction and length into an end point. A true result
 * means the outputs were written; on false they keep their old values. Nothing is kept between
 * calls.
 */
#include "world/timeline/grid_probes.h"

#include <algorithm>

#include "platform/physics/physics_engine.h"
#include "world/timeline/timeline_flags.h"

namespace engine {

namespace {

constexpr int32_t kProbeGroup = 129;

phx::QueryFilter FilterOf(GridProbe probe) {
  phx::QueryFilter filter;
  if (probe == GridProbe::Surface) {
    filter.Init(kProbeGroup, 0, CellGridProbes::GetProbeFlagsB(), 0);
  } else {
    filter.Init(kProbeGroup, 0, CellGridProbes::GetProbeFlags() | phx::QueryBlockingHit, 0);
  }
  return filter;
}

bool Cast(const phx::QueryWorld* world, const Float3& from, const Float3& direction, float length,
          const phx::QueryFilter& filter, phx::RayHit* hit) {
  // Written as !(length > 0) so that a NaN length is refused along with zero and negative ones.
  if (world == nullptr || !(length > 0.0f)) return false;
  const Float3 to = from + direction * length;
  return world->CastRay(phx::ToVector4(from), phx::ToVector4(to), filter, hit) && hit->HasHit();
}

float Dot3(const Vector4& a, const Float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool FrontFace(const phx::QueryWorld* world, const Float3& point, const Float3& direction, float length,
               const phx::QueryFilter& filter, float* out) {
  phx::RayHit hit;
  // A dot product of exactly 0 still counts as a front face here, while BackFace rejects it, so no
  // hit passes both tests for one direction.
  if (!Cast(world, point, direction, length, filter, &hit) || Dot3(hit.normal, direction) > 0.0f) return false;
  *out = Distance(point, phx::Vector4ToFloat3(hit.GetPosition()));
  return true;
}

bool BackFace(const phx::QueryWorld* world, const Float3& point, float length, const phx::QueryFilter& filter,
              float* out) {
  phx::RayHit hit;
  // The reach is doubled but the result is capped: with a length of 3 the ray runs 6, so a back
  // face 5 away gives 3 and one 2 away gives 2.
  if (!Cast(world, point, kGridProbeDirection, 2.0f * length, filter, &hit) ||
      Dot3(hit.normal, kGridProbeDirection) <= 0.0f)
    return false;
  *out = std::min(Distance(point, phx::Vector4ToFloat3(hit.GetPosition())), length);
  return true;
}

}  // namespace

bool ProbeFrontFace(const phx::QueryWorld* world, const Float3& point, const Float3& direction, float length,
                    GridProbe probe, float* out) {
  return FrontFace(world, point, direction, length, FilterOf(probe), out);
}

bool ProbeBackFace(const phx::QueryWorld* world, const Float3& point, float length, GridProbe probe, float* out) {
  return BackFace(world, point, length, FilterOf(probe), out);
}

bool ProbeHitBounds(const phx::QueryWorld* world, const Float3& point, const Float3& direction, float length,
                    GridProbe probe, Float3* lo, Float3* hi) {
  phx::RayHit hit;
  if (!Cast(world, point, direction, length, FilterOf(probe), &hit)) return false;
  const phx::Body* body = hit.GetBody();
  Vector4 a, b;
  // The corners go through locals so that lo and hi stay untouched when the hit has no body or the
  // body no bounds.
  if (body == nullptr || !phx::QueryWorld::BodyBounds(*body, &a, &b)) return false;
  *lo = phx::Vector4ToFloat3(a);
  *hi = phx::Vector4ToFloat3(b);
  return true;
}

bool ProbeRayDistance(const phx::QueryWorld* world, const Float3& point, const Float3& direction, float length,
                      float* out) {
  return ProbeFrontFace(world, point, direction, length, GridProbe::Surface, out);
}

bool ProbeFixedDirection(const phx::QueryWorld* world, const Float3& point, float length, float* out) {
  return ProbeBackFace(world, point, length, GridProbe::Surface, out);
}

bool ProbeFixedDirectionWithFilter(const phx::QueryWorld* world, const Float3& point, float length, float* out,
                                   const phx::QueryFilter& filter) {
  return BackFace(world, point, length, filter, out);
}

}  // namespace engine
