#pragma once
// The ray probes of the cell grids' build: casts along the grids' fixed
// probe direction (kGridProbeDirection) or a given one, through filters of
// group 129 and mask 0 that carry one of the grids' two probe flag words.
// A null query world hits nothing.
#include <cstdint>

#include "engine/math.h"

namespace engine {

namespace phx {
class QueryWorld;
struct QueryFilter;
}  // namespace phx

// The filter a probe casts with: that of the roof and surface probes (flag
// word B) or that of the centre and cover probes (flag word A, blocking hits
// only).
enum class GridProbe : uint8_t { Surface, Cover };

// Along `direction` over `length`: a hit on a surface that faces the ray
// (or is edge-on) gives its distance.
bool ProbeFrontFace(const phx::QueryWorld* world, const Float3& point, const Float3& direction, float length,
                    GridProbe probe, float* out);
// Along the probe direction over twice `length`: a hit on a surface that
// faces along the ray gives its distance, at most `length`.
bool ProbeBackFace(const phx::QueryWorld* world, const Float3& point, float length, GridProbe probe, float* out);
// Any hit along `direction` over `length`: the hit body's world box.
bool ProbeHitBounds(const phx::QueryWorld* world, const Float3& point, const Float3& direction, float length,
                    GridProbe probe, Float3* lo, Float3* hi);

// The same probes under the names of the module's support operations: the
// front-face cast with the surface filter, and the back-face cast with the
// surface filter (or the caller's).
bool ProbeRayDistance(const phx::QueryWorld* world, const Float3& point, const Float3& direction, float length,
                      float* out);
bool ProbeFixedDirection(const phx::QueryWorld* world, const Float3& point, float length, float* out);
bool ProbeFixedDirectionWithFilter(const phx::QueryWorld* world, const Float3& point, float length, float* out,
                                   const phx::QueryFilter& filter);

}  // namespace engine
