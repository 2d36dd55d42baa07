#pragma once
// What the modules registered with the script environment, class by class,
// for the tools and tests that list it (the script API reference, the check
// that everything has a name).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/script/script_environment.h"

namespace engine {

struct RegisteredScriptClass {
  // The start-up position whose init registered the class's first loader;
  // 0 for a class registered before the modules started, ModuleCount + 1
  // for one registered after.
  int32_t position = 0;
  uint32_t hash = 0;
  ClassRef built;
};

// Every class the environment holds loaders for, built, with its module:
// call it after StartModules, with the loader count from before it. The
// environment lists hashes in registration order and each position's count
// (GetModuleScriptRegistrations) says how many were its own.
std::vector<RegisteredScriptClass> BuildRegisteredScriptClasses(ScriptEnvironment* environment,
                                                                size_t loadersBeforeModules);

}  // namespace engine
