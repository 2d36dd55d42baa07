#pragma once
// Payload codecs: what every datagram's payload passes through on its way
// out and in. The plain codec copies; the dictionary codec compresses every
// payload on its own against a preset dictionary (LZ4, the dictionary as the
// payload's prefix); the history codec compresses a direction's payloads as
// one LZ4 stream over a 128 KB history, so it needs every payload in order.
//
// Framing inside the codec output (little-endian): the dictionary codec
// writes the payload size in bits 0-14 and "compressed" in bit 15, then the
// LZ4 block or the payload as it is; the history codec writes the 16-bit
// payload size, then the LZ4 block. Payloads are limited to 32,767 and
// 65,535 bytes.
#include <cstdint>
#include <string_view>

namespace engine {

enum class CodecResult : uint8_t { Ok = 0, Failed = 1, OutputTooSmall = 2 };

inline constexpr int32_t kDictionaryBytes = 65536;
inline constexpr int32_t kCodecBufferBytes = 131072;
inline constexpr int32_t kMaxDictionaryPayload = 0x7FFF;
inline constexpr int32_t kMaxHistoryPayload = 0xFFFF;

// A counted codec: owners release it with Release.
class PayloadCodec {
 public:
  virtual ~PayloadCodec() = default;
  // *outSize: bytes written, or the room needed for OutputTooSmall.
  virtual CodecResult Compress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                               int32_t* outSize) = 0;
  virtual CodecResult Decompress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                                 int32_t* outSize) = 0;
  // Compress and Decompress give back their input as it is (given room
  // for it): a reader or writer may then take the input itself.
  virtual bool PassesThrough() const { return false; }
  void AddRef() { __atomic_add_fetch(&count_, 1, __ATOMIC_ACQ_REL); }
  void Release() {
    if (__atomic_sub_fetch(&count_, 1, __ATOMIC_ACQ_REL) <= 0) delete this;
  }

 private:
  int32_t count_ = 1;
};

class PlainCodec : public PayloadCodec {
 public:
  CodecResult Compress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                       int32_t* outSize) override;
  CodecResult Decompress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                         int32_t* outSize) override;
  bool PassesThrough() const override { return true; }
};

class DictionaryCodec : public PayloadCodec {
 public:
  // Null when the codec cannot be made. A dictionary that cannot be read
  // whole counts as missing: the codec has none (Loaded() is false).
  static DictionaryCodec* Create(std::string_view path);
  ~DictionaryCodec() override;
  // Reads the dictionary file again (its last 64 KB when longer); the LZ4
  // dictionary state is rebuilt on the next compression.
  bool LoadDictionary(std::string_view path);
  // The dictionary from memory instead of a file (the same 64 KB rule).
  void SetDictionary(const uint8_t* bytes, int32_t size);
  bool Loaded() const { return loaded_; }
  int32_t DictionarySize() const { return dictionarySize_; }
  const uint8_t* Dictionary() const { return buffer_; }

  CodecResult Compress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                       int32_t* outSize) override;
  CodecResult Decompress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                         int32_t* outSize) override;

 private:
  DictionaryCodec();
  void* loadedState_ = nullptr;   // the dictionary as loaded
  void* workingState_ = nullptr;  // copied from it for every payload
  void* decodeState_ = nullptr;
  bool stateBuilt_ = false;
  bool loaded_ = false;
  int32_t dictionarySize_ = 0;
  uint8_t* buffer_ = nullptr;  // dictionary, then the staging area
};

class HistoryCodec : public PayloadCodec {
 public:
  HistoryCodec();
  ~HistoryCodec() override;
  CodecResult Compress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                       int32_t* outSize) override;
  CodecResult Decompress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity,
                         int32_t* outSize) override;
  int32_t RingUsed() const { return ringUsed_; }

 private:
  void* streamState_ = nullptr;
  void* decodeState_ = nullptr;
  uint8_t* ring_ = nullptr;
  int32_t ringUsed_ = 0;
};

// LZ4's bound of the compressed size of n bytes.
int32_t CompressBound(int32_t n);

}  // namespace engine
