#include "services/documents/service_document_module.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct ServiceDocumentModuleState {};

ServiceDocumentModuleState* g_state = nullptr;

}  // namespace

bool ServiceDocumentModule::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void ServiceDocumentModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
