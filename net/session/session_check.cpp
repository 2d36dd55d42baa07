/*
 * Runs a host and a client connection manager against each other inside one process and reports
 * what came through. The client connects over loopback, sends its session messages one per step,
 * and both managers are updated in turn until the host's handler has counted them all or the steps
 * run out. The process-wide flags it touches are read beforehand and put back at the end. If
 * either transport fails to start, the result stays all zeros.
 */
#include "net/session/session_check.h"

#include "net/session/connection_manager.h"
#include "net/session/session_trace.h"
#include "net/session/transport_bridge.h"
#include "net/transport/loopback_check.h"
#include "net/transport/socket_system.h"

namespace engine {

namespace {

// Counts the messages of its block.
class CountingHandler : public SlotHandler {
 public:
  uint64_t Attach(ConnectionHandle) override { return 1; }
  bool OnMessage(ConnectionHandle, BitReader* reader, uint64_t) override {
    int32_t id = 0;
    // A message whose id cannot be read is reported as not handled and left out of the count.
    if (!reader->ReadInt32(kMessageIdKey, kMessageIdBits, &id)) return false;
    ++count;
    return true;
  }
  void Detach(ConnectionHandle, uint64_t) override {}
  int32_t count = 0;
};

int32_t EstablishedSlots(const ConnectionManager& manager) {
  int32_t n = 0;
  for (int32_t i = 0; i < kConnectionSlots; ++i) n += manager.SlotAt(i)->state == SlotState::Established;
  return n;
}

// Run on both managers with the same keys and sizes in the same order, so that the two sides' id
// blocks match.
void ReserveIds(ConnectionManager& manager) {
  manager.MessageIds().Acquire(kHandshakeKey, 1);
  manager.MessageIds().Acquire(kSessionComponentKey, 5);
}

}  // namespace

SessionCheckResult RunSessionCheck(int32_t messages) {
  SessionCheckResult result;
  const LoopbackTransportSettings settings;
  const bool wasUp = IsNetworkModuleUp();
  {
    Transport hostTransport, clientTransport;
    TransportBridge host(&hostTransport), client(&clientTransport);
    ConnectionManager hostManager(&host), clientManager(&client);
    CountingHandler handler;
    // The transports' peer switch is process-wide; a session that holds
    // its peers (none hosting or joining yet) must not stop the check's.
    const bool held = hostTransport.GetGlobalPeerFlag();
    hostTransport.SetGlobalPeerFlag(false);
    if (hostTransport.Startup(&host) && clientTransport.Startup(&client)) {
      hostTransport.SetServing(true);
      hostManager.Start();
      clientManager.Start();
      ReserveIds(hostManager);
      ReserveIds(clientManager);
      SmallList8 defaults;
      defaults.FindOrAdd(kSessionComponentKey, &handler);
      hostManager.SetDefaultHandlers(&defaults);
      // Port 0 lets the system pick a free port, which is why the host's real address is asked for
      // before connecting.
      const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
      NetEndpoint to;
      if (hostManager.OpenSocket(any) == 0 && clientManager.OpenSocket(any) == 0 &&
          hostManager.GetSocketAddress(&to, 0)) {
        SmallList8 none;
        const ConnectionHandle handle = clientManager.Connect(0, to, none, {});
        // Asks again with the key and size ReserveIds used, this time to learn the block's first
        // id.
        const int32_t firstId = clientManager.MessageIds().Acquire(kSessionComponentKey, 5);
        int32_t sent = 0;
        // Bounded by steps: loopback answers at once.
        for (int32_t step = 0; step < 200000 && handle != kInvalidConnectionHandle; ++step) {
          // Nothing is sent until the connection is established; the steps before that only drive
          // the updates.
          if (clientManager.IsEstablished(handle) && sent < messages) {
            BitWriter writer;
            // The offset cycles through the block's five ids: the eighth message, with sent at 7,
            // goes out as offset 2.
            clientManager.BeginMessage(handle, firstId, sent % 5, &writer);
            clientManager.SendToSlot(kNoTraceId, handle, writer, 0);
            ++sent;
          }
          clientManager.Update();
          hostManager.Update();
          // With zero messages asked for, this holds after the first step, so the slots may be
          // counted before the connection is up.
          if (handler.count == messages) break;
        }
      }
      // Read before the disconnects below, which would empty the slots being counted.
      result.hostSlots = EstablishedSlots(hostManager);
      result.clientSlots = EstablishedSlots(clientManager);
      result.idBlocks = hostManager.MessageIds().BlockCount();
      result.idEntries = hostManager.MessageIds().EntryCount();
      result.dispatched = handler.count;
      clientManager.DisconnectAll(reason_names::Stop);
      hostManager.DisconnectAll(reason_names::Stop);
      clientManager.Stop();
      hostManager.Stop();
    }
    hostTransport.SetGlobalPeerFlag(held);
    clientTransport.Shutdown();
    hostTransport.Shutdown();
  }
  SetNetworkModuleUp(wasUp);
  return result;
}

}  // namespace engine
