#include "services/documents/service_document_module.h"

#include "core/startup/module_support.h"
#include "engine/script/script_environment.h"
#include "services/documents/document_classes.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct ServiceDocumentModuleState {};

ServiceDocumentModuleState* g_state = nullptr;

}  // namespace

bool ServiceDocumentModule::Init(ServiceRegistry*) {
  if (!CreateModuleState(g_state)) return false;
  RegisterDocumentClasses(GetScriptEnvironment());
  return true;
}

void ServiceDocumentModule::Shutdown(ServiceRegistry*) {
  ReleaseDocumentClasses(GetScriptEnvironment());
  DestroyModuleState(g_state);
}

}  // namespace engine
