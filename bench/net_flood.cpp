// What a flood of spoofed connect requests leaves behind: a host and a
// connected client on 127.0.0.1; the time of one frame (both sides polled
// and updated) is measured before and after a million connect requests
// from distinct spoofed endpoints, half of them with a guessed echo, and
// so is the heap in use. The host answers each with a challenge and keeps
// nothing, so the frame after the flood costs what it cost before
// (frame_ratio near 1, heap_growth_bytes near 0). The requests go straight
// to the host's dispatcher (the datagrams' way through the sockets is the
// system's work, not the host's), its challenges are made but not sent.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "bench/loopback_net.h"
#include "net/transport/transport.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

class NullSink : public TransportSink {
 public:
  void OnPeerOpened(int32_t) override {}
  void OnUserMessage(int32_t, const uint8_t*, int32_t, uint8_t) override {}
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
};

struct Pair {
  NullSink hostSink, clientSink;
  Transport host, client;
  NetEndpoint hostAddress;

  bool Connect() {
    if (!host.Startup(&hostSink) || !client.Startup(&clientSink)) return false;
    host.SetServing(true);
    const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
    if (host.OpenSocket(any) != 0 || client.OpenSocket(any) != 0 || !host.LocalAddress(0, &hostAddress)) return false;
    const int32_t peer = client.Connect(0, hostAddress);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (peer >= 0 && Clock::now() < deadline) {
      Frame();
      if (client.PeerState(peer) == kPeerConnected && host.PeerState(0) == kPeerConnected) return true;
    }
    return false;
  }
  void Frame() {
    client.Poll();
    client.Update();
    host.Poll();
    host.Update();
  }
  // Mean time of one frame over `frames`, in microseconds.
  double FrameMicros(int32_t frames) {
    const auto start = Clock::now();
    for (int32_t i = 0; i < frames; ++i) Frame();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
  }
  void Flood(int32_t requests) {
    host.SetConnectionlessSocket(-1);
    ConnectRequest r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.identity.set = 1;
    NetEndpoint from = NetEndpoint::FromText("udp://127.0.0.2:1024");
    for (int32_t i = 0; i < requests; ++i) {
      FrozenTransportStep frozen;
      from.ipv4 = 0x7f000000u | static_cast<uint32_t>(i + 2);
      std::memcpy(r.identity.bytes, &i, sizeof i);
      r.requesterId = static_cast<uint32_t>(i % 32);
      host.OnConnectionlessPacket(0, from);
      if (i & 1) {
        ReservedControlMessage echo{static_cast<uint32_t>(i) * 2654435761u, 0};
        host.OnConnectionlessMessage(0, from, kReservedControlType,
                                     ControlMessage{reinterpret_cast<const uint8_t*>(&echo), sizeof echo, 0, 0});
      }
      host.OnConnectionlessMessage(0, from, kConnectRequestType,
                                   ControlMessage{reinterpret_cast<const uint8_t*>(&r), sizeof r, 0, 0});
      if (i % 1000 == 999) Frame();
    }
    host.SetConnectionlessSocket(0);
  }
};

void BM_FrameAfterConnectFlood(benchmark::State& state) {
  const bench::LoopbackSettings settings;
  for (auto _ : state) {
    Pair pair;
    if (!pair.Connect()) {
      state.SkipWithError("no connection");
      return;
    }
    pair.FrameMicros(2000);  // warmed up
    const double before = pair.FrameMicros(20000);
    const size_t heapBefore = mallinfo2().uordblks;
    const auto start = Clock::now();
    pair.Flood(1000000);
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t heapAfter = mallinfo2().uordblks;
    const double after = pair.FrameMicros(20000);
    state.counters["frame_us_before"] = before;
    state.counters["frame_us_after"] = after;
    state.counters["frame_ratio"] = before > 0 ? after / before : 0;
    state.counters["heap_growth_bytes"] = static_cast<double>(heapAfter) - static_cast<double>(heapBefore);
    state.counters["ns_per_request"] = floodSeconds * 1e9 / 1e6;
    state.counters["address_book"] = pair.host.Sockets().Book().Count();
  }
}
BENCHMARK(BM_FrameAfterConnectFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
