#include "net/session/recording_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

TEST(RecordingMessagesTest, TheWireFormIsTheSchemasOwn) {
  ProtoMessages::InitDefaults();
  ProtoMessages::InitDefaults();  // once only, however often called

  RecordedFrame empty;
  EXPECT_EQ(empty.ByteSizeLong(), 0u);
  EXPECT_TRUE(empty.SerializeAsString().empty());
  RecordedFrame parsed;
  ASSERT_TRUE(parsed.ParseFromString(""));
  EXPECT_FALSE(parsed.has_timems());

  // A kind past the enum is kept among the unknown bytes and written again
  // after the known fields; the command then reads as kind 0 unset.
  const std::string wire = std::string("\x08\x07\x22\x02\x08\x05", 6);  // kind 7, objectState{objectId 5}
  RecordedCommand command;
  ASSERT_TRUE(command.ParseFromString(wire));
  EXPECT_FALSE(command.has_kind());
  EXPECT_EQ(command.body_case(), RecordedCommand::kObjectState);
  const std::string again = command.SerializeAsString();
  ASSERT_GE(again.size(), 2u);
  EXPECT_EQ(again.substr(again.size() - 2), std::string("\x08\x07", 2));

  // Setting another body member leaves only that one.
  command.mutable_objectcreated()->set_objectid(1);
  command.mutable_objectremoved()->set_objectid(2);
  EXPECT_EQ(command.body_case(), RecordedCommand::kObjectRemoved);
  EXPECT_FALSE(command.has_objectcreated());

  SessionEventCommand negative;
  negative.set_code(-1);
  EXPECT_EQ(negative.ByteSizeLong(), 11u);  // tag and a ten-byte varint

  RecordingHeader header;
  ASSERT_TRUE(header.ParseFromString(std::string("\x20\x09", 2)));  // field 4, which the schema leaves out
  EXPECT_EQ(header.SerializeAsString(), std::string("\x20\x09", 2));

  RecordedFrame two;
  two.add_commands()->set_kind(recording::ObjectRemoved);
  two.add_commands()->set_kind(recording::ObjectState);
  RecordedFrame three;
  for (int i = 0; i < 3; ++i) three.add_commands()->set_kind(recording::SessionEvent);
  two.MergeFrom(three);
  ASSERT_EQ(two.commands_size(), 5);
  EXPECT_EQ(two.commands(0).kind(), recording::ObjectRemoved);
  EXPECT_EQ(two.commands(1).kind(), recording::ObjectState);
  EXPECT_EQ(two.commands(4).kind(), recording::SessionEvent);
}

TEST(RecordingMessagesTest, SubMessagesSizeWithTheirLengthAndRefuseALengthPastTheInput) {
  BitPayload counted;
  counted.set_bitcount(300);
  EXPECT_EQ(counted.ByteSizeLong(), 3u);
  ObjectCreatedCommand holder;
  *holder.mutable_payload() = counted;
  EXPECT_EQ(holder.ByteSizeLong(), 1u + 4u) << "the payload's tag, then 3 bytes with their length";

  // An unknown varint field after the known one is kept and written again.
  ObjectRemovedCommand removed;
  ASSERT_TRUE(removed.ParseFromString(std::string("\x08\x05\x10\x07", 4)));
  EXPECT_EQ(removed.objectid(), 5u);
  EXPECT_EQ(removed.SerializeAsString(), std::string("\x08\x05\x10\x07", 4));
  // A body whose length points past the end fails.
  RecordedCommand command;
  EXPECT_FALSE(command.ParseFromString(std::string("\x1a\x05\x08\x01", 4)));
}

TEST(RecordingMessagesTest, PayloadsHoldTheirBitsFromBitZero) {
  BitPayload counted;
  counted.set_bitcount(13);
  counted.set_data(std::string(2, '\xff'));
  EXPECT_EQ(BitCountOf(counted), 13u);
  BitPayload uncounted;
  uncounted.set_data(std::string(2, '\xff'));
  EXPECT_EQ(BitCountOf(uncounted), 16u);

  // 13 bits from bit 5: bits 5..17 of the source.
  const uint8_t source[3] = {0xe0, 0xaa, 0x3f};
  BitPayload filled;
  ASSERT_TRUE(FillBitPayload({source, 3, 5, 18}, &filled));
  EXPECT_EQ(filled.bitcount(), 13u);
  ASSERT_EQ(filled.data().size(), 2u);
  const uint32_t bits = (source[0] | source[1] << 8 | source[2] << 16) >> 5 & 0x1fffu;
  EXPECT_EQ(static_cast<uint8_t>(filled.data()[0]), bits & 0xffu);
  EXPECT_EQ(static_cast<uint8_t>(filled.data()[1]), bits >> 8);

  // Spans outside their bytes are refused.
  BitPayload refused;
  EXPECT_FALSE(FillBitPayload({source, 3, 5, 25}, &refused));
  EXPECT_FALSE(FillBitPayload({source, 3, 6, 5}, &refused));
  EXPECT_FALSE(refused.has_bitcount());
}

}  // namespace
}  // namespace engine
