/*
 * Checks the bit counts and round trips of ids and short strings on tagged and untagged streams. A
 * test writes through the stream's writer, then reads the same bits back through a reader made
 * from it.
 */
#include "net/support/net_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

using Stream = testing_support::BitStreamBuffer;

class NetFieldsTest : public ::testing::Test {
 protected:
  // The generation switch and both error texts are global, so they are reset here even when a test
  // stops early.
  ~NetFieldsTest() override {
    ObjectIdGenerationsEnabled().SetValue(false);
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  const FieldKey key = FieldKey::Make(0x1234u);
};

// The bare id is a NameHash field's value alone: its value key's tag and
// 32 bits, whatever key the caller names.
TEST_F(NetFieldsTest, BareIdsAreTheValueOfANameHashField) {
  Stream s(1);
  ASSERT_TRUE(WriteIdValue(key, &s.writer, 42));
  EXPECT_EQ(s.writer.BitsWritten(), 8 + 32);
  BitReader r = s.Reader();
  uint32_t id = 0;
  ASSERT_TRUE(ReadIdValue(FieldKey::Make(0x777u), &r, &id));
  EXPECT_EQ(id, 42u);

  Stream field(1);
  ASSERT_TRUE(field.writer.WriteNameHash(key, 42));
  BitReader inner = field.Reader();
  bool text = true;
  // Reads must follow the order of writing: text flag, field tag, then the id.
  ASSERT_TRUE(inner.ReadBool(kNameHashTextPresentKey, &text));
  ASSERT_TRUE(inner.CheckTag(key, kFieldTagBits));
  ASSERT_TRUE(ReadIdValue(key, &inner, &id));
  EXPECT_FALSE(text);
  EXPECT_EQ(id, 42u);
  EXPECT_EQ(inner.BitsLeft(), 0);
}

TEST_F(NetFieldsTest, ObjectIdFieldSizes) {
  Stream plain(0);
  Stream hashed(1);
  EXPECT_EQ(ObjectIdFieldBitCount(&plain.writer, false), 13);
  EXPECT_EQ(ObjectIdFieldBitCount(&plain.writer, true), 32);
  // The same 32 value bits, split 13 + 19, with an 8-bit tag before each part: 48 in all.
  EXPECT_EQ(ObjectIdFieldBitCount(&hashed.writer, true), 8 + 13 + 8 + 19);
  ObjectIdGenerationsEnabled().SetValue(true);
  BitReader r = plain.Reader();
  EXPECT_EQ(ObjectIdFieldBitCount(&r, false), 32);
}

TEST_F(NetFieldsTest, ShortStringsUpTo254Characters) {
  const std::string longest(254, 'n');
  Stream s(1, 1024);
  ASSERT_TRUE(WriteShortString(key, &s.writer, longest));
  // 254 characters take 255 bytes.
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
