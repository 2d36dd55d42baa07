/*
 * Writes volume selectors as tagged binary and reads them back, first whole and then from bytes
 * that are cut short, carry a wrong tag or claim too many names. Written supplies the bytes that
 * most cases start from. Each read gets a new stream, reader and selector, so a failed read cannot
 * influence the next one.
 */
#include "core/objects/volumes/volume_selector_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/document/tagged_binary.h"
#include "engine/stream.h"

namespace engine {
namespace {

// Copies the bytes out because the stream dies with this call, and stops at the write position so
// that only what was written is returned.
std::vector<uint8_t> Written(const VolumeSelector& selector) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  EXPECT_TRUE(WriteVolumeSelector(writer, selector));
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Position());
}

TEST(VolumeSelectorBinaryTest, RoundTripKeepsNamesInOrder) {
  const VolumeSelector selector{{"player", "prop"}, {"debris"}, true};
  const std::vector<uint8_t> bytes = Written(selector);
  ASSERT_GE(bytes.size(), 4u);
  // The tag is stored lowest byte first. The top byte is widened to unsigned before the shift,
  // since shifting a value of 128 or more by 24 would run into the sign bit of an int.
  EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24, VolumeSelectorTag);
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  VolumeSelector back;
  ASSERT_TRUE(ReadVolumeSelector(reader, &back));
  ASSERT_EQ(back.included.size(), 2u);
  EXPECT_EQ(back.included[0].View(), "player");
  EXPECT_EQ(back.included[1].View(), "prop");
  ASSERT_EQ(back.excluded.size(), 1u);
  EXPECT_EQ(back.excluded[0].View(), "debris");
  EXPECT_TRUE(back.listener);
}

TEST(VolumeSelectorBinaryTest, EveryShortStreamFails) {
  // Both lists hold a name, so the cuts fall into each part of the layout. The loop ends one byte
  // before the full length, which would succeed.
  const std::vector<uint8_t> bytes = Written(VolumeSelector{{"player"}, {"debris"}, false});
  for (size_t length = 0; length < bytes.size(); ++length) {
    MemoryStream in(bytes.data(), length);
    TaggedBinaryReader reader(in);
    VolumeSelector back;
    EXPECT_FALSE(ReadVolumeSelector(reader, &back)) << length;
  }
}

TEST(VolumeSelectorBinaryTest, WrongTagAndOversizedCountsAreRefused) {
  std::vector<uint8_t> bytes = Written(VolumeSelector{{"player"}, {}, false});
  // Flips one bit of the tag and leaves the rest intact, so the tag alone is the reason for the
  // refusal.
  bytes[0] ^= 1;
  {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    VolumeSelector back;
    EXPECT_FALSE(ReadVolumeSelector(reader, &back));
    EXPECT_EQ(reader.Position(), 0);  // nothing read
  }
  // A count of 0x7fffffff names in a few bytes.
  const uint8_t huge[] = {0x5d, 0x82, 0x4f, 0x0a, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0};
  // Here the count is 0x10, so 16 names are claimed with only four bytes left: a modest count has
  // to be refused as well as a huge one.
  const uint8_t longer[] = {0x5d, 0x82, 0x4f, 0x0a, 0x10, 0, 0, 0, 0, 0, 0, 0};
  for (const auto& data : {std::vector<uint8_t>(huge, huge + sizeof huge),
                           std::vector<uint8_t>(longer, longer + sizeof longer)}) {
    MemoryStream in(data.data(), data.size());
    TaggedBinaryReader reader(in);
    VolumeSelector back;
    EXPECT_FALSE(ReadVolumeSelector(reader, &back));
    // A refused count must not leave entries behind, not even empty ones made in advance.
    EXPECT_TRUE(back.included.empty());
  }
}

}  // namespace
}  // namespace engine
