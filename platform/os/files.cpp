/*
 * Wraps POSIX file calls so that bad paths and system errors come back as plain results.
 * Path-taking calls turn a string_view into a terminated string first, mostly through ToPath, and
 * go no further when that fails. Whole-file reads and writes reach the system through the Call
 * wrappers, which consult one shared table pointer; status, listing and folder calls go to the
 * system directly. A durable write runs OpenReplacement, then the writes, then CommitReplacement,
 * in that order, and the first failing step is carried along in a FileWriteError.
 */
#include "platform/os/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <signal.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace engine::platform {

namespace {

// A zero-terminated copy of a path; false for empty paths and paths with
// zero bytes inside.
bool ToPath(std::string_view path, std::string* out) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  // The copy may allocate, so running out of memory is turned into the same false as a bad path.
  try {
    out->assign(path.data(), path.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool StatPath(std::string_view path, struct stat* st) {
  std::string p;
  return ToPath(path, &p) && stat(p.c_str(), st) == 0;
}

// The size check keeps the root: "/a//" becomes "/a", while "//" shrinks to "/" and stays there.
std::string StripTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An XDG variable counts only when it holds an absolute path.
bool ReadAbsoluteVariable(const char* name, std::string* out) {
  // An unset, empty or relative value is refused, and *out is then left as it was. An empty value
  // fails the second test because its first character is the terminator.
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return false;
  *out = StripTrailingSeparators(value);
  return true;
}

// HOME wins when it is absolute; otherwise the account database is asked for the current user. The
// result is empty when neither gives an absolute path.
std::string HomeFolder() {
  std::string home;
  if (ReadAbsoluteVariable("HOME", &home)) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 for "no fixed limit", in which case a 16384-byte buffer is used.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry;
  passwd* result = nullptr;
  // getpwuid_r can return 0 and still leave `result` null when the user has no entry, so both are
  // tested. pw_dir points into `buffer`, so it has to be copied into a string before this function
  // returns.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && result->pw_dir[0] == '/') {
    return StripTrailingSeparators(result->pw_dir);
  }
  return std::string();
}

// Only the pointer is kept, not a copy of the table. The release store in SetFileSystemCalls pairs
// with the acquire loads below, so a thread that sees the pointer also sees the entries filled in
// before it was set.
std::atomic<const FileSystemCalls*> gCalls{nullptr};

// This and the wrappers below load the pointer once, so the null test and the call use the same
// table. Callers read errno after a failure, so a table's function has to set it as the system's
// would.
int CallOpen(const char* path, int flags, unsigned mode) {
  const FileSystemCalls* c = gCalls.load(std::memory_order_acquire);
  return c && c->open ? c->open(path, flags, mode) : ::open(path, flags, static_cast<mode_t>(mode));
}
ssize_t CallRead(int fd, void* buffer, size_t size) {
  const FileSystemCalls* c = gCalls.load(std::memory_order_acquire);
  return c && c->read ? static_cast<ssize_t>(c->read(fd, buffer, size)) : ::read(fd, buffer, size);
}
ssize_t CallWrite(int fd, const void* buffer, size_t size) {
  const FileSystemCalls* c = gCalls.load(std::memory_order_acquire);
  return c && c->write ? static_cast<ssize_t>(c->write(fd, buffer, size)) : ::write(fd, buffer, size);
}
int CallFsync(int fd) {
  const FileSystemCalls* c = gCalls.load(std::memory_order_acquire);
  return c && c->fsync ? c->fsync(fd) : ::fsync(fd);
}
int CallClose(int fd) {
  const FileSystemCalls* c = gCalls.load(std::memory_order_acquire);
  return c && c->close ? c->close(fd) : ::close(fd);
}
int CallRename(const char* from, const char* to) {
  const FileSystemCalls* c = gCalls.load(std::memory_order_acquire);
  return c && c->rename ? c->rename(from, to) : ::rename(from, to);
}
int CallUnlink(const char* path) {
  const FileSystemCalls* c = gCalls.load(std::memory_order_acquire);
  return c && c->unlink ? c->unlink(path) : ::unlink(path);
}

// Flushes the folder that holds `path`, so a rename inside it is on the
// disk. Folders on file systems that cannot flush them (EINVAL) count as
// flushed: there is nothing more the program can do.
bool SyncFolderOf(const std::string& path, int* code) {
  // The folder is the text before the last slash: "a.txt" gives ".", "/a.txt" gives "/" and
  // "/d/a.txt" gives "/d".
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                         : path.substr(0, slash);
  const int fd = CallOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    *code = errno;
    return false;
  }
  bool ok = true;
  // errno is saved before the close below, which could overwrite it.
  if (CallFsync(fd) != 0 && errno != EINVAL) {
    *code = errno;
    ok = false;
  }
  CallClose(fd);
  return ok;
}

// An empty home stays empty, since adding the relative part would produce a path under the working
// directory. For a home of "/" no second slash is added, so ".config" gives "/.config".
std::string UnderHome(const char* relative) {
  std::string home = HomeFolder();
  if (home.empty()) return home;
  if (home != "/") home += '/';
  home += relative;
  return home;
}

}  // namespace

// `out` may be null. When the lookup fails it receives the default values, so nothing from an
// earlier call remains in it.
bool GetFileStatus(std::string_view path, FileStatus* out) {
  FileStatus status;
  struct stat st;
  if (StatPath(path, &st)) {
    status.exists = true;
    status.isDirectory = S_ISDIR(st.st_mode);
    status.isRegularFile = S_ISREG(st.st_mode);
    status.size = status.isDirectory ? 0 : static_cast<int64_t>(st.st_size);
    // Seconds are widened to 64 bits before the multiplication; 1 s and 500000000 ns become
    // 1500000000.
    status.modifiedTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  if (out) *out = status;
  return status.exists;
}

bool PathExists(std::string_view path) {
  struct stat st;
  return StatPath(path, &st);
}

bool IsDirectory(std::string_view path) {
  struct stat st;
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(std::string_view path) {
  struct stat st;
  return StatPath(path, &st) && S_ISREG(st.st_mode);
}

bool CreateDirectory(std::string_view path) {
  std::string p;
  if (!ToPath(path, &p)) return false;
  if (mkdir(p.c_str(), 0777) == 0) return true;
  // EEXIST is also reported when a file holds the name, so the type is checked as well. errno is
  // tested first because IsDirectory makes a system call of its own.
  return errno == EEXIST && IsDirectory(path);
}

bool CreateDirectories(std::string_view path) {
  std::string p;
  if (!ToPath(path, &p)) return false;
  p = StripTrailingSeparators(p);
  if (IsDirectory(p)) return true;
  // Create each level from the top; levels that exist are passed over.
  for (size_t i = 1; i <= p.size(); ++i) {
    // A level ends at a separator or at the end of the text. For "a/b//c" the levels are "a",
    // "a/b" and "a/b//c"; i = 4 falls between the two slashes and is skipped below.
    if (i != p.size() && p[i] != '/') continue;
    if (p[i - 1] == '/') continue;  // doubled separators
    std::string level = p.substr(0, i);
    if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  // EEXIST was accepted above without looking at what exists, so this last check is what rejects a
  // file sitting at the final name.
  return IsDirectory(p);
}

bool RemoveFile(std::string_view path) {
  std::string p;
  if (!ToPath(path, &p)) return false;
  struct stat st;
  // lstat looks at the link itself, so a link that points at a directory can be removed while a
  // real directory is refused.
  if (lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(p.c_str()) == 0;
}

bool RemoveDirectory(std::string_view path) {
  std::string p;
  return ToPath(path, &p) && rmdir(p.c_str()) == 0;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern.empty()) return true;
  if (name.find('\0') != std::string_view::npos || pattern.find('\0') != std::string_view::npos) return false;
  std::string n(name), p(pattern);
  // With no flags set, '*' and '?' also match a '/' and a leading dot, so "*" matches hidden names
  // too.
  return fnmatch(p.c_str(), n.c_str(), 0) == 0;
}

bool ListDirectory(std::string_view folder, std::string_view pattern, uint32_t flags,
                   std::vector<std::string>* names) {
  if (!names) return false;
  names->clear();
  std::string dirPath;
  if (!ToPath(folder, &dirPath)) return false;
  if (pattern.find('\0') != std::string_view::npos) return false;
  std::string patternText(pattern);
  DIR* dir = opendir(dirPath.c_str());
  if (!dir) return false;
  // The descriptor belongs to `dir` and is closed by closedir. It lets each entry be examined by
  // its bare name, without building a full path.
  const int dirFd = dirfd(dir);
  try {
    while (dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (!patternText.empty() && fnmatch(patternText.c_str(), name, 0) != 0) continue;
      struct stat st;
      const bool noLinks = (flags & ListNoLinks) != 0;
      if (fstatat(dirFd, name, &st, noLinks ? AT_SYMLINK_NOFOLLOW : 0) != 0) continue;  // dangling link or gone
      if (noLinks && S_ISLNK(st.st_mode)) continue;
      const bool isDir = S_ISDIR(st.st_mode);
      // Whatever is not a directory counts as a file here, including pipes and sockets. With flags
      // 5 (ListFiles and ListNoLinks) directories and links are both left out.
      if (isDir ? !(flags & ListDirectories) : !(flags & ListFiles)) continue;
      names->emplace_back(name);
    }
  } catch (const std::bad_alloc&) {
    closedir(dir);
    names->clear();
    return false;
  }
  closedir(dir);
  // readdir gives no particular order, so the sort is what makes the result repeatable.
  std::sort(names->begin(), names->end());
  return true;
}

bool ReadFileBytes(std::string_view path, std::vector<uint8_t>* out) {
  if (!out) return false;
  out->clear();
  std::string p;
  if (!ToPath(path, &p)) return false;
  int fd = CallOpen(p.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st;
  // Opening a directory read-only succeeds, so directories have to be turned away here rather than
  // by the open.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    CallClose(fd);
    return false;
  }
  bool ok = true;
  try {
    // The size is a hint only: files may change while they are read, and
    // some (pipes, /proc) report 0.
    size_t used = 0;
    // The extra byte leaves room for the read that finds the end: a 100-byte file gets 101 bytes,
    // the first read fills 100 and the next asks for 1 and gets 0, with no growth.
    size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
    out->resize(capacity);
    for (;;) {
      // Growing before the read means it never asks for 0 bytes; such a read would return 0 and be
      // taken for the end of the file.
      if (used == out->size()) out->resize(out->size() * 2);
      ssize_t n = CallRead(fd, out->data() + used, out->size() - used);
      if (n < 0) {
        // A signal interrupted the read before it delivered anything, so the same read is tried
        // again.
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    out->resize(ok ? used : 0);
  } catch (const std::exception&) {  // bad_alloc or length_error for absurd sizes
    ok = false;
    out->clear();
  }
  CallClose(fd);
  return ok;
}

void SetFileSystemCalls(const FileSystemCalls* calls) { gCalls.store(calls, std::memory_order_release); }

int OpenDescriptor(const char* path, int flags, unsigned mode) { return CallOpen(path, flags, mode); }
long ReadDescriptor(int fd, void* buffer, size_t size) { return static_cast<long>(CallRead(fd, buffer, size)); }
long WriteDescriptor(int fd, const void* buffer, size_t size) { return static_cast<long>(CallWrite(fd, buffer, size)); }
int CloseDescriptor(int fd) { return CallClose(fd); }

const char* FileWriteStepName(FileWriteStep step) {
  switch (step) {
    case FileWriteStep::None: return "none";
    case FileWriteStep::Path: return "path";
    case FileWriteStep::Open: return "open";
    case FileWriteStep::Write: return "write";
    case FileWriteStep::Sync: return "sync";
    case FileWriteStep::Close: return "close";
    case FileWriteStep::Rename: return "rename";
    case FileWriteStep::SyncFolder: return "folder sync";
  }
  // Reached only for a value outside the enumeration, such as a cast number.
  return "none";
}

std::string DescribeFileWriteError(const FileWriteError& error) {
  std::string text = FileWriteStepName(error.step);
  text += ": ";
  // A zero code has no system text: a failed write then reads "write: short write", and a bad path
  // reads "path: refused".
  text += error.code != 0 ? std::strerror(error.code) : (error.step == FileWriteStep::Write ? "short write" : "refused");
  return text;
}

namespace {

// The pid of a "<name>.tmp-<pid>-<n>" entry, or -1 for any other name.
long ReplacementPid(std::string_view entry, std::string_view name) {
  constexpr std::string_view kMark = ".tmp-";
  // The length is compared first, so the substr calls cannot start past the end of the entry and
  // throw.
  if (entry.size() <= name.size() + kMark.size() || entry.substr(0, name.size()) != name ||
      entry.substr(name.size(), kMark.size()) != kMark)
    return -1;
  const std::string_view rest = entry.substr(name.size() + kMark.size());
  const size_t dash = rest.find('-');
  // Both numbers must be present and the pid may have at most 9 digits, so the sum below stays
  // within a 32-bit long. For the name "a.txt", the entry "a.txt.tmp-123-0" leaves "123-0" and
  // yields 123.
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == rest.size()) return -1;
  long pid = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i == dash) continue;
    if (rest[i] < '0' || rest[i] > '9') return -1;
    if (i < dash) pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

}  // namespace

int RemoveStaleReplacements(std::string_view path) {
  int removed = 0;
  DIR* dir = nullptr;
  try {
    std::string p;
    // back() may be called because ToPath has already refused an empty path.
    if (!ToPath(path, &p) || p.back() == '/') return 0;
    const size_t slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                           : p.substr(0, slash);
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    struct timespec now {};
    // The wall clock is used because file modification times are measured on it too.
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    const long self = static_cast<long>(getpid());
    while (const dirent* entry = readdir(dir)) {
      const long pid = ReplacementPid(entry->d_name, name);
      // This drops names that did not match (-1) as well as a pid of 0. kill gives both values a
      // special meaning, addressing groups of processes, so they must not reach it.
      if (pid <= 0 || pid == self) continue;
      const std::string candidate = folder + "/" + entry->d_name;
      struct stat st;
      // Not followed: a link of that name is left alone, as is a folder.
      if (lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const int64_t modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      // Signal 0 delivers nothing and only tests whether the process exists. ESRCH alone means it
      // is gone; EPERM means it runs under another user.
      const bool gone = pid > INT32_MAX || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
      // A dead writer's file goes at any age. A file whose pid is in use goes only after the age
      // limit, for example at 3601 seconds but not at 3600.
      if (!gone && nowNs - modifiedNs <= kStaleReplacementAgeNs) continue;
      if (CallUnlink(candidate.c_str()) == 0) ++removed;
    }
  } catch (const std::bad_alloc&) {
    // Cleaning up is a courtesy: the write goes on without it.
  }
  // Closed on both ways out: a path that ran out of memory mid-folder
  // would otherwise keep the folder open for the rest of the run.
  if (dir != nullptr) closedir(dir);
  return removed;
}

int OpenReplacement(std::string_view path, std::string* temp, FileWriteError* error) {
  if (error) *error = FileWriteError();
  auto fail = [&](FileWriteStep step, int code) {
    if (error) *error = FileWriteError{step, code};
    return -1;
  };
  std::string p;
  if (!temp || !ToPath(path, &p) || p.back() == '/') return fail(FileWriteStep::Path, 0);
  // This process's own pid is skipped there, so replacements being written by its other threads
  // survive the cleanup.
  RemoveStaleReplacements(p);
  // Shared by all threads, so two writers of the same path get different names. Relaxed order is
  // enough, since only the uniqueness of the number matters.
  static std::atomic<uint32_t> counter{0};
  try {
    *temp = p + ".tmp-" + std::to_string(getpid()) + "-" +
            std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  } catch (const std::bad_alloc&) {
    return fail(FileWriteStep::Path, ENOMEM);
  }
  // O_EXCL makes the open fail if the name exists, even as a link, so another writer's data is not
  // overwritten. The umask narrows 0666. The caller owns the descriptor from here and hands it to
  // CommitReplacement.
  const int fd = CallOpen(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(FileWriteStep::Open, errno);
  return fd;
}

bool CommitReplacement(int fd, const std::string& temp, std::string_view path, bool written, FileWriteError* error) {
  FileWriteError failed;
  if (!written) failed.step = FileWriteStep::Write;
  // Each step runs only when the ones before it succeeded; the first
  // failure is the one reported.
  if (failed.step == FileWriteStep::None && CallFsync(fd) != 0) failed = {FileWriteStep::Sync, errno};
  // The close comes first in the condition so that it runs even after an earlier failure; its own
  // error counts only when nothing failed before it.
  if (CallClose(fd) != 0 && failed.step == FileWriteStep::None) failed = {FileWriteStep::Close, errno};
  std::string p;
  // The path is checked after the close, so a bad path does not leave the descriptor open.
  if (failed.step == FileWriteStep::None && !ToPath(path, &p)) failed = {FileWriteStep::Path, 0};
  if (failed.step == FileWriteStep::None && CallRename(temp.c_str(), p.c_str()) != 0) {
    failed = {FileWriteStep::Rename, errno};
  }
  if (failed.step != FileWriteStep::None) {
    CallUnlink(temp.c_str());
  } else if (int code = 0; !SyncFolderOf(p, &code)) {
    // The temporary name is already gone after the rename, so there is nothing left to remove in
    // this case.
    failed = {FileWriteStep::SyncFolder, code};
  }
  // A caller's own write failure was reported by the caller already.
  if (error && (written || failed.step != FileWriteStep::Write)) *error = failed;
  return failed.step == FileWriteStep::None;
}

bool WriteFileBytes(std::string_view path, const void* data, size_t size, FileWriteError* error) {
  FileWriteError failed;
  // Null data is accepted with size 0 and writes an empty file.
  if (size && !data) {
    if (error) *error = FileWriteError{FileWriteStep::Path, 0};
    return false;
  }
  std::string temp;
  const int fd = OpenReplacement(path, &temp, &failed);
  if (fd < 0) {
    if (error) *error = failed;
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    // A write may take fewer bytes than asked, so the loop goes on from `done` until everything is
    // out.
    ssize_t n = CallWrite(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes while some remain is treated as a failure with code 0; retrying it could
    // loop for ever.
    if (n <= 0) {
      failed = {FileWriteStep::Write, n < 0 ? errno : 0};
      break;
    }
    done += static_cast<size_t>(n);
  }
  const bool written = failed.step == FileWriteStep::None;
  // The result is read from `failed` instead of the return value. After a failed write
  // CommitReplacement leaves `failed` alone, so the step and error number recorded in the loop
  // survive.
  CommitReplacement(fd, temp, path, written, &failed);
  if (error) *error = failed;
  return failed.step == FileWriteStep::None;
}

std::string GetCurrentDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
    // Only ERANGE means the buffer was too small. It doubles from 256 bytes, and the last attempt
    // is made with 2 MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

// The working directory belongs to the whole process, so relative paths used by other threads
// change their meaning too.
bool SetCurrentDirectory(std::string_view path) {
  const std::string text(path);
  return !text.empty() && text.find('\0') == std::string::npos && chdir(text.c_str()) == 0;
}

std::string GetKnownFolder(KnownFolder folder) {
  std::string path;
  switch (folder) {
    case KnownFolder::Home:
      return HomeFolder();
    case KnownFolder::Config:
      return ReadAbsoluteVariable("XDG_CONFIG_HOME", &path) ? path : UnderHome(".config");
    case KnownFolder::Data:
      return ReadAbsoluteVariable("XDG_DATA_HOME", &path) ? path : UnderHome(".local/share");
    case KnownFolder::Cache:
      return ReadAbsoluteVariable("XDG_CACHE_HOME", &path) ? path : UnderHome(".cache");
    case KnownFolder::Documents:
      return ReadAbsoluteVariable("XDG_DOCUMENTS_DIR", &path) ? path : UnderHome("Documents");
    case KnownFolder::Temp:
      return ReadAbsoluteVariable("TMPDIR", &path) ? path : std::string("/tmp");
  }
  return path;
}

}  // namespace engine::platform
