#pragma once
// A byte buffer with a writer over it and a reader over what was written,
// for the replication codec and message tests.
#include <cstdint>
#include <vector>

#include "core/globals/config_variable.h"
#include "net/replication/quantized_float.h"
#include "script/bitstream/bit_stream.h"

namespace engine::testing_support {

struct BitPipe {
  explicit BitPipe(uint8_t mode = 1, int32_t bytes = 512) : buffer(static_cast<size_t>(bytes), 0) {
    writer.Init(mode);
    BitBufferView view{buffer.data(), bytes};
    writer.AttachBuffer(&view, 0, 0);
  }
  ~BitPipe() {
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  BitReader& Read() {
    reader.Init(writer.modeByte);
    ConstBitBufferView view{buffer.data(), static_cast<int32_t>(buffer.size())};
    reader.AttachBuffer(&view, 0, writer.cursorBit);
    reader.context = writer.context;
    return reader;
  }
  std::vector<uint8_t> buffer;
  BitWriter writer;
  BitReader reader;
};

// Streams over a caller's bytes (null and 0 for a stream with no room).
inline BitWriter WriterOver(void* data, int32_t bytes, uint8_t mode) {
  BitWriter writer;
  writer.Init(mode);
  BitBufferView view{data, bytes};
  writer.AttachBuffer(&view, 0, 0);
  return writer;
}
inline BitReader ReaderOver(const void* data, int32_t bytes, int32_t bits, uint8_t mode) {
  BitReader reader;
  reader.Init(mode);
  ConstBitBufferView view{data, bytes};
  reader.AttachBuffer(&view, 0, bits);
  return reader;
}

// Sets DeltaFloatsEnabled for one scope.
struct DeltaFloatsScope {
  explicit DeltaFloatsScope(bool on) : previous(DeltaFloatsEnabled.Value()) { DeltaFloatsEnabled.SetValue(on); }
  ~DeltaFloatsScope() { DeltaFloatsEnabled.SetValue(previous); }
  bool previous;
};

}  // namespace engine::testing_support
