// Feeds arbitrary bytes to the transport's packet readers: byte 0 picks the
// path, the tag mode and whether byte bodies are taken in place, the rest is
// the packet. Peer packets go through the
// header, both reliable channels and the unreliable channel (with a tail
// provider registered) and then through reassembly; connectionless packets
// go through every message they hold. The packet is copied into a heap block
// of exactly its size so that a read past its end shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/log.h"
#include "net/transport/connectionless_layer.h"
#include "net/transport/peer_sections.h"

namespace {

using namespace engine;

class Provider : public SectionProvider {
 public:
  bool HasData(int32_t) override { return false; }
  bool Write(int32_t, int32_t, BitWriter*) override { return false; }
  int32_t Read(int32_t, int32_t, BitReader* r) override {
    int32_t v = 0;
    return r->ReadInt32(FieldKey::Make(7), 12, &v) ? 0 : 1;
  }
  void OnPacketAck(int32_t, int32_t, bool, bool) override {}
  void OnDetach(int32_t) override {}
  const char* Name() const override { return "fuzz"; }
};

class Sink : public ConnectionlessDispatcher {
 public:
  void OnConnectionlessMessage(int32_t, const NetEndpoint&, int32_t, const ControlMessage& m) override {
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < m.length; ++i) sum = sum + m.data[i];
  }
};

struct Peer {
  MessageTypeTable types;
  ChannelOwner owner;
  PeerSections sections;
  Provider provider;
  std::vector<uint8_t> delivery = std::vector<uint8_t>(kMaxMessageBytes);

  Peer() {
    types.DefineTransportTypes();
    owner.connectionState = 5;
    owner.maxPayloadBytes = 2046;
    sections.Open(&owner, &types, EngineString("fuzz"));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetStandardErrorLogging(false), true);
  (void)quiet;
  if (size < 1 || size > 4096) return 0;
  const uint8_t selector = data[0];
  const uint8_t mode = selector & 3;
  std::unique_ptr<uint8_t[]> packet(new uint8_t[size - 1 ? size - 1 : 1]);
  if (size > 1) std::memcpy(packet.get(), data + 1, size - 1);
  BitReader r;
  r.Init(mode);
  ConstBitBufferView view{packet.get(), static_cast<int32_t>(size - 1)};
  r.AttachBuffer(&view, 0, static_cast<int32_t>(size - 1) * 8);

  if (selector & 4) {
    static MessageTypeTable types = [] {
      MessageTypeTable t;
      t.DefineTransportTypes();
      return t;
    }();
    static Sink sink;
    static ConnectionlessLayer layer;
    static const bool ready = (layer.Init(nullptr, &types), layer.SetDispatcher(&sink), true);
    (void)ready;
    layer.OnPacket(0, NetEndpoint{}, 0, &r);
  } else {
    // One peer for all inputs, its windows restarted for each.
    static Peer* peer = new Peer();
    PeerSections& s = peer->sections;
    s.header.Reset();
    s.primary->Reset();
    s.secondary->Reset();
    s.secondary->Establish();
    s.unreliable.Attach(&peer->owner);
    s.unreliable.AddTailProvider(&peer->provider);
    PacketInfo info;
    if (s.list.ReadPacket(&r, &info, peer->owner.maxPayloadBytes) == 0) {
      s.ProcessAcknowledgements();
      s.header.OnPacketReceived(info.sequence, 0);
      ReassembledMessage m;
      // Selector bit 3: byte bodies handed on in place, from the channel's
      // own buffer, as the peers take them; every byte said to be there is
      // read.
      const bool inPlace = (selector & 8) != 0;
      for (ReliableChannel* c : {s.primary.get(), s.secondary.get()})
        while (c->Reassemble(mode, peer->delivery.data(), kMaxMessageBytes, &m, inPlace)) {
          if (m.size < 0 || m.size > kMaxMessageBytes) std::abort();
          const uint8_t* bytes = m.data != nullptr ? m.data : peer->delivery.data();
          uint32_t sum = 0;
          for (int32_t i = 0; i < m.size; ++i) sum += bytes[i];
          volatile uint32_t kept = sum;
          (void)kept;
        }
      for (int32_t i = 0; i < s.unreliable.ReceivedCount(); ++i) (void)s.unreliable.Received(i);
    }
    s.unreliable.DropReceived();
  }
  r.ReleaseErrorText();
  ClearReaderErrorText();
  return 0;
}
