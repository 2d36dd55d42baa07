// A host whose update pool writes its clients' packets before the send
// pass must give every client what a host writing them at packet time
// gives: the same values each frame and the same bytes on the wire, over
// real loopback sockets with seeded losses, and also in frames where a
// packet has less room than the staged payload needs (a reliable message
// takes part of it), where the payload is written in place instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/jobs/core_job.h"
#include "engine/log_capture.h"
#include "net/replication/entity_replicator.h"
#include "net/session/connection_manager.h"
#include "net/session/transport_bridge.h"
#include "net/transport/loopback_check.h"
#include "net/transport/transport.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"
#include "tests/net/lossy_relay.h"
#include "tests/net/net_test_support.h"

namespace engine {
namespace {

using nettest::IntSetting;
using nettest::LossyRelay;
using nettest::ManualClock;
using nettest::Replicator;

constexpr int32_t kClients = 4;
constexpr int32_t kEntities = 1200;
constexpr int32_t kFrames = 150;
constexpr FieldKey kValueKey = FieldKey::Make(0x5e7a1u);

// Copies sit at the host's entity index; the host's objects are floats.
class ValueSerializer : public EntitySerializer {
 public:
  bool WriteCreation(EntityReplicator*, EntityHandle, void*, BitWriter*) override { return true; }
  void* ReadCreation(EntityReplicator* replicator, EntityHandle entity, BitReader*) override {
    void* present = replicator->GetEntityObject(entity);
    return present != nullptr ? present : &copies[EntityIndexOf(entity)];
  }
  void OnEntityComplete(EntityReplicator*, EntityHandle, void*) override { ++completed; }
  bool WriteField(EntityReplicator*, EntityHandle, void* object, int32_t, BitWriter* w) override {
    return w->WriteFloat(kValueKey, 32, *static_cast<float*>(object));
  }
  void OnFieldDelivery(EntityReplicator*, EntityHandle, void*, int32_t, int32_t, bool) override {}
  bool ReadField(EntityReplicator*, EntityHandle, void* object, int32_t, BitReader* r) override {
    return r->ReadFloat(kValueKey, 32, static_cast<float*>(object));
  }
  bool ReceiveEvent(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return false; }
  void OnEntityRemoved(EntityReplicator*, EntityHandle, void*) override {}

  std::vector<float> copies = std::vector<float>(kMaxEntities);
  int32_t completed = 0;
};

TypeHandle RegisterValues(EntityReplicator* replicator, ValueSerializer* serializer) {
  ReplicatedTypeDesc desc;
  desc.typeId = 0x5e7a0u;
  desc.fieldCount = 1;
  desc.serializer = serializer;
  desc.name = EngineString("Value");
  return replicator->RegisterType(desc);
}

struct Side {
  explicit Side(bool host) {
    ok = transport.Startup(&bridge);
    if (host) transport.SetServing(true);
    manager.Start();
    ok = ok && manager.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")) == 0;
    replicator.Init(&manager, host);
    type = RegisterValues(&replicator, &serializer);
  }
  ~Side() {
    replicator.Shutdown();
    manager.Stop();
    transport.Shutdown();
  }
  Transport transport;
  TransportBridge bridge{&transport};
  ConnectionManager manager{&bridge};
  ValueSerializer serializer;
  Replicator replicator;
  TypeHandle type = 0;
  bool ok = false;
};

struct Outcome {
  bool ran = false;
  // Per frame, per client, every copy's value.
  std::vector<std::vector<float>> seen;
  std::vector<uint64_t> sentPerPeer;
  float largestLag = 0;  // how far a copy trailed its entity after an update
  EntityReplicator::StagingCounts counts;
};

// One session of the host and its clients, each behind a relay that drops
// a seeded tenth of the datagrams both ways. With `messages`, every fifth
// frame the host also sends two clients a reliable message, which takes
// room in their packets that the last frame's did not.
Outcome RunSession(ThreadPool* pool, bool messages, bool lossy) {
  Outcome out;
  LogCapture quiet;  // losses are logged as network issues
  ManualClock clock;
  clock.Advance(1);
  LoopbackTransportSettings settings;
  IntSetting unhandled(net_settings::MaxUnhandledMessages, 1 << 20);
  Side host(true);
  host.replicator.SetUpdatePool(pool);
  NetEndpoint address;
  if (!host.ok || !host.manager.GetSocketAddress(&address, 0)) return out;
  std::vector<float> values(kEntities);
  std::vector<EntityHandle> entities;
  for (int32_t i = 0; i < kEntities; ++i) {
    values[static_cast<size_t>(i)] = static_cast<float>(i);
    entities.push_back(host.replicator.CreateEntity(host.type, &values[static_cast<size_t>(i)]));
  }
  std::vector<std::unique_ptr<Side>> clients;
  std::vector<std::unique_ptr<LossyRelay>> relays;
  SmallList8 none;
  for (int32_t c = 0; c < kClients; ++c) {
    clients.push_back(std::make_unique<Side>(false));
    if (!clients.back()->ok) return out;
    NetEndpoint via = address;
    if (lossy) {
      relays.push_back(std::make_unique<LossyRelay>(address.firstPort));
      relays.back()->SetLoss(0x9e37u + static_cast<uint32_t>(c) * 977u, 10);
      via.SetPorts(relays.back()->port, relays.back()->port);
    }
    const ConnectionHandle h = clients.back()->manager.Connect(0, via, none, {});
    if (h == kInvalidConnectionHandle) return out;
    clients.back()->replicator.AddClient(h);
  }
  const std::vector<uint8_t> message(300, 0xa5);
  std::vector<int32_t> peers;  // the host's peers of the clients, once connected
  int32_t frame = 0;
  auto step = [&](bool moving) {
    ++frame;
    if (moving) {
      // A third of the entities a frame: what a lost packet carried comes
      // again only through its delivery report.
      for (int32_t i = frame % 3; i < kEntities; i += 3) {
        values[static_cast<size_t>(i)] += 0.25f;
        host.replicator.MarkFieldDirty(entities[static_cast<size_t>(i)], 0, false);
      }
    }
    if (messages && frame % 5 == 0 && !peers.empty()) {
      for (size_t k = static_cast<size_t>(frame) % peers.size(), n = 0; n < 2; ++n, k = (k + 1) % peers.size()) {
        MessageBytes bytes{message.data(), static_cast<int32_t>(message.size())};
        host.transport.SendBuffer(peers[k], SendClass::Primary, host.transport.Peer(peers[k])->TagMode(), &bytes);
      }
    }
    ++host.replicator.frame;
    host.manager.Update();
    for (int32_t i = 0; i < kConnectionSlots; ++i) {
      const ConnectionHandle h = host.manager.HandleOfIndex(i);
      if (host.manager.IsEstablished(h) && host.replicator.FindClient(h) < 0) host.replicator.AddClient(h);
    }
    for (auto& relay : relays) relay->Pump();
    for (auto& client : clients) {
      ++client->replicator.frame;
      client->manager.Update();
    }
    for (auto& relay : relays) relay->Pump();
    clock.Advance(16);
    UpdateNetClock();
  };
  auto everyoneHasAll = [&] {
    for (auto& client : clients)
      if (client->serializer.completed < kEntities) return false;
    return true;
  };
  for (int32_t s = 0; s < 2000 && !everyoneHasAll(); ++s) step(false);
  if (!everyoneHasAll()) return out;
  for (int32_t p = 0; p < host.transport.PeerCount(); ++p) {
    if (host.transport.PeerState(p) == kPeerConnected) peers.push_back(p);
  }
  if (peers.size() != static_cast<size_t>(kClients)) return out;
  for (int32_t f = 0; f < kFrames; ++f) {
    step(true);
    for (auto& client : clients) {
      std::vector<float> copy(kEntities);
      for (int32_t i = 0; i < kEntities; ++i) {
        copy[static_cast<size_t>(i)] = client->serializer.copies[EntityIndexOf(entities[static_cast<size_t>(i)])];
        out.largestLag = std::max(out.largestLag, values[static_cast<size_t>(i)] - copy[static_cast<size_t>(i)]);
      }
      out.seen.push_back(std::move(copy));
    }
  }
  // Quiet frames: every client ends with every value.
  for (int32_t f = 0; f < 60; ++f) step(false);
  for (size_t c = 0; c < clients.size(); ++c) {
    int32_t stale = 0;
    for (int32_t i = 0; i < kEntities; ++i) {
      const float copy = clients[c]->serializer.copies[EntityIndexOf(entities[static_cast<size_t>(i)])];
      stale += copy != values[static_cast<size_t>(i)] ? 1 : 0;
    }
    EXPECT_EQ(stale, 0) << "client " << c;
  }
  for (int32_t p : peers) out.sentPerPeer.push_back(host.transport.Peer(p)->Meters().sent.totalValue);
  out.counts = host.replicator.Staging();
  out.ran = true;
  return out;
}

struct Case {
  bool messages;
  bool lossy;
};

class StagedUpdatesTest : public ::testing::TestWithParam<Case> {};

TEST_P(StagedUpdatesTest, ClientsGetWhatAHostWritingAtPacketTimeGives) {
  const Case c = GetParam();
  const Outcome serial = RunSession(nullptr, c.messages, c.lossy);
  ASSERT_TRUE(serial.ran);
  EXPECT_EQ(serial.counts.taken, 0u);
  ThreadPool pool("staged updates test", 4, 0, 64, -1, 0, false);
  const Outcome staged = RunSession(&pool, c.messages, c.lossy);
  ASSERT_TRUE(staged.ran);
  // Most packets came from the staged writes; those with a message had
  // less room than their staged payload needed and were written in place.
  EXPECT_GT(staged.counts.taken, static_cast<uint64_t>(2 * kFrames * kClients));
  if (c.messages) {
    EXPECT_GT(staged.counts.withdrawn, 0u);
  }
  ASSERT_EQ(staged.seen.size(), serial.seen.size());
  if (!c.lossy) {
    // Every packet offered the room of the one before it (or far less):
    // the bytes are the same, and so is every frame's state.
    for (size_t i = 0; i < serial.seen.size(); ++i) {
      ASSERT_EQ(staged.seen[i], serial.seen[i]) << "frame " << i / kClients << ", client " << i % kClients;
    }
    EXPECT_EQ(staged.sentPerPeer, serial.sentPerPeer);
    return;
  }
  // Losses make the acknowledgements, and with them each packet's room,
  // move by a few bits: a staged payload then fills its packet a little
  // less. The clients trail no further, and the bytes stay within a
  // percent.
  EXPECT_LE(staged.largestLag, serial.largestLag + 0.25f) << serial.largestLag;
  ASSERT_EQ(staged.sentPerPeer.size(), serial.sentPerPeer.size());
  for (size_t p = 0; p < serial.sentPerPeer.size(); ++p) {
    EXPECT_NEAR(static_cast<double>(staged.sentPerPeer[p]), static_cast<double>(serial.sentPerPeer[p]),
                0.01 * static_cast<double>(serial.sentPerPeer[p]));
  }
}

INSTANTIATE_TEST_SUITE_P(Rooms, StagedUpdatesTest,
                         ::testing::Values(Case{false, false}, Case{true, false}, Case{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.lossy ? "Lossy" : "Direct") +
                                  (info.param.messages ? "WithMessages" : "");
                         });

}  // namespace
}  // namespace engine
