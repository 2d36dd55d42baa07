// The peer table: users acquiring and holding peers, slot states with their
// notices, the dial and redial schedules, giving up, and the release of a
// peer nobody holds. Connections are driven by hand on an open socket.
#include <gtest/gtest.h>

#include <vector>

#include "engine/log_capture.h"
#include "net/transport/net_log.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport.h"
#include "net_test_support.h"

namespace engine {
namespace {

using nettest::IntSetting;
using nettest::ManualClock;

class User : public TransportSink {
 public:
  struct Connection {
    int32_t peer, id;
    bool connected;
  };
  void OnPeerOpened(int32_t) override {}
  void OnUserMessage(int32_t, const uint8_t*, int32_t, uint8_t) override {}
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
  bool WantsPeer(int32_t, bool) override { return ++asked, wants; }
  void OnPeerConnection(int32_t peer, int32_t id, bool connected) override { connections.push_back({peer, id, connected}); }
  void OnPeerReleased(int32_t peer) override { released.push_back(peer); }
  bool wants = true;
  int32_t asked = 0;
  std::vector<Connection> connections;
  std::vector<int32_t> released;
};

PeerIdentity Key(uint8_t b) {
  PeerIdentity k;
  k.bytes[0] = b;
  k.set = 1;
  return k;
}

class PeerTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.Advance(1);
    ASSERT_TRUE(t_.Startup(&first_));
    ASSERT_EQ(t_.SetUser(1, &second_), 1);
    ASSERT_EQ(t_.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
    remote_ = NetEndpoint::FromText("udp://127.0.0.1:40011");
  }
  void TearDown() override { t_.Shutdown(); }
  // The peer's connection as established by a handshake.
  void Establish(int32_t peer) {
    PeerRecord& p = *t_.Peer(peer);
    if (p.ConnectionState() <= kPeerDisconnected) p.Start(&remote_, 1, false, peer);
    p.OnAccepted(7, 0x7777u);
    p.MarkConnected();
  }
  // User 0 holds the peer of the key, connected and announced: its index.
  int32_t HoldConnected(uint8_t key) {
    const int32_t peer = t_.AcquirePeer(0, 0, Key(key));
    if (peer < 0) return peer;
    Establish(peer);
    t_.SetPeerState(peer, kSlotDialing);
    Step();
    EXPECT_EQ(t_.SlotState(peer), kSlotConnected);
    return peer;
  }
  void Step(int32_t ms = 5) {
    clock_.Advance(ms);
    t_.Update();
  }

  ManualClock clock_;
  IntSetting limit_{net_settings::DatagramLimit, 1200};
  IntSetting peers_{net_settings::PeerCount, 2};
  IntSetting perUpdate_{net_settings::PacketsPerUpdate, 4};
  IntSetting minRto_{net_settings::MinRetransmitTimeout, 60};
  IntSetting connectTimeout_{net_settings::ConnectTimeout, 100000};
  IntSetting acceptTimeout_{net_settings::AcceptTimeout, 100000};
  IntSetting attempts_{net_settings::ConnectAttemptLimit, 10};
  User first_, second_;
  Transport t_;
  NetEndpoint remote_;
};

TEST_F(PeerTableTest, UsersSharePeersByKeyAndTheTableReusesWhatNobodyHolds) {
  EXPECT_EQ(t_.AcquirePeer(0, 0, Key(1)), 0);
  EXPECT_EQ(t_.AcquirePeer(1, 0, Key(1)), 0);
  EXPECT_EQ(t_.Peer(0)->userBits, 3u);
  EXPECT_EQ(t_.SlotState(0), kSlotStarting);
  // A new peer starts from the settings; its timeout never below the floor.
  EXPECT_GE(t_.Peer(0)->Estimates().rto, 60);
  EXPECT_EQ(t_.AcquirePeer(0, 0, Key(2)), 1);
  {
    LogCapture log;
    EXPECT_EQ(t_.AcquirePeer(0, 0, Key(3)), -1);  // full, and every peer held
    EXPECT_TRUE(log.Contains("no peer for participant"));
  }
  EXPECT_EQ(t_.AcquirePeer(5, 0, Key(3)), -1);
  t_.ReleaseUser(0, 1);
  EXPECT_EQ(t_.AcquirePeer(0, 0, Key(3)), 1);  // the one nobody held is reused
  EXPECT_TRUE(t_.Peer(1)->identity.Matches(Key(3)));
  // An unset key never finds a peer, not even another unset one.
  t_.ReleaseUser(0, 1);
  EXPECT_EQ(t_.AcquirePeer(0, 0, PeerIdentity{}), 1);
  EXPECT_EQ(t_.AcquirePeer(1, 0, PeerIdentity{}), -1);

  // Connected and announced to both holders; a later user is told at once.
  Establish(0);
  t_.SetPeerState(0, kSlotDialing);
  t_.StepPeerConnection(0);
  EXPECT_EQ(t_.SlotState(0), kSlotConnected);
  ASSERT_EQ(first_.connections.size(), 1u);
  EXPECT_TRUE(first_.connections[0].connected);
  EXPECT_EQ(first_.connections[0].id, 0);
  ASSERT_EQ(second_.connections.size(), 1u);
  User third;
  t_.SetUser(2, &third);
  EXPECT_EQ(t_.AcquirePeer(2, 0, Key(1)), 0);
  ASSERT_EQ(third.connections.size(), 1u);
  EXPECT_TRUE(third.connections[0].connected);
  // The loss is told to every holder once.
  t_.Peer(0)->Disconnect(DisconnectReason{2, 0, 0});
  t_.StepPeerConnection(0);
  EXPECT_EQ(t_.SlotState(0), kSlotRedialDelay);
  ASSERT_EQ(first_.connections.size(), 2u);
  EXPECT_FALSE(first_.connections[1].connected);
  EXPECT_EQ(third.connections.size(), 2u);
}

// The walk over active records skips free ones, ends with null, and gives
// nothing while the transport clock is stopped.
TEST_F(PeerTableTest, TheActiveRecordsAreWalkedInTableOrder) {
  EXPECT_EQ(t_.NextActivePeer(nullptr), nullptr);
  ASSERT_EQ(t_.AcquirePeer(0, 0, Key(1)), 0);
  ASSERT_EQ(t_.AcquirePeer(0, 0, Key(2)), 1);
  t_.ReleasePeer(0);
  EXPECT_EQ(t_.NextActivePeer(nullptr), t_.Peer(1));
  EXPECT_EQ(t_.NextActivePeer(t_.Peer(1)), nullptr);
  ASSERT_EQ(t_.AcquirePeer(0, 0, Key(3)), 0);
  EXPECT_EQ(t_.NextActivePeer(nullptr), t_.Peer(0));
  EXPECT_EQ(t_.NextActivePeer(t_.Peer(0)), t_.Peer(1));
  TransportClock& clock = GetTransportClock();
  const uint8_t running = clock.running;
  clock.running = 0;
  EXPECT_EQ(t_.NextActivePeer(nullptr), nullptr);
  clock.running = running;
}

TEST_F(PeerTableTest, ReleasedIsToldOnceAndHeldTrafficDefersEveryNotice) {
  ASSERT_EQ(t_.AcquirePeer(0, 0, Key(1)), 0);
  t_.SetPeerState(0, kSlotClosed);  // incoming traffic not held: released at once
  EXPECT_EQ(t_.SlotState(0), kSlotReleased);
  t_.SetPeerState(0, kSlotReleased);
  EXPECT_EQ(first_.released, std::vector<int32_t>{0});
  EXPECT_TRUE(second_.released.empty());  // user 1 does not hold it

  ASSERT_EQ(t_.AcquirePeer(0, 0, Key(2)), 1);
  t_.SetGlobalPeerFlag(true);
  EXPECT_TRUE(t_.Peer(1)->DiscardIncoming());
  t_.SetPeerState(1, kSlotClosed);
  t_.StepPeerConnection(1);
  EXPECT_EQ(t_.SlotState(1), kSlotClosed);
  EXPECT_EQ(first_.released.size(), 1u);
  // Connected while held: marked announced, nobody told, nor of the loss.
  Establish(1);
  t_.SetPeerState(1, kSlotDialing);
  t_.StepPeerConnection(1);
  EXPECT_EQ(t_.SlotState(1), kSlotConnected);
  EXPECT_NE(t_.Peer(1)->slot.flags & kSlotAnnounced, 0);
  t_.Peer(1)->Disconnect(DisconnectReason{2, 0, 0});
  t_.StepPeerConnection(1);
  EXPECT_TRUE(first_.connections.empty());
  t_.SetGlobalPeerFlag(false);
  EXPECT_FALSE(t_.Peer(1)->DiscardIncoming());
  t_.SetPeerState(1, kSlotClosed);
  t_.StepPeerConnection(1);
  EXPECT_EQ(first_.released, (std::vector<int32_t>{0, 1}));
}

// Failed attempts walk the dial delays; the count of delays ends them (the
// peer is given up and released), unless the peer was connected and
// persistence is on. The serving side never dials.
TEST_F(PeerTableTest, AttemptsFollowTheDelaysUntilGivenUp) {
  IntSetting restart(net_settings::StepSlotSettingA, 100000);
  net_settings::FirstRetrySchedule.Clear();
  net_settings::FirstRetrySchedule.Add(0);
  net_settings::FirstRetrySchedule.Add(50);
  t_.ReloadTimingSettings();
  const int32_t peer = t_.Connect(0, remote_);
  ASSERT_EQ(peer, 0);
  EXPECT_EQ(t_.SlotState(peer), kSlotAwaitingEndpoint);
  Step();
  EXPECT_EQ(t_.SlotState(peer), kSlotDialing);
  EXPECT_EQ(t_.PeerState(peer), kPeerConnecting);
  EXPECT_EQ(first_.asked, 0);  // a first attempt asks nobody
  const int32_t waits[] = {50, 0};  // before attempts 2 and 3
  for (int32_t wait : waits) {
    t_.Peer(peer)->Disconnect(DisconnectReason{2, 0, 0});
    Step();
    EXPECT_EQ(t_.SlotState(peer), wait ? kSlotDialDelay : kSlotDialing) << wait;
    if (wait) {
      Step(wait - 10);
      EXPECT_EQ(t_.SlotState(peer), kSlotDialDelay);
      Step(10);
    }
    EXPECT_EQ(t_.SlotState(peer), kSlotDialing) << wait;
  }
  EXPECT_GT(first_.asked, 0);
  t_.Peer(peer)->Disconnect(DisconnectReason{2, 0, 0});
  {
    LogCapture log;
    Step();
    EXPECT_TRUE(log.Contains("given up after 3"));
  }
  EXPECT_EQ(t_.SlotState(peer), kSlotReleased);
  EXPECT_EQ(first_.released, std::vector<int32_t>{peer});
  // A new request starts the released peer again.
  t_.SetPeerEndpoint(peer, remote_);
  Step();
  EXPECT_EQ(t_.SlotState(peer), kSlotDialing);

  // Once connected and persistent, redialing never runs out of delays.
  IntSetting persistent(net_settings::StepSlotSettingB, 1);
  Establish(peer);
  Step();
  ASSERT_EQ(t_.SlotState(peer), kSlotConnected);
  for (int32_t i = 0; i < 6; ++i) {
    t_.Peer(peer)->Disconnect(DisconnectReason{2, 0, 0});
    Step();
    Step();
    EXPECT_EQ(t_.SlotState(peer), kSlotRedialing) << i;
    EXPECT_LE(t_.Peer(peer)->slot.retryIndex, 3);
  }

  // Serving: a failed attempt waits; nothing is dialed.
  t_.SetServing(true);
  t_.Peer(peer)->Disconnect(DisconnectReason{2, 0, 0});
  Step();
  Step();
  EXPECT_EQ(t_.SlotState(peer), kSlotRedialDelay);
  net_settings::FirstRetrySchedule.Clear();
}

// Nobody wants a peer after a failed attempt: it is closed and given up.
// A connected peer nobody holds is closed and freed once its sends are
// acknowledged or the close time has passed (here its accept never is).
TEST_F(PeerTableTest, UnwantedAndUnheldPeersAreClosedThenFreed) {
  first_.wants = false;
  const int32_t peer = t_.Connect(0, remote_);
  Step();
  ASSERT_EQ(t_.SlotState(peer), kSlotDialing);
  t_.Peer(peer)->Disconnect(DisconnectReason{2, 0, 0});
  Step();
  EXPECT_EQ(first_.asked, 1);
  EXPECT_EQ(t_.SlotState(peer), kSlotDialDelay);  // the close has only begun
  Step();
  EXPECT_EQ(t_.SlotState(peer), kSlotReleased);

  IntSetting closeLimit(net_settings::StepSlotSettingC, 100);
  ASSERT_EQ(HoldConnected(4), 1);
  t_.ReleaseUser(0, 1);
  Step();
  Step(90);
  EXPECT_EQ(t_.PeerState(1), kPeerConnected);
  LogCapture log;
  SetNetLogThreshold(2);  // the release is a trace
  Step(20);
  SetNetLogThreshold(3);
  EXPECT_TRUE(log.Contains("released, nobody holds it"));
  EXPECT_EQ(t_.Peer(1), nullptr);
  EXPECT_EQ(t_.SlotState(1), kSlotFree);
}

// A peer held again while its close runs starts that close afresh when it
// is let go the next time: its sends get the whole close time to drain.
TEST_F(PeerTableTest, APeerHeldAgainRestartsItsCloseWhenLetGoOnceMore) {
  IntSetting closeLimit(net_settings::StepSlotSettingC, 100);
  ASSERT_EQ(HoldConnected(4), 0);
  t_.ReleaseUser(0, 0);
  Step();  // the close begins: the accept is not acknowledged
  Step(60);
  ASSERT_EQ(t_.AcquirePeer(0, 0, Key(4)), 0);  // held again, the same record
  Step(200);
  ASSERT_EQ(t_.PeerState(0), kPeerConnected);
  t_.ReleaseUser(0, 0);
  Step();
  EXPECT_EQ(t_.PeerState(0), kPeerConnected);  // not overdue from the first close
  Step(60);
  EXPECT_NE(t_.Peer(0), nullptr);
  Step(60);
  EXPECT_EQ(t_.Peer(0), nullptr);  // its own close time has passed
  EXPECT_EQ(t_.SlotState(0), kSlotFree);
}

// Statistics describe the current connection: the announcement clears the
// meters and stamps the rings anew. A released record is acquired again
// from nothing: no endpoint, flags, announcement or holders of before.
TEST_F(PeerTableTest, AnAnnouncementRestartsTheStatisticsAndAReleasedRecordStartsAfresh) {
  ASSERT_EQ(t_.AcquirePeer(0, 0, Key(1)), 0);
  PeerRecord& p = *t_.Peer(0);
  const int32_t acquired = GetTransportTimeMs();
  EXPECT_EQ(p.Meters().lossSamples.entries[0].time, acquired);
  p.Meters().sent.Add(500);
  p.Meters().lossSamples.Add(1);
  clock_.Advance(50);
  Establish(0);
  t_.SetPeerState(0, kSlotDialing);
  t_.StepPeerConnection(0);
  ASSERT_NE(p.slot.flags & kSlotAnnounced, 0);
  EXPECT_EQ(p.Meters().sent.totalValue, 0u);
  EXPECT_EQ(p.Meters().sent.totalCount, 0u);
  EXPECT_EQ(p.Meters().lossSamples.sum, 0);
  for (int32_t i = 0; i < p.Meters().lossSamples.Size(); ++i)
    EXPECT_EQ(p.Meters().lossSamples.entries[i].time, acquired + 50) << i;

  t_.SetPeerEndpoint(0, remote_);
  t_.ReleaseUser(0, 0);
  t_.ReleasePeer(0);
  EXPECT_EQ(t_.SlotState(0), kSlotFree);
  EXPECT_EQ(t_.Peer(0), nullptr);
  ASSERT_EQ(t_.AcquirePeer(1, 0, Key(2)), 0);
  EXPECT_EQ(p.userBits, 2u);
  EXPECT_TRUE(p.identity.Matches(Key(2)));
  EXPECT_TRUE(p.slot.endpoint.Empty());
  EXPECT_EQ(p.slot.flags, 0);
  EXPECT_EQ(p.slot.announcedConnectionId, -1);
  EXPECT_EQ(p.slot.closeStartedMs, 0);
  EXPECT_EQ(p.slot.state, kSlotStarting);
  EXPECT_TRUE(second_.connections.empty()) << "a new holder of a fresh record is told nothing";
}

class Datagrams : public DatagramHandler {
 public:
  void OnDatagram(const NetEndpoint&, const ControlMessage& m) override { received.emplace_back(m.data, m.data + m.length); }
  std::vector<std::vector<uint8_t>> received;
};

// What the session asks of the transport about peers, datagrams and sockets.
TEST_F(PeerTableTest, SessionQueriesSendsAndDatagrams) {
  const int32_t peer = t_.Connect(0, remote_);
  EXPECT_TRUE(t_.GetPeerEndpoint(peer).Empty());  // not dialed yet
  Step();
  EXPECT_EQ(t_.GetPeerEndpoint(peer), remote_);
  EXPECT_EQ(t_.DescribePeer(peer).View(), "dialing");
  EXPECT_EQ(t_.DescribePeer(9).View(), "free");
  t_.Peer(peer)->Disconnect(DisconnectReason{2, 0, 0});
  EXPECT_EQ(t_.GetDisconnectReason(peer).reason, 2);
  const EngineString described = t_.DescribePeer(peer);  // the state's name with the reason's
  EXPECT_NE(described.View().find(PeerSlotStateName(t_.SlotState(peer))), std::string_view::npos);
  EXPECT_NE(described.View().find(DisconnectReasonName(2)), std::string_view::npos);
  // Sends to a peer that is not under way, and broadcasts to no connected
  // peer, send nothing and still take the span over.
  uint8_t bytes[4] = {1, 2, 3, 4};
  MessageBytes m{bytes, sizeof bytes};
  {
    ResetNetLogLimits();
    LogCapture log;
    EXPECT_FALSE(t_.SendBuffer(peer, SendClass::Primary, 0, &m));
    EXPECT_EQ(m.data, nullptr);
    // The refusal names the message's type and the peer's state.
    EXPECT_TRUE(log.Contains("peer data message refused in state disconnected"));
  }
  m = MessageBytes{bytes, sizeof bytes};
  t_.Broadcast(SendClass::Unreliable, 0, &m);
  EXPECT_EQ(m.size, 0);
  Step();
  Establish(peer);
  EXPECT_EQ(t_.GetDisconnectReason(peer).reason, 0);  // under way: none
  t_.DisconnectAll(77);
  EXPECT_EQ(t_.GetDisconnectReason(peer).reason, 8);
  EXPECT_EQ(t_.GetDisconnectReason(peer).detail, 77);
  EXPECT_FALSE(t_.HasUser(0, peer));

  // A user datagram to this transport's own socket reaches the handler.
  NetEndpoint self;
  ASSERT_TRUE(t_.LocalAddress(0, &self));
  t_.SetConnectionlessSocket(0);
  Datagrams handler;
  t_.SetDatagramHandler(&handler);
  m = MessageBytes{bytes, sizeof bytes};
  EXPECT_TRUE(t_.SendDatagram(self, &m));
  Step();
  for (int32_t i = 0; i < 100 && handler.received.empty(); ++i) t_.Poll();
  ASSERT_EQ(handler.received.size(), 1u);
  EXPECT_EQ(handler.received[0], std::vector<uint8_t>(bytes, bytes + 4));
  t_.ClearDatagramHandler();

  t_.ReleaseChannel(-1);
  t_.ReleaseChannel(2);
  EXPECT_TRUE(t_.LocalAddress(0, &self));
  t_.ReleaseChannel(0);
  EXPECT_FALSE(t_.LocalAddress(0, &self));
}

// The record's own queries and requests: what each reports before and after
// a connection, and a requested disconnect acted on by the next send update.
TEST_F(PeerTableTest, RecordQueriesFollowTheConnectionAndARequestEndsItOnTheNextUpdate) {
  const int32_t peer = t_.AcquirePeer(0, 0, Key(5));
  ASSERT_GE(peer, 0);
  ASSERT_NE(t_.Peer(peer), nullptr);
  PeerRecord& p = *t_.Peer(peer);
  ASSERT_LT(p.ConnectionState(), kPeerConnecting);
  EXPECT_EQ(p.GetActivity(0), 0);
  EXPECT_EQ(p.PrimaryFreeBytes(), 0);
  std::vector<NetEndpoint> listed{remote_};
  EXPECT_FALSE(p.GetEndpoints(&listed));
  EXPECT_EQ(listed.size(), 1u);  // untouched
  p.RequestDisconnect();  // nothing to end yet: ignored
  EXPECT_EQ(p.PrimaryMaxBytes(), 128u * 2048u);

  Establish(peer);
  ASSERT_EQ(p.ConnectionState(), kPeerConnected);
  EXPECT_NE(p.GetActivity(2), 0);
  // The accept message holds the first fragment of the window.
  EXPECT_EQ(p.PrimaryFreeBytes(), 128 * 2047);

  if ((p.TagMode() & 3) == 0) {
    p.SetTagMode(2);
    EXPECT_EQ(p.TagMode(), 2);
  }
  const uint8_t mode = p.TagMode();
  p.SetTagMode(1);
  EXPECT_EQ(p.TagMode(), mode);  // kept once set

  const NetEndpoint other = NetEndpoint::FromText("udp://127.0.0.1:40012");
  const NetEndpoint both[2] = {other, remote_};
  p.SetEndpoints(&remote_, 1);
  EXPECT_EQ(p.EndpointCount(), 1);
  p.SetEndpoints(both, 2);
  EXPECT_EQ(p.EndpointCount(), 2);
  EXPECT_TRUE(p.HasEndpoint(other));
  ASSERT_TRUE(p.GetEndpoints(&listed));
  EXPECT_EQ(listed, (std::vector<NetEndpoint>{other, remote_}));
  p.SetEndpoints(&other, 1);
  EXPECT_EQ(p.EndpointCount(), 1);
  EXPECT_FALSE(p.HasEndpoint(remote_));

  p.RequestDisconnect();
  EXPECT_EQ(p.ConnectionState(), kPeerConnected);
  Step();
  EXPECT_EQ(p.ConnectionState(), kPeerDisconnected);
  EXPECT_EQ(p.GetDisconnectReason().reason, 6);
  ASSERT_TRUE(p.GetEndpoints(&listed));  // a disconnected record still lists them
  EXPECT_EQ(listed, std::vector<NetEndpoint>{other});
}

// A peer with more unreliable data than the update's packet budget: the
// update keeps each packet's sizes, and the budget's issue report lists them.
TEST_F(PeerTableTest, AnUpdateKeepsItsPacketSizesAndAnExhaustedBudgetListsThem) {
  IntSetting interval{net_settings::IssueReportInterval, 0};
  GetPeerEventTable().Clear();  // no report of an earlier test held back
  IntSetting keepAlive{net_settings::KeepAliveInterval, 1000000};
  const int32_t peer = t_.AcquirePeer(0, 0, Key(6));
  ASSERT_GE(peer, 0);
  PeerRecord& p = *t_.Peer(peer);
  Establish(peer);
  ASSERT_EQ(p.ConnectionState(), kPeerConnected);
  std::vector<uint8_t> data(1000, 7);
  for (int32_t i = 0; i < 6; ++i) {  // one message per packet
    MessageBytes m{data.data(), 1000};
    ASSERT_TRUE(p.SendUnreliable(i, p.TagMode(), &m));
  }
  LogCapture log;
  EXPECT_TRUE(p.SendUpdate());
  ASSERT_EQ(p.UpdatePacketCount(), 4);
  EXPECT_EQ(p.UpdatePacketSizes(4), nullptr);
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t* z = p.UpdatePacketSizes(i);
    EXPECT_GE(z[3], 1000) << i;      // the message
    EXPECT_GE(z[0], z[3] + z[1]) << i;  // the payload holds the sections
  }
  EXPECT_TRUE(log.Contains("packet budget of the update used"));
  size_t listed = 0;
  for (const LogEntry& e : log.Entries()) listed += e.text.find("of the update:") != std::string::npos;
  EXPECT_EQ(listed, 4u);

  // The next update, with nothing queued, starts its own list.
  p.SendUpdate();
  EXPECT_LE(p.UpdatePacketCount(), 1);
}

// Lines of the log that tell of a queued control message of the type.
size_t QueuedLines(const LogCapture& log, const std::string& type) {
  size_t n = 0;
  for (const LogEntry& e : log.Entries()) n += e.text.find("(" + type + ") queued") != std::string::npos;
  return n;
}

// An outgoing record repeats its connect request at the retry interval up
// to the attempt limit and gives up at the connect timeout (reason 2); with
// timeouts off it goes on past both.
TEST_F(PeerTableTest, ConnectRequestsRepeatUntilTheirLimitsUnlessTimeoutsAreOff) {
  IntSetting retry{net_settings::ConnectRetryInterval, 10};
  IntSetting attempts{net_settings::ConnectAttemptLimit, 3};
  IntSetting timeout{net_settings::ConnectTimeout, 100};
  struct Case {
    bool noTimeouts;
    size_t requests;
    int32_t state;
  };
  const uint32_t before = NetLogThreshold();
  for (const Case c : {Case{false, 3, kPeerDisconnected}, Case{true, 13, kPeerConnecting}}) {
    nettest::BoolSetting off{net_settings::NoTimeouts, c.noTimeouts};
    const int32_t peer = t_.AcquirePeer(0, 0, Key(c.noTimeouts ? 11 : 10));
    ASSERT_GE(peer, 0);
    PeerRecord& p = *t_.Peer(peer);
    SetNetLogThreshold(1);
    LogCapture log;
    p.Start(&remote_, 1, true, peer);  // the first request goes at once
    for (int32_t ms = 5; ms <= 125; ms += 5) {
      clock_.Advance(5);
      p.SendUpdate();
    }
    SetNetLogThreshold(before);
    EXPECT_EQ(QueuedLines(log, "connect request"), c.requests) << c.noTimeouts;
    EXPECT_EQ(p.ConnectionState(), c.state) << c.noTimeouts;
    if (c.state == kPeerDisconnected) {
      EXPECT_EQ(p.GetDisconnectReason().reason, 2);
    }
    p.Close();
  }
}

// An accept is taken once, while connecting; an accepted record that hears
// nothing more gives up at the accept timeout (reason 5). Only a connected
// record tells the other side it goes, and not when it was replaced (4).
TEST_F(PeerTableTest, AcceptsAndDisconnectsFollowTheConnectionState) {
  IntSetting acceptTimeout{net_settings::AcceptTimeout, 50};
  const int32_t peer = t_.AcquirePeer(0, 0, Key(12));
  ASSERT_GE(peer, 0);
  PeerRecord& p = *t_.Peer(peer);
  LogCapture log;
  p.OnAccepted(7, 1);  // not connecting: ignored
  EXPECT_EQ(p.ConnectionState(), kPeerOpened);
  p.Start(&remote_, 1, false, peer);
  p.OnAccepted(7, 1);
  ASSERT_EQ(p.ConnectionState(), kPeerAccepted);
  EXPECT_EQ(p.RemoteIndex(), 7);
  p.OnAccepted(8, 1);
  EXPECT_EQ(p.RemoteIndex(), 7);
  clock_.Advance(40);
  p.SendUpdate();
  EXPECT_EQ(p.ConnectionState(), kPeerAccepted);
  clock_.Advance(20);
  p.SendUpdate();
  EXPECT_EQ(p.ConnectionState(), kPeerDisconnected);
  EXPECT_EQ(p.GetDisconnectReason().reason, 5);

  const uint32_t before = NetLogThreshold();
  for (const int32_t reason : {4, 1}) {
    Establish(peer);
    ASSERT_EQ(p.ConnectionState(), kPeerConnected);
    SetNetLogThreshold(1);
    LogCapture notices;
    EXPECT_EQ(p.Disconnect(DisconnectReason{reason, 0, 0}), kPeerConnected);
    EXPECT_EQ(p.Disconnect(DisconnectReason{9, 0, 0}), kPeerDisconnected);  // already ended: kept
    SetNetLogThreshold(before);
    EXPECT_EQ(QueuedLines(notices, "disconnect notice"), reason == 4 ? 0u : 1u) << reason;
    EXPECT_EQ(p.GetDisconnectReason().reason, reason);
    EXPECT_EQ(p.PeerIndex(), -1);
  }
}

// An update sends as many packets as the primary channel's fragments need,
// but a single one for the secondary channel's.
TEST_F(PeerTableTest, TheSecondaryChannelAloneGetsOnePacketPerUpdate) {
  IntSetting keepAlive{net_settings::KeepAliveInterval, 1000000};
  struct Case {
    bool secondary;
    int32_t packets;
  };
  for (const Case c : {Case{false, 2}, Case{true, 1}}) {
    const int32_t peer = t_.AcquirePeer(0, 0, Key(c.secondary ? 14 : 13));
    ASSERT_GE(peer, 0);
    PeerRecord& p = *t_.Peer(peer);
    Establish(peer);
    p.Sections().primary->Establish();  // as the other side's accept would
    p.SendUpdate();  // the accept goes out first
    std::vector<uint8_t> data(2000, 3);  // 16 fragments: more than one packet holds
    MessageBytes m{data.data(), 2000};
    ASSERT_TRUE(c.secondary ? p.SendSecondary(1, p.TagMode(), &m) : p.SendPrimary(1, p.TagMode(), &m));
    const int32_t before = p.PacketsSent();
    EXPECT_TRUE(p.SendUpdate());
    EXPECT_EQ(p.PacketsSent() - before, c.packets) << c.secondary;
    p.Close();
  }
}

// With level 2 let through, each packet a record sends or is handed is
// traced with its sizes.
TEST_F(PeerTableTest, EachPacketIsTracedBothWays) {
  const int32_t peer = t_.AcquirePeer(0, 0, Key(9));
  ASSERT_GE(peer, 0);
  PeerRecord& p = *t_.Peer(peer);
  Establish(peer);
  std::vector<uint8_t> data(10, 1);
  MessageBytes m{data.data(), 10};
  ASSERT_TRUE(p.SendUnreliable(1, p.TagMode(), &m));
  const uint32_t before = NetLogThreshold();
  SetNetLogThreshold(2);
  LogCapture log;
  const bool sent = p.SendUpdate();
  const std::vector<uint8_t> nothing;
  BitReader r = nettest::ReaderOver(nothing, p.TagMode());
  p.ReceivePacket(&r, 28, 0);
  SetNetLogThreshold(before);
  ASSERT_TRUE(sent);
  const std::string name = p.Name().CStr();
  size_t out = 0;
  for (const LogEntry& e : log.Entries())
    out += e.text.find(name + ": packet ") != std::string::npos && e.text.find(" on the wire") != std::string::npos;
  EXPECT_EQ(out, static_cast<size_t>(p.PacketsSent()));
  EXPECT_TRUE(log.Contains(name + ": packet of 28 bytes received"));
}

// Unreadable packets are counted; once more than the limit came before one,
// it ends the connection.
TEST_F(PeerTableTest, UnreadablePacketsPastTheLimitEndTheConnection) {
  IntSetting badLimit{net_settings::BadPacketLimit, 2};
  const int32_t peer = t_.AcquirePeer(0, 0, Key(8));
  ASSERT_GE(peer, 0);
  PeerRecord& p = *t_.Peer(peer);
  Establish(peer);
  ASSERT_EQ(p.ConnectionState(), kPeerConnected);
  LogCapture log;
  const std::vector<uint8_t> nothing;
  for (int32_t n = 1; n <= 4; ++n) {
    BitReader r = nettest::ReaderOver(nothing, p.TagMode());
    p.ReceivePacket(&r, 28, 0);
    EXPECT_EQ(p.BadPackets(), n);
    EXPECT_EQ(p.ConnectionState(), n <= 3 ? kPeerConnected : kPeerDisconnected) << n;
  }
  EXPECT_EQ(p.GetDisconnectReason().reason, 16);
  EXPECT_TRUE(log.Contains("unreadable packets past the limit of 2"));
}

}  // namespace
}  // namespace engine
