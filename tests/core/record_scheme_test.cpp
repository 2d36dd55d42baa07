#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/objects/container_fields.h"
#include "core/objects/record_io.h"
#include "engine/stream.h"

namespace engine {
namespace {

std::vector<uint8_t> BytesOf(const ValueIndexPair& pair, uint32_t lead) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  writer.WriteTag(lead);
  writer.WriteFloat(pair.value);
  writer.WriteInt(pair.index);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// A record of more fields than the copy keeps addresses for in place.
struct ManyFields {
  [[maybe_unused]] static constexpr uint32_t Tag = 0x11223344u;  // makes it a value record
  int32_t values[40] = {};
  EngineString name;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    for (auto& value : self.values) v("value", value);
    v("name", self.name);
  }
};

TEST(RecordSchemeTest, CopyFollowsTheFieldListAndLeavesASelfCopyAlone) {
  ManyFields from;
  for (int32_t i = 0; i < 40; ++i) from.values[i] = i * 3 + 1;
  from.name = "copied";
  ManyFields to;
  CopyFields(to, from);
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(to.values[i], i * 3 + 1) << i;
  EXPECT_STREQ(to.name.CStr(), "copied");

  CopyFields(to, to);
  EXPECT_EQ(to.values[39], 39 * 3 + 1);
  EXPECT_STREQ(to.name.CStr(), "copied");

  ValueIndexPair pair{2.5f, 7};
  ValueIndexPair pairCopy;
  CopyFields(pairCopy, pair);
  EXPECT_EQ(pairCopy.value, 2.5f);
  EXPECT_EQ(pairCopy.index, 7);
}

// A value record's lead that belongs to another type fails the stream (what
// follows cannot be read as this record), whether the record is read alone
// or as an element of an array read in one block.
TEST(RecordSchemeTest, AnotherLeadFailsTheStreamAndKeepsTheRecord) {
  const ValueIndexPair written{1.5f, 4};
  struct Case {
    uint32_t lead;
    bool ok;
  };
  for (const Case& c : {Case{ValueIndexPair::Tag, true}, Case{ValueIndexPair::Tag ^ 1u, false}}) {
    SCOPED_TRACE(c.lead);
    const std::vector<uint8_t> bytes = BytesOf(written, c.lead);
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    ValueIndexPair read;
    EXPECT_EQ(ReadRecordTagged(read, reader), c.ok);
    EXPECT_EQ(reader.Failed(), !c.ok);
    EXPECT_EQ(read.index, c.ok ? 4 : -1);

    MemoryStream arrayStream;
    TaggedBinaryWriter writer(arrayStream);
    writer.WriteTag(2);
    writer.WriteBytes(bytes.data(), bytes.size());
    writer.WriteBytes(bytes.data(), bytes.size());
    MemoryStream arrayIn(arrayStream.Data(), arrayStream.ByteSize());
    TaggedBinaryReader arrayReader(arrayIn);
    std::vector<ValueIndexPair> list;
    EXPECT_EQ(ReadTaggedAny(list, arrayReader), c.ok);
    EXPECT_EQ(arrayReader.Failed(), !c.ok);
  }
}

// A bool byte other than 0 or 1 in a fixed-size record fails the stream,
// as the field reader does.
struct Fixed {
  static constexpr uint32_t Tag = 0x0badb001u;
  int32_t number = 0;
  bool flag = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("number", self.number);
    v("flag", self.flag);
  }
};

TEST(RecordSchemeTest, ABadBoolByteInAFixedRecordFailsTheStream) {
  for (uint8_t byte : {uint8_t{1}, uint8_t{2}}) {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    writer.WriteTag(Fixed::Tag);
    writer.WriteInt(9);
    writer.WriteBytes(&byte, 1);
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    Fixed read;
    EXPECT_EQ(ReadTagged(read, reader), byte == 1) << int(byte);
    EXPECT_EQ(reader.Failed(), byte != 1) << int(byte);
  }
}

}  // namespace
}  // namespace engine
