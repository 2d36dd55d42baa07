#pragma once
// What surface a physics hit struck: the collider's surface name, else the
// surface key of the hit object's property text (when the text marks it),
// else the surface name of the hit mesh part's material; and the raw
// material id of the hit mesh part.
#include <cstdint>

#include "engine/string.h"

namespace engine::phx {
struct RayHit;
}

namespace engine {

// Property keys of a hit object: either marker makes the surface key's
// value the surface name.
inline constexpr const char* HitSurfaceMarkerKey = "surface";
inline constexpr const char* HitSurfaceOverrideKey = "surface_override";
inline constexpr const char* HitSurfaceValueKey = "surface";

InternedString GetHitSurfaceName(const phx::RayHit& hit);
// All bits set when no mesh part with a material was hit.
uint32_t GetHitMaterialId(const phx::RayHit& hit);

}  // namespace engine
