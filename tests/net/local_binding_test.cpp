// Objects replicated from the host whose replica member holds a local
// replica: the serializer binds them (the entity handle as the id, the
// timed fields subscribed to the host's registry of sent values), a flag
// set there travels in the next update and plays back on the client's
// clocked registry, its delivery commits the samples sent, and the binding
// goes with the entity or the serializer, leaving nothing subscribed. A
// transform replicator of such an object is a timed value too: sent at
// each update, or, change-driven, only when its entity moved.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/entity/entity.h"
#include "engine/hash.h"
#include "net/replication/entity_replicator.h"
#include "net/replication/replica_event_sink.h"
#include "net/replication/replication_script_parts.h"
#include "net/replication/script_object_serializer.h"
#include "net/replication/timed_fields.h"
#include "net/replication/transform_replicator.h"
#include "net/replication/transform_settings.h"
#include "net/session/class_registry.h"
#include "net/session/object_codec.h"
#include "net/session/path_text.h"
#include "net/support/script/net_value_codecs.h"
#include "net/transport/transport_clock.h"
#include "tests/net/clocked_replicator.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using platform::FieldMember;
using testing_support::ClockedReplicator;

int32_t CommittedSamples(const TimelineRing& ring) {
  int32_t committed = 0;
  for (int32_t k = 0; k < ring.count; ++k) {
    if (ring.usableFrom[static_cast<size_t>((ring.head + k) % ring.capacity)] != 0) ++committed;
  }
  return committed;
}

class LocalBindingTest : public testing_support::ScriptFixture {
 protected:
  LocalBindingTest() {
    server_.now = client_.now = 1000;
    previousBase_ = ReferenceOnlyBaseClass();
    // Received timed values play back without a reference base class.
    SetReferenceOnlyBaseClass(nullptr);
    previousClock_ = GetNetClock();
    replication_settings::ClockDelayMs.SetValue(100);
    replication_settings::ClockWindowMin.SetValue(-200);
    replication_settings::ClockWindowMax.SetValue(200);
    replication_settings::BufferTimeMs.SetValue(1000);

    replicaClass_ = Class("LocalReplica");
    OwnedReplicatedScript::RegisterAlias(replicaClass_.Get());
    otherClass_ = Class("NotAReplica");
    ReplicaHubScript::RegisterAlias(otherClass_.Get());
    const ClassRef sentClass = Class("SentLamp");
    SentFlagScript::RegisterAlias(sentClass.Get());
    const ClassRef receivedClass = Class("ReceivedLamp");
    ReceivedFlagScript::RegisterAlias(receivedClass.Get());
    RegisterValueSerializer(NameHash("SentLamp"), &net_script::WriteNotifyingBoolValue, &net_script::CodecNoOpRead,
                            0xffffffffu);
    RegisterValueSerializer(NameHash("ReceivedLamp"), &net_script::CodecNoOpWrite,
                            &net_script::ReadReceivedBoolValue, 0xffffffffu);
    hostClass_ = Beacon("HostBeacon", sentClass);
    peerClass_ = Beacon("Beacon", receivedClass);
    // A mover's transform travels through the replicator's own codec.
    const ClassRef moverClass = Class("SentMover");
    TransformReplicatorScript::RegisterAlias(moverClass.Get());
    RegisterValueSerializer(NameHash("SentMover"), &net_script::WriteTransformReplicatorValue,
                            &net_script::CodecNoOpRead, 0xffffffffu);
    hostMoverClass_ = Holder("HostMover", "Mover", moverClass);
    peerMoverClass_ = Holder("Mover", "Mover", moverClass);

    hostClasses_.RegisterHostClass(ClassOrObjectRef::FromClass(hostClass_));
    peerClasses_.RegisterPeerClass(ClassOrObjectRef::FromClass(peerClass_));
    hostClasses_.RegisterHostClass(ClassOrObjectRef::FromClass(hostMoverClass_));
    peerClasses_.RegisterPeerClass(ClassOrObjectRef::FromClass(peerMoverClass_));
    EXPECT_TRUE(hostClasses_.VerifyPeerClassTable(peerClasses_.PeerClassPairs()));
    peerClasses_.ApplyHostClassTable(hostClasses_.HostRecords());
    server_.Init(nullptr, true);
    client_.Init(nullptr, false);
    server_.SetTickRate(20);
    client_.SetTickRate(20);
    serverObjects_ = std::make_unique<ScriptObjectSerializer>(&server_, &hostClasses_);
    clientObjects_ = std::make_unique<ScriptObjectSerializer>(&client_, &peerClasses_);
    // The sinks a host's and a client's replica core give their serializers.
    auto hostSink = std::make_shared<ReplicaEventSink>();
    hostSink->SetFieldRegistry(&sent_);
    serverObjects_->SetEventSink(hostSink);
    auto clientSink = std::make_shared<ClientEventSink>();
    clientSink->SetClock(&clock_);
    clientSink->SetFieldRegistry(&clock_);
    clientObjects_->SetEventSink(clientSink);
    hostClasses_.EnumerateClasses(serverObjects_.get());
    peerClasses_.EnumerateHostClassMap(clientObjects_.get());
    server_.AddClient(kKey);
    client_.AddClient(kKey);
    sent_.AddPeer(kPeer);
  }
  ~LocalBindingTest() override {
    if (serverObjects_ != nullptr) serverObjects_->Shutdown();
    clientObjects_->Shutdown();
    serverObjects_.reset();
    clientObjects_.reset();
    server_.Shutdown();
    client_.Shutdown();
    for (const char* name : {"HostBeacon", "Beacon", "SentLamp", "ReceivedLamp", "SentMover", "HostMover", "Mover"})
      UnregisterValueSerializer(NameHash(name));
    made_.clear();
    SetNetClock(previousClock_);
    SetReferenceOnlyBaseClass(previousBase_);
    replication_settings::ClockDelayMs.SetValue(0);
    replication_settings::ClockWindowMin.SetValue(0);
    replication_settings::ClockWindowMax.SetValue(0);
    replication_settings::BufferTimeMs.SetValue(0);
  }

  // lamp: the timed flag; replica: the replica member, made of `memberClass`
  // (the local replica class unless a test says otherwise).
  ClassRef Beacon(std::string_view name, const ClassRef& flagClass) { return Holder(name, "Beacon", flagClass); }
  ClassRef Holder(std::string_view name, const char* alias, const ClassRef& flagClass) {
    ClassLayout* layout = nullptr;
    ClassRef beacon = Class(name, &layout);
    layout->AddAttribute(net_attributes::AliasA, {ScriptValue::FromString(alias)});
    layout->AddMember("lamp", FieldMember, ScriptType::Object(flagClass->Name().View()))
        .AddAttribute(net_attributes::ReplicatedField);
    layout->AddMember("replica", FieldMember, ScriptType::Object("LocalReplica"))
        .AddAttribute(net_attributes::ObjectId);
    beacon->InstanceHook() = [this, flagClass](ScriptRef instance) {
      made_.push_back(Object(flagClass));
      made_.push_back(Object(memberClass_ ? memberClass_ : replicaClass_));
      return platform::SetField(instance.Get(), 0, ScriptValue::FromObject(made_[made_.size() - 2].Get())) == 0 &&
             platform::SetField(instance.Get(), 1, ScriptValue::FromObject(made_.back().Get())) == 0;
    };
    return beacon;
  }
  static ScriptObject* Member(ScriptObject* object, uint32_t member) {
    ScriptValue value;
    return object != nullptr && platform::GetField(object, member, &value) == 0 ? value.AsObject() : nullptr;
  }
  // One frame on both sides, the host's updates read by the client (each
  // delivered unless `lose`); or, `hostOnly`, the host's side alone, each
  // update taken as delivered (what the host sends is what is looked at).
  void Frame(bool lose = false, bool hostOnly = false) {
    ++server_.frame;
    server_.now += 50;
    netClock_ += 50;
    SetNetClock(netClock_);
    serverObjects_->Update(nullptr);
    std::vector<uint8_t> packet(1200);
    for (int32_t n = 0; server_.HasPendingUpdate(kKey) && n < 4; ++n, ++sequence_) {
      BitWriter writer;
      writer.Init(0);
      BitBufferView view{packet.data(), static_cast<int32_t>(packet.size())};
      writer.AttachBuffer(&view, 0, 0);
      ASSERT_TRUE(server_.WriteClientUpdate(0, sequence_, &writer));
      BitReader reader;
      reader.Init(0);
      ConstBitBufferView in{packet.data(), static_cast<int32_t>(packet.size())};
      reader.AttachBuffer(&in, 0, writer.BitsWritten());
      const bool read = hostOnly || (!lose && client_.ReadClientUpdate(0, sequence_, &reader) == 0);
      server_.OnUpdateDelivery(0, sequence_, read);
    }
    clientObjects_->Update(nullptr);
    clock_.SampleFrom(client_.LastUpdateTime());
    clock_.Tick();
  }
  ScriptReceivedFlag* ClientLamp(ScriptObject* hostObject) {
    const EntityHandle handle = client_.ToLocalHandle(serverObjects_->GetEntityHandleOf(hostObject));
    const ScriptEntity* copy = clientObjects_->EntityOf(handle);
    return copy != nullptr ? ReceivedFlagScript::NativeOf(Member(copy->object.Get(), 0)) : nullptr;
  }

  static constexpr ConnectionHandle kKey = (1u << 5) | 0u;
  static constexpr PeerRef kPeer{1, kKey};
  ScriptClass* previousBase_ = nullptr;
  int32_t previousClock_ = 0;
  int32_t netClock_ = 100000;
  int32_t sequence_ = 0;
  ClassRef replicaClass_, otherClass_, memberClass_, hostClass_, peerClass_, hostMoverClass_, peerMoverClass_;
  std::vector<ScriptRef> made_;
  NetClassRegistry hostClasses_;
  NetClassRegistry peerClasses_;
  PeerFieldRegistry sent_;
  ClockedFieldRegistry clock_;
  ClockedReplicator server_;
  ClockedReplicator client_;
  std::unique_ptr<ScriptObjectSerializer> serverObjects_;
  std::unique_ptr<ScriptObjectSerializer> clientObjects_;
};

TEST_F(LocalBindingTest, AFlagSetOnTheHostIsCommittedThereOnceDeliveredAndPlaysBackOnTheClient) {
  const ScriptRef beacon = Object(hostClass_);
  const EntityHandle handle = serverObjects_->Replicate(beacon.Get());
  ASSERT_NE(handle, 0u);
  ScriptSentFlag* lamp = SentFlagScript::NativeOf(Member(beacon.Get(), 0));
  auto* replica = CountedNativeOf<ScriptOwnedReplicated>(Member(beacon.Get(), 1));
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(replica, nullptr);
  EXPECT_EQ(replica->Id(), static_cast<int32_t>(handle)) << "the owner hands out the entity's handle";
  EXPECT_EQ(replica->Object().Get(), beacon.Get());
  ASSERT_EQ(sent_.Entries().size(), 1u);
  EXPECT_EQ(sent_.Entries()[0].objectId, static_cast<int32_t>(handle));
  EXPECT_EQ(sent_.Entries()[0].value, static_cast<TimedValue*>(lamp));
  ASSERT_EQ(lamp->entries.size(), 1u) << "one ring for the peer the registry knows";
  EXPECT_EQ(lamp->Owner(), &sent_);

  for (int32_t f = 0; f < 3; ++f) Frame();
  ScriptReceivedFlag* copy = ClientLamp(beacon.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Owner(), &clock_) << "the received flag plays on the client's clock";
  EXPECT_EQ(copy->value, 0);

  lamp->SetFromScript(1);
  Frame();
  // Sent and delivered: the sample sent to the peer is usable, none pending.
  const TimelineRing& ring = lamp->entries[0].ring;
  EXPECT_EQ(ring.count, 2) << "the creation's value and the change";
  EXPECT_EQ(CommittedSamples(ring), ring.count);
  EXPECT_EQ(lamp->dirty, 0);
  int32_t frames = 1;
  for (; copy->value != 1 && frames < 10; ++frames) Frame();
  EXPECT_EQ(copy->value, 1);
  EXPECT_EQ(frames, 3) << "the client plays 100 ms behind the updates";

  // A change whose update is lost stays pending on the host.
  lamp->SetFromScript(0);
  Frame(true);
  EXPECT_EQ(CommittedSamples(ring), ring.count - 1);
  const int32_t lost = ring.NewestIndex();
  // The next update carries the value again and arrives: the sample of that
  // update commits; the one the lost update carried never reached the peer
  // and stays pending.
  Frame();
  EXPECT_NE(ring.NewestIndex(), lost);
  EXPECT_EQ(ring.usableFrom[static_cast<size_t>(lost)], 0u);
  EXPECT_NE(ring.usableFrom[static_cast<size_t>(ring.NewestIndex())], 0u);
  EXPECT_EQ(CommittedSamples(ring), ring.count - 1);
}

// Counts the replicator's writes, as its replication interface hears them.
struct SendCount : TransformSendRecorder {
  void RecordSend(const PeerAddress&, uint32_t) override { ++sent; }
  int32_t sent = 0;
};

// A transform replicator held by a replicated object is one of its timed
// values: it gets the peer the host's registry knows and goes out with
// the updates. Not change-driven, it is sent at every update while its
// entity stands still; change-driven, it is sent once and then not while
// the entity stands still, again when it moves or a send is forced.
TEST_F(LocalBindingTest, AChangeDrivenTransformIsSentOnlyWhenItsEntityMoves) {
  const auto HostFrame = [this] { Frame(false, true); };
  for (const bool changeDriven : {false, true}) {
    SCOPED_TRACE(changeDriven ? "change-driven" : "every update");
    const ScriptRef mover = Object(hostMoverClass_);
    TransformReplicator* replicator = TransformReplicatorScript::NativeOf(Member(mover.Get(), 0));
    ASSERT_NE(replicator, nullptr);
    Entity* entity = Entity::Create("mover");
    TransformReplicationSettings settings;
    SendCount count;
    replicator->SetEntity(entity);
    replicator->settings.native = &settings;
    replicator->sendRecorder = &count;
    if (changeDriven) replicator->flags |= TransformReplicator::kChangeDriven;
    ASSERT_NE(serverObjects_->Replicate(mover.Get()), 0u);
    EXPECT_EQ(replicator->PeerCount(), 1) << "the registry's peer reaches the replicator";
    EXPECT_EQ(replicator->Owner(), &sent_);

    for (int32_t f = 0; f < 3; ++f) HostFrame();
    const int32_t afterCreation = count.sent;
    EXPECT_GE(afterCreation, 1);
    for (int32_t f = 0; f < 6; ++f) HostFrame();
    const int32_t standing = count.sent - afterCreation;
    if (changeDriven) {
      EXPECT_EQ(standing, 0) << "nothing goes while the entity stands still";
    } else {
      EXPECT_GE(standing, 5) << "a send at (nearly) every update";
    }
    Matrix4 moved = entity->WorldMatrix();
    moved.SetTranslation({3.0f, 0.0f, 1.0f});
    entity->SetWorldMatrix(moved);
    const int32_t beforeMove = count.sent;
    HostFrame();
    HostFrame();
    EXPECT_GE(count.sent - beforeMove, 1) << "the move goes out";
    EXPECT_GT(replicator->timelines.entries[0].ring.count, 0) << "each send is a sample of the peer's timeline";
    if (changeDriven) {
      const int32_t settled = count.sent;
      for (int32_t f = 0; f < 4; ++f) HostFrame();
      EXPECT_EQ(count.sent, settled);
      replicator->ForceSend();
      HostFrame();
      HostFrame();
      EXPECT_EQ(count.sent, settled + 1) << "a forced send goes once";
    }
    serverObjects_->Remove(mover.Get());
    EXPECT_EQ(replicator->Owner(), nullptr);
    replicator->sendRecorder = nullptr;
    replicator->settings.native = nullptr;
    replicator->Detach();
    entity->Release();
  }
}

TEST_F(LocalBindingTest, TheBindingGoesWithTheEntityOrTheSerializerAndLeavesNothingSubscribed) {
  const ScriptRef removed = Object(hostClass_);
  const ScriptRef kept = Object(hostClass_);
  serverObjects_->Replicate(removed.Get());
  serverObjects_->Replicate(kept.Get());
  ASSERT_EQ(sent_.Entries().size(), 2u);
  Frame();
  auto* replica = CountedNativeOf<ScriptOwnedReplicated>(Member(removed.Get(), 1));
  ScriptSentFlag* lamp = SentFlagScript::NativeOf(Member(removed.Get(), 0));
  ASSERT_NE(replica, nullptr);
  EXPECT_EQ(replica->RefCount(), 2) << "the binding keeps a count of the replica";

  serverObjects_->Remove(removed.Get());
  ASSERT_EQ(sent_.Entries().size(), 1u);
  EXPECT_NE(sent_.Entries()[0].value, static_cast<TimedValue*>(lamp));
  EXPECT_EQ(lamp->Owner(), nullptr);
  EXPECT_EQ(replica->Owner(), nullptr);
  EXPECT_EQ(replica->Descriptor(), nullptr) << "the replica outlives the binding's descriptor";
  EXPECT_EQ(replica->Object().Get(), nullptr);
  EXPECT_EQ(replica->RefCount(), 1);
  lamp->SetFromScript(1);
  Frame();  // a change of an unbound value marks nothing

  ScriptSentFlag* keptLamp = SentFlagScript::NativeOf(Member(kept.Get(), 0));
  serverObjects_->Shutdown();
  serverObjects_.reset();
  EXPECT_TRUE(sent_.Entries().empty());
  EXPECT_EQ(keptLamp->Owner(), nullptr);
}

TEST_F(LocalBindingTest, AnObjectWhoseReplicaMemberHoldsNoLocalReplicaIsNotBound) {
  memberClass_ = otherClass_;
  const ScriptRef beacon = Object(hostClass_);
  EXPECT_NE(serverObjects_->Replicate(beacon.Get()), 0u) << "it is still replicated";
  EXPECT_TRUE(sent_.Entries().empty());
  ScriptSentFlag* lamp = SentFlagScript::NativeOf(Member(beacon.Get(), 0));
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->Owner(), nullptr);
}

}  // namespace
}  // namespace engine
