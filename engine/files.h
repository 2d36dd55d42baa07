#pragma once
// Engine file services: tests and changes of files and folders, whole-file
// reads and writes, path texts, and the program's folders in the user's data
// location. Paths are UTF-8 with '/' separators. Nothing here throws or
// crashes on a bad path: failures return false, -1 or an empty result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// True when anything (file or folder) is at the path.
bool FileExists(std::string_view path);
bool IsDirectory(std::string_view path);
// Creates the folder and every missing parent; an existing folder is fine.
bool MakeDirectory(std::string_view path);
// Removes a file (never a folder); true when it was removed.
bool RemoveFile(std::string_view path);
inline bool DeleteFile(std::string_view path) { return RemoveFile(path); }

// Paths of the files (not folders) in `folder` whose names match the
// shell-style `pattern` ('*', '?', '[...]'), sorted. The one-argument form
// takes the folder and pattern together ("logs/session-*.txt").
std::vector<std::string> FindFiles(std::string_view folder, std::string_view pattern);
std::vector<std::string> FindFiles(std::string_view pathPattern);

struct FileInfo {
  int64_t size = 0;          // bytes
  int64_t modifiedTime = 0;  // last change, nanoseconds since the Unix epoch
  bool isDirectory = false;
};
// False when nothing is at the path.
bool GetFileInfo(std::string_view path, FileInfo* out);
// -1 when there is no such file.
int64_t GetFileSize(std::string_view path);

bool ReadWholeFile(std::string_view path, std::vector<uint8_t>* out);
// Creates or replaces the file as a whole and durably (flushed to the disk
// before it replaces the old one; see platform::WriteFileBytes); the folder
// must exist. A failure leaves the old file as it was and logs one line with
// the path, the failing step and the system's error text.
bool WriteWholeFile(std::string_view path, const void* data, size_t size);
// The one line a failed whole-file write logs ("rename: No space left on
// device" as the reason), for writers that stream into the file layer.
void ReportFileWriteFailure(std::string_view path, std::string_view reason);

// Joins the non-empty parts with single '/' separators. Later parts are
// appended even when they start with '/' ("a" + "/b" gives "a/b").
std::string JoinPath(std::string_view a, std::string_view b, std::string_view c = {},
                     std::string_view d = {});
// folder/name + suffix. Empty when the name is not a plain file name (empty,
// "." or "..", or holding '/' or a zero byte), so that names from data
// cannot reach outside the folder.
std::string MakeFilePath(std::string_view folder, std::string_view name, std::string_view suffix);
// The folder part of a path: everything before the last '/' ("a/b/c.txt"
// gives "a/b", "c.txt" gives "", "/c" gives "/").
std::string GetDirectoryPart(std::string_view path);
// The same into a caller's buffer; false (and an empty text) when it does not
// fit with its terminating zero.
bool GetDirectoryPart(std::string_view path, char* buffer, size_t bufferSize);

// The program's folder in the user's data location (XDG_DATA_HOME, else
// ~/.local/share), joined with `name`. Nothing is created.
std::string MakeDataPath(std::string_view name);
// The folder that holds stored entries, under the data folder.
std::string GetStorageFolder();
// The process's working directory.
std::string GetWorkingDirectory();
// Enters `path` as the working directory; false when it cannot be entered.
bool SetWorkingDirectory(std::string_view path);

}  // namespace engine
