// Two transports connect over loopback through a relay that loses, repeats
// and reorders datagrams, in one process (plain and secured) and in two.
// Every reliable message arrives once, whole and in order; no unreliable
// outcome is told twice.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "net/transport/datagram_link.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport.h"
#include "net_test_support.h"

namespace engine {
namespace {

using nettest::BoolSetting;
using nettest::FloatSetting;
using nettest::IntSetting;
using nettest::ManualClock;

class Sink : public TransportSink {
 public:
  void OnPeerOpened(int32_t peer) override { opened.push_back(peer); }
  void OnUserMessage(int32_t peer, const uint8_t* data, int32_t length, uint8_t) override {
    messages.emplace_back(data, data + length);
    if (transport) statesAtDelivery.push_back(transport->PeerState(peer));
  }
  void OnMessageOutcome(int32_t, int32_t id, bool lost) override { outcomes[id] += 1, lostCount += lost; }
  std::vector<int32_t> opened;
  std::vector<std::vector<uint8_t>> messages;
  std::map<int32_t, int32_t> outcomes;
  int32_t lostCount = 0;
  // When set: the peer's state at each delivery.
  const Transport* transport = nullptr;
  std::vector<int32_t> statesAtDelivery;
};

// Forwards datagrams between two sockets with seeded loss, repeats and
// delays counted in steps.
class Relay {
 public:
  Relay(uint32_t seed, int lossPercent) : rng_(seed), loss_(lossPercent) {
    for (auto* side : {&front_, &back_}) {
      side->reset(DatagramLink::Create(EndpointKind::Ipv4));
      (*side)->Bind(NetEndpoint::FromText("udp://127.0.0.1:0"));
      (*side)->SetBlocking(false);
    }
  }
  NetEndpoint Front() const { return Local(*front_); }
  NetEndpoint Back() const { return Local(*back_); }
  void SetEnds(const NetEndpoint& a, const NetEndpoint& b) {
    a_ = a;
    b_ = b;
  }
  void Step() {
    Take(*front_, 0);
    Take(*back_, 1);
    ++now_;
    std::vector<Held> rest;
    for (Held& h : held_) {
      if (h.due > now_) {
        rest.push_back(std::move(h));
        continue;
      }
      if (h.direction == 0) back_->SendTo(h.bytes.data(), static_cast<int32_t>(h.bytes.size()), b_);
      else front_->SendTo(h.bytes.data(), static_cast<int32_t>(h.bytes.size()), a_);
    }
    held_.swap(rest);
  }

 private:
  struct Held {
    int64_t due;
    int direction;
    std::vector<uint8_t> bytes;
  };
  static NetEndpoint Local(DatagramLink& l) {
    NetEndpoint e;
    l.GetLocalAddress(&e);
    return e;
  }
  void Take(DatagramLink& link, int direction) {
    uint8_t buffer[4096];
    NetEndpoint from;
    for (int32_t n; (n = link.ReceiveFrom(buffer, sizeof buffer, &from)) > 0;) {
      if (static_cast<int>(rng_() % 100) < loss_) continue;
      const int copies = rng_() % 10 == 0 ? 2 : 1;
      for (int c = 0; c < copies; ++c)
        held_.push_back({now_ + 1 + static_cast<int64_t>(rng_() % 6), direction, {buffer, buffer + n}});
    }
  }
  std::mt19937 rng_;
  int loss_;
  std::unique_ptr<DatagramLink> front_, back_;
  NetEndpoint a_, b_;
  int64_t now_ = 0;
  std::vector<Held> held_;
};

CipherKeyBlock Key() {
  CipherKeyBlock b;
  for (int i = 0; i < 32; ++i) b.encryptionKey[i] = static_cast<uint8_t>(i * 5 + 1), b.authenticationKey[i] = static_cast<uint8_t>(i * 11 + 3);
  b.salt[0] = 0x5a;
  b.name = "pair";
  return b;
}

std::vector<uint8_t> Message(int32_t i) {
  std::vector<uint8_t> m(static_cast<size_t>(1 + (i * 977) % (i % 7 == 0 ? 5000 : 400)));
  for (size_t k = 0; k < m.size(); ++k) m[k] = static_cast<uint8_t>(k * 31 + i);
  return m;
}

// Working values for two transports on loopback (every default is 0).
struct LoopbackSettings {
  IntSetting limit{net_settings::DatagramLimit, 1200};
  IntSetting peers{net_settings::PeerCount, 4};
  IntSetting perUpdate{net_settings::PacketsPerUpdate, 4};
  IntSetting keepAlive{net_settings::KeepAliveInterval, 50};
  IntSetting retry{net_settings::ConnectRetryInterval, 40};
  IntSetting attempts{net_settings::ConnectAttemptLimit, 1000};
  IntSetting connectTimeout{net_settings::ConnectTimeout, 60000};
  IntSetting acceptTimeout{net_settings::AcceptTimeout, 60000};
  IntSetting reorder{net_settings::ReorderLossThreshold, 8};
  IntSetting retention{net_settings::LostRetentionMargin, 200};
  IntSetting minRto{net_settings::MinRetransmitTimeout, 60};
  IntSetting minVar{net_settings::MinVarianceTerm, 20};
  IntSetting varMult{net_settings::RttVarianceMultiplier, 4};
  IntSetting interval{net_settings::IssueReportInterval, 1000000};
  FloatSetting gain{net_settings::RttGain, 0.125f};
  FloatSetting varGain{net_settings::RttVarianceGain, 0.25f};
};

class TransportTest : public ::testing::TestWithParam<bool> {};

TEST_P(TransportTest, ConnectsAndDeliversThroughALossyRelay) {
  const bool secured = GetParam();
  ManualClock clock;
  clock.Advance(1);
  LoopbackSettings settings;
  IntSetting tag(net_settings::NetworkTagMode, 1);
  BoolSetting security(net_settings::PacketSecurity, secured);

  Sink hostSink, clientSink;
  Transport host, client;
  ASSERT_TRUE(host.Startup(&hostSink));
  ASSERT_TRUE(client.Startup(&clientSink));
  host.SetServing(true);
  hostSink.transport = &host;
  const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
  ASSERT_EQ(host.OpenSocket(any), 0);
  ASSERT_EQ(client.OpenSocket(any), 0);
  if (secured) {
    for (Transport* t : {&host, &client}) {
      std::vector<CipherKeyBlock> pending = {Key()};
      t->AddPendingKeys(&pending);
      EXPECT_TRUE(pending.empty());  // taken over
      t->SetLocalKey(Key());
    }
  }
  NetEndpoint hostAddress, clientAddress;
  ASSERT_TRUE(host.LocalAddress(0, &hostAddress));
  ASSERT_TRUE(client.LocalAddress(0, &clientAddress));
  Relay relay(secured ? 7 : 3, 20);
  relay.SetEnds(clientAddress, hostAddress);  // client -> front -> host, host -> back -> client

  const int32_t peer = client.Connect(0, relay.Front());
  ASSERT_GE(peer, 0);
  constexpr int32_t kMessages = 40;
  std::vector<std::vector<uint8_t>> sent;
  int32_t queuedUnreliable = 0;
  int32_t step = 0;
  for (; step < 20000; ++step) {
    if (client.PeerState(peer) == kPeerConnected && static_cast<int32_t>(sent.size()) < kMessages) {
      std::vector<uint8_t> m = Message(static_cast<int32_t>(sent.size()));
      MessageBytes bytes{m.data(), static_cast<int32_t>(m.size())};
      ASSERT_TRUE(client.SendBuffer(peer, SendClass::Primary, 1, &bytes));
      sent.push_back(std::move(m));
      uint8_t small[16] = {static_cast<uint8_t>(step)};
      MessageBytes u{small, sizeof small};
      client.SendBuffer(peer, SendClass::Unreliable, 1, &u);
      ++queuedUnreliable;
    }
    for (Transport* t : {&client, &host}) {
      t->Poll();
      t->Update();
    }
    relay.Step();
    // Loopback delivers what the relay sent at once.
    clock.Advance(5);
    if (hostSink.messages.size() >= sent.size() + 0 && sent.size() == kMessages &&
        hostSink.messages.size() >= kMessages && !client.Peer(peer)->Sections().primary->IsBusy())
      break;
  }
  EXPECT_EQ(client.PeerState(peer), kPeerConnected);
  std::vector<std::vector<uint8_t>> reliable;
  for (auto& m : hostSink.messages)
    if (m.size() != 16) reliable.push_back(m);
  // Unreliable ones are 16 bytes; a reliable message of 16 bytes would be
  // miscounted, so none is made that size.
  ASSERT_EQ(reliable.size(), sent.size()) << "after " << step << " steps";
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(reliable[i], sent[i]) << i;
  // A message that arrives on an accepted connection connects it first.
  for (int32_t state : hostSink.statesAtDelivery) ASSERT_EQ(state, kPeerConnected);
  for (const auto& [id, count] : clientSink.outcomes) EXPECT_EQ(count, 1) << id;
  EXPECT_LE(static_cast<int32_t>(clientSink.outcomes.size()), queuedUnreliable);
  if (secured) {
    EXPECT_EQ(host.Link().BoundCount(), 1);
  }
  // Round-trip estimates never take the retransmit timeout below its floor.
  EXPECT_GE(client.Peer(peer)->Estimates().rto, 60);
  EXPECT_GE(client.Peer(peer)->Sections().header.AckTimeoutMs(), 60);
  client.Shutdown();
  host.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(PlainAndSecured, TransportTest, ::testing::Values(false, true));

TEST(TransportStartupTest, TheNetworkThreadStartsAndStopsWithTheSockets) {
  IntSetting limit(net_settings::DatagramLimit, 1200);
  Transport t;
  {
    LogCapture log;
    ASSERT_TRUE(t.Startup(nullptr));
    EXPECT_TRUE(log.Contains("transport started"));
  }
  t.StopThread();
  EXPECT_FALSE(t.Sockets().Running());
  EXPECT_TRUE(t.StartThread());
  EXPECT_TRUE(t.ThreadRunning());
  EXPECT_TRUE(t.Sockets().Running());
  t.StopThread();
  EXPECT_FALSE(t.ThreadRunning());
  EXPECT_FALSE(t.Sockets().Running());
  LogCapture log;
  t.Shutdown();
  EXPECT_TRUE(log.Contains("transport stopped"));
  t.Shutdown();  // once: a stopped transport says nothing more
  EXPECT_EQ(log.Count(), 1u);
}

// The clock is the process's, but each run of the transport starts its stall
// watch afresh: the time between a shutdown and the next start-up is no
// stalled update, and a stopped transport leaves the clock not running.
TEST(TransportStartupTest, AStartAfterAShutdownReportsNoStallForTheTimeBetween) {
  ManualClock clock;
  IntSetting limit(net_settings::DatagramLimit, 1200);
  IntSetting stall(net_settings::StallThreshold, 100);
  GetPeerEventTable().Clear();
  Transport t;
  ASSERT_TRUE(t.Startup(nullptr));
  clock.Advance(10);
  t.Update();
  clock.Advance(10);
  t.Update();
  t.Shutdown();
  EXPECT_EQ(GetTransportClock().running, 0);
  clock.Advance(5000);
  ASSERT_TRUE(t.Startup(nullptr));
  EXPECT_EQ(GetTransportClock().running, 1);
  t.Update();
  EXPECT_EQ(GetPeerEventTable().Entry(0, 13).mode, 0);
  // A gap inside the run is still one.
  clock.Advance(150);
  t.Update();
  EXPECT_EQ(GetPeerEventTable().Entry(0, 13).mode, 2);
}

// A stopped transport keeps no listener: one that went meanwhile is not
// told of the peers of the next start.
TEST(TransportStartupTest, AShutdownForgetsThePeersUsers) {
  ManualClock clock;
  IntSetting limit(net_settings::DatagramLimit, 1200);
  Sink session, service;
  Transport t;
  ASSERT_TRUE(t.Startup(&session));
  EXPECT_EQ(t.User(0), &session);
  EXPECT_EQ(t.SetUser(2, &service), 2);
  t.Shutdown();
  EXPECT_EQ(t.User(0), nullptr);
  EXPECT_EQ(t.User(2), nullptr);
  ASSERT_TRUE(t.Startup(nullptr));
  EXPECT_EQ(t.User(2), nullptr);
  t.Shutdown();
}

// The session's own key is taken only while packet security is on; a reset
// drops it with the bindings and says so.
TEST(TransportStartupTest, TheLocalKeyFollowsTheSecuritySettingAndAResetDropsIt) {
  ManualClock clock;
  clock.Advance(1);
  LoopbackSettings settings;
  Transport t;
  ASSERT_TRUE(t.Startup(nullptr));
  {
    BoolSetting security(net_settings::PacketSecurity, false);
    t.SetLocalKey(Key());
    EXPECT_FALSE(t.Link().HasLocalKey());
  }
  BoolSetting security(net_settings::PacketSecurity, true);
  LogCapture log;
  t.SetLocalKey(Key());
  EXPECT_TRUE(t.Link().HasLocalKey());
  EXPECT_TRUE(log.Contains("local key"));
  EXPECT_TRUE(log.Contains("(pair)"));
  t.ResetState();
  EXPECT_FALSE(t.Link().HasLocalKey());
  EXPECT_TRUE(log.Contains("packet security reset"));
  t.Shutdown();
}

TEST(TransportStartupTest, RefusesSettingsThatCannotWorkNamingTheSetting) {
  struct Case {
    int32_t limit, peers, perUpdate;
    const char* said;  // null: starts
  };
  const Case cases[] = {{1200, 4, 4, nullptr},
                        {1200, 0, 0, nullptr},  // connectionless datagrams only
                        {0, 0, 0, "net.transport.datagramLimit is 0"},
                        {2049, 4, 4, "net.transport.datagramLimit is 2049"},
                        {10, 4, 4, "net.transport.datagramLimit is 10"},
                        {1200, 33, 4, "net.transport.peerCount is 33"},
                        {1200, -1, 4, "net.transport.peerCount is -1"},
                        {1200, 4, 9, "net.transport.packetsPerUpdate is 9"},
                        {1200, 4, 0, "net.transport.packetsPerUpdate is 0"}};
  for (const Case& c : cases) {
    IntSetting limit(net_settings::DatagramLimit, c.limit);
    IntSetting peers(net_settings::PeerCount, c.peers);
    IntSetting perUpdate(net_settings::PacketsPerUpdate, c.perUpdate);
    LogCapture log;
    Transport t;
    const std::string what = std::to_string(c.limit) + " " + std::to_string(c.peers) + " " +
                             std::to_string(c.perUpdate);
    EXPECT_EQ(t.Startup(nullptr), c.said == nullptr) << what;
    if (c.said != nullptr) {
      EXPECT_TRUE(log.Contains(c.said)) << what;
      EXPECT_FALSE(t.Running());
      for (const LogEntry& line : log.Entries()) EXPECT_EQ(line.level, 5u) << line.text;
    }
  }
}

TEST(TransportStartupTest, ConnectSaysWhyThereIsNoPeer) {
  IntSetting limit(net_settings::DatagramLimit, 1200);
  Transport t;  // no peer records: started for connectionless datagrams
  ASSERT_TRUE(t.Startup(nullptr));
  const NetEndpoint local = NetEndpoint::FromText("udp://127.0.0.1:0");
  const NetEndpoint remote = NetEndpoint::FromText("udp://127.0.0.1:40021");
  LogCapture log;
  EXPECT_EQ(t.Connect(0, remote), -1);
  EXPECT_TRUE(log.Contains("connect to udp://127.0.0.1:40021: socket slot 0 is not open"));
  ASSERT_EQ(t.OpenSocket(local), 0);
  log.Clear();
  EXPECT_EQ(t.Connect(0, remote), -1);
  EXPECT_TRUE(log.Contains("there are no peer records (net.transport.peerCount is 0)"));
  EXPECT_FALSE(log.Contains("every record is in use"));
  log.Clear();
  EXPECT_EQ(t.Connect(0, NetEndpoint{}), -1);
  EXPECT_TRUE(log.Contains("connect refused: the endpoint is empty"));
  t.Shutdown();
  log.Clear();
  EXPECT_EQ(t.OpenSocket(local), -1);
  EXPECT_EQ(t.Connect(0, remote), -1);
  EXPECT_TRUE(log.Contains("socket for udp://127.0.0.1:0 not opened: the transport is not started"));
  EXPECT_TRUE(log.Contains("connect to udp://127.0.0.1:40021: the transport is not started"));

  // With peer records but the connect limits at their default 0 the dial
  // goes ahead, and the log says why it will never connect.
  IntSetting peers(net_settings::PeerCount, 2);
  IntSetting perUpdate(net_settings::PacketsPerUpdate, 4);
  struct Case {
    int32_t timeout, attempts;
    const char* said;
  };
  const Case cases[] = {{0, 3, "net.transport.connectTimeout is 0, so the request times out at once"},
                        {5000, 0, "net.transport.connectAttemptLimit is 0, so the request is never sent"},
                        {5000, 3, nullptr}};
  for (const Case& c : cases) {
    IntSetting timeout(net_settings::ConnectTimeout, c.timeout);
    IntSetting attempts(net_settings::ConnectAttemptLimit, c.attempts);
    Transport dialer;
    ASSERT_TRUE(dialer.Startup(nullptr));
    ASSERT_EQ(dialer.OpenSocket(local), 0);
    log.Clear();
    EXPECT_GE(dialer.Connect(0, remote), 0);
    if (c.said != nullptr) {
      EXPECT_TRUE(log.Contains(c.said)) << c.said;
    } else {
      EXPECT_FALSE(log.Contains("so the request"));
    }
    dialer.Shutdown();
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

class HandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.Advance(1);
    ASSERT_TRUE(host_.Startup(&sink_));
    host_.SetServing(true);
    ASSERT_EQ(host_.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
    a_ = NetEndpoint::FromText("udp://127.0.0.1:40001");
    b_ = NetEndpoint::FromText("udp://127.0.0.1:40002");
  }
  void Request(const NetEndpoint& from, uint32_t requesterId, uint8_t identityByte) {
    ConnectRequest r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.requesterId = requesterId;
    r.identity.bytes[0] = identityByte;
    r.identity.set = 1;
    // The requester echoes the cookie it was challenged with in the same
    // packet, ahead of its request.
    ReservedControlMessage echo{host_.CookieFor(from), 0};
    host_.OnConnectionlessPacket(0, from);
    host_.OnConnectionlessMessage(0, from, kReservedControlType,
                                  ControlMessage{reinterpret_cast<const uint8_t*>(&echo), sizeof echo, 0, 0});
    host_.OnConnectionlessMessage(0, from, kConnectRequestType,
                                  ControlMessage{reinterpret_cast<const uint8_t*>(&r), sizeof r, 0, 0});
  }

  ManualClock clock_;
  IntSetting limit_{net_settings::DatagramLimit, 1200};
  IntSetting peers_{net_settings::PeerCount, 1};
  IntSetting perUpdate_{net_settings::PacketsPerUpdate, 4};
  Sink sink_;
  Transport host_;
  NetEndpoint a_, b_;
};

TEST_F(HandshakeTest, RequestsAreAcceptedRefusedOrRestarted) {
  Request(a_, 5, 1);
  ASSERT_EQ(host_.PeerState(0), kPeerAccepted);
  EXPECT_EQ(host_.Peer(0)->RemoteIndex(), 5);
  {
    LogCapture log;
    Request(a_, 3, 1);  // older than the connection in place
    EXPECT_TRUE(log.Contains("refused with code 1"));
    EXPECT_EQ(host_.Peer(0)->RemoteIndex(), 5);
  }
  // Once the connection carried a packet the record is a player's: another
  // participant finds no record left (an unfinished handshake would have
  // given way to it).
  host_.Peer(0)->MarkConnected();
  {
    LogCapture log;
    Request(b_, 9, 2);
    EXPECT_TRUE(log.Contains("refused with code 2"));
  }
  // The remote side started over: a new sender id restarts a connected
  // record under the same index.
  ConnectAccept accept{0, 8, host_.Peer(0)->LocalNonce(), 0x88u};
  ResetNetLogLimits();
  LogCapture acceptLog;
  host_.OnPeerMessage(*host_.Peer(0), kConnectAcceptType,
                      ControlMessage{reinterpret_cast<const uint8_t*>(&accept), sizeof accept, 0, 0});
  EXPECT_TRUE(acceptLog.Contains("accept from 8 for 0"));
  EXPECT_EQ(host_.PeerState(0), kPeerAccepted);
  EXPECT_EQ(host_.Peer(0)->PeerIndex(), 0);
  EXPECT_EQ(host_.Peer(0)->RemoteIndex(), 8);
  // The restart kept the nonce the accept answered.
  EXPECT_EQ(host_.Peer(0)->RemoteNonce(), 0x88u);
  // A notice for another connection id, or without the nonce this side
  // gave the connection, is ignored; one for this connection ends it.
  const uint32_t nonce = host_.Peer(0)->LocalNonce();
  for (const DisconnectNotice& other : {DisconnectNotice{3, 8, 6, 0, nonce}, DisconnectNotice{0, 8, 6, 0, nonce + 1},
                                        DisconnectNotice{0, 8, 6, 0, 0}}) {
    host_.OnConnectionlessMessage(0, a_, kDisconnectNoticeType,
                                  ControlMessage{reinterpret_cast<const uint8_t*>(&other), sizeof other, 0, 0});
    EXPECT_GT(host_.PeerState(0), kPeerDisconnected);
  }
  DisconnectNotice notice{0, 8, 6, 0, nonce};
  ResetNetLogLimits();
  LogCapture noticeLog;
  host_.OnConnectionlessMessage(0, a_, kDisconnectNoticeType,
                                ControlMessage{reinterpret_cast<const uint8_t*>(&notice), sizeof notice, 0, 0});
  EXPECT_TRUE(noticeLog.Contains("the remote side disconnected (reason 6, "));
  EXPECT_EQ(host_.PeerState(0), kPeerDisconnected);
  EXPECT_EQ(host_.Peer(0)->LastDisconnect().reason, 7);
  EXPECT_EQ(host_.Peer(0)->LastDisconnect().subReason, 6);
}

TEST_F(HandshakeTest, APeersEstimateIsTheMeasuredOneOnceThereIsOne) {
  Request(a_, 5, 1);
  ASSERT_NE(host_.Peer(0), nullptr);
  PeerEstimates& e = host_.Peer(0)->Estimates();
  e.rttvar = 7.0f;
  ASSERT_LT(e.rttvarPrev, 0.0f);  // nothing measured yet: the starting figure
  EXPECT_EQ(host_.GetPeerEstimate(0), 7.0f);
  e.rttvarPrev = 0.0f;  // a measured 0 is a figure, not "none"
  EXPECT_EQ(host_.GetPeerEstimate(0), 0.0f);
}

TEST_F(HandshakeTest, NotServingAnswersNothingAndUnsetIdentitiesNeverMatch) {
  host_.SetServing(false);
  LogCapture log;
  Request(a_, 5, 1);
  EXPECT_TRUE(log.Contains("not served"));
  EXPECT_EQ(host_.PeerState(0), kPeerClosed);
  PeerIdentity unset;
  EXPECT_FALSE(unset.Matches(unset));
}

// At the default threshold: each connect request read and what it does to
// the connection.
TEST_F(HandshakeTest, RequestsAreLoggedAtTheInformationLevel) {
  ResetNetLogLimits();
  LogCapture log;
  Request(a_, 5, 1);
  EXPECT_TRUE(log.Contains("connect request from udp://127.0.0.1:40001 (id 5)"));
  EXPECT_TRUE(log.Contains("user 0 holds peer 0"));  // the record acquired for it
  EXPECT_TRUE(log.Contains("peer 0 accepts udp://127.0.0.1:40001 (requester 5)"));
  EXPECT_FALSE(log.Contains("repeated"));
  ResetNetLogLimits();
  log.Clear();
  Request(a_, 5, 1);  // the same request again: accepted again, said to be a repeat
  EXPECT_TRUE(log.Contains("connect request from udp://127.0.0.1:40001 repeated (id 5)"));
  EXPECT_TRUE(log.Contains("peer 0 accepts udp://127.0.0.1:40001 (requester 5)"));
  EXPECT_EQ(host_.PeerState(0), kPeerAccepted);
}

// A refusal of this side's request: codes 2 and 3 leave the request to be
// repeated, 0, 1 and 4 end it with reason 3, codes above 4 are ignored;
// each that is acted on says so.
TEST_F(HandshakeTest, ARefusalEndsOrKeepsTheRequestByItsCode) {
  IntSetting timeout(net_settings::ConnectTimeout, 5000);
  IntSetting attempts(net_settings::ConnectAttemptLimit, 3);
  struct Case {
    uint32_t code;
    bool ends;
    const char* logged;
  };
  const Case cases[] = {{2, false, "refused (code 2); it is repeated"},
                        {3, false, "refused (code 3); it is repeated"},
                        {0, true, "refused (code 0)"},
                        {1, true, "refused (code 1)"},
                        {4, true, "refused (code 4)"},
                        {5, false, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const int32_t peer = host_.Connect(0, b_);
    ASSERT_EQ(peer, 0);
    host_.Peer(peer)->Start(&b_, 1, true, peer);  // the dial's first attempt
    ASSERT_EQ(host_.PeerState(peer), kPeerConnecting);
    ConnectRefused refused{static_cast<uint32_t>(peer), c.code, host_.Peer(peer)->LocalNonce()};
    ResetNetLogLimits();  // the lines are limited like all a sender can cause
    LogCapture log;
    host_.OnConnectionlessMessage(0, b_, kConnectRefusedType,
                                  ControlMessage{reinterpret_cast<const uint8_t*>(&refused), sizeof refused, 0, 0});
    if (c.ends) {
      EXPECT_EQ(host_.PeerState(peer), kPeerDisconnected);
      EXPECT_EQ(host_.Peer(peer)->LastDisconnect().reason, 3);
    } else {
      EXPECT_EQ(host_.PeerState(peer), kPeerConnecting);
    }
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged));
    } else {
      EXPECT_FALSE(log.Contains("refused (code"));
    }
    host_.ReleasePeer(peer);
  }
  // A refusal for another connection, or one arriving once the request is
  // over, changes nothing and says why.
  const int32_t peer = host_.Connect(0, b_);
  host_.Peer(peer)->Start(&b_, 1, true, peer);
  ConnectRefused other{9, 1, host_.Peer(peer)->LocalNonce()};
  ResetNetLogLimits();
  LogCapture log;
  host_.OnConnectionlessMessage(0, b_, kConnectRefusedType,
                                ControlMessage{reinterpret_cast<const uint8_t*>(&other), sizeof other, 0, 0});
  EXPECT_EQ(host_.PeerState(peer), kPeerConnecting);
  EXPECT_TRUE(log.Contains("refusal from the host for 9 ignored: this connection is 0"));
  host_.Peer(peer)->Disconnect(DisconnectReason{8, 0, 0});
  ConnectRefused late{static_cast<uint32_t>(peer), 1, host_.Peer(peer)->LocalNonce()};
  host_.OnConnectionlessMessage(0, b_, kConnectRefusedType,
                                ControlMessage{reinterpret_cast<const uint8_t*>(&late), sizeof late, 0, 0});
  EXPECT_TRUE(log.Contains("refusal ignored in state disconnected"));
  EXPECT_EQ(host_.Peer(peer)->LastDisconnect().reason, 8);
}

// A ping is answered and traced; peer data of a record whose connection
// has ended is dropped with a line, not delivered.
TEST_F(HandshakeTest, PingsAreTracedAndEarlyPeerDataIsDroppedWithALine) {
  IntSetting timeout(net_settings::ConnectTimeout, 5000);
  IntSetting attempts(net_settings::ConnectAttemptLimit, 3);
  const uint32_t before = NetLogThreshold();
  SetNetLogThreshold(2);
  LogCapture log;
  PingMessage ping{7, 1234, 0};
  ASSERT_TRUE(host_.Connectionless().IsIdle());
  host_.OnConnectionlessMessage(0, a_, kPingType,
                                ControlMessage{reinterpret_cast<const uint8_t*>(&ping), sizeof ping, 0, 0});
  EXPECT_TRUE(log.Contains("ping 7 from udp://127.0.0.1:40001 at"));
  EXPECT_TRUE(log.Contains("control message 0 (ping) from udp://127.0.0.1:40001"));
  EXPECT_FALSE(host_.Connectionless().IsIdle());  // the pong waits in the open packet
  PongMessage pong{7, 1234};
  host_.OnConnectionlessMessage(0, a_, kPongType,
                                ControlMessage{reinterpret_cast<const uint8_t*>(&pong), sizeof pong, 0, 0});
  EXPECT_TRUE(log.Contains("pong 7 from udp://127.0.0.1:40001 at"));

  const int32_t peer = host_.Connect(0, b_);
  ASSERT_GE(peer, 0);
  host_.Peer(peer)->Start(&b_, 1, true, peer);
  ASSERT_EQ(host_.PeerState(peer), kPeerConnecting);
  const uint8_t data[3] = {1, 2, 3};
  host_.OnPeerMessage(*host_.Peer(peer), kPeerUserDataType, ControlMessage{data, 3, 0, 0});
  EXPECT_EQ(sink_.messages.size(), 1u);  // a connection under way takes it
  host_.Peer(peer)->Disconnect(DisconnectReason{8, 0, 0});
  ASSERT_EQ(host_.PeerState(peer), kPeerDisconnected);
  host_.OnPeerMessage(*host_.Peer(peer), kPeerUserDataType, ControlMessage{data, 3, 0, 0});
  EXPECT_EQ(sink_.messages.size(), 1u);
  EXPECT_TRUE(log.Contains("peer data dropped: no connection"));
  SetNetLogThreshold(before);
}

TEST(PeerSendTest, KeepAliveAloneSendsOneSequencedPacket) {
  ManualClock clock;
  clock.Advance(1);
  IntSetting limit(net_settings::DatagramLimit, 1200);
  IntSetting peers(net_settings::PeerCount, 2);
  IntSetting perUpdate(net_settings::PacketsPerUpdate, 8);
  IntSetting keepAlive(net_settings::KeepAliveInterval, 100);
  IntSetting acceptTimeout(net_settings::AcceptTimeout, 100000);
  IntSetting connectTimeout(net_settings::ConnectTimeout, 100000);
  IntSetting attempts(net_settings::ConnectAttemptLimit, 10);
  Sink sink;
  Transport t;
  ASSERT_TRUE(t.Startup(&sink));
  ASSERT_EQ(t.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
  const int32_t p = t.Connect(0, NetEndpoint::FromText("udp://127.0.0.1:40009"));
  ASSERT_GE(p, 0);
  PeerRecord& peer = *t.Peer(p);
  peer.Sections().header.SetAckTimeoutMs(100000);  // nothing is declared lost here
  peer.OnAccepted(4, 0x4444u);
  peer.MarkConnected();
  {
    FrozenTransportStep frozen;
    peer.SendUpdate();  // the accept
  }
  const int32_t before = peer.PacketsSent();
  {
    FrozenTransportStep frozen;
    EXPECT_FALSE(peer.SendUpdate());  // nothing to send, no keep-alive due
  }
  clock.Advance(150);
  {
    FrozenTransportStep frozen;
    EXPECT_TRUE(peer.SendUpdate());
  }
  EXPECT_EQ(peer.PacketsSent(), before + 1);
  EXPECT_GT(peer.Sections().header.SendWindow().Count(), 0);
}

// The manager's question whether a record has something to send: a due
// keep-alive (which also asks for data), unreliable data, or nothing.
TEST(PeerSendTest, TheSendStateNamesADueKeepAliveAndQueuedData) {
  ManualClock clock;
  clock.Advance(1);
  IntSetting limit(net_settings::DatagramLimit, 1200);
  IntSetting peers(net_settings::PeerCount, 2);
  IntSetting perUpdate(net_settings::PacketsPerUpdate, 8);
  IntSetting keepAlive(net_settings::KeepAliveInterval, 100);
  IntSetting acceptTimeout(net_settings::AcceptTimeout, 100000);
  IntSetting connectTimeout(net_settings::ConnectTimeout, 100000);
  IntSetting attempts(net_settings::ConnectAttemptLimit, 10);
  Sink sink;
  Transport t;
  ASSERT_TRUE(t.Startup(&sink));
  ASSERT_EQ(t.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
  const int32_t p = t.Connect(0, NetEndpoint::FromText("udp://127.0.0.1:40009"));
  ASSERT_GE(p, 0);
  PeerRecord& peer = *t.Peer(p);
  peer.Sections().header.SetAckTimeoutMs(100000);
  peer.OnAccepted(4, 0x4444u);
  peer.MarkConnected();
  {
    FrozenTransportStep frozen;
    peer.SendUpdate();  // the accept
  }
  bool hasData = true, second = true;
  int32_t room = 0;
  {
    FrozenTransportStep frozen;
    EXPECT_FALSE(t.QuerySendState(peer, false, &hasData, &second, &room));
    EXPECT_FALSE(hasData);
    EXPECT_FALSE(second);
    EXPECT_EQ(room, peer.MaxPayloadBytes());
    EXPECT_TRUE(room > 0 && room < 1200);
    EXPECT_FALSE(t.QuerySendState(peer, true, &hasData, &second, &room));
    EXPECT_TRUE(hasData);  // the request is passed on
  }
  clock.Advance(150);
  {
    FrozenTransportStep frozen;
    EXPECT_TRUE(t.QuerySendState(peer, false, &hasData, &second, &room));
    EXPECT_TRUE(hasData);
    peer.SendUpdate();  // the keep-alive
  }
  const uint8_t bytes[3] = {1, 2, 3};
  MessageBytes m{bytes, sizeof bytes};
  ASSERT_TRUE(peer.SendUnreliable(9, 0, &m));
  {
    FrozenTransportStep frozen;
    EXPECT_TRUE(t.QuerySendState(peer, false, &hasData, &second, &room));
    EXPECT_FALSE(hasData);  // no keep-alive due: only what was asked
  }
}


}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Host and client in two processes. The client's process holds the relay
// and drives both in lockstep through two pipes: one byte per step to the
// host, one byte back when the host's step is done; so no side waits on the
// wall clock.
TEST(TwoProcessTest, HostAndClientConnectThroughALossyRelay) {
  LoopbackSettings settings;
  constexpr int32_t kMessages = 30;
  constexpr int32_t kSteps = 6000;

  int toHost[2], fromHost[2];
  ASSERT_EQ(pipe(toHost), 0);
  ASSERT_EQ(pipe(fromHost), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The host: reports its port, then one step per byte; exits 0 when every
    // message arrived whole and in order.
    close(toHost[1]);
    close(fromHost[0]);
    ManualClock clock;
    clock.Advance(1);
    Sink sink;
    Transport host;
    if (!host.Startup(&sink)) _exit(2);
    host.SetServing(true);
    if (host.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")) != 0) _exit(3);
    NetEndpoint local;
    host.LocalAddress(0, &local);
    uint16_t port = local.firstPort;
    if (write(fromHost[1], &port, sizeof port) != sizeof port) _exit(4);
    char step = 0;
    while (read(toHost[0], &step, 1) == 1 && step == 's') {
      host.Poll();
      host.Update();
      clock.Advance(5);
      char done = 'd';
      if (write(fromHost[1], &done, 1) != 1) break;
    }
    int32_t index = 0;
    for (const auto& m : sink.messages)
      if (m.size() != 16 && m == Message(index)) ++index;
    host.Shutdown();
    _exit(index == kMessages ? 0 : 1);
  }
  close(toHost[0]);
  close(fromHost[1]);
  uint16_t hostPort = 0;
  ASSERT_EQ(read(fromHost[0], &hostPort, sizeof hostPort), static_cast<ssize_t>(sizeof hostPort));
  ManualClock clock;
  clock.Advance(1);
  Sink sink;
  Transport client;
  ASSERT_TRUE(client.Startup(&sink));
  ASSERT_EQ(client.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
  NetEndpoint clientAddress;
  ASSERT_TRUE(client.LocalAddress(0, &clientAddress));
  NetEndpoint hostAddress = clientAddress;
  hostAddress.SetPorts(hostPort, hostPort);
  Relay relay(11, 20);
  relay.SetEnds(clientAddress, hostAddress);
  const int32_t peer = client.Connect(0, relay.Front());
  ASSERT_GE(peer, 0);
  int32_t sent = 0, step = 0;
  for (; step < kSteps; ++step) {
    if (client.PeerState(peer) == kPeerConnected && sent < kMessages) {
      std::vector<uint8_t> m = Message(sent++);
      MessageBytes bytes{m.data(), static_cast<int32_t>(m.size())};
      ASSERT_TRUE(client.SendBuffer(peer, SendClass::Primary, 0, &bytes));
    }
    client.Poll();
    client.Update();
    relay.Step();
    char s = 's', done = 0;
    ASSERT_EQ(write(toHost[1], &s, 1), 1);
    ASSERT_EQ(read(fromHost[0], &done, 1), 1);
    clock.Advance(5);
    if (sent == kMessages && !client.Peer(peer)->Sections().primary->IsBusy()) break;
  }
  // A few more steps let the last acknowledgements through, then the host ends.
  for (int i = 0; i < 20; ++i) {
    client.Poll();
    client.Update();
    relay.Step();
    char s = 's', done = 0;
    if (write(toHost[1], &s, 1) != 1 || read(fromHost[0], &done, 1) != 1) break;
    clock.Advance(5);
  }
  char stop = 'q';
  ASSERT_EQ(write(toHost[1], &stop, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "after " << step << " steps, " << sent << " sent";
  EXPECT_EQ(sent, kMessages);
  client.Shutdown();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Round trips above the threshold slow the peer's packets to the
// high-latency rate; once the hold time passes below it, the configured
// pace (none) returns.
TEST(PeerLatencyTest, HighRoundTripsSlowThePacketRateForTheHoldTime) {
  ManualClock clock;
  clock.Advance(1);
  LoopbackSettings settings;
  IntSetting threshold(net_settings::HighLatencyThreshold, 1);
  IntSetting rate(net_settings::HighLatencyPacketRate, 50);
  IntSetting hold(net_settings::HighLatencyHoldTime, 1000000);
  IntSetting keepAlive(net_settings::KeepAliveInterval, 5);
  Sink hostSink, clientSink;
  Transport host, client;
  ASSERT_TRUE(host.Startup(&hostSink));
  ASSERT_TRUE(client.Startup(&clientSink));
  host.SetServing(true);
  const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
  ASSERT_EQ(host.OpenSocket(any), 0);
  ASSERT_EQ(client.OpenSocket(any), 0);
  NetEndpoint hostAddress;
  ASSERT_TRUE(host.LocalAddress(0, &hostAddress));
  const int32_t peer = client.Connect(0, hostAddress);
  auto run = [&](int32_t steps) {
    for (int32_t i = 0; i < steps; ++i) {
      uint8_t bytes[32] = {};
      MessageBytes m{bytes, sizeof bytes};
      if (client.PeerState(peer) == kPeerConnected) client.SendBuffer(peer, SendClass::Primary, 0, &m);
      for (Transport* t : {&client, &host}) {
        t->Poll();
        t->Update();
      }
      clock.Advance(5);
    }
  };
  // Within the first bucket of the update meter: no update rate is known
  // yet, and none is assumed (a rate of 1 per second would add seconds).
  for (int32_t i = 0; i < 9 && client.PeerState(peer) != kPeerConnected; ++i) run(1);
  ASSERT_EQ(client.PeerState(peer), kPeerConnected);
  PeerRecord& p = *client.Peer(peer);
  run(2);
  EXPECT_LT(p.Estimates().rto, 500);
  run(92);
  EXPECT_GT(p.Estimates().srtt, 1.0f);
  EXPECT_GT(p.Estimates().meanGap, 0.0f);
  EXPECT_TRUE(p.Paced());
  EXPECT_EQ(p.PacketRate(), 50);
  net_settings::HighLatencyThreshold.SetValue(100000);  // the scope restores it
  IntSetting noHold(net_settings::HighLatencyHoldTime, 0);
  run(100);
  EXPECT_FALSE(p.Paced());
  EXPECT_EQ(p.Estimates().highLatencySince, 0);
  client.Shutdown();
  host.Shutdown();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A packet answered by an acknowledgement whose newest number is a later
// packet waited at the receiver for as long as that one took to come: its
// round trip says nothing of the link and must not move the estimates.
TEST(PeerEstimateTest, OnlyTheNewestPacketOfAnAcknowledgementGivesASample) {
  ManualClock clock;
  clock.Advance(1);
  LoopbackSettings settings;
  Sink hostSink, clientSink;
  Transport host, client;
  ASSERT_TRUE(host.Startup(&hostSink));
  ASSERT_TRUE(client.Startup(&clientSink));
  host.SetServing(true);
  const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
  ASSERT_EQ(host.OpenSocket(any), 0);
  ASSERT_EQ(client.OpenSocket(any), 0);
  NetEndpoint hostAddress;
  ASSERT_TRUE(host.LocalAddress(0, &hostAddress));
  const int32_t peer = client.Connect(0, hostAddress);
  auto step = [&](Transport& t) {
    t.Poll();
    t.Update();
  };
  for (int32_t i = 0; i < 40 && client.PeerState(peer) != kPeerConnected; ++i) {
    step(client), step(host);
    clock.Advance(1);
  }
  ASSERT_EQ(client.PeerState(peer), kPeerConnected);
  for (int32_t i = 0; i < 4; ++i) step(client), step(host);  // nothing left unanswered
  PeerRecord& p = *client.Peer(peer);
  const float before = p.Estimates().srtt, variation = p.Estimates().rttvar;
  auto send = [&] {
    uint8_t bytes[16] = {};
    MessageBytes m{bytes, sizeof bytes};
    ASSERT_TRUE(client.SendBuffer(peer, SendClass::Primary, 0, &m));
    step(client);
  };
  // The first packet arrives and waits unanswered while the host does not
  // update; the second comes 40 ms later, and one acknowledgement answers
  // both (the first inside the 60 ms timeout).
  send();
  host.Poll();
  clock.Advance(40);
  send();
  step(host);
  client.Poll();
  EXPECT_EQ(hostSink.messages.size(), 2u);
  // At this packet rate each sample weighs fully: a 40 ms sample would
  // leave its mark on the variation even where the next one moves the
  // mean back.
  EXPECT_LE(p.Estimates().srtt, before + 1.0f);
  EXPECT_LE(p.Estimates().rttvar, variation + 1.0f) << "the 40 ms the first packet waited were taken as a round trip";
  client.Shutdown();
  host.Shutdown();
}

}  // namespace
}  // namespace engine
