#pragma once
// The entity module's script classes: entity references, path followers,
// motion components and velocity trackers, their binding tables and the
// handlers that register them when the script environment builds each
// class; the module's three global script functions.
#include <cstdint>

#include "engine/script/binding_table.h"

namespace engine {

class ScriptClass;
class ScriptEnvironment;

inline constexpr uint32_t EntityRefClassHash = 0x6cbc83cau;
inline constexpr uint32_t PathFollowerClassHash = 0xd8e2030cu;
inline constexpr uint32_t MotionClassHash = 0xe37cdeabu;
inline constexpr uint32_t VelocityTrackerClassHash = 0x67290d44u;
// Instances the entity reference class's pool is sized for.
inline constexpr int32_t EntityRefPoolSize = 1000;

ScriptBindingTable* GetEntityRefTable();
ScriptBindingTable* GetPathFollowerTable();
ScriptBindingTable* GetMotionTable();
ScriptBindingTable* GetVelocityTrackerTable();

// The registration bodies, as the handlers run them (the class slot
// assigned first, finalization where the class asks for it).
void RegisterEntityRefClass(ScriptClass* scriptClass);
void RegisterPathFollowerClass(ScriptClass* scriptClass);
void RegisterMotionClass(ScriptClass* scriptClass);
void RegisterVelocityTrackerClass(ScriptClass* scriptClass);
// The entity reference class's second handler: a pool of `count` instances
// for the class in its slot (nothing while the slot is empty).
void CreateEntityRefInstancePool(int32_t count = EntityRefPoolSize);
void ClearEntityRefInstancePool();

// Handlers stored with the environment under the class hashes, and their
// removal (which releases the class slot). The global forms do nothing
// without an environment.
void RegisterEntityRefHandlers(ScriptEnvironment* environment);
void RegisterPathFollowerHandler(ScriptEnvironment* environment);
void RegisterMotionHandler(ScriptEnvironment* environment);
void RegisterVelocityTrackerHandler(ScriptEnvironment* environment);
void UnregisterEntityRefHandlers(ScriptEnvironment* environment);
void UnregisterPathFollowerHandler(ScriptEnvironment* environment);
void UnregisterMotionHandler(ScriptEnvironment* environment);
void UnregisterVelocityTrackerHandler(ScriptEnvironment* environment);
void UnregisterEntityRefHandlers();
void UnregisterPathFollowerHandler();
void UnregisterMotionHandler();
void UnregisterVelocityTrackerHandler();

// The three global functions: binders stored under their hashes; each binds
// a stub that checks its arguments and does no native work.
inline constexpr uint32_t EntityScriptFunctionHashes[3] = {0x0b17c164u, 0x253efc74u, 0xbabf5720u};
void RegisterEntityScriptFunctions(ScriptEnvironment* environment);
void UnregisterEntityScriptFunctions(ScriptEnvironment* environment);

}  // namespace engine
