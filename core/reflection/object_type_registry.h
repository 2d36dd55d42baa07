#pragma once
// The object-type registry: the class descriptor through which content-
// defined object types are created, read and looked up, and the generic
// registration of a descriptor type's property in a class descriptor.
#include <string_view>

#include "core/reflection/class_desc.h"

namespace engine {

// Created once on first use (thread-safe) and kept until the process ends.
ModuleClassDesc* GetNavClassDesc();

// One registration form: the type's factories and instance factory (each
// may be null), its key (null: no key registered) and the key's parent
// (null: the module type key), and whether the caller gets the property.
struct ComponentPropertyRow {
  ComponentTypeInfo info;
  const TypeKey* parentKey = nullptr;
  bool returnsProperty = true;
};

// Inserts the property in name order (a name that is listed keeps its
// first property, which gets the row's instance factory when it has none),
// then registers the key under its parent when it is not set. The property
// or null (also when the row returns none, or memory ran out).
PropertyDesc* AddComponentProperty(ModuleClassDesc* desc, std::string_view name, std::string_view category,
                                   const ComponentPropertyRow& row);

}  // namespace engine
