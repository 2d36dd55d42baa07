/*
 * Starts and stops the component script classes together with the frame callbacks, scene hooks and
 * sensor source they rely on. The timer, delegate table and transform link parts each have an init
 * and shutdown pair guarded by a flag, which makes a repeated call do nothing.
 * InitComponentScriptModule runs those and then the parts without a flag here, and the shutdown
 * undoes them in reverse.
 */
#include "gameobjects/components/component_module.h"

#include "render/scene/sensors.h"

#include "core/jobs/frame_scheduler.h"
#include "core/scene/scene_hooks.h"
#include "engine/script/script_environment.h"
#include "gameobjects/components/component_classes.h"
#include "gameobjects/components/delegate_table.h"
#include "gameobjects/components/entry_list_component.h"
#include "gameobjects/components/interval_timer.h"
#include "gameobjects/components/resource_loader.h"
#include "gameobjects/components/transform_link_members.h"

namespace engine {

namespace {
// One flag for each guarded part, set at the end of its init and cleared at the end of its
// shutdown.
bool g_timers = false;
bool g_lists = false;
bool g_links = false;
bool g_started = false;
}  // namespace

bool IntervalTimerModuleInit() {
  if (g_timers) return true;
  RegisterTimerClasses(GetScriptEnvironment());
  AddPerFrameCallbackC(&IntervalTimerTick);
  AddSceneHook(SceneHookList::PreLoad, &TimerClockMark);
  AddSceneHook(SceneHookList::SceneStart, &TimerClockCatchUp);
  g_timers = true;
  return true;
}

void IntervalTimerModuleShutdown() {
  if (!g_timers) return;
  RemovePreGraphFunction(&IntervalTimerTick);
  RemoveSceneHook(SceneHookList::PreLoad, &TimerClockMark);
  RemoveSceneHook(SceneHookList::SceneStart, &TimerClockCatchUp);
  UnregisterTimerClasses(GetScriptEnvironment());
  g_timers = false;
}

bool DelegateTableModuleInit() {
  if (g_lists) return true;
  RegisterDelegateTableClass(GetScriptEnvironment());
  AddPerFrameCallback(&DelegateTablePurgeTick);
  // Sensors search the lists scripts fill.
  SetSensorGroupSource(&SensorMembersOfCurrentTable);
  g_lists = true;
  return true;
}

void DelegateTableModuleShutdown() {
  if (!g_lists) return;
  RemovePerFrameCallback(&DelegateTablePurgeTick);
  // The source is cleared only while it is still the one set at init, so a source installed by
  // other code since then stays in place.
  if (GetSensorGroupSource() == &SensorMembersOfCurrentTable) SetSensorGroupSource(nullptr);
  UnregisterDelegateTableClass(GetScriptEnvironment());
  g_lists = false;
}

bool TransformLinkModuleInit() {
  if (g_links) return true;
  RegisterTransformLinkClass(GetScriptEnvironment());
  g_links = true;
  return true;
}

void TransformLinkModuleShutdown() {
  if (!g_links) return;
  UnregisterTransformLinkClass(GetScriptEnvironment());
  g_links = false;
}

bool InitComponentScriptModule() {
  if (g_started) return true;
  // The chain stops at the first part that answers false and leaves g_started unset. A later call
  // tries again, and the parts already up return true at once through their own flags.
  if (!IntervalTimerModuleInit() || !DelegateTableModuleInit() || !TransformLinkModuleInit()) return false;
  RegisterDateTimeClass(GetScriptEnvironment());
  InitResourceLoaderScripts();
  gameobjects::EntryListModuleInit();
  g_started = true;
  return true;
}

void ShutdownComponentScriptModule() {
  if (!g_started) return;
  gameobjects::EntryListModuleShutdown();
  ShutdownResourceLoaderScripts();
  UnregisterDateTimeClass(GetScriptEnvironment());
  TransformLinkModuleShutdown();
  DelegateTableModuleShutdown();
  IntervalTimerModuleShutdown();
  g_started = false;
}

}  // namespace engine
