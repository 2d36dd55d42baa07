#pragma once
// A copy of the shipped start world whose scripts folder holds only the
// scripts a test writes: the world file copied, the data beside it linked.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/support/test_files.h"

namespace engine::testing {

class ScriptWorld {
 public:
  ScriptWorld() : folder_("script-world") {
    if (!folder_.Ok()) return;
    std::filesystem::create_directories(folder_.Path("worlds"));
    std::filesystem::create_directories(folder_.Path("scripts"));
    std::filesystem::copy_file(GAME_SOURCE_DIR "/data/worlds/start.wld", folder_.Path("worlds/start.wld"));
    for (const auto& entry : std::filesystem::directory_iterator(GAME_SOURCE_DIR "/data")) {
      const std::string name = entry.path().filename().string();
      if (name != "worlds" && name != "scripts") std::filesystem::create_symlink(entry.path(), folder_.Path(name));
    }
  }
  bool Ok() const { return folder_.Ok(); }
  void Write(std::string_view name, std::string_view text) const {
    std::ofstream(folder_.Path("scripts/" + std::string(name))) << text;
  }
  // Replaces the copied world file.
  void WriteWorld(std::string_view text) const { std::ofstream(folder_.Path("worlds/start.wld")) << text; }
  // The StartWorld setting that runs it.
  std::string World() const { return folder_.Path("worlds/start"); }

 private:
  TempFolder folder_;
};

}  // namespace engine::testing
