#include "net/session/transport_bridge.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "net/session/connection_manager.h"
#include "net/session/host_replica_provider.h"
#include "net/session/session_trace.h"
#include "net/transport/loopback_check.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_settings.h"
#include "tests/net/net_test_support.h"

namespace engine {
namespace {

using nettest::ManualClock;

class CountingHandler : public SlotHandler {
 public:
  uint64_t Attach(ConnectionHandle) override { return ++attached; }
  bool OnMessage(ConnectionHandle, BitReader*, uint64_t) override { return ++messages, true; }
  void Detach(ConnectionHandle, uint64_t) override { ++detached; }
  int32_t attached = 0, messages = 0, detached = 0;
};

// A bridge that counts the outcomes of the unreliable messages sent
// through it.
class OutcomeBridge : public TransportBridge {
 public:
  using TransportBridge::TransportBridge;
  void OnMessageOutcome(int32_t, int32_t, bool lost) override { ++(lost ? lost_ : delivered_); }
  int32_t lost_ = 0, delivered_ = 0;
};

// A host and a client manager over two loopback transports; the transport
// clock is driven by the test, 5 ms per step.
class TransportBridgeTest : public ::testing::Test {
 protected:
  TransportBridgeTest() {
    savedWindow_ = net_settings::CreatePeerSettingC.Value();
    net_settings::CreatePeerSettingC.SetValue(1000);  // the meter window (ms)
    clock_.Advance(1);
    EXPECT_TRUE(hostTransport_.Startup(&host_));
    EXPECT_TRUE(clientTransport_.Startup(&client_));
    hostTransport_.SetServing(true);
    for (ConnectionManager* m : {&hostManager_, &clientManager_}) {
      m->Start();
      m->MessageIds().Acquire(kSessionComponentKey, 5);
    }
    SmallList8 defaults;
    defaults.FindOrAdd(kSessionComponentKey, &handler_);
    hostManager_.SetDefaultHandlers(&defaults);
    const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
    EXPECT_EQ(hostManager_.OpenSocket(any), 0);
    EXPECT_EQ(clientManager_.OpenSocket(any), 0);
    EXPECT_TRUE(hostManager_.GetSocketAddress(&hostAddress_, 0));
  }
  ~TransportBridgeTest() override {
    clientManager_.Stop();
    hostManager_.Stop();
    clientTransport_.Shutdown();
    hostTransport_.Shutdown();
    net_settings::CreatePeerSettingC.SetValue(savedWindow_);
  }
  // Steps both sides until `done` holds; false when 4,000 steps were not enough.
  template <class Done>
  bool StepUntil(Done done) {
    for (int32_t step = 0; step < 4000; ++step) {
      if (done()) return true;
      clientManager_.Update();
      hostManager_.Update();
      clock_.Advance(5);
    }
    return done();
  }
  bool HostEstablished() const { return hostManager_.SlotAt(0)->state == SlotState::Established; }

  int32_t savedWindow_ = 0;
  ManualClock clock_;
  LoopbackTransportSettings settings_;
  Transport hostTransport_, clientTransport_;
  TransportBridge host_{&hostTransport_};
  OutcomeBridge client_{&clientTransport_};
  ConnectionManager hostManager_{&host_}, clientManager_{&client_};
  CountingHandler handler_;
  NetEndpoint hostAddress_;
};

TEST_F(TransportBridgeTest, SlotsFollowTheConnectionAndMessagesReachTheHostsHandler) {
  std::vector<std::string> results;
  SmallList8 none;
  const ConnectionHandle handle = clientManager_.Connect(
      0, hostAddress_, none, [&](const EngineString& reason) { results.emplace_back(reason.View()); });
  ASSERT_NE(handle, kInvalidConnectionHandle);
  EXPECT_TRUE(clientManager_.IsConnecting(handle));
  ASSERT_TRUE(StepUntil([&] { return clientManager_.IsEstablished(handle) && HostEstablished(); }));
  EXPECT_EQ(handler_.attached, 1);

  for (int32_t i = 0; i < 3; ++i) {
    BitWriter writer;
    clientManager_.BeginMessage(handle, 0, i, &writer);
    clientManager_.SendToSlot(kNoTraceId, handle, writer, 0);
  }
  ASSERT_TRUE(StepUntil([&] { return handler_.messages == 3; }));
  // The board's records describe the connection: its state and its traffic
  // over the meter window.
  for (int32_t i = 0; i < 40; ++i) {
    clientManager_.Update();
    hostManager_.Update();
    clock_.Advance(5);
  }
  const PeerStatusRecord& status = hostManager_.PeerStatus(hostManager_.HandleOfIndex(0));
  EXPECT_EQ(status.statusText.View(), PeerStateName(kPeerConnected));
  EXPECT_GT(status.receiveRateScaled, 0);
  EXPECT_GT(status.sendRateScaled, 0);
  EXPECT_FLOAT_EQ(status.ratio, 0.0f);  // nothing lost on loopback
  PeerStatsRecord stats;
  EXPECT_TRUE(clientTransport_.GetPeerStats(0, &stats));
  EXPECT_EQ(stats.valid, 1);
  EXPECT_GE(stats.startValue, 100u);  // the timeout, at least its floor
  EXPECT_GT(stats.thirdRateScaled, 0);  // acknowledged traffic
  PeerStatsRecord unused;
  clientTransport_.GetPeerStats(9, &unused);
  EXPECT_EQ(unused.valid, 0);
  // A record filled for one peer and handed in for an unused one comes back
  // cleared, not with the first peer's figures.
  PeerStatsRecord reused = stats;
  EXPECT_FALSE(clientTransport_.GetPeerStats(9, &reused));
  EXPECT_EQ(reused.valid, 0);
  EXPECT_EQ(reused.startValue, 0u);
  EXPECT_EQ(reused.thirdRateScaled, 0);
  EXPECT_EQ(reused.addressText[0], 0);

  clientManager_.Disconnect(handle, reason_names::Stop);
  EXPECT_FALSE(clientManager_.IsEstablished(handle));
  EXPECT_EQ(clientManager_.ReasonNameOfPeer(handle).View(), reason_names::Stop);
  EXPECT_TRUE(results.empty()) << "an established connection that closes reports nothing";
  EXPECT_TRUE(StepUntil([&] { return !HostEstablished(); }));
  EXPECT_EQ(handler_.detached, 1);
}

// A packet-sink handler that always has eight bits to send and records the
// fate of each packet that carried them.
class EightBitSink : public PacketHandler {
 public:
  bool WantsToWrite(ConnectionHandle) override { return true; }
  bool WritePayload(ConnectionHandle, int32_t sequence, BitWriter* writer) override {
    written.insert(sequence);
    return writer->WriteInt32(FieldKey::Make(0x77u), 8, 0x5a);
  }
  int32_t ReadPayload(ConnectionHandle, int32_t, BitReader* reader) override {
    int32_t value = 0;
    if (!reader->ReadInt32(FieldKey::Make(0x77u), 8, &value) || value != 0x5a) return 1;
    ++read;
    return 0;
  }
  // Reports come for every packet; those that carried the bits count.
  void OnDelivery(ConnectionHandle, int32_t sequence, bool delivered, bool) override {
    if (written.erase(sequence) != 0) ++(delivered ? arrived : lost);
  }
  void OnReset(ConnectionHandle) override {}
  const char* GetName(int32_t, int32_t, int32_t) override { return "eight bits"; }
  int32_t read = 0, arrived = 0, lost = 0;
  std::set<int32_t> written;
};

// Sink data reaching a slot whose sink has no handler is read past: the
// packet's reliable messages still arrive and its sender hears the data was
// not delivered (so it comes again); once a handler is there it is taken.
// Unreliable messages of such packets are reported lost and are not taken;
// later ones arrive and are reported delivered.
// A datagram too short for its message kind fails its reader; the text that
// failure wrote leaves with the datagram, so later messages still report
// their own failures in full.
TEST_F(TransportBridgeTest, AShortDatagramLeavesNoReaderErrorText) {
  struct Host : OutOfBandSource {
    bool WriteQuery(BitWriter*) override { return true; }
    bool WriteReply(BitWriter*, const NetEndpoint&) override { return true; }
    void OnQuery(const NetEndpoint&, BitReader*) override { ++queries; }
    int32_t queries = 0;
  } source;
  OutOfBandSource* current = &source;
  HostReplicaProvider provider(&current);
  host_.SetHostProvider(&provider);
  ClearReaderErrorText();
  const uint8_t none[1] = {0};
  for (int32_t i = 0; i < 20; ++i) {
    ControlMessage message;
    message.data = none;
    message.length = 0;
    message.tagMode = 1;
    host_.OnDatagram(hostAddress_, message);
  }
  host_.ClearHostProvider();
  EXPECT_EQ(source.queries, 0);
  EXPECT_STREQ(GetReaderErrorText(), "");
}

TEST_F(TransportBridgeTest, SinkDataNoOneTakesLeavesThePacketsMessagesAndComesAgain) {
  SmallList8 none;
  const ConnectionHandle handle = clientManager_.Connect(0, hostAddress_, none, {});
  ASSERT_TRUE(StepUntil([&] { return clientManager_.IsEstablished(handle) && HostEstablished(); }));
  EightBitSink sender;
  ASSERT_EQ(clientManager_.AddPacketSink(handle, 0, &sender), 0);
  auto send = [&](int32_t count, int32_t sendClass) {
    for (int32_t i = 0; i < count; ++i) {
      BitWriter writer;
      clientManager_.BeginMessage(handle, 0, i, &writer);
      clientManager_.SendToSlot(kNoTraceId, handle, writer, sendClass);
    }
  };
  send(3, 0);
  send(2, 2);
  ASSERT_TRUE(StepUntil([&] { return handler_.messages == 3 && sender.lost >= 3 && client_.lost_ == 2; }))
      << handler_.messages << " messages, " << sender.lost << " sink payloads reported lost";
  EXPECT_EQ(sender.arrived, 0) << sender.lost;
  EXPECT_EQ(client_.delivered_, 0);
  EXPECT_TRUE(HostEstablished());

  EightBitSink receiver;
  const ConnectionHandle hostSide = hostManager_.HandleOfIndex(0);
  ASSERT_EQ(hostManager_.AddPacketSink(hostSide, 0, &receiver), 0);
  ASSERT_TRUE(StepUntil([&] { return receiver.read >= 3 && sender.arrived >= 3; }));
  EXPECT_EQ(handler_.messages, 3) << "messages of packets acknowledged as discarded are not delivered twice";
  send(2, 2);
  ASSERT_TRUE(StepUntil([&] { return client_.delivered_ == 2; }));
  EXPECT_EQ(handler_.messages, 5);
  EXPECT_EQ(client_.lost_, 2);
  hostManager_.RemovePacketSink(hostSide, 0, &receiver);
  clientManager_.RemovePacketSink(handle, 0, &sender);
}

// Every kind of sink a connection registers carries its payload: kind 0
// and both entries of kind 1 on the same packets, each read by its own
// handler on the other side, in both directions.
TEST_F(TransportBridgeTest, SinksOfBothKindsCarryTheirPayloadsSideBySide) {
  SmallList8 none;
  const ConnectionHandle handle = clientManager_.Connect(0, hostAddress_, none, {});
  ASSERT_TRUE(StepUntil([&] { return clientManager_.IsEstablished(handle) && HostEstablished(); }));
  const ConnectionHandle hostSide = hostManager_.HandleOfIndex(0);
  struct Side {
    ConnectionManager* manager;
    ConnectionHandle handle;
    EightBitSink sinks[3];
  };
  Side sides[2] = {{&clientManager_, handle, {}}, {&hostManager_, hostSide, {}}};
  for (Side& side : sides) {
    ASSERT_EQ(side.manager->AddPacketSink(side.handle, 0, &side.sinks[0]), 0);
    ASSERT_EQ(side.manager->AddPacketSink(side.handle, 1, &side.sinks[1]), 0);
    ASSERT_EQ(side.manager->AddPacketSink(side.handle, 1, &side.sinks[2]), 1);
  }
  ASSERT_TRUE(StepUntil([&] {
    for (Side& side : sides)
      for (EightBitSink& sink : side.sinks)
        if (sink.read < 3) return false;
    return true;
  }));
  // The head section hears no packet fate; the tail sections do.
  for (Side& side : sides) {
    EXPECT_GT(side.sinks[0].arrived, 0);
    EXPECT_GT(side.sinks[2].arrived, 0);
    EXPECT_EQ(side.sinks[0].lost + side.sinks[2].lost, 0);
  }
  for (Side& side : sides)
    for (int32_t k = 0; k < 3; ++k) side.manager->RemovePacketSink(side.handle, k == 0 ? 0 : 1, &side.sinks[k]);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A peer that goes silent while this side still sends to it is dropped
// once the stall times pass; with the zero defaults it never is.
TEST_F(TransportBridgeTest, ASilentPeerIsDisconnectedAsStalled) {
  SmallList8 none;
  const ConnectionHandle handle = clientManager_.Connect(0, hostAddress_, none, {});
  ASSERT_TRUE(StepUntil([&] { return clientManager_.IsEstablished(handle) && HostEstablished(); }));
  auto hostOnly = [&](int32_t steps) {
    for (int32_t i = 0; i < steps; ++i) {
      hostManager_.Update();
      clock_.Advance(5);
    }
  };
  hostOnly(100);  // 500 ms of silence, no thresholds: still there
  EXPECT_TRUE(HostEstablished());

  IntVariable* settings[] = {&net_settings::ServiceSettingA, &net_settings::ServiceSettingB,
                             &net_settings::ServiceSettingC, &net_settings::ServiceSettingD};
  const int32_t values[] = {10000, 100, 200, 300};
  int32_t saved[4];
  for (int32_t i = 0; i < 4; ++i) {
    saved[i] = settings[i]->Value();
    settings[i]->SetValue(values[i]);
  }
  hostOnly(100);
  EXPECT_FALSE(HostEstablished());
  EXPECT_EQ(host_.GetDisconnectRecord(0).code, 14);
  // The session let go of the lost peer, so the transport freed its record.
  EXPECT_EQ(hostTransport_.Peer(0), nullptr);
  for (int32_t i = 0; i < 4; ++i) settings[i]->SetValue(saved[i]);
}

// The connection layer's start (what a script's listen or connect does)
// runs each transport's network thread beside the frames; its stop ends the
// thread but leaves the sockets, so the transport's shutdown still tells the
// other side at once instead of leaving it to its no-delivery time.
TEST_F(TransportBridgeTest, TheConnectionLayersStartRunsTheNetworkThreadAndItsStopKeepsTheSockets) {
  hostManager_.PrepareTransport();
  clientManager_.PrepareTransport();
  EXPECT_TRUE(hostTransport_.ThreadRunning());
  EXPECT_TRUE(clientTransport_.ThreadRunning());
  SmallList8 none;
  const ConnectionHandle handle = clientManager_.Connect(0, hostAddress_, none, {});
  ASSERT_TRUE(StepUntil([&] { return clientManager_.IsEstablished(handle) && HostEstablished(); }));
  for (int32_t i = 0; i < 3; ++i) {
    BitWriter writer;
    clientManager_.BeginMessage(handle, 0, i, &writer);
    clientManager_.SendToSlot(kNoTraceId, handle, writer, 0);
  }
  ASSERT_TRUE(StepUntil([&] { return handler_.messages == 3; }));

  clientManager_.Stop();
  EXPECT_FALSE(clientTransport_.ThreadRunning());
  EXPECT_TRUE(clientTransport_.Sockets().Running());
  clientTransport_.Shutdown();
  for (int32_t i = 0; i < 4 && HostEstablished(); ++i) {
    hostManager_.Update();
    clock_.Advance(5);
  }
  EXPECT_FALSE(HostEstablished()) << "the client's shutdown notice reached the host";
  clientManager_.Start();  // the fixture stops it again
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// User bits: bit 0 is the session's sink and is held by every acquired
// peer; other bits come and go; a bit above 4 is refused.
TEST_F(TransportBridgeTest, UserBitsNameWhoHoldsAPeer) {
  SmallList8 none;
  const ConnectionHandle handle = clientManager_.Connect(0, hostAddress_, none, {});
  ASSERT_TRUE(StepUntil([&] { return clientManager_.IsEstablished(handle) && HostEstablished(); }));
  EXPECT_EQ(hostTransport_.User(0), &host_);
  EXPECT_TRUE(hostTransport_.HasUser(0, 0));
  EXPECT_FALSE(hostTransport_.HasUser(2, 0));
  EXPECT_EQ(hostTransport_.SetUser(5, &host_), -1);
  EXPECT_EQ(hostTransport_.SetUser(2, &host_), 2);
  EXPECT_EQ(hostTransport_.User(2), &host_);

  ASSERT_NE(hostTransport_.Peer(0), nullptr);
  const PeerIdentity identity = hostTransport_.Peer(0)->identity;
  ASSERT_TRUE(identity.set);
  EXPECT_EQ(hostTransport_.FindPeerByIdentity(0, identity), 0);
  EXPECT_EQ(hostTransport_.FindPeerByIdentity(2, identity), -1);  // nobody holds bit 2
  EXPECT_EQ(hostTransport_.FindPeerByIdentity(0, PeerIdentity{}), -1);  // an unset identity never matches
  hostTransport_.ReleaseUser(0, 0);
  EXPECT_FALSE(hostTransport_.HasUser(0, 0));
  EXPECT_EQ(hostTransport_.FindPeerByIdentity(0, identity), -1);
}

// The session's questions about a peer go to the transport's record: its
// tag mode (what the peer's packets set) and its first endpoint.
TEST_F(TransportBridgeTest, ThePeersTagModeIsTheRecords) {
  SmallList8 none;
  const ConnectionHandle handle = clientManager_.Connect(0, hostAddress_, none, {});
  ASSERT_TRUE(StepUntil([&] { return clientManager_.IsEstablished(handle) && HostEstablished(); }));
  PeerRecord* record = hostTransport_.Peer(0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(ConfiguredTagMode(), 0);
  record->SetTagMode(2);  // as a peer's tagged packets set it
  uint8_t mode = 0;
  hostManager_.GetPeerFlagByte(&mode, 0);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(host_.GetPeerFlagByte(0), 2);
}

TEST_F(TransportBridgeTest, ThePeersEndpointIsTheRecordsFirstOrEmpty) {
  SmallList8 none;
  const ConnectionHandle handle = clientManager_.Connect(0, hostAddress_, none, {});
  ASSERT_TRUE(StepUntil([&] { return clientManager_.IsEstablished(handle) && HostEstablished(); }));
  PeerRecord* record = hostTransport_.Peer(0);
  ASSERT_NE(record, nullptr);
  ASSERT_GT(record->EndpointCount(), 0);
  NetEndpoint endpoint = hostAddress_;
  host_.CopyPeerEndpoint(0, &endpoint);
  EXPECT_TRUE(endpoint == record->Endpoints()[0]);
  endpoint = hostAddress_;
  host_.CopyPeerEndpoint(5, &endpoint);  // no record there
  EXPECT_TRUE(endpoint.Empty());
}

// A message the session traces keeps its id through the transport, so its
// trace lines and those of the packets that carry it name the same message;
// one it does not trace is not traced there either.
TEST_F(TransportBridgeTest, TheSessionsMessageIdIsTheTransportsForItsTrace) {
  SmallList8 none;
  const ConnectionHandle handle = clientManager_.Connect(0, hostAddress_, none, {});
  ASSERT_TRUE(StepUntil([&] { return clientManager_.IsEstablished(handle) && HostEstablished(); }));
  const uint32_t before = NetLogThreshold();
  SetNetLogThreshold(1);
  {
    LogCapture log;
    BitWriter writer;
    clientManager_.BeginMessage(handle, 0, 0, &writer);
    clientManager_.SendToSlot(4242, handle, writer, 0);
    EXPECT_TRUE(log.Contains("message 4242 to peer 0 on the primary channel"));
  }
  {
    LogCapture log;
    BitWriter writer;
    clientManager_.BeginMessage(handle, 0, 2, &writer);
    clientManager_.SendOrBroadcast(4343, true, 0, handle, writer);
    EXPECT_TRUE(log.Contains("message 4343 to peer 0 on the primary channel"));
  }
  {
    LogCapture log;
    BitWriter writer;
    clientManager_.BeginMessage(handle, 0, 1, &writer);
    clientManager_.SendToSlot(kNoTraceId, handle, writer, 0);
    EXPECT_FALSE(log.Contains("to peer 0 on the primary channel"));
  }
  SetNetLogThreshold(before);
  ASSERT_TRUE(StepUntil([&] { return handler_.messages == 3; }));
}

// The socket the session uses is the one the connectionless messages leave on.
TEST_F(TransportBridgeTest, TheSocketInUseCarriesTheConnectionlessMessages) {
  EXPECT_EQ(hostTransport_.Connectionless().Socket(), 0);
  hostManager_.UseSocket(1);
  EXPECT_EQ(hostTransport_.Connectionless().Socket(), 1);
  hostManager_.UseSocket(-1);
  EXPECT_EQ(hostTransport_.Connectionless().Socket(), -1);
}

}  // namespace
}  // namespace engine
