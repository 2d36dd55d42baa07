// Voice frames: one 20 ms frame through the send pipeline (PCM in, encode,
// packet out) beside a bare opus_encode of the same frame, and one packet
// through a receive stream (queue, schedule, decode, output) beside a bare
// opus_decode of the same packet. The pipeline and the stream should take
// at most 1.1 times the bare calls; allocs_per_frame must stay 0.
//
// Beside them, a byte-ring write and read of 1,920 bytes against two
// memcpy calls of the same size (within 2 times).
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/voice/voice_send.h"
#include "audio/voice/voice_settings.h"
#include "audio/voice/voice_stream.h"
#include "engine/log.h"
#include "engine/memory.h"

namespace {

using namespace engine;

// 960 samples are 20 ms at 48,000 Hz. The tone is 140 Hz with its multiples up to 840 Hz, each
// weakened by its number h. The weights add up to 2.45, so a sample stays within 7000 * 2.45 =
// 17,150 and fits in 16 bits.
std::vector<int16_t> Speech() {
  std::vector<int16_t> pcm(960);
  for (size_t i = 0; i < pcm.size(); ++i) {
    double v = 0.0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2.0 * 3.14159265358979 * 140.0 * h * static_cast<double>(i) / 48000.0) / h;
    pcm[i] = static_cast<int16_t>(7000.0 * v);
  }
  return pcm;
}

// An output that takes every frame and always plays.
class NullOutput final : public VoicePlaybackOutput {
 public:
  // The free space is the same however much has been written, so the output never holds the stream
  // back.
  int32_t FreeBytes() const override { return 1 << 20; }
  bool Write(const uint8_t*, int32_t) override { return true; }
  void Start() override {}
};

void BM_SendPipelineFrame(benchmark::State& state) {
  SetLogLevelLimit(4);
  // The run defaults are applied before the pipeline is built, as they are before the encoder in
  // BM_OpusEncode, so both sides start from the same settings.
  ApplyVoiceRunDefaults();
  auto pipeline = std::make_unique<VoiceSendPipeline>(48000, 1);
  const std::vector<int16_t> pcm = Speech();
  static uint8_t packet[VoicePacketMaxBytes];
  auto frame = [&] {
    // The pipeline counts bytes: 960 samples of 2 bytes are 1920.
    pipeline->PushPcm(reinterpret_cast<const uint8_t*>(pcm.data()), 1920);
    pipeline->EncodePending();
    // Taking the packet out in the same frame keeps packets from piling up in the queue over a
    // long run.
    pipeline->Packets().ReadPacket(packet, VoicePacketMaxBytes);
  };
  // One frame runs before the baseline, so what the pipeline allocates on first use is left out of
  // the count.
  frame();
  const int64_t before = GetAllocationStats().totalAllocations;
  for (auto _ : state) frame();
  state.counters["allocs_per_frame"] =
      static_cast<double>(GetAllocationStats().totalAllocations - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SendPipelineFrame);

void BM_OpusEncode(benchmark::State& state) {
  ApplyVoiceRunDefaults();
  VoiceFrameEncoder encoder;  // the same requests as the pipeline's
  encoder.Init(48000, 1);
  const std::vector<int16_t> pcm = Speech();
  uint8_t out[4000];
  // opus_encode counts samples per channel, so the same frame is 960 here and 1920 where bytes are
  // passed.
  for (auto _ : state) benchmark::DoNotOptimize(opus_encode(encoder.Raw(), pcm.data(), 960, out, 4000));
}
BENCHMARK(BM_OpusEncode);

struct CodedFrame {
  std::vector<uint8_t> packet;
};

CodedFrame Coded() {
  ApplyVoiceRunDefaults();
  VoiceFrameEncoder encoder;
  encoder.Init(48000, 1);
  const std::vector<int16_t> pcm = Speech();
  CodedFrame c;
  // The buffer starts at the largest packet size so the payload can be encoded in place behind the
  // header, and it is cut to the real length at the end.
  c.packet.resize(VoicePacketMaxBytes);
  int32_t room = VoicePayloadMaxBytes;
  encoder.Encode(reinterpret_cast<const uint8_t*>(pcm.data()), 1920, c.packet.data() + VoicePacketHeaderBytes, &room);
  VoicePacketHeader h;
  // Encode lowers room by the bytes it used, so the difference is the payload size. A payload of
  // 60 bytes gives a length of 60 plus the header.
  h.length = static_cast<uint16_t>(VoicePayloadMaxBytes - room + VoicePacketHeaderBytes);
  h.Write(c.packet.data());
  c.packet.resize(h.length);
  return c;
}

void BM_ReceiveStreamFrame(benchmark::State& state) {
  SetLogLevelLimit(4);
  CodedFrame coded = Coded();
  auto stream = std::make_unique<VoiceReceiveStream>(TalkerRef{1, 1}, 48000, 1, new NullOutput);
  uint32_t sequence = 0;
  int64_t now = 1000;
  auto frame = [&] {
    VoicePacketHeader h = VoicePacketHeader::Read(coded.packet.data());
    // The same payload is sent again and again, so the header has to make each packet a new one.
    // The first has sequence 0, sent at 1000 and received at 1005; the second has sequence 1, 1020
    // and 1025.
    h.sequence = sequence++;
    h.sendTime = static_cast<uint32_t>(now);
    h.receiveTime = static_cast<uint32_t>(now + 5);
    h.Write(coded.packet.data());
    stream->PushPacket(coded.packet.data());
    stream->Process(now);
    now += 20;
  };
  // Ten frames let the stream start up and its buffers reach their size before allocations are
  // counted.
  for (int i = 0; i < 10; ++i) frame();
  const int64_t before = GetAllocationStats().totalAllocations;
  for (auto _ : state) frame();
  state.counters["allocs_per_frame"] =
      static_cast<double>(GetAllocationStats().totalAllocations - before) / static_cast<double>(state.iterations());
  // Shows that packets were decoded, since a stream that dropped them would look fast.
  state.counters["decoded"] = static_cast<double>(stream->FramesDecoded());
}
BENCHMARK(BM_ReceiveStreamFrame);

void BM_OpusDecode(benchmark::State& state) {
  CodedFrame coded = Coded();
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
  int16_t pcm[960];
  // Coded() cuts the packet to its exact length, so what remains after the header is the payload.
  const int32_t payload = static_cast<int32_t>(coded.packet.size()) - VoicePacketHeaderBytes;
  for (auto _ : state) {
    benchmark::DoNotOptimize(opus_decode(decoder, coded.packet.data() + VoicePacketHeaderBytes, payload, pcm, 960, 0));
  }
  opus_decoder_destroy(decoder);
}
BENCHMARK(BM_OpusDecode);

void BM_RingWriteRead(benchmark::State& state) {
  auto ring = std::make_unique<VoiceRing128K>();
  std::vector<uint8_t> in(1920, 3);
  std::vector<uint8_t> out(1920);
  for (auto _ : state) {
    ring->Write(in.data(), 1920);
    // Reading back as much as was written leaves the ring as full as before, so it cannot fill up
    // however long the loop runs.
    ring->Read(out.data(), 1920);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RingWriteRead);

void BM_MemcpyPair(benchmark::State& state) {
  std::vector<uint8_t> in(1920, 3);
  std::vector<uint8_t> mid(131072);
  std::vector<uint8_t> out(1920);
  size_t offset = 0;
  for (auto _ : state) {
    std::memcpy(mid.data() + offset, in.data(), 1920);
    std::memcpy(out.data(), mid.data() + offset, 1920);
    benchmark::DoNotOptimize(out.data());
    // The modulus leaves room for one more block, so offset + 1920 stays within the buffer. After
    // 128,640 the next step gives 130,560 % 129,152 = 1,408, and the walk goes on from there.
    offset = (offset + 1920) % (131072 - 1920);
  }
}
BENCHMARK(BM_MemcpyPair);

}  // namespace
