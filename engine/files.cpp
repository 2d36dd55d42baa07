/*
 * Wraps the platform layer's file calls in engine-style results and builds path texts. Existence
 * tests, folder creation, removal and whole-file reads pass straight through, while searches,
 * sizes and whole-file writes add their own handling of failure. JoinPath is the base of the path
 * functions: search results, checked file names and the data folder's paths are put together by
 * it. The file keeps no state of its own, so its calls need no set order.
 */
#include "engine/files.h"

#include "engine/log.h"
#include "platform/os/files.h"

namespace engine {

namespace {
constexpr std::string_view ApplicationFolderName = "gameruntime";
constexpr std::string_view StorageFolderName = "storage";
// The placeholders take the path first and the reason second, the order ReportFileWriteFailure
// passes them in.
constexpr LogSite kWriteFailed(5, "files", "file {} could not be written ({})");
}  // namespace

bool FileExists(std::string_view path) { return platform::PathExists(path); }

bool IsDirectory(std::string_view path) { return platform::IsDirectory(path); }

bool MakeDirectory(std::string_view path) { return platform::CreateDirectories(path); }

bool RemoveFile(std::string_view path) { return platform::RemoveFile(path); }

std::vector<std::string> FindFiles(std::string_view folder, std::string_view pattern) {
  std::vector<std::string> names;
  std::vector<std::string> paths;
  if (!platform::ListDirectory(folder, pattern, platform::ListFiles, &names)) return paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(JoinPath(folder, name));
  return paths;
}

std::vector<std::string> FindFiles(std::string_view pathPattern) {
  const size_t slash = pathPattern.rfind('/');
  if (slash == std::string_view::npos) return FindFiles(".", pathPattern);
  // A slash at index 0 is kept as the folder, so "/x*" searches "/" for "x*" and not an empty
  // folder.
  std::string_view folder = pathPattern.substr(0, slash == 0 ? 1 : slash);
  std::vector<std::string> paths = FindFiles(folder, pathPattern.substr(slash + 1));
  return paths;
}

bool GetFileInfo(std::string_view path, FileInfo* out) {
  platform::FileStatus status;
  const bool exists = platform::GetFileStatus(path, &status);
  // Filled even when the status call fails, so callers must test the result and not the fields. A
  // null `out` makes this a plain existence test.
  if (out) {
    out->size = status.size;
    out->modifiedTime = status.modifiedTimeNs;
    out->isDirectory = status.isDirectory;
  }
  return exists;
}

int64_t GetFileSize(std::string_view path) {
  platform::FileStatus status;
  // A folder also gives -1, which leaves 0 to mean an empty file.
  if (!platform::GetFileStatus(path, &status) || status.isDirectory) return -1;
  return status.size;
}

bool ReadWholeFile(std::string_view path, std::vector<uint8_t>* out) {
  return platform::ReadFileBytes(path, out);
}

bool WriteWholeFile(std::string_view path, const void* data, size_t size) {
  platform::FileWriteError error;
  if (platform::WriteFileBytes(path, data, size, &error)) return true;
  ReportFileWriteFailure(path, platform::DescribeFileWriteError(error));
  return false;
}

void ReportFileWriteFailure(std::string_view path, std::string_view reason) { kWriteFailed.Log({path, reason}); }

std::string JoinPath(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
  std::string out;
  for (std::string_view part : {a, b, c, d}) {
    if (part.empty()) continue;
    // The first non-empty part is copied untouched, so its leading '/' survives and an absolute
    // path stays absolute.
    if (out.empty()) {
      out.assign(part.data(), part.size());
      continue;
    }
    while (!part.empty() && part.front() == '/') part.remove_prefix(1);
    // A later part made only of slashes adds nothing: "a" and "/" give "a".
    if (part.empty()) continue;
    // `out` holds at least one character here, so back() is valid. "/" and "/b" give "/b", with no
    // second slash.
    if (out.back() != '/') out += '/';
    out.append(part.data(), part.size());
  }
  return out;
}

std::string MakeFilePath(std::string_view folder, std::string_view name, std::string_view suffix) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || suffix.find('/') != std::string_view::npos ||
      suffix.find('\0') != std::string_view::npos) {
    return std::string();
  }
  std::string file(name);
  file.append(suffix.data(), suffix.size());
  return JoinPath(folder, file);
}

std::string GetDirectoryPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view folder = path.substr(0, slash);
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  // Only a path whose last '/' is its first character gets here: "/c" leaves an empty folder text,
  // which stands for the root.
  if (folder.empty()) return std::string("/");
  return std::string(folder);
}

bool GetDirectoryPart(std::string_view path, char* buffer, size_t bufferSize) {
  if (!buffer || bufferSize == 0) return false;
  const std::string folder = GetDirectoryPart(path);
  // Equality fails too, because the zero needs a byte: "a/b" takes a buffer of 4.
  if (folder.size() >= bufferSize) {
    buffer[0] = '\0';
    return false;
  }
  folder.copy(buffer, folder.size());
  buffer[folder.size()] = '\0';
  return true;
}

std::string MakeDataPath(std::string_view name) {
  const std::string data = platform::GetKnownFolder(platform::KnownFolder::Data);
  // JoinPath skips empty parts, so without this test the result would be a path relative to the
  // working directory.
  if (data.empty()) return std::string();
  return JoinPath(data, ApplicationFolderName, name);
}

std::string GetStorageFolder() { return MakeDataPath(StorageFolderName); }

std::string GetWorkingDirectory() { return platform::GetCurrentDirectory(); }
bool SetWorkingDirectory(std::string_view path) { return platform::SetCurrentDirectory(path); }

}  // namespace engine
