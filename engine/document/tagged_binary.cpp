/*
 * Writes and reads a little-endian binary stream of plain values, length-prefixed strings, element
 * runs and chunks, where a chunk is a 16-bit id, a 32-bit body size and the body. Writer calls
 * funnel into Put and reader calls mostly into Take, which check the stream and report errors with
 * an offset. The first failure sticks in failed_, and the later calls here return false without
 * moving data, so a caller may test once after a run of calls. Chunks do not nest, and their sizes
 * are patched in afterwards, so writing them needs a seekable stream.
 */
#include "engine/document/tagged_binary.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/string.h"

namespace engine {

namespace {

constexpr uint16_t EndOfChunksId = 0xffff;
constexpr size_t ChunkHeaderSize = 6;  // u16 id, u32 body size
// Reads from a stream of unknown size grow a text by at most this much at a
// time, so a false length costs no more memory than the data that is there.
constexpr size_t UnknownSizeReadStep = 64 * 1024;

// Bytes are stored by shifting, low byte first, so the layout does not depend on the host's byte
// order: 0x1234 becomes 34 12.
void StoreU16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}
void StoreU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint16_t LoadU16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }
// Starts at the highest byte so that each shift makes room for the next lower one: the bytes 78 56
// 34 12 give 0x12345678.
uint32_t LoadU32(const uint8_t* in) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

// The %lld conversions in the messages require long long, while int64_t may be plain long on some
// platforms; passing it through varargs without this cast would mismatch the format.
long long AsLL(int64_t value) { return static_cast<long long>(value); }

}  // namespace

// ---------------------------------------------------------------------------
// TaggedBinaryWriter

bool TaggedBinaryWriter::Fail(int64_t offset, const char* format, ...) {
  // Overwrites whatever error was held, so callers test failed_ first to keep the earliest one.
  // Returning false lets them report and leave in one statement.
  failed_ = true;
  errorOffset_ = offset;
  va_list args;
  va_start(args, format);
  errorLength_ = static_cast<uint32_t>(FormatStringV(error_, sizeof(error_), format, args));
  va_end(args);
  return false;
}

// `what` only names the value in error messages. A writable memory stream takes the bytes
// directly; if that append is refused, control falls through to the general path, which tries
// stream_ and produces the message.
bool TaggedBinaryWriter::Put(const void* bytes, size_t size, const char* what) {
  if (failed_) return false;
  if (memory_ != nullptr && memory_->IsWritable() && memory_->Append(bytes, size)) return true;
  const int64_t at = Position();
  if (!IsOpenForWriting()) {
    return Fail(at, "cannot write %s at offset %lld: the stream is not open for writing", what,
                AsLL(at));
  }
  if (!stream_->Write(bytes, size)) {
    return Fail(at, "stream write failed writing %s (%zu bytes) at offset %lld", what, size,
                AsLL(at));
  }
  return true;
}

// Handles 4-byte and 8-byte types by their bit pattern, so floats and signed integers keep their
// exact bits, NaN payloads included. A float 1.0 has the bits 0x3f800000 and is written as 00 00
// 80 3f.
template <class T>
bool TaggedBinaryWriter::PutLittle(T value, const char* what) {
  using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
  // Rejects types of any other width at compile time; this is why the one-byte writers call Put
  // themselves.
  static_assert(sizeof(T) == sizeof(Bits));
  Bits bits = 0;
  std::memcpy(&bits, &value, sizeof(T));
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return Put(bytes, sizeof(bytes), what);
}

bool TaggedBinaryWriter::WriteTag(uint32_t tag) { return PutLittle(tag, "tag"); }

bool TaggedBinaryWriter::WriteUInt(uint32_t value) { return PutLittle(value, "u32"); }

bool TaggedBinaryWriter::WriteInt(int32_t value) { return PutLittle(value, "i32"); }

bool TaggedBinaryWriter::WriteUInt8(uint8_t value) { return Put(&value, 1, "u8"); }

bool TaggedBinaryWriter::WriteUInt64(uint64_t value) { return PutLittle(value, "u64"); }

bool TaggedBinaryWriter::WriteInt64(int64_t value) { return PutLittle(value, "i64"); }

bool TaggedBinaryWriter::WriteFloat(float value) { return PutLittle(value, "float"); }

bool TaggedBinaryWriter::WriteDouble(double value) { return PutLittle(value, "double"); }

bool TaggedBinaryWriter::WriteBool(bool value) {
  const uint8_t byte = value ? 1 : 0;
  return Put(&byte, 1, "bool");
}

// Layout is a u32 byte count followed by the bytes, with no terminator: "abc" takes 7 bytes, an
// empty string 4. The two parts are separate writes, so a failure in the second leaves the length
// already in the stream.
bool TaggedBinaryWriter::WriteString(std::string_view text) {
  if (failed_) return false;
  const int64_t start = Position();
  if (text.size() > UINT32_MAX) {
    return Fail(start, "string of %zu bytes at offset %lld is too long to write", text.size(),
                AsLL(start));
  }
  uint8_t length[4];
  StoreU32(length, static_cast<uint32_t>(text.size()));
  if (!Put(length, sizeof(length), "string length")) return false;
  if (text.empty()) return true;
  if (!Put(text.data(), text.size(), "string bytes")) {
    errorOffset_ = start;  // the string as a whole is the value that failed
    return false;
  }
  return true;
}

bool TaggedBinaryWriter::WriteBytes(const void* bytes, size_t size) {
  // With nothing to write, Put is skipped, so `bytes` may be null and the stream's state is not
  // looked at; only an earlier failure makes the result false.
  if (size == 0) return !failed_;
  return Put(bytes, size, "bytes");
}

bool TaggedBinaryWriter::WriteElements(const void* items, size_t elementSize, size_t count) {
  if (failed_) return false;
  size_t total = 0;
  // Without this check a wrapped product would pass as a small size: with a 64-bit size_t, 2^61
  // elements of 8 bytes multiply to 0 and would look like an empty run.
  if (__builtin_mul_overflow(elementSize, count, &total)) {
    const int64_t at = Position();
    return Fail(at, "%zu elements of %zu bytes at offset %lld overflow the size", count,
                elementSize, AsLL(at));
  }
  if (total == 0) return true;
  return Put(items, total, "elements");
}

// Writes the count alone, in the same form as a string's prefix. ReadLength reads it back, and the
// caller writes the items that follow.
bool TaggedBinaryWriter::WriteLength(size_t length) {
  if (failed_) return false;
  if (length > UINT32_MAX) {
    const int64_t at = Position();
    return Fail(at, "length %zu at offset %lld does not fit in 32 bits", length, AsLL(at));
  }
  uint8_t bytes[4];
  StoreU32(bytes, static_cast<uint32_t>(length));
  return Put(bytes, sizeof(bytes), "length");
}

bool TaggedBinaryWriter::BeginChunk(uint16_t id) {
  if (failed_) return false;
  const int64_t at = Position();
  // A chunk with this id would make NextChunk stop there and never deliver the chunks behind it.
  if (id == EndOfChunksId) {
    return Fail(at, "chunk id 0xffff at offset %lld is reserved for the end marker", AsLL(at));
  }
  // chunkHeader_ holds the offset of the open chunk's header, and a negative value means none is
  // open; 0 is a valid offset for a chunk at the start of the stream.
  if (chunkHeader_ >= 0) {
    return Fail(at, "chunk %u begun at offset %lld inside the chunk begun at offset %lld",
                static_cast<unsigned>(id), AsLL(at), AsLL(chunkHeader_));
  }
  uint8_t header[ChunkHeaderSize];
  StoreU16(header, id);
  StoreU32(header + 2, 0);  // filled in by EndChunk
  if (!Put(header, sizeof(header), "chunk header")) return false;
  // Set only once the header is written, so a failed write does not leave a chunk marked as open.
  chunkHeader_ = at;
  return true;
}

// Measures the body from the current position, goes back to fill in the size and returns to the
// end. With a header at offset 10 and the position at 36, the body starts at 16, so 20 is stored
// at offset 12. The position must therefore be at the end of the body when this is called.
bool TaggedBinaryWriter::EndChunk() {
  if (failed_) return false;
  const int64_t end = Position();
  if (chunkHeader_ < 0) {
    return Fail(end, "chunk ended at offset %lld without one begun", AsLL(end));
  }
  const int64_t header = chunkHeader_;
  // The chunk counts as closed from here on, even if patching the size fails below.
  chunkHeader_ = -1;
  const int64_t body = end - (header + static_cast<int64_t>(ChunkHeaderSize));
  if (body < 0 || body > static_cast<int64_t>(UINT32_MAX)) {
    return Fail(header, "chunk at offset %lld has a body of %lld bytes", AsLL(header),
                AsLL(body));
  }
  // The size field lies behind the two-byte id, hence the 2. Seek's result is compared with the
  // requested offset because landing anywhere else would overwrite other data.
  if (stream_->Seek(header + 2, SeekOrigin::Begin) != header + 2) {
    return Fail(header, "cannot seek back to the chunk header at offset %lld", AsLL(header));
  }
  uint8_t size[4];
  StoreU32(size, static_cast<uint32_t>(body));
  if (!Put(size, sizeof(size), "chunk size")) return false;
  // Without returning here, the next value would be written over the start of this chunk's body.
  if (stream_->Seek(end, SeekOrigin::Begin) != end) {
    return Fail(end, "cannot seek to the end of the chunk at offset %lld", AsLL(end));
  }
  return true;
}

// Has the shape of a chunk header with a zero size, so the reader can take six bytes before it
// knows which of the two it has.
bool TaggedBinaryWriter::WriteEndOfChunks() {
  if (failed_) return false;
  const int64_t at = Position();
  if (chunkHeader_ >= 0) {
    return Fail(at, "end marker at offset %lld inside the chunk begun at offset %lld", AsLL(at),
                AsLL(chunkHeader_));
  }
  uint8_t header[ChunkHeaderSize];
  StoreU16(header, EndOfChunksId);
  StoreU32(header + 2, 0);
  return Put(header, sizeof(header), "end marker");
}

// Checks that no chunk is open and flushes. It does not write the end marker; a stream that
// NextChunk is to walk to its end needs WriteEndOfChunks first.
bool TaggedBinaryWriter::Finish() {
  if (failed_) return false;
  const int64_t at = Position();
  if (chunkHeader_ >= 0) {
    return Fail(at, "stream finished at offset %lld inside the chunk begun at offset %lld",
                AsLL(at), AsLL(chunkHeader_));
  }
  if (!stream_->Flush()) return Fail(at, "stream flush failed at offset %lld", AsLL(at));
  return true;
}

// ---------------------------------------------------------------------------
// TaggedBinaryReader

bool TaggedBinaryReader::Fail(int64_t offset, const char* format, ...) {
  failed_ = true;
  errorOffset_ = offset;
  va_list args;
  va_start(args, format);
  errorLength_ = static_cast<uint32_t>(FormatStringV(error_, sizeof(error_), format, args));
  va_end(args);
  return false;
}

bool TaggedBinaryReader::Take(void* buffer, size_t size, const char* what) {
  if (failed_) return false;
  // Both branches run the same template on different stream types. Other methods mix memory_ and
  // stream_ freely, so when memory_ is set the two must stand for the same stream and share one
  // position.
  return memory_ != nullptr ? TakeFrom(*memory_, buffer, size, what) : TakeFrom(*stream_, buffer, size, what);
}

template <class Source>
bool TaggedBinaryReader::TakeFrom(Source& stream, void* buffer, size_t size, const char* what) {
  const int64_t at = stream.Position();
  if (!stream.IsReadable()) {
    return Fail(at, "cannot read %s at offset %lld: the stream is not open for reading", what,
                AsLL(at));
  }
  // One size query: the position is known already.
  const int64_t total = stream.Size();
  // -1 stands for an unknown size; the check below is then skipped and a short read reveals the
  // end of the data instead.
  const int64_t left = total < 0 ? -1 : total - at;
  // Refusing before the read means that a value known to be cut short consumes nothing.
  if (left >= 0 && static_cast<uint64_t>(left) < size) {
    return Fail(at, "unexpected end of data reading %s at offset %lld: %zu bytes needed, %lld left",
                what, AsLL(at), size, AsLL(left));
  }
  // A zero size never reaches Read, so `buffer` may be null then; the stream must still be
  // readable.
  const size_t got = size == 0 ? 0 : stream.Read(buffer, size);
  if (got != size) {
    if (stream.IsFailed()) {
      return Fail(at, "stream read failed reading %s at offset %lld", what, AsLL(at));
    }
    return Fail(at, "unexpected end of data reading %s at offset %lld: %zu bytes needed, %zu read",
                what, AsLL(at), size, got);
  }
  return true;
}

template <class T>
bool TaggedBinaryReader::TakeLittle(T* out, const char* what) {
  uint8_t bytes[sizeof(T)];
  // A memory stream with the bytes there is read inline; anything else (and
  // every failure, with its message) goes through Take.
  const bool fast = !failed_ && memory_ != nullptr && memory_->ReadExact(bytes, sizeof(bytes));
  if (!fast && !Take(bytes, sizeof(bytes), what)) return false;
  using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint8_t>>;
  // Assembled by shifts and then copied as bits, the mirror of PutLittle, with the one-byte case
  // added for ReadUInt8.
  Bits bits = 0;
  // The outer cast is needed for the one-byte type, whose operands are promoted to int by the
  // shift and the OR.
  for (size_t i = 0; i < sizeof(T); ++i) bits = static_cast<Bits>(bits | (static_cast<Bits>(bytes[i]) << (8 * i)));
  // A null `out` still consumes the value, which lets a caller step over a field it does not need.
  if (out) std::memcpy(out, &bits, sizeof(T));
  return true;
}

// Lets a caller fail the stream for reasons of its own, at the current position. The text goes
// through "%s", so percent signs in it are not taken as conversions, and an earlier error is kept.
bool TaggedBinaryWriter::Refuse(const char* message) {
  if (failed_) return false;
  return Fail(Position(), "%s", message != nullptr ? message : "record not writable");
}

bool TaggedBinaryReader::Refuse(const char* message) {
  if (failed_) return false;
  return Fail(Position(), "%s", message != nullptr ? message : "malformed record");
}

bool TaggedBinaryReader::ReadTagSlow(uint32_t* out) { return TakeLittle(out, "tag"); }

bool TaggedBinaryReader::ReadUIntSlow(uint32_t* out) { return TakeLittle(out, "u32"); }

bool TaggedBinaryReader::ReadIntSlow(int32_t* out) { return TakeLittle(out, "i32"); }

bool TaggedBinaryReader::ReadUInt8(uint8_t* out) { return TakeLittle(out, "u8"); }

bool TaggedBinaryReader::ReadUInt64(uint64_t* out) { return TakeLittle(out, "u64"); }

bool TaggedBinaryReader::ReadInt64(int64_t* out) { return TakeLittle(out, "i64"); }

bool TaggedBinaryReader::ReadFloatSlow(float* out) { return TakeLittle(out, "float"); }

bool TaggedBinaryReader::ReadDouble(double* out) { return TakeLittle(out, "double"); }

bool TaggedBinaryReader::ReadBool(bool* out) {
  const int64_t at = Position();
  uint8_t byte = 0;
  if (!Take(&byte, 1, "bool")) return false;
  // Only 0 and 1 are accepted, the two bytes WriteBool produces. `at` was taken before the read so
  // that the error points to the byte itself.
  if (byte > 1) {
    return Fail(at, "invalid bool byte 0x%02x at offset %lld", static_cast<unsigned>(byte),
                AsLL(at));
  }
  if (out) *out = byte != 0;
  return true;
}

// Shared first half of the string readers: takes the prefix and holds it against the caller's
// limit, the bytes left and the longest EngineString, all before any text memory is requested.
// `start` is the offset of the prefix, and `left` comes back negative when the size is unknown.
bool TaggedBinaryReader::ReadStringLength(int64_t start, uint32_t maxLength, uint32_t* length, int64_t* left) {
  uint8_t word[4];
  if (!Take(word, sizeof(word), "string length")) return false;
  *length = LoadU32(word);
  if (*length > maxLength) {
    return Fail(start, "string at offset %lld declares %u bytes, above the limit of %u",
                AsLL(start), *length, maxLength);
  }
  *left = Remaining();
  if (*left >= 0 && static_cast<uint64_t>(*left) < *length) {
    return Fail(start, "string at offset %lld declares %u bytes but only %lld are left",
                AsLL(start), *length, AsLL(*left));
  }
  if (*length > EngineString::MaxLength) {
    return Fail(start, "string at offset %lld declares %u bytes, longer than a string can be",
                AsLL(start), *length);
  }
  return true;
}

// On a memory stream the view points straight into the stream's data and `scratch` stays
// untouched; otherwise the text is read into `scratch` and the view refers to that. Callers must
// keep both the stream's memory and `scratch` alive and unchanged while they use the view.
bool TaggedBinaryReader::ReadStringView(std::string_view* out, EngineString* scratch, uint32_t maxLength) {
  if (failed_) return false;
  if (memory_ == nullptr) {
    if (!ReadString(scratch, maxLength)) return false;
    *out = scratch->View();
    return true;
  }
  const int64_t start = memory_->Position();
  uint32_t length = 0;
  int64_t left = 0;
  if (!ReadStringLength(start, maxLength, &length, &left)) return false;
  // The length was held against the bytes left, so the text is all there.
  const int64_t at = memory_->Position();
  *out = std::string_view(reinterpret_cast<const char*>(memory_->Data()) + at, length);
  // The text was not read but only pointed at, so the position has to be moved past it by hand.
  memory_->Seek(at + static_cast<int64_t>(length));
  return true;
}

bool TaggedBinaryReader::ReadString(EngineString* out, uint32_t maxLength) {
  if (failed_) return false;
  const int64_t start = Position();
  uint32_t length = 0;
  int64_t left = 0;
  if (!ReadStringLength(start, maxLength, &length, &left)) return false;
  // Filled locally and moved out at the end, so a failed read leaves the caller's string as it
  // was.
  EngineString text;
  if (left >= 0) {
    if (!text.Resize(length)) {
      return Fail(start, "out of memory for the %u-byte string at offset %lld", length,
                  AsLL(start));
    }
    if (length > 0 && stream_->Read(text.Data(), length) != length) {
      return Fail(start, "unexpected end of data reading the string at offset %lld", AsLL(start));
    }
  } else {
    // Size unknown: grow only as far as bytes actually arrive.
    size_t done = 0;
    while (done < length) {
      // A declared 150000 bytes arrive in steps of 65536, 65536 and 18928.
      const size_t step = length - done < UnknownSizeReadStep ? length - done : UnknownSizeReadStep;
      if (!text.Resize(done + step)) {
        return Fail(start, "out of memory for the %u-byte string at offset %lld", length,
                    AsLL(start));
      }
      const size_t got = stream_->Read(text.Data() + done, step);
      done += got;
      if (got != step) {
        return Fail(start, "unexpected end of data reading the string at offset %lld: %u bytes declared, %zu read",
                    AsLL(start), length, done);
      }
    }
  }
  if (out) *out = std::move(text);
  return true;
}

bool TaggedBinaryReader::ReadBytes(void* buffer, size_t size) {
  return Take(buffer, size, "bytes");
}

bool TaggedBinaryReader::ReadElements(void* items, size_t elementSize, size_t count) {
  if (failed_) return false;
  size_t total = 0;
  if (__builtin_mul_overflow(elementSize, count, &total)) {
    const int64_t at = Position();
    return Fail(at, "%zu elements of %zu bytes at offset %lld overflow the size", count,
                elementSize, AsLL(at));
  }
  return Take(items, total, "elements");
}

// `maxLength` bounds the count before the caller sizes anything by it; a count above it fails the
// stream and leaves `out` alone.
bool TaggedBinaryReader::ReadLength(uint32_t* out, uint32_t maxLength) {
  const int64_t at = Position();
  uint8_t bytes[4];
  if (!Take(bytes, sizeof(bytes), "length")) return false;
  const uint32_t length = LoadU32(bytes);
  if (length > maxLength) {
    return Fail(at, "length %u at offset %lld is above the limit of %u", length, AsLL(at),
                maxLength);
  }
  if (out) *out = length;
  return true;
}

// Reads four bytes and seeks back, so the stream must be seekable. Running out of data here is a
// failure like any other read, not a quiet "no tag".
bool TaggedBinaryReader::PeekTag(uint32_t* out) {
  const int64_t at = Position();
  uint8_t bytes[4];
  if (!Take(bytes, sizeof(bytes), "tag")) return false;
  if (stream_->Seek(at, SeekOrigin::Begin) != at) {
    return Fail(at, "cannot seek back after peeking at offset %lld", AsLL(at));
  }
  if (out) *out = LoadU32(bytes);
  return true;
}

bool TaggedBinaryReader::Skip(size_t size) {
  if (failed_) return false;
  const int64_t at = Position();
  const int64_t left = Remaining();
  if (left >= 0 && static_cast<uint64_t>(left) < size) {
    return Fail(at, "cannot skip %zu bytes at offset %lld: %lld left", size, AsLL(at), AsLL(left));
  }
  if (size == 0) return true;
  // The range test comes first because Seek takes a signed offset. Only a seek that lands exactly
  // on the target counts.
  if (left >= 0 && size <= static_cast<uint64_t>(INT64_MAX) &&
      stream_->Seek(static_cast<int64_t>(size), SeekOrigin::Current) == at + static_cast<int64_t>(size)) {
    return true;
  }
  // Not seekable (or size unknown): read the bytes and drop them.
  uint8_t scratch[512];
  size_t done = 0;
  // Skipping 1300 bytes this way reads 512, 512 and 276.
  while (done < size) {
    const size_t step = size - done < sizeof(scratch) ? size - done : sizeof(scratch);
    const size_t got = stream_->Read(scratch, step);
    done += got;
    if (got != step) {
      return Fail(at, "cannot skip %zu bytes at offset %lld: the data ends after %zu", size,
                  AsLL(at), done);
    }
  }
  return true;
}

// Returns false both at the end marker and on failure, so the caller has to check for an error
// after its loop. Whatever the caller left unread of the previous chunk is skipped first, which
// lets it ignore unknown ids or trailing fields.
bool TaggedBinaryReader::NextChunk(uint16_t* id) {
  if (failed_ || atEndOfChunks_) return false;
  if (chunkEnd_ >= 0) {
    const int64_t end = chunkEnd_;
    const int64_t at = Position();
    chunkEnd_ = -1;
    // Reads inside a body are not bounded by chunkEnd_, so overrunning it is noticed here, on the
    // next call.
    if (at > end) {
      return Fail(end, "chunk ending at offset %lld was read %lld bytes past its end", AsLL(end),
                  AsLL(at - end));
    }
    if (at < end && !Skip(static_cast<size_t>(end - at))) return false;
  }
  const int64_t start = Position();
  uint8_t header[ChunkHeaderSize];
  if (!Take(header, sizeof(header), "chunk header")) return false;
  const uint16_t chunkId = LoadU16(header);
  const uint32_t bodySize = LoadU32(header + 2);
  if (chunkId == EndOfChunksId) {
    // Remembered so that further calls return false without reading, which leaves data behind the
    // marker for the caller. The marker's size field is ignored.
    atEndOfChunks_ = true;
    return false;
  }
  const int64_t left = Remaining();
  if (left >= 0 && static_cast<uint64_t>(left) < bodySize) {
    return Fail(start, "chunk %u at offset %lld declares %u bytes but only %lld are left",
                static_cast<unsigned>(chunkId), AsLL(start), bodySize, AsLL(left));
  }
  // The position is now just behind the header, so a header at offset 10 with a body of 20 gives
  // an end of 36.
  chunkEnd_ = Position() + static_cast<int64_t>(bodySize);
  if (id) *id = chunkId;
  return true;
}

}  // namespace engine
