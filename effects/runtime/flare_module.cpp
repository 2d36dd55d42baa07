#include "effects/runtime/flare_module.h"

#include "effects/runtime/effect_script_classes.h"
#include "effects/runtime/flare_frame.h"
#include "effects/runtime/flare_manager.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_types.h"
#include "engine/log.h"
#include "render/scene/scene_module.h"

namespace engine {

namespace {

// Two handlers of the flare class share its hash; only the one the class's
// binding table needs is registered. That is how the class is built, not a
// fault of the run, so it is told as information.
constinit LogSite g_handlerClash(
    3, "effects", "flare script class 0x2097ec0b: one handler registered, the second of the same hash left out");

bool g_started = false;
bool g_clashLogged = false;
std::vector<std::string> g_withdrawn;

std::vector<FlareModuleType> BuildTypes() {
  std::vector<FlareModuleType> types;
  types.push_back({&GetFlareElementClassDesc, FlareElementRootTypeName});
  types.push_back({&GetFlareElementClassDesc, FlareElementTypeName});
  for (int run = 1; run <= 3; ++run) {
    for (int kind = 1; kind <= 6; ++kind) {
      types.push_back({&GetParameterTrackClassDesc,
                       std::string("K").append(std::to_string(kind)).append("R").append(std::to_string(run))});
    }
  }
  types.push_back({&GetFloat4TrackClassDesc, "P1"});
  types.push_back({&GetFloat4TrackClassDesc, "P2"});
  return types;
}

}  // namespace

const std::vector<FlareModuleType>& FlareModuleTypes() {
  static const std::vector<FlareModuleType> types = BuildTypes();
  return types;
}

const std::vector<std::string>& FlareModuleWithdrawn() { return g_withdrawn; }

bool FlareModule::Init() {
  // A manager made before (by an earlier init) loses its count.
  CreateFlareManager();
  // The flares in the program's renderer, made before the effects; without
  // one there is nothing to draw into and the module starts all the same.
  const SceneFrontEnd* frontEnd = GetSceneFrontEnd();
  InstallFlareRendering(frontEnd != nullptr ? frontEnd->renderer : nullptr);
  AnnounceEffectScriptClass(EffectScriptClassId::Flare);
  if (!g_clashLogged) {
    g_clashLogged = true;
    g_handlerClash.Log();
  }
  RegisterFlareElementTypes();
  RegisterTrackTypes();
  if (!Ready()) {
    LogFatal("flare module", "the flare module could not start");
    return false;
  }
  g_started = true;
  return true;
}

void FlareModule::Shutdown() {
  BeforeShutdown();
  WithdrawEffectScriptClass(EffectScriptClassId::Flare);
  g_withdrawn.clear();
  const std::vector<FlareModuleType>& types = FlareModuleTypes();
  for (auto it = types.rbegin(); it != types.rend(); ++it) {
    if (it->catalogue()->WithdrawMember(it->name)) g_withdrawn.push_back(it->name);
  }
  // The frame's flare steps go (their job ended) before the manager.
  RemoveFlareRendering();
  ReleaseFlareManager();
  g_started = false;
}

bool FlareModule::IsStarted() { return g_started; }

}  // namespace engine
