#include "core/bootstrap/boot_module.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's own fatal message.
constexpr const char* OwnShortText = "Bootstrap state";
constexpr const char* OwnMessage = "The bootstrap module could not set up its script classes.";

}  // namespace

bool BootModule::Init() { return true; }

bool BootModule::InitChecked() { return FinishCheckedInit(Init(), OwnShortText, OwnMessage); }

void BootModule::Shutdown(ServiceRegistry*) {}

}  // namespace engine
