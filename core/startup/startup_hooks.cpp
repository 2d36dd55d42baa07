/*
 * Fits the start-up steps to the one signature the hook lists call. Each hook hands its work to
 * another module's function, passing the registry on only where that step needs it.
 */
#include "core/startup/startup_hooks.h"

#include "core/scene/scene_hooks.h"
#include "core/startup/module_entry_points.h"
#include "core/startup/module_sequence.h"
#include "engine/startup/service_registry.h"
#include "core/startup/service_types.h"

namespace engine {

void FolderHook(ServiceRegistry* registry) {
  // Without an ApplicationInfo only the folder text is skipped; the input handlers are added
  // either way.
  if (ApplicationInfo* info = FindService<ApplicationInfo>(registry)) FormatTimelineFolderText(&info->text2);
  AddInputEnableHandlers();
}

void CrashHook(ServiceRegistry*) { InstallCrashHandler(); }

void ModuleWaitsHook(ServiceRegistry* registry) { WaitForModules(registry); }

void ServicesHook(ServiceRegistry* registry) { StartServiceDocuments(registry); }

void ScenePhaseHook(ServiceRegistry*) { RunSceneHooks(SceneHookList::ScenePhase); }

void SceneEndHook(ServiceRegistry*) {
  RunSceneHooks(SceneHookList::SceneEnd);
  RunSceneHooks(SceneHookList::ShutdownPhase);
}

}  // namespace engine
