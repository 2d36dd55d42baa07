#include "services/script/script_types_module.h"

#include "services/script/json_conversion.h"
#include "services/script/script_classes.h"
#include "engine/script/script_environment.h"
#include "script/utility/byte_reader.h"
#include "services/client/object_text.h"

namespace engine {

namespace {

// Positions in the registration order.
constexpr int32_t kSha1Row = 0;
constexpr int32_t kDeliverRow = 1;
constexpr int32_t kCounterRows = 2;  // three classes
constexpr int32_t kJsonRows = 5;     // two binders
constexpr int32_t kRemainingRows = 7;

}  // namespace

void ScriptTypesModule::RegisterSha1Function() { RegisterScriptTypeRows(GetScriptEnvironment(), kSha1Row, 1); }
void ScriptTypesModule::RegisterDeliverFunction() { RegisterScriptTypeRows(GetScriptEnvironment(), kDeliverRow, 1); }
void ScriptTypesModule::RegisterCounterClasses() { RegisterScriptTypeRows(GetScriptEnvironment(), kCounterRows, 3); }
void ScriptTypesModule::RegisterJsonFunctions() { RegisterScriptTypeRows(GetScriptEnvironment(), kJsonRows, 2); }

bool ScriptTypesModule::InitModule() {
  RegisterSha1Function();
  RegisterDeliverFunction();
  RegisterCounterClasses();
  RegisterJsonFunctions();
  RegisterScriptTypeRows(GetScriptEnvironment(), kRemainingRows, ScriptTypeRegistrationCount - kRemainingRows);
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
