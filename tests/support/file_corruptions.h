#pragma once
// The ways a file the run reads can be damaged, for table tests of its
// readers: each puts a damaged form of a good file's bytes (or something
// that is not a file) at a path. A file the reader may not open is denied
// through the file layer, since a test run as root reads past any mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "platform/os/files.h"

namespace engine::testing {

enum class Corruption { Truncated, BytesFlipped, Random, Empty, Garbage50MB, Folder, NoPermission };

inline constexpr Corruption AllCorruptions[] = {Corruption::Truncated, Corruption::BytesFlipped,
                                                Corruption::Random,    Corruption::Empty,
                                                Corruption::Garbage50MB, Corruption::Folder,
                                                Corruption::NoPermission};

inline const char* CorruptionName(Corruption kind) {
  switch (kind) {
    case Corruption::Truncated: return "truncated";
    case Corruption::BytesFlipped: return "bytes flipped";
    case Corruption::Random: return "random";
    case Corruption::Empty: return "empty";
    case Corruption::Garbage50MB: return "50 MB of garbage";
    case Corruption::Folder: return "a folder in its place";
    case Corruption::NoPermission: return "no permission";
  }
  return "?";
}

// Opens of one path fail with EACCES while alive.
class DeniedPath {
 public:
  explicit DeniedPath(std::string path) : path_(std::move(path)) {
    active_ = this;
    calls_.open = &OnOpen;
    platform::SetFileSystemCalls(&calls_);
  }
  ~DeniedPath() {
    platform::SetFileSystemCalls(nullptr);
    active_ = nullptr;
  }
  DeniedPath(const DeniedPath&) = delete;
  DeniedPath& operator=(const DeniedPath&) = delete;

 private:
  static int OnOpen(const char* path, int flags, unsigned mode) {
    if (active_ != nullptr && active_->path_ == path) {
      errno = EACCES;
      return -1;
    }
    return ::open(path, flags, static_cast<mode_t>(mode));
  }
  static inline DeniedPath* active_ = nullptr;
  std::string path_;
  platform::FileSystemCalls calls_;
};

// Runs the reader on a file damaged as `kind`, denying its opens for
// NoPermission.
template <class Read>
auto ReadDamaged(Corruption kind, const std::string& path, Read&& read) {
  if (kind != Corruption::NoPermission) return read();
  DeniedPath denied(path);
  return read();
}

// Whether an error (level 5 or 6) was logged whose text holds `name`.
inline bool LoggedErrorNaming(const LogCapture& capture, const std::string& name) {
  for (const LogEntry& entry : capture.Entries()) {
    if (entry.level >= 5 && entry.text.find(name) != std::string::npos) return true;
  }
  return false;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts the damaged form of `good` at `path` (replacing what is there).
// Flipped bytes are inverted three quarters into the file, where its data is,
// not in a leading comment. NoPermission writes the good bytes; hold a
// DeniedPath while the reader runs.
inline void PutCorruption(const std::string& path, const std::vector<uint8_t>& good, Corruption kind,
                          uint32_t seed = 1) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes;
  switch (kind) {
    case Corruption::Truncated:
      bytes.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
      break;
    case Corruption::BytesFlipped:
      bytes = good;
      for (size_t i = bytes.size() * 3 / 4; i < bytes.size() && i < bytes.size() * 3 / 4 + 8; ++i) bytes[i] ^= 0xff;
      break;
    case Corruption::Random:
      bytes.resize(good.size());
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      break;
    case Corruption::Empty:
      break;
    case Corruption::Garbage50MB:
      bytes.resize(50u << 20);
      for (size_t i = 0; i < bytes.size(); i += 4) {
        const uint32_t word = random();
        std::memcpy(bytes.data() + i, &word, 4);
      }
      break;
    case Corruption::Folder:
      std::filesystem::create_directories(path);
      return;
    case Corruption::NoPermission:
      bytes = good;
      break;
  }
  WriteBytes(path, bytes);
}

}  // namespace engine::testing
