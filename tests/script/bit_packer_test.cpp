// The packer must leave exactly what the BitWriter calls it stands for
// leave: the same buffer bytes (including the bits around the fields), the
// same cursor, error flag and error text, in every tag mode and wherever
// the room runs out; the field reader must read what the BitReader calls
// read, with the same cursor and failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "script/bitstream/bit_packer.h"
#include "tests/script/bitstream_test_util.h"

namespace engine {
namespace {

using testing_bitstream::BitStreamTest;
using testing_bitstream::MakeWriter;

struct Op {
  int kind;  // 0 bool, 1 int, 2 ranged, 3 tag, 4 direct write, 5 capacity change
  FieldKey key;
  int32_t n;
  uint32_t value;
  int32_t lo, hi;
};

std::vector<Op> RandomOps(std::mt19937* rng, int count) {
  std::vector<Op> ops;
  for (int i = 0; i < count; ++i) {
    Op op{};
    op.kind = static_cast<int>((*rng)() % 6);
    op.key = FieldKey::Make((*rng)(), static_cast<int16_t>(static_cast<int32_t>((*rng)() % 5) - 1));
    op.n = static_cast<int32_t>((*rng)() % 34) - 1;  // -1 and 33 are refused alike
    op.value = (*rng)();
    op.lo = static_cast<int32_t>((*rng)() % 200) - 100;
    op.hi = op.lo + static_cast<int32_t>((*rng)() % 5000) - 50;
    ops.push_back(op);
  }
  return ops;
}

struct Outcome {
  std::vector<uint8_t> bytes;
  std::vector<bool> results;
  int32_t cursor;
  uint8_t error;
  std::string text;
};

// The same operations through a plain writer or through a packer (direct
// writes and capacity changes between the packer's fields, as its owners
// make them).
Outcome RunOps(const std::vector<Op>& ops, uint8_t mode, int32_t bits, bool packed, uint32_t seed) {
  std::vector<uint8_t> bytes(96);
  std::mt19937 fill(seed);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(fill());
  BitWriter w = MakeWriter(bytes, mode, bits);
  ClearWriterErrorText();
  Outcome out;
  {
    BitPacker packer(&w);
    for (const Op& op : ops) {
      bool ok = true;
      switch (op.kind) {
        case 0:
          ok = packed ? packer.Bool(op.key, (op.value & 1) != 0) : w.WriteBool(op.key, (op.value & 1) != 0);
          break;
        case 1:
          ok = packed ? packer.Int(op.key, op.n, op.value) : w.WriteInt32B(op.key, op.n, op.value);
          break;
        case 2:
          ok = packed ? packer.Ranged(op.key, op.lo, op.hi, static_cast<int32_t>(op.value % 6000) - 500)
                      : w.WriteRangedInt(op.key, op.lo, op.hi, static_cast<int32_t>(op.value % 6000) - 500);
          break;
        case 3:
          ok = packed ? packer.Tag(op.key) : w.WriteTag(op.key, kFieldTagBits);
          break;
        case 4:
          if (packed) packer.Flush();
          ok = w.WriteU8(op.key, 5, static_cast<uint8_t>(op.value));
          break;
        default:
          w.bitCapacity += op.value % 2 == 0 ? 3 : -3;
          break;
      }
      out.results.push_back(ok);
    }
  }
  out.bytes = bytes;
  out.cursor = w.cursorBit;
  out.error = w.errorFlag;
  out.text = GetWriterErrorText();
  ClearWriterErrorText();
  return out;
}

class BitPackerTest : public BitStreamTest {};

TEST_F(BitPackerTest, LeavesWhatTheWriterCallsLeaveInEveryModeAndAtEveryEnd) {
  std::mt19937 rng(7);
  for (uint8_t mode : {0, 1, 2}) {
    for (int round = 0; round < 60; ++round) {
      const std::vector<Op> ops = RandomOps(&rng, 40);
      // Regions ending inside the fields, at the buffer's end and past it.
      for (int32_t bits : {0, 37, 200, 511, 700, 768}) {
        const uint32_t seed = rng();
        const Outcome plain = RunOps(ops, mode, bits, false, seed);
        const Outcome packed = RunOps(ops, mode, bits, true, seed);
        ASSERT_EQ(plain.results, packed.results) << int(mode) << " " << round << " " << bits;
        ASSERT_EQ(plain.bytes, packed.bytes) << int(mode) << " " << round << " " << bits;
        ASSERT_EQ(plain.cursor, packed.cursor);
        ASSERT_EQ(plain.error, packed.error);
        ASSERT_EQ(plain.text, packed.text);
      }
    }
  }
}

// Reads the operations back, either through plain reader calls or through
// a field reader. A read op whose key differs from the written one (every
// fifth) meets a wrong tag in Hashed mode; n differs from the written width
// now and then, so the reads drift off the fields as well.
struct ReadOutcome {
  std::vector<bool> results;
  std::vector<uint32_t> values;
  std::vector<uint8_t> blocks;
  int32_t cursor;
  uint8_t error;
  std::string text;
};

ReadOutcome ReadOps(const std::vector<uint8_t>& bytes, const std::vector<Op>& ops, uint8_t mode, int32_t bits,
                    bool fast) {
  BitReader r = testing_bitstream::MakeReader(bytes, mode, bits);
  ClearReaderErrorText();
  ReadOutcome out;
  BitFieldReader fields(&r);
  for (size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    const FieldKey key = i % 5 == 4 ? FieldKey::Make(op.key.Hash() + 1, op.key.Index()) : op.key;
    const int32_t n = i % 7 == 6 ? op.n + 1 : op.n;
    bool ok = true;
    uint32_t value = 0xdeadbeefu;
    // Now and then a run of the fields to come taken as one word (some runs
    // longer than the word, the region or the fields that follow).
    if (fast && i % 4 == 0) fields.Load(static_cast<int32_t>(op.value % 64) - 2);
    if (op.kind % 3 == 0) {
      bool b = true;
      ok = fast ? fields.Bool(key, &b) : r.ReadBool(key, &b);
      value = b ? 1 : 0;
    } else if (op.kind % 3 == 1) {
      int32_t v = 7;
      ok = fast ? fields.Int(key, n, &v) : r.ReadInt32(key, n, &v);
      value = static_cast<uint32_t>(v);
    } else {
      // Bits into a block that holds other bits, which must be kept.
      std::vector<uint8_t> block(16, 0xa5);
      const int32_t count = n < 0 ? n : n + 9;
      ok = fast ? fields.Bits(key, block.data(), count) : r.ReadBits(key, block.data(), count);
      out.blocks.insert(out.blocks.end(), block.begin(), block.end());
    }
    out.results.push_back(ok);
    out.values.push_back(value);
  }
  out.cursor = r.cursorBit;
  out.error = r.errorFlag;
  out.text = GetReaderErrorText();
  ClearReaderErrorText();
  return out;
}

TEST_F(BitPackerTest, FieldReaderReadsWhatTheReaderCallsReadInEveryModeAndAtEveryEnd) {
  std::mt19937 rng(11);
  for (uint8_t mode : {0, 1, 2}) {
    for (int round = 0; round < 60; ++round) {
      const std::vector<Op> ops = RandomOps(&rng, 30);
      // The stream the reads meet: the same fields written by a writer
      // (bools, ints and 9-bit-longer blocks) over random bytes.
      std::vector<uint8_t> bytes(160);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
      BitWriter w = MakeWriter(bytes, mode);
      for (const Op& op : ops) {
        if (op.kind % 3 == 0) {
          w.WriteBool(op.key, (op.value & 1) != 0);
        } else if (op.kind % 3 == 1) {
          w.WriteInt32B(op.key, op.n, op.value);
        } else {
          const uint8_t block[6] = {static_cast<uint8_t>(op.value), static_cast<uint8_t>(op.value >> 8), 0x3c, 0x5a,
                                    0x81, 0x7e};
          w.WriteBits(op.key, block, op.n < 0 ? op.n : op.n + 9);
        }
      }
      ClearWriterErrorText();
      for (int32_t bits : {0, 29, 300, 777, 1280}) {
        const ReadOutcome plain = ReadOps(bytes, ops, mode, bits, false);
        const ReadOutcome fast = ReadOps(bytes, ops, mode, bits, true);
        ASSERT_EQ(plain.results, fast.results) << int(mode) << " " << round << " " << bits;
        ASSERT_EQ(plain.values, fast.values) << int(mode) << " " << round << " " << bits;
        ASSERT_EQ(plain.blocks, fast.blocks) << int(mode) << " " << round << " " << bits;
        ASSERT_EQ(plain.cursor, fast.cursor);
        ASSERT_EQ(plain.error, fast.error);
        ASSERT_EQ(plain.text, fast.text);
      }
    }
  }
}

// The block copy behind the packer and the field reader (a fragment's
// payload into and out of a packet) against one bit at a time, at every
// pair of bit offsets and for lengths around its word and lane sizes: the
// same bits in the range, every other bit of the destination kept, nothing
// read past the source's last byte (the source is sized to the range).
TEST(BitCopyTest, CopiesWhatABitByBitCopyCopiesAtEveryAlignment) {
  std::mt19937 rng(5);
  auto bit = [](const std::vector<uint8_t>& v, int64_t i) { return (v[static_cast<size_t>(i >> 3)] >> (i & 7)) & 1; };
  for (int64_t n : {1, 7, 8, 63, 64, 72, 127, 128, 129, 256, 384, 1000, 1024, 1031}) {
    for (int64_t dstBit = 0; dstBit < 16; ++dstBit) {
      for (int64_t srcBit = 0; srcBit < 16; ++srcBit) {
        std::vector<uint8_t> src(static_cast<size_t>((srcBit + n + 7) / 8));
        for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
        const int64_t dstBytes = (dstBit + n + 7) / 8;
        std::vector<uint8_t> dst(static_cast<size_t>(dstBytes + 24));
        for (uint8_t& b : dst) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> expected = dst;
        for (int64_t i = 0; i < n; ++i) {
          uint8_t& b = expected[static_cast<size_t>((dstBit + i) >> 3)];
          const int shift = static_cast<int>((dstBit + i) & 7);
          b = static_cast<uint8_t>((b & ~(1 << shift)) | (bit(src, srcBit + i) << shift));
        }
        bitstream_detail::CopyBits(dst.data(), dstBytes, dstBit, src.data(), static_cast<int64_t>(src.size()), srcBit,
                                   n);
        ASSERT_EQ(dst, expected) << "n " << n << " dst bit " << dstBit << " src bit " << srcBit;
      }
    }
  }
}

TEST_F(BitPackerTest, HashedTagIsTheWritersCheckValue) {
  for (FieldKey key : {FieldKey::Make(0x874f43c3u), FieldKey::Make(0x12345678u, 3), FieldKey::Make(0xffffffffu, 0)}) {
    std::vector<uint8_t> bytes(4, 0);
    BitWriter w = MakeWriter(bytes, 1);
    ASSERT_TRUE(w.WriteTag(key, kFieldTagBits));
    EXPECT_EQ(bytes[0], HashedTagValue(key));
  }
}

}  // namespace
}  // namespace engine
