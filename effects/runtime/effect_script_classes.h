#pragma once
// The script classes of the effect modules: each module registers a handler
// under its class's name hash; when the environment defines the class, the
// handler keeps it in the module's class slot and applies the class's
// binding table. Withdrawal unregisters the hash and drops the slot.
#include <cstdint>

#include "engine/hash.h"
#include "engine/weak_ref.h"

namespace engine {
class ClassRef;
class ScriptClass;
class ScriptEnvironment;
class ScriptRef;
}

namespace engine {

enum class EffectScriptClassId : int32_t {
  Effect = 0,
  Flare,
  UpdatedModel,
  ParticleSystemHandle,
  ParticleHookA,
  ParticleHookB,
  ParticleHookC,
  Count,
};

inline constexpr uint32_t EffectClassHash = 0x7ad98104u;
inline constexpr uint32_t FlareClassHash = 0x2097ec0bu;
inline constexpr uint32_t UpdatedModelClassHashValue = 0x7b9bb3bbu;
inline constexpr uint32_t ParticleSystemHandleClassHash = 0x35b20613u;
inline constexpr uint32_t ParticleHookAClassHash = 0xe664efd3u;
inline constexpr uint32_t ParticleHookBClassHash = 0x51879d33u;
inline constexpr uint32_t ParticleHookCClassHash = 0x6c2f1b03u;

inline constexpr uint32_t FlareEnableMethodHash = 0x81999d32u;
inline constexpr uint32_t FlareDisableMethodHash = 0x2432a853u;
inline constexpr uint32_t ModelSetAnimatedMethodHash = 0xc49bd092u;
inline constexpr uint32_t ModelNameMethodHash = 0x397d0a83u;
// The particle system handle's members (its table of seven methods).
inline constexpr uint32_t HandleIntensityMethodHash = 0xa5fc1077u;
inline constexpr uint32_t HandleColourFactorMethodHash = 0x3bad8f90u;
inline constexpr uint32_t HandleAuxiliaryFactorMethodHash = 0xcb901f4eu;
inline constexpr uint32_t HandleFindEmitterMethodHash = 0xe6bff601u;
inline constexpr uint32_t HandleStopMethodHash = 0xf8427eb4u;
inline constexpr uint32_t HandleReplayMethodHash = 0x7ece3a41u;
inline constexpr uint32_t HandleExpireMethodHash = 0xee01a807u;
// The effect class holds the named object pool (four methods).
inline constexpr uint32_t PoolFillMethodHash = 0xc6db3acau;
inline constexpr uint32_t PoolActivateMethodHash = 0x5d768619u;
inline constexpr uint32_t PoolHasMethodHash = 0x6b333eceu;
inline constexpr uint32_t PoolTakeMethodHash = 0xfb476bb8u;
inline constexpr uint32_t PoolTakenClassHash = 0x4da166edu;
// The third hook class is the emitter handle (five methods).
inline constexpr uint32_t EmitterElapsedMethodHash = 0x02869a30u;
inline constexpr uint32_t EmitterValueMethodHash = 0x0e5c2da4u;
inline constexpr uint32_t EmitterSetValueMethodHash = 0x079ca38eu;
inline constexpr uint32_t EmitterParameterMethodHash = 0x3f838b47u;
inline constexpr uint32_t EmitterTravelMethodHash = 0x74e4805fu;
inline constexpr uint32_t EmitterValueClassHash = 0xca91fe1du;

uint32_t EffectScriptClassHash(EffectScriptClassId id);
WeakRef& EffectScriptClassSlot(EffectScriptClassId id);
// The handler under the class's hash (no environment: nothing).
void AnnounceEffectScriptClass(EffectScriptClassId id);
// What the handler does when the environment defines the class.
void DefineEffectScriptClass(EffectScriptClassId id, ScriptClass* scriptClass);
// The first step of the class's registration on its own: the class gets
// its native part's size, alignment and constructor, and nothing else (no
// slot, predicate or table).
void SetEffectScriptClassCallbacks(EffectScriptClassId id, ScriptClass* scriptClass);
// The flare class's object that wraps the flare module's manager (one
// count of it), made when the class is defined while a manager exists;
// empty before and after the class's withdrawal.
const ScriptRef& FlareManagerScriptObject();
// Unregisters the hash when the environment exists and drops the slot (and,
// for the flare class, the manager's script object).
void WithdrawEffectScriptClass(EffectScriptClassId id);
void WithdrawEffectScriptClassFrom(ScriptEnvironment* environment, EffectScriptClassId id);
// A new script object of the class the module's slot holds: `out` is
// cleared, then the class's VM makes the object. An empty slot leaves it
// null (there is no class to make), as the VM does for a null class.
void CreateEffectClassObject(EffectScriptClassId id, ScriptRef* out);
// The same for a given class.
void CreateObjectOfClass(ScriptRef* out, const ClassRef& scriptClass);
// Stores the effect class's name hash and returns where it was stored.
uint32_t* GetEffectClassNameHash(uint32_t* out);
// The number of method entries of a class's binding table.
int32_t EffectScriptMethodCount(EffectScriptClassId id);
uint32_t EffectScriptMethodHash(EffectScriptClassId id, int32_t index);

}  // namespace engine
