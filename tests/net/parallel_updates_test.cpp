// Clients' updates written at once on a pool's workers must be the bytes
// and leave the state that writing them one after another gives: each
// client's field states, history and event bits are its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/jobs/core_job.h"
#include "net/replication/entity_replicator.h"
#include "net/session/session_settings.h"
#include "tests/net/net_test_support.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

constexpr int32_t kClients = 8;
constexpr int32_t kFields = 3;
constexpr FieldKey kValueKey = FieldKey::Make(0x77u);
constexpr FieldKey kEventKey = FieldKey::Make(0x78u);

struct Values {
  int32_t fields[kFields] = {};
};

// Reads the objects only: it is called from several threads at once.
class ValueSerializer : public EntitySerializer {
 public:
  bool WriteCreation(EntityReplicator*, EntityHandle, void*, BitWriter*) override { return true; }
  void* ReadCreation(EntityReplicator*, EntityHandle, BitReader*) override { return nullptr; }
  void OnEntityComplete(EntityReplicator*, EntityHandle, void*) override {}
  bool WriteField(EntityReplicator*, EntityHandle, void* object, int32_t field, BitWriter* writer) override {
    // A value of 0 to 31 bits, so records differ in length.
    const int32_t v = static_cast<Values*>(object)->fields[field];
    return writer->WriteInt32(kValueKey, (v & 31) + 1, v);
  }
  void OnFieldDelivery(EntityReplicator*, EntityHandle, void*, int32_t, int32_t, bool) override {}
  bool ReadField(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return false; }
  bool ReceiveEvent(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return false; }
  void OnEntityRemoved(EntityReplicator*, EntityHandle, void*) override {}
};

class Host : public EntityReplicator {
 public:
  uint32_t Now() override { return now; }
  uint32_t Frame() override { return frame; }
  uint32_t now = 1000;
  uint32_t frame = 1;
};

// One host and its clients, driven the same way whether its updates are
// written at once or one after another.
struct World {
  World() {
    host.Init(nullptr, true);
    ReplicatedTypeDesc desc;
    desc.typeId = 0x5151u;
    desc.fieldCount = kFields;
    desc.fieldValues[2] = 50;  // the third field at most every 50 ms
    desc.eventKindCount = 2;
    desc.serializer = &serializer;
    desc.name = EngineString("Values");
    type = host.RegisterType(desc);
    for (int32_t c = 0; c < kClients; ++c) host.AddClient(MakeConnectionHandle(1, static_cast<uint32_t>(c)));
    host.SetClientEventsMuted(MakeConnectionHandle(1, 3), true);
  }
  ~World() { host.Shutdown(); }

  void Create(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      objects.push_back(std::make_unique<Values>());
      objects.back()->fields[0] = static_cast<int32_t>(objects.size());
      entities.push_back(host.CreateEntity(type, objects.back().get()));
    }
  }
  // The frame's changes: marks, events, now and then a removal.
  void Change(uint32_t frame) {
    for (size_t i = 0; i < entities.size(); ++i) {
      if ((i * 7 + frame) % 3 != 0) continue;
      const int32_t f = static_cast<int32_t>((i + frame) % kFields);
      objects[i]->fields[f] = static_cast<int32_t>(i * 31 + frame * 17);
      host.MarkFieldDirty(entities[i], f, (i & 1) != 0);
    }
    for (size_t i = frame % 11; i < entities.size(); i += 37) {
      EntityEventWriter w = host.BeginEntityEvent(entities[i], static_cast<int32_t>(frame % 2));
      if (w.Active(0)) w.writers[0].WriteInt32(kEventKey, 12, static_cast<int32_t>(frame * 100 + i));
      host.CommitEntityEvent(&w);
    }
    if (frame % 4 == 0) host.DestroyEntity(entities[frame % entities.size()]);
  }

  Host host;
  ValueSerializer serializer;
  TypeHandle type = 0;
  std::vector<std::unique_ptr<Values>> objects;
  std::vector<EntityHandle> entities;
  int32_t sequence[kClients] = {};
};

struct Written {
  std::vector<std::vector<uint8_t>> bytes;  // per client, per packet
  std::vector<int32_t> bits;
  int32_t laterPackets = 0;  // packets after a frame's first
  int32_t eventsSent = 0;    // event records sent to some client
};

// A frame: packets of 2,400 bits until every client's
// update is whole or 6 rounds went, then the deliveries (one packet in five
// lost).
void RunFrame(World* world, ThreadPool* pool, uint32_t frame, Written* out, int32_t* roundsAtOnce) {
  world->host.frame = frame;
  world->host.now = 1000 + frame * 16;
  std::vector<std::pair<int32_t, int32_t>> sent;  // client, sequence
  for (int32_t round = 0; round < 6; ++round) {
    std::vector<std::unique_ptr<testing_support::BitStreamBuffer>> packets;
    std::vector<EntityReplicator::ClientUpdateWrite> writes;
    for (int32_t c = 0; c < kClients; ++c) {
      if (round > 0 && world->host.CompleteUpdates(c)) continue;
      packets.push_back(std::make_unique<testing_support::BitStreamBuffer>(0, 300, 2400));
      writes.push_back({c, world->sequence[c]++, &packets.back()->writer, false});
    }
    if (writes.empty()) break;
    if (world->host.WriteClientUpdates(writes.data(), static_cast<int32_t>(writes.size()), pool)) ++*roundsAtOnce;
    for (size_t i = 0; i < writes.size(); ++i) {
      out->bytes.push_back(packets[i]->bytes);
      out->bits.push_back(writes[i].written ? packets[i]->writer.BitsWritten() : -1);
      if (writes[i].written) sent.push_back({writes[i].slot, writes[i].sequence});
      if (round > 0) ++out->laterPackets;
    }
  }
  for (const EntityEventRecord& r : world->host.EventList(0).records) out->eventsSent += r.SentMask() != 0 ? 1 : 0;
  for (const auto& [c, s] : sent) world->host.OnUpdateDelivery(c, s, (c + s) % 5 != 0);
}

TEST(ParallelUpdatesTest, UpdatesWrittenOnWorkersAreTheBytesOfSerialWrites) {
  ThreadPool pool("updates test", 4, 0, 64, -1, 0, false);
  // Events wait up to 8 rotations for a client to take them.
  nettest::IntSetting eventAge(session_settings::EventListAge, 8);
  World serial, atOnce;
  serial.Create(300);
  atOnce.Create(300);
  int32_t serialRounds = 0, parallelRounds = 0, laterPackets = 0, eventsSent = 0;
  for (uint32_t frame = 1; frame <= 24; ++frame) {
    if (frame == 12) {  // a new entity: its creation's frame goes one by one
      serial.Create(5);
      atOnce.Create(5);
    }
    serial.Change(frame);
    atOnce.Change(frame);
    Written a, b;
    RunFrame(&serial, nullptr, frame, &a, &serialRounds);
    const int32_t roundsBefore = parallelRounds;
    RunFrame(&atOnce, &pool, frame, &b, &parallelRounds);
    if (frame == 12) {
      EXPECT_EQ(parallelRounds, roundsBefore) << "the creation's frame went at once";
    }
    ASSERT_EQ(a.bits, b.bits) << "frame " << frame;
    ASSERT_EQ(a.bytes, b.bytes) << "frame " << frame;
    laterPackets += a.laterPackets;
    eventsSent += a.eventsSent;
  }
  // The frames spanned several packets and carried events.
  EXPECT_GT(laterPackets, 0);
  EXPECT_GT(eventsSent, 0);
  EXPECT_EQ(serialRounds, 0);
  // The frames without creations ran on the workers, several rounds each.
  EXPECT_GT(parallelRounds, 20);
  for (int32_t c = 0; c < kClients; ++c) {
    EXPECT_EQ(serial.host.Client(c).acknowledgedCounter, atOnce.host.Client(c).acknowledgedCounter);
    for (size_t i = 0; i < serial.entities.size(); ++i) {
      const ReplicatedEntity* r1 = serial.host.FindEntity(serial.entities[i]);
      const ReplicatedEntity* r2 = atOnce.host.FindEntity(atOnce.entities[i]);
      ASSERT_EQ(r1 == nullptr, r2 == nullptr);
      if (r1 == nullptr) continue;
      for (int32_t f = 0; f < kFields; ++f) {
        const ClientFieldState* s1 = serial.host.GetClientFieldState(c, *r1, f);
        const ClientFieldState* s2 = atOnce.host.GetClientFieldState(c, *r2, f);
        EXPECT_EQ(s1->lastSentTime, s2->lastSentTime);
        EXPECT_EQ(s1->acknowledgedTime, s2->acknowledgedTime);
        EXPECT_EQ(s1->sentMark, s2->sentMark);
      }
    }
  }
}

// A field marked again between two clients' writes at one time reaches
// the client that had taken the first mark: the second client's write does
// not hide the later change from it.
TEST(ParallelUpdatesTest, AMarkBetweenTwoClientsWritesAtOneTimeReachesBoth) {
  World world;
  world.Create(1);
  int32_t rounds = 0;
  Written w;
  RunFrame(&world, nullptr, 1, &w, &rounds);
  RunFrame(&world, nullptr, 2, &w, &rounds);
  const ReplicatedEntity* record = world.host.FindEntity(world.entities[0]);
  world.host.frame = 3;
  world.host.now = 2000;
  testing_support::BitStreamBuffer first(0, 128, 1024), second(0, 128, 1024), later(0, 128, 1024);
  world.objects[0]->fields[1] = 98;
  world.host.MarkFieldDirty(world.entities[0], 1, false);
  ASSERT_TRUE(world.host.WriteClientUpdate(0, world.sequence[0]++, &first.writer));
  EXPECT_EQ(world.host.GetClientFieldState(0, *record, 1)->lastSentTime, 2000u);
  world.objects[0]->fields[1] = 99;
  world.host.MarkFieldDirty(world.entities[0], 1, false);
  ASSERT_TRUE(world.host.WriteClientUpdate(1, world.sequence[1]++, &second.writer));
  EXPECT_EQ(world.host.GetClientFieldState(1, *record, 1)->lastSentTime, 2000u);
  world.host.frame = 4;
  world.host.now = 2016;
  ASSERT_TRUE(world.host.WriteClientUpdate(0, world.sequence[0]++, &later.writer));
  EXPECT_EQ(world.host.GetClientFieldState(0, *record, 1)->lastSentTime, 2016u);
}

}  // namespace
}  // namespace engine
