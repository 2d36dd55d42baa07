#pragma once
// The game-object module's descriptor types in the class descriptors:
// object types in the object-type registry (with the game-object instance
// factory) and typed descriptors in the module class descriptor.
#include <string_view>

#include "core/reflection/object_type_registry.h"
#include "core/reflection/type_key.h"

namespace engine {

class DescriptorBase;
class MemberDocument;
class ObjectType;

inline constexpr const char* ObjectTypeClassName = "ObjectType";
inline constexpr const char* TypedDescriptorClassName = "TypedDescriptor";

TypeKey* GetObjectTypeKey();
TypeKey* GetTypedDescriptorKey();

// Registers both (a registered name keeps its first property). True when
// both are listed.
bool RegisterGameObjectTypes();

// A new object type (one count, the caller's) named `name`, read from a
// member-document entry as a node table and resolved; null when the object
// type is not registered. The entry's depth is bounded by its parser.
ObjectType* NewObjectTypeFromMember(std::string_view name, const MemberDocument* entry);

// True for a descriptor whose type is, or derives from, the object type.
bool IsObjectTypeDescriptor(const DescriptorBase* descriptor);

}  // namespace engine
