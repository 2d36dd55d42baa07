/*
 * Works out which start-up position registered each script class purely by counting. One cursor
 * runs over the hashes in registration order: first the loaders from before the modules, then each
 * position's share, then whatever is left.
 */
#include "core/startup/script_inventory.h"

#include "core/startup/module_sequence.h"

namespace engine {

std::vector<RegisteredScriptClass> BuildRegisteredScriptClasses(ScriptEnvironment* environment,
                                                                size_t loadersBeforeModules) {
  std::vector<RegisteredScriptClass> classes;
  if (environment == nullptr) return classes;
  const std::vector<uint32_t> hashes = environment->LoaderHashes();
  size_t next = 0;
  // Moves the cursor without a bounds check, so each caller tests `next` first. With 2 early
  // loaders and 3 classes at position 1, hashes 0 and 1 get position 0, and 2 to 4 get position 1.
  auto add = [&](int32_t position) {
    const uint32_t hash = hashes[next++];
    classes.push_back(RegisteredScriptClass{position, hash, environment->BuildClass(hash)});
  };
  while (next < loadersBeforeModules && next < hashes.size()) add(0);
  for (int32_t position = 1; position <= ModuleCount; ++position) {
    const int32_t count = GetModuleScriptRegistrations(position).classes;
    for (int32_t i = 0; i < count && next < hashes.size(); ++i) add(position);
  }
  while (next < hashes.size()) add(ModuleCount + 1);
  return classes;
}

}  // namespace engine
