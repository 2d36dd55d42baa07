#pragma once
// Shared by the benchmarks that run transports on 127.0.0.1 beside the peer
// transport library: working settings for our transports (every transport
// setting starts at 0, an inert transport) and the peer library's hosts on
// loopback.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/transport/net_endpoint.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_settings.h"

#ifdef HAVE_PEER_TRANSPORT
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace bench {

// While alive: settings for transports on loopback, datagrams of at most
// `datagramLimit` bytes (1,400 is the peer library's default datagram size)
// and `peers` peer records per transport. The old values come back when
// this goes.
struct LoopbackSettings {
  explicit LoopbackSettings(int32_t peers = 4, int32_t datagramLimit = 1400) {
    using namespace engine;
    Set(net_settings::DatagramLimit, datagramLimit);
    Set(net_settings::PeerCount, peers);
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
    // State changes (connects, resets) would drown the figures.
    SetNetLogThreshold(4);
    SetNetworkModuleUp(true);  // loopback addresses parse
  }
  ~LoopbackSettings() {
    for (auto& [v, old] : saved) v->SetValue(old);
    engine::SetNetLogThreshold(3);
  }
  LoopbackSettings(const LoopbackSettings&) = delete;
  LoopbackSettings& operator=(const LoopbackSettings&) = delete;

  void Set(engine::IntVariable& v, int32_t value) {
    saved.push_back({&v, v.Value()});
    v.SetValue(value);
  }
  std::vector<std::pair<engine::IntVariable*, int32_t>> saved;
};

#ifdef HAVE_PEER_TRANSPORT
// A peer library host on 127.0.0.1 (a port the system picks) for up to
// `peers` peers on one channel, no bandwidth limits; null when it cannot be
// made. The caller has called enet_initialize.
inline ENetHost* CreatePeerHost(size_t peers) {
  ENetAddress local{};
  enet_address_set_host(&local, "127.0.0.1");
  local.port = 0;
  return enet_host_create(&local, peers, 1, 0, 0);
}

// The host's address in our endpoint form.
inline engine::NetEndpoint PeerHostEndpoint(ENetHost* host) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(host->socket, reinterpret_cast<sockaddr*>(&address), &length);
  return engine::NetEndpoint::FromText("udp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
}

// The address to connect a peer library host to, on 127.0.0.1.
inline ENetAddress PeerLoopbackAddress(uint16_t port) {
  ENetAddress to{};
  enet_address_set_host(&to, "127.0.0.1");
  to.port = port;
  return to;
}
#endif

}  // namespace bench
