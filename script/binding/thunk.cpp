#include "script/binding/thunk.h"

#include "engine/log.h"

namespace engine {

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
