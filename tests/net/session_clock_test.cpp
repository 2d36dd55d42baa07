// The network clock in a running session: nothing steps it but the session
// manager's own frame callbacks, which the frame runs (the connection step
// at the frame's begin, the manager's frame update after the activations).
// A host replicates one entity to a client whose connections are the
// session manager's; the client's entity completes only when updates carry
// real times.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>

#include "core/jobs/frame_tick.h"
#include "net/replication/entity_replicator.h"
#include "net/session/connection_manager.h"
#include "net/session/session_manager.h"
#include "net/session/transport_bridge.h"
#include "net/transport/loopback_check.h"
#include "net/transport/transport.h"
#include "net/transport/transport_clock.h"
#include "tests/net/lossy_relay.h"
#include "tests/net/net_test_support.h"

namespace engine {
namespace {

using nettest::ManualClock;
using nettest::Replicator;

constexpr FieldKey kValueKey = FieldKey::Make(0x7c11u);

struct Thing {
  float value = 0;
};

class ThingSerializer : public EntitySerializer {
 public:
  bool WriteCreation(EntityReplicator*, EntityHandle, void*, BitWriter*) override { return true; }
  void* ReadCreation(EntityReplicator* replicator, EntityHandle entity, BitReader*) override {
    void* present = replicator->GetEntityObject(entity);
    return present != nullptr ? present : &copies.emplace_back();
  }
  void OnEntityComplete(EntityReplicator*, EntityHandle, void*) override { ++completed; }
  bool WriteField(EntityReplicator*, EntityHandle, void* object, int32_t, BitWriter* w) override {
    return w->WriteFloat(kValueKey, 32, static_cast<Thing*>(object)->value);
  }
  void OnFieldDelivery(EntityReplicator*, EntityHandle, void*, int32_t, int32_t, bool) override {}
  bool ReadField(EntityReplicator*, EntityHandle, void* object, int32_t, BitReader* r) override {
    return r->ReadFloat(kValueKey, 32, &static_cast<Thing*>(object)->value);
  }
  bool ReceiveEvent(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return false; }
  void OnEntityRemoved(EntityReplicator*, EntityHandle, void*) override {}

  std::deque<Thing> copies;
  int32_t completed = 0;
};

TypeHandle RegisterThings(EntityReplicator* replicator, ThingSerializer* serializer) {
  ReplicatedTypeDesc desc;
  desc.typeId = 0x7c10u;
  desc.fieldCount = 1;
  desc.serializer = serializer;
  desc.name = EngineString("Thing");
  return replicator->RegisterType(desc);
}

class SessionClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedClock_ = GetNetClock();
    // Whatever an earlier test left on the process-wide clock goes: from
    // here only the session moves it.
    SetNetClock(0);
    clock_.Advance(1);
    ASSERT_TRUE(hostTransport_.Startup(&hostBridge_));
    hostTransport_.SetServing(true);
    host_.Start();
    ASSERT_EQ(host_.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
    ASSERT_TRUE(host_.GetSocketAddress(&hostAddress_, 0));
    server_.Init(&host_, true);
    type_ = RegisterThings(&server_, &hostThings_);

    ASSERT_TRUE(clientTransport_.Startup(&clientBridge_));
    ASSERT_TRUE(SessionManager::CreateWith(&clientBridge_));
    // What a client replica's mode does once it runs: the session takes in
    // what its peers send.
    clientTransport_.SetGlobalPeerFlag(false);
    ConnectionManager* connections = SessionManager::GetConnectionManager();
    ASSERT_EQ(connections->OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
    client_.Init(connections, false);
    RegisterThings(&client_, &clientThings_);
    SmallList8 none;
    connection_ = connections->Connect(0, hostAddress_, none, {});
    ASSERT_NE(connection_, kInvalidConnectionHandle);
    ASSERT_EQ(client_.AddClient(connection_), 0);
  }
  void TearDown() override {
    client_.Shutdown();
    SessionManager::Destroy();
    clientTransport_.Shutdown();
    server_.Shutdown();
    host_.Stop();
    hostTransport_.Shutdown();
    SetNetClock(savedClock_);
  }
  // One frame of the program as far as the network goes: the frame's begin
  // steps the client's session, the activations' end runs the session
  // manager's frame update. The host is a plain connection manager stepped
  // by hand; nobody steps the network clock.
  void Frame() {
    ++server_.frame;
    ++client_.frame;
    FrameBeginCallbacks().Invoke();
    host_.Update();
    for (int32_t i = 0; i < kConnectionSlots; ++i) {
      const ConnectionHandle h = host_.HandleOfIndex(i);
      if (host_.IsEstablished(h) && server_.FindClient(h) < 0) server_.AddClient(h);
    }
    PostActivationCallables().Invoke();
    clock_.Advance(5);
  }

  ManualClock clock_;
  LoopbackTransportSettings settings_;
  Transport hostTransport_;
  TransportBridge hostBridge_{&hostTransport_};
  ConnectionManager host_{&hostBridge_};
  Replicator server_;
  ThingSerializer hostThings_;
  TypeHandle type_ = 0;
  NetEndpoint hostAddress_;
  Transport clientTransport_;
  TransportBridge clientBridge_{&clientTransport_};
  Replicator client_;
  ThingSerializer clientThings_;
  ConnectionHandle connection_ = kInvalidConnectionHandle;
  int32_t savedClock_ = 0;
};

TEST_F(SessionClockTest, TheSessionFrameAdvancesTheNetworkClockSoAClientEntityCompletes) {
  Thing thing{2.5f};
  ASSERT_NE(server_.CreateEntity(type_, &thing), 0u);
  int32_t previous = GetNetClock();
  for (int32_t frame = 0; frame < 400 && clientThings_.completed == 0; ++frame) {
    Frame();
    // Once per frame, to the transport time of the frame's update, and only
    // forward.
    ASSERT_EQ(GetNetClock(), GetTransportTimeMs() - 5) << "frame " << frame;
    ASSERT_GT(GetNetClock(), previous) << "frame " << frame;
    previous = GetNetClock();
  }
  ASSERT_EQ(clientThings_.copies.size(), 1u);
  EXPECT_EQ(clientThings_.completed, 1) << "received fields were stamped with a real time";
  EXPECT_EQ(clientThings_.copies.front().value, 2.5f);

  // The manager's frame update alone, twice at one transport time: the
  // clock takes that time once and stays.
  SessionManager::Instance()->FrameUpdate();
  const int32_t now = GetNetClock();
  EXPECT_EQ(now, GetTransportTimeMs());
  SessionManager::Instance()->FrameUpdate();
  EXPECT_EQ(GetNetClock(), now);
}

}  // namespace
}  // namespace engine
