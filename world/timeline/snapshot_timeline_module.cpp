#include "world/timeline/snapshot_timeline_module.h"

#include "core/startup/module_support.h"
#include "core/startup/startup_texts.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the timeline arrives.
struct SnapshotTimelineModuleState {};

SnapshotTimelineModuleState* g_state = nullptr;

EngineString& FolderValue() {
  static EngineString folder("timeline");
  return folder;
}

}  // namespace

bool SnapshotTimelineModule::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void SnapshotTimelineModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

void SnapshotTimelineModule::SetFolderSetting(std::string_view folder) { FolderValue() = folder; }

const EngineString& SnapshotTimelineModule::FolderSetting() { return FolderValue(); }

EngineString* SnapshotTimelineModule::FormatFolderText(EngineString* out) {
  if (out == nullptr) return nullptr;
  *out = EngineString::Format(FolderTextFormat, DataFolderText, FolderValue().CStr());
  return out;
}

}  // namespace engine
