#include "net/session/class_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/bitstream/name_hash_field.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

using testing_support::BitStreamBuffer;

class ClassTablesTest : public ::testing::Test {
 protected:
  ~ClassTablesTest() override {
    SetNameHashTextEnabled(false);
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  const FieldKey key = FieldKey::Make(0x1234u);
};

// The class id is a NameHash field, with its text when the switch is on;
// the schema hash follows as a plain 32-bit field. Either form reads back
// whatever the reader's own switch says.
TEST_F(ClassTablesTest, PairRecordsCarryTheIdWithOrWithoutItsText) {
  struct Case {
    uint8_t mode;
    bool text;
    int32_t bits;
  };
  const Case cases[] = {
      {0, false, 1 + 32 + 32},
      {0, true, 1 + 32 + 8 + 72 + 32},  // "0000abcd" and its zero
      {1, false, 8 + (8 + 1 + 8 + 8 + 32) + 8 + 32},
      {1, true, 8 + (8 + 1 + 8 + 8 + 32 + 8 + 8 + 8 + 72) + 8 + 32},
  };
  for (const Case& c : cases) {
    SetNameHashTextEnabled(c.text);
    BitStreamBuffer s(c.mode);
    ASSERT_TRUE(WritePairRecord(key, &s.writer, {0xabcdu, 11}));
    EXPECT_EQ(s.writer.BitsWritten(), c.bits) << "mode " << int{c.mode} << " text " << c.text;
    for (bool readerText : {false, true}) {
      SetNameHashTextEnabled(readerText);
      BitReader r = s.Reader();
      PeerClassPair out;
      ASSERT_TRUE(ReadPairRecord(key, &r, &out));
      EXPECT_EQ(out.first, 0xabcdu);
      EXPECT_EQ(out.second, 11u);
      EXPECT_EQ(r.BitsRead(), c.bits);
    }
    if (c.mode == 1) {
      BitReader other = s.Reader();
      PeerClassPair out;
      EXPECT_FALSE(ReadPairRecord(FieldKey::Make(0x4321u), &other, &out));
      EXPECT_TRUE(other.errorFlag);
    }
  }
}

// The arrays' layout pinned field by field against the stream's own
// fields: the count, then element i under the array key with index i.
TEST_F(ClassTablesTest, ArraysAreLaidOutFieldByField) {
  std::vector<PeerClassPair> pairs = {{0x1234u, 0xffffffffu}, {7, 9}};
  std::vector<HostClassRecord> records(2);
  records[0].hostId = 5;
  records[0].aliasA = 6;
  records[1].aliasB = 0xdeadbeefu;
  records[1].fieldParameters = {{-1, 2}, {3, -4}};
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    for (bool text : {false, true}) {
      SetNameHashTextEnabled(text);
      BitStreamBuffer written(mode, 2048);
      ASSERT_TRUE(WritePairArray(key, &written.writer, pairs));
      ASSERT_TRUE(WriteHostRecordArray(key, &written.writer, records));

      BitStreamBuffer built(mode, 2048);
      BitWriter& w = built.writer;
      w.WriteInt32B(kArrayCountKey, 16, 2);
      for (int32_t i = 0; i < 2; ++i) {
        w.WriteTag(key, kFieldTagBits);  // every element under the array's own key
        w.WriteNameHash(kPairFirstKey, pairs[i].first);
        w.WriteBits(kPairSecondKey, &pairs[i].second, 32);
      }
      w.WriteInt32B(kArrayCountKey, 16, 2);
      for (int32_t i = 0; i < 2; ++i) {
        w.WriteTag(key, kFieldTagBits);  // every element under the array's own key
        w.WriteNameHash(kHostRecordIdKey, records[i].hostId);
        w.WriteNameHash(kHostRecordAliasAKey, records[i].aliasA);
        w.WriteNameHash(kHostRecordAliasBKey, records[i].aliasB);
        const std::vector<FieldParameters>& parameters = records[i].fieldParameters;
        w.WriteInt32B(kArrayCountKey, 16, static_cast<uint32_t>(parameters.size()));
        for (size_t j = 0; j < parameters.size(); ++j) {
          w.WriteTag(kHostRecordParametersKey, kFieldTagBits);
          w.WriteInt32(kParameterFirstKey, 32, parameters[j].first);
          w.WriteInt32(kParameterSecondKey, 32, parameters[j].second);
        }
      }
      ASSERT_EQ(w.errorFlag, 0);
      EXPECT_EQ(written.writer.BitsWritten(), w.BitsWritten()) << "mode " << int{mode} << " text " << text;
      EXPECT_EQ(written.bytes, built.bytes) << "mode " << int{mode} << " text " << text;

      // Read into arrays that already hold other elements: they take the
      // stream's count.
      BitReader r = written.Reader();
      std::vector<PeerClassPair> pairsIn(5);
      std::vector<HostClassRecord> recordsIn(4);
      recordsIn[1].fieldParameters.resize(3);
      ASSERT_TRUE(ReadPairArray(key, &r, &pairsIn));
      ASSERT_TRUE(ReadHostRecordArray(key, &r, &recordsIn));
      ASSERT_EQ(pairsIn.size(), 2u);
      EXPECT_EQ(pairsIn[0].second, 0xffffffffu);
      EXPECT_EQ(pairsIn[1].first, 7u);
      ASSERT_EQ(recordsIn.size(), 2u);
      EXPECT_EQ(recordsIn[0].aliasA, 6u);
      EXPECT_TRUE(recordsIn[0].fieldParameters.empty());
      EXPECT_EQ(recordsIn[1].aliasB, 0xdeadbeefu);
      ASSERT_EQ(recordsIn[1].fieldParameters.size(), 2u);
      EXPECT_EQ(recordsIn[1].fieldParameters[1].second, -4);
      EXPECT_EQ(r.BitsLeft(), 0);
    }
  }
  // An empty array is its count alone.
  BitStreamBuffer empty(1);
  ASSERT_TRUE(WritePairArray(key, &empty.writer, {}));
  EXPECT_EQ(empty.writer.BitsWritten(), 8 + 16);
}

// A count from a peer is refused before the array grows when the table
// could not hold it, or when the bits left could not hold that many of the
// smallest element, every tag inside it counted.
TEST_F(ClassTablesTest, CountsAreRefusedBeforeTheArrayGrows) {
  struct Case {
    const char* what;
    uint8_t mode;
    bool hostRecords;
    uint32_t count;
    int32_t roomBits;  // after the count
  };
  const Case cases[] = {
      {"more than the bits could hold", 0, false, 0xffff, 3 * 65},
      // Three pairs of tags and values only (8 + 64 each) would fit; with
      // the id field's own tags each takes 105.
      {"inner tags counted", 1, false, 3, 3 * 72},
      {"host records' inner tags counted", 1, true, 2, 2 * 120},
      {"more than the table holds", 0, false, kMaxTableElements + 1, (kMaxTableElements + 1) * 65},
  };
  for (const Case& c : cases) {
    BitStreamBuffer s(c.mode, static_cast<size_t>(c.roomBits / 8 + 64));
    ASSERT_TRUE(s.writer.WriteInt32B(kArrayCountKey, 16, c.count));
    const int32_t countBits = s.writer.BitsWritten();
    BitReader r;
    r.Init(c.mode);
    ConstBitBufferView view{s.bytes.data(), static_cast<int32_t>(s.bytes.size())};
    r.AttachBuffer(&view, 0, countBits + c.roomBits);
    ASSERT_EQ(r.BitsLeft(), countBits + c.roomBits);
    std::vector<PeerClassPair> pairs;
    std::vector<HostClassRecord> records;
    const bool read = c.hostRecords ? ReadHostRecordArray(key, &r, &records) : ReadPairArray(key, &r, &pairs);
    EXPECT_FALSE(read) << c.what;
    EXPECT_TRUE(r.errorFlag) << c.what;
    EXPECT_EQ(r.BitsRead(), countBits) << c.what;
    EXPECT_EQ(pairs.capacity() + records.capacity(), 0u) << c.what;
  }
}

TEST_F(ClassTablesTest, AsManyElementsAsTheTableHoldsAreWrittenAndNoMore) {
  std::vector<PeerClassPair> pairs(kMaxTableElements, PeerClassPair{3, 4});
  BitStreamBuffer full(0, 40000);
  ASSERT_TRUE(WritePairArray(key, &full.writer, pairs));
  BitReader r = full.Reader();
  std::vector<PeerClassPair> back;
  ASSERT_TRUE(ReadPairArray(key, &r, &back));
  EXPECT_EQ(back.size(), pairs.size());

  pairs.push_back({5, 6});
  BitStreamBuffer over(0, 40000);
  EXPECT_FALSE(WritePairArray(key, &over.writer, pairs));
  EXPECT_EQ(over.writer.BitsWritten(), 0);
  EXPECT_TRUE(over.writer.errorFlag);
}

// The two type names are distinct texts, and a later call hands back the
// very same interned texts rather than new copies.
// A record cut short names the field it broke off at, in either direction.
TEST_F(ClassTablesTest, ARecordCutShortNamesTheFieldItBrokeOffAt) {
  // Untagged stream: each name-hash field is 33 bits, a count 16, each
  // parameter value 32.
  HostClassRecord record{5, 6, 7, {{1, 2}}};
  struct Case {
    bool host;
    bool write;
    int32_t bits;  // the writer's limit or the reader's end
    const char* named;
  };
  const Case cases[] = {
      {false, false, 10, "a pair's class id could not be read"},
      {false, false, 40, "a pair's schema hash could not be read"},
      {false, true, 10, "a pair's class id could not be written"},
      {false, true, 40, "a pair's schema hash could not be written"},
      {true, false, 10, "a host record's entry id could not be read"},
      {true, false, 40, "a host record's first alias could not be read"},
      {true, false, 70, "a host record's second alias could not be read"},
      {true, false, 105, "an array count could not be read"},
      {true, true, 40, "a host record's first alias could not be written"},
      {true, true, 70, "a host record's second alias could not be written"},
      {true, true, 130, "a field parameter's first value could not be written"},
      {true, true, 160, "a field parameter's second value could not be written"},
  };
  for (const Case& c : cases) {
    ClearReaderErrorText();
    ClearWriterErrorText();
    BitStreamBuffer s(0, 64, c.write ? c.bits : 0);
    const bool wrote = c.host ? WriteHostRecord(key, &s.writer, record) : WritePairRecord(key, &s.writer, {3, 4});
    if (c.write) {
      EXPECT_FALSE(wrote) << c.named;
      EXPECT_NE(std::string(GetWriterErrorText()).find(c.named), std::string::npos) << GetWriterErrorText();
      continue;
    }
    ASSERT_TRUE(wrote);
    BitReader r;
    r.Init(0);
    ConstBitBufferView view{s.bytes.data(), static_cast<int32_t>(s.bytes.size())};
    r.AttachBuffer(&view, 0, c.bits);
    HostClassRecord readRecord;
    PeerClassPair readPair;
    EXPECT_FALSE(c.host ? ReadHostRecord(key, &r, &readRecord) : ReadPairRecord(key, &r, &readPair)) << c.named;
    EXPECT_NE(std::string(GetReaderErrorText()).find(c.named), std::string::npos) << GetReaderErrorText();
  }
}

TEST_F(ClassTablesTest, RecordTypeNamesAreTwoStableInternedTexts) {
  const ClassTableRecordNames first = GetClassTableRecordNames();
  const ClassTableRecordNames again = GetClassTableRecordNames();
  EXPECT_EQ(first.pair.View(), "PeerClassPair");
  EXPECT_EQ(first.hostRecord.View(), "HostClassRecord");
  EXPECT_EQ(first.pair, again.pair);
  EXPECT_EQ(first.hostRecord, again.hostRecord);
  EXPECT_NE(first.pair, first.hostRecord);
}

}  // namespace
}  // namespace engine
