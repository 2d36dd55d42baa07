// Feeds arbitrary bytes to the bit-stream readers, and checks that what the
// writers write reads back the same.
//
// Input: byte 0 is the stream mode byte, byte 1 the length of an operation
// program that follows; the rest is the stream. Phase one runs the program's
// reads over the stream bytes (copied into a heap block of exactly their size,
// so that any access past the end shows under the address sanitizer). Phase
// two runs the same program as writes of values taken from the stream bytes
// into a buffer of a size taken from the input, then reads them back in order
// and stops the process on any difference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/array.h"
#include "engine/log.h"
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/message_header.h"
#include "script/bitstream/name_hash_field.h"

namespace {

using namespace engine;

// Reads bytes of the program; zero once it is used up.
struct Program {
  const uint8_t* bytes;
  size_t size;
  size_t at = 0;
  bool Done() const { return at >= size; }
  uint8_t Next() { return at < size ? bytes[at++] : 0; }
  int32_t NextInt() {
    uint32_t v = Next();
    v |= static_cast<uint32_t>(Next()) << 8;
    return static_cast<int32_t>(v) - 32768;
  }
};

// Values for the writes of phase two, cycling through the input.
struct ValueSource {
  const uint8_t* bytes;
  size_t size;
  size_t at = 0;
  uint32_t Next32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(size ? bytes[(at++) % size] : 0x5a) << (8 * i);
    return v;
  }
};

class FuzzSession : public MessageSession {
 public:
  void GetPeerFlagByte(uint8_t* out, int32_t peer) override { *out = static_cast<uint8_t>(peer); }
  uint8_t* MessageBuffer(int32_t) override { return nullptr; }
  int32_t IdEntryCount() const override { return 12; }
  int32_t IdEntryKey(int32_t id) const override { return id < 6 ? 0x111 : 0x222; }
};

FieldKey KeyFrom(uint8_t selector) {
  // A few hashes and indices, including index -1 and large indices.
  static const uint32_t hashes[4] = {0x874f43c3u, 0x064d2a2cu, 0u, 0xffffffffu};
  static const int16_t indices[4] = {-1, 0, 7, 32767};
  return FieldKey::Make(hashes[selector & 3], indices[(selector >> 2) & 3], static_cast<uint8_t>(selector >> 4));
}

EngineArray& BlobArray() {
  static EngineArray array;
  static bool made = array.ConstructSized(100, ElementWordOf<uint8_t>());
  (void)made;
  return array;
}

void RunReads(Program program, BitReader* reader) {
  static FuzzSession session;
  uint8_t scratch[600];
  int guard = 0;
  while (!program.Done() && ++guard < 512) {
    const uint8_t op = program.Next();
    const FieldKey key = KeyFrom(program.Next());
    const int32_t n = static_cast<int32_t>(program.Next()) - 8;  // -8 .. 247, out-of-range included
    switch (op % 20) {
      case 0: { uint8_t v; reader->ReadU8(key, n, &v); break; }
      case 1: { uint16_t v; reader->ReadU16(key, n, &v); break; }
      case 2: { int32_t v; reader->ReadInt32(key, n, &v); break; }
      case 3: { uint32_t v; reader->ReadInt32B(key, n, &v); break; }
      case 4: { float v; reader->ReadFloat(key, n, &v); break; }
      case 5: { bool v; reader->ReadBool(key, &v); break; }
      case 6: {
        const int32_t bits = n < 0 ? n : n * 18;  // up to 4446 bits; fits the scratch block
        reader->ReadBits(key, scratch, bits);
        break;
      }
      case 7: {
        const int32_t at = program.Next();
        reader->ReadBitsAt(key, scratch, at - 4, n < 0 ? n : n * 8);
        break;
      }
      case 8: { int32_t v; reader->ReadRangedInt(key, program.NextInt(), program.NextInt(), &v); break; }
      case 9: {
        uint32_t v;
        reader->ReadRangedUInt(key, static_cast<uint32_t>(program.NextInt()) * 65537u,
                               static_cast<uint32_t>(program.NextInt()) * 65537u, &v);
        break;
      }
      case 10: { uint32_t v; reader->ReadNameHash(key, &v); break; }
      case 11: reader->Skip(n); break;
      case 12: reader->ReadSmall(n); break;
      case 13: (void)reader->PeekBits(n); (void)reader->PeekSmall(n); break;
      case 14: reader->CheckTag(key, n); break;
      case 15: {
        IdBlock block{&session, 6, 0x222, 6};
        int32_t sub;
        block.ReadHeader(&sub, reader);
        break;
      }
      case 16: {
        uint32_t bitCount;
        ReadTimelineStateBlobData(reader, &BlobArray(), &bitCount);
        break;
      }
      case 17: {
        FieldScope scope;
        FieldScope::OpenRead(reader, &scope, key);
        scope.closeTag = (n & 1) != 0;
        scope.CloseRead();
        break;
      }
      case 18: { uint32_t v; reader->ReadInt32C(key, n, &v); break; }
      default:
        // A fresh start on a failed stream keeps later operations meaningful.
        if (n & 1) reader->errorFlag = 0;
        break;
    }
    if (reader->cursorBit < reader->startBit || reader->BitsLeft() < 0) std::abort();
  }
}

// One written field: what phase two wrote, to compare with what it reads.
struct Written {
  uint8_t kind;
  FieldKey key;
  int32_t n;
  uint32_t value;
  int32_t lo, hi;
};

uint32_t Mask(int32_t n) { return n >= 32 ? ~0u : ((1u << n) - 1u); }

void RoundTrip(Program program, ValueSource values, uint8_t mode, int32_t bufferBytes) {
  std::unique_ptr<uint8_t[]> storage(new uint8_t[static_cast<size_t>(bufferBytes)]());
  BitWriter writer;
  writer.Init(mode);
  BitBufferView view{storage.get(), bufferBytes};
  writer.AttachBuffer(&view, 0, 0);
  std::vector<Written> fields;
  int32_t endOfLastField = writer.cursorBit;
  int guard = 0;
  while (!program.Done() && ++guard < 512) {
    Written w{};
    w.kind = program.Next() % 6;
    w.key = KeyFrom(program.Next());
    w.value = values.Next32();
    bool ok = false;
    switch (w.kind) {
      case 0: w.n = program.Next() % 33; ok = writer.WriteInt32C(w.key, w.n, w.value); break;
      case 1: ok = writer.WriteBool(w.key, (w.value & 1) != 0); break;
      case 2:
        w.lo = program.NextInt();
        w.hi = program.NextInt();
        ok = writer.WriteRangedInt(w.key, w.lo, w.hi, static_cast<int32_t>(w.value));
        break;
      case 3: ok = writer.WriteNameHash(w.key, w.value); break;
      case 4: w.n = program.Next() % 41; ok = writer.WriteBitsAt(w.key, &w.value, w.n > 32 ? 0 : 32 - w.n, w.n > 32 ? 32 : w.n); break;
      default: ok = writer.WriteFloat(w.key, 32, 1.5f); break;
    }
    if (!ok) break;
    fields.push_back(w);
    endOfLastField = writer.cursorBit;
  }
  if (writer.BitsLeft() < 0) std::abort();

  BitReader reader;
  reader.Init(mode);
  ConstBitBufferView readView{storage.get(), bufferBytes};
  reader.AttachBuffer(&readView, 0, 0);
  for (const Written& w : fields) {
    bool ok = false;
    switch (w.kind) {
      case 0: {
        uint32_t v;
        ok = reader.ReadInt32C(w.key, w.n, &v) && v == (w.value & Mask(w.n));
        break;
      }
      case 1: {
        bool v;
        ok = reader.ReadBool(w.key, &v) && v == ((w.value & 1) != 0);
        break;
      }
      case 2: {
        int32_t v;
        const int32_t low = w.lo < w.hi ? w.lo : w.hi;
        const int32_t high = w.lo < w.hi ? w.hi : w.lo;
        const int32_t value = static_cast<int32_t>(w.value);
        const int32_t expected = value < low ? low : (value > high ? high : value);
        ok = reader.ReadRangedInt(w.key, w.lo, w.hi, &v) && v == expected;
        break;
      }
      case 3: {
        uint32_t v;
        ok = reader.ReadNameHash(w.key, &v) && v == w.value;
        break;
      }
      case 4: {
        const int32_t bits = w.n > 32 ? 32 : w.n;
        const int32_t from = w.n > 32 ? 0 : 32 - w.n;
        uint32_t v = 0;
        ok = reader.ReadBitsAt(w.key, &v, from, bits) &&
             (bits == 0 ? v == 0 : (v >> from) == ((w.value >> from) & Mask(bits)));
        break;
      }
      default: {
        float v;
        ok = reader.ReadFloat(w.key, 32, &v) && v == 1.5f;
        break;
      }
    }
    if (!ok) std::abort();  // what was written must read back
  }
  if (reader.cursorBit != endOfLastField) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetStandardErrorLogging(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const size_t programSize = data[1] < size - 2 ? data[1] : size - 2;
  Program program{data + 2, programSize};
  const uint8_t* streamBytes = data + 2 + programSize;
  const size_t streamSize = size - 2 - programSize;

  // Phase one: the stream in a block of exactly its size.
  std::unique_ptr<uint8_t[]> stream(new uint8_t[streamSize == 0 ? 1 : streamSize]);
  if (streamSize) std::memcpy(stream.get(), streamBytes, streamSize);
  BitReader reader;
  reader.Init(mode);
  ConstBitBufferView view{streamSize ? stream.get() : nullptr, static_cast<int32_t>(streamSize)};
  const int32_t start = streamSize ? static_cast<int32_t>(data[1] % 13) : 0;
  reader.AttachBuffer(&view, start, 0);
  RunReads(program, &reader);

  // Phase two: write, read back, compare.
  SetNameHashTextEnabled((mode & 0x80) != 0);
  const int32_t bufferBytes = 1 + static_cast<int32_t>(streamSize % 97);
  RoundTrip(program, ValueSource{streamBytes, streamSize}, mode, bufferBytes);

  ClearReaderErrorText();
  ClearWriterErrorText();
  return 0;
}
