#include <gtest/gtest.h>

#include <vector>

#include "bitstream_test_util.h"
#include "script/bitstream/name_hash_field.h"

namespace engine {
namespace {

using namespace testing_bitstream;

class NameHashFieldTest : public BitStreamTest {
 protected:
  void TearDown() override {
    SetNameHashTextEnabled(false);
    BitStreamTest::TearDown();
  }
};

using FieldScopeTest = BitStreamTest;

TEST_F(NameHashFieldTest, FieldSizesWithAndWithoutText) {
  struct Case {
    bool text;
    uint8_t mode;
    int32_t bits;
  };
  const Case cases[] = {
      {false, 0, 1 + 32},
      {true, 0, 1 + 32 + 8 + 72},          // count 9: eight characters and the zero
      {false, 1, 8 + 1 + 8 + 8 + 32},      // text-present tag, own tag, hash tag
      {true, 1, 8 + 1 + 8 + 8 + 32 + 8 + 8 + 8 + 72},
  };
  for (const Case& c : cases) {
    SetNameHashTextEnabled(c.text);
    std::vector<uint8_t> bytes(64, 0);
    BitWriter writer = MakeWriter(bytes, c.mode);
    ASSERT_TRUE(writer.WriteNameHash(kKeyB, 0x40acadd9u));
    EXPECT_EQ(writer.BitsWritten(), c.bits) << c.text << " mode " << int(c.mode);
    // The reader decodes either form whatever its own switch says.
    SetNameHashTextEnabled(!c.text);
    BitReader reader = MakeReader(bytes, c.mode);
    uint32_t hash = 0;
    ASSERT_TRUE(reader.ReadNameHash(kKeyB, &hash));
    EXPECT_EQ(hash, 0x40acadd9u);
    EXPECT_EQ(reader.BitsRead(), c.bits);
  }
  // None mode with the text: the text-present bit, then hash, count, text.
  SetNameHashTextEnabled(true);
  std::vector<uint8_t> bytes(16, 0);
  BitWriter writer = MakeWriter(bytes, 0);
  ASSERT_TRUE(writer.WriteNameHash(kKeyB, 0x0000abcdu));
  BitReader raw = MakeReader(bytes, 0);
  EXPECT_EQ(raw.ReadSmall(1), 1);
  uint32_t hash = 0;
  uint8_t count = 0;
  ASSERT_TRUE(raw.ReadInt32C(kKeyA, 32, &hash));
  EXPECT_EQ(hash, 0xabcdu);
  ASSERT_TRUE(raw.ReadU8(kKeyA, 8, &count));
  EXPECT_EQ(count, 9);
  char text[9] = {};
  ASSERT_TRUE(raw.ReadBits(kKeyA, text, 72));
  EXPECT_STREQ(text, "0000abcd");
}

TEST_F(NameHashFieldTest, TextThatDoesNotFitFailsTheField) {
  SetNameHashTextEnabled(true);
  std::vector<uint8_t> bytes(16, 0);
  BitWriter writer = MakeWriter(bytes, 0, 1 + 32 + 8 + 71);  // one bit short of the text
  EXPECT_FALSE(writer.WriteNameHash(kKeyB, 0x1234u));
  EXPECT_EQ(writer.errorFlag, 1);
  EXPECT_GT(GetWriterErrorTextLength(), 118 + 131);
}

TEST_F(NameHashFieldTest, FailureMessages) {
  std::vector<uint8_t> bytes(16, 0);
  // A writer that failed before: the text-present bit is refused.
  for (bool text : {true, false}) {
    ClearWriterErrorText();
    SetNameHashTextEnabled(text);
    BitWriter writer = MakeWriter(bytes, 0);
    writer.errorFlag = 1;
    EXPECT_FALSE(writer.WriteNameHash(kKeyB, 1));
    EXPECT_EQ(GetWriterErrorTextLength(), text ? 292 : 294);
    EXPECT_EQ(writer.cursorBit, 0);
  }
  // A reader that failed before: false at the text-present bit with the
  // 302-character message (in None mode there is no tag to consume).
  BitReader failed = MakeReader(bytes, 0);
  failed.errorFlag = 1;
  uint32_t hash = 5;
  EXPECT_FALSE(failed.ReadNameHash(kKeyB, &hash));
  EXPECT_EQ(GetReaderErrorTextLength(), 302);
  EXPECT_EQ(failed.cursorBit, 0);
  // In Hashed mode the tag step still runs while room remains.
  ClearReaderErrorText();
  BitReader hashed = MakeReader(bytes, 1);
  hashed.errorFlag = 1;
  EXPECT_FALSE(hashed.ReadNameHash(kKeyB, &hash));
  EXPECT_EQ(hashed.cursorBit, 8);
  // The field's own tag does not check: 134 after the formatted message.
  ClearReaderErrorText();
  SetNameHashTextEnabled(false);
  BitWriter writer = MakeWriter(bytes, 1);
  ASSERT_TRUE(writer.WriteNameHash(kKeyB, 77));
  BitReader wrongKey = MakeReader(bytes, 1);
  EXPECT_FALSE(wrongKey.ReadNameHash(kKeyA, &hash));
  EXPECT_GT(GetReaderErrorTextLength(), 134);
}

TEST_F(FieldScopeTest, ClosingTagOnlyWhenAskedAndOnlyOnHealthyStreams) {
  std::vector<uint8_t> bytes(8, 0);
  BitWriter writer = MakeWriter(bytes, 1);
  FieldScope scope;
  EXPECT_EQ(FieldScope::OpenWrite(&writer, &scope, kKeyA), &scope);
  EXPECT_EQ(scope.writer, &writer);
  EXPECT_FALSE(scope.closeTag);
  EXPECT_EQ(writer.cursorBit, 8);
  scope.CloseWrite();
  EXPECT_EQ(writer.cursorBit, 8);  // closeTag false: nothing
  scope.closeTag = true;
  scope.CloseWrite();
  EXPECT_EQ(writer.cursorBit, 16);
  EXPECT_EQ(bytes[1], 0x48);  // the key's tag again

  BitReader reader = MakeReader(bytes, 1);
  FieldScope readScope;
  FieldScope::OpenRead(&reader, &readScope, kKeyA);
  readScope.closeTag = true;
  readScope.CloseRead();
  EXPECT_EQ(reader.cursorBit, 16);
  EXPECT_EQ(reader.errorFlag, 0);

  // On a failed stream closing does nothing and adds no message.
  writer.errorFlag = 1;
  scope.CloseWrite();
  EXPECT_EQ(writer.cursorBit, 16);
  EXPECT_EQ(GetWriterErrorTextLength(), 0);
}

TEST_F(FieldScopeTest, FailureMessages) {
  std::vector<uint8_t> bytes(2, 0);
  // Opening with no room for the tag: 135 / formatted + 134.
  BitWriter full = MakeWriter(bytes, 1, 4);
  FieldScope scope;
  FieldScope::OpenWrite(&full, &scope, kKeyA);
  EXPECT_EQ(full.errorFlag, 1);
  EXPECT_EQ(GetWriterErrorTextLength(), 135);
  BitReader empty = MakeReader(bytes, 1, 4);
  FieldScope::OpenRead(&empty, &scope, kKeyA);
  EXPECT_EQ(empty.errorFlag, 1);
  EXPECT_GT(GetReaderErrorTextLength(), 134);

  // Closing tags that do not fit or do not check: 146 / 145.
  ClearReaderErrorText();
  ClearWriterErrorText();
  BitWriter writer = MakeWriter(bytes, 1, 12);
  FieldScope::OpenWrite(&writer, &scope, kKeyA);
  scope.closeTag = true;
  scope.CloseWrite();
  EXPECT_EQ(GetWriterErrorTextLength(), 146);
  EXPECT_FALSE(writer.WriteOptionalTag(kKeyA, true));
  EXPECT_TRUE(MakeWriter(bytes, 1).WriteOptionalTag(kKeyA, false));

  bytes = {0x48, 0x00};
  BitReader reader = MakeReader(bytes, 1);
  FieldScope::OpenRead(&reader, &scope, kKeyA);
  scope.closeTag = true;
  int32_t before = GetReaderErrorTextLength();
  scope.CloseRead();
  int32_t added = GetReaderErrorTextLength() - before;
  EXPECT_GT(added, 145);  // the formatted mismatch, then 145
  EXPECT_LE(added, 145 + 127);
}

}  // namespace
}  // namespace engine
