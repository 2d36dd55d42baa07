// A host and a client replicating script objects over UDP on 127.0.0.1,
// through a relay that drops every twentieth datagram in each direction
// (5% loss): creations, changes and removals all arrive.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/replication/script_object_serializer.h"
#include "net/session/connection_manager.h"
#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/session/transport_bridge.h"
#include "net/transport/loopback_check.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"
#include "tests/net/lossy_relay.h"
#include "tests/net/net_test_support.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using nettest::LossyRelay;
using nettest::ManualClock;
using nettest::NullHandler;
using nettest::Replicator;
using platform::FieldMember;


class ReplicationLoopbackTest : public testing_support::ScriptFixture {
 protected:
  // Builds both ends in one process. The relay needs the host's port, so it is made after the
  // host's socket is open, and the client later connects to the relay instead of the host.
  ReplicationLoopbackTest() {
    clock_.Advance(1);
    EXPECT_TRUE(hostTransport_.Startup(&hostBridge_));
    EXPECT_TRUE(clientTransport_.Startup(&clientBridge_));
    hostTransport_.SetServing(true);
    for (ConnectionManager* m : {&hostManager_, &clientManager_}) {
      m->Start();
      m->MessageIds().Acquire(kSessionComponentKey, 5);
    }
    SmallList8 defaults;
    // Default handlers are set on the host alone, as it is the end that accepts connections.
    defaults.FindOrAdd(kSessionComponentKey, &handler_);
    hostManager_.SetDefaultHandlers(&defaults);
    const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
    EXPECT_EQ(hostManager_.OpenSocket(any), 0);
    EXPECT_EQ(clientManager_.OpenSocket(any), 0);
    NetEndpoint hostAddress;
    EXPECT_TRUE(hostManager_.GetSocketAddress(&hostAddress, 0));
    relay_ = std::make_unique<LossyRelay>(hostAddress.firstPort);

    // Both classes live in the same script runtime, so they need different names. The alias
    // "Thing" is what they have in common and what lets the two registries pair them.
    hostClass_ = Declare("HostThing", "Thing");
    peerClass_ = Declare("Thing", "Thing");
    hostRegistry_.SetReferenceCodecs(ScriptObjectSerializer::ReferenceCodecs());
    peerRegistry_.SetReferenceCodecs(ScriptObjectSerializer::ReferenceCodecs());
    hostRegistry_.RegisterHostClass(ClassOrObjectRef::FromClass(hostClass_));
    peerRegistry_.RegisterPeerClass(ClassOrObjectRef::FromClass(peerClass_));
    // The tables are matched by hand, with no exchange over the wire: the host checks the client's
    // pairs, then the client applies the host's records. This comes before the classes are
    // enumerated into the serializers, since the client enumerates the map that this step fills.
    EXPECT_TRUE(hostRegistry_.VerifyPeerClassTable(peerRegistry_.PeerClassPairs()));
    peerRegistry_.ApplyHostClassTable(hostRegistry_.HostRecords());
    server_.Init(&hostManager_, true);
    client_.Init(&clientManager_, false);
    hostRegistry_.EnumerateClasses(&serverObjects_);
    peerRegistry_.EnumerateHostClassMap(&clientObjects_);
  }
  ~ReplicationLoopbackTest() override {
    server_.Shutdown();
    client_.Shutdown();
    clientManager_.Stop();
    hostManager_.Stop();
    clientTransport_.Shutdown();
    hostTransport_.Shutdown();
    // Value serializers are registered by name outside this fixture, so they are removed here and
    // do not stay behind for a later test that declares the same names.
    UnregisterValueSerializer(NameHash("HostThing"));
    UnregisterValueSerializer(NameHash("Thing"));
  }
  // "health" is the first member added, so it is member 0. Health, SetHealth and MarkChanged all
  // rely on that index.
  ClassRef Declare(std::string_view name, std::string_view alias) {
    ClassLayout* layout = nullptr;
    ClassRef made = Class(name, &layout);
    layout->AddAttribute(net_attributes::AliasA, {ScriptValue::FromString(alias)});
    layout->AddMember("health", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
    return made;
  }
  // Runs up to 4000 steps, or 20000 ms on the manual clock, and asks before the first one, so a
  // condition that already holds costs nothing.
  template <class Done>
  bool StepUntil(Done done) {
    for (int32_t step = 0; step < 4000; ++step) {
      if (done()) return true;
      ++server_.frame;
      ++client_.frame;
      clientManager_.Update();
      // Pumped after each end's Update: here the client's datagrams reach the host within this
      // step, and the second pump carries the host's answers, which the client reads in the next
      // step.
      relay_->Pump();
      hostManager_.Update();
      relay_->Pump();
      // The host takes each established connection as a replication client.
      for (int32_t i = 0; i < kConnectionSlots; ++i) {
        const ConnectionHandle h = hostManager_.HandleOfIndex(i);
        if (hostManager_.IsEstablished(h) && server_.FindClient(h) < 0) server_.AddClient(h);
      }
      clock_.Advance(5);
      UpdateNetClock();  // the replicator's clock, as the session frame keeps it
    }
    return done();
  }
  int32_t Health(const ScriptRef& object) {
    ScriptValue value;
    FieldPath path;
    path.Push(0);
    ResolveFieldPath(object, path, &value);
    return value.AsInt();
  }
  // Writing the member does not by itself tell the replicator anything; MarkChanged reports the
  // change. The test also calls this for an object it has not replicated yet, to give it its first
  // value.
  void SetHealth(const ScriptRef& object, int32_t health) {
    FieldPath path;
    path.Push(0);
    AssignFieldPath(object, path, ScriptValue::FromInt(health));
    serverObjects_.MarkChanged(object.Get(), 0);
  }
  // Client copies whose health matches `expected` by position order.
  bool ClientHas(const std::vector<int32_t>& expected) {
    // The counts are compared first, so an object that should have been removed fails the check
    // even when the other values match.
    if (client_.EntityCount() != static_cast<int32_t>(expected.size())) return false;
    std::vector<int32_t> seen;
    for (int32_t p = 0; p < client_.EntityCount(); ++p) {
      auto* entity = static_cast<ScriptEntity*>(client_.EntityAtPosition(p).object);
      // One entity without an object or not yet complete fails the whole check, so no half-read
      // state passes.
      if (entity == nullptr || !entity->complete) return false;
      seen.push_back(Health(entity->object));
    }
    // Positions need not follow the order in which the host made the objects, so both lists are
    // sorted: {100, 1} and {1, 100} count as equal.
    std::sort(seen.begin(), seen.end());
    std::vector<int32_t> wanted = expected;
    std::sort(wanted.begin(), wanted.end());
    return seen == wanted;
  }

  ManualClock clock_;
  LoopbackTransportSettings settings_;
  Transport hostTransport_, clientTransport_;
  TransportBridge hostBridge_{&hostTransport_}, clientBridge_{&clientTransport_};
  ConnectionManager hostManager_{&hostBridge_}, clientManager_{&clientBridge_};
  NullHandler handler_;
  std::unique_ptr<LossyRelay> relay_;
  ClassRef hostClass_;
  ClassRef peerClass_;
  NetClassRegistry hostRegistry_;
  NetClassRegistry peerRegistry_;
  // The replicators and registries come before the serializers, which hold pointers to them.
  Replicator server_;
  Replicator client_;
  ScriptObjectSerializer serverObjects_{&server_, &hostRegistry_};
  ScriptObjectSerializer clientObjects_{&client_, &peerRegistry_};
};

TEST_F(ReplicationLoopbackTest, EveryCreationChangeAndRemovalArrivesAtFivePercentLoss) {
  SmallList8 none;
  const NetEndpoint relayAddress = NetEndpoint::FromText("udp://127.0.0.1:" + std::to_string(relay_->port));
  const ConnectionHandle handle = clientManager_.Connect(0, relayAddress, none, [](const EngineString&) {});
  ASSERT_NE(handle, kInvalidConnectionHandle);
  // Attached before the host can send, so no update finds it missing.
  ASSERT_EQ(client_.AddClient(handle), 0);
  ASSERT_TRUE(StepUntil([&] { return clientManager_.IsEstablished(handle) && server_.ConnectedMask() != 0; }));

  std::vector<ScriptRef> objects;
  std::vector<int32_t> health;
  // Object i starts with health i, so all 40 values differ and a creation that was lost or mixed
  // up shows.
  for (int32_t i = 0; i < 40; ++i) {
    objects.push_back(Object(hostClass_));
    SetHealth(objects.back(), i);
    health.push_back(i);
    ASSERT_NE(serverObjects_.Replicate(objects.back().Get()), 0u);
  }
  ASSERT_TRUE(StepUntil([&] { return ClientHas(health); })) << "created";

  for (int32_t round = 0; round < 60; ++round) {
    // Adds 100 to every third object from `round` on: round 0 changes objects 0, 3, 6 up to 39,
    // and round 1 changes 1, 4, 7 up to 37.
    for (int32_t i = round; i < 40; i += 3) {
      health[static_cast<size_t>(i)] += 100;
      SetHealth(objects[static_cast<size_t>(i)], health[static_cast<size_t>(i)]);
    }
    // Each round waits until the client holds exactly the latest values, so a change lost in one
    // round cannot be hidden by a later one.
    ASSERT_TRUE(StepUntil([&] { return ClientHas(health); })) << "changed, round " << round;
  }

  for (int32_t i = 0; i < 10; ++i) serverObjects_.Remove(objects[static_cast<size_t>(i)].Get());
  // The first ten expected values go along with the first ten objects, which keeps the two lists
  // in step.
  health.erase(health.begin(), health.begin() + 10);
  // Both ends must come down to 30: the client's copies through ClientHas and the host's own
  // entities through its count.
  ASSERT_TRUE(StepUntil([&] { return ClientHas(health) && server_.EntityCount() == 30; })) << "removed";
  // Shows that the loss really took place. With one datagram in twenty dropped, 5 drops mean that
  // at least 100 datagrams went through the relay.
  EXPECT_GE(relay_->dropped, 5) << relay_->received << " datagrams relayed";
}

}  // namespace
}  // namespace engine
