/*
 * Packs numbers into a bit stream and takes them back out, as plain fields or in two compact float
 * forms. The typed calls end in WriteBits or ReadBits, which refuse more than 32 bits and fail
 * when the stream was built for the other direction. Fields carry an empty key, so a reader has to
 * repeat the writer's calls in the same order, with the same widths, ranges and swapBytes setting.
 * The swap covers the 16-bit, 32-bit and float-triple calls, not fields that go through
 * WriteUnsigned.
 */
#include "effects/gameplay/payload_stream.h"

#include <cmath>
#include <cstring>

#include "script/bitstream/bit_stream.h"

namespace engine::gameplay {

namespace {

// The quantized range is cut into this many steps.
constexpr float QuantizeScale = 65536.0f;
// Taken off the top of the range so that the largest code stays in 16 bits.
constexpr float QuantizeTopMargin = 0.5f;

}  // namespace

void SwapByteOrder(void* data, uint32_t byteCount, uint32_t unit) {
  // The unit is tested before the remainder is taken, so a unit of 0 never reaches the division.
  if (data == nullptr || unit < 2 || byteCount % unit != 0) return;
  auto* bytes = static_cast<unsigned char*>(data);
  for (uint32_t at = 0; at < byteCount; at += unit) {
    // Pairs are swapped from both ends inward: bytes 1 2 3 4 become 4 3 2 1.
    for (uint32_t i = 0, j = unit - 1; i < j; ++i, --j) {
      const unsigned char t = bytes[at + i];
      bytes[at + i] = bytes[at + j];
      bytes[at + j] = t;
    }
  }
}

uint32_t BitCountFor(uint32_t x) {
  // __builtin_clz is undefined for 0, so that case is answered first. For 63 it gives 26 leading
  // zeros, hence 6 bits.
  if (x == 0) return 1;
  return 32u - static_cast<uint32_t>(__builtin_clz(x));
}

bool PayloadStream::WriteBits(const void* value, uint32_t bits) {
  if (writer_ == nullptr || bits > 32) return false;
  return writer_->WriteBits(FieldKey{}, value, static_cast<int32_t>(bits));
}

int32_t PayloadStream::BitsLeft() const { return reader_ != nullptr ? reader_->BitsLeft() : 0; }

bool PayloadStream::ReadBits(void* out, uint32_t bits) {
  if (reader_ == nullptr || bits > 32) return false;
  return reader_->ReadBits(FieldKey{}, out, static_cast<int32_t>(bits));
}

bool PayloadStream::WriteUnsigned(uint32_t value, uint32_t bits) { return WriteBits(&value, bits); }

bool PayloadStream::ReadUnsigned(uint8_t* out, uint32_t bits) {
  *out = 0;
  // The width limit keeps the read inside the one byte out points to.
  return bits <= 8 && ReadBits(out, bits);
}
bool PayloadStream::ReadUnsigned(uint16_t* out, uint32_t bits) {
  *out = 0;
  return bits <= 16 && ReadBits(out, bits);
}
bool PayloadStream::ReadUnsigned(uint32_t* out, uint32_t bits) {
  *out = 0;
  return ReadBits(out, bits);
}

bool PayloadStream::WriteUInt16(uint16_t value) {
  // The parameter is this call's own copy, so the caller's value stays unswapped.
  if (swapBytes) SwapByteOrder(&value, 2, 2);
  return WriteBits(&value, 16);
}

bool PayloadStream::ReadUInt16(uint16_t* out) {
  if (!ReadUnsigned(out, 16)) return false;
  if (swapBytes) SwapByteOrder(out, 2, 2);
  return true;
}

bool PayloadStream::WriteUInt32(uint32_t value) {
  if (swapBytes) SwapByteOrder(&value, 4, 4);
  return WriteBits(&value, 32);
}

bool PayloadStream::ReadUInt32(uint32_t* out) {
  if (!ReadUnsigned(out, 32)) return false;
  if (swapBytes) SwapByteOrder(out, 4, 4);
  return true;
}

bool PayloadStream::WriteFloat(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  return WriteUInt32(bits);
}

bool PayloadStream::ReadFloat(float* out) {
  uint32_t bits = 0;
  if (!ReadUInt32(&bits)) return false;
  std::memcpy(out, &bits, 4);
  return true;
}

bool PayloadStream::WriteFloat3(float data[3]) {
  // The triple is still swapped when the call returns, so a caller that needs it afterwards passes
  // a copy.
  if (swapBytes) SwapByteOrder(data, 12, 4);
  for (int i = 0; i < 3; ++i) {
    if (!WriteBits(&data[i], 32)) return false;
  }
  return true;
}

bool PayloadStream::ReadFloat3(float out[3]) {
  for (int i = 0; i < 3; ++i) {
    uint32_t bits = 0;
    if (!ReadBits(&bits, 32)) return false;
    std::memcpy(&out[i], &bits, 4);
  }
  if (swapBytes) SwapByteOrder(out, 12, 4);
  return true;
}

uint16_t PayloadStream::Quantize(float value, float min, float max) {
  const float lo = min < max ? min : max;
  const float hi = min < max ? max : min;
  float v = value;
  if (!(v >= lo)) v = lo;  // below the range, or not a number
  if (v > hi) v = hi;
  // For the range -8192 to 8192, value 0 gives 8192 x 65536 / 16384 = 32768. With min above max
  // both differences change sign, so the code still counts up from min.
  float h = (v - min) * QuantizeScale / (max - min);
  if (!(h >= 0.0f)) {
    h = 0.0f;  // also min == max, where h is not a number
  } else if (h >= QuantizeScale) {
    h = QuantizeScale - QuantizeTopMargin;
  }
  return static_cast<uint16_t>(h);
}

bool PayloadStream::WriteQuantizedFloat(float value, float min, float max) {
  return WriteUInt16(Quantize(value, min, max));
}

// The upper bound does not come back exactly: in the range -8192 to 8192 the top code 65535 reads
// as 8191.75, one step of 0.25 below it.
bool PayloadStream::ReadQuantizedFloat(float* out, float min, float max) {
  uint16_t q = 0;
  if (!ReadUInt16(&q)) return false;
  *out = (max - min) * static_cast<float>(q) / QuantizeScale + min;
  return true;
}

bool PayloadStream::WriteQuantizedFloat3(const float value[3], const float bounds[6]) {
  for (int i = 0; i < 3; ++i) {
    if (!WriteQuantizedFloat(value[i], bounds[i], bounds[i + 3])) return false;
  }
  return true;
}

bool PayloadStream::ReadQuantizedFloat3(float out[3], const float bounds[6]) {
  for (int i = 0; i < 3; ++i) {
    if (!ReadQuantizedFloat(&out[i], bounds[i], bounds[i + 3])) return false;
  }
  return true;
}

bool PayloadStream::RangeCodes(float min, float max, float step, uint32_t* top) {
  // Below 0 the code would need more bits than the top gives it; a top past
  // 32 bits has no integer form.
  if (!(step > 0.0f) || !(min >= 0.0f) || !(max >= min)) return false;
  // Single precision, as both ends compute it: in double a step such as
  // 0.01 scales a value on the step just below it and costs a step.
  const float f = 1.0f / step;
  // The range 0 to 1000 in steps of 0.01 gives f = 100 and a top of 100000.
  const float scaled = std::trunc(f * max);
  // The negated test also catches a product that is not a number, such as an infinite f times a
  // max of 0. Both tests have to pass before the cast to an integer is defined.
  if (!(scaled >= 0.0f) || scaled >= 4294967296.0f) return false;
  *top = static_cast<uint32_t>(scaled);
  return true;
}

// The width comes from top and not from q, because the reader knows only the range. A top of
// 100000 means 17 bits for any code.
bool PayloadStream::WriteRangedBits(uint32_t q, uint32_t top) { return WriteUnsigned(q, BitCountFor(top)); }

bool PayloadStream::ReadRangedBits(uint32_t* out, uint32_t top) { return ReadUnsigned(out, BitCountFor(top)); }

bool PayloadStream::WriteRangedFloat(float value, float min, float max, float step) {
  uint32_t top = 0;
  // Both comparisons are false for a value that is not a number, so it still takes the in-range
  // form if the range has one.
  const bool outside = min > value || value > max;
  if (outside || !RangeCodes(min, max, step, &top)) {
    uint32_t flag = 0;
    if (!WriteBits(&flag, 1)) return false;
    return WriteFloat(value);
  }
  uint32_t flag = 1;
  if (!WriteBits(&flag, 1)) return false;
  float v = value;
  if (!(v >= min)) v = min;  // a value that is not a number takes the lower bound
  if (v > max) v = max;
  const float f = 1.0f / step;
  // With min at 0 or above, q stays between 0 and top and fits the width. In the range 0 to 1000
  // with step 0.01, 12.34 becomes 1234.
  const float q = std::trunc(f * v) - std::trunc(f * min);
  return WriteRangedBits(static_cast<uint32_t>(q), top);
}

bool PayloadStream::ReadRangedFloat(float* out, float min, float max, float step) {
  uint32_t flag = 0;
  if (!ReadUnsigned(&flag, 1)) return false;
  if (flag == 0) return ReadFloat(out);
  uint32_t top = 0;
  if (!RangeCodes(min, max, step, &top)) return false;
  uint32_t q = 0;
  if (!ReadRangedBits(&q, top)) return false;
  // The result lies on the step grid, so 1234 comes back as about 12.34 and anything between two
  // steps is lost.
  const float f = 1.0f / step;
  *out = (std::trunc(f * min) + static_cast<float>(q)) * step;
  return true;
}

}  // namespace engine::gameplay
