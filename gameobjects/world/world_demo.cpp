#include "gameobjects/world/world_demo.h"

#include <string>

#include "engine/files.h"
#include "gameobjects/world/start_world.h"
#include "gameobjects/world/world_manager.h"

namespace engine {

WorldDemoResult RunWorldDemo() {
  WorldDemoResult result;
  const std::string_view setting = StartWorldSetting.Value().View();
  if (setting.empty()) return result;
  result.attempted = true;
  // The run loaded it already and ran its frames in it: no second load.
  if (const StartWorldResult& run = GetStartWorldResult(); run.attempted) {
    result.loaded = run.loaded;
    result.built = run.built;
    result.started = run.started;
    result.records = run.records;
    return result;
  }
  // The setting names the world's file without its extension; its folder is
  // searched for it.
  const size_t slash = setting.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? setting : setting.substr(slash + 1);
  WorldManager manager("game", "worlds", nullptr, nullptr);
  manager.SetUp();
  WorldLoadRequest request{EngineString(name), EngineString(setting), 1};
  result.loaded = manager.LoadWithCompanionJob(&request);
  result.built = manager.objectsBuilt;
  result.started = manager.objectsStarted;
  result.records = manager.scene != nullptr ? static_cast<int32_t>(manager.scene->spawnRecords.size()) : 0;
  manager.UnloadWorld(false);
  manager.Release();
  return result;
}

}  // namespace engine
