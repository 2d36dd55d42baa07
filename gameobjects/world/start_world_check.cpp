/*
 * Builds the text that tells why a run cannot find its start world, and returns an empty string
 * when there is nothing to report. The setting is split into a folder and a name, the extension is
 * added, and the file is searched for in up to two folders. The first hit ends the check; the
 * message is put together only when neither folder gives one.
 */
#include "gameobjects/world/start_world_check.h"

#include <string_view>

#include "engine/files.h"
#include "gameobjects/world/world_folders.h"
#include "gameobjects/world/world_manager.h"

namespace engine {

namespace {

std::string Absolute(const std::string& folder) {
  if (!folder.empty() && folder.front() == '/') return folder;
  return folder.empty() ? GetWorkingDirectory() : JoinPath(GetWorkingDirectory(), folder);
}

}  // namespace

std::string DescribeMissingStartWorld() {
  const std::string_view setting = StartWorldSetting.Value().View();
  if (setting.empty() || WorldArchiveSwitch.Value() || WorldNamedResourceSwitch.Value()) return {};
  const size_t slash = setting.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? setting : setting.substr(slash + 1);
  const std::string fileName = std::string(name) + std::string(WorldFileExtension);
  const std::string folders[2] = {GetDirectoryPart(setting), GetDirectoryPart(SecondWorldFolder.Value().View())};
  EngineString found;
  for (const std::string& folder : folders) {
    if (!folder.empty() && SceneFileSearch(fileName, folder, &found)) return {};
  }
  std::string line = "the start world (StartWorld) '" + std::string(setting) + std::string(WorldFileExtension) + "' is missing (";
  // Picks between "looked in folder" and "and in", and stays true when both folders are empty,
  // which the test after the loop relies on.
  bool first = true;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    line += first ? "looked in folder " : " and in ";
    line += Absolute(folder);
    line += IsDirectory(folder) ? " and below" : ", which does not exist";
    first = false;
  }
  if (first) line += "the setting names no folder to look in";
  line += ")";
  return line;
}

}  // namespace engine
