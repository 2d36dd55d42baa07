#include "effects/records/columnar_array.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace engine {
namespace {

struct Bytes {
  std::vector<uint8_t> data;
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& U16(uint16_t v) {
    data.push_back(static_cast<uint8_t>(v));
    data.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& U8(uint8_t v) {
    data.push_back(v);
    return *this;
  }
  Bytes& F(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return U32(v);
  }
};

const PrimitiveType<float> kFloat;
const PrimitiveType<int32_t> kInt;
const PrimitiveType<uint8_t> kByte;
const PrimitiveType<Float3> kVector3;

constexpr size_t Data = offsetof(ColumnRecord, data);

// A float and an int in the record's data block.
struct TwoMembers : RecordTypeDescription {
  TwoMembers() {
    AddMember(&kFloat, Data + 0);
    AddMember(&kInt, Data + 4);
  }
};

bool Read(const Bytes& bytes, const RecordTypeDescription& type, std::vector<ColumnRecord>& records) {
  MemoryStream stream(bytes.data.data(), bytes.data.size());
  TaggedBinaryReader reader(stream);
  return ReadColumnarArray(type, records, reader, nullptr);
}

template <class E>
Bytes Written(const RecordTypeDescription& type, const std::vector<E>& elements) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  WriteReflectedArray(type, elements, writer, nullptr);
  Bytes bytes;
  bytes.data.assign(out.Data(), out.Data() + out.Position());
  return bytes;
}

template <class T>
T Member(const ColumnRecord& record, size_t at) {
  T value;
  std::memcpy(&value, record.data + at, sizeof(T));
  return value;
}

TEST(ColumnarArray, ColumnsByMode) {
  Bytes bytes;
  bytes.U32(3).U32(2);                  // records, two members in order
  bytes.U8(1).F(1.0f).F(2.0f).F(3.0f);  // member 0: every record
  bytes.U8(2).U8(0b101).U32(7).U32(9);  // member 1: records 0 and 2
  std::vector<ColumnRecord> records;
  ASSERT_TRUE(Read(bytes, TwoMembers(), records));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Member<float>(records[2], 0), 3.0f);
  EXPECT_EQ(Member<int32_t>(records[0], 4), 7);
  EXPECT_EQ(Member<int32_t>(records[1], 4), 0);
  EXPECT_EQ(Member<int32_t>(records[2], 4), 9);
  EXPECT_EQ(records[0].second.x, 1.0f);  // new records take the constants

  // m = 0 without the two extra bits: only the count and the word.
  std::vector<ColumnRecord> one;
  EXPECT_TRUE(Read(Bytes().U32(1).U32(0), TwoMembers(), one));
  EXPECT_EQ(one.size(), 1u);
}

TEST(ColumnarArray, RefusesWhatTheStreamOrTheTypeCannotHold) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"above the count limit", Bytes().U32(1000000)},
      {"five members, the type has two", Bytes().U32(1).U32(5).U8(0)},
      {"indexed member 9", Bytes().U32(1).U32(1u << 16).U16(1).U16(9).U8(1)},
      {"unknown mode", Bytes().U32(1).U32(1).U8(7)},
      {"second value missing", Bytes().U32(2).U32(1).U8(1).F(1.0f)},
      {"bitmask missing", Bytes().U32(9).U32(1).U8(2).U8(0xff)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ColumnRecord> records;
    EXPECT_FALSE(Read(c.bytes, TwoMembers(), records));
  }
}

// Elements of plain members with presence tests, for the layout checks.
struct Plain {
  float a = 0.0f;
  int32_t b = 0;
  uint8_t c = 0;
};
struct PlainType : RecordTypeDescription {
  PlainType() {
    AddMember(&kFloat, offsetof(Plain, a));
    AddMember(&kInt, offsetof(Plain, b));
    AddMember(&kByte, offsetof(Plain, c));
  }
};

TEST(ColumnarArray, WriterLayout) {
  PlainType type;
  // All-default elements: n and a header with m = 0, no columns.
  EXPECT_EQ(Written(type, std::vector<Plain>(5)).data, Bytes().U32(5).U32(0).data);
  // Trailing members without values are trimmed; a middle one is a u8 0;
  // element i sits in bit i & 7 of byte i >> 3.
  std::vector<Plain> ten(10);
  for (int i : {0, 3, 9}) ten[static_cast<size_t>(i)].a = static_cast<float>(i + 1);
  ten[1].c = 5;
  Bytes expected;
  expected.U32(10).U32(3);
  expected.U8(2).U8(0x09).U8(0x02).F(1).F(4).F(10);
  expected.U8(0);
  expected.U8(2).U8(0x02).U8(0x00).U8(5);
  EXPECT_EQ(Written(type, ten).data, expected.data);
  // A column without values: mode 2 and a zero bitmask.
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  WriteColumn(kInt, offsetof(Plain, b), ten.data(), 10, sizeof(Plain), writer, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.Position()), (std::vector<uint8_t>{2, 0, 0}));
}

uint32_t g_handled = 0;

TEST(ColumnarArray, VersionAndIndexedMembers) {
  PlainType type;
  type.version = 3;
  type.indexedMembers = {2, 0};
  type.handleValue = [](void*, uint16_t v) { g_handled = v; };
  std::vector<Plain> two(2);
  two[1].c = 8;  // member 0 holds nothing: only member 2 is listed
  const Bytes bytes = Written(type, two);
  Bytes expected;
  expected.U32(2).U32(3u | 1u << 16 | 1u << 17).U16(3);
  expected.U16(1).U16(2).U8(2).U8(0x02).U8(8);  // the indexed list
  expected.U8(0).U8(0).U8(2).U8(0x02).U8(8);    // then members 0..2
  EXPECT_EQ(bytes.data, expected.data);
  std::vector<Plain> read;
  MemoryStream in(bytes.data.data(), bytes.data.size());
  TaggedBinaryReader reader(in);
  g_handled = 0;
  ASSERT_TRUE(ReadReflectedArray(type, read, reader, nullptr));
  EXPECT_EQ(g_handled, 3u);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].c, 8);

  // A listed member that nothing holds announces no list.
  type.version = RecordTypeDescription::NoVersion;
  type.indexedMembers = {0};
  const Bytes unlisted = Written(type, two);
  EXPECT_EQ(unlisted.data, Bytes().U32(2).U32(3).U8(0).U8(0).U8(2).U8(0x02).U8(8).data);
}

TEST(ColumnarArray, EffectListsRoundTripAndLoadFromVersionTwo) {
  std::vector<EffectListEntry> list(3);
  list[0].name = EngineString::FromCString("spark");
  list[0].weight = 0.5f;
  list[0].points.resize(2);
  list[0].points[1].value = 0.0f;  // stored although it is zero: the point's value has no presence test
  list[0].points[1].name = EngineString::FromCString("tip");
  list[0].points[1].flag = true;
  list[2].orientation.direction = {0, 1, 0};
  list[2].orientation.name = EngineString::FromCString("up");

  const Bytes bytes = Written(GetEffectListEntryType(), list);
  // A member of flags 12 (the orientation) is a mode-1 column of whole
  // records: with nothing else held, the empty point array is a u8 0.
  EXPECT_EQ(GetEffectOrientationType().flags, 12u);
  Bytes lone;
  lone.U32(1).U32(2).U8(0).U8(1).F(0).F(0).F(0).U32(0).F(0).F(0).F(0);
  EXPECT_EQ(Written(GetEffectListEntryType(), std::vector<EffectListEntry>(1)).data, lone.data);
  std::vector<EffectListEntry>& global = GlobalEffectList();
  global.clear();
  {
    MemoryStream in(bytes.data.data(), bytes.data.size());
    TaggedBinaryReader reader(in);
    EXPECT_EQ(LoadEffectList(1, reader), 0);
    EXPECT_TRUE(global.empty());
    EXPECT_EQ(reader.Remaining(), static_cast<int64_t>(bytes.data.size()));  // nothing read
  }
  MemoryStream in(bytes.data.data(), bytes.data.size());
  TaggedBinaryReader reader(in);
  EXPECT_EQ(LoadEffectList(2, reader), 0);
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(reader.Remaining(), 0);
  ASSERT_EQ(global.size(), 3u);
  EXPECT_EQ(global[0].name.View(), "spark");
  EXPECT_EQ(global[0].weight, 0.5f);
  ASSERT_EQ(global[0].points.size(), 2u);
  EXPECT_EQ(global[0].points[0].value, EffectPointRecord().value);
  EXPECT_EQ(global[0].points[1].value, 0.0f);
  EXPECT_EQ(global[0].points[1].name.View(), "tip");
  EXPECT_TRUE(global[0].points[1].flag);
  EXPECT_TRUE(global[1].points.empty());
  EXPECT_EQ(global[2].orientation.direction.y, 1.0f);
  EXPECT_EQ(global[2].orientation.name.View(), "up");
  EXPECT_EQ(&GetEffectListEntryType(), &GetEffectListEntryType());  // built once
  global.clear();
}

// A list of entries whose point arrays are each at the count limit and
// hold nothing: eight bytes of the stream per entry, 65,536 points made.
Bytes EntriesOfEmptyPoints(uint32_t entries) {
  Bytes bytes;
  bytes.U32(entries).U32(1).U8(1);  // entries, one member column (the points) with every entry's array
  for (uint32_t i = 0; i < entries; ++i) bytes.U32(MaxColumnRecords).U32(0);
  return bytes;
}

TEST(ColumnarArray, NestedArraysShareOneElementBudget) {
  std::vector<EffectListEntry>& global = GlobalEffectList();
  global.clear();
  const uint32_t fit = static_cast<uint32_t>(MaxReflectedElementsPerRead / MaxColumnRecords);
  {
    const Bytes bytes = EntriesOfEmptyPoints(fit + 1);
    MemoryStream in(bytes.data.data(), bytes.data.size());
    TaggedBinaryReader reader(in);
    EXPECT_EQ(LoadEffectList(2, reader), 0);
    EXPECT_TRUE(reader.Failed());
    EXPECT_LE(global.size(), static_cast<size_t>(fit + 1));
    size_t points = 0;
    for (const EffectListEntry& entry : global) points += entry.points.size();
    EXPECT_LE(points, MaxReflectedElementsPerRead);
  }
  // The budget is the read's: the next list read starts it over.
  global.clear();
  const Bytes bytes = EntriesOfEmptyPoints(fit - 1);
  MemoryStream in(bytes.data.data(), bytes.data.size());
  TaggedBinaryReader reader(in);
  EXPECT_EQ(LoadEffectList(2, reader), 0);
  EXPECT_FALSE(reader.Failed());
  ASSERT_EQ(global.size(), static_cast<size_t>(fit - 1));
  EXPECT_EQ(global[0].points.size(), static_cast<size_t>(MaxColumnRecords));
  global.clear();
}

}  // namespace
}  // namespace engine
