#include "script/utility/query_errors.h"

#include <cstdio>
#include <string>

#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"

namespace script {

namespace {
const engine::LogSite kArgumentSite(5, "script", "{}{}");
const engine::LogSite kArgumentNote(2, "script", "{}{}");
}

void RaiseArgumentError(std::string_view message, std::string_view detail) {
  engine::ScriptVm* vm = engine::GetScriptVm();
  if (vm == nullptr || vm->CallDepth() == 0) {
    kArgumentSite.Log({message, detail});
    if (vm == nullptr) return;
    engine::ScriptError error;
    engine::ScriptVm::MakeError(&error, kArgumentErrorText);
    vm->SetError(error);
    return;
  }
  // A script called: the refusal is its own, told with the reason (and
  // logged by the VM if the script does not catch it), no failure of the
  // program's.
  kArgumentNote.Log({message, detail});
  std::string text(kArgumentErrorText);
  text.append(" ").append(message).append(detail);
  engine::ScriptError error;
  engine::ScriptVm::MakeError(&error, text);
  vm->SetError(error);
}

void RaiseArgumentErrorNumber(std::string_view message, double value) {
  char text[48];
  std::snprintf(text, sizeof(text), " (%g)", value);
  RaiseArgumentError(message, text);
}

}  // namespace script
