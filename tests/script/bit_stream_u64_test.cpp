#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitstream_test_util.h"
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/duration_value.h"

namespace engine {
namespace {

using namespace testing_bitstream;

using BitStreamU64Test = BitStreamTest;
using DurationValueTest = BitStreamTest;

// Every width at every start bit of a byte, across the word boundary, in
// both tag modes that carry a tag; the high bits of a narrow field read 0.
TEST_F(BitStreamU64Test, FieldsOfEveryWidthRoundTripAtEveryOffset) {
  const uint64_t pattern = 0xf3a5c3961e2d4b87ull;
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    for (int32_t start = 0; start < 40; ++start) {
      for (int32_t n : {0, 1, 7, 8, 31, 32, 33, 57, 58, 59, 62, 63, 64}) {
        std::vector<uint8_t> bytes(24, 0xff);
        BitWriter writer = MakeWriter(bytes, mode);
        ASSERT_TRUE(writer.WriteU64(kKeyA, start, 0)) << start;  // filler (0 bits taken as 0)
        ASSERT_TRUE(writer.WriteU64(kKeyB, n, pattern));
        ASSERT_TRUE(writer.WriteU8(kKeyA, 8, 0x5a));  // the neighbour survives
        BitReader reader = MakeReader(bytes, mode);
        uint64_t skipped = 1;
        uint64_t value = 1;
        uint8_t after = 0;
        ASSERT_TRUE(reader.ReadU64(kKeyA, start, &skipped));
        ASSERT_TRUE(reader.ReadU64(kKeyB, n, &value));
        ASSERT_TRUE(reader.ReadU8(kKeyA, 8, &after));
        const uint64_t expected = n == 64 ? pattern : pattern & ((uint64_t{1} << n) - 1);
        EXPECT_EQ(value, expected) << "mode " << int(mode) << " start " << start << " n " << n;
        EXPECT_EQ(skipped, 0u);
        EXPECT_EQ(after, 0x5a);
        EXPECT_EQ(reader.cursorBit, writer.cursorBit);
      }
    }
  }
}

TEST_F(BitStreamU64Test, ReadAtCursor29TakesTheRestFromTheNextByte) {
  std::vector<uint8_t> bytes(16, 0);
  BitWriter writer = MakeWriter(bytes, 0);
  writer.cursorBit = 29;
  const uint64_t value = 0x2bcdef0123456789ull;  // 62 bits
  ASSERT_TRUE(writer.WriteU64(kKeyA, 62, value));
  BitReader reader = MakeReader(bytes, 0);
  reader.cursorBit = 29;
  uint64_t read = 0;
  ASSERT_TRUE(reader.ReadU64(kKeyA, 62, &read));
  EXPECT_EQ(read, value);
  EXPECT_EQ(reader.cursorBit, 91);
}

TEST_F(BitStreamU64Test, ExactlyTheBitsLeftPassOneMoreFailsAndStaysFailed) {
  std::vector<uint8_t> bytes(16, 0);
  {
    BitWriter writer = MakeWriter(bytes, 0, 70);
    ASSERT_TRUE(writer.WriteU64(kKeyA, 10, 0x3ff));
    EXPECT_FALSE(writer.WriteU64(kKeyA, 61, ~0ull));
    EXPECT_EQ(writer.cursorBit, 10);
    EXPECT_EQ(GetWriterErrorTextLength(), 118 + 130);
    EXPECT_FALSE(writer.WriteU64(kKeyA, 1, 1));  // sticky, and nothing more appended
    EXPECT_EQ(GetWriterErrorTextLength(), 118 + 130);
    BitWriter fits = MakeWriter(bytes, 0, 70);
    ASSERT_TRUE(fits.WriteU64(kKeyA, 10, 0x3ff));
    EXPECT_TRUE(fits.WriteU64(kKeyA, 60, 0x0fedcba987654321ull));
  }
  BitReader reader = MakeReader(bytes, 0, 70);
  uint64_t value = 0;
  ASSERT_TRUE(reader.ReadU64(kKeyA, 10, &value));
  EXPECT_FALSE(reader.ReadU64(kKeyA, 61, &value));
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(reader.cursorBit, 10);
  EXPECT_EQ(GetReaderErrorTextLength(), 117 + 126);
  EXPECT_FALSE(reader.ReadU64(kKeyA, 0, &value));
  EXPECT_EQ(GetReaderErrorTextLength(), 117 + 126);
  BitReader again = MakeReader(bytes, 0, 70);
  ASSERT_TRUE(again.ReadU64(kKeyA, 10, &value));
  ASSERT_TRUE(again.ReadU64(kKeyA, 60, &value));
  EXPECT_EQ(value, 0x0fedcba987654321ull);
}

TEST_F(DurationValueTest, LayoutOfZeroAndANegativeValue) {
  std::vector<uint8_t> bytes(8, 0xff);
  BitWriter writer = MakeWriter(bytes, 0);
  // Zero: non-negative with one magnitude byte, eight zero bits.
  ASSERT_TRUE(WriteDurationPayload(&writer, 0));
  EXPECT_EQ(writer.cursorBit, 12);
  ASSERT_TRUE(WriteDurationPayload(&writer, -300));
  EXPECT_EQ(writer.cursorBit, 12 + 20);
  ASSERT_TRUE(WriteDurationPayload(&writer, 256));
  EXPECT_EQ(writer.cursorBit, 12 + 20 + 20);
  BitReader raw = MakeReader(bytes, 0);
  EXPECT_EQ(raw.PeekBits(4), 0b0011u);
  raw.cursorBit = 4;
  EXPECT_EQ(raw.PeekBits(8), 0u);
  raw.cursorBit = 12;
  EXPECT_EQ(raw.PeekBits(4), 0b0100u);
  raw.cursorBit = 16;
  EXPECT_EQ(raw.PeekBits(16), 300u);
  raw.cursorBit = 32;
  EXPECT_EQ(raw.PeekBits(4), 0b0101u);
}

TEST_F(DurationValueTest, ValuesRoundTripInBothTagModes) {
  const int64_t values[] = {0, 1, -1, 255, 256, -300, int64_t{1} << 40, (int64_t{1} << 56) - 1,
                            -(int64_t{1} << 55)};
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    std::vector<uint8_t> bytes(256, 0);
    BitWriter writer = MakeWriter(bytes, mode);
    for (int64_t v : values) ASSERT_TRUE(WriteDurationPayload(&writer, v)) << v;
    BitReader reader = MakeReader(bytes, mode);
    for (int64_t v : values) {
      int64_t read = 12345;
      ASSERT_TRUE(ReadDurationPayload(&reader, &read)) << v;
      EXPECT_EQ(read, v) << "mode " << int(mode);
    }
  }
}

TEST_F(DurationValueTest, AZeroByteMagnitudeReadsAsZero) {
  std::vector<uint8_t> bytes(4, 0);
  BitWriter writer = MakeWriter(bytes, 1);
  ASSERT_TRUE(writer.WriteInt32C(kDurationHeaderKey, 4, 0b0001));
  ASSERT_TRUE(writer.WriteU64(kDurationMagnitudeKey, 0, 0));
  BitReader reader = MakeReader(bytes, 1);
  int64_t read = 77;
  ASSERT_TRUE(ReadDurationPayload(&reader, &read));
  EXPECT_EQ(read, 0);
  EXPECT_EQ(reader.cursorBit, writer.cursorBit);
}

TEST_F(DurationValueTest, FailuresAppendTheirTextAndKeepTheValue) {
  {
    std::vector<uint8_t> bytes(8, 0);
    BitWriter writer = MakeWriter(bytes, 0);
    EXPECT_FALSE(WriteDurationPayload(&writer, int64_t{1} << 56));
    EXPECT_FALSE(WriteDurationPayload(&writer, INT64_MIN));
    EXPECT_EQ(writer.cursorBit, 0);
    EXPECT_TRUE(writer.errorFlag);
    EXPECT_NE(GetWriterErrorTextLength(), 0);
    ClearWriterErrorText();
  }
  struct Case {
    int32_t bits;  // room of the stream
    int32_t writerText;
    int32_t readerText;
  };
  // Room for nothing: the header fails; room for the header only: the
  // magnitude does (16 bits of -300 needed).
  const Case cases[] = {{3, 118 + 130 + 270, 117 + 126 + 269}, {10, 118 + 130 + 279, 117 + 126 + 279}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(8, 0);
    BitWriter writer = MakeWriter(bytes, 0, c.bits);
    EXPECT_FALSE(WriteDurationPayload(&writer, -300));
    EXPECT_EQ(GetWriterErrorTextLength(), c.writerText) << c.bits;
    ClearWriterErrorText();

    std::vector<uint8_t> full(8, 0);
    BitWriter whole = MakeWriter(full, 0);
    ASSERT_TRUE(WriteDurationPayload(&whole, -300));
    BitReader reader = MakeReader(full, 0, c.bits);
    int64_t read = 99;
    EXPECT_FALSE(ReadDurationPayload(&reader, &read));
    EXPECT_EQ(read, 99);
    EXPECT_EQ(GetReaderErrorTextLength(), c.readerText) << c.bits;
    ClearReaderErrorText();
  }
}

}  // namespace
}  // namespace engine
