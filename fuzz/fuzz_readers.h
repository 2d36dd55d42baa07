#pragma once
// A bit reader over a fuzz input's bytes, shared by the targets that read
// bit streams.
#include <cstdint>

#include "script/bitstream/bit_stream.h"

namespace engine::fuzzing {

inline BitReader ReaderOver(const uint8_t* data, int32_t size, uint8_t mode) {
  BitReader reader;
  reader.Init(mode);
  ConstBitBufferView view{data, size};
  reader.AttachBuffer(&view, 0, 0);
  return reader;
}

}  // namespace engine::fuzzing
