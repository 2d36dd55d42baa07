/*
 * Drives a client's replica set through the life of received entities: creation, arrival of
 * fields, completion and removal, with the tests making the calls that the replicator's serializer
 * would make. The fixture builds the script classes, the replicator and the set, and Receive
 * registers an entity on them. From there FieldsArrived completes an entity, which runs its ready
 * member and the receiver and retries those that await it, and Destroy closes its replica. Several
 * hooks and settings lie outside the fixture, so a test that changes them has to put them back.
 */
#include "net/replication/entity_replicas.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "engine/hash.h"
#include "net/session/class_schema.h"
#include "net/session/object_codec.h"
#include "net/replication/remote_call_channel.h"
#include "net/replication/replication_script_parts.h"
#include "net/replication/timed_fields.h"
#include "net/replication/transform_settings.h"
#include "net/transport/transport_clock.h"
#include "net/session/path_text.h"
#include "platform/scriptvm/member_ref.h"
#include "tests/net/script_fixture.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

using platform::EventMember;
using platform::FieldMember;

// Entities of another kind than script objects, on the same replicator.
class ForeignSerializer : public EntitySerializer {
 public:
  // The overrides refuse or do nothing, because the tests create, read and remove entities through
  // the set and its replicas and do not go through the replicator's own dispatch.
  bool WriteCreation(EntityReplicator*, EntityHandle, void*, BitWriter*) override { return false; }
  void* ReadCreation(EntityReplicator*, EntityHandle, BitReader*) override { return nullptr; }
  void OnEntityComplete(EntityReplicator*, EntityHandle, void*) override {}
  bool WriteField(EntityReplicator*, EntityHandle, void*, int32_t, BitWriter*) override { return false; }
  void OnFieldDelivery(EntityReplicator*, EntityHandle, void*, int32_t, int32_t, bool) override {}
  bool ReadField(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return false; }
  bool ReceiveEvent(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return false; }
  void OnEntityRemoved(EntityReplicator*, EntityHandle, void*) override {}
};

// A holder class with an int and a sampled value (a class derived from the
// reference base, which reports its own changes), received as entities.
// What the replica is told of received entities.
class RecordingSink : public ReplicaEventSink {
 public:
  // Writes the arguments as text, so that one list comparison checks the values and the order of
  // calls together. The base version is not called, so a field sent here is not subscribed to any
  // registry.
  void ScheduleField(ReplicaSinkId entity, int32_t field, int32_t intervalMs, TimedValue* value) override {
    calls.push_back("field " + std::to_string(entity.value) + " " + std::to_string(field) + " " + std::to_string(intervalMs));
    values.push_back(value);
  }
  void SetEntityOwner(ReplicaSinkId entity, PeerRef owner) override {
    calls.push_back("owner " + std::to_string(entity.value) + " " + std::to_string(owner.value));
  }
  std::vector<std::string> calls;
  std::vector<TimedValue*> values;
};

class EntityReplicasTest : public testing_support::ScriptFixture {
 protected:
  EntityReplicasTest() {
    base_ = Class("NetBase");
    // This setting is not part of the fixture and gets a bare class pointer, so the destructor
    // sets it back to null before the class goes.
    SetReferenceOnlyBaseClass(base_.Get());
    ClassLayout* sampled = nullptr;
    sampled_ = Class("Sampled", &sampled);
    sampled->SetParent(base_);
    ClassLayout* holder = nullptr;
    holder_ = Class("Holder", &holder);
    holder->AddMember("count", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
    holder->AddMember("value", FieldMember, ScriptType::Object("Sampled")).AddAttribute(net_attributes::ReplicatedField);
    BuildClassEntry(ClassOrObjectRef::FromClass(holder_), &entry_);
    // The tests do not rely on the order of the entry's paths: each path is resolved to its
    // member's name first. Whatever is not "count" is taken for the value field, which holds only
    // while the holder class has exactly these two replicated members.
    for (size_t i = 0; i < entry_.fieldPaths.size(); ++i) {
      const std::string_view name = FindMemberAtPathOf(entry_.root, entry_.fieldPaths[i])->name.View();
      (name == "count" ? count_ : value_) = static_cast<int32_t>(i);
    }

    ClassLayout* watcher = nullptr;
    watcher_ = Class("Watcher", &watcher);
    watcher->AddMember("onChange", EventMember, ScriptType::Void()).parameters.push_back({EngineString("t"), ScriptType::Float()});
    ScriptVm::DeclareMember(watcher_->Scope(), NameHash("onChange"), nullptr);
    vm_.ImplementMember(watcher_->Scope(), NameHash("onChange"),
                        [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                          // A call with another number of arguments is recorded as -1, so it still
                          // counts as heard but cannot pass for a time.
                          heard_.push_back(argc == 1 ? argv[0].AsFloat() : -1.0f);
                          return true;
                        });
    ScriptVm::DeclareMember(holder_->Scope(), kReplicaReadyMember, nullptr);
    vm_.ImplementMember(holder_->Scope(), kReplicaReadyMember, [this](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
      readied_.push_back(self);
      return true;
    });

    client_.Init(nullptr, false);
    ReplicatedTypeDesc desc;
    // One description is registered twice, under two ids and with two serializers. The set below
    // is given the address of the first serializer, which is how it can tell its own entities from
    // the foreign ones.
    desc.typeId = 1;
    desc.fieldCount = static_cast<uint8_t>(entry_.fieldPaths.size());
    desc.serializer = &scriptSerializer_;
    scriptType_ = client_.RegisterType(desc);
    desc.typeId = 2;
    desc.serializer = &foreign_;
    foreignType_ = client_.RegisterType(desc);
    // The set takes the address of receiver_, which is assigned just after; that is early enough
    // because the receiver is called when an entity completes, and none exists yet.
    set_.emplace(&client_, &scriptSerializer_, &receiver_);
    receiver_ = [this](ScriptEntity* entity) { received_.push_back(entity); };
  }
  ~EntityReplicasTest() override {
    // The set goes before the entities. Left to the members' own destruction the order would be
    // the reverse, since entities_ is declared after set_. The two settings that follow outlive
    // the fixture and are reset for the next test.
    set_.reset();
    entities_.clear();
    SetBoundFieldWatch(nullptr);
    SetReferenceOnlyBaseClass(nullptr);
  }

  // A received entity at the index, made and registered as the replicator
  // would.
  ScriptEntity* Receive(uint32_t index, ReplicaEventSink* sink = nullptr, const ClassRef* scriptClass = nullptr,
                        const NetClassEntry* entry = nullptr, uint32_t remoteGeneration = 1, TypeHandle type = 0) {
    // The entity is registered without an object at first, because Create needs the handle;
    // SetEntityObject fills it in afterwards. A type of 0 stands for the script type. A test that
    // passes its own class passes that class's entry with it, since field numbers are positions in
    // the entry's paths.
    const EntityHandle handle = client_.CreateEntityAt(index, remoteGeneration, type != 0 ? type : scriptType_, nullptr);
    EXPECT_NE(handle, 0u);
    entities_.push_back(std::make_unique<ScriptEntity>());
    ScriptEntity* entity = entities_.back().get();
    // The creator is the peer with value 5, which the tests later look for in the sink's owner
    // call and in the registry's entry.
    EXPECT_TRUE(set_->Create(scriptClass != nullptr ? *scriptClass : holder_, entry != nullptr ? *entry : entry_, handle,
                             PeerRef{0, 5}, sink, entity));
    client_.SetEntityObject(handle, entity);
    return entity;
  }
  // Made holders hold a new object of the class in their sampled field
  // from the start.
  void HoldInValueField(const ClassRef& valueClass) {
    // The member's index is looked up once and captured; the hook then runs for each holder made,
    // so it has to be set before Receive. The new objects are kept in objects_, which makes
    // objects_.back() the value held by the entity received last. SetField gives 0 on success, and
    // the hook turns that into true.
    const uint32_t valueMember = static_cast<uint32_t>(platform::FindLayout(holder_.Get())->FindMember("value"));
    holder_->InstanceHook() = [this, valueClass, valueMember](ScriptRef instance) {
      objects_.push_back(Object(valueClass));
      return platform::SetField(instance.Get(), valueMember, ScriptValue::FromObject(objects_.back().Get())) == 0;
    };
  }
  // A class of the native values of Script, derived from `parent`, whose
  // new objects the made holders hold.
  template <class Script>
  ClassRef HeldValueClass(const char* name, const ClassRef& parent) {
    ClassLayout* layout = nullptr;
    ClassRef made = Class(name, &layout);
    layout->SetParent(parent);
    // The native side is registered before the hook can make an object of the class, so that
    // NativeOf finds a native value on the held objects.
    Script::Register(made.Get());
    HoldInValueField(made);
    return made;
  }
  // Every handler gets a watcher object of its own, but all of them write into heard_, so its size
  // counts the calls of all listeners together.
  ScriptRef Handler() {
    ScriptRef watcher = Object(watcher_);
    ScriptRef ref;
    EXPECT_TRUE(MemberRef::Create(&vm_, watcher.Get(), "onChange", &ref));
    watchers_.push_back(watcher);
    return ref;
  }

  ClassRef base_;
  ClassRef sampled_;
  ClassRef holder_;
  ClassRef watcher_;
  NetClassEntry entry_;
  // The position in entry_.fieldPaths, which is also the field number that replicas and sinks use;
  // -1 until the constructor has found the member.
  int32_t count_ = -1;
  int32_t value_ = -1;
  EntityReplicator client_;
  ForeignSerializer scriptSerializer_;  // stands for the script serializer: only its address matters
  ForeignSerializer foreign_;
  TypeHandle scriptType_ = 0;
  TypeHandle foreignType_ = 0;
  // Declared ahead of set_, which keeps working with its address, so that it is destroyed later.
  Callable<void(ScriptEntity*)> receiver_;
  std::optional<EntityReplicaSet> set_;
  std::vector<std::unique_ptr<ScriptEntity>> entities_;
  std::vector<ScriptRef> watchers_;
  std::vector<float> heard_;
  std::vector<ScriptObject*> readied_;
  std::vector<ScriptEntity*> received_;
};

TEST_F(EntityReplicasTest, IncompleteEntitiesLeaveTheirListOnCompletionOrRemoval) {
  ScriptEntity* a = Receive(3);
  ScriptEntity* b = Receive(4);
  ScriptEntity* c = Receive(5);
  IncompleteEntityLists& lists = set_->Incomplete();
  ASSERT_EQ(lists.Count(), 3);
  EXPECT_EQ(c->replica->listIndex, 2);
  EXPECT_EQ(ScriptVm::ClassOfObject(a->object.Get()), holder_.Get());

  // Removing the first moves the last into its place, with its position.
  set_->Destroy(a);
  EXPECT_EQ(a->replica, nullptr);
  EXPECT_EQ(a->object.Get(), nullptr);
  // The entity's link to the lists is cut too, so nothing ties it to the set when entities_ frees
  // it later.
  EXPECT_EQ(a->lists, nullptr);
  ASSERT_EQ(lists.Count(), 2);
  EXPECT_EQ(lists.At(0), c->replica);
  EXPECT_EQ(c->replica->listIndex, 0);
  EXPECT_EQ(b->replica->listIndex, 1);

  // Completion runs the object's completion member and the receiver once,
  // and the entity leaves the list.
  set_->FieldsArrived(b);
  set_->FieldsArrived(b);
  EXPECT_TRUE(b->complete);
  // -1 marks a replica that is in no list; it must not be used as a position.
  EXPECT_EQ(b->replica->listIndex, -1);
  EXPECT_EQ(readied_, std::vector<ScriptObject*>{b->object.Get()});
  EXPECT_EQ(received_, std::vector<ScriptEntity*>{b});
  ASSERT_EQ(lists.Count(), 1);
  EXPECT_EQ(c->replica->listIndex, 0);

  // An entity dropped without the set (the serializer's end) leaves as well.
  entities_.back().reset();
  EXPECT_EQ(lists.Count(), 0);
}

TEST_F(EntityReplicasTest, AnObjectsReplicaMemberHoldsTheEntitysReplica) {
  const ClassRef hubClass = vm_.CreateClass("Hub");
  ReplicaHubScript::Register(hubClass.Get());
  std::vector<std::string> hubCalls;
  // One body serves both members, and the captured member tells which of them ran.
  for (uint32_t member : {kReplicaReadyMember, kReplicaClosedMember}) {
    ScriptVm::DeclareMember(hubClass->Scope(), member, nullptr);
    vm_.ImplementMember(hubClass->Scope(), member, [&hubCalls, member](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
      hubCalls.push_back(member == kReplicaReadyMember ? "ready" : "closed");
      return true;
    });
  }
  ClassLayout* layout = nullptr;
  const ClassRef hubbed = Class("Hubbed", &layout);
  layout->AddMember("count", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
  layout->AddMember("replica", FieldMember, ScriptType::Object("Hub")).AddAttribute(net_attributes::ObjectId);
  NetClassEntry entry;
  BuildClassEntry(ClassOrObjectRef::FromClass(hubbed), &entry);
  // The replica member is number 1 in the layout, after count; the hook below sets it by that same
  // number.
  ASSERT_EQ(entry.objectIdMembers[0], 1);
  std::vector<ScriptRef> hubs;
  // The hook runs while an object is being made, so the hub is already in its member when the set
  // looks for one. It captures hubs by reference, so no object of this class may be made after the
  // test body has returned.
  hubbed->InstanceHook() = [&](ScriptRef instance) {
    hubs.push_back(Object(hubClass));
    return platform::SetField(instance.Get(), 1, ScriptValue::FromObject(hubs.back().Get())) == 0;
  };

  ScriptEntity* a = Receive(3, nullptr, &hubbed, &entry);
  ScriptHubReplica* hub = ReplicaHubScript::NativeOf(hubs[0].Get());
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(a->replica, hub) << "scripts reach the entity's listeners through the hub";
  // One reference belongs to the hub object and one to the entity. Destroy gives up the entity's,
  // which leaves the 1 checked at the end.
  EXPECT_EQ(hub->RefCount(), 2);
  EXPECT_EQ(hub->Object().Get(), a->object.Get());
  EXPECT_EQ(hub->Id(), static_cast<int32_t>(a->handle));
  EXPECT_EQ(set_->Owner().FindReplica(static_cast<int32_t>(a->handle)), hub);

  // A hub that another entity lists already is left to it.
  hubbed->InstanceHook() = [&](ScriptRef instance) {
    hubs.push_back(hubs[0]);
    return platform::SetField(instance.Get(), 1, ScriptValue::FromObject(hubs[0].Get())) == 0;
  };
  ScriptEntity* b = Receive(4, nullptr, &hubbed, &entry);
  EXPECT_NE(b->replica, hub);
  // Taking the hub over would have replaced its id with the second entity's handle, so the
  // unchanged id shows that it was left alone.
  EXPECT_EQ(hub->Id(), static_cast<int32_t>(a->handle));

  set_->FieldsArrived(a);
  EXPECT_EQ(hubCalls, std::vector<std::string>{"ready"});
  set_->Destroy(a);
  EXPECT_EQ(hubCalls, (std::vector<std::string>{"ready", "closed"}));
  EXPECT_EQ(hub->RefCount(), 1) << "the hub keeps its replica";
  EXPECT_EQ(hub->closed, 1);
  entities_.clear();
  RegistryScriptClasses().ReleaseAll(nullptr, false);
}

TEST_F(EntityReplicasTest, OnlyScriptEntitiesOfThisSerializerAreReplicas) {
  ScriptEntity* a = Receive(3);
  // The foreign entity's object is a plain int. Code that took it for a ScriptEntity would read
  // past it, so the registered kind has to be checked before the object pointer is used.
  int dummy = 0;
  const EntityHandle foreign = client_.CreateEntityAt(7, 1, foreignType_, &dummy);
  EntityReplicaOwner& owner = set_->Owner();
  const auto id = [](EntityHandle h) { return static_cast<int32_t>(h); };

  EXPECT_EQ(owner.FindReplica(id(a->handle)), a->replica);
  // State 0 holds as soon as the entity has a replica, and state 1 once it is complete, as checked
  // again after FieldsArrived.
  EXPECT_TRUE(owner.HasState(id(a->handle), 0));
  EXPECT_FALSE(owner.HasState(id(a->handle), 1)) << "not complete yet";
  // Another kind of entity is never taken for a replica.
  EXPECT_TRUE(owner.IsRegistered(id(foreign)));
  EXPECT_EQ(owner.FindReplica(id(foreign)), nullptr);
  EXPECT_FALSE(owner.HasState(id(foreign), 0));
  // Handles a peer makes up: nothing at the index, another generation.
  int32_t local = -1;
  EXPECT_EQ(owner.MapRemoteId(&local, MakeEntityHandle(9, 1)), 0);
  EXPECT_FALSE(owner.IsRegistered(local));
  // Index 3 is taken by the first entity, so it is the generation alone that tells this handle
  // apart.
  EXPECT_EQ(owner.FindReplica(id(MakeEntityHandle(3, 77))), nullptr);

  set_->FieldsArrived(a);
  EXPECT_TRUE(owner.HasState(id(a->handle), 1));
  EXPECT_FLOAT_EQ(owner.GetTime(), 0.0f) << "a client's time is its last update's";
}

TEST_F(EntityReplicasTest, BoundFieldsReportTheirOwnChangesThroughAWeakReference) {
  // Static so that the watch, a lambda without captures, can reach it. It therefore outlasts the
  // test and is cleared at the start and at the end.
  static std::vector<Callable<void()>> watches;
  watches.clear();
  SetBoundFieldWatch([](ScriptObject*, Callable<void()> onChange) {
    watches.push_back(std::move(onChange));
    return true;
  });
  HoldInValueField(sampled_);
  RecordingSink sink;
  ScriptEntity* a = Receive(3, &sink);
  // The mask has one bit for each field number: if the value field is number 1, the mask is 2. The
  // count field holds a plain int and sets no bit.
  EXPECT_EQ(a->replica->timelineFieldMask, uint64_t{1} << value_);
  ASSERT_EQ(watches.size(), 1u);
  // The sink looks at the field at the field's own interval (none set:
  // 0), or at the tick rate's once there is one.
  const std::string id = std::to_string(a->handle);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"field " + id + " " + std::to_string(value_) + " 0", "owner " + id + " 5"}));
  // At 20 ticks a second a tick lasts 1000 / 20 = 50 ms, and that becomes the interval for
  // entities received from here on. The entity received before keeps the 0 it was scheduled with.
  client_.SetTickRate(20);
  sink.calls.clear();
  ScriptEntity* b = Receive(4, &sink);
  ASSERT_EQ(sink.calls.size(), 2u);
  EXPECT_EQ(sink.calls[0], "field " + std::to_string(b->handle) + " " + std::to_string(value_) + " 50");

  a->replica->fieldListeners[value_].push_back(Handler());
  a->replica->fieldListeners[count_].push_back(Handler());

  // An update of a bound field leaves the listeners to the holder; others
  // run theirs at once with the time.
  EXPECT_FALSE(a->replica->FinishFieldUpdate(value_, true));
  EXPECT_TRUE(heard_.empty());
  testing_support::BitStreamBuffer update(1);
  ValueStreamContext writing;
  writing.writer = &update.writer;
  // The value goes into the stream under the hash of the field's name and is read back from the
  // same bits, so that ReadField meets real written data.
  ASSERT_TRUE(WriteScriptValue(FieldKey::Make(NameKeyHash("count")), ScriptType::Int(), ScriptValue::FromInt(12), &writing));
  BitReader reader = update.Reader();
  ValueStreamContext reading;
  reading.reader = &reader;
  EXPECT_EQ(a->replica->ReadField(count_, &reading), FieldUpdateResult::kApplied);
  ScriptValue count;
  ASSERT_TRUE(ResolveFieldPath(a->object, entry_.fieldPaths[static_cast<size_t>(count_)], &count));
  EXPECT_EQ(count.AsInt(), 12);
  // The client has had no update yet, so the time handed to the listener is 0.
  EXPECT_EQ(heard_, std::vector<float>{0.0f});
  // The first field number out of range. It is refused and not used as a position in the listener
  // lists.
  EXPECT_EQ(a->replica->ReadField(kMaxTimedFields, &reading), FieldUpdateResult::kRefused);
  // The first callable belongs to the first entity's value field, the second to the other
  // entity's. Calling it adds one entry to the one that the count field left.
  watches[0]();
  EXPECT_EQ(heard_.size(), 2u);

  // Once the replica is gone the holder's callable does nothing.
  set_->Destroy(a);
  watches[0]();
  EXPECT_EQ(heard_.size(), 2u);
  watches.clear();
}


// A bound field whose holder keeps a timeline goes to the sink with that
// timeline, and a sink given a registry subscribes it there under the
// entity's handle, owned by the creator.
TEST_F(EntityReplicasTest, ABoundTimelineIsSubscribedUnderItsEntityToItsCreator) {
  const ClassRef flagClass = HeldValueClass<ReceivedFlagScript>("ReceivedSampled", base_);
  client_.SetTickRate(20);

  RecordingSink recording;
  Receive(3, &recording);
  ASSERT_EQ(recording.values.size(), 1u);
  ReceivedFlag* first = ReceivedFlagScript::NativeOf(objects_.back().Get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(recording.values[0], static_cast<TimedValue*>(first));
  EXPECT_EQ(first->Owner(), nullptr) << "a sink without a registry keeps nothing";

  ClockedFieldRegistry clock;
  // The plain sink is used here because RecordingSink replaces ScheduleField and so would not
  // reach the registry.
  ReplicaEventSink sink;
  sink.SetFieldRegistry(&clock);
  ScriptEntity* b = Receive(4, &sink);
  ReceivedFlag* second = ReceivedFlagScript::NativeOf(objects_.back().Get());
  ASSERT_EQ(clock.Entries().size(), 1u);
  const ClockedFieldRegistry::Entry& entry = clock.Entries()[0];
  EXPECT_EQ(entry.objectId, static_cast<int32_t>(b->handle));
  EXPECT_EQ(entry.fieldIndex, value_);
  EXPECT_TRUE(SamePeerAddress(entry.peer, PeerRef{0, 5}));
  EXPECT_EQ(entry.value, static_cast<TimedValue*>(second));
  EXPECT_EQ(second->Owner(), &clock);
  // The expected capacity is worked out from the settings as they stand, so the check holds for
  // other values of them too. The 50 is the tick's length in ms at 20 ticks a second.
  EXPECT_EQ(second->ring.capacity, TimedRingCapacity(replication_settings::BufferTimeMs.Value(),
                                                     replication_settings::DoubleBuffer.Value() ? 2 : 1, 50));
  ReceivedFlagScript::Release(nullptr);
}
// A received entity's interpolating receiver is bound by the replica's
// clocked registry, so messages become samples, and the registry's tick
// plays them back onto the receiver's entity.
TEST_F(EntityReplicasTest, AReceivedInterpolatingReceiverPlaysItsSamplesOnTheClocksTicks) {
  SetBoundFieldWatch(&WatchReceivedTimeline);
  const ClassRef receiverClass = HeldValueClass<InterpolatingReceiverScript>("ReceivedTransform", sampled_);
  client_.SetTickRate(20);
  // The net clock is shared by the whole process, so its value is saved here and put back at the
  // end. Fixed values in between make the ticks repeatable.
  const int64_t savedClock = GetNetClock();
  SetNetClock(1000);
  ClockedFieldRegistry clock;
  ReplicaEventSink sink;
  sink.SetFieldRegistry(&clock);
  ScriptEntity* received = Receive(3, &sink);
  received->replica->fieldListeners[value_].push_back(Handler());
  ScriptInterpolatingReceiver* receiver = InterpolatingReceiverScript::NativeOf(objects_.back().Get());
  ASSERT_NE(receiver, nullptr);
  ASSERT_EQ(clock.Entries().size(), 1u);
  EXPECT_EQ(clock.Entries()[0].value, static_cast<TimedValue*>(receiver));
  EXPECT_NE(receiver->timeline.binding, 0u) << "subscribing binds the timeline";

  Entity* entity = Entity::Create("received");
  TransformReplicationSettings settings;
  settings.sendVelocity = 0;
  // The receiver is given a bare pointer to a local, so the settings must last until the receiver
  // is detached.
  receiver->settings.native = &settings;
  receiver->velocityWindow = 0;  // straight lines between samples
  receiver->offsetSmoothing = 1;
  receiver->SetEntity(entity);
  // The samples lie on one line with x = t / 100: time 200 gives 2 and 300 gives 3, so a playback
  // at 250 has to give 2.5. This lets the test work out x for whatever estimate the clock arrives
  // at.
  for (uint32_t t = 100; t <= 400; t += 100) {
    receiver->OnTarget(t, kNoParentIndex, {static_cast<float>(t) / 100, 0, 0}, Quaternion(), {}, {});
    // The receiver gets the sample's value and the clock gets its time. Both are needed: the
    // timeline supplies the points, and the clock's estimate picks the place between them.
    clock.AddSample(t);
  }
  EXPECT_EQ(receiver->timeline.ring.count, 4);
  SetNetClock(1010);
  clock.Tick();
  const uint32_t estimate = clock.GetEstimate();
  // Between the first and the last sample x follows the line; outside that span the formula below
  // would not apply, so the range is asserted first.
  ASSERT_GE(estimate, 100u);
  ASSERT_LE(estimate, 400u);
  EXPECT_NEAR(entity->WorldMatrix().GetTranslation().x, static_cast<float>(estimate) / 100, 1e-3f);
  EXPECT_EQ(heard_.size(), 1u) << "the field's listeners hear the played sample change";
  EXPECT_EQ(receiver->offsetActive, 0) << "the first anchoring is no correction";

  // The clock is re-anchored once a late sample shows it drifted: the
  // playback jumps, and the receiver keeps the entity where it was.
  const float before = entity->WorldMatrix().GetTranslation().x;
  receiver->OnTarget(500, kNoParentIndex, {5, 0, 0}, Quaternion(), {}, {});
  clock.AddSample(500);
  SetNetClock(1300);
  // Since the last tick the net clock has moved by 1300 - 1010 = 290, while the newest sample is
  // only 500 - 400 = 100 later. That gap is the drift that sets off the new anchoring.
  clock.Tick();
  EXPECT_GT(clock.GetEstimate(), estimate);
  EXPECT_EQ(receiver->offsetActive, 1);
  EXPECT_EQ(receiver->offsetCaptured, 1);
  // At this speed 0.5 is the way covered in 50 units of sample time, so a larger jump that the
  // offset failed to hold back makes the check fail.
  EXPECT_NEAR(entity->WorldMatrix().GetTranslation().x, before, 0.5f);

  // The receiver has been given the entity and the local settings, and the clock refers to the
  // receiver. The receiver is detached and its holders are freed while all of these still exist.
  receiver->Detach();
  entity->Release();
  entities_.clear();
  objects_.clear();
  SetNetClock(savedClock);
  ReplicationScriptClasses().ReleaseAll(nullptr, false);
}

TEST_F(EntityReplicasTest, AReceivedTimelineInAFieldRunsTheFieldsListenersWhenItChanges) {
  SetBoundFieldWatch(&WatchReceivedTimeline);
  const ClassRef timelineClass = HeldValueClass<ReceivedFloatScript>("ReceivedValue", sampled_);
  // Received without a sink: the watch alone links the timeline to the field's listeners.
  ScriptEntity* a = Receive(3);
  ScriptReceivedFloat* timeline = ReceivedFloatScript::NativeOf(objects_.back().Get());
  ASSERT_NE(timeline, nullptr);
  // The plain class is the parent of the timeline class, so the watch must go by the object's
  // native value and not by its script ancestry.
  EXPECT_FALSE(WatchReceivedTimeline(Object(sampled_).Get(), Callable<void()>([] {}))) << "not a timeline";
  a->replica->fieldListeners[value_].push_back(Handler());
  timeline->NotifyChanged();
  EXPECT_EQ(heard_.size(), 1u);
  // The timeline itself lives on, because objects_ still holds its object. The next call thus
  // reaches a valid timeline whose entity is gone.
  entities_.clear();
  timeline->NotifyChanged();
  EXPECT_EQ(heard_.size(), 1u) << "the entity is gone";
  ReplicationScriptClasses().ReleaseAll(nullptr, false);
}

// A script's remote call of a received entity's object (its replica's
// call member) goes to the host as an event of the entity, the method's
// index as the kind; a call that fits no remote method sends nothing.
TEST_F(EntityReplicasTest, ARemoteCallOfAnEntityGoesAsAnEventOfTheEntity) {
  ClassLayout* layout = nullptr;
  const ClassRef caller = Class("Caller", &layout);
  layout->AddMember("count", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
  platform::MemberInfo& ping = layout->AddMember("ping", platform::MethodMember, ScriptType::Void());
  ping.AddAttribute(net_attributes::RemoteMethod);
  ping.parameters.push_back({EngineString("n"), ScriptType::Int()});
  NetClassEntry entry;
  BuildClassEntry(ClassOrObjectRef::FromClass(caller), &entry);
  ASSERT_EQ(entry.methodPaths.size(), 1u);
  ReplicatedTypeDesc desc;
  desc.typeId = 3;
  desc.fieldCount = 1;
  // One remote method makes one kind of event, so 0 is the only kind this type has, and it is the
  // method's position in methodPaths.
  desc.eventKindCount = 1;
  desc.serializer = &scriptSerializer_;
  const TypeHandle callerType = client_.RegisterType(desc);
  // Events are queued in a list for each peer, so one has to be added before list 0 can be looked
  // at.
  ASSERT_GE(client_.AddClient(0x21u), 0);
  ScriptEntity* entity = Receive(6, nullptr, &caller, &entry, 1, callerType);
  ASSERT_NE(entity->replica, nullptr);

  ScriptRef call;
  ASSERT_TRUE(MemberRef::CreateCall(&vm_, entity->object.Get(), "ping", {ScriptValue::FromInt(4)}, &call));
  EXPECT_TRUE(SendRemoteCall(*entity->replica, call));
  ASSERT_EQ(client_.EventList(0).records.size(), 1u);
  EXPECT_EQ(client_.EventList(0).records[0].handle, entity->handle);
  EXPECT_EQ(client_.EventList(0).records[0].kind, 0);

  ScriptRef wrong;
  // Making the call succeeds although ping takes an int; the arguments are held against the
  // declaration when the call is sent. The count of records staying at 1 shows that nothing was
  // queued.
  ASSERT_TRUE(MemberRef::CreateCall(&vm_, entity->object.Get(), "ping", {ScriptValue::FromString("x")}, &wrong));
  EXPECT_FALSE(SendRemoteCall(*entity->replica, wrong));
  EXPECT_EQ(client_.EventList(0).records.size(), 1u);
  // The error text is kept outside the fixture, so it is cleared to keep the refused call from
  // showing up in a later test.
  ClearWriterErrorText();
}

TEST_F(EntityReplicasTest, ACompletionRetriesOnlyTheEntitiesThatAwaitIt) {
  ClassLayout* layout = nullptr;
  const ClassRef linked = Class("Linked", &layout);
  // The fields hold the class's own type, so this one class serves both the waiting entities and
  // those they wait for.
  layout->AddMember("first", FieldMember, ScriptType::Object("Linked")).AddAttribute(net_attributes::ReplicatedField);
  layout->AddMember("second", FieldMember, ScriptType::Object("Linked")).AddAttribute(net_attributes::ReplicatedField);
  NetClassEntry entry;
  BuildClassEntry(ClassOrObjectRef::FromClass(linked), &entry);
  ASSERT_EQ(entry.fieldPaths.size(), 2u);

  // 5,000 entities, each with two fields naming entities not here yet:
  // 10,000 awaited entities, at indices past the waiters' and with
  // generations of their own.
  constexpr int32_t kWaiters = 5000;
  // Entity 2468 gets index 5000 + 2468 = 7468 and generation 2; entity 5468 gets the same index
  // with generation 2 + 1 = 3. Indices are shared on purpose, so an index of waiters that looked
  // at the slot alone would wake the wrong ones.
  const auto awaited = [](int32_t k) {
    return MakeEntityHandle(static_cast<uint32_t>(kWaiters + k % 3000), static_cast<uint32_t>(2 + k / 3000));
  };
  std::vector<ScriptEntity*> waiters;
  for (int32_t w = 0; w < kWaiters; ++w) {
    ScriptEntity* waiter = Receive(static_cast<uint32_t>(w), nullptr, &linked, &entry);
    for (int32_t field = 0; field < 2; ++field) {
      // What the reference reader leaves behind for a field naming it.
      waiter->replica->currentField = field;
      waiter->replica->AddPendingReference(awaited(2 * w + field), ValuePath());
      waiter->replica->currentField = -1;
      ASSERT_TRUE(waiter->replica->FinishFieldUpdate(field, false));
      // Enters the waiter under the handles just recorded for this field, so it has to come after
      // AddPendingReference.
      set_->AwaitReferences(waiter, field);
    }
    // Unresolved references do not hold back the waiter's own completion. No one awaits a waiter,
    // as their indices stop at 4999 and the awaited ones start at 5000, so there is nothing to
    // retry.
    set_->FieldsArrived(waiter);
    EXPECT_EQ(set_->LastRetryCount(), 0);
    waiters.push_back(waiter);
  }
  ScriptEntity* waiter = waiters[1234];
  waiter->replica->fieldListeners[0].push_back(Handler());
  waiter->replica->fieldListeners[1].push_back(Handler());

  // The first field of waiter 1234 awaits entity 2468: its completion
  // touches that waiter alone, and only its waiting field resolves.
  const EntityHandle key = awaited(2 * 1234);
  // Registered at index 7468 with generation 2, so that the new entity's handle equals the one the
  // waiter recorded.
  ScriptEntity* target = Receive(EntityIndexOf(key), nullptr, &linked, &entry, EntityGenerationOf(key));
  set_->FieldsArrived(target);
  EXPECT_EQ(set_->LastRetryCount(), 1);
  ScriptValue first;
  ASSERT_TRUE(ResolveFieldPath(waiter->object, entry.fieldPaths[0], &first));
  EXPECT_EQ(first.AsObject(), target->object.Get());
  // Both fields have a listener, so a single call shows that the one of the second field did not
  // run.
  EXPECT_EQ(heard_.size(), 1u);
  // Bit 0, the first field, is cleared and bit 1 is left, which gives 2.
  EXPECT_EQ(waiter->replica->pendingMask, uint64_t{2}) << "the second field still waits";
  set_->FieldsArrived(target);
  EXPECT_EQ(heard_.size(), 1u) << "an entity completes once";

  // A waiter that goes leaves the index: the entity it awaited completes
  // with no one to retry.
  set_->Destroy(waiters[1235]);
  // Waiter 1235 awaited entities 2470 and 2471; the first of them has index 7470 and generation 2.
  const EntityHandle orphan = awaited(2 * 1235);
  set_->FieldsArrived(Receive(EntityIndexOf(orphan), nullptr, &linked, &entry, EntityGenerationOf(orphan)));
  EXPECT_EQ(set_->LastRetryCount(), 0);
  entities_.clear();
}

}  // namespace
}  // namespace engine
