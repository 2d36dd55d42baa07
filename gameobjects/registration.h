#pragma once
// The game-object module's descriptor types in the class descriptors:
// object types in the object-type registry (with the game-object instance
// factory) and typed descriptors in the module class descriptor.
#include <string_view>

#include "core/reflection/object_type_registry.h"
#include "core/reflection/type_key.h"
#include "engine/weak_ref.h"

namespace engine {

class DescriptorBase;
class DocumentNode;
class DocumentTable;
class MemberDocument;
class ObjectType;
class TypeRecordRegistry;
struct MemberDesc;

inline constexpr const char* ObjectTypeClassName = "ObjectType";
inline constexpr const char* TypedDescriptorClassName = "TypedDescriptor";
inline constexpr const char* DescriptorTypeCategory = "GameObjects";
// The member of a descriptor's member-document form that names its class.
inline constexpr const char* DescriptorTypeMember = "type";

// The forms in which the module's descriptor types are registered: which
// type, whether the property gets the instance factory, whether the type's
// key is registered (when not yet set), whether the name and category are
// the caller's or the type's constant ones, and whether the caller gets the
// property back.
enum class DescriptorTypeForm : int32_t {
  ObjectType,                // object type; instances, key; given names
  TypedDescriptor,           // typed descriptor; instances, key; given names
  ObjectTypeBare,            // no instances, no key
  ObjectTypeQuiet,           // instances, no key; no property back
  ObjectTypeKeyed,           // instances, key
  ObjectTypeNamed,           // instances, key; constant names
  TypedDescriptorQuiet,      // instances, no key; no property back
  TypedDescriptorKeyed,      // instances, key
  TypedDescriptorNamed,      // instances, key; constant names
  TypedDescriptorBare,       // no instances, no key
  // The node timing descriptor; its key goes under the model object's.
  NodeTiming,                // instances, key; given names
  NodeTimingQuiet,           // instances, no key; no property back
  NodeTimingKeyed,           // instances, key
  NodeTimingNamed,           // instances, key; constant names
  NodeTimingBare,            // no instances, no key
  Count,
};
// Registers a property of the form in `desc` (a listed name keeps its
// first property). The property, or null (no property back, or memory ran
// out).
PropertyDesc* AddDescriptorTypeProperty(DescriptorTypeForm form, ModuleClassDesc* desc, std::string_view name,
                                        std::string_view category);

// The spawner descriptor as a member record of a registry of member
// records (the UI class descriptor holds it): its factory and copy, no
// instances, no key. A listed name keeps its first record, which is
// returned; null without the registry or memory. The second form uses the
// type's constant name and category.
MemberDesc* AddSpawnerDescriptorMember(TypeRecordRegistry* registry, std::string_view name, std::string_view category);
MemberDesc* AddSpawnerDescriptorMember(TypeRecordRegistry* registry);

TypeKey* GetObjectTypeKey();
TypeKey* GetTypedDescriptorKey();

// Registers both (a registered name keeps its first property). True when
// both are listed.
bool RegisterGameObjectTypes();

// A new object type (one count, the caller's) named `name`, read from a
// member-document entry as a node table and resolved; null when the object
// type is not registered. The entry's depth is bounded by its parser.
ObjectType* NewObjectTypeFromMember(std::string_view name, const MemberDocument* entry);

// A descriptor of the registry's class that the value's `type` member names:
// the class's shared default itself when the value holds nothing else;
// otherwise a new descriptor copied from the prototype when that is of the
// named class (else from the default) and read from the value. Null for a
// value without a type text or naming no class of the registry.
CountedRef CreateFromMemberDocument(ModuleClassDesc* registry, const MemberDocument* value,
                                    const DescriptorBase* prototype);
// The same from a node-tree table whose `type` child names the class.
CountedRef CreateFromDocumentTable(ModuleClassDesc* registry, const DocumentTable& table,
                                   const DescriptorBase* prototype);
// A descriptor of the registry's class `className` read from the table's
// members (the class's shared default when the table holds one member
// only, its class entry); null for a class the registry does not hold.
CountedRef CreateOfClassFromTable(ModuleClassDesc* registry, std::string_view className, const DocumentTable& table);
// A node without a value keeps the descriptor; otherwise the descriptor
// becomes the one the node's table makes through the object-type registry
// over the current one as prototype (null for a node that makes none).
void ReadRegistryObjectNode(CountedRef* descriptor, const DocumentNode& node);

// True for a descriptor whose type is, or derives from, the object type.
bool IsObjectTypeDescriptor(const DescriptorBase* descriptor);

}  // namespace engine
