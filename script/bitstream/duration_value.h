#pragma once
// The bit-stream form of a duration (signed milliseconds): a 4-bit header
// field, (byte count << 1) | non-negative flag, then the magnitude in that
// many whole bytes, as few as it needs but at least one (zero is header 3
// and one zero byte). Magnitudes of 2^56 and more do not fit the header and
// fail the write.
#include <cstdint>

#include "script/bitstream/bit_stream.h"

namespace engine {

inline constexpr FieldKey kDurationHeaderKey = FieldKey::Make(0x28427661u);
inline constexpr FieldKey kDurationMagnitudeKey = FieldKey::Make(0x3bc1a3ccu);

bool WriteDurationPayload(BitWriter* writer, int64_t milliseconds);
// The value is stored only when the whole duration was read.
bool ReadDurationPayload(BitReader* reader, int64_t* milliseconds);

}  // namespace engine
