// One frame of a full relay: 32 talkers, each heard by the 31 others, each
// sending one 74-byte packet (a 20 ms frame behind its header); the relay
// reads the 32 upstream blocks and writes the 32 downstream blocks. The
// peer is two memcpy calls per delivered packet (into a listener's queue
// and out into its block), the least any relay copies. The steady state
// allocates nothing. Untagged streams (tag mode 0). The last benchmark runs
// both in one loop and prints their ratio (target: within 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "audio/voice/voice_relay.h"
#include "bench/heap_counter.h"

namespace {

using namespace engine;

constexpr int32_t kTalkers = 32;
constexpr uint16_t kPacketBytes = 74;

struct Frame {
  VoiceRelay relay;
  std::vector<uint8_t> upstream;  // the block every talker sends
  std::vector<uint8_t> downstream = std::vector<uint8_t>(32768);

  Frame() {
    for (uint32_t t = 0; t < kTalkers; ++t) relay.AddConnection(Id(t));
    for (uint32_t t = 0; t < kTalkers; ++t) {
      for (uint32_t l = 0; l < kTalkers; ++l) {
        if (l != t) relay.AddListener(Id(t), Id(l));
      }
    }
    uint8_t packet[kPacketBytes] = {};
    VoicePacketHeader h;
    h.length = kPacketBytes;
    h.Write(packet);
    upstream.resize(256);
    BitWriter w;
    w.Init(0);
    BitBufferView view{upstream.data(), static_cast<int32_t>(upstream.size())};
    w.AttachBuffer(&view, 0, 0);
    w.WriteU16(FieldKey::Make(VoiceTotalKey), 16, kPacketBytes);
    w.WriteBitsAt(FieldKey::Make(VoiceBytesKey), packet, 0, 8 * kPacketBytes);
    w.WriteU16(FieldKey::Make(VoiceTalkerCountKey), 16, 0);
  }
  static uint32_t Id(uint32_t t) { return (1u << 5) | t; }

  void Run() {
    for (uint32_t t = 0; t < kTalkers; ++t) {
      BitReader r;
      r.Init(0);
      ConstBitBufferView view{upstream.data(), static_cast<int32_t>(upstream.size())};
      r.AttachBuffer(&view, 0, 0);
      relay.Read(Id(t), &r);
    }
    for (uint32_t l = 0; l < kTalkers; ++l) {
      BitWriter w;
      w.Init(0);
      BitBufferView view{downstream.data(), static_cast<int32_t>(downstream.size())};
      w.AttachBuffer(&view, 0, 0);
      relay.Write(Id(l), &w);
    }
  }
};

void BM_RelayFrame(benchmark::State& state) {
  Frame frame;
  frame.Run();  // warm: the talker queues have grown
  const int64_t before = HeapAllocationCount();
  for (auto _ : state) {
    frame.Run();
    benchmark::DoNotOptimize(frame.downstream.data());
  }
  state.counters["allocations"] = static_cast<double>(HeapAllocationCount() - before);
  state.counters["packets"] = static_cast<double>(frame.relay.RelayedPackets());
  state.SetBytesProcessed(state.iterations() * kTalkers * (kTalkers - 1) * kPacketBytes);
}
BENCHMARK(BM_RelayFrame);

struct MemcpyPeer {
  std::vector<uint8_t> queue = std::vector<uint8_t>(65536);
  std::vector<uint8_t> out = std::vector<uint8_t>(32768);
  uint8_t packet[kPacketBytes] = {1};

  void Run() {
    for (int32_t l = 0; l < kTalkers; ++l) {
      for (int32_t t = 0; t < kTalkers - 1; ++t) {
        std::memcpy(queue.data() + t * kPacketBytes, packet, kPacketBytes);
        benchmark::ClobberMemory();
        std::memcpy(out.data() + t * kPacketBytes, queue.data() + t * kPacketBytes, kPacketBytes);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
};

void BM_MemcpyPeer(benchmark::State& state) {
  MemcpyPeer peer;
  for (auto _ : state) peer.Run();
  state.SetBytesProcessed(state.iterations() * kTalkers * (kTalkers - 1) * kPacketBytes);
}
BENCHMARK(BM_MemcpyPeer);

// Both in turn within each iteration, so load on the machine falls on both
// alike; `ratio` is relay time over peer time.
void BM_RelayVersusMemcpy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Frame frame;
  MemcpyPeer peer;
  frame.Run();
  double relaySeconds = 0.0;
  double peerSeconds = 0.0;
  for (auto _ : state) {
    const Clock::time_point a = Clock::now();
    frame.Run();
    const Clock::time_point b = Clock::now();
    peer.Run();
    const Clock::time_point c = Clock::now();
    relaySeconds += std::chrono::duration<double>(b - a).count();
    peerSeconds += std::chrono::duration<double>(c - b).count();
  }
  state.counters["ratio"] = peerSeconds > 0.0 ? relaySeconds / peerSeconds : 0.0;
}
BENCHMARK(BM_RelayVersusMemcpy);

}  // namespace
