#pragma once
// Objects made from named types, scene sources and attachment paths, the
// list of live objects, and the scene-object functions of scripts.
//
// An object type is an object descriptor declared by name in the object
// type registry. Making an object builds its parts from the descriptor,
// runs each transform-holding part's create step at the placement, then
// the object class's set-up handlers.
//
// Main (script) thread only.
#include <cstdint>
#include <string_view>

#include "core/objects/object_part.h"
#include "core/objects/object_types.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

class ScriptEnvironment;

// A scene template record that objects are made from.
struct ObjectSource {
  EngineString typeName;  // the template's type
  EngineString name;      // the name given to the object
  Matrix4 placement;
  DocumentNode document;  // may hold an inline descriptor
};

struct ObjectInitContext {
  const ObjectSource* source = nullptr;
  EngineString strings[4];  // [2]: a type to create; [3]: the object's name
  int32_t zero = 0;
  int32_t index = -1;
  void* extra = nullptr;
};

// The registry of object types (object descriptors by name) and its two
// lookups: exact, or ignoring letter case (selected by AlternateTypeLookup).
TypeRecordRegistry* GetObjectTypeRegistry();
const MemberDesc* FindObjectType(std::string_view name);
// Declares an object type whose default descriptor is `descriptor` (a
// count of its own is taken).
const MemberDesc* DeclareObjectType(std::string_view name, ObjectDescriptor* descriptor);

// The message handlers of composite objects (the part classes' handlers
// registered on first use).
MessageHandlerTable* GetObjectHandlerTable();

// Every live object made here, in the order made.
int32_t LiveObjectCount();
CompositeObject* LiveObjectAt(int32_t index);
// Deletes the object and takes it off the list.
void DestroyObject(CompositeObject* object);

CompositeObject* CreateObjectFromDescriptor(DescriptorRef descriptor, const ObjectInitContext* context);
CompositeObject* CreateObjectFromContext(const ObjectInitContext* context, const DescriptorRef* descriptor);
CompositeObject* CreateObjectFromSource(const ObjectSource* source);
CompositeObject* CreateObjectFromSourceAs(std::string_view typeName, const ObjectSource* source);

// ---- the scene-object functions --------------------------------------------------

bool ObjectExists(std::string_view name);
void RefreshWorldManager();
int32_t WorldManagerRefreshCount();
// Activates every object whose model resource has that name.
void ActivateObjectsByModelName(std::string_view name);
// A new object of a named type at an attachment path ("object/node");
// its script object (one count), or null.
ScriptRef SpawnAttachedObject(const EngineString& typeName, const EngineString& attachmentPath,
                              const EngineString& instanceName, const EngineString& objectName);
// The script object of the scene object held by the script global `name`
// of the process-wide environment (one count), or null (logged) when there
// is no such global or what it holds is not a live scene object's.
ScriptRef GetGlobalObjectScriptObject(std::string_view name);
// Recreates the models of the objects that use the named model; their count.
int32_t ReloadModelObjects(std::string_view name);
// The counter behind generated instance names.
int32_t NamedObjectCounter();

// Binds the module's global script functions in the environment's global
// scope (the ten scene-object functions; the console's option function is
// bound with the console).
void BindSceneObjectFunctions(ScriptEnvironment* environment);
// Registers the handler callables under the functions' hashes.
// Activation by model name, the world refresh and the reload (the job
// system's start-up registers them), in this order.
inline constexpr uint32_t SceneObjectFunctionHashes[] = {0xb28a19edu, 0xcbdd9d40u, 0x2288ce4du};
void RegisterSceneObjectHandlers(ScriptEnvironment* environment);
// The object model's start-up registers these three of them (spawn
// attached, exists, global object), in this order.
inline constexpr uint32_t ObjectModelFunctionHashes[] = {0x8402a873u, 0xee30bc2bu, 0xd3d318d3u};
void RegisterObjectModelFunctionHandlers(ScriptEnvironment* environment);
void UnregisterSceneObjectHandlers(ScriptEnvironment* environment);

}  // namespace engine
