#pragma once
// The part types of the trigger volumes in the module class descriptor: the
// plain volume, the parameter, state and switch volumes, each with its
// default descriptor, descriptor copy, part factory and type key (keys of
// the derived types under the volume's).
#include "core/objects/object_types.h"
#include "core/reflection/type_key.h"

namespace engine {

// The group (category) of the volume types.
inline constexpr const char* VolumePartGroup = "volumes";
// The hash of the module's stateless script handler.
inline constexpr uint32_t VolumeHandlerHash = 0x6eedf11eu;

TypeKey* GetVolumeDescriptorTypeKey();
TypeKey* GetParameterVolumeTypeKey();
TypeKey* GetStateVolumeTypeKey();
TypeKey* GetSwitchVolumeTypeKey();

// Declares the four part types (a listed name keeps its record) and the
// selector type, and registers the handler with the script environment
// when there is one. True when every record was made.
bool RegisterVolumeTypes();
// The declared part types (null when undeclared).
const PropertyDesc* FindVolumePartType(const char* typeName);

}  // namespace engine
