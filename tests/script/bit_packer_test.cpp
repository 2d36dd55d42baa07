// The packer must leave exactly what the BitWriter calls it stands for
// leave: the same buffer bytes (including the bits around the fields), the
// same cursor, error flag and error text, in every tag mode and wherever
// the room runs out.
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
