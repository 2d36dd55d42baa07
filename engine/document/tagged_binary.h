#pragma once
// The tagged binary stream: typed values one after another over a
// ByteStream, with no keys, no per-field marks and no padding. What a record
// holds, and in which order, is up to each record's reader and writer; a u32
// word serves as a type word in front of a record, as a tag, or as a count,
// and the reader's word read checks nothing: the caller compares.
//
// Byte layout (every multi-byte value little-endian):
//   u8            1 byte
//   tag, u32      4 bytes
//   i32           4 bytes, two's complement
//   u64, i64      8 bytes
//   float         4 bytes, IEEE-754 single precision bits
//   double        8 bytes, IEEE-754 double precision bits
//   bool          1 byte, 0 or 1 (any other byte is a read error)
//   string        u32 byte count, then the bytes (no terminator, no
//                 encoding check)
//   length        u32
//   bytes         the raw bytes, no count in front
//   chunk         u16 id, u32 body byte count, the body. Id 0xffff (with a
//                 body of 0 bytes) is the end marker after the last chunk.
//
// Errors are sticky: the first failed write or read records a message and
// the stream offset where the failing value starts; every later call does
// nothing and returns false. A failed read leaves its output untouched, so
// a caller may preset it (a tag preset to all ones stays all ones).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/stream.h"

namespace engine {

class EngineString;

class TaggedBinaryWriter {
 public:
  explicit TaggedBinaryWriter(ByteStream& stream) : stream_(&stream), memory_(dynamic_cast<MemoryStream*>(&stream)) {}
  TaggedBinaryWriter(const TaggedBinaryWriter&) = delete;
  TaggedBinaryWriter& operator=(const TaggedBinaryWriter&) = delete;

  // The stream has one of its two write bits set.
  bool IsOpenForWriting() const { return stream_->IsWritable(); }

  bool WriteTag(uint32_t tag);
  bool WriteUInt(uint32_t value);
  bool WriteInt(int32_t value);
  bool WriteUInt8(uint8_t value);
  bool WriteUInt64(uint64_t value);
  bool WriteInt64(int64_t value);
  bool WriteFloat(float value);
  bool WriteDouble(double value);
  bool WriteBool(bool value);
  // Texts longer than 0xffffffff bytes fail.
  bool WriteString(std::string_view text);
  bool WriteBytes(const void* bytes, size_t size);
  // `count` items of `elementSize` bytes, as they lie in memory.
  bool WriteElements(const void* items, size_t elementSize, size_t count);
  // Lengths above 0xffffffff fail.
  bool WriteLength(size_t length);

  // Chunks do not nest. EndChunk seeks back to fill in the body's byte
  // count, so the stream must be seekable.
  bool BeginChunk(uint16_t id);
  bool EndChunk();
  // The end marker after the last chunk.
  bool WriteEndOfChunks();
  // Checks that no chunk is left open and flushes the stream.
  bool Finish();

  bool Failed() const { return failed_; }
  // Refuses what a record writer cannot write faithfully: the writer fails
  // at the current position with the message, as a failed write would.
  // Returns false.
  bool Refuse(const char* message);
  // Empty while nothing has failed.
  std::string_view GetError() const { return std::string_view(error_, errorLength_); }
  // Stream offset of the value whose write failed; -1 while nothing failed.
  int64_t GetErrorOffset() const { return errorOffset_; }
  int64_t Position() const { return stream_->Position(); }
  ByteStream& Stream() const { return *stream_; }

 private:
  bool Put(const void* bytes, size_t size, const char* what);
  // Writes a 4- or 8-byte value little-endian (integers, float, double).
  template <class T>
  bool PutLittle(T value, const char* what);
  bool Fail(int64_t offset, const char* format, ...) __attribute__((format(printf, 3, 4)));

  ByteStream* stream_;
  MemoryStream* memory_;  // the same stream when it is one: its writes go without the stream's virtual calls
  int64_t chunkHeader_ = -1;  // offset of the open chunk's header
  int64_t errorOffset_ = -1;
  bool failed_ = false;
  uint32_t errorLength_ = 0;
  char error_[192] = {};
};

class TaggedBinaryReader {
 public:
  // Longest string ReadString accepts unless told otherwise.
  static constexpr uint32_t DefaultMaxStringLength = 64u << 20;

  // A memory stream is read through its own class, whose calls bind
  // directly (the common case: assets read from a loaded block).
  explicit TaggedBinaryReader(ByteStream& stream) : stream_(&stream), memory_(dynamic_cast<MemoryStream*>(&stream)) {}
  TaggedBinaryReader(const TaggedBinaryReader&) = delete;
  TaggedBinaryReader& operator=(const TaggedBinaryReader&) = delete;

  bool IsOpenForReading() const { return stream_->IsReadable(); }

  // Each reads one value; false when it is not all there (or is malformed).
  // A null output reads and drops the value.
  // Tags, 4-byte integers and floats from a memory stream with the bytes
  // there are read inline (record readers make runs of them); the rest, and
  // every failure with its message, go through the stream.
  bool ReadTag(uint32_t* out) { return TakeWordInline(out) || ReadTagSlow(out); }
  bool ReadUInt(uint32_t* out) { return TakeWordInline(out) || ReadUIntSlow(out); }
  bool ReadInt(int32_t* out) { return TakeWordInline(out) || ReadIntSlow(out); }
  bool ReadUInt8(uint8_t* out);
  bool ReadUInt64(uint64_t* out);
  bool ReadInt64(int64_t* out);
  bool ReadFloat(float* out) { return TakeFloatInline(out) || ReadFloatSlow(out); }
  bool ReadDouble(double* out);
  bool ReadBool(bool* out);
  // A declared length above `maxLength` or past the end of the data fails
  // before any memory is taken for the text.
  bool ReadString(EngineString* out, uint32_t maxLength = DefaultMaxStringLength);
  // The same checks and errors; the text is seen where it lies when the
  // stream is in memory (the view lives as long as the stream's bytes),
  // else it is read into `scratch` and seen there.
  bool ReadStringView(std::string_view* out, EngineString* scratch, uint32_t maxLength = DefaultMaxStringLength);
  bool ReadBytes(void* buffer, size_t size);
  bool ReadElements(void* items, size_t elementSize, size_t count);
  // A u32 length; one above `maxLength` fails. A length may count elements
  // that take no bytes, so it is not held against the bytes left.
  bool ReadLength(uint32_t* out, uint32_t maxLength = UINT32_MAX);
  // The next u32 without moving past it.
  bool PeekTag(uint32_t* out);
  bool Skip(size_t size);

  // Moves to the next chunk, passing over what its reader left of the
  // current one. False at the end marker (AtEndOfChunks, no error) and on
  // errors (a chunk whose reader read past its end, a body longer than the
  // data left, data that ends without the marker).
  bool NextChunk(uint16_t* id);
  bool AtEndOfChunks() const { return atEndOfChunks_; }

  // Bytes left in the stream; -1 when its size is unknown.
  int64_t Remaining() const {
    // A memory stream's answer without the calls through the stream.
    if (memory_ == nullptr) return stream_->Remaining();
    const int64_t left = memory_->Size() - memory_->Position();
    return left > 0 ? left : 0;
  }
  int64_t Position() const { return stream_->Position(); }
  ByteStream& Stream() const { return *stream_; }
  // The stream when it is a memory stream (found once, when the reader was
  // made), else null: a record reader may decode from its bytes in place.
  MemoryStream* Memory() const { return memory_; }

  bool Failed() const { return failed_; }
  // Refuses what a record reader found malformed (a count that cannot be
  // right, nesting too deep): the stream fails at the current position with
  // the message, as a failed read would. Returns false.
  bool Refuse(const char* message);
  std::string_view GetError() const { return std::string_view(error_, errorLength_); }
  // Stream offset where the value whose read failed starts; -1 while
  // nothing failed.
  int64_t GetErrorOffset() const { return errorOffset_; }

 private:
  // A 4-byte little-endian value read where it lies; false, nothing read,
  // when the reader has failed, the stream is not in memory or readable, or
  // fewer bytes are left.
  template <class T>
  bool TakeWordInline(T* out) {
    static_assert(sizeof(T) == 4, "a word");
    uint8_t bytes[4];
    if (failed_ || memory_ == nullptr || !memory_->ReadExact(bytes, 4)) return false;
    const uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    if (out) std::memcpy(out, &bits, 4);
    return true;
  }
  // The same for a float, stored with a float's own store.
  bool TakeFloatInline(float* out) {
    uint32_t bits = 0;
    if (!TakeWordInline(&bits)) return false;
    if (out) *out = std::bit_cast<float>(bits);
    return true;
  }
  bool ReadTagSlow(uint32_t* out);
  bool ReadFloatSlow(float* out);
  bool ReadUIntSlow(uint32_t* out);
  bool ReadIntSlow(int32_t* out);
  bool Take(void* buffer, size_t size, const char* what);
  template <class Source>
  bool TakeFrom(Source& stream, void* buffer, size_t size, const char* what);
  // Reads a little-endian value of T's size (integers, float, double).
  template <class T>
  bool TakeLittle(T* out, const char* what);
  bool Fail(int64_t offset, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A string's length word, checked against the limit and the data left.
  bool ReadStringLength(int64_t start, uint32_t maxLength, uint32_t* length, int64_t* left);

  ByteStream* stream_;
  MemoryStream* memory_;
  int64_t chunkEnd_ = -1;  // offset just past the current chunk's body
  int64_t errorOffset_ = -1;
  bool failed_ = false;
  bool atEndOfChunks_ = false;
  uint32_t errorLength_ = 0;
  char error_[192] = {};
};

}  // namespace engine
