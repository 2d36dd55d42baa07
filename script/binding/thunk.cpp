#include "script/binding/thunk.h"

#include "engine/log.h"
#include "script/values/script_vector.h"

namespace engine {

void ScriptArguments::Refuse(std::string_view message) {
  if (!failed_) RaiseScriptError(vm_, message);
  failed_ = true;
}

bool ScriptArguments::Vector3(int32_t index, Float3* out) {
  const ScriptRef ref = ObjectRef(index);
  return !Failed() && ReadScriptVector3(ref, out);
}

namespace {

constexpr uint32_t ScriptErrorLogLevel = 5;
LogSite kScriptErrorSite(ScriptErrorLogLevel, "script", "script error: {}");

}  // namespace

void RaiseScriptError(ScriptVm* vm, std::string_view message) {
  if (vm == nullptr) vm = GetScriptVm();
  // Inside a call the error is the caller's: a script's uncaught error is
  // logged once by the VM, with the script's file, line and traceback, and
  // one it catches is its own. Only an error no call will answer for is
  // logged here.
  if (vm == nullptr || vm->CallDepth() == 0) kScriptErrorSite.Log({message});
  if (vm == nullptr) return;
  ScriptError error;
  ScriptVm::MakeError(&error, message);
  vm->SetError(error);
}

}  // namespace engine
