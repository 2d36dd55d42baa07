// Feeds arbitrary bytes to the datagram path. Byte 0 picks the way in:
//   0-2  the decoders: the queue's plain mode, the dictionary codec over a
//        fixed dictionary, the history codec;
//   3-6  a serving transport's link with packet security off (3, 4) or on
//        (5, 6), from the endpoint of the peer it holds (3, 5) or from a
//        stranger (4, 6). Secured bytes are sealed with the process's key
//        first, as a peer of this process would send them; the raw bytes
//        are offered too and must not open.
// The rest is the datagram, copied into a heap block of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/log.h"
#include "net/transport/datagram_queue.h"
#include "net/transport/payload_codecs.h"
#include "net/transport/transport.h"
#include "net/transport/transport_settings.h"

using namespace engine;

namespace {

class NullSink : public TransportSink {
 public:
  void OnPeerOpened(int32_t) override {}
  void OnUserMessage(int32_t, const uint8_t*, int32_t, uint8_t) override {}
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
};

// A host with one accepted peer at `known`: its requests pass the
// challenge, so the handshake itself is reached; a stranger's get the
// challenge only.
struct Host {
  NullSink sink;
  Transport transport;
  NetEndpoint known = NetEndpoint::FromText("udp://127.0.0.1:40301");
  NetEndpoint stranger = NetEndpoint::FromText("udp://127.0.0.1:40302");
  std::unique_ptr<PacketCipher> sealer;
  int32_t inputs = 0;

  Host() {
    net_settings::DatagramLimit.SetValue(1200);
    net_settings::PeerCount.SetValue(4);
    net_settings::PacketsPerUpdate.SetValue(4);
    net_settings::ConnectTimeout.SetValue(60000);
    net_settings::AcceptTimeout.SetValue(60000);
    net_settings::PacketSecurity.SetValue(true);  // the socket takes the process's key
    transport.Startup(&sink);
    transport.SetServing(true);
    transport.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0"));
    // Answers go nowhere: the fuzzer's endpoints are not listening.
    transport.SetConnectionlessSocket(-1);
    if (const CipherKeyBlock* key = ProcessKeyBlock()) sealer = std::make_unique<PacketCipher>(*key);
    Accept();
  }

  void Accept() {
    FrozenTransportStep frozen;
    ReservedControlMessage echo{transport.CookieFor(known), 0};
    ConnectRequest request;
    std::memset(static_cast<void*>(&request), 0, sizeof request);
    request.requesterId = 1;
    request.identity.bytes[0] = 7;
    request.identity.set = 1;
    transport.OnConnectionlessPacket(0, known);
    transport.OnConnectionlessMessage(0, known, kReservedControlType,
                                      ControlMessage{reinterpret_cast<const uint8_t*>(&echo), sizeof echo, 0, 0});
    transport.OnConnectionlessMessage(0, known, kConnectRequestType,
                                      ControlMessage{reinterpret_cast<const uint8_t*>(&request), sizeof request, 0, 0});
    // Peer packets must carry the record's nonce: a fixed one the inputs
    // can hold (four zero bytes after the link header).
    if (PeerRecord* record = transport.Peer(0)) record->KeepLocalNonce(0);
  }

  void Deliver(bool secured, const NetEndpoint& from, const uint8_t* bytes, size_t n) {
    net_settings::PacketSecurity.SetValue(secured);
    NetLink& link = transport.Link();
    {
      FrozenTransportStep frozen;
      if (!secured) {
        std::unique_ptr<uint8_t[]> body(new uint8_t[n ? n : 1]);
        if (n) std::memcpy(body.get(), bytes, n);
        link.ReadAndDeliver(0, from, 0, body.get(), static_cast<int32_t>(n));
      } else if (sealer) {
        std::unique_ptr<uint8_t[]> raw(new uint8_t[n ? n : 1]);
        if (n) std::memcpy(raw.get(), bytes, n);
        // Bytes nobody sealed open with no key.
        if (n >= kSecurityHeaderBytes && link.OpenIncoming(raw.get(), static_cast<int32_t>(n), from))
          __builtin_trap();
        const size_t sealedSize = n + kSecurityHeaderBytes;
        if (sealedSize <= 1200) {
          std::unique_ptr<uint8_t[]> sealed(new uint8_t[sealedSize]);
          std::memset(sealed.get(), 0, kSecurityHeaderBytes);
          if (n) std::memcpy(sealed.get() + kSecurityHeaderBytes, bytes, n);
          if (!sealer->Seal(sealed.get(), static_cast<int32_t>(sealedSize))) __builtin_trap();
          if (!link.OpenIncoming(sealed.get(), static_cast<int32_t>(sealedSize), from)) __builtin_trap();
          link.ReadAndDeliver(0, from, 0, sealed.get() + kSecurityHeaderBytes, static_cast<int32_t>(n));
        }
      }
    }
    // Now and then a frame: the peers' send updates and the timers.
    if (++inputs % 16 == 0) transport.Update();
    if (transport.PeerState(0) <= kPeerDisconnected) Accept();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetStandardErrorLogging(false), true);
  (void)quiet;
  if (size < 1 || size > 4096) return 0;
  static DatagramQueue* plain = [] {
    DatagramQueue* q = new DatagramQueue();
    q->Reset();
    return q;
  }();
  static DatagramQueue* compressed = [] {
    DatagramQueue* q = new DatagramQueue();
    q->Reset();
    uint8_t dictionary[4096];
    for (size_t i = 0; i < sizeof dictionary; ++i) dictionary[i] = static_cast<uint8_t>(i * 13 + (i >> 5));
    DictionaryCodec* send = DictionaryCodec::Create("");
    DictionaryCodec* receive = DictionaryCodec::Create("");
    send->SetDictionary(dictionary, sizeof dictionary);
    receive->SetDictionary(dictionary, sizeof dictionary);
    q->SetCodecs(1, send, receive);
    return q;
  }();
  static HistoryCodec* history = new HistoryCodec();
  static Host* host = new Host();
  const size_t n = size - 1;
  const int32_t way = data[0] % 7;
  if (way >= 3) {
    const bool secured = way >= 5;
    const bool known = way == 3 || way == 5;
    host->Deliver(secured, known ? host->known : host->stranger, data + 1, n);
    return 0;
  }
  std::unique_ptr<uint8_t[]> datagram(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(datagram.get(), data + 1, n);
  uint8_t out[kMaxDatagramBytes];
  int32_t produced = 0;
  switch (way) {
    case 0: plain->DecodeFrame(datagram.get(), static_cast<int32_t>(n), out, sizeof out); break;
    case 1: compressed->DecodeFrame(datagram.get(), static_cast<int32_t>(n), out, sizeof out); break;
    default:
      history->Decompress(datagram.get(), static_cast<int32_t>(n), out, sizeof out, &produced);
      break;
  }
  return 0;
}
