#include "world/timeline/snapshot_timeline_module.h"

#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"
#include "core/startup/module_support.h"
#include "core/startup/startup_texts.h"
#include "world/timeline/stable_random_table.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the timeline arrives.
struct SnapshotTimelineModuleState {};

SnapshotTimelineModuleState* g_state = nullptr;

constinit StartupVariable<StringVariable> TimelineFolder;

}  // namespace

bool SnapshotTimelineModule::Init(ServiceRegistry*) {
  if (!CreateModuleState(g_state)) return false;
  // Filled before any step can read it; the values are the same on every run.
  StableRandomTable::Fill();
  return true;
}

void SnapshotTimelineModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

void BuildSnapshotTimelineGlobals(GlobalsRun& run) {
  run.Build(TimelineFolder, TextRef(TimelineFolderName), TextRef(DefaultTimelineFolder), false, TextRef("", 0));
}

const EngineString& SnapshotTimelineModule::FolderSetting() { return TimelineFolder.Value(); }

EngineString* SnapshotTimelineModule::FormatFolderText(EngineString* out) {
  if (out == nullptr) return nullptr;
  *out = EngineString::Format(FolderTextFormat, DataFolderText, TimelineFolder.Value().CStr());
  return out;
}

}  // namespace engine
