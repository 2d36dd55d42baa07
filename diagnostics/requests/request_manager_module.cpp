#include "diagnostics/requests/request_manager_module.h"

#include "core/startup/module_support.h"
#include "diagnostics/requests/request_manager.h"
#include "diagnostics/servicescript/shared_byte_buffer.h"
#include "engine/script/script_environment.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct RequestManagerModuleState {};

RequestManagerModuleState* g_state = nullptr;

}  // namespace

bool RequestManagerModule::Init(ServiceRegistry*) {
  if (!CreateModuleState(g_state)) return false;
  RegisterSharedByteBufferLoader(GetScriptEnvironment());
  return RequestManager::InitModule();
}

void RequestManagerModule::Shutdown(ServiceRegistry*) {
  RequestManager::ShutdownModule();
  ReleaseSharedByteBufferClass(GetScriptEnvironment());
  DestroyModuleState(g_state);
}

}  // namespace engine
