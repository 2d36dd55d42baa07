#include <gtest/gtest.h>

#include "audio/voice/voice_codec.h"
#include "audio/voice/voice_gate.h"
#include "audio/voice/voice_send.h"
#include "engine/log.h"
#include "engine/log_capture.h"
#include "tests/audio/voice_fixture.h"

namespace engine::voicetest {
namespace {

using VoiceCodecTest = VoiceFixture;

TEST_F(VoiceCodecTest, FramesEncodeAndDecodeToExactly960Samples) {
  VoiceFrameEncoder encoder;
  ASSERT_TRUE(encoder.Init(48000, 1));
  VoiceFrameDecoder decoder;
  ASSERT_TRUE(decoder.Init(48000, 1));
  std::vector<uint8_t> pcm = Pcm(1, true);
  pcm.resize(pcm.size() + 10);
  uint8_t coded[4000];
  int32_t room = 4000;
  EXPECT_EQ(encoder.Encode(pcm.data(), 1919, coded, &room), -1);  // less than a frame
  EXPECT_EQ(encoder.Encode(pcm.data(), static_cast<int32_t>(pcm.size()), coded, &room), 10);
  const int32_t codedBytes = 4000 - room;
  ASSERT_GT(codedBytes, 0);

  uint8_t out[1920];
  // Concealment right after creation uses one frame.
  EXPECT_EQ(decoder.Decode(nullptr, 0, out, 1920), 0);
  EXPECT_EQ(decoder.Decode(coded, codedBytes, out, 1919), -1);  // one byte short
  EXPECT_EQ(decoder.Decode(coded, codedBytes, out, 1920), 0);
  uint8_t garbage[3] = {0xff, 0xff, 0xff};
  EXPECT_EQ(decoder.Decode(garbage, 3, out, 1920), -2);
}

TEST_F(VoiceCodecTest, ActivityGateTalksOnSpeechOnly) {
  VoiceActivityGate gate;
  ASSERT_TRUE(gate.Init(48000, 1));
  EXPECT_FALSE(gate.IsTalking());  // a new gate
  const std::vector<uint8_t> silence = Pcm(1, false);
  EngineArray out;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(gate.Push(silence.data(), static_cast<int32_t>(silence.size())));
    EXPECT_FALSE(gate.IsTalking()) << i;
    gate.TakeOutput(&out);
    EXPECT_EQ(out.count, 0);
  }
  EXPECT_LE(gate.PendingBytes(), gate.PrerollBytes());  // only the pre-roll is kept
  bool talked = false;
  for (int i = 0; i < 10 && !talked; ++i) {
    const std::vector<uint8_t> speech = Pcm(1, true, 960 * i);
    ASSERT_TRUE(gate.Push(speech.data(), static_cast<int32_t>(speech.size())));
    talked = gate.IsTalking();
  }
  ASSERT_TRUE(talked);
  gate.TakeOutput(&out);
  EXPECT_GT(out.count, gate.PrerollBytes());  // pre-roll and speech handed over
  // A block smaller than a frame encodes nothing and waits in the pending audio.
  const int64_t frames = gate.FramesEncoded();
  gate.Reset();
  ASSERT_TRUE(gate.Push(silence.data(), 100));
  EXPECT_EQ(gate.FramesEncoded(), frames);
  out.Free();
}

TEST_F(VoiceCodecTest, SendPipelineNumbersFramesAndWaitsForRoom) {
  VoiceSendPipeline pipeline(48000, 1);
  const std::vector<uint8_t> pcm = Pcm(2, true);
  ASSERT_TRUE(pipeline.PushPcm(pcm.data(), 1920 + 100));  // a frame plus a little
  {
    // Traced before and after, with the queues' room, when traces are shown.
    const uint32_t limit = GetLogLevelLimit();
    SetLogLevelLimit(1);
    LogCapture capture;
    pipeline.EncodePending();
    SetLogLevelLimit(limit);
    EXPECT_TRUE(capture.Contains("next packet 0, 65536 bytes free for packets"));
    EXPECT_TRUE(capture.Contains("next packet 1, "));
    EXPECT_FALSE(capture.Contains("next packet 1, 65536 bytes free for packets"));
  }
  EXPECT_EQ(pipeline.NextSequence(), 1u);
  EXPECT_EQ(pipeline.Pcm().UsedSpace(), 100);
  uint8_t packet[VoicePacketMaxBytes];
  ASSERT_TRUE(pipeline.Packets().ReadPacket(packet, VoicePacketMaxBytes));
  const VoicePacketHeader h = VoicePacketHeader::Read(packet);
  EXPECT_EQ(h.sequence, 0u);  // the first packet
  EXPECT_EQ(h.sendTime, 0u);
  EXPECT_GT(h.length, VoicePacketHeaderBytes);

  // 16,383 free bytes in the packet queue take no packet.
  std::vector<uint8_t> filler(65536 - 16383, 0);
  ASSERT_TRUE(pipeline.Packets().Write(filler.data(), static_cast<int32_t>(filler.size())));
  ASSERT_TRUE(pipeline.PushPcm(pcm.data(), 1920));
  pipeline.EncodePending();
  EXPECT_EQ(pipeline.NextSequence(), 1u);
  pipeline.Reset();
  EXPECT_TRUE(pipeline.Packets().IsEmpty());
  EXPECT_TRUE(pipeline.Pcm().IsEmpty());
  // The numbering goes on across a reset and wraps at 2^32.
  pipeline.SetNextSequence(0xffffffffu);
  ASSERT_TRUE(pipeline.PushPcm(pcm.data(), 3840));
  pipeline.EncodePending();
  EXPECT_EQ(pipeline.NextSequence(), 1u);
}

// The activity gate's encoder codes each frame; only an active frame of the
// voiced type counts as speech: loud noise is active but unvoiced.
TEST_F(VoiceCodecTest, OnlyVoicedSilkFramesCountAsSpeech) {
  VoiceFrameEncoder encoder;
  ASSERT_TRUE(encoder.Init(48000, 1, true));
  std::vector<int16_t> noise(960 * 25);
  uint32_t seed = 12345;
  for (int16_t& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768) / 3;
  }
  const std::vector<uint8_t> speech = Pcm(25, true);
  const std::vector<uint8_t> silence = Pcm(25, false);
  struct Case {
    const char* what;
    const uint8_t* pcm;
    int minVoiced;
    int maxVoiced;
  };
  const Case cases[] = {{"speech", speech.data(), 15, 25},
                        {"noise", reinterpret_cast<const uint8_t*>(noise.data()), 0, 0},
                        {"silence", silence.data(), 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int voiced = 0;
    uint8_t coded[VoicePacketMaxBytes];
    for (int frame = 0; frame < 25; ++frame) {
      int32_t room = VoicePacketMaxBytes;
      ASSERT_GE(encoder.Encode(c.pcm + frame * 1920, 1920, coded, &room), 0);
      ASSERT_EQ(coded[0] >> 3, 1) << "SILK narrowband, 20 ms";
      voiced += IsVoicedSilkFrame(coded, VoicePacketMaxBytes - room) ? 1 : 0;
    }
    EXPECT_GE(voiced, c.minVoiced);
    EXPECT_LE(voiced, c.maxVoiced);
  }
  // Packets of another kind are never read as speech.
  const uint8_t others[][2] = {{0x09, 0xff}, {0x0c, 0xff}, {0x0a, 0xff}, {0x78, 0xff}};  // two frames,
  for (const auto& p : others) EXPECT_FALSE(IsVoicedSilkFrame(p, 2)) << int(p[0]);  // stereo, 40 ms, CELT
  EXPECT_FALSE(IsVoicedSilkFrame(nullptr, 0));
}

}  // namespace
}  // namespace engine::voicetest
