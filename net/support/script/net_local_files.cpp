/*
 * Resolves script-given names to paths in the module's folder and deletes the oldest files of a
 * kind. The folder is looked up through EnsureFolder each time, so asking for a path also creates
 * the folder when it is absent. Names and patterns pass IsPlainName before they are joined to a
 * folder or searched for.
 */
#include "net/support/script/net_local_files.h"

#include <vector>

#include "core/globals/config_variable.h"
#include "engine/files.h"
#include "engine/log.h"
#include "net/session/net_containers.h"

namespace engine::net_script {

namespace {

constexpr char kFolderName[] = "network";
constexpr LogSite kNotPlain(6, "net", "local files: {} is not a plain file name");

IntVariable g_maxKeptFiles("net.session.maxKeptFiles");

}  // namespace

IntVariable& MaxKeptFilesSetting() { return g_maxKeptFiles; }

std::string EnsureFolder(std::string_view path) {
  if (!FileExists(path)) {
    MakeDirectory(path);
  } else if (!IsDirectory(path)) {
    // A plain file occupies the name, so it has to go before a directory can be made there.
    RemoveFile(path);
    MakeDirectory(path);
  }
  return std::string(path);
}

std::string GetNetworkDataFolder() { return EnsureFolder(MakeDataPath(kFolderName)); }

// Refuses ".." anywhere, so "a..b" fails too, while wildcards such as "rec*" pass. A NUL is
// refused because a C string would end there and name a different file.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string NetworkDataFileOf(std::string_view name) {
  const std::string folder = GetNetworkDataFolder();
  if (IsPlainName(name)) return JoinPath(folder, name);
  // For a full path, the last part is joined to the folder again and the result must equal the
  // input. The comparison is textual, so another spelling of the same folder is refused.
  const size_t cut = name.find_last_of('/');
  if (!folder.empty() && cut != std::string_view::npos && IsPlainName(name.substr(cut + 1)) &&
      JoinPath(folder, name.substr(cut + 1)) == name) {
    return std::string(name);
  }
  kNotPlain.Log({name});
  return std::string();
}

int32_t PruneFilesIn(std::string_view folder, std::string_view pattern, int32_t keep) {
  if (!IsPlainName(pattern)) {
    kNotPlain.Log({pattern});
    return 0;
  }
  if (keep < 0) return 0;
  const std::vector<std::string> files = FindFiles(folder, std::string(pattern) + "*");
  // Also protects the subtraction in the removal loop: with 3 files and a keep of 5 the unsigned
  // difference would wrap to a huge count.
  if (files.size() <= static_cast<size_t>(keep)) return 0;
  std::vector<StoredFileEntry> entries(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    FileInfo info;
    GetFileInfo(files[i], &info);
    entries[i].value = static_cast<uint64_t>(info.size);
    entries[i].stamp = info.modifiedTime;
    entries[i].name = EngineString(files[i]);
  }
  // Oldest first; the newest `keep` stay.
  SortStoredFilesByStamp(entries.data(), static_cast<int32_t>(entries.size()));
  int32_t removed = 0;
  // With 5 files and a keep of 2, indexes 0 to 2 are removed. A file that cannot be removed is not
  // counted, and the loop goes on.
  for (size_t i = 0; i < entries.size() - static_cast<size_t>(keep); ++i) {
    removed += RemoveFile(entries[i].name.View()) ? 1 : 0;
  }
  return removed;
}

int32_t PruneFiles(std::string_view pattern) {
  return PruneFilesIn(GetNetworkDataFolder(), pattern, g_maxKeptFiles.Value());
}

}  // namespace engine::net_script
