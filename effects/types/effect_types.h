#pragma once
// The effect types of the effects on objects and the flare element types:
// their names, keys and factories, and the registrations that put them in
// their catalogues (parents before children; registering twice changes
// nothing).
#include "core/reflection/type_key.h"
#include "effects/types/type_catalogue.h"

namespace engine::effects {

inline constexpr const char* BaseEffectTypeName = "Effect";
inline constexpr const char* TimedEffectTypeName = "TimedEffect";
inline constexpr const char* EffectGroupTypeName = "EffectGroup";
inline constexpr const char* MeshEffectTypeName = "MeshEffect";
inline constexpr const char* FlareEffectTypeName = "FlareEffect";
inline constexpr const char* FlareElementRootTypeName = "FlareElementBase";
inline constexpr const char* FlareElementTypeName = "FlareElement";

TypeKey& EffectTypeKey();
TypeKey& TimedEffectTypeKey();
TypeKey& EffectGroupTypeKey();
TypeKey& MeshEffectTypeKey();
TypeKey& FlareEffectTypeKey();
TypeKey& FlareElementTypeKey();

// Base, timed, group, mesh and flare effects into GetEffectModuleClassDesc.
void RegisterObjectEffectTypes();
// The flare element root and the flare element into GetFlareElementClassDesc.
void RegisterFlareElementTypes();

}  // namespace engine::effects
