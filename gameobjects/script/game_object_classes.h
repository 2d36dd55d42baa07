#pragma once
// The game-object framework's script classes: GameObject, Component,
// ObjectSpawner and NodeTimingComponent. Each is defined in the script
// environment under its class hash (the native part, the instance hook and
// the binding table); GameObject and Component are finalized by a handler
// of their own registered after their definitions.
//
// Native parts: a GameObject's and a NodeTimingComponent's script objects
// hold their native weakly (a gone native reports a bad self); a
// Component's holds its part weakly (empty until the object model binds
// it); an ObjectSpawner's holds its counted spawner, made with the object.
//
// Script thread only.
#include <cstdint>

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "script/jobbindings/native_class.h"

namespace engine {

class GameObject;
class NodeTimingComponent;
class ObjectSpawner;

inline constexpr uint32_t GameObjectClassHash = 0x4da166edu;
inline constexpr uint32_t ComponentClassHash = 0x79886057u;
inline constexpr uint32_t ObjectSpawnerClassHash = 0x652c204au;
inline constexpr uint32_t NodeTimingComponentClassHash = 0x2e529538u;

// GameObject's methods (slots 5 to 9 after its five script members).
inline constexpr uint32_t GameObjectNameMethod = 0xec2b7449u;
inline constexpr uint32_t GameObjectTypeNameMethod = 0xe65628d5u;
inline constexpr uint32_t GameObjectDestroyMethod = 0x1f094f52u;
inline constexpr uint32_t GameObjectComponentScriptsMethod = 0xcbf01981u;
inline constexpr uint32_t GameObjectComponentScriptMethod = 0xd41d0a1fu;
inline constexpr uint32_t ObjectSpawnerSpawnAtMethod = 0x76bcf83fu;
inline constexpr uint32_t NodeTimingStartMethod = 0xb4744aa9u;
inline constexpr uint32_t NodeTimingStopMethod = 0xb43cf997u;
inline constexpr uint32_t ScriptArrayTypeHash = 0x40acadd9u;
inline constexpr uint32_t BoxedMatrixClassHash = 0xca91fe1du;

ScriptBindingTable* GetGameObjectBindingTable();
// The Component class's table is the object parts' base table.
ScriptBindingTable* GetComponentBindingTable();
ScriptBindingTable* GetObjectSpawnerBindingTable();
ScriptBindingTable* GetNodeTimingComponentBindingTable();

// The define callables.
void DefineGameObjectClass(ScriptClass* scriptClass);
void DefineComponentClass(ScriptClass* scriptClass);
void DefineSpawnerClass(ScriptClass* scriptClass);
void DefineNodeTimingComponentClass(ScriptClass* scriptClass);
void FinalizeScriptClass(ScriptClass* scriptClass);

ClassHandle& GameObjectClassHandle();
ClassHandle& ComponentClassHandle();
ClassHandle& ObjectSpawnerClassHandle();
ClassHandle& NodeTimingComponentClassHandle();

// The spawner behind an ObjectSpawner script object (null for any other).
ObjectSpawner* SpawnerOfScript(ScriptObject* object);

// The ObjectSpawner class's instance hook: for an object holding a
// spawner, it points the class's object callable (slot 0) at
// SpawnerSecondHook. Returns false.
bool SpawnerClassHook(ScriptRef instance);
// Run by the VM once the object is complete: the descriptor the object was
// created from goes to its spawner (ApplyDescriptor, one count) and the
// class's slots 1 and 2 get callables that do nothing more. True, and
// nothing happens, when the object has no creation descriptor.
bool SpawnerSecondHook(ScriptObject* object);

// The raw call behind 0xd41d0a1f: the first argument carries the requested
// type (a pointer value to its ScriptType). A component class gives that
// component's script object (one count) or a null object when the object
// lists none; any other type is logged at level 5 and raises a script
// error (true is returned).
bool GetComponentScript(GameObject* object, ScriptVm* vm, int32_t argc, ScriptValue* argv, ScriptValue* out);
// A new array of the Component class holding the components' script
// objects in component order (null elements for components without one).
ScriptRef GetComponentScripts(GameObject* object);

// The class handlers by module half: the first registers Component's and
// GameObject's definitions, then their finalizers; the spawner's comes
// later in the start-up; the second half registers NodeTimingComponent's.
void RegisterComponentAndObjectClasses(ScriptEnvironment* environment);
void RegisterClassFinalizers(ScriptEnvironment* environment);
// Removes both classes' loaders and finalizers and releases their handles.
void UnregisterComponentAndObjectClasses(ScriptEnvironment* environment);
void RegisterSpawnerClass(ScriptEnvironment* environment);
void RegisterNodeTimingComponentClass(ScriptEnvironment* environment);
// Unregister the hash and release the class handle; nothing without an
// environment (the handles then stay).
void UnregisterSpawnerClass(ScriptEnvironment* environment);
void UnregisterNodeTimingComponentClass(ScriptEnvironment* environment);

}  // namespace engine
