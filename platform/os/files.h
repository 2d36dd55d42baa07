#pragma once
// Files and folders over POSIX, and the user's known folders after the XDG
// base-directory conventions. Paths are UTF-8 with '/' separators; a path
// holding a zero byte names nothing. No call throws or crashes on bad input:
// failures return false or an empty result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::platform {

struct FileStatus {
  bool exists = false;
  bool isDirectory = false;
  bool isRegularFile = false;
  int64_t size = 0;            // bytes (0 for directories)
  int64_t modifiedTimeNs = 0;  // last modification, nanoseconds since the Unix epoch
};

// Follows symbolic links. False (and out->exists false) when nothing is there.
bool GetFileStatus(std::string_view path, FileStatus* out);
bool PathExists(std::string_view path);
bool IsDirectory(std::string_view path);
bool IsRegularFile(std::string_view path);

// One level; true when the directory exists afterwards (also when it did).
bool CreateDirectory(std::string_view path);
// Every missing level; an existing directory is fine, an existing file in
// the way is not.
bool CreateDirectories(std::string_view path);
// A file or link (never a directory); true when it was removed.
bool RemoveFile(std::string_view path);
// An empty directory; true when it was removed.
bool RemoveDirectory(std::string_view path);

// ListNoLinks leaves symbolic links out (by default they count as what
// they point at).
enum ListFlags : uint32_t { ListFiles = 1, ListDirectories = 2, ListAll = 3, ListNoLinks = 4 };
// Names (not paths) of the entries of `folder` that match the shell-style
// `pattern` ('*', '?', '[...]'; empty matches everything), sorted by byte
// value, without "." and "..". False when the folder cannot be read.
bool ListDirectory(std::string_view folder, std::string_view pattern, uint32_t flags,
                   std::vector<std::string>* names);
bool MatchesPattern(std::string_view name, std::string_view pattern);

// The whole file. False for directories and unreadable files.
bool ReadFileBytes(std::string_view path, std::vector<uint8_t>* out);

// The step of a whole-file write that failed, with the system's error number
// (0 when the step failed without one, e.g. a bad path or a short write).
enum class FileWriteStep : uint8_t { None, Path, Open, Write, Sync, Close, Rename, SyncFolder };
struct FileWriteError {
  FileWriteStep step = FileWriteStep::None;
  int code = 0;
};
// "open", "write", ...; and "<step>: <system's error text>".
const char* FileWriteStepName(FileWriteStep step);
std::string DescribeFileWriteError(const FileWriteError& error);

// Writes a new file or replaces an old one as a whole, durably: the data
// goes to a temporary file in the same folder, which is flushed to the disk
// (fsync), closed and renamed over the path; then the folder is flushed so
// the new name survives a power loss. A failure up to and including the
// rename leaves the old file as it was and removes the temporary one. A
// failure to flush the folder comes after the rename: the new file is in
// place but may not outlive a power loss, and the write reports failure.
// The folder must exist. `error` (may be null) gets the failing step.
bool WriteFileBytes(std::string_view path, const void* data, size_t size, FileWriteError* error = nullptr);

// The two halves of WriteFileBytes, for writers that stream into the
// temporary file. OpenReplacement makes the temporary file beside `path`
// (its name in *temp) and gives its descriptor, or -1. CommitReplacement
// takes that descriptor (and closes it in every case): when `written` is
// true it flushes the file, renames it over `path` and flushes the folder;
// otherwise, or on any failure before the rename, it removes the temporary
// file and the old one stays as it was.
int OpenReplacement(std::string_view path, std::string* temp, FileWriteError* error = nullptr);

// The temporary files that killed writers of `path` left beside it, which
// OpenReplacement removes before it makes its own: regular files named
// "<name>.tmp-<pid>-<n>" (the name of `path`, decimal pid and counter) in
// the folder of `path`, of a process that no longer runs, or of any other
// process when they were last written more than kStaleReplacementAgeNs ago
// (its pid may have been reused). This process's own are never touched;
// nothing else in the folder is looked at twice. The count removed.
inline constexpr int64_t kStaleReplacementAgeNs = int64_t{3600} * 1000000000;
int RemoveStaleReplacements(std::string_view path);
bool CommitReplacement(int fd, const std::string& temp, std::string_view path, bool written,
                       FileWriteError* error = nullptr);

// The system calls the file reads and whole-file writes above make. Tests
// install a table to record the calls' order or to fail one of them; the
// product never sets one, and a null table (or a null entry) means the
// system's own call. The table must outlive its use; set it while no other
// thread reads or writes files.
struct FileSystemCalls {
  int (*open)(const char* path, int flags, unsigned mode) = nullptr;
  long (*read)(int fd, void* buffer, size_t size) = nullptr;
  long (*write)(int fd, const void* buffer, size_t size) = nullptr;
  int (*fsync)(int fd) = nullptr;
  int (*close)(int fd) = nullptr;
  int (*rename)(const char* from, const char* to) = nullptr;
  int (*unlink)(const char* path) = nullptr;
};
void SetFileSystemCalls(const FileSystemCalls* calls);
// The same calls for streams over a descriptor (the engine's file streams),
// so that their opens, reads, writes and closes meet the table too.
int OpenDescriptor(const char* path, int flags, unsigned mode);
long ReadDescriptor(int fd, void* buffer, size_t size);
long WriteDescriptor(int fd, const void* buffer, size_t size);
int CloseDescriptor(int fd);

// The process's working directory; empty when it cannot be read.
std::string GetCurrentDirectory();
// Makes `path` the working directory; false when it cannot be entered.
bool SetCurrentDirectory(std::string_view path);

enum class KnownFolder { Home, Config, Data, Cache, Documents, Temp };
// Config, Data, Cache and Documents follow XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME and XDG_DOCUMENTS_DIR when they hold absolute paths, else
// ~/.config, ~/.local/share, ~/.cache and ~/Documents. Home is $HOME (else
// the account's home); Temp is TMPDIR, else /tmp. Empty when no home folder
// can be found. Never ends with '/' (except the root itself). The folders
// are not created.
std::string GetKnownFolder(KnownFolder folder);

}  // namespace engine::platform
