#include "audio/voice/voice_chat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/voice/voice_blocks.h"
#include "script/bitstream/bit_stream.h"
#include "tests/audio/voice_fixture.h"

namespace engine::voicetest {
namespace {

class VoiceChatTest : public VoiceFixture {
 protected:
  void SetUp() override {
    VoiceFixture::SetUp();
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  void TearDown() override {
    ClearReaderErrorText();
    ClearWriterErrorText();
    VoiceFixture::TearDown();
  }
};

TEST_F(VoiceChatTest, PacketHeaderLayout) {
  VoicePacketHeader h{0x1122, 0x33445566u, 0x778899aau, 0xbbccddeeu};
  uint8_t bytes[14];
  h.Write(bytes);
  const struct {
    int offset;
    uint8_t first;
  } fields[] = {{0, 0x22}, {2, 0x66}, {6, 0xaa}, {10, 0xee}};
  for (const auto& f : fields) EXPECT_EQ(bytes[f.offset], f.first) << f.offset;
  EXPECT_EQ(VoicePacketHeader::Read(bytes).receiveTime, 0xbbccddeeu);
  EXPECT_EQ(VoicePacketHeaderBytes, 14);
}

TEST_F(VoiceChatTest, BudgetAndOverheadsFollowTheWriter) {
  std::vector<uint8_t> bytes(40000);
  struct Case {
    uint8_t mode;
    int32_t bits;
    int32_t blockOverhead;
    int32_t packetOverhead;
  };
  const Case cases[] = {
      {0, 8000, 4, 5},             // no tags
      {1, 8000, 7, 7},             // 8-bit tags
      {0, 40000 * 8, 4, 5},        // capped at 16,384
  };
  for (const Case& c : cases) {
    BitWriter w = Writer(bytes, c.mode, c.bits);
    EXPECT_EQ(VoiceBlockOverhead(w), c.blockOverhead);
    EXPECT_EQ(VoicePacketOverhead(w), c.packetOverhead);
    const int32_t expected = c.bits / 16 - c.blockOverhead;
    EXPECT_EQ(VoiceBlockBudget(w), expected < 16384 ? expected : 16384);
  }
}

TEST_F(VoiceChatTest, UpstreamBlockTakesWhatFitsAndCarriesNoTalkers) {
  VoiceChat chat(48000, 1);
  // Two 100-byte packets; a budget of exactly 200 bytes takes both.
  for (uint32_t s = 0; s < 2; ++s) ASSERT_TRUE(chat.Pipeline()->Packets().WritePacket(Packet(100, s).data()));
  std::vector<uint8_t> bytes(4096);
  BitWriter exact = Writer(bytes, 0, (200 + 4) * 16);
  ASSERT_TRUE(WriteUpstreamVoiceBlock(&exact, &chat));
  EXPECT_FALSE(chat.HasOutgoing());
  BitReader r = Reader(bytes, 0);
  uint16_t total = 0;
  ASSERT_TRUE(r.ReadU16(FieldKey::Make(VoiceTotalKey), 16, &total));
  EXPECT_EQ(total, 200);
  std::vector<uint8_t> packets(total);
  ASSERT_TRUE(r.ReadBits(FieldKey::Make(VoiceBytesKey), packets.data(), 8 * total));
  uint16_t talkers = 7;
  ASSERT_TRUE(r.ReadU16(FieldKey::Make(VoiceTalkerCountKey), 16, &talkers));
  EXPECT_EQ(talkers, 0);
  EXPECT_NE(VoicePacketHeader::Read(packets.data()).sendTime, 0u);  // stamped when taken

  // One byte short: the second packet waits for the next message.
  for (uint32_t s = 0; s < 2; ++s) chat.Pipeline()->Packets().WritePacket(Packet(100, s).data());
  BitWriter shorter = Writer(bytes, 0, (199 + 4) * 16);
  ASSERT_TRUE(WriteUpstreamVoiceBlock(&shorter, &chat));
  EXPECT_TRUE(chat.HasOutgoing());
  // No room at all: nothing is written.
  BitWriter none = Writer(bytes, 0, 4 * 16);
  EXPECT_FALSE(WriteUpstreamVoiceBlock(&none, &chat));

  // The field keys travel as their texts in the text tag mode.
  BitWriter text = Writer(bytes, 2);
  ASSERT_TRUE(WriteUpstreamVoiceBlock(&text, &chat));
  const std::string written(reinterpret_cast<const char*>(bytes.data()), 400);
  for (const char* key : {"9740109c", "5647105c", "d6cbb1a2"}) EXPECT_NE(written.find(key), std::string::npos) << key;
}

TEST_F(VoiceChatTest, DownstreamReadersRefuseBadTotalsAndCounts) {
  std::vector<uint8_t> bytes(20000);
  struct Case {
    uint16_t total;
    uint16_t talkers;
    bool fails;
  };
  const Case cases[] = {{16385, 0, true}, {0, 1171, true}, {0, 0, false}};
  for (const Case& c : cases) {
    std::fill(bytes.begin(), bytes.end(), 0);
    BitWriter w = Writer(bytes, 1);
    w.WriteU16(FieldKey::Make(VoiceTotalKey), 16, c.total);
    std::vector<uint8_t> zeros(c.total > 16384 ? 1 : c.total);
    w.WriteBitsAt(FieldKey::Make(VoiceBytesKey), zeros.data(), 0, c.total > 16384 ? 8 : 8 * c.total);
    w.WriteU16(FieldKey::Make(VoiceTalkerCountKey), 16, c.talkers);
    BitReader r = Reader(bytes, 1);
    EXPECT_EQ(ReadDownstreamVoiceBlock(&r, nullptr), c.fails) << c.total << " " << c.talkers;
    EXPECT_EQ(r.errorFlag != 0, c.fails);
  }
}

TEST_F(VoiceChatTest, PacketWalkStopsAtABadLength) {
  std::vector<uint8_t> block;
  for (uint16_t length : {20, 30}) {
    const std::vector<uint8_t> p = Packet(length, 0);
    block.insert(block.end(), p.begin(), p.end());
  }
  std::vector<uint8_t> tooShort = block;
  tooShort.push_back(13);  // a length below the header
  tooShort.push_back(0);
  std::vector<uint8_t> tooLong = block;
  tooLong.push_back(200);  // past the block
  tooLong.push_back(0);
  for (const auto* bytes : {&block, &tooShort, &tooLong}) {
    int visited = 0;
    EXPECT_EQ(WalkVoicePackets(bytes->data(), static_cast<int32_t>(bytes->size()),
                               [&](const uint8_t*, int32_t, int32_t) { ++visited; }),
              2);
    EXPECT_EQ(visited, 2);
  }
}

TEST_F(VoiceChatTest, TalkerStreamsAreBoundedAndTakenOverBySlot) {
  VoiceChat chat(48000, 1);
  const std::vector<uint8_t> p = Packet(20, 0);
  const TalkerRef refs[] = {{1, 5}, {1, 5 + 32}, {0, 127}, {0, 128}};
  for (const TalkerRef& ref : refs) chat.ReceivePackets(p.data(), 20, &ref, 1);
  EXPECT_EQ(chat.StreamCount(), 2);  // slot 5 taken over; id 128 refused
  ASSERT_NE(chat.StreamAt(5), nullptr);
  EXPECT_EQ(chat.StreamAt(5)->Talker().id, 37u);
  ASSERT_NE(chat.StreamAt(32 + 127), nullptr);
  // Pausing a talker never heard creates its stream first.
  chat.SetTalkerPaused(TalkerRef{1, 9}, true);
  EXPECT_EQ(chat.StreamCount(), 3);
}

TEST_F(VoiceChatTest, PushToTalkReleasedDropsCaptureButStillEncodes) {
  VoiceChat chat(48000, 1);
  chat.Start();
  events.StartCapture();  // the microphone is on, push-to-talk is not held
  const std::vector<uint8_t> speech = Pcm(1, true);
  events.FeedCapture(speech.data(), static_cast<int32_t>(speech.size()));
  chat.Update(20);
  EXPECT_EQ(chat.DroppedBlocks(), 1);
  EXPECT_FALSE(chat.HasOutgoing());
  ASSERT_TRUE(chat.PushPcm(speech.data(), static_cast<int32_t>(speech.size())));
  chat.Update(40);  // the encoding runs every update
  EXPECT_TRUE(chat.HasOutgoing());

  // Stop then Start flushes the unsent audio and every talker's queue.
  const std::vector<uint8_t> p = Packet(20, 0);
  const TalkerRef ref{1, 2};
  chat.ReceivePackets(p.data(), 20, &ref, 1);
  chat.PushPcm(speech.data(), static_cast<int32_t>(speech.size()));
  chat.Stop();
  chat.Start();
  EXPECT_FALSE(chat.HasOutgoing());
  EXPECT_TRUE(chat.Pipeline()->Pcm().IsEmpty());
  EXPECT_EQ(chat.StreamAt(2)->PacketQueueFree(), 65536);
}

TEST_F(VoiceChatTest, OnlyTheCurrentChatIsClearedOnDestruction) {
  auto* first = new VoiceChat(48000, 1);
  auto* second = new VoiceChat(48000, 1);
  EXPECT_EQ(GetCurrentVoiceChat(), second);
  VoiceChat::Release(first);
  EXPECT_EQ(GetCurrentVoiceChat(), second);
  VoiceChat::Release(second);
  EXPECT_EQ(GetCurrentVoiceChat(), nullptr);
}

// Each chat takes its device hooks away with it: a long run making chat after
// chat keeps hearing device changes (the lists hold 8 hooks each).
TEST_F(VoiceChatTest, ChatsMadeOneAfterAnotherAllHearDeviceChanges) {
  for (int32_t round = 0; round < 12; ++round) {
    auto* chat = new VoiceChat(48000, 1);
    int32_t heard = 0;
    chat->GetEvents().deviceChanged = [&heard](bool) { ++heard; };
    for (int32_t list = 0; list < 3; ++list) EXPECT_EQ(events.DeviceHookCount(list), 1) << round;
    events.RaiseDeviceEvent(2, 1);
    EXPECT_EQ(heard, 1) << round;
    VoiceChat::Release(chat);
    for (int32_t list = 0; list < 3; ++list) EXPECT_EQ(events.DeviceHookCount(list), 0) << round;
  }
  EXPECT_FALSE(events.RemoveDeviceHook(0));
  EXPECT_FALSE(events.RemoveDeviceHook(99));
}

// The event system reports its output's connection to the device lists: a
// lost device closes every talker's playback stream, a regained one opens
// them anew, and a report that changes nothing reaches nobody.
TEST_F(VoiceChatTest, LosingAndRegainingTheOutputClosesAndReopensTalkerStreams) {
  VoiceChat chat(48000, 1);
  std::vector<bool> heard;
  chat.GetEvents().deviceChanged = [&heard](bool available) { heard.push_back(available); };
  const std::vector<uint8_t> p = Packet(20, 0);
  const TalkerRef ref{1, 4};
  chat.ReceivePackets(p.data(), 20, &ref, 1);
  VoiceReceiveStream* stream = chat.StreamAt(4);
  ASSERT_NE(stream, nullptr);
  const int32_t before = stream->Output()->Handle();
  ASSERT_GE(before, 0);
  const int32_t open = events.OpenStreamCount();

  // Not a device output: the frame watches nothing.
  events.AdvanceFrame(0.02f);
  EXPECT_TRUE(heard.empty());
  EXPECT_FALSE(events.OutputLost());

  events.NoteOutputConnection(false);
  EXPECT_TRUE(events.OutputLost());
  EXPECT_EQ(stream->Output()->Handle(), -1);
  EXPECT_EQ(events.OpenStreamCount(), open - 1);
  events.NoteOutputConnection(false);
  events.NoteOutputConnection(true);
  EXPECT_FALSE(events.OutputLost());
  EXPECT_GE(stream->Output()->Handle(), 0);
  EXPECT_EQ(events.OpenStreamCount(), open);
  events.NoteOutputConnection(true);
  EXPECT_EQ(heard, (std::vector<bool>{false, true}));

  // Closed while no event system is there, the stream forgets its handle.
  ASSERT_GE(stream->Output()->Handle(), 0);
  platform::AudioEventSystem* kept = platform::SetAudioEventSystem(nullptr);
  chat.CloseOutputs();
  platform::SetAudioEventSystem(kept);
  EXPECT_EQ(stream->Output()->Handle(), -1);
}

// With a device output, starting capture opens the microphone, and whether
// one records reaches the chat's flag once, whatever this machine has.
TEST_F(VoiceChatTest, StartingCaptureOnADeviceOutputReportsTheMicrophone) {
  events.Shutdown();
  platform::AudioEventSystem::OutputOptions options;
  options.kind = platform::AudioEventSystem::OutputKind::Device;
  events.SetOutput(options);
  events.Start();
  VoiceChat chat(48000, 1);
  std::vector<bool> heard;
  chat.GetEvents().deviceChanged = [&heard](bool available) { heard.push_back(available); };
  chat.SetVoiceActivation(true);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], events.HasMicrophone());
  chat.SetVoiceActivation(false);
  EXPECT_FALSE(events.HasMicrophone());
  chat.SetVoiceActivation(true);  // the same answer again: no new report
  events.AdvanceFrame(0.02f);
  EXPECT_EQ(heard.size(), 1u);
  chat.SetVoiceActivation(false);
  events.Shutdown();
  events.SetOutput(platform::AudioEventSystem::OutputOptions());
  events.Start();
}

// A block that starts off a byte boundary is copied bit by bit into the
// reader's packet buffer: the packets handed on must be exactly the bytes
// written, with nothing left from the buffer's earlier contents (run under
// memcheck to see the bytes are defined, not only equal).
TEST_F(VoiceChatTest, BlocksReadOffAByteBoundaryHandOnOnlyTheWrittenBytes) {
  for (const int32_t skew : {0, 1, 3, 7}) {
    for (const int32_t payload : {0, 7, 50}) {
      std::vector<uint8_t> packet = Packet(static_cast<uint16_t>(VoicePacketHeaderBytes + payload), 9);
      for (int32_t i = VoicePacketHeaderBytes; i < static_cast<int32_t>(packet.size()); ++i)
        packet[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37 + skew);
      std::vector<uint8_t> bytes(256, 0);
      BitWriter w = Writer(bytes, 0);
      if (skew > 0) {
        ASSERT_TRUE(w.WriteSmall(0x55, skew));
      }
      ASSERT_TRUE(w.WriteU16(FieldKey::Make(VoiceTotalKey), 16, static_cast<uint16_t>(packet.size())));
      ASSERT_TRUE(w.WriteBits(FieldKey::Make(VoiceBytesKey), packet.data(), 8 * static_cast<int32_t>(packet.size())));
      ASSERT_TRUE(w.WriteU16(FieldKey::Make(VoiceTalkerCountKey), 16, 0));
      BitReader r = Reader(bytes, 0, w.cursorBit);
      if (skew > 0) r.ReadSmall(skew);
      std::vector<std::vector<uint8_t>> got;
      ASSERT_FALSE(ReadUpstreamVoiceBlock(
          &r,
          [](void* context, const uint8_t* p, int32_t length) {
            static_cast<std::vector<std::vector<uint8_t>>*>(context)->emplace_back(p, p + length);
          },
          &got));
      ASSERT_EQ(got.size(), 1u) << skew << " " << payload;
      EXPECT_EQ(got[0], packet) << skew << " " << payload;
    }
  }
}

// Talker to relay to listener, through both kinds of blocks.
TEST_F(VoiceChatTest, VoiceActivatedSpeechReachesTheListener) {
  VoiceChat listener(48000, 1);
  VoiceChat talker(48000, 1);
  listener.Start();
  talker.Start();
  bool talking = false;
  talker.GetEvents().talkingChanged = [&](bool t) { talking = t; };
  int heard = 0;
  listener.GetEvents().talkerStarted = [&](const TalkerRef& t) {
    EXPECT_EQ(t.id, 4u);
    ++heard;
  };
  talker.SetVoiceActivation(true);
  EXPECT_TRUE(events.IsCapturing());

  VoiceListenerQueue relayQueue;
  std::vector<uint8_t> up(8192);
  std::vector<uint8_t> down(8192);
  for (uint32_t frame = 1; frame <= 30; ++frame) {
    const std::vector<uint8_t> speech = Pcm(1, true, 960 * frame);
    events.FeedCapture(speech.data(), static_cast<int32_t>(speech.size()));
    talker.Update(20 * frame);
    std::fill(up.begin(), up.end(), 0);
    BitWriter w = Writer(up, 1);
    if (WriteUpstreamVoiceBlock(&w, &talker)) {
      BitReader r = Reader(up, 1);
      struct Relay {
        VoiceListenerQueue* queue;
      } relay{&relayQueue};
      ASSERT_FALSE(ReadUpstreamVoiceBlock(
          &r,
          [](void* context, const uint8_t* packet, int32_t) {
            static_cast<Relay*>(context)->queue->Deliver(packet, TalkerRef{1, 4}, 7);
          },
          &relay));
    }
    std::fill(down.begin(), down.end(), 0);
    BitWriter dw = Writer(down, 1);
    if (WriteDownstreamVoiceBlock(&dw, &relayQueue)) {
      BitReader dr = Reader(down, 1);
      ASSERT_FALSE(ReadDownstreamVoiceBlock(&dr, &listener));
    }
    listener.Update(20 * frame);
  }
  EXPECT_TRUE(talking);
  ASSERT_NE(listener.StreamAt(4), nullptr);
  EXPECT_GT(listener.StreamAt(4)->FramesDecoded(), 10);
  EXPECT_EQ(heard, 1);
  EXPECT_GT(events.GetStreamFreeBytes(listener.StreamAt(4)->Output()->Handle()), 0);
}

}  // namespace
}  // namespace engine::voicetest
