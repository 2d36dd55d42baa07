// A host replicating plain entities to clients over loopback with the
// stack of examples/session_replication.cpp (transport, bridge, connection
// manager, replicator): clients that vanish give their replication slot
// back, creations are not starved by entities that change every frame,
// and a repeated creation makes no second object.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "engine/log_capture.h"
#include "net/replication/entity_replicator.h"
#include "net/session/connection_manager.h"
#include "net/session/transport_bridge.h"
#include "net/transport/loopback_check.h"
#include "net/transport/transport.h"
#include "net/transport/transport_clock.h"
#include "tests/net/lossy_relay.h"
#include "tests/net/net_test_support.h"

namespace engine {
namespace {

using nettest::IntSetting;
using nettest::ManualClock;
using nettest::Replicator;

constexpr FieldKey kValueKey = FieldKey::Make(0x7b11u);
constexpr FieldKey kTagKey = FieldKey::Make(0x7b12u);

struct Thing {
  float value = 0;
};

// The creation carries a byte, so a repeat that skipped it would leave the
// reader out of step.
class ThingSerializer : public EntitySerializer {
 public:
  bool WriteCreation(EntityReplicator*, EntityHandle, void*, BitWriter* w) override { return w->WriteInt32B(kTagKey, 8, 0x5a); }
  // Reads the tag before it looks for a present object, so a repeated creation consumes the same
  // bits as a first one. `reads` counts every creation with a valid tag, while `copies` grows only
  // when the replicator has no object for the entity yet. A failed read or a wrong tag returns
  // null and counts nothing.
  void* ReadCreation(EntityReplicator* replicator, EntityHandle entity, BitReader* r) override {
    uint32_t tag = 0;
    if (!r->ReadInt32B(kTagKey, 8, &tag) || tag != 0x5a) return nullptr;
    ++reads[entity];
    void* present = replicator->GetEntityObject(entity);
    return present != nullptr ? present : &copies.emplace_back();
  }
  void OnEntityComplete(EntityReplicator*, EntityHandle, void*) override {}
  bool WriteField(EntityReplicator*, EntityHandle, void* object, int32_t, BitWriter* w) override {
    return w->WriteFloat(kValueKey, 32, static_cast<Thing*>(object)->value);
  }
  void OnFieldDelivery(EntityReplicator*, EntityHandle, void*, int32_t, int32_t, bool) override {}
  bool ReadField(EntityReplicator*, EntityHandle, void* object, int32_t, BitReader* r) override {
    return r->ReadFloat(kValueKey, 32, &static_cast<Thing*>(object)->value);
  }
  bool ReceiveEvent(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return false; }
  void OnEntityRemoved(EntityReplicator*, EntityHandle, void*) override {}

  // A deque, because ReadCreation hands out pointers to its elements and emplace_back on a deque
  // leaves the earlier elements where they are. A vector would move them as it grew.
  std::deque<Thing> copies;
  std::map<EntityHandle, int32_t> reads;
};

// Host and clients both register through here, so the type id and the field count agree at both
// ends.
TypeHandle RegisterThings(EntityReplicator* replicator, ThingSerializer* serializer) {
  ReplicatedTypeDesc desc;
  desc.typeId = 0x7b10u;
  desc.fieldCount = 1;
  desc.serializer = serializer;
  desc.name = EngineString("Thing");
  return replicator->RegisterType(desc);
}

// One client: its own transport, bridge, manager and replicator.
struct ClientStack {
  // Declared in the order of use: the bridge points at the transport and the manager at the
  // bridge, so each is destroyed before the one it points at.
  Transport transport;
  TransportBridge bridge{&transport};
  ConnectionManager manager{&bridge};
  Replicator replicator;
  ThingSerializer serializer;
  ConnectionHandle connection = kInvalidConnectionHandle;
  bool alive = true;

  // Port 0 lets the system pick a free port for each client. The connection is added to the
  // replicator at once, before it is established, so the host's first update finds its client
  // there.
  bool Start(const NetEndpoint& host) {
    if (!transport.Startup(&bridge)) return false;
    manager.Start();
    if (manager.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")) != 0) return false;
    replicator.Init(&manager, false);
    RegisterThings(&replicator, &serializer);
    SmallList8 none;
    connection = manager.Connect(0, host, none, {});
    replicator.AddClient(connection);
    return connection != kInvalidConnectionHandle;
  }
  // Takes the stack down from the top. For a client marked not alive this runs only when
  // `clients_` is cleared, after the host has dropped it, so the host gets no goodbye to learn
  // from.
  ~ClientStack() {
    replicator.Shutdown();
    manager.Stop();
    transport.Shutdown();
  }
};

class ReplicationClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.Advance(1);
    ASSERT_TRUE(transport_.Startup(&bridge_));
    transport_.SetServing(true);
    manager_.Start();
    ASSERT_EQ(manager_.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
    // The socket was opened on port 0, so the port that the clients must connect to has to be read
    // back.
    ASSERT_TRUE(manager_.GetSocketAddress(&address_, 0));
    server_.Init(&manager_, true);
    type_ = RegisterThings(&server_, &serializer_);
  }
  // The clients go first, while the host's transport is still up.
  void TearDown() override {
    clients_.clear();
    server_.Shutdown();
    manager_.Stop();
    transport_.Shutdown();
  }
  ClientStack& AddClient() {
    clients_.push_back(std::make_unique<ClientStack>());
    EXPECT_TRUE(clients_.back()->Start(address_));
    return *clients_.back();
  }
  // One frame for everybody, 5 ms on the manual clock. A client that is not alive gets no Update,
  // so it neither sends nor receives, as if its process had stopped.
  void Step() {
    ++server_.frame;
    for (auto& c : clients_) {
      if (!c->alive) continue;
      ++c->replicator.frame;
      c->manager.Update();
    }
    manager_.Update();
    // The host takes each established connection as a replication client.
    for (int32_t i = 0; i < kConnectionSlots; ++i) {
      const ConnectionHandle h = manager_.HandleOfIndex(i);
      // This scan runs on every step, so FindClient keeps a connection from being added twice.
      if (manager_.IsEstablished(h) && server_.FindClient(h) < 0) server_.AddClient(h);
    }
    clock_.Advance(5);
    UpdateNetClock();
  }
  // Asks `done` before each step and once more at the end, so the condition may run twice with no
  // step between and must have no side effects. A condition that already holds costs no step.
  template <class Done>
  bool StepUntil(Done done, int32_t steps) {
    for (int32_t s = 0; s < steps && !done(); ++s) Step();
    return done();
  }

  // The clock and the settings are declared before the transport, so they are in place when it is
  // built and outlast it.
  ManualClock clock_;
  LoopbackTransportSettings settings_;
  // The stall check on: a connection that delivers nothing for a second is
  // gone.
  IntSetting window_{net_settings::ServiceSettingA, 60000};
  IntSetting report_{net_settings::ServiceSettingB, 60000};
  IntSetting connected_{net_settings::ServiceSettingC, 200};
  IntSetting delivery_{net_settings::ServiceSettingD, 1000};
  Transport transport_;
  TransportBridge bridge_{&transport_};
  ConnectionManager manager_{&bridge_};
  Replicator server_;
  ThingSerializer serializer_;
  TypeHandle type_ = 0;
  NetEndpoint address_;
  std::vector<std::unique_ptr<ClientStack>> clients_;
};

// Each round connects one client, silences it and waits for the host to notice. Exactly one bit
// may be set in the mask while the client is connected, so a slot kept from an earlier round would
// show up as a second bit.
TEST_F(ReplicationClientsTest, ClientsThatVanishGiveTheirSlotsBack) {
  Thing thing;
  ASSERT_NE(server_.CreateEntity(type_, &thing), 0u);
  LogCapture log;
  for (int32_t round = 0; round < 30; ++round) {
    ClientStack& client = AddClient();
    ASSERT_TRUE(StepUntil([&] { return client.serializer.copies.size() == 1; }, 400)) << "round " << round;
    EXPECT_EQ(__builtin_popcount(server_.ConnectedMask()), 1) << "round " << round;
    // Gone without a word: the process stopped.
    client.alive = false;
    // 600 steps of 5 ms are 3000 ms, three times the 1000 ms after which a connection that
    // delivers nothing is dropped.
    ASSERT_TRUE(StepUntil([&] { return server_.ConnectedMask() == 0; }, 600)) << "round " << round;
    clients_.clear();
  }
  EXPECT_FALSE(log.Contains("replication client slots are taken"));
}

TEST_F(ReplicationClientsTest, CreationsReachEveryClientWhileEveryEntityChanges) {
  constexpr int32_t kEntities = 1000;
  // Sized once and never grown, because the server keeps pointers to the elements.
  std::vector<Thing> things(kEntities);
  std::vector<EntityHandle> handles;
  for (Thing& t : things) handles.push_back(server_.CreateEntity(type_, &t));
  for (int32_t c = 0; c < 3; ++c) AddClient();
  ASSERT_TRUE(StepUntil([&] { return __builtin_popcount(server_.ConnectedMask()) == 3; }, 400));
  // The host writes each client one update per frame: updates are steps.
  std::vector<int32_t> arrivedAfter(clients_.size(), -1);
  for (int32_t step = 1; step <= 100; ++step) {
    // Every entity is dirty in every frame, so field updates compete with the creations for room
    // in each update.
    for (int32_t i = 0; i < kEntities; ++i) {
      things[static_cast<size_t>(i)].value += 1.0f;
      server_.MarkFieldDirty(handles[static_cast<size_t>(i)], 0, false);
    }
    Step();
    bool all = true;
    for (size_t c = 0; c < clients_.size(); ++c) {
      // Notes only the first step at which a client holds all the entities; -1 means not yet.
      // Counting starts once all three clients are connected.
      if (arrivedAfter[c] < 0 && static_cast<int32_t>(clients_[c]->serializer.copies.size()) == kEntities)
        arrivedAfter[c] = step;
      all &= arrivedAfter[c] >= 0;
    }
    if (all) break;
  }
  for (size_t c = 0; c < clients_.size(); ++c) {
    EXPECT_GE(arrivedAfter[c], 0) << "client " << c << " has " << clients_[c]->serializer.copies.size();
    EXPECT_LE(arrivedAfter[c], 10) << "client " << c;
    // Repeated creations were read again and made no second object.
    EXPECT_EQ(clients_[c]->serializer.copies.size(), static_cast<size_t>(kEntities));
    int32_t repeats = 0;
    // An entity whose creation was read three times adds 2. The sum is recorded and not checked,
    // since the test sets no number of repeats.
    for (const auto& [entity, reads] : clients_[c]->serializer.reads) repeats += reads - 1;
    EXPECT_EQ(clients_[c]->serializer.reads.size(), static_cast<size_t>(kEntities));
    RecordProperty("repeated creations", repeats);
  }
}

}  // namespace
}  // namespace engine
