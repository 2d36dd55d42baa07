#include "diagnostics/servicescript/script_types_module.h"

#include "diagnostics/servicescript/script_classes.h"
#include "engine/script/script_environment.h"

namespace engine {

bool ScriptTypesModule::InitModule() {
  RegisterScriptTypes(GetScriptEnvironment());
  return true;
}

void ScriptTypesModule::ShutdownModule() { UnregisterScriptTypeClasses(GetScriptEnvironment()); }

}  // namespace engine
