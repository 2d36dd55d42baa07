#pragma once
// Where the game's files live and how the paths that callers give (scripts,
// data) become file-system paths. Data paths use '/' and are relative to
// the data folder: an absolute path, or one that climbs out with "..", is
// refused, so a name from a script cannot reach outside the game's data.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct PathSettings {
  std::string dataFolder = ".";  // base of relative data paths
  std::string videoFolder;       // prefix of video paths, relative to the data folder
  std::string scriptFolder;      // a second folder of script sources (unset: none)
};

// The process-wide settings record (read on the frame thread; set at start-up).
PathSettings& GetPathSettings();

// '\' becomes '/', repeated separators and "./" segments collapse.
std::string NormalizePath(std::string_view path);
// A data path resolved against the settings' data folder; empty when the
// path is empty, absolute, or climbs out of the folder with "..".
std::string ResolveDataPath(std::string_view path, const PathSettings& settings);
// The same against the process-wide settings.
std::string ResolveFilePath(std::string_view path);
// Whether a name given as a path stays below the folder it is looked up in:
// not empty, not rooted ('/' or '\\' first), no zero byte and no ".."
// component between '/' or '\\' separators.
bool IsContainedPath(std::string_view path);

// The current language: 0 unset, else a number the game's texts and sound
// tracks are chosen by.
int32_t GetCurrentLanguage();
void SetCurrentLanguage(int32_t language);

}  // namespace engine
