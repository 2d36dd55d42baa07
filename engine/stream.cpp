/*
 * Implements byte streams over memory and over stdio files, with failures recorded in a sticky
 * state bit. The memory stream copies to and from one buffer and keeps its position within its
 * size. The file stream runs stdio on a cookie that passes reads, writes and closes to the
 * platform layer, and tracks position and size itself, so both count bytes still in the stdio
 * buffer. In replace mode the bytes go to a temporary file, and Close decides, from whether
 * everything before it succeeded, if that file takes the target's place.
 */
#include "engine/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/files.h"
#include "engine/memory.h"
#include "platform/os/files.h"

namespace engine {

namespace {

// Resolves a seek request to an absolute target; false when it overflows.
bool ResolveSeek(int64_t offset, SeekOrigin origin, int64_t position, int64_t size,
                 int64_t* target) {
  // With a size of 100, offset -10 from the end gives 90, while offset 1 from the end gives 101
  // and is refused. The end itself is a valid target.
  int64_t base = 0;
  switch (origin) {
    case SeekOrigin::Current: base = position; break;
    case SeekOrigin::Begin: base = 0; break;
    case SeekOrigin::End: base = size; break;
    default: return false;
  }
  if (__builtin_add_overflow(base, offset, target)) return false;
  return *target >= 0 && *target <= size;
}

FILE* AsFile(void* file) { return static_cast<FILE*>(file); }

// The stdio stream of a file stream reads, writes and closes through the
// file layer's calls (so a test's table of them sees every one); the
// cookie is the descriptor itself.
int CookieDescriptor(void* cookie) { return static_cast<int>(reinterpret_cast<intptr_t>(cookie)); }
ssize_t CookieRead(void* cookie, char* buffer, size_t size) {
  return platform::ReadDescriptor(CookieDescriptor(cookie), buffer, size);
}
ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
  const long written = platform::WriteDescriptor(CookieDescriptor(cookie), buffer, size);
  // stdio takes 0 as an error too; a short write is retried by it.
  return written < 0 ? -1 : written;
}
// A cookie seek returns 0 for success and hands the new absolute offset back through the pointer.
int CookieSeek(void* cookie, off64_t* offset, int whence) {
  const off64_t at = ::lseek64(CookieDescriptor(cookie), *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}
int CookieClose(void* cookie) { return platform::CloseDescriptor(CookieDescriptor(cookie)); }

// Once this succeeds, closing the stream closes the descriptor through CookieClose. On null the
// descriptor still belongs to the caller.
FILE* OpenDescriptorStream(int fd, const char* mode) {
  const cookie_io_functions_t functions{&CookieRead, &CookieWrite, &CookieSeek, &CookieClose};
  return ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), mode, functions);
}

}  // namespace

ByteStream::~ByteStream() = default;

int64_t ByteStream::Remaining() const {
  const int64_t size = Size();
  if (size < 0) return -1;
  const int64_t left = size - Position();
  return left > 0 ? left : 0;
}

// ---------------------------------------------------------------------------
// MemoryStream

MemoryStream::MemoryStream() : owned_(true) { state_ = StateRead | StateWrite; }

// The const is cast away just to share the data_ field; owned_ being false keeps Write and Append
// from storing through it.
MemoryStream::MemoryStream(const void* data, size_t size)
    : data_(static_cast<uint8_t*>(const_cast<void*>(data))), size_(data ? size : 0), owned_(false) {
  state_ = StateRead;
}

MemoryStream::~MemoryStream() {
  if (owned_) EngineFree(data_);
}

size_t MemoryStream::Read(void* buffer, size_t size) {
  if (!IsReadable()) {
    SetFailed();
    return 0;
  }
  // The position never passes the size, so this cannot wrap. With 10 bytes, position 8 and a
  // request for 5, 2 are copied.
  const size_t left = size_ - position_;
  const size_t count = size < left ? size : left;
  if (count > 0) {
    std::memcpy(buffer, data_ + position_, count);
    position_ += count;
  }
  return count;
}

// Never shrinks. Growth may move the buffer, so pointers from Data and View are stale afterwards.
bool MemoryStream::Reserve(size_t capacity) {
  if (!owned_) return false;
  if (capacity <= capacity_) return true;
  void* grown = EngineRealloc(data_, capacity);
  if (!grown) return false;
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = capacity;
  return true;
}

bool MemoryStream::Write(const void* bytes, size_t size) {
  if (!owned_ || !IsWritable()) {
    SetFailed();
    return false;
  }
  if (size == 0) return true;
  size_t end = 0;
  if (__builtin_add_overflow(position_, size, &end)) {
    SetFailed();
    return false;
  }
  if (end > capacity_) {
    // Grow by half again so that a run of small writes stays linear.
    size_t wanted = capacity_ + capacity_ / 2;
    if (wanted < end) wanted = end;
    if (wanted < 64) wanted = 64;
    // A full buffer of 64 that takes 8 more bytes asks for 96 first; if that is refused, exactly
    // 72 is tried before the write fails.
    if (!Reserve(wanted) && !Reserve(end)) {
      SetFailed();
      return false;
    }
  }
  std::memcpy(data_ + position_, bytes, size);
  position_ = end;
  // Overwriting bytes in the middle leaves the size as it is.
  if (end > size_) size_ = end;
  return true;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t target = 0;
  if (!ResolveSeek(offset, origin, Position(), Size(), &target)) {
    SetFailed();
    return -1;
  }
  position_ = static_cast<size_t>(target);
  return target;
}

// An error bit that is set stays set; ClearError is separate.
void MemoryStream::Clear() {
  if (!owned_) return;
  size_ = 0;
  position_ = 0;
}

// ---------------------------------------------------------------------------
// FileStream

FileStream::~FileStream() { Close(); }

bool FileStream::Open(const char* path, int mode, int bufferSize) {
  return OpenOnPath(path ? std::string_view(path) : std::string_view(), mode, bufferSize);
}

bool FileStream::OpenOnPath(std::string_view path, int mode, int bufferSize) {
  Close();
  state_ = 0;
  // An embedded zero would cut the path short in the system calls and open a different file.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;

  int flags = O_CLOEXEC;
  const char* stdioMode = nullptr;
  uint8_t state = 0;
  switch (mode) {
    case ModeRead:
      flags |= O_RDONLY;
      stdioMode = "rb";
      state = StateRead;
      break;
    case ModeWrite:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      stdioMode = "wb";
      state = StateWrite;
      break;
    case ModeReadWrite:
      flags |= O_RDWR;
      stdioMode = "r+b";
      state = StateRead | StateUpdate;
      break;
    // No open flags here: OpenReplacement opens the temporary file.
    case ModeReplace:
      stdioMode = "wb";
      state = StateWrite;
      break;
    default:
      return false;
  }

  const std::string zeroTerminated(path);
  // Only regular files: a folder cannot be read as bytes, and opening a pipe
  // or a device could block or act on hardware.
  struct stat existing {};
  if (::stat(zeroTerminated.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return false;
  int fd = -1;
  if (mode == ModeReplace) {
    platform::FileWriteError error;
    replaceFd_ = platform::OpenReplacement(path, &tempPath_, &error);
    if (replaceFd_ < 0) {
      ReportFileWriteFailure(path, platform::DescribeFileWriteError(error));
      return false;
    }
    targetPath_ = zeroTerminated;
    // fclose closes the descriptor it works on, but CommitReplacement needs one afterwards, so
    // stdio gets a duplicate.
    fd = ::fcntl(replaceFd_, F_DUPFD_CLOEXEC, 0);
  } else {
    fd = platform::OpenDescriptor(zeroTerminated.c_str(), flags, 0666);
  }
  struct stat info {};
  // The path may have come to name something else since the stat above, so the opened descriptor
  // is checked too. This fstat also supplies the starting size.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) platform::CloseDescriptor(fd);
    DropReplacement();
    return false;
  }
  FILE* file = OpenDescriptorStream(fd, stdioMode);
  if (!file) {
    platform::CloseDescriptor(fd);
    DropReplacement();
    return false;
  }
  // setvbuf has to come before the first read or write on the stream. If the buffer cannot be
  // allocated, stdio keeps its default one.
  if (bufferSize == 0) {
    std::setvbuf(file, nullptr, _IONBF, 0);
  } else if (bufferSize > 0) {
    buffer_ = static_cast<char*>(EngineAlloc(static_cast<size_t>(bufferSize)));
    if (buffer_) std::setvbuf(file, buffer_, _IOFBF, static_cast<size_t>(bufferSize));
  }

  file_ = file;
  position_ = 0;
  size_ = static_cast<int64_t>(info.st_size);
  lastOp_ = LastOp::None;
  state_ = state;
  return true;
}

bool FileStream::Close() {
  if (!file_) {
    state_ = 0;
    return true;
  }
  bool ok = !IsFailed();
  // fclose writes out what is still buffered, so a full disk may show up here for the first time.
  if (std::fclose(AsFile(file_)) != 0) ok = false;
  file_ = nullptr;
  if (replaceFd_ >= 0) {
    platform::FileWriteError error;
    // With `ok` false this call drops the temporary file instead of renaming it, and the failure
    // is not reported a second time.
    if (!platform::CommitReplacement(replaceFd_, tempPath_, targetPath_, ok, &error)) {
      if (ok) ReportFileWriteFailure(targetPath_, platform::DescribeFileWriteError(error));
      ok = false;
    }
    replaceFd_ = -1;
    tempPath_.clear();
    targetPath_.clear();
  }
  // Freed after fclose, which still flushes from this buffer.
  EngineFree(buffer_);
  buffer_ = nullptr;
  position_ = 0;
  size_ = 0;
  lastOp_ = LastOp::None;
  state_ = 0;
  return ok;
}

void FileStream::DropReplacement() {
  if (replaceFd_ >= 0) platform::CommitReplacement(replaceFd_, tempPath_, targetPath_, false);
  replaceFd_ = -1;
  tempPath_.clear();
  targetPath_.clear();
}

// Seeks to where the stream already stands, just to satisfy stdio: after reading 4 bytes, a write
// first seeks to 4. If the seek fails, lastOp_ is unchanged and the next call tries again.
bool FileStream::PrepareFor(LastOp op) {
  if (lastOp_ != LastOp::None && lastOp_ != op) {
    if (::fseeko(AsFile(file_), static_cast<off_t>(position_), SEEK_SET) != 0) {
      SetFailed();
      return false;
    }
  }
  lastOp_ = op;
  return true;
}

size_t FileStream::Read(void* buffer, size_t size) {
  if (!file_ || !IsReadable()) {
    SetFailed();
    return 0;
  }
  if (size == 0 || !PrepareFor(LastOp::Read)) return 0;
  const size_t count = std::fread(buffer, 1, size, AsFile(file_));
  position_ += static_cast<int64_t>(count);
  // A short read at the end of the file is no failure. The stdio error flag is cleared because
  // StateError now carries it, and a left-over flag would fail later short reads.
  if (count < size && std::ferror(AsFile(file_))) {
    std::clearerr(AsFile(file_));
    SetFailed();
  }
  return count;
}

// At size 100, writing 10 bytes at position 95 makes the size 105; at position 20 it stays 100.
void FileStream::AfterWrite(int64_t count) {
  position_ += count;
  if (position_ > size_) size_ = position_;
}

bool FileStream::Write(const void* bytes, size_t size) {
  if (!file_ || !IsWritable()) {
    SetFailed();
    return false;
  }
  if (size == 0) return true;
  if (!PrepareFor(LastOp::Write)) return false;
  const size_t count = std::fwrite(bytes, 1, size, AsFile(file_));
  // Bytes that did get through are counted even when the write as a whole fails.
  AfterWrite(static_cast<int64_t>(count));
  if (count != size) {
    std::clearerr(AsFile(file_));
    SetFailed();
    return false;
  }
  return true;
}

bool FileStream::WriteBytes(const void* bytes, size_t elementSize, size_t count) {
  size_t total = 0;
  // A wrapped product would write too few bytes and still report success.
  if (__builtin_mul_overflow(elementSize, count, &total)) {
    SetFailed();
    return false;
  }
  return Write(bytes, total);
}

bool FileStream::Printf(const char* format, ...) {
  if (!file_ || !IsWritable()) {
    SetFailed();
    return false;
  }
  if (!PrepareFor(LastOp::Write)) return false;
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(AsFile(file_), format, args);
  va_end(args);
  if (written < 0) {
    // The count of bytes that did reach the file is unknown; find out where
    // the file really stands so that later positions stay true.
    std::clearerr(AsFile(file_));
    const off_t at = ::ftello(AsFile(file_));
    if (at >= 0) {
      position_ = static_cast<int64_t>(at);
      if (position_ > size_) size_ = position_;
    }
    SetFailed();
    return false;
  }
  AfterWrite(written);
  return true;
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t target = 0;
  if (!file_ || !ResolveSeek(offset, origin, position_, size_, &target)) {
    SetFailed();
    return -1;
  }
  if (::fseeko(AsFile(file_), static_cast<off_t>(target), SEEK_SET) != 0) {
    SetFailed();
    return -1;
  }
  position_ = target;
  // The seek just done allows either a read or a write next.
  lastOp_ = LastOp::None;
  return target;
}

bool FileStream::Flush() {
  if (!file_) return false;
  if (std::fflush(AsFile(file_)) != 0) {
    std::clearerr(AsFile(file_));
    SetFailed();
  }
  // An earlier failure makes this false even when the flush itself worked.
  return !IsFailed();
}

}  // namespace engine
