/*
 * Finds the surface name or the raw material id for a physics hit. The name comes from the first
 * source that applies: the collider, then the node's property text, then the material of the
 * struck mesh part. Once a source applies its answer is final, even if the name it gives is empty.
 */
#include "physics/hit_surface.h"

#include <vector>

#include "core/scene/model_instance.h"
#include "platform/physics/physics_engine.h"
#include "script/utility/hit_record.h"

namespace engine {

namespace {
constexpr uint32_t NoMaterial = 0xffffffffu;
// Keeps the low 24 bits as the table index: id 0x05000012 gives 0x12, entry 18.
constexpr uint32_t PartMaterialIndexMask = 0xffffffu;

// The stand-in's bodies are single mesh parts: a hit on a body whose
// surface index is set struck a part with that material id.
uint32_t PartMaterialId(const phx::RayHit& hit) {
  if (!hit.HasHit() || hit.GetIndex() == -1 || hit.GetSceneNode() == nullptr) return NoMaterial;
  const int32_t id = hit.GetSurfaceIndex();
  // A surface index of -1 converts to 0xffffffff, the same value as NoMaterial.
  return static_cast<uint32_t>(id);
}
}  // namespace

InternedString GetHitSurfaceName(const phx::RayHit& hit) {
  const phx::Collider* collider = hit.GetCollider();
  if (collider != nullptr) return InternedString::FromText(TextRef(collider->name.c_str()));
  const phx::SceneNode* object = hit.GetSceneNode();
  if (object == nullptr) return InternedString();
  // A node without property text is treated as one with empty text.
  const std::string_view text = object->properties != nullptr ? object->properties : "";
  if (NodePropertiesHave(text, HitSurfaceMarkerKey) || NodePropertiesHave(text, HitSurfaceOverrideKey)) {
    const std::string_view value = NodePropertyValue(text, HitSurfaceValueKey);
    // The value is a slice of the longer property text with no terminator of its own, so its
    // length is passed along.
    return InternedString::FromText(TextRef(value.data(), static_cast<int64_t>(value.size())));
  }
  const uint32_t id = PartMaterialId(hit);
  // Must come before the mask, which would turn NoMaterial into the ordinary index 0xffffff.
  if (id == NoMaterial) return InternedString();
  const EngineString name = ::script::SurfaceTableName(static_cast<int32_t>(id & PartMaterialIndexMask));
  return InternedString::FromText(TextRef(name.CStr()));
}

// The id is returned unmasked, with its top byte intact.
uint32_t GetHitMaterialId(const phx::RayHit& hit) { return PartMaterialId(hit); }

}  // namespace engine
