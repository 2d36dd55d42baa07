/*
 * Tests on disk whether the files and folders a run names are present, and words a line for each
 * one that is not. FindMissingRunData turns each need into a base path, then tries its extensions
 * in order. DescribeMissingPath does the test itself and also serves as the yes-or-no answer, an
 * empty text meaning present.
 */
#include "core/startup/run_data.h"

#include "core/globals/command_registry.h"
#include "engine/files.h"

namespace engine {

namespace {

// A relative folder is joined to the working directory: "data/a.wld" run from /game is looked for
// in /game/data, and a bare file name in /game.
std::string AbsoluteFolderOf(std::string_view path) {
  std::string folder = GetDirectoryPart(path);
  if (!folder.empty() && folder.front() == '/') return folder;
  const std::string working = GetWorkingDirectory();
  return folder.empty() ? working : JoinPath(working, folder);
}

}  // namespace

std::string DescribeMissingPath(std::string_view what, std::string_view path, bool folder) {
  FileInfo info;
  // The kind must match too: a file where a folder is wanted counts as missing, and so does an
  // empty path.
  if (!path.empty() && GetFileInfo(path, &info) && info.isDirectory == folder) return {};
  const std::string lookedIn = AbsoluteFolderOf(path);
  std::string line(what);
  line += " '";
  line += path;
  line += "' is missing (looked in folder ";
  line += lookedIn;
  if (!IsDirectory(lookedIn)) line += ", which does not exist";
  line += ")";
  return line;
}

std::vector<std::string> FindMissingRunData(const std::vector<RunDataNeed>& needs) {
  std::vector<std::string> missing;
  for (const RunDataNeed& need : needs) {
    std::string base;
    if (need.setting != nullptr) {
      MemberDocument value;
      if (!GetSettingsValue(nullptr, value, need.setting)) continue;
      base = std::string(MemberDocument::GetStringView(&value));
      if (base.empty()) continue;
    } else if (need.path != nullptr) {
      base = need.path;
    } else {
      continue;
    }
    const std::string_view what = need.what != nullptr ? need.what : "";
    std::string_view extensions = need.extension != nullptr ? need.extension : "";
    std::string first;
    bool found = false;
    while (!found) {
      // Without a bar `substr` takes the whole rest, so an empty extension still tests the base
      // path once.
      const size_t bar = extensions.find('|');
      const std::string path = base + std::string(extensions.substr(0, bar));
      found = DescribeMissingPath(what, path, need.folder).empty();
      if (first.empty()) first = path;
      if (bar == std::string_view::npos) break;
      extensions.remove_prefix(bar + 1);
    }
    if (!found) missing.push_back(DescribeMissingPath(what, first, need.folder));
  }
  return missing;
}

}  // namespace engine
