#include "net/support/net_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/session/class_tables.h"

namespace engine {
namespace {

struct Stream {
  explicit Stream(uint8_t mode, size_t bytes = 256) : data(bytes, 0) {
    writer.Init(mode);
    BitBufferView view{data.data(), static_cast<int32_t>(data.size())};
    writer.AttachBuffer(&view, 0, 0);
  }
  BitReader Reader(int32_t bits = -1) {
    BitReader reader;
    reader.Init(writer.modeByte);
    ConstBitBufferView view{data.data(), static_cast<int32_t>(data.size())};
    reader.AttachBuffer(&view, 0, bits < 0 ? writer.BitsWritten() : bits);
    return reader;
  }
  std::vector<uint8_t> data;
  BitWriter writer;
};

class NetFieldsTest : public ::testing::Test {
 protected:
  ~NetFieldsTest() override {
    SetIdTextEnabled(false);
    ObjectIdGenerationsEnabled().SetValue(false);
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  const FieldKey key = FieldKey::Make(0x1234u);
};

TEST_F(NetFieldsTest, IdFieldsWithAndWithoutTextReadEitherWay) {
  // Hashed tags: flag (tag + 1), the key's tag, the value (tag + 32); with
  // the text: length (tag + 8) and "0000abcd" with its zero (tag + 72).
  const uint32_t id = 0xabcdu;
  const int32_t plain = 8 + 1 + 8 + 8 + 32;
  const int32_t withText = plain + 8 + 8 + 8 + 9 * 8;
  for (bool text : {false, true}) {
    SetIdTextEnabled(text);
    Stream s(1);
    ASSERT_TRUE(WriteIdField(key, &s.writer, id));
    EXPECT_EQ(s.writer.BitsWritten(), text ? withText : plain);
    for (bool readerText : {false, true}) {
      SetIdTextEnabled(readerText);
      BitReader r = s.Reader();
      uint32_t out = 0;
      ASSERT_TRUE(ReadIdField(key, &r, &out));
      EXPECT_EQ(out, id);
      EXPECT_EQ(r.BitsRead(), s.writer.BitsWritten());
    }
  }
  // The length says n + 1 and n + 1 bytes follow, the zero among them.
  SetIdTextEnabled(true);
  Stream s(0);
  ASSERT_TRUE(WriteIdField(key, &s.writer, id));
  BitReader r = s.Reader();
  bool flag = false;
  uint32_t value = 0;
  uint32_t length = 0;
  char text[16] = {};
  ASSERT_TRUE(r.ReadBool(kIdTextPresentKey, &flag));
  ASSERT_TRUE(r.ReadInt32B(kIdValueKey, 32, &value));
  ASSERT_TRUE(r.ReadInt32B(kIdTextLengthKey, 8, &length));
  ASSERT_TRUE(r.ReadBits(kIdTextKey, text, static_cast<int32_t>(length) * 8));
  EXPECT_TRUE(flag);
  EXPECT_EQ(length, 9u);
  EXPECT_STREQ(text, "0000abcd");
  EXPECT_EQ(r.BitsLeft(), 0);
}

TEST_F(NetFieldsTest, IdFieldUnderAnotherKeyFails) {
  Stream s(1);
  ASSERT_TRUE(WriteIdField(key, &s.writer, 7));
  BitReader r = s.Reader();
  uint32_t out = 0;
  EXPECT_FALSE(ReadIdField(FieldKey::Make(0x9999u), &r, &out));
  EXPECT_TRUE(r.errorFlag);
}

TEST_F(NetFieldsTest, CountedArraysRoundTripAndAreConsumed) {
  Stream s(1, 4096);
  std::vector<NetPair> pairs = {{1, 2}, {3, 4}};
  std::vector<NetIdRecord> records = {{10, 11}};
  std::vector<NetGroup> groups(2);
  groups[0].values[1] = 5;
  groups[1].pairs = {{7, 8}, {9, 10}};
  std::vector<NetPair> empty;
  ASSERT_TRUE(WriteCountedArray(key, &s.writer, &pairs));
  ASSERT_TRUE(WriteCountedArray(key, &s.writer, &records));
  ASSERT_TRUE(WriteCountedArray(key, &s.writer, &groups));
  const int32_t before = s.writer.BitsWritten();
  ASSERT_TRUE(WriteCountedArray(key, &s.writer, &empty));
  EXPECT_EQ(s.writer.BitsWritten() - before, 8 + 16);
  for (size_t capacity : {pairs.capacity(), records.capacity(), groups.capacity(), empty.capacity()}) {
    EXPECT_EQ(capacity, 0u);
  }

  BitReader r = s.Reader();
  std::vector<NetPair> pairsIn(5);
  std::vector<NetIdRecord> recordsIn;
  std::vector<NetGroup> groupsIn(4);
  groupsIn[3].pairs.resize(3);
  std::vector<NetPair> emptyIn(2);
  ASSERT_TRUE(ReadCountedArray(key, &r, &pairsIn));
  ASSERT_TRUE(ReadCountedArray(key, &r, &recordsIn));
  ASSERT_TRUE(ReadCountedArray(key, &r, &groupsIn));
  ASSERT_TRUE(ReadCountedArray(key, &r, &emptyIn));
  ASSERT_EQ(pairsIn.size(), 2u);
  EXPECT_EQ(pairsIn[1].first, 3u);
  EXPECT_EQ(pairsIn[1].second, 4u);
  ASSERT_EQ(recordsIn.size(), 1u);
  EXPECT_EQ(recordsIn[0].id, 10u);
  EXPECT_EQ(recordsIn[0].value, 11u);
  ASSERT_EQ(groupsIn.size(), 2u);
  EXPECT_EQ(groupsIn[0].values[1], 5u);
  ASSERT_EQ(groupsIn[1].pairs.size(), 2u);
  EXPECT_EQ(groupsIn[1].pairs[1].second, 10u);
  EXPECT_TRUE(emptyIn.empty());
  EXPECT_EQ(r.BitsLeft(), 0);
}

// A group is the host's class record: entry id and aliases as id fields
// under their own keys, the field parameters as pairs under theirs. The
// session reads a written group as its record, field for field.
TEST_F(NetFieldsTest, AGroupIsLaidOutAsTheHostsClassRecord) {
  NetGroup group;
  group.values[0] = 0x11111111u;
  group.values[1] = 0x22222222u;
  group.values[2] = 0x33333333u;
  group.pairs = {{5, 6}, {7, 8}};
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    Stream s(mode, 1024);
    ASSERT_TRUE(WriteGroup(key, &s.writer, group));
    BitReader r = s.Reader();
    ASSERT_TRUE(r.CheckTag(key, kFieldTagBits));
    for (int32_t i = 0; i < 3; ++i) {
      uint32_t value = 0;
      ASSERT_TRUE(ReadIdField(kGroupValueKeys[i], &r, &value)) << "mode " << int{mode} << " value " << i;
      EXPECT_EQ(value, group.values[i]);
    }
    std::vector<NetPair> pairs;
    ASSERT_TRUE(ReadCountedArray(kGroupPairsKey, &r, &pairs));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].first, 7u);
    EXPECT_EQ(r.BitsLeft(), 0);
  }
  Stream s(0, 1024);
  ASSERT_TRUE(WriteGroup(key, &s.writer, group));
  BitReader r = s.Reader();
  HostClassRecord record;
  ASSERT_TRUE(ReadHostRecord(key, &r, &record));
  EXPECT_EQ(record.hostId, group.values[0]);
  EXPECT_EQ(record.aliasA, group.values[1]);
  EXPECT_EQ(record.aliasB, group.values[2]);
  ASSERT_EQ(record.fieldParameters.size(), 2u);
  EXPECT_EQ(record.fieldParameters[0].first, 5);
  EXPECT_EQ(record.fieldParameters[1].second, 8);
  EXPECT_EQ(r.BitsLeft(), 0);
}

TEST_F(NetFieldsTest, ACountLargerThanTheBitsLeftIsRefusedBeforeGrowing) {
  Stream s(0);
  ASSERT_TRUE(s.writer.WriteInt32B(kCountedArrayCountKey, 16, 0xffff));
  BitReader r = s.Reader(16 + 64 * 3);  // room for three pairs
  std::vector<NetPair> pairs;
  EXPECT_FALSE(ReadCountedArray(key, &r, &pairs));
  EXPECT_TRUE(r.errorFlag);
  EXPECT_EQ(pairs.capacity(), 0u);
}

TEST_F(NetFieldsTest, WritingSixtyFiveThousandFiveHundredThirtySixElementsFails) {
  Stream s(0, 16);
  std::vector<NetPair> pairs(65536);
  EXPECT_FALSE(WriteCountedArray(key, &s.writer, &pairs));
  EXPECT_EQ(s.writer.BitsWritten(), 0);
  EXPECT_TRUE(pairs.empty());
}

TEST_F(NetFieldsTest, PairsAndBareIds) {
  Stream s(1);
  ASSERT_TRUE(WritePair(key, &s.writer, {0x11111111u, 0x22222222u}));
  ASSERT_TRUE(WriteIdValue(key, &s.writer, 42));
  EXPECT_EQ(s.writer.BitsWritten(), 8 + 2 * (8 + 32) + 8 + 32);
  BitReader r = s.Reader();
  NetPair pair;
  uint32_t id = 0;
  ASSERT_TRUE(ReadPair(key, &r, &pair));
  ASSERT_TRUE(ReadIdValue(FieldKey::Make(0x777u), &r, &id));  // its key is not written
  EXPECT_EQ(pair.first, 0x11111111u);
  EXPECT_EQ(pair.second, 0x22222222u);
  EXPECT_EQ(id, 42u);

  BitReader other = s.Reader();
  EXPECT_FALSE(ReadPair(FieldKey::Make(0x4321u), &other, &pair));
}

TEST_F(NetFieldsTest, ObjectIdFieldSizes) {
  Stream plain(0);
  Stream hashed(1);
  EXPECT_EQ(ObjectIdFieldBitCount(&plain.writer, false), 13);
  EXPECT_EQ(ObjectIdFieldBitCount(&plain.writer, true), 32);
  EXPECT_EQ(ObjectIdFieldBitCount(&hashed.writer, true), 8 + 13 + 8 + 19);
  ObjectIdGenerationsEnabled().SetValue(true);
  BitReader r = plain.Reader();
  EXPECT_EQ(ObjectIdFieldBitCount(&r, false), 32);
}

TEST_F(NetFieldsTest, ShortStringsUpTo254Characters) {
  const std::string longest(254, 'n');
  Stream s(1, 1024);
  ASSERT_TRUE(WriteShortString(key, &s.writer, longest));
  EXPECT_EQ(s.writer.BitsWritten(), 8 + 8 + 8 + 8 + 255 * 8);
  BitReader r = s.Reader();
  InternedString out;
  ASSERT_TRUE(ReadShortString(key, &r, &out));
  EXPECT_EQ(out.View(), longest);

  Stream tooLong(1, 1024);
  EXPECT_FALSE(WriteShortString(key, &tooLong.writer, std::string(255, 'n')));
}

}  // namespace
}  // namespace engine
