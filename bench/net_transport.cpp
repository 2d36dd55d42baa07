// The transport between two endpoints on loopback: reliable throughput and
// the 99th-percentile round trip of a reliable message echoed by the host,
// clean and through a relay that loses 10% of the datagrams, beside a raw
// UDP ping-pong on the same machine. Both transports run in this process,
// stepped in turn; the relay forwards at once (loss only). When the peer
// transport library is installed, the same two measurements run on it
// through the same relay, and its benchmarks report ours over the peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/transport/datagram_link.h"
#include "net/transport/transport.h"
#include "net/transport/transport_settings.h"

#ifdef HAVE_PEER_TRANSPORT
#include <enet/enet.h>
#include <sys/socket.h>
#include <netinet/in.h>
#endif

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

struct Settings {
  Settings() {
    Set(net_settings::DatagramLimit, 1200);
    Set(net_settings::PeerCount, 4);
    Set(net_settings::PacketsPerUpdate, 8);
    Set(net_settings::KeepAliveInterval, 5);
    Set(net_settings::ConnectRetryInterval, 20);
    Set(net_settings::ConnectAttemptLimit, 1000);
    Set(net_settings::ConnectTimeout, 60000);
    Set(net_settings::AcceptTimeout, 60000);
    Set(net_settings::ReorderLossThreshold, 8);
    Set(net_settings::LostRetentionMargin, 100);
    Set(net_settings::MinRetransmitTimeout, 5);  // loopback round trips are well under a millisecond
    Set(net_settings::MinVarianceTerm, 5);
    Set(net_settings::RttVarianceMultiplier, 4);
    Set(net_settings::IssueReportInterval, 1000000);
    net_settings::RttGain.SetValue(0.125f);
    net_settings::RttVarianceGain.SetValue(0.25f);
  }
  ~Settings() {
    for (auto& [v, old] : saved) v->SetValue(old);
  }
  void Set(IntVariable& v, int32_t value) {
    saved.push_back({&v, v.Value()});
    v.SetValue(value);
  }
  std::vector<std::pair<IntVariable*, int32_t>> saved;
};

class Relay {
 public:
  explicit Relay(int lossPercent) : loss_(lossPercent) {
    for (auto* side : {&front_, &back_}) {
      side->reset(DatagramLink::Create(EndpointKind::Ipv4));
      (*side)->Bind(NetEndpoint::FromText("udp://127.0.0.1:0"));
      (*side)->SetBlocking(false);
    }
  }
  NetEndpoint Front() const {
    NetEndpoint e;
    front_->GetLocalAddress(&e);
    return e;
  }
  void SetEnds(const NetEndpoint& a, const NetEndpoint& b) { a_ = a, b_ = b; }
  void Step() {
    Forward(*front_, *back_, b_);
    Forward(*back_, *front_, a_);
  }

 private:
  void Forward(DatagramLink& in, DatagramLink& out, const NetEndpoint& to) {
    uint8_t buffer[4096];
    NetEndpoint from;
    for (int32_t n; (n = in.ReceiveFrom(buffer, sizeof buffer, &from)) > 0;)
      if (static_cast<int>(rng_() % 100) >= loss_) out.SendTo(buffer, n, to);
  }
  int loss_;
  std::mt19937 rng_{5};
  std::unique_ptr<DatagramLink> front_, back_;
  NetEndpoint a_, b_;
};

class Echo : public TransportSink {
 public:
  void OnPeerOpened(int32_t) override {}
  void OnUserMessage(int32_t peer, const uint8_t* data, int32_t length, uint8_t) override {
    ++messages;
    bytes += length;
    if (transport && echo) {
      std::vector<uint8_t> copy(data, data + length);
      MessageBytes m{copy.data(), length};
      transport->SendBuffer(peer, SendClass::Primary, 0, &m);
    }
  }
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
  Transport* transport = nullptr;
  bool echo = false;
  int64_t messages = 0;
  int64_t bytes = 0;
};

struct Pair {
  explicit Pair(int loss) : relay(loss) {
    host.Startup(&hostSink);
    client.Startup(&clientSink);
    hostSink.transport = &host;
    host.SetServing(true);
    const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
    host.OpenSocket(any);
    client.OpenSocket(any);
    NetEndpoint h, c;
    host.LocalAddress(0, &h);
    client.LocalAddress(0, &c);
    relay.SetEnds(c, h);
    peer = client.Connect(0, relay.Front());
    for (int i = 0; i < 200000 && client.PeerState(peer) != kPeerConnected; ++i) Step();
  }
  void Step() {
    client.Poll();
    client.Update();
    relay.Step();
    host.Poll();
    host.Update();
    relay.Step();
  }
  Settings settings;
  bool up = (SetNetworkModuleUp(true), true);  // the relay's addresses parse
  Relay relay;
  Echo hostSink, clientSink;
  Transport host, client;
  int32_t peer = -1;
};

// Our figures per loss setting (0 clean, 1 lossy), for the peer's ratios.
struct Figures {
  double bytesPerSecond = 0;
  double p99 = 0;
};
Figures g_ours[2];

double P99(std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() * 99 / 100];
}

void BM_ReliableThroughput(benchmark::State& state) {
  Pair pair(static_cast<int>(state.range(0)));
  std::vector<uint8_t> payload(1000, 7);
  int64_t delivered = 0;
  const auto throughputStart = Clock::now();
  for (auto _ : state) {
    const int64_t before = pair.hostSink.messages;
    // A full send window fails the channel: the sender waits for room.
    ReliableChannel& channel = *pair.client.Peer(pair.peer)->Sections().primary;
    for (int i = 0; i < 2000000 && channel.FreeSendSlots() < 64 * 8; ++i) pair.Step();
    for (int i = 0; i < 64; ++i) {
      MessageBytes m{payload.data(), 1000};
      pair.client.SendBuffer(pair.peer, SendClass::Primary, 0, &m);
    }
    for (int i = 0; i < 2000000 && pair.hostSink.messages < before + 64; ++i) pair.Step();
    delivered += pair.hostSink.messages - before;
  }
  state.SetBytesProcessed(delivered * 1000);
  state.counters["lost"] = static_cast<double>(state.iterations() * 64 - delivered);
  g_ours[state.range(0) != 0].bytesPerSecond =
      static_cast<double>(delivered) * 1000.0 /
      std::chrono::duration<double>(Clock::now() - throughputStart).count();
}
BENCHMARK(BM_ReliableThroughput)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ReliableRoundTrip(benchmark::State& state) {
  Pair pair(static_cast<int>(state.range(0)));
  pair.hostSink.echo = true;
  std::vector<double> samples;
  std::vector<uint8_t> payload(64, 3);
  for (auto _ : state) {
    const int64_t before = pair.clientSink.messages;
    const auto start = Clock::now();
    MessageBytes m{payload.data(), 64};
    pair.client.SendBuffer(pair.peer, SendClass::Primary, 0, &m);
    for (int i = 0; i < 2000000 && pair.clientSink.messages == before; ++i) pair.Step();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.counters["p99_us"] = g_ours[state.range(0) != 0].p99 = P99(samples);
}
BENCHMARK(BM_ReliableRoundTrip)->Arg(0)->Arg(10)->Iterations(400);

#ifdef HAVE_PEER_TRANSPORT
// The peer library's two hosts on loopback, the client reaching the server
// through the same relay, stepped in turn as ours are.
struct PeerPair {
  explicit PeerPair(int loss) : relay(loss) {
    enet_initialize();
    ENetAddress local{};
    enet_address_set_host(&local, "127.0.0.1");
    local.port = 0;
    server = enet_host_create(&local, 4, 1, 0, 0);
    client = enet_host_create(&local, 1, 1, 0, 0);
    relay.SetEnds(Endpoint(client), Endpoint(server));
    const NetEndpoint front = relay.Front();
    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = front.firstPort;
    peer = enet_host_connect(client, &to, 1, 0);
    for (int i = 0; i < 200000 && !connected; ++i) Step();
  }
  ~PeerPair() {
    enet_host_destroy(client);
    enet_host_destroy(server);
    enet_deinitialize();
  }
  static NetEndpoint Endpoint(ENetHost* host) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(host->socket, reinterpret_cast<sockaddr*>(&address), &length);
    return NetEndpoint::FromText("udp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  }
  void Service(ENetHost* host, bool isServer) {
    ENetEvent event;
    while (enet_host_service(host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT && !isServer) connected = true;
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      if (isServer) {
        ++serverMessages;
        if (echo) enet_peer_send(event.peer, 0, enet_packet_create(event.packet->data, event.packet->dataLength,
                                                                   ENET_PACKET_FLAG_RELIABLE));
      } else {
        ++clientMessages;
      }
      enet_packet_destroy(event.packet);
    }
  }
  void Step() {
    Service(client, false);
    relay.Step();
    Service(server, true);
    relay.Step();
  }
  bool up = (SetNetworkModuleUp(true), true);
  Relay relay;
  ENetHost* server = nullptr;
  ENetHost* client = nullptr;
  ENetPeer* peer = nullptr;
  bool connected = false;
  bool echo = false;
  int64_t serverMessages = 0;
  int64_t clientMessages = 0;
};

void BM_PeerReliableThroughput(benchmark::State& state) {
  PeerPair pair(static_cast<int>(state.range(0)));
  std::vector<uint8_t> payload(1000, 7);
  int64_t delivered = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    const int64_t before = pair.serverMessages;
    for (int i = 0; i < 64; ++i)
      enet_peer_send(pair.peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
    for (int i = 0; i < 2000000 && pair.serverMessages < before + 64; ++i) pair.Step();
    delivered += pair.serverMessages - before;
  }
  const double peer = static_cast<double>(delivered) * 1000.0 / std::chrono::duration<double>(Clock::now() - start).count();
  state.SetBytesProcessed(delivered * 1000);
  state.counters["lost"] = static_cast<double>(state.iterations() * 64 - delivered);
  const Figures& ours = g_ours[state.range(0) != 0];
  if (ours.bytesPerSecond > 0) state.counters["ours/peer throughput"] = ours.bytesPerSecond / peer;
}
BENCHMARK(BM_PeerReliableThroughput)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_PeerReliableRoundTrip(benchmark::State& state) {
  PeerPair pair(static_cast<int>(state.range(0)));
  pair.echo = true;
  std::vector<double> samples;
  std::vector<uint8_t> payload(64, 3);
  for (auto _ : state) {
    const int64_t before = pair.clientMessages;
    const auto start = Clock::now();
    enet_peer_send(pair.peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
    for (int i = 0; i < 2000000 && pair.clientMessages == before; ++i) pair.Step();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const double p99 = P99(samples);
  state.counters["p99_us"] = p99;
  const Figures& ours = g_ours[state.range(0) != 0];
  if (ours.p99 > 0 && p99 > 0) state.counters["ours/peer p99"] = ours.p99 / p99;
}
BENCHMARK(BM_PeerReliableRoundTrip)->Arg(0)->Arg(10)->Iterations(400);
#endif

void BM_RawUdpPingPong(benchmark::State& state) {
  SetNetworkModuleUp(true);
  std::unique_ptr<DatagramLink> a(DatagramLink::Create(EndpointKind::Ipv4)), b(DatagramLink::Create(EndpointKind::Ipv4));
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
