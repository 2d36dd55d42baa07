#pragma once
// The class side of field paths: which member record a FieldPath ends at,
// which type a step leads to, and the readable text of a path. Both peers
// hash path texts into the replication schema, so the texts and pieces
// here are part of the protocol. Paths arrive from peers: every member
// index and child index is checked before use; a look-up whose step fails
// the check gives none, and a text stops before that step.
#include <cstdint>
#include <string_view>

#include "engine/string.h"
#include "net/session/class_or_object_ref.h"
#include "net/session/field_path.h"
#include "platform/scriptvm/class_layout.h"

namespace engine {

// The network attribute names of classes and members.
namespace net_attributes {
inline constexpr std::string_view NestedObject = "NetNested";
inline constexpr std::string_view HostClass = "NetHostClass";
inline constexpr std::string_view HostAlias = "NetHostAlias";
inline constexpr std::string_view AliasA = "NetAliasA";
inline constexpr std::string_view AliasB = "NetAliasB";
inline constexpr std::string_view PeerClass = "NetPeerClass";
inline constexpr std::string_view NetworkReference = "NetReference";
inline constexpr std::string_view RemoteMethod = "NetRemote";
inline constexpr std::string_view RemoteMethodMark = "NetRemoteMark";
inline constexpr std::string_view ReplicatedField = "NetReplicated";
inline constexpr std::string_view ObjectId = "NetObjectId";
inline constexpr std::string_view FieldParameter = "NetParameter";
}  // namespace net_attributes

// Path texts are cut at this many characters.
inline constexpr size_t kPathTextCapacity = 256;

// The class of an object type among the classes of the VM that made
// `context` (null when the type names no class).
ScriptClass* ClassOfTypeNear(const ScriptClass* context, const ScriptType& type);

// ".name" per step, every step read as a member step.
EngineString FormatClassFieldPath(const ScriptClass* scriptClass, const FieldPath& path);
// Child steps as "[display name]", the child class's first NestedObject
// value (empty without one).
EngineString FormatDescriptorFieldPath(const NetDescriptorRoot* root, const FieldPath& path);
EngineString FormatFieldPathOf(const ClassOrObjectRef& root, const FieldPath& path);
// The NameHash of the path's text (0 for the empty text, so for an empty
// root): the key both peers index replicated paths by.
uint32_t HashFieldPath(const ClassOrObjectRef& root, const FieldPath& path);
// ".name:type" for members, "[i]" for elements, "{key}" for map keys; "<?>"
// where the next type cannot be found (the text ends there).
EngineString FormatValuePath(const ScriptClass* rootClass, const ValuePath& path);

const MemberInfo* FindMemberAtPath(const ScriptClass* scriptClass, const FieldPath& path);
const MemberInfo* FindDescriptorMemberAtPath(const NetDescriptorRoot* root, const FieldPath& path);
const MemberInfo* FindMemberAtPathOf(const ClassOrObjectRef& root, const FieldPath& path);

// The type after one element (kinds 1 and 2: the container's item type).
bool GetValueElementType(const ScriptClass* context, const ScriptType& type, const ValuePathElement& element,
                         ScriptType* out);
// The type after one step of a root: a member's type, or for a child step
// of a descriptor the object type of the child's class.
bool GetStepTypeOf(const ClassOrObjectRef& root, uint32_t step, ScriptType* out);

// The text of the attribute's first value (empty when missing or not text).
EngineString GetAttributeText(std::string_view attribute, const ScriptClass* scriptClass);
bool ClassHasAttribute(std::string_view attribute, const ScriptClass* scriptClass);

}  // namespace engine
