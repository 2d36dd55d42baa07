// The transport between two endpoints on loopback, each measurement run on
// ours and, when it is installed, on the peer transport library in the same
// benchmark, with the ratio printed beside the two figures:
// - the rate of reliable 100-byte messages on a clean link,
// - the time of a 64 KB reliable message on a clean link (one at a time),
// - datagrams sent for the same delivered messages at 10% loss,
// - the 99th-percentile round trip of messages echoed back to back at 10%
//   loss.
// Both sides reach each other through a relay that this program owns: seeded,
// on 127.0.0.1 only, dropping, duplicating and reordering datagrams, holding
// at most a bounded number of them. Every message carries its index, so the
// receiver checks that nothing is lost, duplicated or reordered. Every run is
// bounded in steps and in time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/loopback_net.h"
#include "net/transport/datagram_link.h"
#include "net/transport/transport.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

// No run may take longer than this, whatever happens on the link.
constexpr double kRunLimitSeconds = 30.0;
constexpr int64_t kStepLimit = 50'000'000;

// Loss in percent of the datagrams: dropped, sent twice, held back behind
// later ones.
struct LinkFaults {
  int drop = 0;
  int duplicate = 0;
  int reorder = 0;
};
constexpr LinkFaults kClean{};
constexpr LinkFaults kLossy{10, 2, 5};

// Forwards between the client (front) and the host (back), counting every
// datagram each side sent.
class Relay {
 public:
  explicit Relay(LinkFaults faults) : faults_(faults) {
    for (auto* side : {&front_, &back_}) {
      side->reset(DatagramLink::Create(EndpointKind::Ipv4));
      (*side)->Bind(NetEndpoint::FromText("udp://127.0.0.1:0"));
      (*side)->SetBlocking(false);
    }
    for (int32_t i = 0; i < kBatch; ++i) {
      batch_[i].data = &buffers_[static_cast<size_t>(i) * kBufferBytes];
      batch_[i].size = kBufferBytes;
    }
  }
  NetEndpoint Front() const {
    NetEndpoint e;
    front_->GetLocalAddress(&e);
    return e;
  }
  void SetEnds(const NetEndpoint& client, const NetEndpoint& host) { client_ = client, host_ = host; }
  // After the side that just stepped (0 the client, 1 the host): only its
  // datagrams can be waiting, since loopback delivers a datagram before
  // its send returns and the relay read the other side's after that side
  // stepped. Reading the other socket as well would only find it empty.
  void Step(int stepped) {
    ++step_;
    if (stepped == 0)
      Forward(*front_, *back_, host_, 0);
    else
      Forward(*back_, *front_, client_, 1);
    while (!held_.empty() && (held_.front().due <= step_ || held_.size() > kMaxHeld)) {
      Held& h = held_.front();
      (h.direction == 0 ? *back_ : *front_)
          .SendTo(h.bytes.data(), static_cast<int32_t>(h.bytes.size()), h.direction == 0 ? host_ : client_);
      held_.pop_front();
    }
  }
  // Datagrams and bytes sent by the client and by the host.
  int64_t datagrams[2] = {};
  int64_t bytes[2] = {};
  int64_t Datagrams() const { return datagrams[0] + datagrams[1]; }

 private:
  static constexpr size_t kMaxHeld = 64;
  struct Held {
    int64_t due;
    int direction;
    std::vector<uint8_t> bytes;
  };
  // The waiting datagrams are taken in batches, a batch that comes back
  // short being the last: the relay's reads then grow with the datagrams,
  // not with how often either side steps. Each datagram meets the faults
  // in the order it arrived, as one read at a time would have met them.
  void Forward(DatagramLink& in, DatagramLink& out, const NetEndpoint& to, int direction) {
    for (int32_t got = kBatch; got == kBatch;) {
      got = in.ReceiveBatch(batch_, kBatch);
      for (int32_t k = 0; k < got; ++k) {
        const uint8_t* buffer = batch_[k].data;
        const int32_t n = std::min(batch_[k].result, kBufferBytes);
        if (n <= 0) continue;
        ++datagrams[direction];
        bytes[direction] += n;
        if (Roll(faults_.drop)) continue;
        const int copies = Roll(faults_.duplicate) ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
          if (Roll(faults_.reorder))
            held_.push_back({step_ + 1 + static_cast<int64_t>(rng_() % 4), direction, {buffer, buffer + n}});
          else
            out.SendTo(buffer, n, to);
        }
      }
    }
  }
  // Twice the packets one of our updates may send: such a step's datagrams
  // come in one read, the peer library's 50 of a 64 KB message in four,
  // and the system's batch is set up for no more than that.
  static constexpr int32_t kBatch = 16;
  static constexpr int32_t kBufferBytes = 4096;
  std::vector<uint8_t> buffers_ = std::vector<uint8_t>(static_cast<size_t>(kBatch) * kBufferBytes);
  LinkDatagram batch_[kBatch];
  bool Roll(int percent) { return percent > 0 && static_cast<int>(rng_() % 100) < percent; }
  LinkFaults faults_;
  std::mt19937 rng_{5};
  std::unique_ptr<DatagramLink> front_, back_;
  NetEndpoint client_, host_;
  int64_t step_ = 0;
  std::deque<Held> held_;
};

// Receives messages that start with their 32-bit index: counts those that
// came out of order, twice or not at all.
struct Checker {
  void Take(const uint8_t* data, int32_t length) {
    uint32_t index = 0;
    if (length >= 4) std::memcpy(&index, data, 4);
    if (length < 4 || index != next) ++faults;
    next = index + 1;
    ++messages;
    bytes += length;
  }
  uint32_t next = 0;
  int64_t messages = 0;
  int64_t bytes = 0;
  int64_t faults = 0;
};

std::vector<uint8_t> Payload(int32_t size, uint32_t index) {
  std::vector<uint8_t> m(static_cast<size_t>(size), static_cast<uint8_t>(index * 7));
  std::memcpy(m.data(), &index, 4);
  return m;
}

double P99(std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() * 99 / 100];
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// One side's figures of one run.
struct Run {
  double seconds = 0;
  int64_t delivered = 0;
  int64_t faults = 0;
  int64_t datagrams = 0;
  int64_t wireBytes = 0;
  int64_t hostDatagrams = 0;
  int64_t steps = 0;
  double p99us = 0;
};

// Both runs take either transport as Side: it connects in its constructor
// and gives Send, Step, HasRoom (the sender's window), echo (the host sends
// every message back), the host's and the client's checkers and the relay.
// Datagrams of the connection's handshake are not counted.
// Streams count messages of size bytes, at most outstanding of them sent
// and not yet delivered.
template <class Side>
Run StreamRun(LinkFaults faults, int32_t count, int32_t size, int32_t outstanding) {
  Side side(faults);
  const int64_t d0 = side.relay.Datagrams();
  const int64_t h0 = side.relay.datagrams[1];
  const int64_t b0 = side.relay.bytes[0] + side.relay.bytes[1];
  int32_t sent = 0;
  int64_t step = 0;
  const auto start = Clock::now();
  for (; step < kStepLimit && side.host.messages < count; ++step) {
    while (sent < count && sent - side.host.messages < outstanding && side.HasRoom(size))
      side.Send(Payload(size, sent++));
    side.Step();
    if ((step & 1023) == 0 && Seconds(start) > kRunLimitSeconds) break;
  }
  Run r;
  r.steps = step;
  r.seconds = Seconds(start);
  r.delivered = side.host.messages;
  r.faults = side.host.faults + (count - side.host.messages);
  r.datagrams = side.relay.Datagrams() - d0;
  r.wireBytes = side.relay.bytes[0] + side.relay.bytes[1] - b0;
  r.hostDatagrams = side.relay.datagrams[1] - h0;
  return r;
}

// Sends count messages of size bytes, each as soon as the echo of the one
// before came back, and takes the round trip of each.
template <class Side>
Run EchoRun(LinkFaults faults, int32_t count, int32_t size) {
  Side side(faults);
  side.echo = true;
  const int64_t d0 = side.relay.Datagrams();
  std::vector<double> samples;
  const auto start = Clock::now();
  for (int32_t i = 0; i < count && Seconds(start) < kRunLimitSeconds; ++i) {
    const int64_t before = side.client.messages;
    const auto sentAt = Clock::now();
    side.Send(Payload(size, static_cast<uint32_t>(i)));
    for (int64_t step = 0; step < kStepLimit && side.client.messages == before; ++step) {
      side.Step();
      if ((step & 1023) == 0 && Seconds(start) > kRunLimitSeconds) break;
    }
    if (side.client.messages == before) break;
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sentAt).count());
  }
  Run r;
  r.seconds = Seconds(start);
  r.delivered = side.client.messages;
  r.faults = side.host.faults + side.client.faults + (count - side.client.messages);
  r.datagrams = side.relay.Datagrams() - d0;
  r.p99us = P99(samples);
  return r;
}

// Ours: two transports in this process, stepped in turn.
class Sink : public TransportSink {
 public:
  void OnPeerOpened(int32_t) override {}
  void OnUserMessage(int32_t peer, const uint8_t* data, int32_t length, uint8_t) override {
    check->Take(data, length);
    if (transport && *echo) {
      std::vector<uint8_t> copy(data, data + length);
      MessageBytes m{copy.data(), length};
      transport->SendBuffer(peer, SendClass::Primary, 0, &m);
    }
  }
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
  Checker* check = nullptr;
  Transport* transport = nullptr;
  const bool* echo = nullptr;
};

struct Ours {
  explicit Ours(LinkFaults faults) : relay(faults) {
    hostSink.check = &host;
    hostSink.echo = clientSink.echo = &echo;
    clientSink.check = &client;
    hostSink.transport = &hostTransport;
    hostTransport.Startup(&hostSink);
    clientTransport.Startup(&clientSink);
    hostTransport.SetServing(true);
    const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
    hostTransport.OpenSocket(any);
    clientTransport.OpenSocket(any);
    NetEndpoint h, c;
    hostTransport.LocalAddress(0, &h);
    clientTransport.LocalAddress(0, &c);
    relay.SetEnds(c, h);
    peer = clientTransport.Connect(0, relay.Front());
    for (int i = 0; i < 200000 && clientTransport.PeerState(peer) != kPeerConnected; ++i) Step();
  }
  // A full send window fails the channel: the sender waits for room.
  bool HasRoom(int32_t size) {
    PeerRecord* p = clientTransport.Peer(peer);
    return p && p->Sections().primary->FreeSendBytes() >= size + 2 * kMaxFragmentBytes;
  }
  void Send(std::vector<uint8_t> bytes) {
    MessageBytes m{bytes.data(), static_cast<int32_t>(bytes.size())};
    clientTransport.SendBuffer(peer, SendClass::Primary, 0, &m);
  }
  void Step() {
    clientTransport.Poll();
    clientTransport.Update();
    relay.Step(0);
    hostTransport.Poll();
    hostTransport.Update();
    relay.Step(1);
  }
  bench::LoopbackSettings settings;  // first: the relay's addresses parse
  Relay relay;
  Checker host, client;
  bool echo = false;
  Sink hostSink, clientSink;
  Transport hostTransport, clientTransport;
  int32_t peer = -1;
};

#ifdef HAVE_PEER_TRANSPORT
// The peer library's two hosts, the client reaching the server through the
// same relay, stepped in turn as ours are.
struct Peer {
  explicit Peer(LinkFaults faults) : relay(faults) {
    enet_initialize();
    server = bench::CreatePeerHost(4);
    clientHost = bench::CreatePeerHost(1);
    relay.SetEnds(bench::PeerHostEndpoint(clientHost), bench::PeerHostEndpoint(server));
    const ENetAddress to = bench::PeerLoopbackAddress(relay.Front().firstPort);
    peer = enet_host_connect(clientHost, &to, 1, 0);
    for (int i = 0; i < 200000 && !connected; ++i) Step();
  }
  ~Peer() {
    enet_host_destroy(clientHost);
    enet_host_destroy(server);
    enet_deinitialize();
  }
  bool HasRoom(int32_t) const { return true; }
  void Send(const std::vector<uint8_t>& bytes) {
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  }
  void Service(ENetHost* h, bool isServer) {
    ENetEvent event;
    while (enet_host_service(h, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT && !isServer) connected = true;
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      const uint8_t* data = event.packet->data;
      const int32_t length = static_cast<int32_t>(event.packet->dataLength);
      if (isServer) {
        host.Take(data, length);
        if (echo) enet_peer_send(event.peer, 0, enet_packet_create(data, length, ENET_PACKET_FLAG_RELIABLE));
      } else {
        client.Take(data, length);
      }
      enet_packet_destroy(event.packet);
    }
  }
  void Step() {
    Service(clientHost, false);
    relay.Step(0);
    Service(server, true);
    relay.Step(1);
  }
  bench::LoopbackSettings settings;  // first: the relay's addresses parse
  Relay relay;
  Checker host, client;
  bool echo = false;
  ENetHost* server = nullptr;
  ENetHost* clientHost = nullptr;
  ENetPeer* peer = nullptr;
  bool connected = false;
};
#endif

// The row's figure on both sides and their ratio, with the faults (lost,
// duplicated or reordered messages) and the datagrams per delivered message.
void Report(benchmark::State& state, const char* name, double ours, double peer, const Run& o, const Run* p) {
  auto perMessage = [](int64_t n, const Run& r) {
    return static_cast<double>(n) / static_cast<double>(std::max<int64_t>(r.delivered, 1));
  };
  state.counters[std::string("ours_") + name] = ours;
  state.counters["ours_faults"] = static_cast<double>(o.faults);
  state.counters["ours_datagrams_per_msg"] = perMessage(o.datagrams, o);
  state.counters["ours_host_datagrams_per_msg"] = perMessage(o.hostDatagrams, o);
  if (o.steps > 0) state.counters["ours_steps_per_msg"] = perMessage(o.steps, o);
  if (!p) return;
  state.counters[std::string("peer_") + name] = peer;
  state.counters["peer_faults"] = static_cast<double>(p->faults);
  state.counters["peer_datagrams_per_msg"] = perMessage(p->datagrams, *p);
  state.counters["peer_host_datagrams_per_msg"] = perMessage(p->hostDatagrams, *p);
  if (p->steps > 0) state.counters["peer_steps_per_msg"] = perMessage(p->steps, *p);
  if (peer > 0) state.counters["ours/peer"] = ours / peer;
}

// The clean rows are short and this machine is shared: each side runs
// kRounds times, the two in turn, and the median round of each counts; the
// faults of every round are added up.
constexpr int kRounds = 5;

template <class Figure>
void CleanRow(benchmark::State& state, const char* name, int32_t count, int32_t size, int32_t outstanding,
              Figure figure) {
  for (auto _ : state) {
    std::vector<double> ours, peer;
    Run o, p;
    for (int round = 0; round < kRounds; ++round) {
      Run r = StreamRun<Ours>(kClean, count, size, outstanding);
      ours.push_back(figure(r));
      r.faults += o.faults;
      o = r;
#ifdef HAVE_PEER_TRANSPORT
      r = StreamRun<Peer>(kClean, count, size, outstanding);
      peer.push_back(figure(r));
      r.faults += p.faults;
      p = r;
#endif
    }
    auto median = [](std::vector<double>& v) {
      std::sort(v.begin(), v.end());
      return v.empty() ? 0.0 : v[v.size() / 2];
    };
#ifdef HAVE_PEER_TRANSPORT
    Report(state, name, median(ours), median(peer), o, &p);
#else
    Report(state, name, median(ours), 0, o, nullptr);
#endif
  }
}

// Messages per second; ours/peer at least 1 is the target.
void BM_Reliable100Rate(benchmark::State& state) {
  CleanRow(state, "msgs_per_s", 50000, 100, 512,
           [](const Run& r) { return static_cast<double>(r.delivered) / r.seconds; });
}
BENCHMARK(BM_Reliable100Rate)->Iterations(1)->Unit(benchmark::kMillisecond);

// Microseconds per 64 KB message, each sent when the one before arrived;
// ours/peer at most 1 is the target.
void BM_Reliable64KTime(benchmark::State& state) {
  CleanRow(state, "us_per_msg", 200, 65536, 1,
           [](const Run& r) { return r.seconds * 1e6 / static_cast<double>(std::max<int64_t>(r.delivered, 1)); });
}
BENCHMARK(BM_Reliable64KTime)->Iterations(1)->Unit(benchmark::kMillisecond);

double BytesPerDatagram(const Run& r) {
  return static_cast<double>(r.wireBytes) / static_cast<double>(std::max<int64_t>(r.datagrams, 1));
}

// Datagrams (both directions) per delivered kilobyte of 100-byte messages
// streamed through 10% loss; ours/peer at most 2 is the target.
void BM_Lossy10Datagrams(benchmark::State& state) {
  auto perKb = [](const Run& r) {
    return static_cast<double>(r.datagrams) * 1000.0 / static_cast<double>(std::max<int64_t>(r.delivered * 100, 1));
  };
  for (auto _ : state) {
    const Run o = StreamRun<Ours>(kLossy, 3000, 100, 256);
    state.counters["ours_msgs_per_s"] = static_cast<double>(o.delivered) / o.seconds;
    state.counters["ours_host_datagrams"] = static_cast<double>(o.hostDatagrams);
    state.counters["ours_datagrams"] = static_cast<double>(o.datagrams);
    state.counters["ours_bytes_per_datagram"] = BytesPerDatagram(o);
#ifdef HAVE_PEER_TRANSPORT
    const Run p = StreamRun<Peer>(kLossy, 3000, 100, 256);
    state.counters["peer_msgs_per_s"] = static_cast<double>(p.delivered) / p.seconds;
    state.counters["peer_host_datagrams"] = static_cast<double>(p.hostDatagrams);
    state.counters["peer_datagrams"] = static_cast<double>(p.datagrams);
    state.counters["peer_bytes_per_datagram"] = BytesPerDatagram(p);
    Report(state, "datagrams_per_kb", perKb(o), perKb(p), o, &p);
#else
    Report(state, "datagrams_per_kb", perKb(o), 0, o, nullptr);
#endif
  }
}
BENCHMARK(BM_Lossy10Datagrams)->Iterations(1)->Unit(benchmark::kMillisecond);

// 99th-percentile round trip in microseconds of 64-byte messages echoed by
// the host, each sent as soon as the echo of the one before arrived, through
// 10% loss; ours/peer at most 1 is the target.
void BM_Lossy10RoundTripP99(benchmark::State& state) {
  for (auto _ : state) {
    const Run o = EchoRun<Ours>(kLossy, 1000, 64);
#ifdef HAVE_PEER_TRANSPORT
    const Run p = EchoRun<Peer>(kLossy, 1000, 64);
    Report(state, "p99_us", o.p99us, p.p99us, o, &p);
#else
    Report(state, "p99_us", o.p99us, 0, o, nullptr);
#endif
  }
}
BENCHMARK(BM_Lossy10RoundTripP99)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor under every round trip: a bare UDP ping-pong on loopback.
void BM_RawUdpPingPong(benchmark::State& state) {
  SetNetworkModuleUp(true);
  std::unique_ptr<DatagramLink> a(DatagramLink::Create(EndpointKind::Ipv4));
  std::unique_ptr<DatagramLink> b(DatagramLink::Create(EndpointKind::Ipv4));
  a->Bind(NetEndpoint::FromText("udp://127.0.0.1:0"));
  b->Bind(NetEndpoint::FromText("udp://127.0.0.1:0"));
  a->SetBlocking(false);
  b->SetBlocking(false);
  NetEndpoint ea, eb;
  a->GetLocalAddress(&ea);
  b->GetLocalAddress(&eb);
  std::vector<double> samples;
  uint8_t buffer[128] = {};
  NetEndpoint from;
  for (auto _ : state) {
    const auto start = Clock::now();
    a->SendTo(buffer, 64, eb);
    while (b->ReceiveFrom(buffer, sizeof buffer, &from) <= 0) {
    }
    b->SendTo(buffer, 64, ea);
    while (a->ReceiveFrom(buffer, sizeof buffer, &from) <= 0) {
    }
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.counters["p99_us"] = P99(samples);
}
BENCHMARK(BM_RawUdpPingPong);

}  // namespace
