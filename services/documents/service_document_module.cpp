#include "services/documents/service_document_module.h"

#include <new>

#include "core/globals/command_registry.h"
#include "core/jobs/frame_tick.h"
#include "core/startup/module_support.h"
#include "core/startup/service_types.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "services/documents/active_service.h"
#include "script/values/byte_buffer_value.h"
#include "services/documents/document_classes.h"
#include "services/documents/document_functions.h"
#include "services/documents/service_manager.h"
#include "services/documents/user_document_provider.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown.
struct ServiceDocumentModuleState {};

ServiceDocumentModuleState* g_state = nullptr;
UserDocumentProvider* g_userDocuments = nullptr;

// The manager's classes, registered in this order and released in the
// reverse one.
constexpr uint32_t kManagerClasses[] = {ServiceManagerClassHash, IntegerValueClassHash, ObjectHolderClassHash,
                                        ObjectPairClassHash, ServiceOwnerClassHash};

// A script's command names go to the settings registry's named documents,
// read under the identity of the user whose command runs.
void RunNamedCommands(std::string_view name) { GetSettings()->RunNamed(name); }

}  // namespace

bool RegisterServiceManagerClasses() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  for (uint32_t hash : kManagerClasses) RegisterDocumentClass(environment, hash);
  RegisterServiceManagerFunctions();
  return true;
}

void UnregisterServiceManagerClasses() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  UnregisterServiceManagerFunctions();
  for (size_t i = std::size(kManagerClasses); i-- > 0;) ReleaseDocumentClass(environment, kManagerClasses[i]);
}

void RegisterQueueHandleClass() { RegisterDocumentClass(GetScriptEnvironment(), TaskQueueHandleClassHash); }
void UnregisterQueueHandleClass() { ReleaseDocumentClass(GetScriptEnvironment(), TaskQueueHandleClassHash); }
void RegisterEntryListClass() { RegisterDocumentClass(GetScriptEnvironment(), NamedEntryListClassHash); }
void UnregisterEntryListClass() { ReleaseDocumentClass(GetScriptEnvironment(), NamedEntryListClassHash); }

bool RegisterServiceClasses(ServiceRegistry* registry) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  RegisterDocumentClass(environment, StringPairIntClassHash);
  RegisterDocumentClass(environment, ActiveServiceClassHash);
  RegisterDocumentValueReceivers();
  AppendPostFrameCallback(&TickActiveService);
  void* store = registry != nullptr ? registry->GetEntry(GetEntryStoreTypeId()) : nullptr;
  SetServiceEntryStore(static_cast<EntryStore*>(store));
  // The engine's per-user documents live in the same store.
  if (store != nullptr && g_userDocuments == nullptr) {
    g_userDocuments = new (std::nothrow) UserDocumentProvider(static_cast<EntryStore*>(store));
    SetUserDocumentSource(g_userDocuments);
  }
  SetNamedCommandRunner(&RunNamedCommands);
  return true;
}

void UnregisterServiceClasses() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  ReleaseDocumentClass(environment, ActiveServiceClassHash);
  ReleaseDocumentClass(environment, StringPairIntClassHash);
  UnregisterDocumentValueReceivers();
  RemovePostFrameCallback(&TickActiveService);
  if (GetNamedCommandRunner() == &RunNamedCommands) SetNamedCommandRunner(nullptr);
  if (g_userDocuments != nullptr && GetUserDocumentSource() == g_userDocuments) SetUserDocumentSource(nullptr);
  delete g_userDocuments;
  g_userDocuments = nullptr;
  // The store belongs to the registry, which destroys it.
  SetServiceEntryStore(nullptr);
}

bool ServiceDocumentModule::Init(ServiceRegistry* registry) {
  if (!CreateModuleState(g_state)) return false;
  RegisterQueueHandleClass();
  RegisterServiceClasses(registry);
  if (!RegisterServiceManagerClasses()) {
    LogFatal("Service documents", "The service manager's script classes could not be registered.");
    return false;
  }
  RegisterEntryListClass();
  // The byte-buffer value class that reply completions make: no other
  // module of the program registers it yet.
  RegisterByteBufferValueClass(GetScriptEnvironment());
  return true;
}

void ServiceDocumentModule::Shutdown(ServiceRegistry*) {
  ReleaseByteBufferValueClass(GetScriptEnvironment());
  UnregisterEntryListClass();
  UnregisterServiceManagerClasses();
  UnregisterServiceClasses();
  UnregisterQueueHandleClass();
  DestroyModuleState(g_state);
}

void TickActiveService() {
  ServiceManager* manager = ServiceManager::Current();
  if (manager == nullptr) return;
  ScriptRef object;
  manager->GetActiveServiceObject(&object);
  if (ActiveService* service = ActiveServiceOf(object)) {
    service->AddRef();
    service->FrameUpdate();
    ActiveService::Release(service);
  }
  object = ScriptRef();
  ServiceManager::Release(manager);
}

}  // namespace engine
