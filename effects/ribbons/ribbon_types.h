#pragma once
// The eight ribbon effect types of the effect catalogue: the abstract base
// (its settings alone, no instance) and seven kinds below it, each with its
// settings factory, copy and instance factory and a key filed under the
// base's key. The emitter-shape module's own type keys, which other modules
// file their keys under, live below in core/reflection/emitter_shape_keys.h.
#include "core/reflection/emitter_shape_keys.h"
#include "core/reflection/type_key.h"

namespace engine {

class TypedMemberDesc;

inline constexpr const char* RibbonEffectBaseTypeName = "RibbonEffect";
inline constexpr const char* ParticleTrailTypeName = "ParticleTrail";
inline constexpr const char* BeamTypeName = "Beam";
inline constexpr const char* LightningTypeName = "Lightning";
inline constexpr const char* BallisticArcTypeName = "BallisticArc";
inline constexpr const char* SweptRibbonTypeName = "SweptRibbon";
inline constexpr const char* ManualRibbonTypeName = "ManualRibbon";
inline constexpr const char* TrailTypeName = "Trail";
// The base type's category: the ribbon module.
inline constexpr const char* RibbonModuleCategory = "Ribbons";
inline constexpr int32_t RibbonTypeCount = 8;

// In registration order.
extern const char* const RibbonTypeNames[RibbonTypeCount];
TypeKey& RibbonTypeKey(int32_t order);

// Registers the eight types in order (a name already listed keeps its first
// record; a key not yet set is registered all the same). Returns how many
// records were listed by this call.
int32_t RegisterRibbonEffectTypes();

// The value that marks a record without a type id in the tagged stream.
inline constexpr int32_t NoTypeId() { return -1; }

}  // namespace engine
