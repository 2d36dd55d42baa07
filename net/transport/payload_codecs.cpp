/*
 * Turns payloads into compressed blocks and back by three methods: a plain copy, LZ4 primed with a
 * fixed dictionary, and LZ4 that refers back to earlier payloads. Dictionary blocks stand alone,
 * so they can be decoded in any order, provided both ends hold the same dictionary. History blocks
 * build on the ones before, so the receiver must decode each of them once and in the sender's
 * order. The two LZ4 codecs put a 2-byte header with the raw size first and work in a buffer of
 * their own, so calls on one object must not overlap. When the output is too small, outSize
 * reports the capacity needed.
 */
#include "net/transport/payload_codecs.h"

#include <lz4.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace engine {

namespace {

// Little-endian whatever the host's byte order or the pointer's alignment: 2C 81 reads as 0x812C.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void WriteU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

LZ4_stream_t* Stream(void* p) { return static_cast<LZ4_stream_t*>(p); }
LZ4_streamDecode_t* Decode(void* p) { return static_cast<LZ4_streamDecode_t*>(p); }

}  // namespace

// LZ4's worst case is n + n / 255 + 16, so 1,000 bytes may need 1,019. It gives 0 for sizes beyond
// LZ4's input limit.
int32_t CompressBound(int32_t n) { return LZ4_compressBound(n); }

CodecResult PlainCodec::Compress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                                 int32_t* outSize) {
  *outSize = inSize;
  if (inSize < 0) return CodecResult::Failed;
  if (outCapacity < inSize) return CodecResult::OutputTooSmall;
  if (inSize > 0) std::memcpy(out, in, static_cast<size_t>(inSize));
  return CodecResult::Ok;
}

CodecResult PlainCodec::Decompress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                                   int32_t* outSize) {
  // There is no framing to undo, so decoding is the same copy.
  return Compress(in, inSize, out, outCapacity, outSize);
}

DictionaryCodec::DictionaryCodec() {}

// Returns null only when memory runs out. A dictionary that cannot be loaded is no failure here:
// the codec then works with an empty one. The caller owns the result.
DictionaryCodec* DictionaryCodec::Create(std::string_view path) {
  DictionaryCodec* codec = new (std::nothrow) DictionaryCodec();
  if (!codec) return nullptr;
  codec->buffer_ = new (std::nothrow) uint8_t[kCodecBufferBytes];
  if (!codec->buffer_) {
    delete codec;
    return nullptr;
  }
  codec->LoadDictionary(path);
  return codec;
}

DictionaryCodec::~DictionaryCodec() {
  if (loadedState_) LZ4_freeStream(Stream(loadedState_));
  if (workingState_) LZ4_freeStream(Stream(workingState_));
  if (decodeState_) LZ4_freeStreamDecode(Decode(decodeState_));
  delete[] buffer_;
}

// Forgets the old dictionary first, so after a failure the size is 0 and bytes already read into
// the buffer are ignored. An empty file counts as loaded, with size 0.
bool DictionaryCodec::LoadDictionary(std::string_view path) {
  loaded_ = false;
  dictionarySize_ = 0;
  stateBuilt_ = false;
  const std::string name(path);
  FILE* f = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = size >= 0;
  int32_t take = 0;
  if (ok) {
    // A longer file gives its last kDictionaryBytes, the part that ends up next to the payload.
    take = size >= kDictionaryBytes ? kDictionaryBytes : static_cast<int32_t>(size);
    ok = std::fseek(f, size - take, SEEK_SET) == 0 &&
         std::fread(buffer_, 1, static_cast<size_t>(take), f) == static_cast<size_t>(take);
  }
  std::fclose(f);
  if (!ok) return false;  // a dictionary not read whole counts as missing
  dictionarySize_ = take;
  loaded_ = true;
  return true;
}

// Keeps the tail of a long dictionary, as LoadDictionary does; a size of zero or less sets an
// empty one without reading `bytes`.
void DictionaryCodec::SetDictionary(const uint8_t* bytes, int32_t size) {
  const int32_t take = size >= kDictionaryBytes ? kDictionaryBytes : (size > 0 ? size : 0);
  if (take > 0) std::memcpy(buffer_, bytes + (size - take), static_cast<size_t>(take));
  dictionarySize_ = take;
  loaded_ = true;
  // The prepared LZ4 state indexes the old bytes and must be rebuilt before the next Compress.
  stateBuilt_ = false;
}

CodecResult DictionaryCodec::Compress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                                      int32_t* outSize) {
  if (inSize < 0 || inSize > kMaxDictionaryPayload) {
    *outSize = 0;
    return CodecResult::Failed;
  }
  // The two framing bytes come on top of LZ4's bound: with that much room
  // behind them LZ4 cannot run out, so a payload that does not shrink is
  // stored as it is rather than failed for want of a few bytes.
  const int32_t bound = CompressBound(inSize) + 2;
  *outSize = bound;
  if (outCapacity < bound) return CodecResult::OutputTooSmall;
  // The payload is staged right behind the dictionary, so LZ4 sees one continuous run and matches
  // can reach back into the dictionary.
  uint8_t* staging = buffer_ + dictionarySize_;
  if (inSize > 0) std::memcpy(staging, in, static_cast<size_t>(inSize));
  if (!loadedState_) loadedState_ = LZ4_createStream();
  if (!workingState_) workingState_ = LZ4_createStream();
  if (!loadedState_ || !workingState_) {
    *outSize = 0;
    return CodecResult::Failed;
  }
  // Indexing the dictionary is the costly part, so it is done once into loadedState_; each payload
  // then works on a copy, and nothing carries over from one payload to the next.
  if (!stateBuilt_) {
    LZ4_resetStream_fast(Stream(loadedState_));
    LZ4_loadDict(Stream(loadedState_), reinterpret_cast<const char*>(buffer_), dictionarySize_);
    stateBuilt_ = true;
  }
  // Every payload starts from the same dictionary state.
  std::memcpy(workingState_, loadedState_, sizeof(LZ4_stream_t));
  int n = LZ4_compress_fast_continue(Stream(workingState_), reinterpret_cast<const char*>(staging),
                                     reinterpret_cast<char*>(out + 2), inSize, outCapacity - 2, 1);
  if (n <= 0 && inSize > 0) {
    *outSize = 0;
    return CodecResult::Failed;
  }
  // Bit 15 marks a compressed body and the low 15 bits hold the raw size, which must therefore
  // stay below 32,768. For 300 bytes the header is 0x812C compressed and 0x012C stored.
  uint32_t header = static_cast<uint32_t>(inSize) | 0x8000u;
  // Equal size is stored too, as compression gains nothing. An empty payload also lands here and
  // becomes just the two header bytes.
  if (n >= inSize) {
    std::memcpy(out + 2, staging, static_cast<size_t>(inSize));
    header &= 0x7FFFu;
    n = inSize;
  }
  WriteU16(out, header);
  *outSize = n + 2;
  return CodecResult::Ok;
}

CodecResult DictionaryCodec::Decompress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                                        int32_t* outSize) {
  *outSize = 0;
  if (inSize < 2) return CodecResult::Failed;
  const uint16_t h = ReadU16(in);
  const int32_t size = h & 0x7FFF;
  *outSize = size;
  if (outCapacity < size) return CodecResult::OutputTooSmall;
  if (h & 0x8000) {
    if (!decodeState_) decodeState_ = LZ4_createStreamDecode();
    if (!decodeState_) {
      *outSize = 0;
      return CodecResult::Failed;
    }
    // Set again for each block: the decoder must start from the dictionary alone, as the encoder
    // did.
    LZ4_setStreamDecode(Decode(decodeState_), reinterpret_cast<const char*>(buffer_), dictionarySize_);
    uint8_t* staging = buffer_ + dictionarySize_;
    const int n = LZ4_decompress_safe_continue(Decode(decodeState_), reinterpret_cast<const char*>(in + 2),
                                               reinterpret_cast<char*>(staging), inSize - 2, size);
    // LZ4 returns a negative value for malformed input and otherwise the bytes produced; either
    // must match the header. `out` is written only after this check.
    if (n != size) {
      *outSize = 0;
      return CodecResult::Failed;
    }
    if (size > 0) std::memcpy(out, staging, static_cast<size_t>(size));
    return CodecResult::Ok;
  }
  // Stored as it is: never copied past the end of the input.
  if (size > inSize - 2) {
    *outSize = 0;
    return CodecResult::Failed;
  }
  if (size > 0) std::memcpy(out, in + 2, static_cast<size_t>(size));
  return CodecResult::Ok;
}

// The allocation may fail without throwing; Compress and Decompress then find a null ring and
// return Failed.
HistoryCodec::HistoryCodec() : ring_(new (std::nothrow) uint8_t[kCodecBufferBytes]) {}

HistoryCodec::~HistoryCodec() {
  if (streamState_) LZ4_freeStream(Stream(streamState_));
  if (decodeState_) LZ4_freeStreamDecode(Decode(decodeState_));
  delete[] ring_;
}

// Has no stored form: a payload that grows is still sent as LZ4 output, with the plain 16-bit size
// in front. Compress and Decompress move the same ring position, so one object should serve one
// direction of one stream.
CodecResult HistoryCodec::Compress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                                   int32_t* outSize) {
  if (inSize < 0 || inSize > kMaxHistoryPayload || !ring_) {
    *outSize = 0;
    return CodecResult::Failed;
  }
  const int32_t bound = CompressBound(inSize) + 2;
  *outSize = bound;
  if (outCapacity < bound) return CodecResult::OutputTooSmall;
  if (!streamState_) {
    streamState_ = LZ4_createStream();
    if (!streamState_) {
      *outSize = 0;
      return CodecResult::Failed;
    }
  }
  // A payload must lie in one piece, so one that does not fit goes to the start. With 100 bytes
  // left, 100 still fit and 101 wrap. Decompress applies the same rule, which keeps both rings
  // laid out alike.
  if (ringUsed_ + inSize > kCodecBufferBytes) ringUsed_ = 0;
  uint8_t* at = ring_ + ringUsed_;
  // LZ4 refers to earlier input by address, so the payload is compressed from the ring; the
  // caller's buffer may be gone by the next call.
  if (inSize > 0) std::memcpy(at, in, static_cast<size_t>(inSize));
  const int n = LZ4_compress_fast_continue(Stream(streamState_), reinterpret_cast<const char*>(at),
                                           reinterpret_cast<char*>(out + 2), inSize, outCapacity - 2, 1);
  if (n <= 0) {
    LZ4_resetStream_fast(Stream(streamState_));
    *outSize = 0;
    return CodecResult::Failed;
  }
  ringUsed_ += inSize;
  WriteU16(out, static_cast<uint32_t>(inSize));
  *outSize = n + 2;
  return CodecResult::Ok;
}

CodecResult HistoryCodec::Decompress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                                     int32_t* outSize) {
  *outSize = 0;
  if (inSize < 2 || !ring_) return CodecResult::Failed;
  const int32_t size = ReadU16(in);
  *outSize = size;
  if (outCapacity < size) return CodecResult::OutputTooSmall;
  if (!decodeState_) {
    decodeState_ = LZ4_createStreamDecode();
    if (!decodeState_) {
      *outSize = 0;
      return CodecResult::Failed;
    }
    LZ4_setStreamDecode(Decode(decodeState_), nullptr, 0);
  }
  // Worked out in a local, so a block that fails does not move the ring position.
  int32_t used = ringUsed_;
  if (used + size > kCodecBufferBytes) used = 0;
  const int n = LZ4_decompress_safe_continue(Decode(decodeState_), reinterpret_cast<const char*>(in + 2),
                                             reinterpret_cast<char*>(ring_ + used), inSize - 2, size);
  if (n != size) {
    // Drops the history: later blocks that refer back to earlier payloads will fail as well.
    LZ4_setStreamDecode(Decode(decodeState_), nullptr, 0);
    *outSize = 0;
    return CodecResult::Failed;
  }
  ringUsed_ = used + n;
  // The caller gets a copy, because the ring's bytes must stay in place for later blocks to refer
  // to.
  if (n > 0) std::memcpy(out, ring_ + used, static_cast<size_t>(n));
  return CodecResult::Ok;
}

}  // namespace engine
