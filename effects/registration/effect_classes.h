#pragma once
// The script classes of the effect bindings: the parameter value, the effect,
// colour and light bindings, the view-effect controller and the node plane
// component. Each registers a handler under its class-name hash; the VM runs
// it when it builds the class (native part, creation hook, binding table in
// member order, thunks by the one protocol of script/binding/thunk.h).
// Members of the same meaning share hashes: 0xa76dbc6f binds, 0x2670932f
// enables, 0xee01a807 disables.
//
// Script thread only.
#include <cstdint>

#include "effects/registration/effect_bindings.h"

namespace engine {
struct ScriptBindingTable;
class ScriptClass;
class ScriptEnvironment;
class ScriptRef;

class NodePlaneComponent;
class TimedViewEffect;

inline constexpr uint32_t NodeEffectParamsClassHash = 0xef48c84du;
inline constexpr uint32_t NodeEffectBindingClassHash = 0x798668e3u;
inline constexpr uint32_t NodeColorBindingClassHash = 0x62bad3f8u;
inline constexpr uint32_t ViewEffectControllerClassHash = 0xf286e40du;
inline constexpr uint32_t NodePlaneComponentClassHash = 0xe2d26cd5u;
inline constexpr uint32_t NodeLightBindingClassHash = 0x07a86617u;

inline constexpr uint32_t BindMemberHash = 0xa76dbc6fu;
inline constexpr uint32_t EnableMemberHash = 0x2670932fu;
inline constexpr uint32_t DisableMemberHash = 0xee01a807u;

// The six class-name hashes in registration order.
inline constexpr uint32_t EffectBindingClassHashes[6] = {
    NodeEffectParamsClassHash,     NodeEffectBindingClassHash,  NodeColorBindingClassHash,
    ViewEffectControllerClassHash, NodePlaneComponentClassHash, NodeLightBindingClassHash};

// Registers the six handlers (nothing without an environment); the release
// unregisters them and drops the class references.
void RegisterEffectBindingClasses(ScriptEnvironment* environment);
void ReleaseEffectBindingClasses(ScriptEnvironment* environment);
// Builds one class as its handler does; false for another hash.
bool DefineEffectBindingClass(uint32_t classHash, ScriptClass* scriptClass);
// The class's binding table (built on first use); null for another hash.
ScriptBindingTable* EffectBindingTable(uint32_t classHash);

// Natives behind script objects of the classes (null for other objects).
NodeEffectParams* NodeEffectParamsOf(ScriptObject* object);
NodeEffectBinding* NodeEffectBindingOf(ScriptObject* object);
NodeColorBinding* NodeColorBindingOf(ScriptObject* object);
NodeLightBinding* NodeLightBindingOf(ScriptObject* object);
NodePlaneComponent* NodePlaneComponentOf(ScriptObject* object);
TimedViewEffect* ViewEffectControllerOf(ScriptObject* object);
// A new object of the class with its default native (empty without the
// class or a VM).
bool NewEffectBindingObject(uint32_t classHash, ScriptRef* out);
bool BoxNodeEffectParams(const NodeEffectParams& value, ScriptRef* out);

// The module's start-up and shutdown of everything in effects/registration:
// the class descriptors, the classes, the plane job, the timed view effect.
bool InitEffectRegistration();
void ShutdownEffectRegistration();

}  // namespace engine
