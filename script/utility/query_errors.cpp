#include "script/utility/query_errors.h"

#include <cstdio>

#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"

namespace script {

namespace {
const engine::LogSite kArgumentSite(5, "script", "{}{}");
}

void RaiseArgumentError(std::string_view message, std::string_view detail) {
  kArgumentSite.Log({message, detail});
  engine::ScriptVm* vm = engine::GetScriptVm();
  if (vm == nullptr) return;
  engine::ScriptError error;
  engine::ScriptVm::MakeError(&error, kArgumentErrorText);
  vm->SetError(error);
}

void RaiseArgumentErrorNumber(std::string_view message, double value) {
  char text[48];
  std::snprintf(text, sizeof(text), " (%g)", value);
  RaiseArgumentError(message, text);
}

}  // namespace script
