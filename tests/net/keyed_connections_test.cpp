// Connections keyed by a session secret, as between processes: a leave
// (a transport shut down, with or without a disconnect first) is seen by
// the other side at once, under the connection's own keys; a healthy join
// warns of nothing; a joiner gets in while many sources keep the
// handshakes' part of the table full; what an authenticated sender sends
// that does not read is a warning; a datagram from an unknown address
// costs a bounded number of key openings per poll, and a participant whose
// port changed still opens with its key.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "net/transport/datagram_link.h"
#include "net/transport/key_agreement.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport.h"
#include "net_test_support.h"
#include "tests/net/sealed_requests.h"

namespace engine {
namespace {

using nettest::BoolSetting;
using nettest::IntSetting;
using nettest::ManualClock;

constexpr const char* kSecret = "keyed connections test";

class NullSink : public TransportSink {
 public:
  void OnPeerOpened(int32_t) override {}
  void OnUserMessage(int32_t, const uint8_t*, int32_t, uint8_t) override { ++messages; }
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
  void OnPeerConnection(int32_t, int32_t, bool connected) override { lost += !connected; }
  int32_t lost = 0;
  int32_t messages = 0;
};

std::string Warnings(const LogCapture& log) {
  std::string all;
  for (const LogEntry& e : log.Entries())
    if (e.level >= 4) all += std::to_string(e.level) + " " + e.text + "\n";
  return all.substr(0, 4000);
}

// A transport keyed by the secret on an address of its own.
bool StartKeyed(Transport& t, TransportSink* sink, const char* address) {
  return t.Startup(sink) && t.UseSessionSecret(kSecret) && t.OpenSocket(NetEndpoint::FromText(address)) == 0;
}

// A host and a client keyed by the secret on loopback, on a hand-driven
// clock, with the transport's working values of the program's sessions.
class KeyedConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The event table is the process's: occurrences an earlier test held
    // back would be summarised into this test's log.
    GetPeerEventTable().Clear();
    clock_.Advance(1);
    ASSERT_TRUE(StartKeyed(host_, &hostSink_, "udp://127.0.0.1:0"));
    host_.SetServing(true);
    ASSERT_TRUE(host_.LocalAddress(0, &hostAddress_));
  }
  void TearDown() override {
    client_.Shutdown();
    host_.Shutdown();
  }
  void Step(Transport* other = nullptr, int32_t advanceMs = 10) {
    for (Transport* t : {&client_, other}) {
      if (t == nullptr || !t->Running()) continue;
      t->Poll();
      t->Update();
    }
    if (host_.Running()) {
      host_.Poll();
      host_.Update();
    }
    clock_.Advance(advanceMs);
  }
  void ConnectClient() {
    ASSERT_TRUE(StartKeyed(client_, &clientSink_, "udp://127.0.0.1:0"));
    ASSERT_TRUE(client_.LocalAddress(0, &clientAddress_));
    ASSERT_GE(client_.Connect(0, hostAddress_), 0);
    for (int32_t step = 0; step < 300 && !Connected(); ++step) Step();
    ASSERT_TRUE(Connected());
    // Both sides seal with the agreed keys from here on.
    for (int32_t step = 0; step < 10; ++step) Step();
  }
  bool Connected() { return client_.PeerState(0) == kPeerConnected && host_.PeerState(0) == kPeerConnected; }

  LogCapture log_;
  ManualClock clock_;
  BoolSetting security_{net_settings::PacketSecurity, true};
  IntSetting limit_{net_settings::DatagramLimit, 1200};
  IntSetting peers_{net_settings::PeerCount, 4};
  IntSetting perUpdate_{net_settings::PacketsPerUpdate, 4};
  IntSetting keepAlive_{net_settings::KeepAliveInterval, 20};
  IntSetting retry_{net_settings::ConnectRetryInterval, 50};
  IntSetting attempts_{net_settings::ConnectAttemptLimit, 100};
  IntSetting connectTimeout_{net_settings::ConnectTimeout, 5000};
  IntSetting acceptTimeout_{net_settings::AcceptTimeout, 5000};
  IntSetting minRto_{net_settings::MinRetransmitTimeout, 100};
  // The shipped stall check: a peer that only vanished is dropped after 10 s.
  IntSetting window_{net_settings::ServiceSettingA, 60000};
  IntSetting report_{net_settings::ServiceSettingB, 5000};
  IntSetting least_{net_settings::ServiceSettingC, 2000};
  IntSetting noDelivery_{net_settings::ServiceSettingD, 10000};
  NullSink hostSink_, clientSink_;
  Transport host_, client_;
  NetEndpoint hostAddress_, clientAddress_;
};

TEST_F(KeyedConnectionsTest, AHealthyJoinAndItsTrafficWarnOfNothing) {
  ConnectClient();
  for (int32_t step = 0; step < 300; ++step) Step();
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Warnings(log_), "");
  EXPECT_FALSE(log_.Contains("does not open"));
}

// Each side's leave, as a program's end makes it: the transport shut down
// (its records released), or a disconnect first and the shutdown before
// the next update, or the socket closed before either. The other side takes the notice (it is sealed with the
// connection's keys) and drops the peer in the steps that read it, far
// within the 10 s a peer that only vanished takes.
TEST_F(KeyedConnectionsTest, AShutdownIsSeenByTheOtherSideAtOnce) {
  struct Case {
    const char* what;
    bool hostLeaves;
    bool disconnectFirst;
    bool socketFirst;  // as a session's end closes its socket first
  };
  const Case cases[] = {{"client shut down", false, false, false},
                        {"client disconnected, then shut down", false, true, false},
                        {"host shut down", true, false, false},
                        {"host disconnected, then shut down", true, true, false},
                        {"host's socket closed, then disconnected and shut down", true, true, true}};
  for (const Case& c : cases) {
    host_.Shutdown();
    client_.Shutdown();
    ASSERT_TRUE(StartKeyed(host_, &hostSink_, "udp://127.0.0.1:0"));
    host_.SetServing(true);
    ASSERT_TRUE(host_.LocalAddress(0, &hostAddress_));
    ConnectClient();
    log_.Clear();
    ResetNetLogLimits();  // each case's lines are read, none held back
    Transport& leaving = c.hostLeaves ? host_ : client_;
    NullSink& staying = c.hostLeaves ? clientSink_ : hostSink_;
    const int32_t lostBefore = staying.lost;
    // The other side's last datagrams wait in the leaver's queue, as the
    // network thread took them in before the leave.
    Transport& other = c.hostLeaves ? client_ : host_;
    clock_.Advance(100);
    other.Update();
    leaving.Sockets().Queue().Pump(false);
    if (c.socketFirst) leaving.ReleaseChannel(0);
    if (c.disconnectFirst) leaving.DisconnectAll();
    leaving.Shutdown();
    // One step reads the notice and tells the peer's holders.
    for (int32_t step = 0; step < 2 && staying.lost == lostBefore; ++step) Step();
    EXPECT_EQ(staying.lost, lostBefore + 1) << c.what;
    EXPECT_TRUE(log_.Contains("the remote side disconnected")) << c.what << ": told by the other side";
    EXPECT_FALSE(log_.Contains("under another key")) << c.what;
    // A clean leave drops what its socket still held without a warning;
    // neither side warns of it.
    EXPECT_EQ(Warnings(log_), "") << c.what;
  }
}

// 240 sources that hold the secret (each on an address of its own,
// 127.0.0.x and 127.0.1.x) start handshakes, 40 a second at random
// moments, and never finish them: the handshakes' part of the table stays
// full. A player joining meanwhile is admitted, each of 10 times, within
// 10 s; the player already in stays.
TEST_F(KeyedConnectionsTest, APlayerJoinsWhile240SourcesKeepTheHandshakesFull) {
  ConnectClient();
  std::vector<std::unique_ptr<DatagramLink>> sources;
  for (uint32_t i = 0; i < 240; ++i) {
    const uint32_t third = i < 120 ? 0 : 1;
    const std::string address =
        "udp://127.0." + std::to_string(third) + "." + std::to_string(10 + i % 120) + ":0";
    sources.emplace_back(DatagramLink::Create(EndpointKind::Ipv4));
    ASSERT_TRUE(sources.back()->Bind(NetEndpoint::FromText(address))) << address;
    sources.back()->SetBlocking(false);
  }
  // Time runs in milliseconds; the host (and the player already in) and
  // the joiner run frames of 33 ms, half a frame apart, as programs at 30
  // frames a second do: the joiner's first packet after the accept comes
  // a frame and a half after the host admitted it.
  std::mt19937 rng(240);
  std::bernoulli_distribution handshakeNow(40.0 / 1000.0);
  uint32_t sent = 0;
  auto attack = [&] {
    if (!handshakeNow(rng)) return;
    DatagramLink& source = *sources[sent % sources.size()];
    NetEndpoint from;
    ASSERT_TRUE(source.GetLocalAddress(&from));
    const std::vector<uint8_t> frame = nettest::SealedRequest(host_, hostAddress_, from, 1000 + sent, kSecret);
    source.SendTo(frame.data(), static_cast<int32_t>(frame.size()), hostAddress_);
    ++sent;
    // Whatever the host answered is read and dropped, now and then.
    if (sent % 32 != 0) return;
    uint8_t sink[2048];
    NetEndpoint at;
    for (auto& s : sources)
      while (s->ReceiveFrom(sink, sizeof sink, &at) > 0) {
      }
  };
  int64_t ms = 0;
  auto tick = [&](Transport* joiner) {
    attack();
    for (Transport* t : {&host_, &client_}) {
      if (ms % 33 != 0) break;
      t->Poll();
      t->Update();
    }
    if (joiner && ms % 33 == 16) {
      joiner->Poll();
      joiner->Update();
    }
    clock_.Advance(1);
    ++ms;
  };
  auto halfOpen = [&] {
    int32_t n = 0;
    for (int32_t i = 0; i < host_.PeerCount(); ++i) n += host_.PeerState(i) == kPeerAccepted;
    return n;
  };
  for (int32_t step = 0; step < 1000; ++step) tick(nullptr);  // the flood runs for a second first
  const int64_t freedBefore = host_.HalfOpenFreed();
  int32_t admitted = 0, fullSteps = 0, steps = 0;
  for (int32_t attempt = 0; attempt < 10; ++attempt) {
    NullSink joinerSink;
    Transport joiner;
    ASSERT_TRUE(StartKeyed(joiner, &joinerSink, "udp://127.0.2.1:0"));
    ASSERT_GE(joiner.Connect(0, hostAddress_), 0);
    const PeerIdentity identity = joiner.Sockets().Book().OwnIdentity();
    int32_t tookMs = -1, lostRecords = 0;
    bool held = false;
    for (int32_t step = 0; step < 10000 && tookMs < 0; ++step) {
      tick(&joiner);
      ++steps;
      fullSteps += halfOpen() >= host_.PeerCount() / 2;
      // The host's record of the joiner, once its keys are agreed, stays
      // until the joiner's first packet has come.
      const int32_t record = host_.FindPeerByIdentity(0, identity);
      if (held && record < 0) ++lostRecords;
      held = record >= 0;
      if (joiner.PeerState(0) == kPeerConnected && record >= 0 && host_.PeerState(record) == kPeerConnected)
        tookMs = step;
    }
    admitted += tookMs >= 0;
    EXPECT_GE(tookMs, 0) << "attempt " << attempt << " was never admitted";
    EXPECT_EQ(lostRecords, 0) << "attempt " << attempt << ": the joiner's record was freed before it finished";
    // The joiner plays a moment, then leaves (its shutdown frees its record).
    for (int32_t step = 0; step < 300; ++step) tick(&joiner);
    EXPECT_EQ(joiner.PeerState(0), kPeerConnected) << "attempt " << attempt;
    joiner.Shutdown();
    for (int32_t step = 0; step < 70; ++step) tick(nullptr);
    // The session gives up a player's record once it left.
    for (int32_t i = 1; i < host_.PeerCount(); ++i)
      if (host_.HasUser(0, i) && host_.PeerState(i) == kPeerDisconnected) host_.ReleasePeer(i);
    ASSERT_TRUE(Connected()) << "attempt " << attempt;
  }
  EXPECT_EQ(admitted, 10);
  EXPECT_GT(host_.HalfOpenFreed() - freedBefore, 10) << "the sources' handshakes came and went";
  EXPECT_GT(fullSteps, steps / 2) << "the handshakes' part of the table was full most of the time";
}

// A host's records beyond its peer count are for unfinished handshakes
// only: two joiners whose handshakes run side by side against a host of
// one peer get one connection between them, whichever way the second is
// turned away (as its request comes, or as its handshake finishes).
TEST_F(KeyedConnectionsTest, HandshakesThatFinishTogetherGetNoMoreConnectionsThanThePeerCount) {
  IntSetting one{net_settings::PeerCount, 1};
  host_.Shutdown();
  ASSERT_TRUE(StartKeyed(host_, &hostSink_, "udp://127.0.0.1:0"));
  host_.SetServing(true);
  ASSERT_TRUE(host_.LocalAddress(0, &hostAddress_));
  EXPECT_EQ(host_.PeerCount(), 1 + Transport::kHandshakeRecords);
  NullSink secondSink;
  Transport second;
  ASSERT_TRUE(StartKeyed(client_, &clientSink_, "udp://127.0.0.1:0"));
  ASSERT_TRUE(StartKeyed(second, &secondSink, "udp://127.0.0.1:0"));
  ASSERT_GE(client_.Connect(0, hostAddress_), 0);
  ASSERT_GE(second.Connect(0, hostAddress_), 0);
  int32_t most = 0;
  for (int32_t step = 0; step < 300; ++step) {
    Step(&second);
    int32_t connected = 0;
    for (int32_t i = 0; i < host_.PeerCount(); ++i) connected += host_.PeerState(i) == kPeerConnected;
    most = std::max(most, connected);
  }
  EXPECT_EQ(most, 1);
  EXPECT_NE(client_.PeerState(0) == kPeerConnected, second.PeerState(0) == kPeerConnected) << "one of them is in";
  second.Shutdown();
}

// The link body of a connectionless packet, 40 bytes left for the
// security header, with these payload bytes.
std::vector<uint8_t> ConnectionlessBody(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> body(kSecurityHeaderBytes + kLinkHeaderBytes + payload.size());
  body[kSecurityHeaderBytes] = kLinkPacketVersion;
  body[kSecurityHeaderBytes + 1] = static_cast<uint8_t>(kConnectionlessPacket << 3);
  std::memcpy(body.data() + kSecurityHeaderBytes + kLinkHeaderBytes, payload.data(), payload.size());
  return body;
}

// The client's key opens them, so they are the client's own: datagrams
// that do not read are the peer's fault, worth a warning, a few lines and
// a count, never a failure of this process.
TEST_F(KeyedConnectionsTest, AnAuthenticatedDatagramThatDoesNotReadIsAWarningWithACount) {
  ConnectClient();
  log_.Clear();
  std::mt19937 rng(210);
  int32_t opened = 0;
  for (int32_t i = 0; i < 200; ++i) {
    std::vector<uint8_t> payload(8 + rng() % 40);
    for (uint8_t& b : payload) b = static_cast<uint8_t>(rng());
    payload[0] |= 1;  // a message follows
    std::vector<uint8_t> body = ConnectionlessBody(payload);
    ASSERT_TRUE(client_.Link().SealOutgoing(body.data(), static_cast<int32_t>(body.size()), hostAddress_));
    FrozenTransportStep frozen;
    NetLink& link = host_.Link();
    if (!link.OpenIncoming(body.data(), static_cast<int32_t>(body.size()), clientAddress_)) continue;
    ++opened;
    EXPECT_TRUE(link.OpenedWithAgreedKeyOf(clientAddress_));
    link.ReadAndDeliver(0, clientAddress_, GetTransportTimeMs(), body.data() + kSecurityHeaderBytes,
                        static_cast<int32_t>(body.size()) - kSecurityHeaderBytes);
  }
  EXPECT_EQ(opened, 200);
  for (int32_t step = 0; step < 200; ++step) Step();  // the limiter's counts are written
  size_t warnings = 0, counts = 0;
  for (const LogEntry& e : log_.Entries()) {
    EXPECT_LE(e.level, 4u) << e.text;
    warnings += e.level == 4;
    counts += e.text.find(" more like ") != std::string::npos;
  }
  EXPECT_GT(warnings, 0u) << "what does not read is said";
  EXPECT_LE(warnings, 20u) << Warnings(log_);
  EXPECT_GT(counts, 0u) << "and the rest counted";
  EXPECT_TRUE(Connected());
}

// A flood from unknown addresses in one poll: only so many openings with
// the other endpoints' keys, however many datagrams. The connected
// client's datagram from another port of its address opens with its key
// in the middle of the flood; from another address it opens in a poll
// the flood has not spent.
TEST_F(KeyedConnectionsTest, UnknownAddressesCostABoundedNumberOfKeyOpeningsPerPoll) {
  ConnectClient();
  NetLink& link = host_.Link();
  std::mt19937 rng(211);
  auto noise = [&](const NetEndpoint& from) {
    std::vector<uint8_t> body(kSecurityHeaderBytes + 30);
    for (uint8_t& b : body) b = static_cast<uint8_t>(rng());
    FrozenTransportStep frozen;
    return link.OpenIncoming(body.data(), static_cast<int32_t>(body.size()), from);
  };
  auto fromClient = [&](const NetEndpoint& from) {
    std::vector<uint8_t> body = ConnectionlessBody({0});
    EXPECT_TRUE(client_.Link().SealOutgoing(body.data(), static_cast<int32_t>(body.size()), hostAddress_));
    FrozenTransportStep frozen;
    return link.OpenIncoming(body.data(), static_cast<int32_t>(body.size()), from) &&
           link.OpenedWithKeyOf(clientAddress_);
  };
  NetEndpoint otherPort = clientAddress_;
  otherPort.SetPorts(static_cast<uint16_t>(clientAddress_.firstPort + 1), static_cast<uint16_t>(clientAddress_.firstPort + 1));
  const NetEndpoint otherAddress = NetEndpoint::FromText("udp://127.0.0.7:40007");
  for (int32_t poll = 0; poll < 5; ++poll) {
    host_.Poll();
    const int64_t tries = link.MovedKeyTries();
    const int64_t stops = link.MovedBudgetStops();
    for (int32_t i = 0; i < 2000; ++i) {
      NetEndpoint from = NetEndpoint::FromText("udp://127.0.3.1:50000");
      from.ipv4 += static_cast<uint32_t>(i);
      EXPECT_FALSE(noise(from));
    }
    EXPECT_LE(link.MovedKeyTries() - tries, NetLink::kMovedKeyBudget) << "poll " << poll;
    EXPECT_GT(link.MovedBudgetStops() - stops, 1000) << "poll " << poll;
    EXPECT_TRUE(fromClient(otherPort)) << "poll " << poll << ": a new port of the client's address";
    host_.Poll();
    EXPECT_TRUE(fromClient(otherAddress)) << "poll " << poll << ": another address, a fresh budget";
  }
  for (int32_t step = 0; step < 20; ++step) Step();
  EXPECT_TRUE(Connected());
}

// What strangers send costs the host warnings, never errors, and at most
// one line of each kind per report interval with the rest counted: a
// process under another secret dialling it, datagrams longer than any
// datagram of the session, and a client that vanished without a word (its
// process stopped) until the stall check drops it.
TEST_F(KeyedConnectionsTest, StrangersAndAVanishedClientCostOneCountedWarningLinePerInterval) {
  ConnectClient();
  log_.Clear();
  ResetNetLogLimits();
  NullSink strangerSink;
  Transport stranger;
  ASSERT_TRUE(stranger.Startup(&strangerSink) && stranger.UseSessionSecret("another secret") &&
              stranger.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")) == 0);
  ASSERT_GE(stranger.Connect(0, hostAddress_), 0);
  // A raw socket sends a datagram longer than any the session sends.
  const int raw = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(raw, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(hostAddress_.firstPort);
  const std::vector<uint8_t> big(1400, 0x5a), noise(60, 0xa5);
  // 12 s: the client is silent from the start (it is never stepped again).
  const int32_t stepMs = 10, steps = 1200;
  for (int32_t step = 0; step < steps; ++step) {
    stranger.Poll();
    stranger.Update();
    if (step % 5 == 0) {
      sendto(raw, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      sendto(raw, noise.data(), noise.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    if (host_.Running()) {
      host_.Poll();
      host_.Update();
    }
    clock_.Advance(stepMs);
  }
  close(raw);
  stranger.Shutdown();
  EXPECT_EQ(host_.PeerState(0) == kPeerConnected, false) << "the vanished client was dropped";
  std::map<std::string, int32_t> perSite;
  int32_t errors = 0;
  for (const LogEntry& e : log_.Entries()) {
    if (e.level >= 5) ++errors;
    if (e.level < 4) continue;
    // A count of held lines is its site's line of the interval.
    std::string site = e.message.empty() ? e.text : e.message;
    const size_t like = site.find(" more like \"");
    if (like != std::string::npos) site = site.substr(like + 12, site.rfind('"') - like - 12);
    ++perSite[site];
  }
  std::string all;
  for (const auto& [site, count] : perSite) all += std::to_string(count) + " x " + site + "\n";
  EXPECT_EQ(errors, 0) << Warnings(log_);
  // 12 intervals of 1 s: one line each at most, and the one that counts the last.
  for (const auto& [site, count] : perSite) EXPECT_LE(count, 13) << all;
  EXPECT_FALSE(perSite.empty()) << "what strangers send is said";
}

// A process stopped for longer than the no-delivery time (a debugger, a
// stopped terminal) finds on resuming that the other side has dropped it:
// it drops its side at once, before it reads the datagrams that waited for
// it, so none of what the other side sent the old connection reaches its
// user, and the two are connected again within a second (not after
// another no-delivery time), whichever side was stopped.
TEST_F(KeyedConnectionsTest, ASideStoppedLongerThanTheNoDeliveryTimeIsConnectedAgainAtOnce) {
  for (const bool hostStopped : {true, false}) {
    host_.Shutdown();
    client_.Shutdown();
    ASSERT_TRUE(StartKeyed(host_, &hostSink_, "udp://127.0.0.1:0"));
    host_.SetServing(true);
    ASSERT_TRUE(host_.LocalAddress(0, &hostAddress_));
    ConnectClient();
    Transport& running = hostStopped ? client_ : host_;
    NullSink& stoppedSink = hostStopped ? hostSink_ : clientSink_;
    // 15 s: only the other side runs, sending its peer a message every
    // 100 ms until it drops the stopped one after 10 s.
    uint8_t payload[24] = {7};
    for (int32_t step = 0; step < 1500; ++step) {
      if (step % 10 == 0 && running.PeerState(0) == kPeerConnected) {
        MessageBytes bytes{payload, sizeof payload};
        running.SendBuffer(0, SendClass::Primary, running.Peer(0)->TagMode(), &bytes);
      }
      running.Poll();
      running.Update();
      clock_.Advance(10);
    }
    EXPECT_NE(running.PeerState(0), kPeerConnected) << (hostStopped ? "the client" : "the host") << " dropped it";
    const int32_t heardBefore = stoppedSink.messages;
    int32_t backMs = -1;
    for (int32_t step = 0; step < 1200 && backMs < 0; ++step) {
      Step();
      if (Connected()) backMs = step * 10;
    }
    EXPECT_EQ(stoppedSink.messages, heardBefore)
        << (hostStopped ? "host stopped" : "client stopped") << ": the old connection's messages were delivered";
    EXPECT_GE(backMs, 0) << (hostStopped ? "host stopped" : "client stopped");
    EXPECT_LT(backMs, 1500) << (hostStopped ? "host stopped" : "client stopped");
  }
}

}  // namespace
}  // namespace engine
