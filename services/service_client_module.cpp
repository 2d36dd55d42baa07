#include "services/service_client_module.h"

#include "core/startup/service_registry.h"
#include "core/startup/service_types.h"
#include "engine/script/script_environment.h"
#include "services/async/async_request.h"

namespace engine {

namespace {

ApplicationInfo* g_bootRecord = nullptr;

}  // namespace

bool ServiceClientModule::Init(ServiceRegistry* registry) {
  g_bootRecord = FindService<ApplicationInfo>(registry);
  RegisterAsyncRequestLoader(GetScriptEnvironment());
  return true;
}

void ServiceClientModule::Shutdown(ServiceRegistry*) {
  ReleaseAsyncRequestClass(GetScriptEnvironment());
  g_bootRecord = nullptr;
}

ApplicationInfo* ServiceClientModule::BootRecord() { return g_bootRecord; }

}  // namespace engine
