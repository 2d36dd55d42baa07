// A 0x3FFFD-byte message (0x40000 bytes with its header) through the packet
// path: cut into 2,048 fragments on the primary reliable channel, carried
// by 1,200-byte packets of the four sections, read back, acknowledged and
// joined again; beside a memcpy of the same bytes. The counters report the
// bandwidth ratio to memcpy and the engine allocations per message.
//
// What to expect: every fragment is a keyed bit-stream record (field tags,
// bit-level copies) in a packet that also carries its acknowledgements, so
// the path moves about 0.27 GB/s where memcpy moves about 35: a ratio near
// 0.0075 on the machine of the first runs (0.92 ms a message), with about
// 3,100 allocations a message (the fragments' buffers). A ratio of 0.2
// would need the path 25 times faster than its bit-level form allows; it
// is not a goal of this path. The figures move with the packet path, not
// with logging: packets are stamped on the transport clock as the link
// stamps them, so no round trip comes out negative and nothing is logged
// per packet.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/memory.h"
#include "net/transport/peer_sections.h"
#include "net/transport/transport_clock.h"

namespace {

using namespace engine;

constexpr int32_t kMessageBytes = 0x3FFFD;
constexpr int32_t kPacketBytes = 1200;

struct Side {
  MessageTypeTable types;
  ChannelOwner owner;
  PeerSections peer;

  explicit Side(const char* name) {
    types.DefineTransportTypes();
    owner.address = name;
    owner.connectionState = 5;
    owner.maxPayloadBytes = kPacketBytes;
    peer.Open(&owner, &types, EngineString(name));
    peer.header.SetAckTimeoutMs(1 << 30);
    peer.primary->Establish();
    peer.secondary->Establish();
  }

  int32_t Build(uint8_t* bytes, bool sequenced) {
    BitWriter w;
    w.Init(0);
    std::memset(bytes, 0, kPacketBytes);
    BitBufferView view{bytes, kPacketBytes};
    w.AttachBuffer(&view, 0, kPacketBytes * 8);
    int32_t sizes[kSizeRecordEntries] = {};
    int32_t sequence = -1;
    if (!peer.list.WritePacket(&peer.header, &w, sequenced, 0, sizes, &sequence)) return 0;
    if (sequence != -1) peer.header.MarkSent(sequence);
    return w.BytesWritten();
  }

  void Receive(const uint8_t* bytes, int32_t size) {
    BitReader r;
    r.Init(0);
    ConstBitBufferView view{bytes, size};
    r.AttachBuffer(&view, 0, size * 8);
    // Stamped as the link stamps a datagram: its arrival on the transport
    // clock, which the sends were stamped on too. A receive time of 0 made
    // every acknowledgement's delay as long as the clock's reading, so each
    // round trip came out negative and was logged.
    PacketInfo info;
    info.receiveTime = GetTransportTimeMs();
    if (peer.list.ReadPacket(&r, &info, kPacketBytes) != 0) return;
    peer.ProcessAcknowledgements();
    peer.header.OnPacketReceived(info.sequence, info.receiveTime);
  }
};

void BM_MessageThroughPackets(benchmark::State& state) {
  Side a("a"), b("b");
  std::vector<uint8_t> message(kMessageBytes);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 31 + 7);
  std::vector<uint8_t> delivered(kMaxMessageBytes);
  std::vector<uint8_t> copy(kMaxMessageBytes);
  uint8_t packet[kPacketBytes];
  double pathSeconds = 0, copySeconds = 0;
  uint64_t allocations = 0;
  int64_t messages = 0;
  for (auto _ : state) {
    const AllocationStats before = GetAllocationStats();
    auto start = std::chrono::steady_clock::now();
    MessageBytes m{message.data(), kMessageBytes};
    a.peer.primary->Send(-2, kPeerUserDataType, 0, &m, 0);
    ReassembledMessage out;
    bool done = false;
    while (!done) {
      const int32_t size = a.Build(packet, true);
      if (size > 0) b.Receive(packet, size);
      const int32_t ack = b.Build(packet, false);
      if (ack > 0) a.Receive(packet, ack);
      done = b.peer.primary->Reassemble(0, delivered.data(), kMaxMessageBytes, &out);
    }
    while (a.peer.primary->IsBusy()) {  // the last acknowledgements
      const int32_t size = a.Build(packet, true);
      if (size > 0) b.Receive(packet, size);
      const int32_t ack = b.Build(packet, false);
      if (ack > 0) a.Receive(packet, ack);
    }
    auto mid = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), message.data(), kMessageBytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    auto end = std::chrono::steady_clock::now();
    pathSeconds += std::chrono::duration<double>(mid - start).count();
    copySeconds += std::chrono::duration<double>(end - mid).count();
    allocations += static_cast<uint64_t>(GetAllocationStats().totalAllocations - before.totalAllocations);
    if (out.size != kMessageBytes || std::memcmp(delivered.data(), message.data(), kMessageBytes) != 0)
      state.SkipWithError("message damaged");
    ++messages;
  }
  state.SetBytesProcessed(messages * kMessageBytes);
  state.counters["memcpy_ratio"] = pathSeconds > 0 ? copySeconds / pathSeconds : 0;
  state.counters["allocs_per_message"] = messages ? static_cast<double>(allocations) / messages : 0;
}
BENCHMARK(BM_MessageThroughPackets)->Unit(benchmark::kMillisecond);

}  // namespace
