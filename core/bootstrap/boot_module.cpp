#include "core/bootstrap/boot_module.h"

#include "core/bootstrap/bootstrap_classes.h"
#include "core/startup/module_support.h"
#include "engine/script/script_environment.h"

namespace engine {

namespace {

// The module's own fatal message.
constexpr const char* OwnShortText = "Bootstrap state";
constexpr const char* OwnMessage = "The bootstrap module could not set up its script classes.";

}  // namespace

bool BootModule::Init() {
  // The two classes' handlers with the proxy component type between them.
  RegisterBootstrapClasses(GetScriptEnvironment());
  return true;
}

bool BootModule::InitChecked() { return FinishCheckedInit(Init(), OwnShortText, OwnMessage); }

void BootModule::Shutdown(ServiceRegistry*) { ReleaseBootstrapClasses(GetScriptEnvironment()); }

}  // namespace engine
