// Feeds arbitrary bytes to the link as a received datagram body: byte 0
// picks plain or secured (then the body must open with a pending key first,
// and a valid sealed body is made from the rest so that the inner layers are
// reached too), the rest is the body. The packet goes to the connectionless
// layer or to a connected peer record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/log.h"
#include "net/transport/net_link.h"
#include "net/transport/peer_record.h"
#include "net/transport/transport_settings.h"

using namespace engine;

namespace {

class Peers : public LinkPeerDirectory, public PeerMessageHandler, public ConnectionlessDispatcher {
 public:
  LinkPeer* FindPeer(int32_t, const NetEndpoint&, bool) override { return record; }
  void OnPeerMessage(PeerRecord&, int32_t, const ControlMessage&) override {}
  void OnConnectionlessMessage(int32_t, const NetEndpoint&, int32_t, const ControlMessage&) override {}
  PeerRecord* record = nullptr;
};

CipherKeyBlock Key() {
  CipherKeyBlock b;
  for (int i = 0; i < 32; ++i) b.encryptionKey[i] = static_cast<uint8_t>(i), b.authenticationKey[i] = static_cast<uint8_t>(7 * i);
  return b;
}

struct World {
  Peers peers;
  MessageTypeTable types;
  NetLink link{nullptr};
  ConnectionlessLayer layer;
  PeerRecord record;
  NetEndpoint from;
  PacketCipher sealer{Key()};

  World() {
    net_settings::DatagramLimit.SetValue(2048);
    net_settings::BadPacketLimit.SetValue(1 << 30);
    net_settings::AcceptTimeout.SetValue(1 << 30);
    types.DefineTransportTypes();
    link.Init();
    layer.Init(&link, &types);
    layer.SetDispatcher(&peers);
    link.SetConnectionlessLayer(&layer);
    link.SetPeers(&peers);
    from.kind = EndpointKind::Ipv4;
    from.ipv4 = 0x7f000001u;
    from.SetPorts(9, 9);
    peers.record = &record;
  }
  void Connect() {
    record.Close();
    record.Open(0, EngineString("fuzz"), &link, &layer, &peers, &types, nullptr);
    record.Start(&from, 1, false, 0);
    // Peer packets must carry the record's nonce: a fixed one the inputs
    // can hold (four zero bytes after the link header).
    record.KeepLocalNonce(0);
    record.OnAccepted(1, 1);
    record.MarkConnected();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetStandardErrorLogging(false), true);
  (void)quiet;
  if (size < 1 || size > 2100) return 0;
  static World* world = new World();
  world->Connect();
  const bool secured = data[0] & 1;
  net_settings::PacketSecurity.SetValue(secured);
  const size_t n = size - 1;
  if (!secured) {
    std::unique_ptr<uint8_t[]> body(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(body.get(), data + 1, n);
    world->link.ReadAndDeliver(0, world->from, 0, body.get(), static_cast<int32_t>(n));
    return 0;
  }
  // Secured: the raw bytes must not open, then the same bytes sealed must.
  std::vector<CipherKeyBlock> pending = {Key()};
  world->link.ResetSecurity();
  world->link.AddPendingKeys(&pending);
  std::unique_ptr<uint8_t[]> raw(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(raw.get(), data + 1, n);
  if (world->link.OpenIncoming(raw.get(), static_cast<int32_t>(n), world->from))
    world->link.ReadAndDeliver(0, world->from, 0, raw.get() + 40, static_cast<int32_t>(n) - 40);
  const size_t sealedSize = n + kSecurityHeaderBytes;
  if (sealedSize > 2048) return 0;
  std::unique_ptr<uint8_t[]> sealed(new uint8_t[sealedSize]);
  std::memset(sealed.get(), 0, kSecurityHeaderBytes);
  if (n) std::memcpy(sealed.get() + kSecurityHeaderBytes, data + 1, n);
  if (!world->sealer.Seal(sealed.get(), static_cast<int32_t>(sealedSize))) __builtin_trap();
  world->link.ResetSecurity();
  pending = {Key()};
  world->link.AddPendingKeys(&pending);
  if (!world->link.OpenIncoming(sealed.get(), static_cast<int32_t>(sealedSize), world->from)) __builtin_trap();
  world->link.ReadAndDeliver(0, world->from, 0, sealed.get() + kSecurityHeaderBytes, static_cast<int32_t>(n));
  return 0;
}
