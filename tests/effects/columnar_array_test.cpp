#include "effects/records/columnar_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace engine::effects {
namespace {

struct Bytes {
  std::vector<uint8_t> data;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U16(uint16_t v) {
    data.push_back(static_cast<uint8_t>(v));
    data.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U8(uint8_t v) { data.push_back(v); }
  void F(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
};

RecordTypeDescription TwoMembers() {
  RecordTypeDescription type;
  type.members = {{ColumnType::Float, 0}, {ColumnType::Int, 4}};
  return type;
}

bool Read(const Bytes& bytes, const RecordTypeDescription& type, std::vector<ColumnRecord>& records) {
  MemoryStream stream(bytes.data.data(), bytes.data.size());
  TaggedBinaryReader reader(stream);
  return ReadColumnarArray(type, records, reader, nullptr);
}

TEST(ColumnarArray, ColumnsByEncoding) {
  Bytes bytes;
  bytes.U32(3);     // records
  bytes.U32(2);     // two members in order
  bytes.U8(1);      // member 0: one value per record
  bytes.F(1.0f);
  bytes.F(2.0f);
  bytes.F(3.0f);
  bytes.U8(2);      // member 1: one value for all
  bytes.U32(7);
  std::vector<ColumnRecord> records;
  ASSERT_TRUE(Read(bytes, TwoMembers(), records));
  ASSERT_EQ(records.size(), 3u);
  float f;
  std::memcpy(&f, records[2].data, 4);
  EXPECT_EQ(f, 3.0f);
  int32_t v;
  std::memcpy(&v, records[1].data + 4, 4);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(records[0].second.x, 1.0f);  // new records take the constants

  // m = 0 without the two extra bits: only the count and the word.
  Bytes plain;
  plain.U32(1);
  plain.U32(0);
  std::vector<ColumnRecord> one;
  EXPECT_TRUE(Read(plain, TwoMembers(), one));
  EXPECT_EQ(one.size(), 1u);
}

TEST(ColumnarArray, RefusesWhatTheStreamOrTheTypeCannotHold) {
  std::vector<ColumnRecord> records;
  Bytes tooMany;
  tooMany.U32(1000000);  // above the limit and the bytes left
  EXPECT_FALSE(Read(tooMany, TwoMembers(), records));
  Bytes members;
  members.U32(1);
  members.U32(5);  // five members, the type has two
  members.U8(0);
  EXPECT_FALSE(Read(members, TwoMembers(), records));
  Bytes chosen;
  chosen.U32(1);
  chosen.U32(1u << 16);
  chosen.U16(1);
  chosen.U16(9);  // member 9
  chosen.U8(1);
  EXPECT_FALSE(Read(chosen, TwoMembers(), records));
  Bytes badEncoding;
  badEncoding.U32(1);
  badEncoding.U32(1);
  badEncoding.U8(7);
  EXPECT_FALSE(Read(badEncoding, TwoMembers(), records));
  Bytes shortStream;
  shortStream.U32(2);
  shortStream.U32(1);
  shortStream.U8(1);
  shortStream.F(1.0f);  // the second value is missing
  EXPECT_FALSE(Read(shortStream, TwoMembers(), records));
}

}  // namespace
}  // namespace engine::effects
