#include "net/session/text_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

struct Stream {
  explicit Stream(uint8_t mode, size_t bytes = 128) : data(bytes, 0) {
    writer.Init(mode);
    BitBufferView view{data.data(), static_cast<int32_t>(data.size())};
    writer.AttachBuffer(&view, 0, 0);
  }
  BitReader Reader(int32_t bits = 0) {
    BitReader reader;
    reader.Init(writer.modeByte);
    ConstBitBufferView view{data.data(), static_cast<int32_t>(data.size())};
    reader.AttachBuffer(&view, 0, bits);
    return reader;
  }
  std::vector<uint8_t> data;
  BitWriter writer;
};

class TextFieldTest : public ::testing::Test {
 protected:
  ~TextFieldTest() override {
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  const FieldKey key = FieldKey::Make(0x1234u);
};

// Texts of up to 128 characters are read into a stack buffer and longer
// ones into a string, their characters off a byte boundary in every mode:
// run under memcheck, the texts read must be defined bytes, not only equal
// ones.
TEST_F(TextFieldTest, SizesAndRoundTripsInEveryMode) {
  struct Case {
    std::string text;
    int32_t hashedBits;  // in hashed mode: record tag, then the fields with their tags
  };
  const Case cases[] = {{"", 8 + 8 + 1}, {"abc", 8 + 8 + 1 + 8 + 16 + 8 + 24}, {std::string(128, 'y'), 0},
                        {std::string(300, 'x'), 0}};
  for (uint8_t mode : {0, 1, 2}) {
    for (const Case& c : cases) {
      Stream s(mode, 1024);
      ASSERT_TRUE(WriteTextField(&s.writer, key, c.text));
      if (mode == 1 && c.hashedBits > 0) {
        EXPECT_EQ(s.writer.BitsWritten(), c.hashedBits) << c.text;
      }
      if (mode == 0) {
        EXPECT_EQ(s.writer.BitsWritten(), c.text.empty() ? 1 : 1 + 16 + 8 * int32_t(c.text.size()));
      }
      BitReader r = s.Reader();
      EngineString out("old");
      ASSERT_TRUE(ReadTextField(&r, key, &out));
      EXPECT_EQ(out.View(), c.text);
      EXPECT_EQ(r.BitsRead(), s.writer.BitsWritten());
    }
  }
}

TEST_F(TextFieldTest, ALengthPastTheStreamFailsBeforeAnythingIsRead) {
  Stream s(0);
  ASSERT_TRUE(s.writer.WriteBool(FieldKey::Make(TextEmptyKey), false));
  ASSERT_TRUE(s.writer.WriteU16(FieldKey::Make(TextLengthKey), 16, 60000));
  BitReader r = s.Reader(17 + 64);
  EngineString out("kept");
  EXPECT_FALSE(ReadTextField(&r, key, &out));
  EXPECT_TRUE(r.errorFlag);
  EXPECT_EQ(out.View(), "kept");
  EXPECT_NE(std::string(GetReaderErrorText()).find("past the end"), std::string::npos);
}

TEST_F(TextFieldTest, ATextTooLongForItsLengthFieldFailsTheWriter) {
  Stream s(0, 70000);
  EXPECT_FALSE(WriteTextField(&s.writer, key, std::string(65536, 'a')));
  EXPECT_TRUE(s.writer.errorFlag);
  Stream t(0, 70000);
  EXPECT_TRUE(WriteTextField(&t.writer, key, std::string(65535, 'a')));
}

}  // namespace
}  // namespace engine
