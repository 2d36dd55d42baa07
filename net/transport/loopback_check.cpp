#include "net/transport/loopback_check.h"

#include <cstring>

#include "net/transport/socket_system.h"

namespace engine {

LoopbackCheckResult RunLoopbackCheck(int32_t datagrams) {
  LoopbackCheckResult result;
  const bool wasUp = IsNetworkModuleUp();
  SocketSystem system;
  system.Start();
  result.mode = system.Queue().CompressionMode();
  SocketSlot a, b;
  const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
  NetEndpoint to;
  if (a.Open(system, any, false) && b.Open(system, any, false) && b.link->GetLocalAddress(&to)) {
    uint8_t payload[1200];
    uint8_t frame[kMaxDatagramBytes];
    uint8_t received[kMaxDatagramBytes];
    for (int32_t i = 0; i < datagrams; ++i) {
      for (int32_t k = 0; k < static_cast<int32_t>(sizeof payload); ++k)
        payload[k] = static_cast<uint8_t>((k % 40 == 0) ? i : k % 7);
      const int32_t n = system.Queue().EncodeFrame(payload, sizeof payload, frame, sizeof frame);
      if (n > 0 && a.Send(system, frame, n, to) == n) {
        ++result.sent;
        result.wireBytes += n;
      }
      // Loopback delivers at once; a few pump steps take what arrived.
      if (i % 16 == 15 || i == datagrams - 1) {
        for (int32_t step = 0; step < 4; ++step) system.Queue().Pump(false);
        NetEndpoint from;
        int32_t time = 0;
        while (b.Receive(system, received, sizeof received, &from, &time) == static_cast<int32_t>(sizeof payload))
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
