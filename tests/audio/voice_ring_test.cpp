#include "audio/voice/voice_ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine {
namespace {

using Ring = VoiceByteRing<16384>;

TEST(VoiceRingTest, AllOrNothingAcrossTheEnd) {
  auto ring = std::make_unique<Ring>();
  EXPECT_TRUE(ring->IsEmpty());
  EXPECT_EQ(ring->FreeSpace(), 16384);
  std::vector<uint8_t> full(16384, 7);
  ASSERT_TRUE(ring->Write(full.data(), 16384));  // exactly N
  EXPECT_TRUE(ring->IsFull());
  EXPECT_EQ(ring->FreeSpace(), 0);
  EXPECT_TRUE(ring->Read(full.data(), 0));  // length 0 keeps it full
  EXPECT_TRUE(ring->IsFull());
  uint8_t one = 0;
  EXPECT_FALSE(ring->Write(&one, 1));
  ring->Reset();
  std::vector<uint8_t> big(16385, 1);
  EXPECT_FALSE(ring->Write(big.data(), 16385));  // N + 1 refused, unchanged
  EXPECT_TRUE(ring->IsEmpty());
  EXPECT_FALSE(ring->Read(&one, 1));
  EXPECT_TRUE(ring->Write(&one, 0));
  EXPECT_TRUE(ring->IsEmpty());

  // A write straddling the end reads back in order; peek leaves it in place.
  // (A ring that drains starts over at its first byte, so part of the first
  // chunk stays in to move the write position on.)
  std::vector<uint8_t> chunk(10000);
  ASSERT_TRUE(ring->Write(chunk.data(), 10000));
  ASSERT_TRUE(ring->Read(chunk.data(), 9000));
  std::vector<uint8_t> data(9000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(ring->Write(data.data(), 9000));
  ASSERT_TRUE(ring->Read(chunk.data(), 1000));
  // In place only up to the end of the storage.
  ASSERT_NE(ring->ContiguousSpan(6384), nullptr);
  EXPECT_EQ(ring->ContiguousSpan(6384)[1], data[1]);
  EXPECT_EQ(ring->ContiguousSpan(6385), nullptr);
  EXPECT_EQ(ring->PacketLengthAt(6383), data[6383] | (data[6384] << 8));  // its two bytes straddle the end
  EXPECT_EQ(ring->PacketLengthAt(8999), -1);
  std::vector<uint8_t> peeked(9000);
  std::vector<uint8_t> read(9000);
  ASSERT_TRUE(ring->Peek(peeked.data(), 9000));
  EXPECT_EQ(ring->UsedSpace(), 9000);
  ASSERT_TRUE(ring->Read(read.data(), 9000));
  EXPECT_EQ(peeked, data);
  EXPECT_EQ(read, data);
  EXPECT_NE(ring->ContiguousSpan(0), nullptr);
  EXPECT_EQ(ring->ContiguousSpan(1), nullptr);  // nothing stored
}

TEST(VoiceRingTest, PacketQueueRefusesLengthsBelowTheHeader) {
  auto ring = std::make_unique<VoiceByteRing<65536>>();
  EXPECT_EQ(ring->PeekPacketLength(), -1);
  uint8_t packet[20] = {20, 0};
  packet[19] = 0x5a;
  ASSERT_TRUE(ring->WritePacket(packet));
  uint8_t tiny[14] = {3, 0};
  EXPECT_FALSE(ring->WritePacket(tiny));
  EXPECT_EQ(ring->PeekPacketLength(), 20);
  uint8_t out[20] = {};
  EXPECT_FALSE(ring->ReadPacket(out, 19));  // no room: nothing taken
  ASSERT_TRUE(ring->ReadPacket(out, 20));
  EXPECT_EQ(out[19], 0x5a);
  EXPECT_TRUE(ring->IsEmpty());
}

}  // namespace
}  // namespace engine
