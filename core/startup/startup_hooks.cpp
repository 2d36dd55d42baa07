#include "core/startup/startup_hooks.h"

#include "core/startup/service_registry.h"
#include "core/startup/service_types.h"
#include "core/startup/startup_texts.h"
#include "diagnostics/crash/crash_report_module.h"
#include "diagnostics/tools/tool_window_module.h"
#include "input/input_system.h"
#include "input/keyed_handler_lists.h"
#include "services/documents/document_state.h"
#include "world/timeline/snapshot_timeline_module.h"

namespace engine {

namespace {

constexpr int32_t ServiceProtocolId = 103;
constexpr int32_t ServiceProtocolVersion = 2;

}  // namespace

void FolderHook(ServiceRegistry* registry) {
  if (ApplicationInfo* info = FindService<ApplicationInfo>(registry))
    SnapshotTimelineModule::FormatFolderText(&info->text2);

  AddInputKeyedHandler(0, [] {
    if (InputSystem* input = GetInputSystem()) input->SetEnabledCounted(true);
  });
  AddInputKeyedHandler(1, [] {
    if (InputSystem* input = GetInputSystem()) input->SetEnabledCounted(false);
  });
}

void CrashHook(ServiceRegistry*) { InstallCrashHandler(); }

void ServicesHook(ServiceRegistry* registry) {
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

void RefreshDocumentState() {
  if (DocumentState* state = GetCurrentDocumentState()) state->Refresh(1, 0);
}

}  // namespace engine
