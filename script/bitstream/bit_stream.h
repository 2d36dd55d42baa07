#pragma once
// Keyed bit-stream fields: the packed format of network messages, client
// updates, snapshots, replicated state and recorded timeline channels.
//
// Layout: stream bit i is bit (i mod 8) of byte (i div 8); a field of n bits
// holds bit j of its value at stream bit cursor + j (least significant bit
// first). Fields follow each other with no alignment, padding, length prefix
// or header, so a reader must know the order, keys and widths of the fields.
//
// What precedes each field depends on the stream's tag mode (bits 0-1 of its
// mode byte): nothing, an 8-bit check value derived from the key, or the key's
// text. Failures never throw: the stream's errorFlag is set for good, a
// message is appended to the process-wide error text of its direction (one
// for all readers, one for all writers, 1,024 characters each, cut to the room
// left) and the operation returns false.
//
// A stream allocates nothing and owns nothing; it works over its owner's
// buffer and never touches memory outside that buffer, whatever the bytes in
// it say.
#include <cstdint>

namespace engine {

enum class TagMode : uint8_t {
  None = 0,    // nothing precedes a field
  Hashed = 1,  // 8 bits of check value folded from the key
  Text = 2,    // an 8-bit count, then the key's text and its terminating zero
  // 3 behaves as None.
};

// A field's address, passed by value: NameHash in bits 0-31, signed 16-bit
// array index in bits 32-47 (-1 when the field is not an array element), a
// kind byte in bits 48-55 that the stream carries and never reads.
struct FieldKey {
  uint64_t value = 0;

  static constexpr FieldKey Make(uint32_t hash, int16_t index = -1, uint8_t kind = 3) {
    return FieldKey{static_cast<uint64_t>(hash) |
                    (static_cast<uint64_t>(static_cast<uint16_t>(index)) << 32) |
                    (static_cast<uint64_t>(kind) << 48)};
  }
  constexpr uint32_t Hash() const { return static_cast<uint32_t>(value); }
  constexpr int16_t Index() const { return static_cast<int16_t>(static_cast<uint16_t>(value >> 32)); }
  constexpr uint8_t Kind() const { return static_cast<uint8_t>(value >> 48); }
};

// A fixed failure message; length -1 means not measured yet. Fail measures
// the text on first use and stores the length back.
struct BitStreamMessage {
  const char* text;
  int32_t length;
};

// A buffer handed to a stream; AttachBuffer takes it over and empties it.
struct BitBufferView {
  void* data = nullptr;
  int32_t size = 0;
};
struct ConstBitBufferView {
  const void* data = nullptr;
  int32_t size = 0;
};

constexpr int32_t kBitStreamErrorTextCapacity = 1024;
constexpr int32_t kFieldTagBits = 8;

// The Hashed-mode check value: XOR of the (32 div n) successive n-bit groups
// of value, n from 1 to 32 (0 for any other n).
uint32_t FoldTagValue(uint32_t value, int32_t n);

// printf-style formatting into a 16- or 64-byte buffer; returns the
// characters written (cut to fit, always zero-terminated).
int FormatString16(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int FormatString64(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same into a 128-byte buffer that is zeroed first, so every byte
// after the text is zero; returns the buffer.
char* FormatString128(char (&buffer)[128], const char* format, ...) __attribute__((format(printf, 2, 3)));

// The text of a field hash used by Text tags and in messages: eight
// lower-case hexadecimal digits. The key text adds "[index]" when the key's
// index is >= 0. Both sides of a stream and every estimate of a tag's size
// must use these. Return the length of the text.
int FormatFieldHashText(char (&buffer)[16], uint32_t hash);
int FormatFieldKeyText(char (&buffer)[64], FieldKey key);

// The bits a field's tag takes in a stream of `modeByte` (bits 0-1 the tag
// mode): 8 for Hashed, 8 per character of the hash text plus 16 for Text
// (the count byte and the terminating zero), 0 otherwise. Used to size
// fields before they are written.
int32_t GetTagBitCount(uint8_t modeByte, uint32_t hash);

// The process-wide error texts (zero-terminated, at most 1,024 characters).
// Appends from several threads are serialised, so messages of concurrent
// failures stay whole (in some order).
const char* GetReaderErrorText();
const char* GetWriterErrorText();
int32_t GetReaderErrorTextLength();
int32_t GetWriterErrorTextLength();
void ClearReaderErrorText();
void ClearWriterErrorText();

class BitReader {
 public:
  // Stream state, in this order. Owners that fill it directly use startBit 0,
  // cursorBit 0 and bitCapacity 8 x byteCapacity.
  void* context = nullptr;  // cleared by Init; not read by the stream
  uint8_t errorFlag = 0;    // sticky: set by every failure, cleared only by Init
  uint8_t modeByte = 0;     // bits 0-1: TagMode; the others are carried
  const uint8_t* buffer = nullptr;
  int32_t byteCapacity = 0;
  int32_t startBit = 0;
  int32_t cursorBit = 0;
  int32_t bitCapacity = 0;

  void Init(uint8_t mode);
  // Takes over the view. bitCount <= 0 means the rest of the buffer from
  // startBit; a region reaching past the buffer is cut at its end.
  void AttachBuffer(ConstBitBufferView* view, int32_t start, int32_t bitCount);

  TagMode Mode() const { return static_cast<TagMode>(modeByte & 3); }
  // Bits between the cursor and the end of the region (never past the buffer).
  int32_t BitsLeft() const;
  int32_t BitsRead() const { return cursorBit - startBit; }

  // Reads the key's tag (tagBits wide in Hashed mode) and compares it; on a
  // mismatch or shortage appends a formatted message and returns false.
  bool CheckTag(FieldKey key, int32_t tagBits);
  // True when the key's tag comes next (always in None mode); reads
  // nothing and reports nothing. For a reader that accepts a field under
  // either of two keys.
  bool TagAhead(FieldKey key, int32_t tagBits) const;

  // Raw bits: no tag and no errorFlag test.
  uint8_t ReadSmall(int32_t n);  // 0 to 8 bits; 0 on failure
  bool Skip(int32_t n);
  // No check and no advance: the caller guarantees the room (bits past the
  // buffer read as zero).
  uint8_t PeekSmall(int32_t n) const;  // 1 to 8 bits
  uint32_t PeekBits(int32_t n) const;  // 1 to 32 bits

  // Keyed fields: tag check, then n value bits (zero-extended into the
  // destination, which is 0 after any failure).
  bool ReadU8(FieldKey key, int32_t n, uint8_t* out);
  bool ReadU16(FieldKey key, int32_t n, uint16_t* out);
  bool ReadInt32(FieldKey key, int32_t n, int32_t* out);
  bool ReadInt32B(FieldKey key, int32_t n, uint32_t* out);
  bool ReadInt32C(FieldKey key, int32_t n, uint32_t* out);
  // 0 to 64 bits; the bits above n read as zero.
  bool ReadU64(FieldKey key, int32_t n, uint64_t* out);
  // n low bits of an IEEE 754 bit pattern, the others zero (32 as written
  // by WriteFloat for a whole float).
  bool ReadFloat(FieldKey key, int32_t n, float* out);
  // The destination is written only on success.
  bool ReadBool(FieldKey key, bool* out);
  // n bits into dest from its bit 0 (or from destBit); the other bits of the
  // destination keep their values, and it is untouched on failure.
  bool ReadBits(FieldKey key, void* dest, int32_t n);
  bool ReadBitsAt(FieldKey key, void* dest, int32_t destBit, int32_t n);
  // An integer of [lo, hi] in the fewest bits, clamped into the range; the
  // destination is untouched on failure.
  bool ReadRangedInt(FieldKey key, int32_t lo, int32_t hi, int32_t* out);
  bool ReadRangedUInt(FieldKey key, uint32_t lo, uint32_t hi, uint32_t* out);
  // A NameHash field, with or without its text (the text is dropped).
  bool ReadNameHash(FieldKey key, uint32_t* out);

  void Fail(BitStreamMessage* message);
  void FailFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // For the owner discarding this stream: empties the reader error text when
  // this stream has failed.
  void ReleaseErrorText();
};

// A writer's place, saved to rewind to: its buffer, size, origin, cursor
// and bit limit.
struct BitWriterPosition {
  uint8_t* buffer = nullptr;
  int32_t byteCapacity = 0;
  int32_t startBit = 0;
  int32_t cursorBit = 0;
  int32_t bitCapacity = 0;
};

class BitWriter {
 public:
  void* context = nullptr;
  uint8_t errorFlag = 0;
  uint8_t modeByte = 0;
  uint8_t* buffer = nullptr;
  int32_t byteCapacity = 0;
  int32_t startBit = 0;
  int32_t cursorBit = 0;
  int32_t bitCapacity = 0;

  void Init(uint8_t mode);
  void AttachBuffer(BitBufferView* view, int32_t start, int32_t bitCount);

  TagMode Mode() const { return static_cast<TagMode>(modeByte & 3); }
  int32_t BitsLeft() const;
  int32_t BitsWritten() const { return cursorBit - startBit; }
  int32_t BytesWritten() const { return (cursorBit - startBit + 7) / 8; }

  // Writes the key's tag; false, with nothing written and no message, when it
  // does not fit.
  bool WriteTag(FieldKey key, int32_t tagBits);

  // Raw bits: no tag and no errorFlag test. WriteSmall takes up to 16 bits
  // (those above bit 7 are zero); more is refused.
  bool WriteSmall(uint8_t value, int32_t n);
  void PokeSmall(uint8_t value, int32_t n);  // 1 to 8 bits, no check, no advance

  bool WriteU8(FieldKey key, int32_t n, uint8_t value);
  bool WriteU16(FieldKey key, int32_t n, uint16_t value);
  bool WriteInt32(FieldKey key, int32_t n, int32_t value);
  bool WriteInt32B(FieldKey key, int32_t n, uint32_t value);
  bool WriteInt32C(FieldKey key, int32_t n, uint32_t value);
  // The low n (0 to 64) bits of the value.
  bool WriteU64(FieldKey key, int32_t n, uint64_t value);
  // The low n (0 to 32) bits of the float's IEEE 754 bit pattern, so a whole
  // float takes n = 32. Fewer bits drop the sign and exponent first, not
  // precision: to send a float in fewer bits, quantize it to an integer
  // (net/replication/quantized_float.h) and write that.
  bool WriteFloat(FieldKey key, int32_t n, float value);
  bool WriteBool(FieldKey key, bool value);
  bool WriteBits(FieldKey key, const void* src, int32_t n);
  bool WriteBitsAt(FieldKey key, const void* src, int32_t srcBit, int32_t n);
  // The value is clamped into [min(lo, hi), max(lo, hi)] first.
  bool WriteRangedInt(FieldKey key, int32_t lo, int32_t hi, int32_t value);
  bool WriteRangedUInt(FieldKey key, uint32_t lo, uint32_t hi, uint32_t value);
  // A NameHash field; carries the hash text when the process-wide switch
  // (SetNameHashTextEnabled) is on.
  bool WriteNameHash(FieldKey key, uint32_t hash);
  // The closing step of a write field scope: writes the key's tag again when
  // closeTag is set.
  bool WriteOptionalTag(FieldKey key, bool closeTag);

  void Fail(BitStreamMessage* message);
  // Fail with a message formatted into at most 127 characters.
  void FailFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ReleaseErrorText();

  BitWriterPosition SavePosition() const { return {buffer, byteCapacity, startBit, cursorBit, bitCapacity}; }
  // Goes back to a saved place as if nothing had been written after it:
  // the error flag is cleared, the bits after the cursor in its byte and
  // every byte after it up to the bit limit are zeroed (never past the
  // buffer).
  void RestorePosition(const BitWriterPosition& position);
};

}  // namespace engine
