#pragma once
// The members of the physics script classes: each class's binding table
// (in the order scripts see the members) and its registration body, run by
// the handler the module registers under the class hash. The natives are
// the module's own objects:
//   0x99243cd2  a body                  PhysicsBodyBinding
//   0x31ca0910  a body it makes itself  RigidBodyComponent
//   0xde93cc8e  a set of bodies         PhysicsModelComponent
//   0xfe48c620  a ray or sphere probe   RaySensorComponent
//   0x90162406  a limit constraint      BodyConstraintSettings
//   0x7482b925  an entity holder        RigidBodyLink
//   0xb42a9422  shapes bound to a model VehicleComponent
//   0xcf992960  a set bound to a skeleton RagdollComponent
//   0x063da3ea  a model tracker         PhysicsModelTracker
#include <cstdint>

#include "engine/weak_ref.h"

namespace engine {

class ScriptClass;
class ScriptObject;
struct ScriptBindingTable;

inline constexpr uint32_t PhysicsBodyClassHash = 0x99243cd2;
inline constexpr uint32_t OwnBodyClassHash = 0x31ca0910;
inline constexpr uint32_t BodySetClassHash = 0xde93cc8e;
inline constexpr uint32_t ProbeClassHash = 0xfe48c620;
inline constexpr uint32_t LimitConstraintClassHash = 0x90162406;
inline constexpr uint32_t EntityHolderClassHash = 0x7482b925;
inline constexpr uint32_t ModelShapesClassHash = 0xb42a9422;
inline constexpr uint32_t SkeletonLinkClassHash = 0xcf992960;
inline constexpr uint32_t ModelTrackerClassHash = 0x063da3ea;

// The classes' argument classes.
inline constexpr uint32_t ModelClassHash = 0x4da166ed;
inline constexpr uint32_t MatrixValueClassHash = 0xca91fe1d;
inline constexpr uint32_t ProbeListClassHash = 0x40acadd9;

// The tracker's native: the model it keeps registered for collision.
struct PhysicsModelTracker {
  WeakRef model;  // ModelInstance
};

// The registration body of one class: points `slot` at the class, gives it
// its native-part callables, instance hook and table, and finalizes the
// body, body-set, probe (and controller) classes. False for a hash that is
// not one of the classes above.
bool DefinePhysicsClass(uint32_t classHash, WeakRef* slot, ScriptClass* scriptClass);
// The class's table (null for another hash); also the controller's.
ScriptBindingTable* PhysicsClassTable(uint32_t classHash);

// The controller class's table (its natives are reached weakly) and the
// hand-over of its five members' handles to the controller's events.
ScriptBindingTable* CharacterControllerTable();
// The controller class's registration body: objects that scripts make own a
// new controller; objects wrapping a controller of the program (made with
// an initializer of their own) hold it weakly.
void DefineControllerClass(WeakRef* slot, ScriptClass* scriptClass);
void ApplyControllerMemberHandles();

// The model behind a script object of the model class (null for any other
// object, a destroyed one or a model without instance).
class ModelInstance;
ModelInstance* ResolveModelObject(ScriptObject* object);
// The entity of that model object (null where ResolveModelObject is).
class Entity;
Entity* ResolveModelEntity(ScriptObject* object);

// A new object of the body class bound to `body` into *out (left empty
// without the class, a VM or a body).
namespace phx {
class Body;
}
class ScriptRef;
void NewBoundBodyObject(phx::Body* body, ScriptRef* out);

}  // namespace engine
