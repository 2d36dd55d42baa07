#include "gameobjects/components/component_module.h"

#include "core/jobs/frame_scheduler.h"
#include "core/scene/scene_hooks.h"
#include "engine/script/script_environment.h"
#include "gameobjects/components/component_classes.h"
#include "gameobjects/components/delegate_table.h"
#include "gameobjects/components/interval_timer.h"
#include "gameobjects/components/resource_loader.h"
#include "gameobjects/components/transform_link_members.h"

namespace engine {

namespace {
bool g_started = false;
}  // namespace

bool InitComponentScriptModule() {
  if (g_started) return true;
  ScriptEnvironment* environment = GetScriptEnvironment();
  RegisterComponentValueClasses(environment);
  RegisterTransformLinkClass(environment);
  InitResourceLoaderScripts();
  AddPerFrameCallbackC(&IntervalTimerTick);
  AddPostGraphFunction(&DelegateTablePurgeTick);
  AddSceneHook(SceneHookList::PreLoad, &TimerClockMark);
  AddSceneHook(SceneHookList::SceneStart, &TimerClockCatchUp);
  g_started = true;
  return true;
}

void ShutdownComponentScriptModule() {
  if (!g_started) return;
  RemovePreGraphFunction(&IntervalTimerTick);
  RemovePostGraphFunction(&DelegateTablePurgeTick);
  RemoveSceneHook(SceneHookList::PreLoad, &TimerClockMark);
  RemoveSceneHook(SceneHookList::SceneStart, &TimerClockCatchUp);
  ShutdownResourceLoaderScripts();
  ScriptEnvironment* environment = GetScriptEnvironment();
  UnregisterTransformLinkClass(environment);
  UnregisterComponentValueClasses(environment);
  g_started = false;
}

}  // namespace engine
