// Keys agreed between processes that share a session secret: a host and a
// client keyed by the secret (not by the process's own key, so they stand
// for two processes) connect through a relay that keeps every datagram.
// What the client sends arrives; no datagram shows it in the clear; after
// the handshake the connection no longer runs on the secret's join key, so
// another holder of the secret can neither read it nor speak for the
// client; a client with another secret is refused and says why.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/log_capture.h"
#include "net/transport/key_agreement.h"
#include "net/transport/transport.h"
#include "lossy_relay.h"
#include "net_test_support.h"

namespace engine {
namespace {

using nettest::BoolSetting;
using nettest::IntSetting;
using nettest::ManualClock;

class Collector : public TransportSink {
 public:
  void OnPeerOpened(int32_t) override {}
  void OnUserMessage(int32_t, const uint8_t* data, int32_t length, uint8_t) override {
    messages.emplace_back(data, data + length);
  }
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
  std::vector<std::vector<uint8_t>> messages;
};

// Forwards between one client and the host and keeps a copy of each
// datagram, in order.
class CapturingRelay {
 public:
  explicit CapturingRelay(uint16_t hostPort) {
    fd_ = nettest::OpenRelaySocket(&port);
    host_.sin_family = AF_INET;
    host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    host_.sin_port = htons(hostPort);
  }
  ~CapturingRelay() { close(fd_); }
  void Pump() {
    uint8_t buffer[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) return;
      const bool fromHost = from.sin_port == host_.sin_port;
      if (!fromHost) client_ = from;
      captured.push_back({fromHost, std::vector<uint8_t>(buffer, buffer + n)});
      const sockaddr_in& to = fromHost ? client_ : host_;
      if (to.sin_port != 0) sendto(fd_, buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }
  struct Datagram {
    bool fromHost;
    std::vector<uint8_t> bytes;
  };
  std::vector<Datagram> captured;
  uint16_t port = 0;

 private:
  int fd_ = -1;
  sockaddr_in host_{};
  sockaddr_in client_{};
};

class SessionSecretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.Advance(1);
    ASSERT_TRUE(host_.Startup(&hostSink_));
    host_.SetServing(true);
    ASSERT_TRUE(host_.UseSessionSecret("correct horse battery"));
    ASSERT_EQ(host_.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
    ASSERT_TRUE(host_.LocalAddress(0, &hostAddress_));
  }
  void TearDown() override { host_.Shutdown(); }
  void Step(Transport& client, CapturingRelay* relay) {
    client.Poll();
    client.Update();
    if (relay) relay->Pump();
    host_.Poll();
    host_.Update();
    if (relay) relay->Pump();
    clock_.Advance(10);
  }

  ManualClock clock_;
  BoolSetting security_{net_settings::PacketSecurity, true};
  IntSetting limit_{net_settings::DatagramLimit, 1200};
  IntSetting peers_{net_settings::PeerCount, 4};
  IntSetting perUpdate_{net_settings::PacketsPerUpdate, 4};
  IntSetting keepAlive_{net_settings::KeepAliveInterval, 20};
  IntSetting retry_{net_settings::ConnectRetryInterval, 40};
  IntSetting attempts_{net_settings::ConnectAttemptLimit, 1000};
  IntSetting connectTimeout_{net_settings::ConnectTimeout, 2000};
  IntSetting acceptTimeout_{net_settings::AcceptTimeout, 60000};
  IntSetting minRto_{net_settings::MinRetransmitTimeout, 100};
  Collector hostSink_;
  Transport host_;
  NetEndpoint hostAddress_;
};

// Whether the bytes appear at any bit offset, in either bit order: the
// transport's streams are not byte-aligned.
bool Contains(const std::vector<uint8_t>& hay, const uint8_t* needle, size_t n) {
  const size_t bits = hay.size() * 8;
  auto bit = [&](size_t i, bool lsbFirst) {
    const uint8_t byte = hay[i / 8];
    return lsbFirst ? (byte >> (i % 8)) & 1 : (byte >> (7 - i % 8)) & 1;
  };
  for (bool lsbFirst : {false, true}) {
    for (size_t start = 0; start + 8 * n <= bits; ++start) {
      bool match = true;
      for (size_t k = 0; k < 8 * n && match; ++k) {
        const int want = lsbFirst ? (needle[k / 8] >> (k % 8)) & 1 : (needle[k / 8] >> (7 - k % 8)) & 1;
        match = bit(start + k, lsbFirst) == want;
      }
      if (match) return true;
    }
  }
  return false;
}

TEST_F(SessionSecretTest, ClientsWithTheSecretPlayAndNothingTravelsInTheClear) {
  CapturingRelay relay(hostAddress_.firstPort);
  Collector clientSink;
  Transport client;
  ASSERT_TRUE(client.Startup(&clientSink));
  ASSERT_TRUE(client.UseSessionSecret("correct horse battery"));
  ASSERT_EQ(client.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
  NetEndpoint viaRelay = hostAddress_;
  viaRelay.SetPorts(relay.port, relay.port);
  ASSERT_GE(client.Connect(0, viaRelay), 0);
  for (int32_t step = 0; step < 300 && (host_.PeerState(0) != kPeerConnected || client.PeerState(0) != kPeerConnected);
       ++step)
    Step(client, &relay);
  ASSERT_EQ(client.PeerState(0), kPeerConnected);
  ASSERT_EQ(host_.PeerState(0), kPeerConnected);
  const size_t handshake = relay.captured.size();

  // A place, as a character's would travel: three floats.
  const float place[3] = {77.0f, 7.0f, 77.0f};
  for (int32_t k = 0; k < 30; ++k) {
    MessageBytes bytes{reinterpret_cast<const uint8_t*>(place), sizeof place};
    client.SendBuffer(0, SendClass::Unreliable, 0, &bytes);
    Step(client, &relay);
  }
  for (int32_t step = 0; step < 10; ++step) Step(client, &relay);
  int32_t arrived = 0;
  for (const auto& m : hostSink_.messages) arrived += m.size() == sizeof place && std::memcmp(m.data(), place, sizeof place) == 0;
  EXPECT_GE(arrived, 25) << "the place reached the host";

  const uint8_t* plain = reinterpret_cast<const uint8_t*>(place);
  SessionSecretKeys keys = DeriveSessionSecretKeys("correct horse battery");
  ASSERT_TRUE(keys.ok);
  int32_t openedWithJoinKey = 0;
  for (size_t i = 0; i < relay.captured.size(); ++i) {
    std::vector<uint8_t> body = relay.captured[i].bytes;
    EXPECT_FALSE(Contains(body, plain, sizeof place)) << "datagram " << i << " shows the place";
    // Framed (two bytes), then the sealed body: after the handshake the
    // secret's join key opens nothing of the connection.
    ASSERT_GT(body.size(), 2u + kSecurityHeaderBytes);
    PacketCipher join(keys.join);
    if (join.Open(body.data() + 2, static_cast<int32_t>(body.size() - 2))) {
      ++openedWithJoinKey;
      EXPECT_LT(i, handshake) << "datagram " << i << " after the handshake opened with the join key";
    }
  }
  EXPECT_GT(openedWithJoinKey, 0) << "the handshake travels under the join key";

  // Another holder of the secret that read the handshake (nonces included)
  // forges a packet of the client's under the join key: it is not taken.
  PeerRecord& hostPeer = *host_.Peer(0);
  const NetEndpoint clientAtHost = host_.GetPeerEndpoint(0);
  std::vector<uint8_t> forged(kSecurityHeaderBytes + kLinkHeaderBytes + kPeerNonceBytes + 24, 0x41);
  forged[kSecurityHeaderBytes] = kLinkPacketVersion;
  forged[kSecurityHeaderBytes + 1] = 0;
  const uint32_t nonce = hostPeer.LocalNonce();
  std::memcpy(forged.data() + kSecurityHeaderBytes + kLinkHeaderBytes, &nonce, sizeof nonce);
  PacketCipher join(keys.join);
  ASSERT_TRUE(join.Seal(forged.data(), static_cast<int32_t>(forged.size())));
  const int64_t foreign = host_.Link().ForeignPeerPackets();
  const int32_t newest = hostPeer.Sections().header.ReceiveWindow().Newest();
  {
    FrozenTransportStep frozen;
    ASSERT_TRUE(host_.Link().OpenIncoming(forged.data(), static_cast<int32_t>(forged.size()), clientAtHost));
    host_.Link().ReadAndDeliver(0, clientAtHost, 0, forged.data() + kSecurityHeaderBytes,
                                static_cast<int32_t>(forged.size()) - kSecurityHeaderBytes);
  }
  EXPECT_EQ(host_.Link().ForeignPeerPackets(), foreign + 1);
  EXPECT_EQ(hostPeer.Sections().header.ReceiveWindow().Newest(), newest);
  for (int32_t step = 0; step < 20; ++step) Step(client, &relay);
  EXPECT_EQ(host_.PeerState(0), kPeerConnected);
  client.Shutdown();
}

// The check above has teeth: without packet security the same place is
// there to read in the relayed datagrams.
TEST_F(SessionSecretTest, WithoutSecurityThePlaceTravelsInTheClear) {
  host_.Shutdown();
  BoolSetting plain(net_settings::PacketSecurity, false);
  ASSERT_TRUE(host_.Startup(&hostSink_));
  host_.SetServing(true);
  ASSERT_EQ(host_.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
  ASSERT_TRUE(host_.LocalAddress(0, &hostAddress_));
  CapturingRelay relay(hostAddress_.firstPort);
  Collector clientSink;
  Transport client;
  ASSERT_TRUE(client.Startup(&clientSink));
  ASSERT_EQ(client.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
  NetEndpoint viaRelay = hostAddress_;
  viaRelay.SetPorts(relay.port, relay.port);
  ASSERT_GE(client.Connect(0, viaRelay), 0);
  for (int32_t step = 0; step < 300 && client.PeerState(0) != kPeerConnected; ++step) Step(client, &relay);
  ASSERT_EQ(client.PeerState(0), kPeerConnected);
  const float place[3] = {77.0f, 7.0f, 77.0f};
  MessageBytes bytes{reinterpret_cast<const uint8_t*>(place), sizeof place};
  client.SendBuffer(0, SendClass::Unreliable, 0, &bytes);
  for (int32_t step = 0; step < 5; ++step) Step(client, &relay);
  bool seen = false;
  for (const auto& d : relay.captured)
    seen = seen || Contains(d.bytes, reinterpret_cast<const uint8_t*>(place), sizeof place);
  EXPECT_TRUE(seen);
  client.Shutdown();
}

TEST_F(SessionSecretTest, AClientWithAnotherSecretIsRefusedAndSaysWhy) {
  LogCapture log;
  const uint32_t threshold = NetLogThreshold();
  SetNetLogThreshold(1);
  Collector clientSink;
  Transport client;
  ASSERT_TRUE(client.Startup(&clientSink));
  ASSERT_TRUE(client.UseSessionSecret("correct horse battery staple"));
  ASSERT_EQ(client.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
  const int32_t peer = client.Connect(0, hostAddress_);
  ASSERT_GE(peer, 0);
  bool everConnected = false;
  for (int32_t step = 0; step < 300; ++step) {
    Step(client, nullptr);
    everConnected = everConnected || client.PeerState(peer) == kPeerConnected;
    for (int32_t i = 0; i < host_.PeerCount(); ++i) EXPECT_EQ(host_.PeerState(i), kPeerClosed) << i;
  }
  EXPECT_FALSE(everConnected);
  EXPECT_TRUE(log.Contains("does not open with this session's keys")) << "the host's side";
  // The client's side is a detail line here: the session's join names the
  // likely cause in one line of its own.
  EXPECT_TRUE(log.Contains("its session.secret differs")) << "the client's side";
  // The secret itself is never written.
  for (const LogEntry& e : log.Entries()) EXPECT_EQ(e.text.find("horse"), std::string::npos) << e.text;
  SetNetLogThreshold(threshold);
  client.Shutdown();
}

TEST(KeyAgreementTest, BothSidesDeriveTheSameKeysPerDirectionAndRefuseABadKey) {
  SessionSecretKeys a = DeriveSessionSecretKeys("s"), b = DeriveSessionSecretKeys("t");
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_NE(std::memcmp(a.join.encryptionKey, b.join.encryptionKey, 32), 0);
  EXPECT_FALSE(DeriveSessionSecretKeys("").ok);
  KeyAgreement client, host;
  ASSERT_TRUE(client.Generate() && host.Generate());
  CipherKeyBlock clientSend, clientReceive, hostSend, hostReceive;
  ASSERT_TRUE(client.Derive(host.PublicKey(), true, a.salt, &clientSend, &clientReceive));
  ASSERT_TRUE(host.Derive(client.PublicKey(), false, a.salt, &hostSend, &hostReceive));
  EXPECT_EQ(std::memcmp(clientSend.encryptionKey, hostReceive.encryptionKey, 32), 0);
  EXPECT_EQ(std::memcmp(hostSend.authenticationKey, clientReceive.authenticationKey, 32), 0);
  EXPECT_NE(std::memcmp(clientSend.encryptionKey, clientReceive.encryptionKey, 32), 0) << "one key per direction";
  // Another salt (another secret) gives other keys from the same pairs.
  CipherKeyBlock otherSend, otherReceive;
  ASSERT_TRUE(client.Derive(host.PublicKey(), true, b.salt, &otherSend, &otherReceive));
  EXPECT_NE(std::memcmp(otherSend.encryptionKey, clientSend.encryptionKey, 32), 0);
  // A public key that agrees on nothing (all zero) is refused.
  const uint8_t zero[kAgreementKeyBytes] = {};
  EXPECT_FALSE(client.Derive(zero, true, a.salt, &otherSend, &otherReceive));
  const std::string code = JoinCode();
  EXPECT_EQ(code.size(), 23u);
  EXPECT_NE(code, JoinCode());
}

}  // namespace
}  // namespace engine
