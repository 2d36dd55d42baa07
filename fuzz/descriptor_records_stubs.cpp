// What the descriptor readers link against but never reach: the start-up
// globals and script classes. Reaching one stops the process. The one start-up global they do reach is the module type key,
// under which descriptor classes register their own keys on first use; it
// is built on first use and never destroyed.
#include <cstdlib>

#include "core/globals/bootstrap_globals.h"
#include "core/globals/registry_variables.h"
#include "core/globals/startup_globals.h"
#include "engine/script/values/script_class.h"

namespace engine {

constinit StartupGlobal<TypeKey> ModuleTypeKey;

void EnsureStartupGlobals() {
  static GlobalsRun run("fuzz");
  run.Build(ModuleTypeKey);
  // The definition readers ask the registry's switch of their form.
  run.Build(RegistryResourcesDescriptionsAsValues, InlineRegistered, TextRef("resources.descriptionsAsValues"), false);
}
void GlobalsRun::AtExit(AtExitFunction, void*) {}
void ReportUnbuiltStartupGlobal(const void*, size_t) { std::abort(); }
void ScriptClass::Release(ScriptClass* scriptClass) {
  if (scriptClass != nullptr) std::abort();
}

}  // namespace engine
