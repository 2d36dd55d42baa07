#pragma once
// The payload stream of the module's script classes: the bit stream that
// their stream writers and readers get, with a flag that swaps the byte
// order of multi-byte fields. Besides plain bit fields it carries two
// compact float forms:
//
// - quantized: 16 bits q standing for min + (max - min) x q / 65536 within a
//   range both sides know; values are clamped into the range, and a value
//   that is not a number is written as q = 0;
// - ranged: one flag bit; 1: the value in `step` units as the low
//   BitCountFor(trunc(max / step)) bits; 0: the raw 32 float bits. A range
//   that cannot be coded that way (step at or below 0 or not a number, min
//   below 0, a top past 32 bits) always takes the raw form, which every
//   reader reads.
//
// A stream writes into a BitWriter or reads from a BitReader in tag mode
// None; it owns neither.
#include <cstdint>

namespace engine {
class BitReader;
class BitWriter;
}  // namespace engine

namespace engine::gameplay {

// Reverses the byte order of each `unit`-byte unit of the data in place
// (units of 1 byte, or a unit that does not divide the count, change nothing).
void SwapByteOrder(void* data, uint32_t byteCount, uint32_t unit);

// The number of bits of x as an unsigned value: 1 for 0, else
// floor(log2 x) + 1 (1 -> 1, 5 -> 3, 8 -> 4).
uint32_t BitCountFor(uint32_t x);

class PayloadStream {
 public:
  explicit PayloadStream(BitWriter* writer, bool swapBytes = false) : writer_(writer), swapBytes(swapBytes) {}
  explicit PayloadStream(BitReader* reader, bool swapBytes = false) : reader_(reader), swapBytes(swapBytes) {}

  // The low `bits` bits of the value (at most 32; the value is read as a
  // little-endian word of the bytes given). False when the stream failed.
  bool WriteBits(const void* value, uint32_t bits);
  // `bits` bits into out (its other bits kept). False on a short stream.
  bool ReadBits(void* out, uint32_t bits);
  // Bits a reading stream has left (0 for a writing one).
  int32_t BitsLeft() const;

  bool WriteUnsigned(uint32_t value, uint32_t bits);
  // Clears out, then reads `bits` bits into it.
  bool ReadUnsigned(uint8_t* out, uint32_t bits);
  bool ReadUnsigned(uint16_t* out, uint32_t bits);
  bool ReadUnsigned(uint32_t* out, uint32_t bits);

  // 16 and 32 bits and float triples, swapped when the flag is set.
  bool WriteUInt16(uint16_t value);
  bool ReadUInt16(uint16_t* out);
  bool WriteUInt32(uint32_t value);
  bool ReadUInt32(uint32_t* out);
  bool WriteFloat(float value);
  bool ReadFloat(float* out);
  // Swaps the caller's floats in place when the flag is set (as the stream
  // writers of the script classes expect).
  bool WriteFloat3(float data[3]);
  bool ReadFloat3(float out[3]);

  bool WriteQuantizedFloat(float value, float min, float max);
  bool ReadQuantizedFloat(float* out, float min, float max);
  // Component i in [bounds[i], bounds[i + 3]].
  bool WriteQuantizedFloat3(const float value[3], const float bounds[6]);
  bool ReadQuantizedFloat3(float out[3], const float bounds[6]);

  bool WriteRangedFloat(float value, float min, float max, float step);
  // False on a short stream, and for the in-range form when the range
  // cannot code one (the writer never produces that).
  bool ReadRangedFloat(float* out, float min, float max, float step);
  // The low BitCountFor(top) bits of q.
  bool WriteRangedBits(uint32_t q, uint32_t top);
  bool ReadRangedBits(uint32_t* out, uint32_t top);

  // The quantized code of a value (what WriteQuantizedFloat writes).
  static uint16_t Quantize(float value, float min, float max);
  // Whether the ranged form's in-range code exists for this range; with the
  // top value (trunc(max / step)) when it does.
  static bool RangeCodes(float min, float max, float step, uint32_t* top);

 private:
  BitWriter* writer_ = nullptr;
  BitReader* reader_ = nullptr;

 public:
  bool swapBytes = false;
};

}  // namespace engine::gameplay
