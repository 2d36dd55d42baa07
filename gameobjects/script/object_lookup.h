#pragma once
// Game objects by name and by relative path, for scripts and data. An
// object's name is its full path, levels separated by '|'. A relative path
// starts with RelativePathPrefix, optionally followed by a level count
// (1 when absent), then the rest of the path from its first '|': it names a
// path relative to the innermost object of the script context stack that
// has that many levels, the last `count` levels of its name replaced by the
// rest.
//
//   object a|b|c running:  "..|d" -> a|b|d,  "..2|d" -> a|d
//
// The render scene's path resolution (render/scene/scene_library.h) is a
// different one, for scene nodes; these are the game objects'.
//
// Driving thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "engine/string.h"

namespace engine {

class GameObject;
class MemberDocument;
class RefHolderBase;

inline constexpr std::string_view RelativePathPrefix = "..";
// The name that stands for the innermost object of the script context stack.
inline constexpr std::string_view CurrentObjectName = "this";
// Between the names of ListObjectNames.
inline constexpr char ObjectNameSeparator = ',';
// Level counts outside this range leave a path as it is.
inline constexpr int32_t MaxPathLevels = 64;
// The keys of the two members a reload with a module text adds, and the
// prefix of the reference text.
inline constexpr const char* ReloadTargetKey = "scriptObject";
inline constexpr const char* ReloadReferenceKey = "scriptReference";
inline constexpr std::string_view ReloadReferencePrefix = "obj:";

// Where a world keeps the entities of its objects apart from their
// components (the start world's parts): the entity that places the object,
// or null. ListObjectNames counts such an entity as the object's.
class Entity;
using ObjectEntityResolver = Entity* (*)(const GameObject* object);
void SetObjectEntityResolver(ObjectEntityResolver resolver);
Entity* WorldEntityOf(const GameObject* object);

// The names of the registered objects whose script object exists and is
// not destroyed and that have an entity (a component placing them through
// one), in registry order, separated by ObjectNameSeparator; empty when
// there are none.
EngineString ListObjectNames();

// The script object (one count) of the first registered object of the
// name, destroyed or not while it is listed; null when none.
ScriptRef FindScriptObjectByName(std::string_view name);

// See the top of the file. A path without the prefix, a stack without a
// named object, a level count outside 1..MaxPathLevels or no '|' after the
// prefix give the path unchanged.
EngineString ResolveObjectPath(std::string_view path);

// While objects are built in a batch, the null object; otherwise the
// object the resolved path names (null when none). Tag 5 always.
ScriptValue FindObjectByPath(std::string_view path);

// The value resolver of names in data. Kind 6 asks for a text: the current
// object's name for CurrentObjectName, else the resolved path (empty for an
// empty name). Other kinds ask for the object: the current object for
// CurrentObjectName, the null object for an empty name or during a batch
// build, else FindObjectByPath.
// The game-object module registers it as the named value resolver under
// ObjectReferenceResolverName at start-up and removes it at shutdown.
inline constexpr int32_t ResolveAsText = 6;
inline constexpr std::string_view ObjectReferenceResolverName = "gameObject";
void ResolveObjectReference(ScriptValue* out, std::string_view name, int32_t kind);

void SetSuppressScriptEvents(bool value);

// The name under which the component's object lists it; empty for no live
// component, a component of no game object, or one its object does not list.
EngineString GetComponentName(ScriptObject* component);
EngineString GetComponentName(const RefHolderBase* component);

// An object made from a temporary spawn record {name, the values, the
// transform}, as the world build makes its objects; null when none was made.
GameObject* CreateObjectFromDocument(const EngineString& name, const MemberDocument* values, const Matrix4& transform);

// Parses the document text and reloads the target from it. With a module
// text the document gets the target's name and a reference text (the
// prefix and the resolved target) as two string members. False when the
// text does not parse into an object or the reload refused.
bool ReloadObjectFromDocumentText(const EngineString& target, std::string_view documentText,
                                  const EngineString& moduleText);

// The scripts' spawn by name: the document held by `values` (none for a
// null, destroyed or native-less object), the text, and the vectors (null
// ones: position 0, axes (0, 1, 0), scale 1). The object is named after
// its type; while a live object has that name, the next spawn of the type
// is named "Crate#2", "Crate#3", ..., so that no spawn ends another
// object. Null, with `why` (may be null) saying so, when no object type
// has the name or the object could not be made.
ScriptRef SpawnObjectFromScript(const EngineString& name, ScriptObject* values, const EngineString& moduleText,
                                const Float3* position, const Float3* axisA, const Float3* axisB, const Float3* scale,
                                std::string* why = nullptr);

}  // namespace engine
