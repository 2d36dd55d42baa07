#pragma once
// Byte streams: the abstract ByteStream, a memory stream (a growable buffer
// of its own, or a read-only view over the caller's bytes) and a file stream
// over stdio.
//
// Every stream carries a state byte:
//   bit 0 (StateRead)   open for reading
//   bit 1 (StateWrite)  open for writing new contents (the file is created or
//                       emptied; a memory stream owns its buffer)
//   bit 2 (StateUpdate) open for writing into existing contents (a file
//                       opened for reading and writing keeps what it held)
//   bit 4 (StateError)  an operation failed; stays set until ClearError
// so "open for writing" means bit 1 or bit 2. A closed file stream has state 0.
//
// Positions and sizes are byte offsets from the start of the stream. Seek
// origins keep the engine's numbering: 0 from the current position, 1 from
// the start, 2 from the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace engine {

enum class SeekOrigin : int { Current = 0, Begin = 1, End = 2 };

class ByteStream {
 public:
  static constexpr uint8_t StateRead = 0x01;
  static constexpr uint8_t StateWrite = 0x02;
  static constexpr uint8_t StateUpdate = 0x04;
  static constexpr uint8_t StateError = 0x10;
  static constexpr uint8_t StateWritable = StateWrite | StateUpdate;

  ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
  virtual ~ByteStream();

  // Copies up to `size` bytes from the current position; returns the number
  // copied. Fewer than asked at the end of the data is not a failure; a read
  // from a stream that is not readable, or an I/O error, sets StateError.
  virtual size_t Read(void* buffer, size_t size) = 0;
  // Writes all `size` bytes at the current position (growing the stream when
  // it passes the end). False, with StateError set, when not every byte could
  // be written or the stream is not open for writing.
  virtual bool Write(const void* bytes, size_t size) = 0;
  virtual int64_t Position() const = 0;
  // Moves to a position in [0, Size()]; returns the new position, or -1 (with
  // StateError set and the position unchanged) when the target is outside.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin = SeekOrigin::Begin) = 0;
  // Bytes in the stream; -1 when unknown.
  virtual int64_t Size() const = 0;
  // Hands buffered bytes on to the device; false when that fails.
  virtual bool Flush() { return !IsFailed(); }

  uint8_t GetState() const { return state_; }
  bool IsReadable() const { return (state_ & StateRead) != 0; }
  bool IsWritable() const { return (state_ & StateWritable) != 0; }
  bool IsFailed() const { return (state_ & StateError) != 0; }
  void ClearError() { state_ = static_cast<uint8_t>(state_ & ~StateError); }
  // Size() - Position(), or -1 when the size is unknown.
  int64_t Remaining() const;

 protected:
  void SetFailed() { state_ |= StateError; }

  uint8_t state_ = 0;
};

class MemoryStream final : public ByteStream {
 public:
  // An empty stream that owns a growable buffer; readable and writable.
  MemoryStream();
  // A read-only view over `size` bytes that the caller keeps alive.
  MemoryStream(const void* data, size_t size);
  ~MemoryStream() override;

  size_t Read(void* buffer, size_t size) override;
  bool Write(const void* bytes, size_t size) override;
  int64_t Position() const override { return static_cast<int64_t>(position_); }
  int64_t Seek(int64_t offset, SeekOrigin origin = SeekOrigin::Begin) override;
  int64_t Size() const override { return static_cast<int64_t>(size_); }

  const uint8_t* Data() const { return data_; }
  size_t ByteSize() const { return size_; }
  // Copies exactly `size` bytes and moves past them; false (nothing read,
  // no state changed) when fewer are left or the stream is not readable.
  bool ReadExact(void* buffer, size_t size) {
    if (!IsReadable() || size_ - position_ < size) return false;
    if (size > 0) std::memcpy(buffer, data_ + position_, size);
    position_ += size;
    return true;
  }
  std::string_view View() const {
    return std::string_view(reinterpret_cast<const char*>(data_), size_);
  }
  // Write for a run of small values: inline while the buffer has room.
  bool Append(const void* bytes, size_t size) {
    if (owned_ && IsWritable() && size != 0 && position_ <= capacity_ && size <= capacity_ - position_) {
      std::memcpy(data_ + position_, bytes, size);
      position_ += size;
      if (position_ > size_) size_ = position_;
      return true;
    }
    return Write(bytes, size);
  }
  // Owned buffer only: size and position become 0, the storage is kept.
  void Clear();
  // Owned buffer only: makes room for `capacity` bytes; false when that fails.
  bool Reserve(size_t capacity);

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t position_ = 0;
  bool owned_ = false;
};

class FileStream final : public ByteStream {
 public:
  // Open modes. Read needs an existing regular file; Write creates the file
  // or empties an existing one; ReadWrite opens an existing file for reading
  // and writing with its contents kept. Replace writes a new file or
  // replaces an old one as a whole: the bytes go to a temporary file beside
  // it, and Close flushes that to the disk and renames it over the path; a
  // failed write or close leaves the old file as it was. Write suits files
  // that grow as they go and are read up to where they stop (recordings).
  static constexpr int ModeRead = 1;
  static constexpr int ModeWrite = 2;
  static constexpr int ModeReadWrite = 3;
  static constexpr int ModeReplace = 16;
  // bufferSize: -1 the default buffer, 0 unbuffered, above 0 that many bytes.
  static constexpr int DefaultBuffer = -1;

  // Constructed closed (state 0).
  FileStream() = default;
  ~FileStream() override;

  // Opens `path` (closing a stream that was open first). False, with the
  // stream closed and state 0, when the path cannot be opened in that mode
  // (a missing file for reading, a folder, a bad mode). Paths are UTF-8.
  bool OpenOnPath(std::string_view path, int mode, int bufferSize = DefaultBuffer);
  bool Open(const char* path, int mode, int bufferSize = DefaultBuffer);
  // Flushes and closes; state becomes 0. False when flushing or closing
  // failed or an earlier operation had failed (the file may not hold what
  // was written). Closing a closed stream does nothing and returns true.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }

  size_t Read(void* buffer, size_t size) override;
  bool Write(const void* bytes, size_t size) override;
  // Writes `count` items of `elementSize` bytes each.
  bool WriteBytes(const void* bytes, size_t elementSize, size_t count = 1);
  // Formatted text at the current position; false when it could not be
  // written completely.
  bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int64_t Position() const override { return position_; }
  int64_t Seek(int64_t offset, SeekOrigin origin = SeekOrigin::Begin) override;
  // The file's size in bytes, including bytes still in the write buffer; -1
  // when closed.
  int64_t Size() const override { return file_ ? size_ : -1; }
  bool Flush() override;

 private:
  enum class LastOp : uint8_t { None, Read, Write };
  // stdio needs a seek between a read and a write on the same stream.
  bool PrepareFor(LastOp op);
  // Removes a replacement's temporary file after a failed open.
  void DropReplacement();
  void AfterWrite(int64_t count);

  void* file_ = nullptr;  // the stdio FILE
  char* buffer_ = nullptr;
  // Replace mode: the temporary file's own descriptor (the stdio stream
  // holds a duplicate), its path and the path it replaces.
  int replaceFd_ = -1;
  std::string tempPath_;
  std::string targetPath_;
  int64_t position_ = 0;
  int64_t size_ = 0;
  LastOp lastOp_ = LastOp::None;
};

}  // namespace engine
