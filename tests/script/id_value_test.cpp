/*
 * Checks how an id's text yields a scrambled display form and how an id travels through a bit
 * stream. The text is what is compared and sent, while the display form is derived from it.
 */
#include "script/values/id_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

TEST(IdValue, TheTableIsAPermutationAndTheDisplayFormGrowsByChunk) {
  std::array<uint8_t, 256> table{};
  BuildScrambleTable(&table);
  std::array<uint8_t, 256> sorted = table;
  std::sort(sorted.begin(), sorted.end());
  // Sorted, the 256 bytes must read 0 to 255, so no value is missing or repeated.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);

  IdValue empty;
  empty.SetText("");
  EXPECT_TRUE(empty.text.Empty());
  EXPECT_TRUE(empty.display.Empty());
  EXPECT_FALSE(empty.IsValid());

  const std::string sixteen = "0123456789abcdef";
  IdValue value;
  value.SetText(sixteen + "7");
  EXPECT_TRUE(value.IsValid());
  ASSERT_EQ(value.display.Length(), 64u) << "a 16- and a 1-character chunk, 32 digits each";
  // Chunks are scrambled independently, so each half matches its chunk scrambled alone.
  EXPECT_EQ(value.display.View().substr(0, 32), ObfuscateId(sixteen).View());
  EXPECT_EQ(value.display.View().substr(32), ObfuscateId("7").View());
  EXPECT_NE(ObfuscateId("1").View(), ObfuscateId("2").View());

  IdValue notHex;
  // Text that is not hexadecimal is kept as it is but gets no display form.
  notHex.SetText("player-one");
  EXPECT_EQ(notHex.text, "player-one");
  EXPECT_TRUE(notHex.display.Empty());

  IdValue same;
  same.text = value.text;  // no display form of its own
  EXPECT_TRUE(same.Equals(value));
  EXPECT_FALSE(notHex.Equals(value));
}

TEST(IdValue, TravelsAsItsTextAndALengthPastTheEndFails) {
  testing_support::BitStreamBuffer stream(0);
  IdValue sent;
  sent.SetText("00ff");
  ASSERT_TRUE(WriteIdValue(&stream.writer, sent));
  BitReader reader = stream.Reader();
  IdValue received;
  ASSERT_TRUE(ReadIdValue(&reader, &received));
  EXPECT_EQ(received.text, "00ff");
  EXPECT_EQ(received.display, sent.display) << "the display form is rebuilt";

  // A length of 1000 characters in a stream that ends after two.
  testing_support::BitStreamBuffer lying(0);
  ASSERT_TRUE(lying.writer.WriteU16(FieldKey::Make(IdValueLengthFieldHash), 16, 1000));
  ASSERT_TRUE(lying.writer.WriteBits(FieldKey::Make(IdValueTextFieldHash), "ab", 16));
  BitReader short_reader = lying.Reader();
  IdValue kept;
  // Holds a value beforehand to show that a failed read leaves the target unchanged.
  kept.SetText("11");
  EXPECT_FALSE(ReadIdValue(&short_reader, &kept));
  EXPECT_NE(short_reader.errorFlag, 0);
  EXPECT_EQ(kept.text, "11");
}

}  // namespace
}  // namespace engine
