#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "net/replication/entity_replicator.h"
#include "net/replication/replica_event_sink.h"
#include "net/session/session_settings.h"
#include "net/transport/net_log.h"
#include "tests/net/session_test_support.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

namespace k = update_keys;

// A replicated thing of up to 8 int fields; events record their kind and one int.
struct Thing {
  int32_t fields[8] = {};
  std::vector<std::pair<int32_t, int32_t>> events;
  int complete = 0;
  int removed = 0;
  std::vector<std::pair<int32_t, bool>> deliveries;
};

class ThingSerializer : public EntitySerializer {
 public:
  bool WriteCreation(EntityReplicator*, EntityHandle, void*, BitWriter*) override { return true; }
  // A creation sent again re-confirms the object the entity has.
  void* ReadCreation(EntityReplicator* replicator, EntityHandle entity, BitReader*) override {
    void* present = replicator->GetEntityObject(entity);
    return present != nullptr ? present : &made.emplace_back();
  }
  void OnEntityComplete(EntityReplicator*, EntityHandle, void* object) override { ++static_cast<Thing*>(object)->complete; }
  bool WriteField(EntityReplicator*, EntityHandle, void* object, int32_t field, BitWriter* writer) override {
    ++writes[static_cast<size_t>(field)];
    writer->WriteInt32(FieldKey::Make(0x1234u), 32, static_cast<Thing*>(object)->fields[field]);
    return true;
  }
  void OnFieldDelivery(EntityReplicator*, EntityHandle, void* object, int32_t field, int32_t, bool delivered) override {
    static_cast<Thing*>(object)->deliveries.push_back({field, delivered});
  }
  bool ReadField(EntityReplicator*, EntityHandle, void* object, int32_t field, BitReader* reader) override {
    const bool read = reader->ReadInt32(FieldKey::Make(0x1234u), 32, &static_cast<Thing*>(object)->fields[field]);
    if (onFieldRead) onFieldRead();
    return read;
  }
  bool ReceiveEvent(EntityReplicator*, EntityHandle, void* object, int32_t kind, BitReader* reader) override {
    int32_t value = 0;
    if (!reader->ReadInt32(FieldKey::Make(0x55u), 32, &value)) return false;
    static_cast<Thing*>(object)->events.push_back({kind, value});
    return true;
  }
  void OnEntityRemoved(EntityReplicator*, EntityHandle, void* object) override {
    ++static_cast<Thing*>(object)->removed;
    if (onRemoved) onRemoved();
  }

  // What the game's handlers do in the middle of an update (scripts run
  // there: a field's change listeners, an object's closing).
  std::function<void()> onFieldRead;
  std::function<void()> onRemoved;
  std::deque<Thing> made;
  int32_t writes[8] = {};
};

class TestReplicator : public EntityReplicator {
 public:
  uint32_t Now() override { return now; }
  uint32_t Frame() override { return frame; }
  uint32_t now = 1000;
  uint32_t frame = 1;
};

struct Packet : testing_support::BitStreamBuffer {
  explicit Packet(uint8_t mode, int32_t bits = 8192) : BitStreamBuffer(mode, static_cast<size_t>(bits + 7) / 8, bits) {}
};

class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest() {
    server.Init(nullptr, true);
    client.Init(nullptr, false);
    EXPECT_EQ(server.AddClient(kKey), 0);
    EXPECT_EQ(client.AddClient(kKey), 0);
  }
  ~UpdateTest() override {
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  TypeHandle Register(EntityReplicator* r, uint8_t fields, uint8_t kinds = 4, std::vector<uint16_t> intervals = {}) {
    ReplicatedTypeDesc desc;
    desc.typeId = 0xabcdu;
    desc.fieldCount = fields;
    std::copy(intervals.begin(), intervals.end(), desc.fieldValues.begin());
    desc.eventKindCount = kinds;
    desc.serializer = &serializer;
    desc.name = EngineString("Thing");
    return r->RegisterType(desc);
  }
  // Server writes one update under `sequence`; the client reads it.
  int32_t Exchange(int32_t sequence, uint8_t mode = 0, int32_t bits = 8192) {
    Packet packet(mode, bits);
    EXPECT_TRUE(server.WriteClientUpdate(0, sequence, &packet.writer));
    BitReader reader = packet.Reader();
    return client.ReadClientUpdate(0, sequence, &reader);
  }

  // Clients 0 and 1 get and acknowledge the server's entities; then the
  // server removes `removed` and writes the removal to both, unacknowledged.
  void SendRemovalToTwoClients(EntityHandle removed) {
    for (int32_t c = 0; c < 2; ++c) {
      Packet p(0);
      ASSERT_TRUE(server.WriteClientUpdate(c, 0, &p.writer));
      server.OnUpdateDelivery(c, 0, true);
    }
    server.frame = 2;
    server.now = 1100;
    server.DestroyEntity(removed);
    for (int32_t c = 0; c < 2; ++c) {
      Packet p(0);
      ASSERT_TRUE(server.WriteClientUpdate(c, 1, &p.writer));
    }
  }

  static constexpr ConnectionHandle kKey = MakeConnectionHandle(1, 0);
  ThingSerializer serializer;
  TestReplicator server;
  TestReplicator client;
};

TEST_F(UpdateTest, SessionTimesAreTheTimeBasePlusAClockAndAClientsSinkHoldsTheStatedTime) {
  client.SetTimeBase(0x1'0000'0000ull);
  EXPECT_EQ(client.SessionTime(), 0x1'0000'0000ull + 1000u);
  ClientEventSink sink;
  constexpr ReplicaSinkId kOwn{1, 0x41u};
  sink.Update(&client, nullptr);
  EXPECT_EQ(sink.PeerTime(kOwn), 0u);  // no id yet
  sink.SetLocalConnection(kOwn);
  server.now = 4321;
  EXPECT_EQ(Exchange(0), 0);
  EXPECT_EQ(sink.PeerTime(kOwn), 0u);  // taken at the frame call
  sink.Update(&client, nullptr);
  EXPECT_EQ(sink.PeerTime(kOwn), 4321u);
  EXPECT_EQ(sink.PeerTime({1, 0x42u}), 0u);  // only its own id
  EXPECT_EQ(sink.PeerTime({0, 0x41u}), 0u);  // of connection kind
  sink.OnConnectionGone({1, 0x42u});
  EXPECT_EQ(sink.PeerTime(kOwn), 4321u);
  sink.OnConnectionGone(kOwn);
  EXPECT_EQ(sink.PeerTime(kOwn), 0u);
  sink.Update(&client, nullptr);
  EXPECT_EQ(sink.PeerTime(kOwn), 0u);
}

TEST_F(UpdateTest, AnEmptyUpdateIsHeaderTerminatorAndMarker) {
  Packet packet(1);
  ASSERT_TRUE(server.WriteClientUpdate(0, 0, &packet.writer));
  // marker, reserved 1, time 32, index 6, has-baseline 1, removal 1, creation 1, marker; 8 tag bits each
  EXPECT_EQ(packet.writer.BitsWritten(), 8 + (8 + 1) + (8 + 32) + (8 + 6) + (8 + 1) + (8 + 1) + (8 + 1) + 8);
  BitReader reader = packet.Reader();
  EXPECT_EQ(client.ReadClientUpdate(0, 0, &reader), 0);
  EXPECT_EQ(client.LastUpdateTime(), 1000u);
  EXPECT_EQ(client.LastUpdateIndex(), 1);
  EXPECT_EQ(client.LastBaselineIndex(), -1);

  // Same frame, same index; the next frame the next one.
  EXPECT_EQ(Exchange(1), 0);
  EXPECT_EQ(client.LastUpdateIndex(), 1);
  server.frame = 2;
  EXPECT_EQ(Exchange(2), 0);
  EXPECT_EQ(client.LastUpdateIndex(), 2);

  // The same time is accepted, an older one is stale.
  server.now = 999;
  Packet old(0);
  server.Client(0).lastTime = 0;
  ASSERT_TRUE(server.WriteClientUpdate(0, 3, &old.writer));
  BitReader oldReader = old.Reader();
  EXPECT_EQ(client.ReadClientUpdate(0, 3, &oldReader), 2);
  EXPECT_EQ(client.LastUpdateTime(), 1000u);

  // Bound again, the client has read no update: any time is taken.
  client.Shutdown();
  client.Init(nullptr, false);
  EXPECT_EQ(client.LastUpdateIndex(), 0);
  EXPECT_EQ(client.LastBaselineIndex(), -1);
  EXPECT_EQ(client.AddClient(kKey), 0);
  oldReader = old.Reader();
  EXPECT_EQ(client.ReadClientUpdate(0, 3, &oldReader), 0);
  EXPECT_EQ(client.LastUpdateTime(), 999u);
}

TEST_F(UpdateTest, BaselineIsDroppedOnceItLagsSixtyFourUpdates) {
  struct Case {
    int32_t counter;
    int32_t acknowledged;
    int32_t baseline;
  };
  for (const Case c : {Case{70, 6, -1}, Case{69, 6, 6}}) {
    ReplicationClient& state = server.Client(0);
    state.frameStamp = server.frame;  // no increment
    state.updateCounter = c.counter;
    state.acknowledgedCounter = c.acknowledged;
    EXPECT_EQ(Exchange(c.counter), 0);
    EXPECT_EQ(client.LastBaselineIndex(), c.baseline);
    EXPECT_EQ(server.Client(0).acknowledgedCounter, c.baseline == -1 ? -1 : c.acknowledged);
  }
}

TEST_F(UpdateTest, ObjectsReplicateCreatedChangedAndRemoved) {
  const TypeHandle serverType = Register(&server, 3);
  Register(&client, 3);
  Thing thing;
  thing.fields[0] = 5;
  thing.fields[1] = 6;
  thing.fields[2] = 7;
  const EntityHandle handle = server.CreateEntity(serverType, &thing);
  EXPECT_EQ(Exchange(0), 0);
  ASSERT_EQ(serializer.made.size(), 1u);
  Thing& copy = serializer.made[0];
  EXPECT_EQ(copy.fields[2], 7);
  EXPECT_EQ(copy.complete, 1);
  server.OnUpdateDelivery(0, 0, true);
  EXPECT_EQ(server.Client(0).acknowledgedCounter, 1);
  EXPECT_EQ(*server.ClientFlags(0, 0) & ClientEntityFlags::kCreationAcked, ClientEntityFlags::kCreationAcked);
  EXPECT_EQ(thing.deliveries.size(), 3u);  // the creation asked for reports of every field

  // A change travels alone, with the 13-bit index only.
  server.frame = 2;
  server.now = 1100;
  thing.fields[1] = 60;
  server.MarkFieldDirty(handle, 1, false);
  // A field stamped later than the update still takes its value, with a warning.
  client.SetFieldStamp(*client.EntityAtIndex(EntityIndexOf(handle)), 1, 5000);
  {
    LogCapture log;
    EXPECT_EQ(Exchange(1), 0);
    EXPECT_TRUE(log.Contains("field 1 already holds a value of time 5000; the value of time 1100 is applied"));
  }
  EXPECT_EQ(client.GetFieldStamp(*client.EntityAtIndex(EntityIndexOf(handle)), 1), 1100u);
  EXPECT_EQ(copy.fields[1], 60);
  EXPECT_EQ(copy.complete, 1);  // once
  server.OnUpdateDelivery(0, 1, true);

  // Nothing due: no record at all.
  server.frame = 3;
  server.now = 1200;
  Packet idle(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 2, &idle.writer));
  EXPECT_EQ(idle.writer.BitsWritten(), 1 + 32 + 6 + 1 + 6 + 1 + 1);
  server.OnUpdateDelivery(0, 2, true);

  // A removal carries the generation; acknowledged, the entity is freed.
  server.DestroyEntity(handle);
  EXPECT_EQ(Exchange(3), 0);
  EXPECT_EQ(copy.removed, 1);
  EXPECT_EQ(client.EntityCount(), 0);
  EXPECT_EQ(server.EntityCount(), 1);
  server.OnUpdateDelivery(0, 3, true);
  EXPECT_EQ(server.EntityCount(), 0);
}

TEST_F(UpdateTest, AtTheTraceThresholdUpdatesTraceTheirRecords) {
  const uint32_t threshold = NetLogThreshold();
  SetNetLogThreshold(1);
  const TypeHandle serverType = Register(&server, 2);
  Register(&client, 2);
  Thing thing;
  const EntityHandle handle = server.CreateEntity(serverType, &thing);
  LogCapture log;
  EXPECT_EQ(Exchange(0), 0);
  server.OnUpdateDelivery(0, 0, true);
  server.frame = 2;
  server.now = 1100;
  server.MarkFieldDirty(handle, 1, false);
  EXPECT_EQ(Exchange(1), 0);
  server.DestroyEntity(handle);
  EXPECT_EQ(Exchange(2), 0);
  SetNetLogThreshold(threshold);
  std::vector<std::string> fieldsWritten;
  std::vector<std::string> messages;
  for (const LogEntry& entry : log.Entries()) {
    messages.push_back(entry.message);
    if (entry.message.starts_with("field written")) fieldsWritten.push_back(entry.arguments.back());
  }
  for (const char* trace :
       {"client update: client, sequence, time", "client update: tag mode, counter, index, baseline index",
        "entity creation written: type, index, generation", "client update: serial, estimated bytes",
        "client update written: client, sequence, bits", "client update read: slot",
        "client update: index, baseline index", "entity creation read: type, index, generation",
        "field read: entity index, field, ms since its last value", "client update read to its terminator: time",
        "delivery entry resolved: client, sequence, index, delivered",
        "entity removal written: type, index, generation"}) {
    EXPECT_NE(std::find(messages.begin(), messages.end(), trace), messages.end()) << trace;
  }
  // The first send of each field, then field 1 again 100 ms later.
  EXPECT_EQ(fieldsWritten, (std::vector<std::string>{"0", "0", "100"}));
}

TEST_F(UpdateTest, ThePerEntityQuestionsFollowTheUpdatesDecisions) {
  const TypeHandle type = Register(&server, 2);
  Register(&client, 2);
  Thing thing;
  const EntityHandle handle = server.CreateEntity(type, &thing);
  struct Step {
    const char* what;
    std::function<void()> act;
    bool removal, creation, fields;
  };
  const std::vector<Step> steps = {
      {"never sent", [] {}, false, true, false},
      {"sent, not acknowledged, nothing due", [&] { EXPECT_EQ(Exchange(0), 0); }, false, false, false},
      {"a field due again before the creation is acknowledged",
       [&] {
         server.frame = 2;
         server.now = 1100;
         server.MarkFieldDirty(handle, 0, false);
       },
       false, true, true},
      {"acknowledged, the field still due",
       [&] {
         server.OnUpdateDelivery(0, 0, true);
       },
       false, false, true},
      {"sent again", [&] { EXPECT_EQ(Exchange(1), 0); }, false, false, false},
      {"pending removal", [&] { server.DestroyEntity(handle); }, true, false, false},
      {"removal acknowledged by a client that another still holds", [&] {
         ASSERT_EQ(server.AddClient(MakeConnectionHandle(2, 0)), 1);
         EXPECT_EQ(Exchange(2), 0);
         server.OnUpdateDelivery(0, 2, true);
       },
       false, false, false},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(server.NeedsRemoval(0, 0), step.removal) << step.what;
    EXPECT_EQ(server.NeedsCreation(0, 0), step.creation) << step.what;
    EXPECT_EQ(server.NeedsFieldUpdate(0, 0), step.fields) << step.what;
  }
  EXPECT_FALSE(server.NeedsCreation(0, 5)) << "a position past the table";
}

// A handler that leaves the session while the client applies an update
// (the connection goes, and with it every entity the client had): the
// reader touches none of the records that went, and the update ends.
TEST_F(UpdateTest, AHandlerThatDropsTheConnectionMidUpdateFreesNothingTwice) {
  struct Case {
    const char* what;
    bool inRemoval;  // else in a field's change
  };
  for (const Case& c : {Case{"removal handler", true}, Case{"field handler", false}}) {
    SCOPED_TRACE(c.what);
    TestReplicator host;
    TestReplicator peer;
    host.Init(nullptr, true);
    peer.Init(nullptr, false);
    ASSERT_EQ(host.AddClient(kKey), 0);
    ASSERT_EQ(peer.AddClient(kKey), 0);
    serializer.onRemoved = nullptr;
    serializer.onFieldRead = nullptr;
    const TypeHandle type = Register(&host, 2);
    Register(&peer, 2);
    Thing things[3];
    EntityHandle handles[3];
    for (int32_t i = 0; i < 3; ++i) handles[i] = host.CreateEntity(type, &things[i]);
    auto exchange = [&](int32_t sequence) {
      Packet packet(0);
      EXPECT_TRUE(host.WriteClientUpdate(0, sequence, &packet.writer));
      BitReader reader = packet.Reader();
      const int32_t result = peer.ReadClientUpdate(0, sequence, &reader);
      host.OnUpdateDelivery(0, sequence, true);
      return result;
    };
    ASSERT_EQ(exchange(0), 0);
    ASSERT_EQ(peer.EntityCount(), 3);

    auto leave = [&] { peer.RemoveClient(kKey, 0); };
    host.frame = 2;
    host.now = 1100;
    if (c.inRemoval) {
      serializer.onRemoved = leave;
      host.DestroyEntity(handles[0]);
      host.DestroyEntity(handles[1]);
    } else {
      serializer.onFieldRead = leave;
      things[0].fields[0] = 9;
      things[1].fields[1] = 9;
      host.MarkFieldDirty(handles[0], 0, false);
      host.MarkFieldDirty(handles[1], 1, false);
    }
    exchange(1);
    serializer.onRemoved = nullptr;
    serializer.onFieldRead = nullptr;
    EXPECT_EQ(peer.EntityCount(), 0);
    EXPECT_FALSE(peer.IsClientConnected(0));
    ClearReaderErrorText();
  }
}

TEST_F(UpdateTest, FieldListsNameOnlyDueFieldsInRangedIndices) {
  const TypeHandle five = Register(&server, 5);
  const TypeHandle none = Register(&server, 0);
  Thing a;
  Thing b;
  const EntityHandle ha = server.CreateEntity(five, &a);
  server.CreateEntity(none, &b);
  Packet first(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 0, &first.writer));
  server.OnUpdateDelivery(0, 0, true);

  server.frame = 2;
  server.now = 2000;
  server.MarkFieldDirty(ha, 1, false);
  server.MarkFieldDirty(ha, 3, false);
  Packet packet(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 1, &packet.writer));
  const int32_t header = 1 + 32 + 6 + 1 + 6;  // reserved, time, index, has-baseline, baseline index
  // removal, creation, index 13, has-fields, 2 x (3-bit index + 32-bit value), end 3 bits, has-events
  // then the terminator pair.
  EXPECT_EQ(packet.writer.BitsWritten(), header + 1 + 1 + 13 + 1 + 2 * (3 + 32) + 3 + 1 + 2);

  const ReplicatedEntity* record = server.FindEntity(ha);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(server.GetClientFieldState(0, *record, 1)->lastSentTime, 2000u);
}

TEST_F(UpdateTest, EachFieldGoesNoMoreOftenThanItsInterval) {
  // Every field changes every 10 ms frame for two seconds.
  const std::vector<uint16_t> intervals = {0, 100, 250, 1000};
  const int32_t perSecond[] = {100, 10, 4, 1};
  const TypeHandle type = Register(&server, 4, 4, intervals);
  Register(&client, 4, 4, intervals);
  Thing thing;
  const EntityHandle handle = server.CreateEntity(type, &thing);
  EXPECT_EQ(Exchange(0), 0);
  server.OnUpdateDelivery(0, 0, true);
  std::fill(std::begin(serializer.writes), std::end(serializer.writes), 0);
  for (int32_t frame = 1; frame <= 200; ++frame) {
    server.frame = static_cast<uint32_t>(frame + 1);
    server.now = 1000 + static_cast<uint32_t>(frame) * 10;
    for (int32_t i = 0; i < 4; ++i) {
      ++thing.fields[i];
      server.MarkFieldDirty(handle, i, false);
    }
    EXPECT_EQ(Exchange(frame % 256), 0);
    server.OnUpdateDelivery(0, frame % 256, true);
  }
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(serializer.writes[i], 2 * perSecond[i]) << "interval " << intervals[static_cast<size_t>(i)];
  }
  EXPECT_EQ(serializer.made[0].fields[0], thing.fields[0]) << "a field without an interval is always current";

  // A client that comes later starts with the same intervals; callers may
  // change a client's own.
  const ConnectionHandle second = MakeConnectionHandle(1, 1);
  ASSERT_EQ(server.AddClient(second), 1);
  const ReplicatedEntity* record = server.FindEntity(handle);
  ASSERT_NE(record, nullptr);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(server.GetClientFieldState(1, *record, i)->minimumInterval, intervals[static_cast<size_t>(i)]);
  }
}

TEST_F(UpdateTest, RecordBitsForRemovalsAndFieldlessCreations) {
  const TypeHandle none = Register(&server, 0);
  Thing thing;
  const EntityHandle handle = server.CreateEntity(none, &thing);
  const int32_t header = 1 + 32 + 6 + 1;  // reserved, time, index, has-baseline (mode 0: no tags)
  Packet creation(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 0, &creation.writer));
  // removal, creation, index 13 + generation 19, type id name hash, has-fields,
  // the 1-bit end record of 0 fields, has-events, terminator pair.
  Packet typeId(0);
  typeId.writer.WriteNameHash(update_keys::TypeId, 0xabcdu);
  EXPECT_EQ(creation.writer.BitsWritten(), header + 2 + 32 + typeId.writer.BitsWritten() + 1 + 1 + 1 + 2);
  server.OnUpdateDelivery(0, 0, true);

  server.frame = 2;
  server.now = 1100;
  server.DestroyEntity(handle);
  Packet removal(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 1, &removal.writer));
  // removal, creation, the index and its 19-bit generation, terminator pair.
  EXPECT_EQ(removal.writer.BitsWritten(), header + 6 + 2 + 13 + 19 + 2);
}

TEST_F(UpdateTest, ARemovalIsFreedOnceEveryClientAcknowledgedIt) {
  const ConnectionHandle second = MakeConnectionHandle(1, 1);
  ASSERT_EQ(server.AddClient(second), 1);
  const TypeHandle type = Register(&server, 1);
  Thing thing;
  const EntityHandle handle = server.CreateEntity(type, &thing);
  SendRemovalToTwoClients(handle);
  server.OnUpdateDelivery(0, 1, true);
  EXPECT_TRUE(server.IsEntityValid(handle));  // the second client has not confirmed
  server.OnUpdateDelivery(1, 1, true);
  EXPECT_FALSE(server.IsEntityValid(handle));
  EXPECT_EQ(server.EntityCount(), 0);
}

// Each resolved report leaves a record of what it settled: the creation it
// confirmed, the baseline it moved, the removal it freed; a report whose
// ring slot holds another sequence names both.
TEST_F(UpdateTest, DeliveryReportsLogWhatTheySettle) {
  LogCapture log;
  const TypeHandle type = Register(&server, 1);
  Thing thing;
  const EntityHandle handle = server.CreateEntity(type, &thing);
  Packet first(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 5, &first.writer));
  server.OnUpdateDelivery(0, 5 + 256, true);
  EXPECT_TRUE(log.Contains("delivery report for sequence 261 finds the record of sequence 5"));
  EXPECT_EQ(server.Client(0).acknowledgedCounter, -1);
  server.OnUpdateDelivery(0, 5, true);
  const int32_t counter = server.Client(0).acknowledgedCounter;
  ASSERT_GE(counter, 0);
  EXPECT_TRUE(log.Contains("creation of entity"));
  EXPECT_TRUE(log.Contains("delivered"));
  EXPECT_TRUE(log.Contains("client 0 (tag mode 0) baseline " + std::to_string(counter % 64) + " now at update " +
                           std::to_string(counter)));
  // A second report of a settled sequence finds its record freed and
  // changes nothing.
  server.OnUpdateDelivery(0, 5, false);
  EXPECT_EQ(server.Client(0).acknowledgedCounter, counter);
  server.frame = 2;
  server.now = 1100;
  server.DestroyEntity(handle);
  Packet second(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 6, &second.writer));
  EXPECT_FALSE(log.Contains("freed: every connected client has its removal"));
  server.OnUpdateDelivery(0, 6, true);
  EXPECT_FALSE(server.IsEntityValid(handle));
  EXPECT_TRUE(log.Contains("freed: every connected client has its removal"));
}

// Nothing is left to acknowledge a removal when no client is connected, or
// when the only client that still owed it leaves: the record is freed then,
// rather than kept taken for good.
TEST_F(UpdateTest, ARemovalNoConnectedClientOwesIsFreedAtOnce) {
  const ConnectionHandle second = MakeConnectionHandle(1, 1);
  ASSERT_EQ(server.AddClient(second), 1);
  const TypeHandle type = Register(&server, 1);
  Thing kept;
  Thing gone;
  const EntityHandle keptHandle = server.CreateEntity(type, &kept);
  const EntityHandle handle = server.CreateEntity(type, &gone);
  SendRemovalToTwoClients(handle);
  server.OnUpdateDelivery(0, 1, true);
  ASSERT_TRUE(server.IsEntityValid(handle)) << "the second client still owes the removal";
  // The connection of the second client closes, as the connection manager
  // tells the replicator's packet sink.
  server.OnConnectionClosed(second);
  EXPECT_FALSE(server.IsEntityValid(handle));
  EXPECT_TRUE(server.IsEntityValid(keptHandle));
  EXPECT_EQ(server.EntityCount(), 1);

  // With no client at all a removal is done with as it is made, and its
  // index is free for the next entity.
  server.OnConnectionClosed(kKey);
  server.DestroyEntity(keptHandle);
  EXPECT_FALSE(server.IsEntityValid(keptHandle));
  EXPECT_EQ(server.EntityCount(), 0);
  Thing next;
  EXPECT_NE(server.CreateEntity(type, &next), 0u);
  EXPECT_EQ(server.EntityCount(), 1);
}

TEST_F(UpdateTest, AnOverflowingRecordEndsTheUpdateAndAsksForMore) {
  const TypeHandle type = Register(&server, 8);
  Register(&client, 8);
  Thing things[4];
  for (Thing& t : things) server.CreateEntity(type, &t);
  Packet small(0, 400);
  ASSERT_TRUE(server.WriteClientUpdate(0, 0, &small.writer));
  EXPECT_FALSE(server.CompleteUpdates(0));
  EXPECT_TRUE(server.HasPendingUpdate(kKey));
  BitReader reader = small.Reader();
  EXPECT_EQ(client.ReadClientUpdate(0, 0, &reader), 0);
  EXPECT_LT(client.EntityCount(), 4);
  // The rest comes in the next packets of the same frame.
  for (int32_t s = 1; s < 8 && server.HasPendingUpdate(kKey); ++s) {
    Packet more(0, 400);
    ASSERT_TRUE(server.WriteClientUpdate(0, s, &more.writer));
    BitReader r = more.Reader();
    EXPECT_EQ(client.ReadClientUpdate(0, s, &r), 0) << GetReaderErrorText();
  }
  EXPECT_EQ(client.EntityCount(), 4);
}

// The later packets of a frame's update go on from where the last stopped
// and do not walk the entities already written again, unless something
// made one due again: a packet lost in the frame sends its fields again in
// the same frame. Packets of 160 bits end between two entities' records.
TEST_F(UpdateTest, AFramesLaterPacketsGoOnWhereTheLastStoppedAndResendALostOne) {
  const TypeHandle type = Register(&server, 1);
  Register(&client, 1);
  Thing things[8];
  std::vector<EntityHandle> handles;
  for (Thing& t : things) handles.push_back(server.CreateEntity(type, &t));
  ASSERT_EQ(Exchange(0), 0);
  server.OnUpdateDelivery(0, 0, true);
  ASSERT_EQ(client.EntityCount(), 8);

  for (const bool lose : {false, true}) {
    SCOPED_TRACE(lose ? "first packet lost" : "all delivered");
    ++server.frame;
    server.now += 100;
    for (int32_t i = 0; i < 8; ++i) {
      things[i].fields[0] = static_cast<int32_t>(server.frame) * 100 + i;
      server.MarkFieldDirty(handles[static_cast<size_t>(i)], 0, false);
    }
    int32_t sequence = lose ? 20 : 10, packets = 0, lost = 0;
    while (server.HasPendingUpdate(kKey) && packets < 32) {
      Packet small(0, 160);
      const int32_t writesBefore = serializer.writes[0];
      ASSERT_TRUE(server.WriteClientUpdate(0, sequence, &small.writer));
      if (lose && packets == 0) {
        lost = serializer.writes[0] - writesBefore;
        server.OnUpdateDelivery(0, sequence, false);
      } else {
        BitReader reader = small.Reader();
        ASSERT_EQ(client.ReadClientUpdate(0, sequence, &reader), 0) << GetReaderErrorText();
        server.OnUpdateDelivery(0, sequence, true);
      }
      ++sequence;
      ++packets;
    }
    EXPECT_GT(packets, 2);
    if (lose) {
      EXPECT_GT(lost, 0);
    }
    for (int32_t i = 0; i < 8; ++i) {
      const auto* copy =
          static_cast<const Thing*>(client.GetEntityObject(client.ToLocalHandle(handles[static_cast<size_t>(i)])));
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->fields[0], things[i].fields[0]) << "entity " << i;
    }
  }
}

TEST_F(UpdateTest, EventsReachTheClientAndBadKindsAreSkipped) {
  const TypeHandle serverType = Register(&server, 1, 2);
  Register(&client, 1, 2);
  Thing thing;
  const EntityHandle handle = server.CreateEntity(serverType, &thing);
  EXPECT_EQ(Exchange(0), 0);
  for (const auto& [kind, value] : {std::pair{1, 11}, std::pair{0, 22}}) {
    EntityEventWriter w = server.BeginEntityEvent(handle, kind);
    ASSERT_TRUE(w.Active(0));
    w.writers[0].WriteInt32(FieldKey::Make(0x55u), 32, value);
    server.CommitEntityEvent(&w);
  }
  {
    LogCapture log;
    EXPECT_FALSE(server.BeginEntityEvent(handle, 2).Active(0));  // kind = count
    EXPECT_TRUE(log.Contains("event kind 2 is outside the type's 2 kinds"));
  }
  // A stored kind the client's type does not have is skipped; the next is read.
  server.EventList(0).bytes[server.EventList(0).records[0].offset] = 0x3f;  // 6-bit kind 63
  EXPECT_EQ(Exchange(1), 0);  // same frame: the events were not rotated out yet
  ASSERT_EQ(serializer.made.size(), 1u);
  ASSERT_EQ(serializer.made[0].events.size(), 1u);
  EXPECT_EQ(serializer.made[0].events[0], std::make_pair(0, 22));
  // Sent but not yet known to have arrived: kept; delivered: gone at the next rotation.
  server.frame = 3;
  server.RotateEventLists(0);
  EXPECT_EQ(server.EventList(0).records.size(), 2u);
  server.OnUpdateDelivery(0, 1, true);
  server.frame = 4;
  server.RotateEventLists(0);
  EXPECT_TRUE(server.EventList(0).records.empty());
}

// An event no needed client got within the age limit is dropped with a
// warning that names it: kind, entity, generation, length and age.
TEST_F(UpdateTest, AnEventThatAgesOutIsNamedInItsWarning) {
  const TypeHandle type = Register(&server, 1, 4);
  Thing thing;
  const EntityHandle handle = server.CreateEntity(type, &thing);
  EntityEventWriter w = server.BeginEntityEvent(handle, 3);
  ASSERT_TRUE(w.Active(0));
  server.CommitEntityEvent(&w);
  ASSERT_EQ(server.EventList(0).records.size(), 1u);
  const EntityEventRecord record = server.EventList(0).records[0];
  LogCapture log;
  server.frame = 2;
  server.RotateEventLists(0);  // the default limit of 0: gone at the first rotation
  EXPECT_TRUE(server.EventList(0).records.empty());
  const std::vector<LogEntry> entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 5u);
  EXPECT_EQ(entries[0].arguments,
            (std::vector<std::string>{"3", std::to_string(EntityIndexOf(handle)),
                                      std::to_string(EntityGenerationOf(handle)), std::to_string(record.length), "0"}));
}

// An event whose update was lost goes again, once, in a later update; with
// a wait limit of one rotation it still survives the frames it was in flight.
TEST_F(UpdateTest, EventsOfLostUpdatesAreSentAgain) {
  session_settings::EventListAge.SetValue(1);
  const TypeHandle serverType = Register(&server, 1, 2);
  Register(&client, 1, 2);
  Thing thing;
  const EntityHandle handle = server.CreateEntity(serverType, &thing);
  EXPECT_EQ(Exchange(0), 0);
  server.OnUpdateDelivery(0, 0, true);
  EntityEventWriter w = server.BeginEntityEvent(handle, 1);
  w.writers[0].WriteInt32(FieldKey::Make(0x55u), 32, 7);
  server.CommitEntityEvent(&w);

  server.frame = 2;
  Packet lost(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 1, &lost.writer));
  for (uint32_t frame = 3; frame < 6; ++frame) {  // in flight for several frames: kept, not aged
    server.frame = frame;
    server.RotateEventLists(0);
  }
  ASSERT_EQ(server.EventList(0).records.size(), 1u);
  server.OnUpdateDelivery(0, 1, false);
  EXPECT_EQ(server.EventList(0).records[0].SentMask(), 0u);

  server.frame = 6;
  EXPECT_EQ(Exchange(2), 0);
  ASSERT_EQ(serializer.made.size(), 1u);
  const std::vector<std::pair<int32_t, int32_t>> once = {{1, 7}};
  EXPECT_EQ(serializer.made[0].events, once);
  server.OnUpdateDelivery(0, 2, true);
  server.frame = 7;
  EXPECT_EQ(Exchange(3), 0);  // delivered: not sent a third time
  EXPECT_TRUE(server.EventList(0).records.empty());
  EXPECT_EQ(serializer.made[0].events, once);

  // The client's own events: a lost event update is written again.
  const EntityHandle local = client.HandleOf(client.EntityAtPosition(0));
  EntityEventWriter c = client.BeginEntityEvent(local, 0);
  c.writers[0].WriteInt32(FieldKey::Make(0x55u), 32, 9);
  client.CommitEntityEvent(&c);
  Packet first(0);
  ASSERT_TRUE(client.WriteServerEventUpdate(0, &first.writer, 10));
  EXPECT_FALSE(client.HasPendingUpdate(kKey)) << "in flight";
  client.OnUpdateDelivery(0, 10, false);
  EXPECT_TRUE(client.HasPendingUpdate(kKey));
  client.frame = 2;
  Packet second(0);
  ASSERT_TRUE(client.WriteServerEventUpdate(0, &second.writer, 11));
  BitReader reader = second.Reader();
  EXPECT_EQ(server.ReadServerEventUpdate(0, &reader), 0);
  const std::vector<std::pair<int32_t, int32_t>> fromClient = {{0, 9}};
  EXPECT_EQ(thing.events, fromClient);
  client.OnUpdateDelivery(0, 11, true);
  client.frame = 3;
  client.RotateEventLists(0);
  EXPECT_TRUE(client.EventList(0).records.empty());
  session_settings::EventListAge.SetValue(0);
}

TEST_F(UpdateTest, ClientEventsReachTheServersEntity) {
  const TypeHandle serverType = Register(&server, 1, 2);
  Register(&client, 1, 2);
  Thing thing;
  server.CreateEntity(serverType, &thing);
  EXPECT_EQ(Exchange(0), 0);
  // Nothing pending: the client writes no bits at all.
  Packet quiet(0);
  EXPECT_FALSE(client.WriteServerEventUpdate(0, &quiet.writer));
  EXPECT_EQ(quiet.writer.BitsWritten(), 0);

  const EntityHandle local = client.HandleOf(client.EntityAtPosition(0));
  for (const int32_t value : {5, 6}) {
    EntityEventWriter w = client.BeginEntityEvent(local, 1);
    ASSERT_TRUE(w.Active(0));
    w.writers[0].WriteInt32(FieldKey::Make(0x55u), 32, value);
    client.CommitEntityEvent(&w);
  }
  EXPECT_TRUE(client.HasPendingUpdate(kKey));
  Packet events(0);
  ASSERT_TRUE(client.WriteServerEventUpdate(0, &events.writer));
  BitReader reader = events.Reader();
  EXPECT_EQ(server.ReadServerEventUpdate(0, &reader), 0);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 5}, {1, 6}};
  EXPECT_EQ(thing.events, expected);
}

TEST_F(UpdateTest, ReaderRefusesBadFieldIndicesAndUnknownTypes) {
  Register(&client, 2);
  // Hand-made update: creation of index 3 and field index 3 (> count 2).
  // The packet is refused at the first bad record, with one line for it.
  for (const int32_t index : {2, 3}) {
    LogCapture log;
    Packet p(0);
    BitWriter& w = p.writer;
    w.WriteTag(k::Marker, 8);
    w.WriteBool(k::Reserved, false);
    const uint32_t time = 5000;
    w.WriteBits(k::Time, &time, 32);
    w.WriteInt32B(k::UpdateIndex, 6, 1);
    w.WriteBool(k::HasBaseline, false);
    w.WriteBool(k::Removal, false);
    w.WriteBool(k::Creation, true);
    w.WriteInt32B(k::EntityIndex, 13, 3);
    w.WriteInt32B(k::EntityGeneration, 19, 9);
    w.WriteNameHash(k::TypeId, 0xabcdu);
    w.WriteTag(k::CreationMarker, 8);
    w.WriteBool(k::HasFields, true);
    w.WriteRangedInt(k::FieldIndex, 0, 3, index);  // 2 = the count: ends the list
    if (index != 2) w.WriteRangedInt(k::FieldIndex, 0, 3, index);
    w.WriteBool(k::HasEvents, false);
    w.WriteBool(k::Removal, true);
    w.WriteBool(k::Creation, true);
    w.WriteTag(k::Marker, 8);
    BitReader r = p.Reader();
    EXPECT_EQ(client.ReadClientUpdate(0, 0, &r), index == 2 ? 0 : 1) << index;
    ASSERT_EQ(log.Count(), index == 2 ? 0u : 1u) << index;
    if (index == 3) {
      EXPECT_EQ(log.Entries()[0].arguments, (std::vector<std::string>{"3", "2"}));
    }
  }
  // A removal of an index the client does not have succeeds.
  Packet p(0);
  p.writer.WriteTag(k::Marker, 8);
  p.writer.WriteBool(k::Reserved, false);
  const uint32_t time = 6000;
  p.writer.WriteBits(k::Time, &time, 32);
  p.writer.WriteInt32B(k::UpdateIndex, 6, 2);
  p.writer.WriteBool(k::HasBaseline, false);
  p.writer.WriteBool(k::Removal, true);
  p.writer.WriteBool(k::Creation, false);
  p.writer.WriteInt32B(k::EntityIndex, 13, 100);
  p.writer.WriteInt32B(k::EntityGeneration, 19, 1);
  p.writer.WriteBool(k::Removal, true);
  p.writer.WriteBool(k::Creation, true);
  p.writer.WriteTag(k::Marker, 8);
  BitReader r = p.Reader();
  EXPECT_EQ(client.ReadClientUpdate(0, 1, &r), 0);
}

TEST_F(UpdateTest, BaselineMovesOnlyWhenEveryPacketOfAnUpdateArrived) {
  struct Case {
    bool first;
    bool second;
    int32_t baseline;
  };
  for (const Case c : {Case{true, true, 7}, Case{true, false, -1}, Case{false, true, -1}}) {
    ReplicationClient& state = server.Client(0);
    state.acknowledgedCounter = -1;
    state.updateCounter = 7;
    state.frameStamp = server.frame;
    Packet a(0);
    Packet b(0);
    ASSERT_TRUE(server.WriteClientUpdate(0, 10, &a.writer));
    ASSERT_TRUE(server.WriteClientUpdate(0, 11, &b.writer));
    server.OnUpdateDelivery(0, 10, c.first);
    EXPECT_EQ(server.Client(0).acknowledgedCounter, -1);  // never on the first report
    if (!c.first) {
      EXPECT_EQ(server.Client(0).deliveries[11].state, UpdateDeliveryState::kLost);
    }
    server.OnUpdateDelivery(0, 11, c.second);
    EXPECT_EQ(server.Client(0).acknowledgedCounter, c.baseline);
    server.Client(0).deliveries.fill({});
  }
}

TEST_F(UpdateTest, LostCreationsAndFieldsAreSentAgain) {
  const TypeHandle type = Register(&server, 1);
  Thing thing;
  const EntityHandle handle = server.CreateEntity(type, &thing);
  Packet lost(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 0, &lost.writer));
  server.OnUpdateDelivery(0, 0, false);
  EXPECT_EQ(*server.ClientFlags(0, 0), 0);  // creation due again
  server.frame = 2;
  server.now = 1100;
  Packet again(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 1, &again.writer));
  EXPECT_EQ(*server.ClientFlags(0, 0), ClientEntityFlags::kCreationSent);
  server.OnUpdateDelivery(0, 1, true);
  const ReplicatedEntity* record = server.FindEntity(handle);
  EXPECT_EQ(server.GetClientFieldState(0, *record, 0)->acknowledgedTime, 1100u);

  // Sent at 1200 and lost: the last sent time falls back to the acknowledged 1100.
  server.frame = 3;
  server.now = 1200;
  server.MarkFieldDirty(handle, 0, false);
  Packet field(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 2, &field.writer));
  server.OnUpdateDelivery(0, 2, false);
  EXPECT_EQ(server.GetClientFieldState(0, *record, 0)->lastSentTime, 1100u);
  EXPECT_TRUE(server.FieldNeedsSend(0, *record, 0));
}

TEST_F(UpdateTest, UpdatesThatWriteNothingLeaveNoBaseline) {
  Packet tiny(0, 40);
  EXPECT_FALSE(server.WriteClientUpdate(0, 5, &tiny.writer));
  EXPECT_EQ(tiny.writer.BitsWritten(), 0);
  EXPECT_EQ(server.Client(0).history[5].sequence, -1);
  server.OnUpdateDelivery(0, 5, true);
  EXPECT_EQ(server.Client(0).acknowledgedCounter, -1);
  // A reset resolves records by their own sequence, also past 255.
  Packet p(0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 300, &p.writer));
  server.OnChannelReset(kKey);
  EXPECT_EQ(server.Client(0).history[300 % 256].sequence, -1);
  EXPECT_EQ(server.Client(0).acknowledgedCounter, -1);
}

TEST_F(UpdateTest, ARangedPairWritesBothValuesClampedAndFailsWhereEitherDoesNotFit) {
  struct Case {
    int32_t small, large, wantSmall, wantLarge;
  };
  for (const Case& c : {Case{3, 40000, 3, 40000}, Case{9, 70000, 8, 65535}, Case{-1, -5, 0, 0}}) {
    Packet p(0, 64);
    ASSERT_TRUE(server.WriteSmallRangedPair(&p.writer, c.small, c.large));
    EXPECT_EQ(p.writer.BitsWritten(), 4 + 16);
    BitReader r = p.Reader();
    int32_t small = -1, large = -1;
    ASSERT_TRUE(r.ReadRangedInt(k::PairSmall, 0, 8, &small));
    ASSERT_TRUE(r.ReadRangedInt(k::PairLarge, 0, 65535, &large));
    EXPECT_EQ(small, c.wantSmall);
    EXPECT_EQ(large, c.wantLarge);
  }
  // Room for the small value only, then for neither: each failure names its value.
  for (const auto& [room, named] : {std::pair{10, "large"}, std::pair{2, "small"}}) {
    ClearWriterErrorText();
    Packet p(0, room);
    EXPECT_FALSE(server.WriteSmallRangedPair(&p.writer, 1, 1));
    EXPECT_TRUE(p.writer.errorFlag);
    EXPECT_NE(std::string(GetWriterErrorText()).find(named), std::string::npos) << room;
  }
}

TEST(UpdateClock, AClockRunningBackwardsDropsEveryPeer) {
  testing_support::FakeSessionTransport transport;
  ConnectionManager manager{&transport};
  manager.Start();
  TestReplicator server;
  server.Init(&manager, true);
  const int32_t slot = server.AddClient(MakeConnectionHandle(1, 0));
  server.now = 0xfffffff0u;
  Packet a(0);
  EXPECT_TRUE(server.WriteClientUpdate(slot, 0, &a.writer));
  server.now = 0x10u;  // wrapped: still forward
  Packet b(0);
  EXPECT_TRUE(server.WriteClientUpdate(slot, 1, &b.writer));
  EXPECT_EQ(transport.disconnectAllHash, 0u);
  server.now = 0x8u;
  server.frame = 2;
  Packet c(0);
  LogCapture log;
  EXPECT_FALSE(server.WriteClientUpdate(slot, 2, &c.writer));
  EXPECT_EQ(transport.disconnectAllHash, manager.ReasonNames().HashOfName(kReplicationClockReason));
  // The warning names both times; the abandoned update is named after it.
  std::vector<std::vector<std::string>> named;
  for (const LogEntry& entry : log.Entries()) {
    if (entry.message.find("ran backwards") != std::string::npos) named.push_back(entry.arguments);
  }
  EXPECT_EQ(named, (std::vector<std::vector<std::string>>{{"16", "8"}, {std::to_string(slot), "2"}}));
  server.Shutdown();
  manager.Stop();
}

}  // namespace
}  // namespace engine
