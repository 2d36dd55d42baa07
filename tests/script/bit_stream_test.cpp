/*
 * Tests the bit stream writer and reader against a bit-at-a-time model, against fixed widths,
 * check values, cursor positions and error text lengths, and by reading back what was written. The
 * usual path attaches a writer to a byte vector, writes keyed fields, then attaches a reader to
 * the same bytes and reads with the same mode, keys and widths in the same order. Each stream has
 * its own cursor and error flag. The error text is shared by the readers on one side and the
 * writers on the other, so a test that measures its length needs it empty beforehand. Cursor
 * checks after a failure matter as much as the returned value, since they fix how much a failed
 * step consumes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitstream_test_util.h"
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/name_hash_field.h"

namespace engine {
namespace {

using namespace testing_bitstream;

using BitStreamLayoutTest = BitStreamTest;
using BitStreamTagTest = BitStreamTest;
using BitStreamRangedTest = BitStreamTest;
using BitStreamFailureTest = BitStreamTest;
using BitStreamRoundTripTest = BitStreamTest;

// A bit-at-a-time model of the layout: bit j of the value at stream bit
// position + j, stream bit i in bit (i mod 8) of byte (i div 8).
void ModelPut(std::vector<uint8_t>& bytes, size_t position, uint64_t value, int n) {
  // Clears bits as well as setting them, so the model also holds over a prefilled buffer, and bits
  // outside the n written ones keep their values. With position 3 and n 7, j = 5 is stream bit 8,
  // which is bit 0 of byte 1. The vector must already be long enough, as nothing here grows it.
  for (int j = 0; j < n; ++j) {
    size_t bit = position + static_cast<size_t>(j);
    uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    if ((value >> j) & 1) {
      bytes[bit / 8] |= mask;
    } else {
      bytes[bit / 8] &= static_cast<uint8_t>(~mask);
    }
  }
}

// Gives 0 or 1, so the result can go straight into ModelPut as a one-bit value.
uint8_t ModelGetBit(const std::vector<uint8_t>& bytes, size_t bit) { return (bytes[bit / 8] >> (bit % 8)) & 1; }

TEST_F(BitStreamLayoutTest, FieldsArePackedLeastSignificantBitFirstWithNoPadding) {
  std::vector<uint8_t> bytes(8, 0);
  BitWriter writer = MakeWriter(bytes, 0);
  ASSERT_TRUE(writer.WriteInt32(kKeyA, 3, 5));            // bits 0-2: 101
  // Seven bits starting at bit 3 cross into the second byte, so this field checks a split that the
  // first one does not.
  ASSERT_TRUE(writer.WriteU8(kKeyA, 7, 0x55));            // bits 3-9
  ASSERT_TRUE(writer.WriteBool(kKeyA, true));             // bit 10
  ASSERT_TRUE(writer.WriteInt32B(kKeyA, 32, 0xdeadbeef));  // bits 11-42
  EXPECT_EQ(writer.BitsWritten(), 43);
  // Bytes are rounded up: 43 bits fill five bytes and three bits of a sixth.
  EXPECT_EQ(writer.BytesWritten(), 6);

  std::vector<uint8_t> model(8, 0);
  ModelPut(model, 0, 5, 3);
  ModelPut(model, 3, 0x55, 7);
  ModelPut(model, 10, 1, 1);
  ModelPut(model, 11, 0xdeadbeef, 32);
  // Comparing all eight bytes also shows that nothing was written after bit 42.
  EXPECT_EQ(bytes, model);
  EXPECT_EQ(bytes[0], 0xad);  // 101 | 0101 0 << 3 -> 1010 1101
}

// Random sequences of every raw width and of bit blocks at every offset,
// against the bit-at-a-time model, in buffers of exactly the needed size (a
// load past the end would show under the address sanitizer).
TEST_F(BitStreamLayoutTest, MatchesBitModelForRandomFieldsAndBlocks) {
  // A fixed seed gives the same sequence on every run, so the round number in a failure message is
  // enough to find the case again.
  std::mt19937 random(1234);
  for (int round = 0; round < 200; ++round) {
    struct Field {
      int kind;  // 0 value, 1 block, 2 block at an offset
      int n;
      uint32_t value;
      int offset;
      std::vector<uint8_t> block;
    };
    std::vector<Field> fields;
    size_t totalBits = 0;
    int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      Field f{};
      f.kind = static_cast<int>(random() % 3);
      if (f.kind == 0) {
        // The range is 0 to 32 inclusive, so both the empty field and the full word turn up.
        f.n = static_cast<int>(random() % 33);
        f.value = static_cast<uint32_t>(random());
      } else {
        f.n = static_cast<int>(random() % 300);
        f.offset = f.kind == 2 ? static_cast<int>(random() % 20) : 0;
        // The extra byte keeps the block non-empty even for offset 0 and n 0. On the read side,
        // where the destination gets the same size, it also shows a store past the block's end.
        f.block.resize((static_cast<size_t>(f.offset + f.n) + 7) / 8 + 1);
        for (auto& b : f.block) b = static_cast<uint8_t>(random());
      }
      totalBits += static_cast<size_t>(f.n);
      fields.push_back(std::move(f));
    }
    const size_t byteCount = (totalBits + 7) / 8 == 0 ? 1 : (totalBits + 7) / 8;
    auto storage = std::make_unique<uint8_t[]>(byteCount);
    // A nonzero fill makes the spare bits of the last byte count: with 13 bits in two bytes, the
    // top three bits of the second byte must still be those of 0xa5. The model starts from the
    // same fill.
    std::memset(storage.get(), 0xa5, byteCount);
    std::vector<uint8_t> model(storage.get(), storage.get() + byteCount);

    BitWriter writer;
    writer.Init(0);
    BitBufferView view{storage.get(), static_cast<int32_t>(byteCount)};
    writer.AttachBuffer(&view, 0, static_cast<int32_t>(totalBits));
    size_t position = 0;
    for (const Field& f : fields) {
      if (f.kind == 0) {
        // Mode 0 adds no tags, so the running position is simply the sum of the widths. The value
        // may have bits set above n; writer and model both take the low n bits alone.
        ASSERT_TRUE(writer.WriteInt32C(kKeyA, f.n, f.value));
        ModelPut(model, position, f.value, f.n);
      } else {
        if (f.kind == 1) {
          ASSERT_TRUE(writer.WriteBits(kKeyA, f.block.data(), f.n));
        } else {
          ASSERT_TRUE(writer.WriteBitsAt(kKeyA, f.block.data(), f.offset, f.n));
        }
        // The offset applies to the source block, not to the stream: source bit offset + j lands
        // at stream bit position + j, with no gap left before it.
        for (int j = 0; j < f.n; ++j)
          ModelPut(model, position + static_cast<size_t>(j),
                   ModelGetBit(f.block, static_cast<size_t>(f.offset + j)), 1);
      }
      position += static_cast<size_t>(f.n);
    }
    EXPECT_EQ(writer.BitsLeft(), 0);
    ASSERT_EQ(std::vector<uint8_t>(storage.get(), storage.get() + byteCount), model) << "round " << round;

    BitReader reader;
    reader.Init(0);
    ConstBitBufferView readView{storage.get(), static_cast<int32_t>(byteCount)};
    reader.AttachBuffer(&readView, 0, static_cast<int32_t>(totalBits));
    for (const Field& f : fields) {
      if (f.kind == 0) {
        // Starts nonzero so that a field of width 0 is tested too: its read must store 0, not
        // leave the variable alone.
        uint32_t value = 1;
        ASSERT_TRUE(reader.ReadInt32C(kKeyA, f.n, &value));
        // Width 32 has its own branch because shifting a 32-bit value by 32 is undefined in C++.
        // For n 5 the other branch gives 31.
        uint32_t mask = f.n == 32 ? ~0u : ((1u << f.n) - 1);
        EXPECT_EQ(value, f.value & mask);
      } else {
        // Destination bits outside the block keep their values.
        std::vector<uint8_t> dest(f.block.size(), 0x3c);
        // Built from the 0x3c fill, so the comparison covers the bits before the offset and after
        // the block's end along with the copied ones.
        std::vector<uint8_t> expected = dest;
        for (int j = 0; j < f.n; ++j)
          ModelPut(expected, static_cast<size_t>(f.offset + j), ModelGetBit(f.block, static_cast<size_t>(f.offset + j)), 1);
        if (f.kind == 1) {
          ASSERT_TRUE(reader.ReadBits(kKeyA, dest.data(), f.n));
        } else {
          ASSERT_TRUE(reader.ReadBitsAt(kKeyA, dest.data(), f.offset, f.n));
        }
        EXPECT_EQ(dest, expected);
      }
    }
    EXPECT_EQ(reader.BitsLeft(), 0);
    EXPECT_EQ(reader.errorFlag, 0);
  }
}

TEST_F(BitStreamLayoutTest, LargeBlocksCopyExactlyAtEveryCursorAlignment) {
  std::vector<uint8_t> source(1000);
  std::mt19937 random(7);
  for (auto& b : source) b = static_cast<uint8_t>(random());
  // 7995 bits, so the block ends three bits into its last byte and the tail is not a whole byte.
  const int32_t n = 8 * 1000 - 5;
  for (int lead = 0; lead < 8; ++lead) {
    // The largest lead gives 7 + 7995 = 8002 bits, which needs a 1001st byte.
    std::vector<uint8_t> bytes(1001, 0);
    BitWriter writer = MakeWriter(bytes, 0);
    // Moves the cursor to bit 0 through 7 before the block. A lead of 0 writes nothing, since mode
    // 0 has no tag.
    ASSERT_TRUE(writer.WriteInt32(kKeyA, lead, 0x7f));
    ASSERT_TRUE(writer.WriteBits(kKeyA, source.data(), n));
    BitReader reader = MakeReader(bytes, 0);
    ASSERT_TRUE(reader.Skip(lead));
    std::vector<uint8_t> dest(1000, 0xff);
    ASSERT_TRUE(reader.ReadBits(kKeyA, dest.data(), n));
    for (int bit = 0; bit < n; ++bit)
      ASSERT_EQ(ModelGetBit(dest, static_cast<size_t>(bit)), ModelGetBit(source, static_cast<size_t>(bit))) << lead;
    // Bits 0-2 of byte 999 belong to the block; bits 3-7 must still be ones from the 0xff fill,
    // which is 0x1f after the shift.
    EXPECT_EQ(dest[999] >> 3, 0x1f) << "bits past the block keep their values";
  }
}

TEST_F(BitStreamLayoutTest, AttachBufferSetsRegionAndTakesOverTheView) {
  std::vector<uint8_t> bytes(16, 0);
  BitWriter writer;
  writer.Init(0x81);
  BitBufferView view{bytes.data(), 16};
  // A length of 0 asks for all the room from the start bit to the buffer's end: 16 bytes are 128
  // bits, less 12 leaves 116.
  writer.AttachBuffer(&view, 12, 0);
  // Attaching empties the caller's view, which is why each later attach in this test builds a new
  // one instead of reusing it.
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(view.size, 0);
  // The mode byte is kept whole while the mode comes from its low two bits: 0x81 gives 1, which is
  // Hashed.
  EXPECT_EQ(writer.modeByte, 0x81);
  EXPECT_EQ(writer.Mode(), TagMode::Hashed);
  EXPECT_EQ(writer.startBit, 12);
  EXPECT_EQ(writer.cursorBit, 12);
  EXPECT_EQ(writer.bitCapacity, 128 - 12);
  EXPECT_EQ(writer.BitsLeft(), 116);

  // A region reaching past the buffer is cut at its end.
  BitBufferView again{bytes.data(), 16};
  // From bit 100 there are 128 - 100 = 28 bits, whatever larger length is asked for.
  writer.AttachBuffer(&again, 100, 1000);
  EXPECT_EQ(writer.BitsLeft(), 28);
  BitBufferView exact{bytes.data(), 16};
  writer.AttachBuffer(&exact, 0, 20);
  EXPECT_EQ(writer.BitsLeft(), 20);
}

// ---------------------------------------------------------------------------
// Tags

TEST_F(BitStreamTagTest, HashedCheckValues) {
  struct Case {
    uint32_t hash;
    int16_t index;
    uint8_t expected;
  };
  // The four bytes of the mixed value are XORed into one. For 0x01020304 that is 04 ^ 03 ^ 02 ^ 01
  // = 04. Inverting the hash flips every byte, and four flips cancel, so indexes -1 and 0 share a
  // check value and the tag cannot tell them apart.
  const Case cases[] = {
      {0x874f43c3u, -1, 0x48},  // x = 0x78b0bc3c: 3c ^ bc ^ b0 ^ 78
      {0x874f43c3u, 0, 0x48},   // inverting all 32 bits leaves the fold unchanged
      {0x874f43c3u, 1, 0x49},   // index 1 flips bit 0
      {0x00000000u, -1, 0x00},
      {0x01020304u, -1, 0x04},
  };
  for (const Case& c : cases) {
    FieldKey key = FieldKey::Make(c.hash, c.index);
    std::vector<uint8_t> bytes(4, 0);
    BitWriter writer = MakeWriter(bytes, 1);
    ASSERT_TRUE(writer.WriteTag(key, 8));
    EXPECT_EQ(writer.BitsWritten(), 8);
    EXPECT_EQ(bytes[0], c.expected) << std::hex << c.hash << " " << c.index;
    BitReader reader = MakeReader(bytes, 1);
    EXPECT_TRUE(reader.CheckTag(key, 8));
  }
  EXPECT_EQ(FoldTagValue(0x78b0bc3cu, 8), 0x48u);
  // Width 16 folds two halves, giving 0x444c; width 32 has a single group and returns the value as
  // it is.
  EXPECT_EQ(FoldTagValue(0x12345678u, 16), 0x1234u ^ 0x5678u);
  EXPECT_EQ(FoldTagValue(0x12345678u, 32), 0x12345678u);
  // Six full groups of five ones cancel to 0. Bits 30 and 31 do not make a full group and are left
  // out; folding them in would give 3.
  EXPECT_EQ(FoldTagValue(0xffffffffu, 5), 0x1fu ^ 0x1fu ^ 0x1fu ^ 0x1fu ^ 0x1fu ^ 0x1fu);
}

TEST_F(BitStreamTagTest, FieldKeyPacksHashIndexAndKind) {
  FieldKey key = FieldKey::Make(0xb2b09f5cu, -1, 3);
  // The hash fills the low 32 bits, the index the next 16 and the kind starts at bit 48. Index -1
  // is stored as ffff, so reading it back has to extend the sign.
  EXPECT_EQ(key.value, 0x0003ffffb2b09f5cull);
  EXPECT_EQ(key.Hash(), 0xb2b09f5cu);
  EXPECT_EQ(key.Index(), -1);
  EXPECT_EQ(key.Kind(), 3);
  EXPECT_EQ(FieldKey::Make(1, 7, 1).Index(), 7);
}

TEST(BitStreamFormatTest, TheLongFormatCutsToItsBufferAndZeroesTheRest) {
  char buffer[128];
  // Filling with x first lets the loop below tell bytes that were zeroed from bytes that were
  // never touched.
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(FormatString128(buffer, "%s=%d", "id", 7), buffer);
  EXPECT_STREQ(buffer, "id=7");
  // The string comparison covers the four characters and the zero at index 4, so the check of the
  // rest starts at 5.
  for (size_t i = 5; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], '\0') << i;

  const std::string longText(200, 'a');
  FormatString128(buffer, "%s", longText.c_str());
  // 127 characters are kept, because the last of the 128 bytes is needed for the terminating zero.
  EXPECT_EQ(std::string(buffer), longText.substr(0, 127));
}

TEST_F(BitStreamTagTest, TagCostPerMode) {
  char hashText[16];
  EXPECT_EQ(FormatFieldHashText(hashText, 0x874f43c3u), 8);
  EXPECT_STREQ(hashText, "874f43c3");
  char keyText[64];
  FormatFieldKeyText(keyText, FieldKey::Make(0xabu, 12));
  // The hash is padded to eight digits, so text tags differ in length through the index part and
  // not through the hash.
  EXPECT_STREQ(keyText, "000000ab[12]");

  struct Case {
    uint8_t mode;
    FieldKey key;
    int32_t tagBits;
  };
  // The costs leave out the five value bits. Modes 0 and 3 add no tag. In text mode an 8-bit count
  // comes before the characters and their zero: 8 + 72 = 80 bits without an index, 8 + 104 = 112
  // with "[12]".
  const Case cases[] = {
      {0, kKeyA, 0},
      {3, kKeyA, 0},
      {0x80 | 1, kKeyA, 8},                        // bits above 0-1 are carried only
      {2, kKeyA, 8 + 8 * 9},                       // "874f43c3" and its zero
      {2, FieldKey::Make(0x874f43c3u, 12), 8 + 8 * 13},  // "874f43c3[12]"
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(32, 0);
    BitWriter writer = MakeWriter(bytes, c.mode);
    ASSERT_TRUE(writer.WriteInt32(c.key, 5, 17));
    EXPECT_EQ(writer.BitsWritten(), c.tagBits + 5) << int(c.mode);
    BitReader reader = MakeReader(bytes, c.mode);
    int32_t value = 0;
    ASSERT_TRUE(reader.ReadInt32(c.key, 5, &value));
    EXPECT_EQ(value, 17);
    EXPECT_EQ(reader.BitsRead(), c.tagBits + 5);
  }
  // The text tag on the wire: count, then the characters with their zero.
  std::vector<uint8_t> bytes(16, 0);
  BitWriter writer = MakeWriter(bytes, 2);
  ASSERT_TRUE(writer.WriteTag(kKeyA, 8));
  // The count includes the terminating zero: eight hex digits plus one. That zero is in the
  // stream, so the bytes after the count can be read directly as a C string.
  EXPECT_EQ(bytes[0], 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[1])), "874f43c3");
}

TEST_F(BitStreamTagTest, WriteTagThatDoesNotFitWritesNothingAndRecordsNothing) {
  for (uint8_t mode : {1, 2}) {
    std::vector<uint8_t> bytes(8, 0);
    // Each capacity is one bit short of the whole tag: 7 of 8 bits in Hashed mode, 79 of 80 in
    // text mode. In text mode the count alone would fit, so the check must cover the full tag
    // before anything is stored.
    BitWriter writer = MakeWriter(bytes, mode, mode == 1 ? 7 : 8 + 8 * 9 - 1);
    EXPECT_FALSE(writer.WriteTag(kKeyA, 8));
    EXPECT_EQ(writer.cursorBit, 0);
    // The tag step by itself just returns false; the message for a tag that does not fit comes
    // from the field write around it, as the 135-character case further down shows.
    EXPECT_EQ(writer.errorFlag, 0);
    EXPECT_EQ(GetWriterErrorTextLength(), 0);
  }
}

TEST_F(BitStreamTagTest, HashedMismatchConsumesTheTagAndFailsEveryLaterField) {
  std::vector<uint8_t> bytes(8, 0);
  BitWriter writer = MakeWriter(bytes, 1);
  ASSERT_TRUE(writer.WriteInt32(kKeyA, 8, 1));
  ASSERT_TRUE(writer.WriteInt32(kKeyA, 8, 2));
  BitReader reader = MakeReader(bytes, 1);
  // A nonzero start shows that the failed integer read stores 0. Ranged, bool and block reads
  // differ: they leave their destination as it was when they fail.
  int32_t value = 7;
  EXPECT_FALSE(reader.ReadInt32(kKeyB, 8, &value));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(reader.cursorBit, 8);  // the tag stays consumed, the value is not read
  EXPECT_EQ(reader.errorFlag, 1);
  EXPECT_NE(std::string(GetReaderErrorText()).find("12345678"), std::string::npos);
  // A later field with the right key still fails, after its tag step.
  EXPECT_FALSE(reader.ReadInt32(kKeyA, 8, &value));
  // The failed read did not pass over the first value, so this tag step consumed bits 8-15, which
  // hold that value and not the second field's tag.
  EXPECT_EQ(reader.cursorBit, 16);
}

TEST_F(BitStreamTagTest, TextTagMismatchAndWrongCount) {
  // Same count, other text: the characters are consumed and compared.
  {
    std::vector<uint8_t> bytes(32, 0);
    BitWriter writer = MakeWriter(bytes, 2);
    ASSERT_TRUE(writer.WriteInt32(FieldKey::Make(0x11111111u), 8, 1));
    BitReader reader = MakeReader(bytes, 2);
    int32_t value = 0;
    EXPECT_FALSE(reader.ReadInt32(FieldKey::Make(0x22222222u), 8, &value));
    // The 8-bit count and nine characters are passed, and the cursor stops at the start of the
    // value.
    EXPECT_EQ(reader.cursorBit, 8 + 72);
    std::string text = GetReaderErrorText();
    EXPECT_NE(text.find("22222222"), std::string::npos);
    EXPECT_NE(text.find("11111111"), std::string::npos);
  }
  // The error text outlives the reader that caused it, so the first block's message is dropped
  // before the next one is searched.
  ClearReaderErrorText();
  // Another count: the count and its characters are consumed.
  {
    std::vector<uint8_t> bytes(32, 0);
    BitWriter writer = MakeWriter(bytes, 2);
    ASSERT_TRUE(writer.WriteInt32(FieldKey::Make(0x11111111u, 3), 8, 1));  // "11111111[3]"
    BitReader reader = MakeReader(bytes, 2);
    int32_t value = 0;
    EXPECT_FALSE(reader.ReadInt32(FieldKey::Make(0x11111111u), 8, &value));
    // The stream's own count decides how far to go: eleven characters and a zero make 12, although
    // the key asked for would have 9. The cursor still ends exactly at the value.
    EXPECT_EQ(reader.cursorBit, 8 + 8 * 12);
    EXPECT_NE(std::string(GetReaderErrorText()).find("11111111[3]"), std::string::npos);
  }
}

TEST_F(BitStreamTagTest, TextTagCountTooLargeForTheRestConsumesOnlyTheCount) {
  // A count of 200 calls for 1600 bits, but 24 are left after the count byte.
  std::vector<uint8_t> bytes = {200, 'a', 'b', 'c'};
  BitReader reader = MakeReader(bytes, 2);
  EXPECT_FALSE(reader.CheckTag(kKeyA, 8));
  EXPECT_EQ(reader.cursorBit, 8);
  EXPECT_EQ(reader.errorFlag, 1);
  // The 117-character shortage message, then the formatted count message.
  EXPECT_GT(GetReaderErrorTextLength(), 117);
}

TEST_F(BitStreamTagTest, TextTagOf255CharactersKeepsItsTerminator) {
  // 255 characters and no zero among them: the text read must still end.
  std::vector<uint8_t> bytes(1 + 255, 'z');
  bytes[0] = 255;
  BitReader reader = MakeReader(bytes, 2);
  EXPECT_FALSE(reader.CheckTag(kKeyA, 8));
  // The count byte and its 255 characters are all consumed, so the cursor stands at the end of the
  // buffer.
  EXPECT_EQ(reader.cursorBit, 8 * 256);
  std::string text = GetReaderErrorText();
  EXPECT_NE(text.find("zzzz"), std::string::npos);
  // A formatted message is cut at 127 characters, so the long run of characters from the stream
  // cannot appear in full.
  EXPECT_LE(text.size(), 127u);
}

// ---------------------------------------------------------------------------
// Ranged integers

TEST_F(BitStreamRangedTest, WidthIsTheBitLengthOfTheSpan) {
  struct Case {
    int32_t lo, hi, bits;
  };
  // The width is the number of bits in hi - lo taken as unsigned, with at least one bit even when
  // both limits are equal. For -10 to 10 the span is 20, which needs 5 bits. Reversed limits wrap
  // around: 3 - 5 is 0xfffffffe, so the field takes 32 bits.
  const Case cases[] = {
      {0, 255, 8},  {0, 256, 9},  {7, 7, 1},   {0, 1, 1},   {0, 2, 2},   {0, 3, 2},
      {0, 4, 3},    {0, 7, 3},    {0, 8, 4},   {5, 3, 32},  {-10, 10, 5},
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 32},
      {0, std::numeric_limits<int32_t>::max(), 31},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(8, 0);
    BitWriter writer = MakeWriter(bytes, 0);
    ASSERT_TRUE(writer.WriteRangedInt(kKeyA, c.lo, c.hi, c.lo));
    EXPECT_EQ(writer.BitsWritten(), c.bits) << c.lo << ".." << c.hi;
    // The unsigned call gets the same limits as bit patterns. Subtraction modulo 2^32 gives the
    // same span, so -10 and 10 still need 5 bits even though the lower limit is now the larger
    // number.
    BitWriter unsignedWriter = MakeWriter(bytes, 0);
    ASSERT_TRUE(unsignedWriter.WriteRangedUInt(kKeyA, static_cast<uint32_t>(c.lo), static_cast<uint32_t>(c.hi),
                                               static_cast<uint32_t>(c.lo)));
    EXPECT_EQ(unsignedWriter.BitsWritten(), c.bits) << c.lo << ".." << c.hi << " unsigned";
  }
}

TEST_F(BitStreamRangedTest, ValuesAreClampedOnWriteAndRead) {
  struct Case {
    int32_t lo, hi, written, read;
  };
  // Reversed limits clamp as though they were swapped: for 5 and 3, a 9 becomes 5, -100 becomes 3
  // and 4 stays. A value outside its limits is not an error; the write succeeds and the nearest
  // limit is read back.
  const Case cases[] = {
      {0, 255, 300, 255}, {0, 255, -4, 0},  {-10, 10, -10, -10}, {-10, 10, 10, 10},
      {-10, 10, 3, 3},    {5, 3, 4, 4},     {5, 3, 9, 5},         {5, 3, -100, 3},
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -123456, -123456},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(8, 0);
    BitWriter writer = MakeWriter(bytes, 1);
    ASSERT_TRUE(writer.WriteRangedInt(kKeyA, c.lo, c.hi, c.written));
    BitReader reader = MakeReader(bytes, 1);
    int32_t value = 0;
    ASSERT_TRUE(reader.ReadRangedInt(kKeyA, c.lo, c.hi, &value));
    EXPECT_EQ(value, c.read) << c.lo << ".." << c.hi << " <- " << c.written;
  }
  // Read side: 7 in 3 bits for [0, 5] gives 5; [7, 7] reads 1 bit and gives 7.
  std::vector<uint8_t> bytes(4, 0);
  BitWriter writer = MakeWriter(bytes, 0);
  // Written as a plain integer because a ranged write would have clamped it. Three bits can hold 6
  // and 7, which [0, 5] does not allow, so the reader has to clamp on its own and cannot rely on
  // the writer.
  ASSERT_TRUE(writer.WriteInt32(kKeyA, 3, 7));
  ASSERT_TRUE(writer.WriteInt32(kKeyA, 1, 1));
  BitReader reader = MakeReader(bytes, 0);
  int32_t value = 0;
  ASSERT_TRUE(reader.ReadRangedInt(kKeyA, 0, 5, &value));
  EXPECT_EQ(value, 5);
  ASSERT_TRUE(reader.ReadRangedInt(kKeyA, 7, 7, &value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(reader.BitsRead(), 4);
  // Unsigned clamping compares unsigned.
  BitWriter uw = MakeWriter(bytes, 0);
  // As a signed number 0xffffffff would be -1 and fall to the lower limit; compared unsigned it is
  // cut to the upper one.
  ASSERT_TRUE(uw.WriteRangedUInt(kKeyA, 10, 0xfffffff0u, 0xffffffffu));
  BitReader ur = MakeReader(bytes, 0);
  uint32_t u = 0;
  ASSERT_TRUE(ur.ReadRangedUInt(kKeyA, 10, 0xfffffff0u, &u));
  EXPECT_EQ(u, 0xfffffff0u);
}

TEST_F(BitStreamRangedTest, FailedReadLeavesTheDestinationAndAddsItsMessage) {
  std::vector<uint8_t> bytes(1, 0);
  BitReader reader = MakeReader(bytes, 0);
  int32_t value = 42;
  EXPECT_FALSE(reader.ReadRangedInt(kKeyA, 0, 1000, &value));
  // The range up to 1000 needs 10 bits and the buffer has 8. The caller keeps its old value here,
  // so it must look at the return value to know that nothing was read.
  EXPECT_EQ(value, 42);
  // Three layers each add a message: the raw shortage (117), the keyed integer read (126) and the
  // ranged read (172).
  EXPECT_EQ(GetReaderErrorTextLength(), 117 + 126 + 172);
}

// ---------------------------------------------------------------------------
// Values

TEST_F(BitStreamRoundTripTest, ValuesAreZeroExtended) {
  std::vector<uint8_t> bytes(8, 0);
  BitWriter writer = MakeWriter(bytes, 0);
  // The stream keeps no sign: -1 in 8 bits comes back as 255. A caller that stores negative
  // numbers in fewer than 32 bits has to extend the sign itself or use a ranged field.
  ASSERT_TRUE(writer.WriteInt32(kKeyA, 8, -1));
  ASSERT_TRUE(writer.WriteU16(kKeyA, 12, 0xffff));
  ASSERT_TRUE(writer.WriteInt32(kKeyA, 0, -1));  // the tag alone
  EXPECT_EQ(writer.BitsWritten(), 20);
  BitReader reader = MakeReader(bytes, 0);
  int32_t value = 0;
  uint16_t small = 0;
  ASSERT_TRUE(reader.ReadInt32(kKeyA, 8, &value));
  EXPECT_EQ(value, 255);
  ASSERT_TRUE(reader.ReadU16(kKeyA, 12, &small));
  EXPECT_EQ(small, 0x0fff);
  // Set to 9 so that the zero-width read is seen to store 0.
  value = 9;
  ASSERT_TRUE(reader.ReadInt32(kKeyA, 0, &value));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(reader.BitsRead(), 20);
}

// Every field kind in every tag mode, read back in order.
TEST_F(BitStreamRoundTripTest, EveryFieldKindInEveryTagMode) {
  const uint8_t block[5] = {0x12, 0x34, 0x56, 0x78, 0x9a};
  for (uint8_t mode = 0; mode < 4; ++mode) {
    for (bool withText : {false, true}) {
      // The switch is global to the program, not part of a stream, so it is set for each pass and
      // turned off again after the loops to keep it from reaching other tests.
      SetNameHashTextEnabled(withText);
      std::vector<uint8_t> bytes(512, 0);
      BitWriter writer = MakeWriter(bytes, mode);
      const FieldKey key = FieldKey::Make(0xc0ffee00u, 2);
      ASSERT_TRUE(writer.WriteU8(key, 6, 0x2a));
      ASSERT_TRUE(writer.WriteU16(key, 16, 0xbeef));
      ASSERT_TRUE(writer.WriteInt32(key, 32, -123456789));
      ASSERT_TRUE(writer.WriteInt32B(key, 19, 0x5a5a5));
      ASSERT_TRUE(writer.WriteInt32C(key, 32, 0xfeedfaceu));
      ASSERT_TRUE(writer.WriteFloat(key, 32, -2.5f));
      ASSERT_TRUE(writer.WriteBool(key, true));
      ASSERT_TRUE(writer.WriteBool(key, false));
      ASSERT_TRUE(writer.WriteBits(key, block, 37));
      ASSERT_TRUE(writer.WriteBitsAt(key, block, 3, 21));
      ASSERT_TRUE(writer.WriteRangedInt(key, -50, 50, -17));
      ASSERT_TRUE(writer.WriteRangedUInt(key, 100, 200, 150));
      ASSERT_TRUE(writer.WriteNameHash(key, 0x9995b10au));
      FieldScope scope;
      FieldScope::OpenWrite(&writer, &scope, key);
      ASSERT_TRUE(writer.WriteInt32(kKeyB, 10, 1000));
      scope.closeTag = true;
      scope.CloseWrite();
      ASSERT_EQ(writer.errorFlag, 0);
      // Reversed before reading to prove that the stream itself says whether a name hash came with
      // text.
      SetNameHashTextEnabled(!withText);  // the reader needs no switch

      BitReader reader = MakeReader(bytes, mode);
      uint8_t u8 = 0;
      uint16_t u16 = 0;
      int32_t i32 = 0;
      uint32_t u32 = 0;
      float f = 0;
      bool b = false;
      uint8_t bits[5] = {};
      uint8_t bitsAt[5] = {};
      ASSERT_TRUE(reader.ReadU8(key, 6, &u8));
      EXPECT_EQ(u8, 0x2a);
      ASSERT_TRUE(reader.ReadU16(key, 16, &u16));
      EXPECT_EQ(u16, 0xbeef);
      ASSERT_TRUE(reader.ReadInt32(key, 32, &i32));
      EXPECT_EQ(i32, -123456789);
      ASSERT_TRUE(reader.ReadInt32B(key, 19, &u32));
      EXPECT_EQ(u32, 0x5a5a5u);
      ASSERT_TRUE(reader.ReadInt32C(key, 32, &u32));
      EXPECT_EQ(u32, 0xfeedfaceu);
      ASSERT_TRUE(reader.ReadFloat(key, 32, &f));
      // All 32 bits of the float travel, so an exact comparison is right here.
      EXPECT_EQ(f, -2.5f);
      ASSERT_TRUE(reader.ReadBool(key, &b));
      EXPECT_TRUE(b);
      ASSERT_TRUE(reader.ReadBool(key, &b));
      EXPECT_FALSE(b);
      ASSERT_TRUE(reader.ReadBits(key, bits, 37));
      EXPECT_EQ(0, std::memcmp(bits, block, 4));
      // 37 bits are four whole bytes and the low five bits of the fifth, hence the mask 0x1f.
      EXPECT_EQ(bits[4], block[4] & 0x1f);
      ASSERT_TRUE(reader.ReadBitsAt(key, bitsAt, 3, 21));
      // The range covers bits 3 to 23: five bits of the first byte, then two whole bytes. The low
      // three bits keep the zeros the destination started with.
      EXPECT_EQ(bitsAt[0], block[0] & 0xf8);
      EXPECT_EQ(bitsAt[1], block[1]);
      EXPECT_EQ(bitsAt[2], block[2]);
      ASSERT_TRUE(reader.ReadRangedInt(key, -50, 50, &i32));
      EXPECT_EQ(i32, -17);
      ASSERT_TRUE(reader.ReadRangedUInt(key, 100, 200, &u32));
      EXPECT_EQ(u32, 150u);
      ASSERT_TRUE(reader.ReadNameHash(key, &u32));
      EXPECT_EQ(u32, 0x9995b10au);
      FieldScope readScope;
      FieldScope::OpenRead(&reader, &readScope, key);
      ASSERT_TRUE(reader.ReadInt32(kKeyB, 10, &i32));
      EXPECT_EQ(i32, 1000);
      // The reading side sets this before closing just as the writing side did, so that both
      // closes account for the same bits.
      readScope.closeTag = true;
      readScope.CloseRead();
      EXPECT_EQ(reader.errorFlag, 0) << GetReaderErrorText();
      // Equal cursors catch a read that returns the right value but consumes the wrong number of
      // bits, above all in the last step, where no later field would show it.
      EXPECT_EQ(reader.cursorBit, writer.cursorBit) << "mode " << int(mode);
    }
  }
  SetNameHashTextEnabled(false);
  // Nothing in the loops clears the texts, so one check here covers every mode and both settings
  // of the switch.
  EXPECT_EQ(GetReaderErrorTextLength(), 0);
  EXPECT_EQ(GetWriterErrorTextLength(), 0);
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(BitStreamFailureTest, MessageLengthsOfEachFailure) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table may not capture anything.
    void (*run)();
    int32_t readerLength;
    int32_t writerLength;
  };
  // Static because lambdas without captures can use a static local but not an ordinary one. Each
  // case refills it, so nothing carries over from the one before.
  static std::vector<uint8_t> bytes;
  const Case cases[] = {
      {"exact fill then Hashed write",
       [] {
         bytes.assign(8, 0);
         BitWriter w = MakeWriter(bytes, 1, 16);
         ASSERT_TRUE(w.WriteU8(kKeyA, 8, 1));
         EXPECT_EQ(w.BitsLeft(), 0);
         // The tag already finds no room, so there is one message about the tag and none about the
         // value.
         EXPECT_FALSE(w.WriteU8(kKeyA, 8, 1));
         EXPECT_EQ(w.cursorBit, 16);
       },
       0, 135},
      {"exact fill then None write",
       [] {
         bytes.assign(8, 0);
         BitWriter w = MakeWriter(bytes, 0, 8);
         ASSERT_TRUE(w.WriteU8(kKeyA, 8, 1));
         // Without a tag the failure comes from the value itself: the raw write records its
         // shortage (118), then the field write adds its own message (130).
         EXPECT_FALSE(w.WriteU8(kKeyA, 1, 1));
       },
       0, 118 + 130},
      {"one bit short: tag written, no value bits",
       [] {
         bytes.assign(8, 0xff);
         BitWriter w = MakeWriter(bytes, 1, 8 + 31);
         EXPECT_FALSE(w.WriteInt32(kKeyA, 32, 0));
         EXPECT_EQ(w.cursorBit, 8);
         // Still 0xff, which shows that a value that does not fit is refused whole; storing the 31
         // bits there was room for would have cleared this byte.
         EXPECT_EQ(bytes[1], 0xff);
       },
       0, 118 + 130},
      {"bit block write short",
       [] {
         bytes.assign(2, 0);
         BitWriter w = MakeWriter(bytes, 0);
         EXPECT_FALSE(w.WriteBits(kKeyA, bytes.data(), 17));
       },
       0, 118 + 131},
      {"bit block write at an offset short",
       [] {
         bytes.assign(2, 0);
         BitWriter w = MakeWriter(bytes, 0);
         // The offset counts within the source block, so the stream needs 17 bits for it and has
         // 16.
         EXPECT_FALSE(w.WriteBitsAt(kKeyA, bytes.data(), 3, 17));
       },
       0, 118 + 143},
      {"raw write of 17 bits with room",
       [] {
         bytes.assign(8, 0);
         BitWriter w = MakeWriter(bytes, 0);
         // Refused for its width, as 64 bits are free. That is why the text is a different one,
         // without the 118-character shortage message.
         EXPECT_FALSE(w.WriteSmall(1, 17));
         EXPECT_EQ(w.cursorBit, 0);
       },
       0, 149},
      {"raw write of 16 bits with room",
       [] {
         bytes.assign(8, 0xff);
         BitWriter w = MakeWriter(bytes, 0);
         EXPECT_TRUE(w.WriteSmall(0x81, 16));
         EXPECT_EQ(bytes[0], 0x81);
         // A 16-bit write of 0x81 stores the upper zeros too, replacing the old 0xff.
         EXPECT_EQ(bytes[1], 0x00);
       },
       0, 0},
      {"keyed read short",
       [] {
         bytes.assign(1, 0);
         BitReader r = MakeReader(bytes, 0);
         uint16_t v = 5;
         EXPECT_FALSE(r.ReadU16(kKeyA, 9, &v));
         EXPECT_EQ(v, 0);
         EXPECT_EQ(r.cursorBit, 0);
       },
       117 + 126, 0},
      {"bit block read short",
       [] {
         bytes.assign(1, 0);
         BitReader r = MakeReader(bytes, 0);
         uint8_t dest[2] = {7, 7};
         EXPECT_FALSE(r.ReadBits(kKeyA, dest, 9));
         EXPECT_EQ(dest[0], 7);
       },
       117 + 130, 0},
      {"bit block read at an offset short",
       [] {
         bytes.assign(1, 0);
         BitReader r = MakeReader(bytes, 0);
         uint8_t dest[3] = {};
         EXPECT_FALSE(r.ReadBitsAt(kKeyA, dest, 4, 9));
       },
       117 + 142, 0},
      {"raw read short",
       [] {
         bytes.assign(1, 0);
         BitReader r = MakeReader(bytes, 0, 3);
         // A failed raw read returns 0, which a real field can also hold, so the error flag is
         // what tells the two apart. Below the field level just the shortage message is recorded.
         EXPECT_EQ(r.ReadSmall(4), 0);
         EXPECT_EQ(r.cursorBit, 0);
       },
       117, 0},
      {"skip short",
       [] {
         bytes.assign(1, 0);
         BitReader r = MakeReader(bytes, 0);
         EXPECT_FALSE(r.Skip(9));
         EXPECT_EQ(r.cursorBit, 0);
       },
       117, 0},
      {"bool on a stream that failed before",
       [] {
         bytes.assign(1, 0);
         BitReader r = MakeReader(bytes, 0);
         // Set by hand, so there is no text yet. The lengths of 0 then show that refusing later
         // fields on a failed stream adds no message, and the text stays with the first cause.
         r.errorFlag = 1;
         bool b = true;
         EXPECT_FALSE(r.ReadBool(kKeyA, &b));
         EXPECT_TRUE(b);
         uint8_t v = 9;
         EXPECT_FALSE(r.ReadU8(kKeyA, 8, &v));
         EXPECT_EQ(v, 0);
       },
       0, 0},
  };
  for (const Case& c : cases) {
    ClearReaderErrorText();
    ClearWriterErrorText();
    // An ASSERT inside a case returns from that lambda alone, so the lengths below are still
    // compared and the remaining cases still run.
    c.run();
    EXPECT_EQ(GetReaderErrorTextLength(), c.readerLength) << c.name;
    EXPECT_EQ(GetWriterErrorTextLength(), c.writerLength) << c.name;
  }
}

TEST_F(BitStreamFailureTest, FailedTagCheckLeavesFormattedMessageThenTheFixedOne) {
  std::vector<uint8_t> bytes(1, 0);
  BitReader reader = MakeReader(bytes, 1, 4);
  uint32_t value = 0;
  EXPECT_FALSE(reader.ReadInt32B(kKeyA, 4, &value));
  int32_t length = GetReaderErrorTextLength();
  // The fixed message has 134 characters and the formatted one before it is cut at 127, so the
  // total is above 134 and at most 261.
  EXPECT_GT(length, 134);
  EXPECT_LE(length, 134 + 127);
  EXPECT_NE(std::string(GetReaderErrorText()).find("874f43c3"), std::string::npos);
}

TEST_F(BitStreamFailureTest, FailureIsStickyButTagStepsStillRun) {
  std::vector<uint8_t> bytes(4, 0);
  // Twenty bits hold two 8-bit tags and leave four over, which is just enough for the three
  // different outcomes below.
  BitWriter writer = MakeWriter(bytes, 1, 20);
  EXPECT_FALSE(writer.WriteInt32(kKeyA, 32, 1));  // tag written, value does not fit
  EXPECT_EQ(writer.cursorBit, 8);
  EXPECT_FALSE(writer.WriteBool(kKeyA, true));  // its tag still goes in
  EXPECT_EQ(writer.cursorBit, 16);
  EXPECT_FALSE(writer.WriteBool(kKeyA, true));  // no room for a tag any more
  EXPECT_EQ(writer.cursorBit, 16);
  // The first write adds 118 + 130 and the third 135 for its missing tag. The second adds nothing:
  // its tag fitted and the value was refused because the stream had already failed.
  EXPECT_EQ(GetWriterErrorTextLength(), 118 + 130 + 135);
}

TEST_F(BitStreamFailureTest, BackwardCountsAndOversizedWidthsAreRefused) {
  std::vector<uint8_t> bytes(8, 0xff);
  BitReader reader = MakeReader(bytes, 0);
  // From bit 12 a move by -8 would land on bit 4, inside the region, so a check of the region
  // alone would let it pass; the sign of the count has to be refused.
  ASSERT_TRUE(reader.Skip(12));
  EXPECT_FALSE(reader.Skip(-8));
  EXPECT_EQ(reader.cursorBit, 12);
  EXPECT_EQ(reader.errorFlag, 1);

  // A new reader, because the error flag left by the skip would refuse this read whatever its
  // count.
  BitReader blockReader = MakeReader(bytes, 0);
  ASSERT_TRUE(blockReader.Skip(12));
  uint8_t dest[4] = {};
  EXPECT_FALSE(blockReader.ReadBits(kKeyA, dest, -5));
  EXPECT_EQ(blockReader.cursorBit, 12);

  BitReader wide = MakeReader(bytes, 0);
  uint8_t v = 0;
  // There is plenty of room; the width is refused because 9 bits do not fit the 8-bit destination.
  EXPECT_FALSE(wide.ReadU8(kKeyA, 9, &v));
  EXPECT_EQ(wide.cursorBit, 0);

  BitWriter writer = MakeWriter(bytes, 0);
  EXPECT_FALSE(writer.WriteInt32(kKeyA, 33, 1));
  EXPECT_FALSE(writer.WriteBits(kKeyA, dest, -1));
  EXPECT_EQ(writer.cursorBit, 0);
  EXPECT_EQ(writer.errorFlag, 1);
}

TEST_F(BitStreamFailureTest, ErrorTextIsCutToTheRoomLeft) {
  // Leaves 10 characters of the 1024 the text can hold, so the next message has to be cut.
  std::string filler(1014, 'x');
  // A length of -1 asks for the text to be measured. The result is stored back into the message,
  // so it cannot be a constant object.
  BitStreamMessage fill = {filler.c_str(), -1};
  std::vector<uint8_t> bytes(1, 0);
  BitReader reader = MakeReader(bytes, 0, 1);
  reader.Fail(&fill);
  EXPECT_EQ(fill.length, 1014);  // measured once and stored
  EXPECT_EQ(reader.errorFlag, 1);
  EXPECT_EQ(reader.ReadSmall(2), 0);  // a 117-character message into 10 characters of room
  EXPECT_EQ(GetReaderErrorTextLength(), 1024);
  EXPECT_EQ(std::string(GetReaderErrorText() + 1014), "BitReader:");
  EXPECT_FALSE(reader.Skip(5));  // full: dropped whole
  EXPECT_EQ(GetReaderErrorTextLength(), 1024);

  // This stream has failed, so releasing it clears the shared text; the healthy writer below
  // releases without touching what another stream recorded.
  reader.ReleaseErrorText();
  EXPECT_EQ(GetReaderErrorTextLength(), 0);
  EXPECT_STREQ(GetReaderErrorText(), "");

  // A healthy stream leaves the text alone when it is discarded.
  BitWriter writer = MakeWriter(bytes, 0);
  BitStreamMessage one = {"w\n", -1};
  BitWriter failed = MakeWriter(bytes, 0);
  failed.Fail(&one);
  writer.ReleaseErrorText();
  EXPECT_EQ(GetWriterErrorTextLength(), 2);
  failed.ReleaseErrorText();
  EXPECT_EQ(GetWriterErrorTextLength(), 0);

  // Formatted writer failures: flagged, and at most 127 characters each.
  BitWriter formatted = MakeWriter(bytes, 0);
  formatted.FailFormatted("class %s: index %d", "Unit", 64);
  EXPECT_EQ(formatted.errorFlag, 1);
  EXPECT_STREQ(GetWriterErrorText(), "class Unit: index 64");
  // The temporary string lives until the end of this statement, so the pointer stays valid
  // throughout the call.
  formatted.FailFormatted("%s", std::string(300, 'x').c_str());
  // Messages are joined without a separator: 20 characters from the first call and the 127 that
  // remain of the 300.
  EXPECT_EQ(GetWriterErrorTextLength(), 20 + 127);
  formatted.ReleaseErrorText();
}

TEST_F(BitStreamFailureTest, StreamWithoutBufferFailsCleanly) {
  // Init sets the mode but gives no memory, so each call below has to find that there is no room
  // before it touches any bytes.
  BitReader reader;
  reader.Init(1);
  uint32_t value = 3;
  EXPECT_FALSE(reader.ReadInt32C(kKeyA, 32, &value));
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(reader.PeekBits(32), 0u);
  BitWriter writer;
  writer.Init(2);
  EXPECT_FALSE(writer.WriteFloat(kKeyA, 32, 1.0f));
  writer.PokeSmall(1, 8);
  EXPECT_EQ(writer.cursorBit, 0);
}

TEST_F(BitStreamFailureTest, PeekAndPokeDoNotMoveTheCursor) {
  std::vector<uint8_t> bytes = {0xb4, 0x0f, 0, 0};
  BitReader reader = MakeReader(bytes, 0);
  ASSERT_TRUE(reader.Skip(2));
  EXPECT_EQ(reader.PeekSmall(4), 0xd);    // 1011 0100 >> 2 -> ..1101
  // The first two bytes form 0x0fb4; shifted right by 2 and cut to 12 bits that is 0x3ed. The peek
  // crosses a byte boundary and still leaves the cursor where it was.
  EXPECT_EQ(reader.PeekBits(12), 0x3edu);
  EXPECT_EQ(reader.cursorBit, 2);

  BitWriter writer = MakeWriter(bytes, 0);
  writer.cursorBit = 4;
  writer.PokeSmall(0x5, 4);
  // The poke replaces bits 4-7, turning b into 5, and keeps the low four bits, so 0xb4 becomes
  // 0x54.
  EXPECT_EQ(bytes[0], 0x54);
  EXPECT_EQ(writer.cursorBit, 4);
}

}  // namespace
}  // namespace engine
