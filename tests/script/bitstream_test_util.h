#pragma once
// Helpers shared by the bit-stream tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "script/bitstream/bit_stream.h"

namespace engine::testing_bitstream {

inline BitWriter MakeWriter(std::vector<uint8_t>& bytes, uint8_t mode, int32_t bitCount = 0) {
  BitWriter writer;
  writer.Init(mode);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, 0, bitCount);
  return writer;
}

inline BitReader MakeReader(const std::vector<uint8_t>& bytes, uint8_t mode, int32_t bitCount = 0) {
  BitReader reader;
  reader.Init(mode);
  ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  reader.AttachBuffer(&view, 0, bitCount);
  return reader;
}

// Empties both error texts around each test, so that lengths can be compared.
class BitStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  void TearDown() override {
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
};

inline constexpr FieldKey kKeyA = FieldKey::Make(0x874f43c3u);
inline constexpr FieldKey kKeyB = FieldKey::Make(0x12345678u);

}  // namespace engine::testing_bitstream
