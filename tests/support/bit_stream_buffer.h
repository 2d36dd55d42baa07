#pragma once
// A bit writer over a zeroed byte buffer of its own, and readers over what it
// wrote, for tests that write a stream and read it back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/bitstream/bit_stream.h"

namespace engine::testing_support {

struct BitStreamBuffer {
  std::vector<uint8_t> bytes;
  BitWriter writer;

  // `limitBits` is the writer's bit count as AttachBuffer takes it (0: the
  // whole buffer).
  explicit BitStreamBuffer(uint8_t mode, size_t size = 512, int32_t limitBits = 0) : bytes(size, 0) {
    writer.Init(mode);
    BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    writer.AttachBuffer(&view, 0, limitBits);
  }

  // A reader over every bit written so far.
  BitReader Reader() const {
    BitReader reader;
    reader.Init(writer.modeByte);
    ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    reader.AttachBuffer(&view, 0, writer.BitsWritten());
    return reader;
  }
};

}  // namespace engine::testing_support
