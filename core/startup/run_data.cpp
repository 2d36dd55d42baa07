#include "core/startup/run_data.h"

#include "core/globals/command_registry.h"
#include "engine/files.h"

namespace engine {

namespace {

std::string AbsoluteFolderOf(std::string_view path) {
  std::string folder = GetDirectoryPart(path);
  if (!folder.empty() && folder.front() == '/') return folder;
  const std::string working = GetWorkingDirectory();
  return folder.empty() ? working : JoinPath(working, folder);
}

}  // namespace

std::string DescribeMissingPath(std::string_view what, std::string_view path, bool folder) {
  FileInfo info;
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
    std::string path;
    if (need.setting != nullptr) {
      MemberDocument value;
      if (!GetSettingsValue(nullptr, value, need.setting)) continue;
      path = std::string(MemberDocument::GetStringView(&value));
      if (path.empty()) continue;
      path += need.extension != nullptr ? need.extension : "";
    } else if (need.path != nullptr) {
      path = need.path;
    } else {
      continue;
    }
    std::string line = DescribeMissingPath(need.what != nullptr ? need.what : "", path, need.folder);
    if (!line.empty()) missing.push_back(std::move(line));
  }
  return missing;
}

}  // namespace engine
