#include "services/script/script_types_module.h"

#include "services/script/json_conversion.h"
#include "services/script/script_classes.h"
#include "engine/script/script_environment.h"
#include "script/utility/byte_reader.h"
#include "services/client/object_text.h"

namespace engine {

bool ScriptTypesModule::InitModule() {
  RegisterScriptTypes(GetScriptEnvironment());
  // The readers the byte buffers open belong to the script library; this
  // module is the one that makes them, so it declares their class.
  RegisterByteReaderClass(GetScriptEnvironment());
  // The service client keeps script objects as this module's JSON texts.
  SetScriptObjectTextConversions(&ScriptObjectFromJsonText, &ScriptObjectToJsonText);
  return true;
}

void ScriptTypesModule::ShutdownModule() {
  SetScriptObjectTextConversions(nullptr, nullptr);
  ReleaseByteReaderClass(GetScriptEnvironment());
  UnregisterScriptTypeClasses(GetScriptEnvironment());
}

}  // namespace engine
