#pragma once
// A connect request as a holder of the session secret sends it: framed and
// sealed with the secret's join key, with a key pair's public key, and
// (when `echo` is set) the echo of the host's challenge to `from` ahead of
// it in the same datagram, as a joiner answers that challenge.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/transport/datagram_link.h"
#include "net/transport/key_agreement.h"
#include "net/transport/transport.h"

namespace engine::nettest {

inline std::vector<uint8_t> SealedRequest(Transport& host, const NetEndpoint& hostAddress, const NetEndpoint& from,
                                          uint32_t id, const char* secret, bool echo = true) {
  class Tap : public ConnectionlessSender {
   public:
    void SendTracedBitStream(int32_t, BitWriter* writer, const int32_t*, int32_t, const NetEndpoint&) override {
      payload.assign(writer->buffer, writer->buffer + writer->BytesWritten());
      tagMode = static_cast<uint8_t>(writer->modeByte & 3);
    }
    std::vector<uint8_t> payload;
    uint8_t tagMode = 0;
  } tap;
  MessageTypeTable types;
  types.DefineTransportTypes();
  ConnectionlessLayer layer;
  layer.Init(&tap, &types);
  layer.SetSocket(0);
  if (echo) {
    ReservedControlMessage answer{host.CookieFor(from), 0};
    MessageBytes e{reinterpret_cast<const uint8_t*>(&answer), sizeof answer};
    layer.QueueMessage(1, hostAddress, kReservedControlType, &e);
  }
  ConnectRequest request;
  std::memset(static_cast<void*>(&request), 0, sizeof request);
  request.requesterId = 0;
  request.nonce = id * 2654435761u + 1;
  request.identity.set = 1;
  std::memcpy(request.identity.bytes, &id, sizeof id);
  request.identity.bytes[8] = 0xa7;
  KeyAgreement pair;
  EXPECT_TRUE(pair.Generate());
  std::memcpy(request.publicKey, pair.PublicKey(), sizeof request.publicKey);
  MessageBytes m{reinterpret_cast<const uint8_t*>(&request), sizeof request};
  layer.QueueMessage(2, hostAddress, kConnectRequestType, &m);
  layer.Flush();
  std::vector<uint8_t> body(kSecurityHeaderBytes + kLinkHeaderBytes + tap.payload.size());
  body[kSecurityHeaderBytes] = kLinkPacketVersion;
  body[kSecurityHeaderBytes + 1] = static_cast<uint8_t>(tap.tagMode | (kConnectionlessPacket << 3));
  std::memcpy(body.data() + kSecurityHeaderBytes + kLinkHeaderBytes, tap.payload.data(), tap.payload.size());
  const SessionSecretKeys keys = DeriveSessionSecretKeys(secret);
  PacketCipher join(keys.join);
  EXPECT_TRUE(join.Seal(body.data(), static_cast<int32_t>(body.size())));
  std::vector<uint8_t> frame(body.size() + 64);
  const int32_t n = host.Sockets().Queue().EncodeFrame(body.data(), static_cast<int32_t>(body.size()), frame.data(),
                                                      static_cast<int32_t>(frame.size()));
  EXPECT_GT(n, 0);
  frame.resize(static_cast<size_t>(n > 0 ? n : 0));
  return frame;
}

}  // namespace engine::nettest
