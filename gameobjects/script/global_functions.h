#pragma once
// The game-object framework's nine global script functions: list, find,
// reload from text, spawn, three that do nothing, the switch that keeps new
// objects' script events off, and a component's name. Each has a binder
// registered under its hash; binding puts its thunk and signature checker
// into the global scope. The document class of the spawn's template
// argument gets a loader too, so scripts build it by its hash.
#include <cstdint>

#include "engine/script/script_environment.h"

namespace engine {

inline constexpr uint32_t ListObjectNamesFunction = 0x240d4fc9u;
inline constexpr uint32_t FindObjectFunction = 0x0e8ea269u;
inline constexpr uint32_t ReloadObjectFunction = 0x0f47e292u;
inline constexpr uint32_t SpawnObjectFunction = 0x86c079b7u;
inline constexpr uint32_t DiscardTableFunction = 0x01bb361bu;
inline constexpr uint32_t FalseForTextsFunction = 0xeb4121a7u;
inline constexpr uint32_t FalseForObjectFunction = 0xcbf1e393u;
inline constexpr uint32_t SuppressEventsFunction = 0x11de2c11u;
inline constexpr uint32_t ComponentNameFunction = 0xb612ce83u;
// In registration order.
inline constexpr uint32_t GameObjectFunctionHashes[9] = {
    ListObjectNamesFunction, FindObjectFunction,      ReloadObjectFunction,
    SpawnObjectFunction,     DiscardTableFunction,    FalseForTextsFunction,
    FalseForObjectFunction,  SuppressEventsFunction,  ComponentNameFunction,
};
// The document value class of the spawn's template argument.
inline constexpr uint32_t DocumentTableClassHash = 0xed82b86cu;

struct GameObjectFunction {
  uint32_t hash;
  ScriptMethodThunk thunk;
  ScriptSignatureChecker checker;
  int32_t arity;
};
// The nine in registration order.
const GameObjectFunction* GetGameObjectFunctions();

void RegisterGameObjectFunctionBinders(ScriptEnvironment* environment);
void UnregisterGameObjectFunctionBinders(ScriptEnvironment* environment);

}  // namespace engine
