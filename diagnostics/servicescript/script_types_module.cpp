#include "diagnostics/servicescript/script_types_module.h"

#include "diagnostics/servicescript/script_classes.h"
#include "engine/script/script_environment.h"
#include "script/utility/byte_reader.h"

namespace engine {

bool ScriptTypesModule::InitModule() {
  RegisterScriptTypes(GetScriptEnvironment());
  // The readers the byte buffers open belong to the script library; this
  // module is the one that makes them, so it declares their class.
  RegisterByteReaderClass(GetScriptEnvironment());
  return true;
}

void ScriptTypesModule::ShutdownModule() {
  ReleaseByteReaderClass(GetScriptEnvironment());
  UnregisterScriptTypeClasses(GetScriptEnvironment());
}

}  // namespace engine
