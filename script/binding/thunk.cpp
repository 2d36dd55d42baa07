#include "script/binding/thunk.h"

#include "engine/log.h"
#include "script/values/script_vector.h"

namespace engine {

bool ScriptArguments::Vector3(int32_t index, Float3* out) {
  const ScriptRef ref = ObjectRef(index);
  return !Failed() && ReadScriptVector3(ref, out);
}

namespace {

constexpr uint32_t ScriptErrorLogLevel = 5;
LogSite kScriptErrorSite(ScriptErrorLogLevel, "script", "script error: {}");

}  // namespace

void RaiseScriptError(ScriptVm* vm, std::string_view message) {
  kScriptErrorSite.Log({message});
  if (vm == nullptr) vm = GetScriptVm();
  if (vm == nullptr) return;
  ScriptError error;
  ScriptVm::MakeError(&error, message);
  vm->SetError(error);
}

}  // namespace engine
