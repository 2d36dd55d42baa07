#pragma once
// Script classes of the physics module: the first registration step every
// physics class shares (its native-part callables), the character
// controller's class with the members that hand back new script objects,
// and the class the module registers at start-up.
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/hash.h"
#include "engine/script/values/script_class.h"
#include "script/jobbindings/native_class.h"

namespace engine {

class CharacterControllerComponent;
class ScriptEnvironment;
class ScriptObject;
struct ScriptBindingTable;

// The class the module registers at start-up: the model tracker
// (physics_class_tables.h).
inline constexpr uint32_t PhysicsModuleClassHash = 0x063da3ea;

// Installs the three native-part callables of a physics class: its native
// part is one holder (size and alignment of a ScriptNativePart) of a `Part`
// made with its defaults for every new object and destroyed with it.
template <class Part>
void DeclarePhysicsClass(ScriptClass* scriptClass) {
  if (scriptClass == nullptr) return;
  const ScriptSizeCallable size([] { return sizeof(ScriptNativePart); });
  const ScriptSizeCallable alignment([] { return size_t{8}; });
  const ScriptConstructCallable construct([](ScriptClass*, void*, ScriptObject* instance) {
    ValueNativeHolder<Part>::InstallDefault(instance);
    return false;
  });
  scriptClass->SetCallbacks(&size, &alignment, &construct);
}

// The native part of a class that has no native state: a word.
struct EmptyPhysicsPart {
  uint64_t reserved = 0;
};

// The part behind an object of a declared class, null for any other object
// (also for null and destroyed ones).
template <class Part>
Part* PhysicsPartOf(ScriptObject* object) {
  return ValueNativeHolder<Part>::Of(object);
}

// The classes declared by the module besides its own and the controller's,
// by name (their hash is the name's NameHash).
inline constexpr const char* PhysicsBodyClassName = "PhysicsBody";
inline constexpr const char* BodyConstraintSettingsClassName = "BodyConstraintSettings";
inline constexpr const char* RigidBodyLinkClassName = "RigidBodyLink";
inline constexpr const char* RigidBodyComponentClassName = "RigidBodyComponent";
inline constexpr const char* VehicleComponentClassName = "VehicleComponent";
inline constexpr const char* RagdollComponentClassName = "RagdollComponent";
inline constexpr const char* PhysicsModelComponentClassName = "PhysicsModelComponent";
// The physics model's member that hands back a new body object of the
// name (null when the model has no body of that name).
inline constexpr uint32_t PhysicsModelBodyByNameMember = NameHash("GetBodyByName");

// The controller class: instances hold a weak reference to their
// controller (a method on one whose controller is gone reports a bad bound
// object). Members that return new script objects: the transform, the
// ground normal (null off the ground) and the support correction of a
// motion vector. The class is registered under CharacterControllerHandler;
// its table is CharacterControllerTable (physics_class_tables.h).
inline constexpr uint32_t ControllerTransformMember = 0xdc8f13a1;
inline constexpr uint32_t ControllerGroundNormalMember = 0xc0bd6bdd;
inline constexpr uint32_t ControllerSupportCorrectionMember = 0xae131757;
ScriptBindingTable* CharacterControllerBindingTable();
void DefineCharacterControllerClass(ScriptClass* scriptClass);
// Wraps a controller in a new instance of the class (null when the class
// is not defined); the controller keeps it as its script self.
ScriptObject* NewCharacterControllerObject(CharacterControllerComponent* controller);

// The classes whose handlers define them with their members
// (physics_class_tables.h) and record them: the rigid body module's four,
// the physics model and vehicle descriptors', the ray sensor's and the body
// target queues'.
inline constexpr uint32_t RecordedPhysicsClasses[] = {0x7482b925, 0x99243cd2, 0x31ca0910, 0x90162406,
                                                      0xde93cc8e, 0xb42a9422, 0xfe48c620, 0xcf992960};
// The class recorded under the hash (null before its handler ran); also
// the module's class.
ScriptClass* RecordedPhysicsClass(uint32_t hash);
// Runs the handler of one of those classes (or of the module's) on a class
// made elsewhere, as the environment does when scripts create it; false for
// another hash.
bool DefineRecordedPhysicsClass(uint32_t hash, ScriptClass* scriptClass);

// The registrations with the script environment (nothing without one) and
// their release: the module's class and the declared classes above, and
// the controller class under CharacterControllerHandler.
void RegisterPhysicsScriptClasses(ScriptEnvironment* environment);
void ReleasePhysicsScriptClasses(ScriptEnvironment* environment);
void RegisterCharacterControllerClass(ScriptEnvironment* environment);
void ReleaseCharacterControllerClass(ScriptEnvironment* environment);

}  // namespace engine
