#include "net/transport/loopback_check.h"

#include <cstring>
#include <vector>

#include "net/transport/socket_system.h"
#include "net/transport/transport.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

// A socket opened as the transport opens its own, without broadcast.
bool OpenCheckSocket(SocketSystem& system, SocketSlot& slot, const NetEndpoint& address) {
  // The steps run left to right and stop at the first failure; RunLoopbackCheck releases both
  // slots however far this got.
  if (!slot.Create(address.kind) || !slot.CloseRegistration(system, address) || !slot.SetMode(system, 0)) return false;
  slot.ForwardB(system);
  return slot.Register(system);
}

int32_t SendFrame(SocketSystem& system, SocketSlot& slot, const uint8_t* frame, int32_t size, const NetEndpoint& to) {
  SlotFrame view{frame, size};
  return slot.Send(system, &view, to);
}

int32_t ReceiveFrame(SocketSystem& system, SocketSlot& slot, uint8_t* buffer, int32_t capacity, NetEndpoint* from,
                     int32_t* time) {
  SlotBuffer view{buffer, capacity};
  return slot.Receive(system, &view, from, time);
}

}  // namespace

LoopbackCheckResult RunLoopbackCheck(int32_t datagrams) {
  LoopbackCheckResult result;
  // Read before Start, so that the state put back at the end is the one the caller had.
  const bool wasUp = IsNetworkModuleUp();
  SocketSystem system;
  system.Start();
  result.mode = system.Queue().CompressionMode();
  SocketSlot a, b;
  // Port 0 lets the system pick a free port, so b's real address has to be queried before a can
  // send to it.
  const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
  NetEndpoint to;
  if (OpenCheckSocket(system, a, any) && OpenCheckSocket(system, b, any) && b.Query(&to)) {
    uint8_t payload[1200];
    uint8_t frame[kMaxDatagramBytes];
    uint8_t received[kMaxDatagramBytes];
    for (int32_t i = 0; i < datagrams; ++i) {
      // Every 40th byte carries the datagram's number and the others repeat 0 to 6: in datagram 3,
      // byte 40 is 3 and byte 41 is 6.
      for (int32_t k = 0; k < static_cast<int32_t>(sizeof payload); ++k)
        payload[k] = static_cast<uint8_t>((k % 40 == 0) ? i : k % 7);
      const int32_t n = system.Queue().EncodeFrame(payload, sizeof payload, frame, sizeof frame);
      if (n > 0 && SendFrame(system, a, frame, n, to) == n) {
        ++result.sent;
        result.wireBytes += n;
      }
      // Loopback delivers at once; a few pump steps take what arrived.
      if (i % 16 == 15 || i == datagrams - 1) {
        // Draining after each 16 datagrams and after the last one keeps the backlog short: 20
        // datagrams are drained at i = 15 and i = 19.
        for (int32_t step = 0; step < 4; ++step) system.Queue().Pump(false);
        NetEndpoint from;
        int32_t time = 0;
        // Any result other than 1200 ends the drain, so only payloads of full length are counted.
        while (ReceiveFrame(system, b, received, sizeof received, &from, &time) == static_cast<int32_t>(sizeof payload))
          ++result.received;
      }
    }
  }
  a.Release(system);
  b.Release(system);
  system.Stop();
  SetNetworkModuleUp(wasUp);
  return result;
}

}  // namespace engine

namespace engine {

namespace {

// Each side has its own instance: the host's supplies the arrival counts, the client's the lost
// outcomes of what it sent.
class CheckSink : public TransportSink {
 public:
  void OnPeerOpened(int32_t) override {}
  void OnUserMessage(int32_t, const uint8_t*, int32_t length, uint8_t) override {
    ++messages;
    bytes += length;
  }
  void OnMessageOutcome(int32_t, int32_t, bool lost) override { lostCount += lost; }
  int32_t messages = 0;
  int64_t bytes = 0;
  int32_t lostCount = 0;
};

}  // namespace

LoopbackTransportSettings::LoopbackTransportSettings() {
  // With a limit configured nothing is replaced, and saved_ stays empty, so the destructor changes
  // nothing either.
  if (net_settings::DatagramLimit.Value() != 0) return;
  auto use = [&](IntVariable& v, int32_t value) {
    saved_.push_back({&v, v.Value()});
    v.SetValue(value);
  };
  use(net_settings::DatagramLimit, 1200);
  use(net_settings::PeerCount, 4);
  use(net_settings::PacketsPerUpdate, 4);
  use(net_settings::KeepAliveInterval, 20);
  use(net_settings::ConnectRetryInterval, 50);
  use(net_settings::ConnectAttemptLimit, 100);
  use(net_settings::ConnectTimeout, 5000);
  use(net_settings::AcceptTimeout, 5000);
  use(net_settings::MinRetransmitTimeout, 100);
  use(net_settings::ReorderLossThreshold, 8);
  use(net_settings::LostRetentionMargin, 200);
}

LoopbackTransportSettings::~LoopbackTransportSettings() {
  // Undone in reverse order, so a variable replaced twice would still end with its first value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) it->variable->SetValue(it->saved);
}

TransportCheckResult RunTransportCheck(int32_t messages, int32_t size) {
  TransportCheckResult result;
  // Declared outside the inner block so that both transports are shut down and destroyed before
  // the settings change back.
  const LoopbackTransportSettings settings;
  const bool wasUp = IsNetworkModuleUp();
  {
    // Declared before the transports, which hold pointers to them, so the sinks are destroyed
    // after their users.
    CheckSink hostSink, clientSink;
    Transport host, client;
    if (host.Startup(&hostSink) && client.Startup(&clientSink)) {
      host.SetServing(true);
      const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
      NetEndpoint to;
      // Both sockets must get index 0, because LocalAddress and Connect name socket 0.
      if (host.OpenSocket(any) == 0 && client.OpenSocket(any) == 0 && host.LocalAddress(0, &to)) {
        const int32_t start = GetUnfrozenTransportTimeMs();
        const int32_t peer = client.Connect(0, to);
        std::vector<uint8_t> payload(static_cast<size_t>(size));
        int32_t sent = 0;
        // Bounded by steps: loopback answers at once.
        for (int32_t step = 0; step < 200000 && peer >= 0; ++step) {
          if (!result.connected && client.PeerState(peer) == kPeerConnected) {
            result.connected = true;
            result.connectMs = GetUnfrozenTransportTimeMs() - start;
          }
          if (result.connected && sent < messages) {
            for (size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<uint8_t>(k + sent);
            MessageBytes m{payload.data(), size};
            // Only an accepted send advances the count; a refused message is rebuilt with the same
            // bytes and tried again on the next step.
            if (client.SendBuffer(peer, SendClass::Primary, 0, &m)) ++sent;
          }
          client.Poll();
          host.Poll();
          client.Update();
          host.Update();
          // Arrival at the host is not enough to stop: the client's primary section must also have
          // finished its work, so that outcomes can still reach its sink.
          if (hostSink.messages == messages && client.Peer(peer) && !client.Peer(peer)->Sections().primary->IsBusy())
            break;
        }
        // Copied even when the steps run out, so an incomplete run reports the counts it reached.
        result.messages = hostSink.messages;
        result.bytes = hostSink.bytes;
        result.lost = clientSink.lostCount;
      }
    }
    client.Shutdown();
    host.Shutdown();
  }
  SetNetworkModuleUp(wasUp);
  return result;
}

}  // namespace engine
