#include "audio/voice/voice_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/voice/voice_gate.h"
#include "audio/voice/voice_jitter.h"
#include "audio/voice/voice_settings.h"
#include "engine/log_capture.h"
#include "tests/audio/voice_fixture.h"

namespace engine::voicetest {
namespace {

class VoiceStreamTest : public VoiceFixture {
 protected:
  void SetUp() override {
    VoiceFixture::SetUp();
    encoder.Init(48000, 1);
    group = events.OpenVoiceGroup("test");
    stream = std::make_unique<VoiceReceiveStream>(TalkerRef{1, 3}, 48000, 1, group);
  }
  void TearDown() override {
    stream.reset();
    VoiceFixture::TearDown();
  }
  // A packet of one coded frame, pushed into `into` (the fixture's stream
  // unless given); returned as pushed.
  std::vector<uint8_t> Push(uint32_t sequence, uint32_t sendTime = 0, uint32_t receiveTime = 0,
                            VoiceReceiveStream* into = nullptr) {
    const std::vector<uint8_t> pcm = Pcm(1, true, 960 * static_cast<int64_t>(sequence));
    std::vector<uint8_t> packet(VoicePacketMaxBytes);
    int32_t room = VoicePayloadMaxBytes;
    EXPECT_GE(encoder.Encode(pcm.data(), 1920, packet.data() + VoicePacketHeaderBytes, &room), 0);
    VoicePacketHeader h;
    h.length = static_cast<uint16_t>(VoicePayloadMaxBytes - room + VoicePacketHeaderBytes);
    h.sequence = sequence;
    h.sendTime = sendTime;
    h.receiveTime = receiveTime;
    h.Write(packet.data());
    packet.resize(h.length);
    EXPECT_TRUE((into != nullptr ? into : stream.get())->PushPacket(packet.data()));
    return packet;
  }

  VoiceFrameEncoder encoder;
  int32_t group = -1;
  std::unique_ptr<VoiceReceiveStream> stream;
};

TEST_F(VoiceStreamTest, PoolSizesFromTheSettings) {
  EXPECT_EQ(stream->MaxPlay(), 7);  // (60 + 2 x 40) / 20
  EXPECT_EQ(stream->SlotCount(), 20);
  EXPECT_EQ(stream->FreeSlotCount(), 20);
}

// The first frame strictly after now + allowance + delay (40) - 1, on both
// sides of 0: a negative jitter cap makes the allowance negative.
TEST_F(VoiceStreamTest, PlayoutTimeIsTheNextFrameAfterTheDelay) {
  struct Case {
    int64_t now, allowance, expected;
  } cases[] = {
      {0, 0, 40},      {100, 0, 140},  {101, 0, 160},  {100, 1, 160},
      {0, -59, 0},     {0, -60, -20},  {0, -79, -20},  {0, -80, -40},
  };
  for (const Case& c : cases) {
    stream->Jitter().allowance = c.allowance;
    EXPECT_EQ(stream->PlayoutTime(c.now), c.expected) << c.now << " " << c.allowance;
  }
}

// The settings file's queue, pre-fill and preroll size what a talker's
// stream and the activity gate hold: values past ten seconds are taken as ten
// seconds, where before the sizes went past 32 bits (a pool of tens of
// gigabytes, or a wrapped size).
TEST_F(VoiceStreamTest, BufferSettingsPastTenSecondsAreTakenAsTen) {
  const VoiceSettings& s = GetVoiceSettings();
  s.queueMs.SetValue(2147483647);
  s.prefillMs.SetValue(2147483647);
  s.prerollMs.SetValue(2147483647);
  VoiceReceiveStream big(TalkerRef{1, 4}, 48000, 1, group);
  EXPECT_EQ(big.MaxPlay(), (10000 + 2 * 10000) / 20);
  EXPECT_EQ(big.SlotCount(), big.MaxPlay() + VoiceReceiveStream::MaxOrdered + 1);
  EXPECT_EQ(big.Output()->PrefillBytes(), 10000 * 96);  // 48 samples of 2 bytes a ms
  // Started, it writes the silence its stream has room for (a second's),
  // not nothing: the stream refuses a write longer than its room whole.
  const int32_t room = big.Output()->FreeBytes();
  ASSERT_GT(room, 0);
  big.Output()->Start();
  EXPECT_EQ(big.Output()->FreeBytes(), room % 4);
  VoiceActivityGate gate;
  gate.Init(48000, 1);
  EXPECT_EQ(gate.PrerollBytes(), 10000 * 96);
}

TEST_F(VoiceStreamTest, OldPacketsDropAndANewNumberingResetsOnItsSecondPacket) {
  Push(200);
  stream->Process(0);
  stream->Process(40);  // played
  stream->Process(60);  // nothing queued: the spurt ends
  ASSERT_FALSE(stream->IsRunning());
  Push(100);  // exactly 100 behind: dropped
  stream->Process(60);
  EXPECT_EQ(stream->OrderedCount(), 0);
  EXPECT_EQ(stream->Jitter().rejectedRun, 1);
  Push(99);  // 101 behind: a jump, accepted
  stream->Process(80);
  ASSERT_EQ(stream->OrderedCount(), 1);
  EXPECT_EQ(stream->OrderedAt(0).sequence, 99);

  Push(5000);  // a new numbering: accepted, not yet a restart
  Push(5001);  // its second packet resets the stream
  stream->Process(80);
  ASSERT_EQ(stream->OrderedCount(), 1);
  EXPECT_EQ(stream->OrderedAt(0).sequence, 5001);
  EXPECT_EQ(stream->FreeSlotCount(), stream->SlotCount() - 1);
}

TEST_F(VoiceStreamTest, PlaysFromTheDelayConcealsALossAndReportsAudibility) {
  int started = 0;
  int stopped = 0;
  stream->AddStartedCallback([&](const TalkerRef& t) {
    EXPECT_EQ(t.id, 3u);
    ++started;
  });
  stream->AddStoppedCallback([&](const TalkerRef&) { ++stopped; });
  Push(0);
  Push(1);
  Push(3);  // 2 is lost
  stream->Process(1000);
  // First play-out: the next frame after now + delay (40 ms) - 1.
  EXPECT_EQ(stream->BaseTime(), 1040);
  EXPECT_EQ(stream->OrderedAt(2).playTime, 1100);
  EXPECT_EQ(started, 0);
  stream->Process(1040);
  EXPECT_EQ(stream->FramesDecoded(), 1);  // the first packet is decoded, not concealed
  EXPECT_EQ(started, 1);
  // The next tick comes late: frames 1, 2 (missing: concealed) and 3 (at
  // the play-out time it already had) are due together.
  stream->Process(1100);
  EXPECT_EQ(stream->FramesConcealed(), 1);
  EXPECT_EQ(stream->FramesDecoded(), 3);
  events.AdvanceFrame(1.0f);  // the stand-in plays everything out
  stream->Process(1120);
  EXPECT_EQ(stopped, 1);
}

// With traces shown, a tick writes the stream's state before its work and
// after each of its three steps, the start of a spurt with its play-out
// time, and each missing frame it conceals.
TEST_F(VoiceStreamTest, TicksAreTracedStepByStep) {
  Push(0);
  Push(2);  // 1 is lost
  const uint32_t limit = GetLogLevelLimit();
  SetLogLevelLimit(1);
  LogCapture capture;
  stream->Process(1000);
  stream->Process(1080);
  SetLogLevelLimit(limit);
  EXPECT_TRUE(capture.Contains("talker 3: tick at 1000"));
  EXPECT_TRUE(capture.Contains("talker 3: sequence 0 plays at 1040"));
  EXPECT_TRUE(capture.Contains("talker 3: a frame is missing, concealed"));
  std::vector<std::string> phases;
  for (const LogEntry& e : capture.Entries()) {
    const size_t at = e.text.find("phase ");
    if (at != std::string::npos) phases.push_back(e.text.substr(at, 7));
  }
  const std::vector<std::string> expected = {"phase 0", "phase 1", "phase 2", "phase 3",
                                             "phase 0", "phase 1", "phase 2", "phase 3"};
  EXPECT_EQ(phases, expected);
  EXPECT_TRUE(capture.Contains("phase 1, talker 3: 65536 bytes free for packets, 2 ordered from 1040, 0 to play from -1"));
}

// An output that refuses its first writes and keeps what it takes.
class RefusingOutput final : public VoicePlaybackOutput {
 public:
  explicit RefusingOutput(int refusals) : refusals_(refusals) {}
  int32_t FreeBytes() const override { return 1 << 20; }
  bool Write(const uint8_t* pcm, int32_t bytes) override {
    if (refusals_ > 0) {
      --refusals_;
      return false;
    }
    written.insert(written.end(), pcm, pcm + bytes);
    return true;
  }
  void Start() override {}
  std::vector<uint8_t> written;

 private:
  int refusals_;
};

// A frame the output refuses stays first in the play list and goes out at
// the next tick as it was decoded: decoding it again took its own samples
// for a packet, so the talker's frame came out as noise or not at all.
TEST_F(VoiceStreamTest, AFrameTheOutputRefusedGoesOutUnchangedAtTheNextTick) {
  auto* output = new RefusingOutput(1);
  VoiceReceiveStream refused(TalkerRef{1, 5}, 48000, 1, output);
  const std::vector<uint8_t> first = Push(0, 0, 0, &refused);
  const std::vector<uint8_t> second = Push(1, 0, 0, &refused);
  refused.Process(1000);
  ASSERT_EQ(refused.BaseTime(), 1040);
  refused.Process(1040);  // frame 0 decoded, refused by the output
  EXPECT_TRUE(output->written.empty());
  EXPECT_EQ(refused.PlayListCount(), 1);
  refused.Process(1060);  // frame 0 again, then frame 1
  EXPECT_EQ(refused.PlayListCount(), 0);
  EXPECT_EQ(refused.FramesDecoded(), 2);

  VoiceFrameDecoder decoder;
  ASSERT_TRUE(decoder.Init(48000, 1));
  std::vector<uint8_t> expected(2 * 1920);
  for (int i = 0; i < 2; ++i) {
    const std::vector<uint8_t>& packet = i == 0 ? first : second;
    ASSERT_EQ(decoder.Decode(packet.data() + VoicePacketHeaderBytes,
                             static_cast<int32_t>(packet.size()) - VoicePacketHeaderBytes, expected.data() + 1920 * i,
                             1920),
              0);
  }
  EXPECT_EQ(output->written, expected);
}

TEST_F(VoiceStreamTest, FarBehindSequencesNeitherWalkNorFloodTheSchedule) {
  Push(0);
  stream->Process(0);
  Push(1);
  // Far in the future of the schedule: at most a play list's worth of
  // frames is concealed per tick, and the late packet is rejected.
  stream->Process(1000000);
  EXPECT_LE(stream->FramesConcealed() + stream->PlayListCount(), 2 * stream->MaxPlay());
  EXPECT_GE(stream->FreeSlotCount(), 1);
  for (int i = 0; i < 5; ++i) stream->Process(1000000 + 20 * i);
  EXPECT_LE(stream->FramesConcealed(), 6 * stream->MaxPlay());
}

// The run's voice: a talker sends one packet a frame, the receiver takes it
// at its next frame, and some frames take 700 ms. Stamped with the moment
// in the receiver's busy span at which the talker's last delay brings it,
// the delay stays that of the network and the estimator stays quiet;
// stamped with the hand-over it counts each stall as network delay. A
// packet that no moment of the span can explain (late on the wire) shows.
TEST_F(VoiceStreamTest, AReceiversStallIsNotCountedAsNetworkDelay) {
  GetVoiceSettings().jitterWarnMs.SetValue(200);
  VoiceJitterEstimator::FlushCapWarnings();
  LogCapture capture;
  VoiceJitterEstimator stamped, handed;
  stamped.Reset(20);
  handed.Reset(20);
  const uint32_t durations[] = {700, 20, 700, 20, 20, 400, 700, 20, 20, 20};
  uint32_t frameStart = 1000;
  uint32_t looked = 0;
  uint32_t sent = 0;
  bool first = true;
  for (int frame = 0; frame < 60; ++frame) {
    // The frame: the receiver takes what came, the talker sends, the
    // receiver ticks its streams; then the frame's long work.
    if (!first) {
      const uint32_t arrival = stream->ArrivalTime(sent, looked, frameStart);
      EXPECT_GE(static_cast<int32_t>(arrival - looked), 0);
      EXPECT_GE(static_cast<int32_t>(frameStart - arrival), 0);
      stamped.Update(sent, arrival);
      handed.Update(sent, frameStart);
    }
    first = false;
    sent = frameStart + 1;
    looked = frameStart + 3;
    frameStart += durations[frame % 10];
  }
  EXPECT_LE(stamped.variation, 3);
  EXPECT_GE(handed.variation, 100) << "stamped at the hand-over the stalls count";
  EXPECT_TRUE(capture.Contains("delay variation at its cap")) << "only the hand-over stamps warn";
  // A packet sent 300 ms before the last look and handed over only now
  // came late on the wire: the earliest moment of the span, its delay 300
  // ms more.
  const uint32_t previous = static_cast<uint32_t>(looked - sent);
  const uint32_t late = stream->ArrivalTime(sent - 300, looked, looked + 500);
  EXPECT_EQ(late, looked);
  EXPECT_EQ(late - (sent - 300), previous + 300);
}

// The cap warning is one line with a count: the first of a window written,
// the others of every stream counted, their count written when the next one
// after the window comes or the warnings are flushed.
TEST_F(VoiceStreamTest, CapWarningsAreOneLineWithACount) {
  VoiceJitterEstimator::FlushCapWarnings();
  GetVoiceSettings().jitterWarnMs.SetValue(0);  // every update is at the cap
  LogCapture capture;
  VoiceJitterEstimator a, b;
  a.Reset(20);
  b.Reset(20);
  for (int64_t t = 0; t < 5000; t += 20) {
    a.Update(t, t + 3);
    b.Update(t, t + 7);
  }
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_TRUE(capture.Contains("delay variation at its cap: delay"));
  a.Update(20000, 20003);  // after the window
  ASSERT_EQ(capture.Count(), 2u);
  EXPECT_TRUE(capture.Contains("delay variation at its cap 499 more times within 10000 ms"));
  VoiceJitterEstimator::FlushCapWarnings();
  ASSERT_EQ(capture.Count(), 3u);
  EXPECT_TRUE(capture.Contains("delay variation at its cap 1 more times within 10000 ms"));
  VoiceJitterEstimator::FlushCapWarnings();
  EXPECT_EQ(capture.Count(), 3u);
}

using VoiceJitterTest = VoiceFixture;

TEST_F(VoiceJitterTest, SpikesAndQuietMomentsSetTheAllowance) {
  VoiceJitterEstimator j;
  j.Reset(20);
  // The first packet after a reset compares with a delay of 0: b = |d|, and
  // 376 ms is a spike, 375 is not.
  for (int64_t d : {375, 376}) {
    j.Reset(20);
    j.Update(0, d);
    EXPECT_EQ(j.spiking, d >= 376 ? 1 : 0) << d;
    EXPECT_EQ(j.allowance, 0);
  }
  j.Reset(20);
  j.Update(0, 50);  // b = 50: no spike, within a second of 0
  EXPECT_EQ(j.spiking, 0);
  EXPECT_EQ(j.allowance, 0);
  const int64_t variation = j.variation;
  EXPECT_EQ(variation, 50 >> 4);
  j.Update(20, 70);  // steady: kept
  EXPECT_EQ(j.allowance, 0);
  j.Update(1100, 1160);  // more than 1,000 ms later: 3 x variation
  EXPECT_EQ(j.allowance, 3 * j.variation);
  const int64_t kept = j.allowance;
  j.Update(1120, 1180);
  EXPECT_EQ(j.allowance, kept);
  j.rejectedRun = 10;  // ten rejects in a row recompute it too
  j.Update(1140, 1205);
  EXPECT_EQ(j.allowance, 3 * j.variation);
}

}  // namespace
}  // namespace engine::voicetest
