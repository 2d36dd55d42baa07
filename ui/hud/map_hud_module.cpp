#include "ui/hud/map_hud_module.h"

#include "core/events/engine_hooks.h"
#include "core/jobs/frame_scheduler.h"
#include "core/startup/module_support.h"
#include "ui/ui_manager.h"

namespace engine {

namespace {

// The module's own fatal message.
constexpr const char* OwnShortText = "Map HUD state";
constexpr const char* OwnMessage = "The map HUD module could not create its state.";

// The frame step of the views: the program's frames are a fixed 1/60 s.
constexpr float FrameSeconds = 1.0f / 60.0f;

// The module's singleton state, alive from init to shutdown.
struct MapHudModuleState {};

MapHudModuleState* g_state = nullptr;

}  // namespace

void MapHudModule::UpdateUiFrame() {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  manager->pauseFlags &= static_cast<uint8_t>(~2u);
  manager->UpdateViews(FrameSeconds);
  manager->Update(FrameSeconds);
}

bool MapHudModule::Init(ServiceRegistry*) {
  if (!FinishCheckedInit(CreateModuleState(g_state), OwnShortText, OwnMessage)) return false;
  AppendPlainFunction(GetFrameScheduler().postGraphFunctions, &MapHudModule::UpdateUiFrame);
  return true;
}

void MapHudModule::Shutdown(ServiceRegistry*) {
  RemoveFirstPlainFunction(GetFrameScheduler().postGraphFunctions, &MapHudModule::UpdateUiFrame);
  DestroyModuleState(g_state);
}

}  // namespace engine
