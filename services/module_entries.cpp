// The start-up's entry points of the online services modules (declared by the
// start-up in module_entry_points.h).
#include "core/startup/module_entry_points.h"
#include "engine/startup/service_registry.h"
#include "core/startup/service_types.h"
#include "core/startup/startup_hooks.h"
#include "core/startup/startup_texts.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/thread_pools.h"
#include "services/documents/entry_store.h"
#include "diagnostics/crash/crash_report_module.h"
#include "diagnostics/tools/tool_window_module.h"
#include "engine/log.h"
#include "services/documents/document_state.h"
#include "services/documents/service_document_module.h"
#include "services/script/script_types_module.h"
#include "services/service_client_module.h"
#include "services/session/message_session_module1.h"
#include "services/session/message_session_module2.h"

namespace engine {

namespace {

constexpr int32_t ServiceProtocolId = 103;
constexpr int32_t ServiceProtocolVersion = 2;

}  // namespace

// The services hook's work.
void StartServiceDocuments(ServiceRegistry* registry) {
  if (registry == nullptr) return;

  DocumentState* state = nullptr;
  DocumentState::Create(&state);
  registry->Set<DocumentState>(state);
  // The state's destructor clears this again, so the refresh never reaches
  // a state that the registry has destroyed.
  SetCurrentDocumentState(state);

  ToolWindowModule::AddFunction(&RefreshDocumentState);

  ServiceProtocol* protocol = NewService<ServiceProtocol>(ServiceProtocolId, ServiceProtocolVersion);
  DocumentHandler* handler = NewService<DocumentHandler>(state);
  ServiceConnection* connection = BuildServiceConnection(ServiceConnectionName, protocol, handler);
  registry->Set<ServiceConnection>(connection);
}

namespace {

EntryStore* g_userStore = nullptr;

// Once a frame: entries asked for since the last frame are read in.
void LoadPendingUserEntries() {
  if (g_userStore != nullptr) g_userStore->LoadPending();
}

}  // namespace

void InstallUserStorage(ServiceRegistry* registry) {
  if (registry == nullptr) return;
  EntryStore* store = EntryStore::CreateDefault(BackgroundPool, &FrameBeginCallbacks());
  if (store == nullptr) return;
  g_userStore = store;
  AppendPostFrameCallback(&LoadPendingUserEntries);
  // Made with new: the registry deletes it the same way, after every module
  // shutdown, and the frame function goes with it.
  registry->SetEntry(
      GetEntryStoreTypeId(),
      [](void* object) {
        auto* held = static_cast<EntryStore*>(object);
        if (g_userStore == held) {
          RemovePostFrameCallback(&LoadPendingUserEntries);
          g_userStore = nullptr;
        }
        delete held;
      },
      store);
}

void RefreshDocumentState() {
  if (DocumentState* state = GetCurrentDocumentState()) state->Refresh(1, 0);
}

// Crash reporting and the script types of the online-service layer share
// one place in the start-up; the script types go first at shutdown.
bool InitCrashReportModule(ServiceRegistry* registry) {
  if (!CrashReportModule::Init(registry)) return false;
  if (!ScriptTypesModule::InitModule()) {
    static constexpr LogSite kFailed(6, "startup", "the online-service script types could not be registered");
    kFailed.Log();
    return false;
  }
  return true;
}
void ShutdownCrashReportModule(ServiceRegistry* registry) {
  ScriptTypesModule::ShutdownModule();
  CrashReportModule::Shutdown(registry);
}
ENGINE_MODULE_ENTRY_POINTS(ServiceClientModule)
ENGINE_MODULE_ENTRY_POINTS(ServiceDocumentModule)
ENGINE_MODULE_ENTRY_POINTS(MessageSessionModule1)
ENGINE_MODULE_ENTRY_POINTS(MessageSessionModule2)

}  // namespace engine
