// The replica core's script-object serializer: made with the core, handed
// the registry's classes when the host publishes them and the host's
// classes with the Welcome, its event sink told of peers, and the client's
// peer time read through it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/replication/entity_replicator.h"
#include "net/replication/replica_event_sink.h"
#include "net/replication/replicated_values.h"
#include "net/replication/script_object_serializer.h"
#include "net/replication/timed_fields.h"
#include "net/session/class_registry.h"
#include "net/session/class_tables.h"
#include "net/session/path_text.h"
#include "net/session/replica_core.h"
#include "net/session/session_objects.h"
#include "net/session/session_settings.h"
#include "net/support/class_table_channel.h"
#include "net/transport/transport_clock.h"
#include "tests/net/script_fixture.h"
#include "tests/net/session_pair.h"

namespace engine {
namespace {

using platform::FieldMember;
using session_settings::RegistryHostMode;
using testing_support::SessionPair;

// Wraps one string as the argument list that AddAttribute takes.
std::vector<ScriptValue> Text(std::string_view t) { return {ScriptValue::FromString(t)}; }

// Records the peer operations; answers a fixed time for the id it was
// last given.
class PeerSink : public ReplicaEventSink {
 public:
  explicit PeerSink(std::vector<std::string>* log) : log_(log) {}
  void SetLocalConnection(ReplicaSinkId id) override {
    log_->push_back("known " + std::to_string(id.kind) + ":" + std::to_string(id.value));
    known_ = id.value;
  }
  void OnConnectionGone(ReplicaSinkId id) override {
    log_->push_back("gone " + std::to_string(id.kind) + ":" + std::to_string(id.value));
  }
  // An unset `known_` is 0 and never matches, so the sink answers 0 before it has been given an
  // id. OnConnectionGone leaves `known_` as it is.
  uint32_t PeerTime(ReplicaSinkId id) const override { return known_ != 0 && id.value == known_ ? 250u : 0u; }

 private:
  std::vector<std::string>* log_;
  uint32_t known_ = 0;
};

class ReplicaSerializerTest : public testing_support::ScriptFixture {
 protected:
  ReplicaSerializerTest() {
    RegistryHostMode.SetValue(true);
    registry = NetClassRegistry::Create();
    ClassLayout* layout = nullptr;
    crate = Class("Crate", &layout);
    layout->AddMember("speed", FieldMember, ScriptType::Float()).AddAttribute(net_attributes::ReplicatedField);
    layout->AddAttribute(net_attributes::AliasA, Text("PeerCrate"));
    host.Init(Object(crate), &pair.host, true);
    client.Init(Object(crate), &pair.client, false);
    pair.client.MessageIds().Acquire(kClassTableMessageKey, ClassTableChannel::kMessageCount);
  }
  // The cores go before the channel and the registry. Some tests have already released a core by
  // then, so Release has to bear a second call. The host mode is a setting shared beyond this
  // fixture and is put back for the next test.
  ~ReplicaSerializerTest() override {
    host.Release();
    client.Release();
    ClassTableChannel::Destroy();
    NetClassRegistry::Destroy();
    RegistryHostMode.SetValue(false);
  }
  // Puts each core's handshake under the same key: the host's among the handlers for incoming
  // connections, the client's among those it connects with. Sinks and session info that should
  // take part in the join have to be set before this call.
  void Join() {
    SmallList8 defaults, outgoing;
    defaults.FindOrAdd(kHandshakeKey, &host.Handshake());
    outgoing.FindOrAdd(kHandshakeKey, &client.Handshake());
    pair.Connect(&defaults, outgoing);
    pair.Pump();
  }

  NetClassRegistry* registry = nullptr;
  SessionPair pair;
  ClassRef crate;
  ReplicaCore host;
  ReplicaCore client;
};

TEST_F(ReplicaSerializerTest, EachCoreKeepsASerializerWithTheSinkOfItsModeUntilReleased) {
  ASSERT_NE(host.Serializer(), nullptr);
  ASSERT_NE(client.Serializer(), nullptr);
  // The host has a sink too, only not the client's kind.
  EXPECT_EQ(dynamic_cast<ClientEventSink*>(host.Serializer()->EventSink()), nullptr);
  EXPECT_NE(host.Serializer()->EventSink(), nullptr);
  EXPECT_NE(dynamic_cast<ClientEventSink*>(client.Serializer()->EventSink()), nullptr);
  host.Release();
  EXPECT_EQ(host.Serializer(), nullptr);
  EXPECT_EQ(host.TimeBase(), 0u);
}

// The sink of each core subscribes received entities' timed values to the
// core's own registry, owned by their creator, until the core is released.
TEST_F(ReplicaSerializerTest, EachSinkKeepsItsEntitiesTimedValuesInTheCoresRegistry) {
  // These flags are locals while the cores belong to the fixture and outlive the test body, so
  // both cores are released below, and each flag is checked to have lost its owner.
  ReceivedFlag received;
  SentFlag sent;
  ASSERT_NE(client.ClockedFields(), nullptr);
  ASSERT_NE(host.PeerFields(), nullptr);
  ReplicaEventSink* clientSink = client.Serializer()->EventSink();
  ReplicaEventSink* hostSink = host.Serializer()->EventSink();
  EXPECT_EQ(clientSink->FieldRegistry(), client.FieldRegistry());
  EXPECT_EQ(hostSink->FieldRegistry(), host.FieldRegistry());
  clientSink->ScheduleField({1, 0x4005u}, 2, 50, &received);
  // The owner is named after the field was scheduled and still reaches the existing entry, whose
  // peer is checked below to be {1, 33}.
  clientSink->SetEntityOwner({1, 0x4005u}, PeerRef{1, 33});
  clientSink->ScheduleField({1, 0x4006u}, 0, 50, nullptr);  // a holder without a timeline
  hostSink->ScheduleField({1, 0x2001u}, 1, 50, &sent);
  // Two fields were scheduled but only one entry exists, because the null holder makes none.
  ASSERT_EQ(client.ClockedFields()->Entries().size(), 1u);
  const ClockedFieldRegistry::Entry& entry = client.ClockedFields()->Entries()[0];
  EXPECT_EQ(entry.objectId, 0x4005);
  EXPECT_EQ(entry.fieldIndex, 2);
  EXPECT_TRUE(SamePeerAddress(entry.peer, PeerRef{1, 33}));
  EXPECT_EQ(received.Owner(), client.FieldRegistry());
  ASSERT_EQ(host.PeerFields()->Entries().size(), 1u);
  EXPECT_EQ(sent.Owner(), host.FieldRegistry());

  // The test shares ownership of this sink, so it survives the core. Release must clear the sink's
  // registry pointer, or it would go on naming a registry that went with the core.
  std::shared_ptr<ReplicaEventSink> kept = std::make_shared<ReplicaEventSink>();
  kept->SetFieldRegistry(client.FieldRegistry());
  client.Serializer()->SetEventSink(kept);
  client.Release();
  EXPECT_EQ(received.Owner(), nullptr);
  EXPECT_EQ(kept->FieldRegistry(), nullptr) << "a sink kept past the core names no registry";
  host.Release();
  EXPECT_EQ(sent.Owner(), nullptr);
}

// A client's clock is its own connection's from the Welcome until the
// host goes, and then starts over.
TEST_F(ReplicaSerializerTest, AClientsClockFollowsItsOwnConnection) {
  ClockedFieldRegistry* clock = client.ClockedFields();
  ASSERT_NE(clock, nullptr);
  // The value 0xffffffff means that the clock has no peer of its own. It is seen here before the
  // join and again once the connection is gone.
  EXPECT_EQ(clock->OwnPeer().value, 0xffffffffu);
  Join();
  ASSERT_TRUE(client.NetPeer().Joined());
  const uint32_t own = client.NetPeer().LocalPeerId();
  EXPECT_TRUE(SamePeerAddress(clock->OwnPeer(), PeerRef{1, own}));
  // Gives the clock something to lose: the count must be 1 here for the 0 after the disconnect to
  // prove a reset.
  clock->AddSample(100);
  clock->Update();
  ASSERT_EQ(clock->SampleCount(), 1);
  // Clears the client's slot for the host, which is how these tests make the host go away without
  // a message from it.
  pair.client.SetSlotState(0, 0, 0);
  EXPECT_EQ(clock->OwnPeer().value, 0xffffffffu);
  EXPECT_EQ(clock->SampleCount(), 0);
  EXPECT_FALSE(clock->IsSynced());
}

TEST_F(ReplicaSerializerTest, PublishingMakesTheRegistrysClassesTypesOnceAndClosesIt) {
  const NetClassEntry* entry = registry->RegisterHostClass(ClassOrObjectRef::FromClass(crate));
  ASSERT_NE(entry, nullptr);
  // Registering a class with the registry makes no replicated type yet. Only publishing does, and
  // until then the lookup answers 0.
  EXPECT_EQ(host.Replicator()->FindType(entry->id), 0u);
  host.NetPeer().PublishRegistry();
  const TypeHandle type = host.Replicator()->FindType(entry->id);
  EXPECT_NE(type, 0u);
  EXPECT_TRUE(registry->Closed());
  // Published again (a second listen): the class keeps its one type.
  host.NetPeer().PublishRegistry();
  // Registering a class that already has a type hands back the existing handle instead of making a
  // second one.
  EXPECT_EQ(host.Serializer()->RegisterClassType(*entry), type);
}

TEST_F(ReplicaSerializerTest, TheSinksHearOfPeersAndThePeerTimeIsTheTimeBasePlusTheSinksTime) {
  std::vector<std::string> hostLog, clientLog;
  // The sinks are swapped in before Join so that they hear of the connections it makes.
  host.Serializer()->SetEventSink(std::make_shared<PeerSink>(&hostLog));
  client.Serializer()->SetEventSink(std::make_shared<PeerSink>(&clientLog));
  // Set before Join because the client learns its time base from the Welcome. The base lies above
  // 32 bits, so a sum cut to 32 bits would fail the checks below.
  host.SetSession({0x7'0000'0000ull, 20});
  RemoteNetObject remote;
  remote.Bind(&client);
  EXPECT_EQ(remote.GetPeerTime(), 0u);  // no Welcome: no time base, no id
  Join();
  ASSERT_TRUE(client.NetPeer().Joined());
  const uint32_t own = client.NetPeer().LocalPeerId();
  // Each log holds exactly one line. The host's sink is given the host's handle for the client,
  // the client's sink the client's own peer id.
  EXPECT_EQ(hostLog, (std::vector<std::string>{"known 1:" + std::to_string(pair.hostHandle)}));
  EXPECT_EQ(clientLog, (std::vector<std::string>{"known 1:" + std::to_string(own)}));
  EXPECT_EQ(client.TimeBase(), 0x7'0000'0000ull);
  // PeerSink answers 250 for the id it was given, so the result is the time base plus 250.
  EXPECT_EQ(remote.GetPeerTime(), 0x7'0000'0000ull + 250u);
  // The net clock is shared by the whole process, so its value is saved here and put back after
  // the check.
  const int32_t clockBefore = GetNetClock();
  SetNetClock(1234);
  EXPECT_EQ(remote.GetTime(), 0x7'0000'0000ull + 1234u);  // the same base before the clock now
  SetNetClock(clockBefore);

  pair.client.SetSlotState(0, 0, 0);
  EXPECT_EQ(clientLog.back(), "gone 1:" + std::to_string(own));
  EXPECT_EQ(client.TimeBase(), 0u);  // the session info went with the host
}

}  // namespace
}  // namespace engine
