/*
 * Gives a process its own temporary folder and first sweeps away those of dead processes. The pid
 * in each folder name links a folder to its owner, so the name built at the end must keep the
 * shape that FolderPid reads.
 */
#include "platform/os/run_folders.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace engine::platform {

namespace {

// The pid in "<prefix>-<pid>-<rest>", or -1 for any other name.
long FolderPid(std::string_view entry, std::string_view prefix) {
  if (entry.size() <= prefix.size() + 1 || entry.substr(0, prefix.size()) != prefix || entry[prefix.size()] != '-') {
    return -1;
  }
  long pid = 0;
  size_t at = prefix.size() + 1;
  const size_t start = at;
  // Nine digits at most keep the sum from overflowing. With prefix "run", "run-123-ab" gives 123;
  // a tenth digit stands where '-' is due and gives -1.
  for (; at < entry.size() && entry[at] >= '0' && entry[at] <= '9' && at - start < 9; ++at) pid = pid * 10 + (entry[at] - '0');
  return at > start && at < entry.size() && entry[at] == '-' ? pid : -1;
}

}  // namespace

bool RemoveFolderTree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  // symlink_status looks at the link itself, so a dangling link still counts as present.
  return !error && !std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::string MakeProcessTempFolder(std::string_view prefix) {
  std::error_code error;
  const std::filesystem::path root = std::filesystem::temp_directory_path(error);
  if (error) return std::string();
  const long self = static_cast<long>(getpid());
  for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const long pid = FolderPid(name, prefix);
    if (pid <= 0 || pid == self) continue;
    // Only folders, never what a link points at.
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Signal 0 only tests whether the pid exists. Failing with EPERM means it runs under another
    // user, so only ESRCH allows removal.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) RemoveFolderTree(it->path().string());
  }
  std::string pattern = (root / (std::string(prefix) + "-" + std::to_string(self) + "-XXXXXX")).string();
  // mkdtemp replaces the X's inside pattern, which then holds the real path.
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace engine::platform
