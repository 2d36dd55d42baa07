#include "services/service_client_module.h"

#include "core/startup/service_registry.h"
#include "core/startup/service_types.h"

namespace engine {

namespace {

ApplicationInfo* g_bootRecord = nullptr;

}  // namespace

bool ServiceClientModule::Init(ServiceRegistry* registry) {
  g_bootRecord = FindService<ApplicationInfo>(registry);
  return true;
}

void ServiceClientModule::Shutdown(ServiceRegistry*) { g_bootRecord = nullptr; }

ApplicationInfo* ServiceClientModule::BootRecord() { return g_bootRecord; }

}  // namespace engine
