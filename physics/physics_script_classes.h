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

namespace engine {

class CharacterControllerComponent;
class ScriptEnvironment;
class ScriptObject;
struct ScriptBindingTable;

// The class the module registers at start-up (no members of its own).
inline constexpr uint32_t PhysicsModuleClassHash = 0x063da3ea;

// Installs the three native-part callables of a physics class: the size
// and alignment of `Part` (at least 8) and its default construction.
template <class Part>
void DeclarePhysicsClass(ScriptClass* scriptClass) {
  if (scriptClass == nullptr) return;
  const ScriptSizeCallable size([] { return sizeof(Part); });
  const ScriptSizeCallable alignment([] { return alignof(Part) > 8 ? alignof(Part) : size_t{8}; });
  const ScriptConstructCallable construct([](ScriptClass*, void* part, ScriptObject*) {
    if (part != nullptr) ::new (part) Part();
    return false;
  });
  scriptClass->SetCallbacks(&size, &alignment, &construct);
}

// The native part of a class that has no native state: a word the VM
// zeroes.
struct EmptyPhysicsPart {
  uint64_t reserved = 0;
};

// The controller class: instances hold a weak reference to their
// controller (a method on one whose controller is gone reports a bad bound
// object). Members that return new script objects: the position, the
// ground normal (null off the ground) and the support correction of a
// motion vector. The class is registered under CharacterControllerHandler.
inline constexpr uint32_t ControllerPositionMember = NameHash("GetPosition");
inline constexpr uint32_t ControllerGroundNormalMember = NameHash("GetGroundNormal");
inline constexpr uint32_t ControllerSupportCorrectionMember = NameHash("GetSupportCorrection");
ScriptBindingTable* CharacterControllerBindingTable();
void DefineCharacterControllerClass(ScriptClass* scriptClass);
// Wraps a controller in a new instance of the class (null when the class
// is not defined); the controller keeps it as its script self.
ScriptObject* NewCharacterControllerObject(CharacterControllerComponent* controller);

// The registrations with the script environment (nothing without one) and
// their release: the module's class, and the controller class under
// CharacterControllerHandler.
void RegisterPhysicsScriptClasses(ScriptEnvironment* environment);
void ReleasePhysicsScriptClasses(ScriptEnvironment* environment);
void RegisterCharacterControllerClass(ScriptEnvironment* environment);
void ReleaseCharacterControllerClass(ScriptEnvironment* environment);

}  // namespace engine
