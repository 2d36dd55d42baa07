#include "services/documents/entry_blob.h"

#include <zlib.h>

#include <cstring>

#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr uint32_t ByteWord = ElementWordOf<uint8_t>();

// The mask factor: formed once from three stored words.
constexpr uint32_t MaskWordA = 0x2545f491u;
constexpr uint32_t MaskWordB = 0x9e3779b9u;
constexpr uint32_t MaskWordC = 0x6b43a9b5u;
constexpr uint32_t MaskFactor = MaskWordA * MaskWordC + MaskWordB;
// Stands in for the name character of an empty name.
constexpr int8_t EmptyNameCharacter = 0x3b;

constexpr uInt EncodeStep = 0x10000;
constexpr int32_t EncodeReserve = 0x20000;

const TypedLogSite<std::string_view> kInflateInit(5, "entries", "entry {}: the decoder could not start");
const TypedLogSite<std::string_view> kDecodeFailed(5, "entries", "entry {} does not decode");

}  // namespace

uint32_t EntryBlobMask(std::string_view name) {
  int8_t character = EmptyNameCharacter;
  if (name.size() >= 4) {
    character = static_cast<int8_t>(name[3]);
  } else if (!name.empty()) {
    character = static_cast<int8_t>(name[0]);
  }
  return MaskFactor * static_cast<uint32_t>(static_cast<int32_t>(character));
}

void MaskEntryBlob(std::string_view name, uint8_t* data, size_t size) {
  const uint32_t mask = EntryBlobMask(name);
  for (size_t i = 0; i < size && i < 4; ++i) data[i] ^= static_cast<uint8_t>(mask >> (8 * i));
}

bool EncodeEntryBlob(std::string_view name, const uint8_t* data, size_t size, EngineArray* out) {
  out->Resize(0, ByteWord);
  if (size > static_cast<size_t>(MaxEntryFileBytes)) return false;  // never stored, so never read back
  if (!out->Reserve(EncodeReserve, ByteWord)) return false;
  z_stream stream{};
  if (deflateInit(&stream, 1) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  int flush = Z_NO_FLUSH;
  int result = Z_OK;
  bool ok = true;
  for (;;) {
    if (flush == Z_NO_FLUSH && stream.avail_in == 0) flush = Z_FINISH;
    const int32_t before = out->count;
    if (!out->Resize(before + static_cast<int32_t>(EncodeStep), ByteWord)) {
      ok = false;
      break;
    }
    stream.next_out = static_cast<Bytef*>(out->items) + before;
    stream.avail_out = EncodeStep;
    result = deflate(&stream, flush);
    out->count = before + static_cast<int32_t>(EncodeStep - stream.avail_out);
    if (flush == Z_FINISH && result != Z_OK) break;
    if (result == Z_STREAM_ERROR) break;
  }
  deflateEnd(&stream);
  if (!ok || result != Z_STREAM_END) {
    out->Resize(0, ByteWord);
    return false;
  }
  MaskEntryBlob(name, static_cast<uint8_t*>(out->items), static_cast<size_t>(out->count));
  return true;
}

bool DecodeEntryBlob(std::string_view name, const uint8_t* data, size_t size, EngineArray* out) {
  out->Resize(0, ByteWord);
  if (size > static_cast<size_t>(MaxEntryFileBytes)) {
    kDecodeFailed.Log(name);
    return false;
  }
  // Only the first four bytes carry the mask: unmask them in a small copy
  // and feed the rest straight from the input, which stays unchanged.
  uint8_t head[4] = {};
  const size_t headSize = size < 4 ? size : 4;
  if (headSize != 0) std::memcpy(head, data, headSize);
  MaskEntryBlob(name, head, headSize);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    kInflateInit.Log(name);
    return false;
  }
  bool ok = out->Resize(MaxDecodedEntryBytes, ByteWord);
  int result = Z_DATA_ERROR;
  if (ok) {
    stream.next_out = static_cast<Bytef*>(out->items);
    stream.avail_out = static_cast<uInt>(MaxDecodedEntryBytes);
    stream.next_in = head;
    stream.avail_in = static_cast<uInt>(headSize);
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_OK && stream.avail_in == 0 && size > headSize) {
      stream.next_in = const_cast<Bytef*>(data + headSize);
      stream.avail_in = static_cast<uInt>(size - headSize);
      result = inflate(&stream, Z_NO_FLUSH);
    }
  }
  const uLong produced = stream.total_out;
  inflateEnd(&stream);
  if (!ok || result != Z_STREAM_END) {
    kDecodeFailed.Log(name);
    out->Resize(0, ByteWord);
    return false;
  }
  out->count = static_cast<int32_t>(produced);
  return true;
}

}  // namespace engine
