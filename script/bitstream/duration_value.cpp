#include "script/bitstream/duration_value.h"

#include "script/bitstream/stream_internal.h"

namespace engine {

using namespace bitstream_detail;

namespace {

constexpr int32_t kHeaderBits = 4;
constexpr int32_t kMaxMagnitudeBytes = 7;

// The whole bytes that hold the magnitude, at least one: zero is written as
// one zero byte, as every reader of the format expects it.
int32_t MagnitudeBytes(uint64_t magnitude) {
  int32_t bytes = 1;
  while (bytes < 8 && (magnitude >> (8 * bytes)) != 0) ++bytes;
  return bytes;
}

}  // namespace

bool WriteDurationPayload(BitWriter* writer, int64_t milliseconds) {
  const uint64_t magnitude =
      milliseconds < 0 ? 0 - static_cast<uint64_t>(milliseconds) : static_cast<uint64_t>(milliseconds);
  const int32_t bytes = MagnitudeBytes(magnitude);
  if (bytes > kMaxMagnitudeBytes) {
    FailWriter(writer, kDurationTooLarge);
    return false;
  }
  const uint32_t header = (static_cast<uint32_t>(bytes) << 1) | (milliseconds >= 0 ? 1u : 0u);
  if (!writer->WriteInt32C(kDurationHeaderKey, kHeaderBits, header)) {
    FailWriter(writer, kDurationHeaderWrite);
    return false;
  }
  if (!writer->WriteU64(kDurationMagnitudeKey, 8 * bytes, magnitude)) {
    FailWriter(writer, kDurationMagnitudeWrite);
    return false;
  }
  return true;
}

bool ReadDurationPayload(BitReader* reader, int64_t* milliseconds) {
  uint32_t header = 0;
  if (!reader->ReadInt32C(kDurationHeaderKey, kHeaderBits, &header)) {
    FailReader(reader, kDurationHeaderRead);
    return false;
  }
  // Three bits of byte count: never more than 56 magnitude bits.
  uint64_t magnitude = 0;
  if (!reader->ReadU64(kDurationMagnitudeKey, 8 * static_cast<int32_t>(header >> 1), &magnitude)) {
    FailReader(reader, kDurationMagnitudeRead);
    return false;
  }
  *milliseconds = static_cast<int64_t>((header & 1) != 0 ? magnitude : 0 - magnitude);
  return true;
}

}  // namespace engine
