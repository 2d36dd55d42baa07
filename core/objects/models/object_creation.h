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

namespace platform {
class ScriptVm;
}  // namespace platform

class MemberDocument;
class ScriptEnvironment;

// A scene template record that objects are made from.
struct ObjectSource {
  EngineString typeName;  // the template's type
  EngineString name;      // the name given to the object
  Matrix4 placement;
  DocumentNode document;  // may hold an inline descriptor
};

struct ObjectInitContext {
  // The object the new one is made for (not owned; null: none).
  CompositeObject* parent = nullptr;
  const ObjectSource* source = nullptr;
  EngineString strings[4];  // [2]: a type to create; [3]: the object's name
  int32_t zero = 0;
  int32_t index = -1;
  void* extra = nullptr;

  // A context made for a parent: the parent, and the parent's name as the
  // name (the other strings empty).
  static ObjectInitContext FromParent(CompositeObject* parentObject);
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
// Tears the object down (CompositeObject::TearDown), deletes it and takes
// it off the list.
void DestroyObject(CompositeObject* object);
// The name of the object type the object was made from (the registered
// type whose default descriptor it has); without one, its descriptor's own
// name; empty for a null object.
EngineString GetObjectTypeName(const CompositeObject* object);
// Hands an object to the frame scheduler's activation: one that is ready
// and neither activated nor being activated has its Activate run between
// the activating and the activated flags, at once or, in deferred-activation
// mode, at the scheduler's next processing. Anything else (null too) is left
// as it is.
void ActivateReadyObject(CompositeObject* object);

// Builds the object's parts, runs each transform holder's create step at
// the placement and then SetUpCompositeObject; the object is ready
// (activatable) and listed. Null for a descriptor that is not an object
// descriptor, and when the set-up stopped: the half-made object is torn
// down (its end handlers run once) and deleted.
CompositeObject* CreateObjectFromDescriptor(DescriptorRef descriptor, const ObjectInitContext* context);
// The set-up of an object whose parts are built: the class's set-up
// handlers in ascending priority (false at the first false, and nothing
// more runs), the object's own set-up step, then the handlers of the
// second set-up kind.
bool SetUpCompositeObject(CompositeObject* object, void* argument);

// A descriptor (one count, the caller's) of an object named `objectName`
// whose layout holds a model part of `modelName`; the model registry gets a
// resource of that name with one node `nodeName` on the first call (later
// calls find it).
ObjectDescriptor* NewOneNodeModelObjectDescriptor(std::string_view objectName, std::string_view modelName,
                                                  std::string_view nodeName);
// Makes the object of the descriptor (whose count it takes over) under the
// name at the placement; null when it cannot be made.
CompositeObject* CreateNamedObjectAt(ObjectDescriptor* descriptor, const EngineString& name, const Matrix4& placement);
// The object of `descriptor`; without one, of the type the source's
// document names inline (`type`, else `class`; `None` makes nothing), else
// of the context's type name (its third string, or the source's type). A
// type name that finds no type is logged and makes nothing.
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
// Spawns the object `name` from the scene's templates: a registered object
// of that name is torn down first, the scene's record of that name replaced;
// `payload` (null: none) holds the object's field values, `text` its script
// module text. Null placement values take the defaults of
// TemplateSpawnDefaults. The new object's script object (one count), or
// null. Defined by the game-object framework.
ScriptRef SpawnObjectFromTemplate(const EngineString& name, const MemberDocument* payload, const EngineString& text,
                                  const Float3* position, const Float3* axisA, const Float3* axisB,
                                  const Float3* scale);
// What script spawns from templates place objects with: at the origin, axis
// A up, axis B forward, unscaled.
struct TemplateSpawnDefaults {
  static constexpr Float3 Position{0, 0, 0};
  static constexpr Float3 AxisA{0, 0, 1};
  static constexpr Float3 AxisB{0, 1, 0};
  static constexpr Float3 Scale{1, 1, 1};
};
// The scripts' spawn from a template: when the global scene holds a template
// of that name, SpawnObjectFromTemplate with the argument object's native
// payload (a document; none for a null, destroyed or native-less object),
// the text and the defaults. Otherwise null, logged, and a script error
// raised on `vm` (when given).
ScriptRef SpawnTemplateObject(platform::ScriptVm* vm, const EngineString& name, ScriptObject* argument, const EngineString& text);
// Recreates the models of the objects that use the named model; their count.
int32_t ReloadModelObjects(std::string_view name);
// The counter behind generated instance names.
int32_t NamedObjectCounter();

// Binds the module's global script functions in the environment's global
// scope (the ten scene-object functions; the console's option function is
// bound with the console).
void BindSceneObjectFunctions(ScriptEnvironment* environment);
// Registers the handler callables under the functions' hashes. Each
// registration skips a hash that has a handler already, so running one
// again on an environment adds nothing.
// Activation by model name, the world refresh and the reload (the job
// system's start-up registers them), in this order.
inline constexpr uint32_t SceneObjectFunctionHashes[] = {0xb28a19edu, 0xcbdd9d40u, 0x2288ce4du};
void RegisterSceneObjectHandlers(ScriptEnvironment* environment);
// The object model's message handlers, as the job system's start-up names
// them: the same registration.
inline void RegisterObjectMessageHandlers(ScriptEnvironment* environment) { RegisterSceneObjectHandlers(environment); }
// The two document functions, the scene-option function and the template
// spawn, in this order (the job system's start-up registers them too).
inline constexpr uint32_t ObjectDocumentFunctionHashes[] = {0x8e1ac030u, 0x0f71bf39u, 0x5d80cde4u, 0xc48a13bcu};
void RegisterObjectDocumentHandlers(ScriptEnvironment* environment);
// The object model's steps of the job system's start-up (the frame graph's
// object-model hook): the message handlers, then the document handlers,
// kept until an environment is installed when there is none yet
// (RequestScriptRegistration).
void RunObjectModelStartupSteps(void* context);
// Puts RunObjectModelStartupSteps into the frame graph's hooks (before the
// job system starts); the removal takes it out, forgets the kept
// registrations and takes the seven handlers out of the installed
// environment.
void InstallObjectModelStartupHook();
void RemoveObjectModelStartupHook();
// The object model's start-up registers these three of them (spawn
// attached, exists, global object), in this order.
inline constexpr uint32_t ObjectModelFunctionHashes[] = {0x8402a873u, 0xee30bc2bu, 0xd3d318d3u};
void RegisterObjectModelFunctionHandlers(ScriptEnvironment* environment);
void UnregisterObjectModelFunctionHandlers(ScriptEnvironment* environment);
void UnregisterSceneObjectHandlers(ScriptEnvironment* environment);

}  // namespace engine
