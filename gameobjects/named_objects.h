#pragma once
#include <string_view>

// Objects spawned by name: a spawn replaces the registered object of that
// name and the scene's record of that name, and leaves a record of its own
// in the scene whether or not the object could be made.
//
// Driving thread only.
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"

namespace engine {

class GameObject;
class MemberDocument;
class ModuleClassDesc;
class ObjectType;
class Scene;
struct SpawnRecord;

// The keys under which a spawn with a module text hands the script side
// the object's name and its module's name.
inline constexpr const char* ScriptObjectNameKey = "scriptObject";
inline constexpr const char* ScriptModuleNameKey = "scriptModule";

// Spawns `name` into `scene` (the global scene when null) with the field
// values (an object with members reads a type of its own; none or an empty
// one takes the type of that name: the world's, else the scene's entry).
// The axes are normalised ((0, 1, 0) for a zero one); the placement has
// axis B as its direction row, axis A as its up row, then the scale.
// The environment drops what it kept under the name; a module text goes to
// the script module registry under the name, and the record's values get
// the object's name and its module's name (the values as given choose the
// type). The new object's script object (one count), or null.
ScriptRef SpawnNamedObject(Scene* scene, const EngineString& name, const MemberDocument* values,
                           const EngineString& moduleText, const Float3& position, const Float3& axisA,
                           const Float3& axisB, const Float3& scale);
// The same with the object named apart from its type (a live object of
// `objectName` is replaced, one of another name never). `typeFound` (may
// be null) says whether a type of `typeName` was there. An object spawned
// while the world runs is started at once, as the world starts its own.
ScriptRef SpawnNamedObjectAs(Scene* scene, const EngineString& typeName, const EngineString& objectName,
                             const MemberDocument* values, const EngineString& moduleText, const Float3& position,
                             const Float3& axisA, const Float3& axisB, const Float3& scale, bool* typeFound);

// Told of every object a spawn made, with its type's name and its record
// (the start world gives a spawned object of a type it shows a model for
// that model, as it gives the world's own). One listener; null removes it.
// A world file's types name no script class; they get the game-object
// class (nothing without a script environment), so that every object of
// the world, built with it or spawned later, has a script object a script
// finds by its name.
void GiveGameObjectClass(ObjectType* type);

using SpawnedObjectListener = void (*)(std::string_view typeName, const SpawnRecord& record);
void SetSpawnedObjectListener(SpawnedObjectListener listener);

// The placement of a spawn: rows 0 to 2 the side, direction and up axes
// (each scaled), row 3 the position.
Matrix4 SpawnPlacement(const Float3& position, const Float3& axisA, const Float3& axisB, const Float3& scale);

// The first registered object of the name, from the front of the registry
// (torn-down ones are not skipped while they are listed), or null.
GameObject* FindObjectByName(const EngineString& name);
GameObject* FindObjectByCName(const char* name);

// A new default type for the registry's class of that name, read from
// `document` over a copy of the old default. False, nothing changed, for a
// class the registry does not hold or without a document (the registry
// keeps none of its own).
bool ReloadClassDefinition(ModuleClassDesc* registry, std::string_view className, const MemberDocument* document);
// Reloads the class named by `name` up to its first '.', then re-types the
// live objects whose type was that class's default to the new default
// (objects with types of their own keep them). False when the reload
// failed; no object changes then.
bool ReloadObjectClass(ModuleClassDesc* registry, const EngineString& name, const MemberDocument* document);
// Re-types the object of that name with a type read from `values` (a
// module text goes to the script module registry under the object's name).
// False for null values or an unknown name; true, the type kept, when the
// values read no type.
bool ReloadObjectFromDocument(const EngineString& name, const MemberDocument* values, const EngineString* moduleText);

}  // namespace engine
