#pragma once
// The part types of the trigger volumes in the module class descriptor: the
// plain volume, the parameter, state and switch volumes, each with its
// default descriptor, descriptor copy, part factory and type key (keys of
// the derived types under the volume's).
#include <string_view>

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

// Registers a key once in the global type registry: under the volume key
// (under no parent while that is unset), or under the root key. The fourth
// key of the module is a child of the root, registered on first use.
TypeKey* EnsureVolumeTypeKey(TypeKey* key);
TypeKey* EnsureRootChildTypeKey(TypeKey* key);
TypeKey* GetVolumeModuleRootChildKey();

// The type-name tests of the volume types. A derived type answers true for
// its own name and for a reserved name: one of ReservedVolumeTypeNames
// (the group first) or one that begins with ReservedVolumeTypePrefix. The
// volume type itself answers only to its own name.
inline constexpr std::string_view ReservedVolumeTypeNames[] = {VolumePartGroup, "any volume", "trigger volume"};
inline constexpr std::string_view ReservedVolumeTypePrefix = "volume.";
static_assert(ReservedVolumeTypePrefix.size() == 7, "the reserved prefix is seven characters");
bool IsReservedTypeName(std::string_view name);
bool IsVolumeDescriptorTypeName(std::string_view name);
bool IsParameterVolumeTypeName(std::string_view name);
bool IsStateVolumeTypeName(std::string_view name);
bool IsSwitchVolumeTypeName(std::string_view name);

// Declares the four part types (a listed name keeps its record) and the
// selector type, and registers the handler with the script environment
// when there is one. True when every record was made.
bool RegisterVolumeTypes();
// The declared part types (null when undeclared).
const PropertyDesc* FindVolumePartType(const char* typeName);

}  // namespace engine
