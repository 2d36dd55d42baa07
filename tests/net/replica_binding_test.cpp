/*
 * Checks how script objects are tied to replicas: on the local side with an id assigned by the
 * owner, on the remote side with an id published beforehand. Attach finds the replica through the
 * object's replica member, binds it, then offers the timed fields to a listener, either a
 * recording one or a real registry. Owners, replicas and script objects are reached through weak
 * references, so the later tests destroy one end and expect the other to do nothing. Fake owners
 * and listeners record the calls they get, which makes their order and arguments visible.
 */
#include "net/replication/replica_binding.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/log_capture.h"
#include "net/replication/replication_script_parts.h"
#include "net/replication/timed_fields.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using platform::FieldMember;

class CountingOwner : public IdAssigningOwner {
 public:
  int32_t MapRemoteId(int32_t* localId, uint32_t remoteId) override { return *localId = static_cast<int32_t>(remoteId); }
  bool IsRegistered(int32_t) override { return true; }
  bool HasState(int32_t, uint8_t) override { return true; }
  ReplicaObject* FindReplica(int32_t) override { return nullptr; }
  float GetTime() override { return 0.0f; }
  // The counter is raised before 40 is added, so the first id handed out is 41, and assigned stays
  // 0 while no id was asked for.
  int32_t AssignId(uint32_t, ObjectReplica*) override { return ++assigned + 40; }
  int32_t TickRate() override { return 20; }
  // Unregister is logged as the negative id and SetState as the positive one, so a single list
  // shows both calls and their order: closing id 7 gives -7, 7.
  void Unregister(int32_t id) override { calls.push_back(-id); }
  void SetState(int32_t id, int32_t) override { calls.push_back(id); }
  int32_t assigned = 0;
  std::vector<int32_t> calls;
};

// An owner that hands out no ids: a binding given it must bind nothing.
class PlainOwner : public ReplicationOwner {
 public:
  int32_t MapRemoteId(int32_t* localId, uint32_t remoteId) override { return *localId = static_cast<int32_t>(remoteId); }
  bool IsRegistered(int32_t) override { return true; }
  bool HasState(int32_t, uint8_t) override { return true; }
  ReplicaObject* FindReplica(int32_t) override { return nullptr; }
  float GetTime() override { return 0.0f; }
  void Unregister(int32_t) override {}
  void SetState(int32_t, int32_t) override {}
};

class Subscriptions : public ReplicaListener {
 public:
  // Only records what it is offered. The value is not told about this listener, so it can go away
  // without leaving a registry entry behind.
  void Subscribe(int32_t id, int32_t index, int32_t period, TimedValue* value) override {
    calls.push_back({id, index, period});
    values.push_back(value);
  }
  std::vector<std::vector<int32_t>> calls;
  std::vector<TimedValue*> values;
};

class ReplicaBindingTest : public testing_support::ScriptFixture {
 protected:
  ReplicaBindingTest() {
    ClassLayout* holderLayout = nullptr;
    holder_ = Class("ReplicaHolder", &holderLayout);
    ClassLayout* sampledLayout = nullptr;
    sampled_ = Class("Sampled", &sampledLayout);
    ClassLayout* unit = nullptr;
    unit_ = Class("Unit", &unit);
    unit->AddMember("replica", FieldMember, ScriptType::Object("ReplicaHolder"));
    unit->AddMember("speed", FieldMember, ScriptType::Object("Sampled"));
    unit->AddMember("ammo", FieldMember, ScriptType::Int());
    // The cast picks the ReplicationOwner part of the object before the weak reference takes its
    // address.
    owner_.Assign(static_cast<ReplicationOwner*>(&counting_));
    binding_.owner = owner_;
    binding_.listener = &listener_;
    binding_.sampledClass = sampled_.Get();
    binding_.descriptor.objectPaths = {FieldPath{}, FieldPath{}, FieldPath{}};
    // Entries pair up with objectPaths by position. Members 0 and 2 are replica and ammo, and -1
    // means there is no member to check.
    binding_.descriptor.objectIdMembers = {0, 2, -1};
    FieldPath speed;
    speed.Push(FieldPath::MemberStep(1));
    binding_.descriptor.fieldPaths = {speed};
    // Pairs up with fieldPaths by position: 75 is the period the listener receives for speed as
    // long as the tick rate is not used.
    binding_.descriptor.fieldParameters = {{75, -1}};
  }
  // Makes an object around a native that the test itself owns, on its stack or in the fixture.
  // That is why kNoDestroy goes with it: the native must outlive the object and not be freed by
  // it.
  ScriptRef WithNative(const ClassRef& c, void* native) {
    const ScriptSizeCallable size = [] { return size_t{16}; };
    // The class must know the native size before the object is made, as the native part is
    // installed into that object right afterwards.
    c->SetCallbacks(&size, nullptr, nullptr);
    ScriptRef object = Object(c);
    EXPECT_TRUE(object->InstallNativePart(&kNoDestroy, native));
    return object;
  }
  // A field object made as the received float class makes its objects.
  ScriptRef WithTimedNative(const ClassRef& c, ScriptReceivedFloat* native) {
    const ScriptSizeCallable size = [] { return size_t{16}; };
    c->SetCallbacks(&size, nullptr, nullptr);
    ScriptRef object = Object(c);
    EXPECT_TRUE(CountedNativeHolder<ScriptReceivedFloat>::Install(object.Get(), native));
    return object;
  }

  ClassRef holder_, sampled_, unit_;
  CountingOwner counting_;
  WeakRef owner_;
  Subscriptions listener_;
  LocalObjectBinding binding_;
  int sampledNative_ = 0;
};

TEST_F(ReplicaBindingTest, LocalBindingAssignsAnIdChecksMembersAndSubscribesTimedFields) {
  // Declared before the script objects so that it is destroyed after them; the holder keeps a bare
  // pointer to it.
  ObjectReplica replica;
  ScriptRef holder = WithNative(holder_, &replica);
  ScriptReceivedFloat* native = ScriptReceivedFloat::Create();
  ScriptRef speed = WithTimedNative(sampled_, native);
  ScriptRef unit = Object(unit_);
  platform::SetField(unit.Get(), 0, ScriptValue::FromObject(holder.Get()));
  platform::SetField(unit.Get(), 1, ScriptValue::FromObject(speed.Get()));
  LogCapture log;
  binding_.Attach(unit.Get());
  EXPECT_EQ(replica.Id(), 41);
  EXPECT_EQ(replica.Object().Get(), unit.Get());
  EXPECT_EQ(replica.timedMarks.size(), 1u);
  EXPECT_EQ(log.Count(), 0u) << "ammo is there and the -1 entry is skipped";
  ASSERT_EQ(listener_.calls.size(), 1u);
  EXPECT_EQ(listener_.calls[0], (std::vector<int32_t>{41, 0, 75}));
  EXPECT_EQ(listener_.values[0], static_cast<TimedValue*>(native)) << "the value by its type, not the bare native";

  // The period now comes from the owner instead of the descriptor: 1000 ms / 20 ticks = 50, not
  // 75.
  binding_.useTickRate = 1;
  // Unit has members 0 to 2 only. A missing id member costs one log message but does not stop the
  // attach, so the timed field is still subscribed.
  binding_.descriptor.objectIdMembers[1] = 5;  // a member the class does not have
  listener_.calls.clear();
  binding_.Attach(unit.Get());
  EXPECT_EQ(listener_.calls[0][2], 50) << "tick rate 20: every 50 ms";
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.Entries()[0].level, 6u);
}

TEST_F(ReplicaBindingTest, TimedFieldsReachARealRegistryOnlyWhenTheirNativeKeepsATimeline) {
  ObjectReplica replica;
  ScriptRef holder = WithNative(holder_, &replica);
  ScriptRef unit = Object(unit_);
  platform::SetField(unit.Get(), 0, ScriptValue::FromObject(holder.Get()));
  ClockedFieldRegistry clocked;
  binding_.listener = &clocked;

  // An object of the sampled class whose native is something else.
  ScriptRef plain = WithNative(sampled_, &sampledNative_);
  platform::SetField(unit.Get(), 1, ScriptValue::FromObject(plain.Get()));
  // Being of the sampled class is not enough. The native here is a plain int, and treating it as a
  // timed value would write into foreign memory, so the field has to be passed over.
  binding_.Attach(unit.Get());
  EXPECT_TRUE(clocked.Entries().empty());

  ScriptReceivedFloat* native = ScriptReceivedFloat::Create();
  ScriptRef speed = WithTimedNative(sampled_, native);
  platform::SetField(unit.Get(), 1, ScriptValue::FromObject(speed.Get()));
  binding_.Attach(unit.Get());
  ASSERT_EQ(clocked.Entries().size(), 1u);
  EXPECT_EQ(clocked.Entries()[0].value, static_cast<TimedValue*>(native));
  EXPECT_EQ(native->Owner(), &clocked);
  EXPECT_EQ(native->binding, reinterpret_cast<uintptr_t>(&clocked)) << "configured: bound to the registry";
  EXPECT_EQ(native->ring.capacity, TimedRingCapacity(replication_settings::BufferTimeMs.Value(), 1, 75));

  // The field's object goes: its value leaves the registry.
  platform::SetField(unit.Get(), 1, ScriptValue());
  // Clearing the field leaves this local reference as the one that keeps the object alive, so the
  // value leaves the registry here and not a line earlier.
  speed = ScriptRef();
  EXPECT_TRUE(clocked.Entries().empty());
}

TEST_F(ReplicaBindingTest, AnOwnerThatHandsOutNoIdsBindsNothing) {
  ObjectReplica replica;
  ScriptRef holder = WithNative(holder_, &replica);
  ScriptRef unit = Object(unit_);
  platform::SetField(unit.Get(), 0, ScriptValue::FromObject(holder.Get()));
  // The id of an unbound replica is compared with itself, so the test does not depend on which
  // number stands for none.
  const int32_t idBefore = replica.Id();
  PlainOwner plain;
  WeakRef plainRef;
  plainRef.Assign(static_cast<ReplicationOwner*>(&plain));
  binding_.owner = plainRef;
  binding_.Attach(unit.Get());
  EXPECT_EQ(replica.Id(), idBefore);
  EXPECT_EQ(replica.Object().Get(), nullptr);
  EXPECT_TRUE(listener_.calls.empty());
  binding_.owner = owner_;
}

TEST_F(ReplicaBindingTest, WithoutTheReplicaMemberOneMessageAndNoId) {
  ScriptRef unit = Object(unit_);
  LogCapture log;
  binding_.Attach(unit.Get());
  EXPECT_EQ(counting_.assigned, 0);
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.Entries()[0].level, 6u);

  ReplicaObject received;
  // The native is handed over as an untyped pointer, so the cast decides which address is stored:
  // that of the ObjectReplicaBase part.
  ScriptRef holder = WithNative(holder_, static_cast<ObjectReplicaBase*>(&received));
  platform::SetField(unit.Get(), 0, ScriptValue::FromObject(holder.Get()));
  RemoteObjectBinding remote{&binding_.descriptor, owner_};
  // The remote binding takes no id as an argument; it has to be published before Attach, which
  // picks it up.
  PublishCreatingObjectId(9);
  remote.Attach(unit.Get());
  EXPECT_EQ(received.Id(), 9) << "the id the creation handler published";
  EXPECT_EQ(received.Object().Get(), unit.Get());
}

TEST_F(ReplicaBindingTest, TheLastReleaseGivesTheIdBackToALiveOwnerOnly) {
  auto* replica = new ObjectReplica();
  replica->Bind(ScriptRef(), &binding_.descriptor, owner_, 7);
  // A new replica starts with one count, so this makes two. The first release below must leave the
  // owner alone and the second must notify it.
  replica->AddRef();
  ObjectReplica::Release(replica);
  EXPECT_TRUE(counting_.calls.empty());
  ObjectReplica::Release(replica);
  EXPECT_EQ(counting_.calls, (std::vector<int32_t>{-7, 7})) << "Unregister, then SetState";

  auto* orphan = new ObjectReplica();
  {
    // Lives only for this block, so by the time the replica is released its weak owner reference
    // leads nowhere.
    CountingOwner gone;
    WeakRef goneRef;
    goneRef.Assign(static_cast<ReplicationOwner*>(&gone));
    orphan->Bind(ScriptRef(), &binding_.descriptor, goneRef, 8);
  }
  ObjectReplica::Release(orphan);  // the owner is gone: no call, no crash
  EXPECT_EQ(counting_.calls.size(), 2u);
}

class RecordingReplica : public ObjectReplica {
 public:
  // Records instead of applying. A value that is not an int is noted as -1, which would show up
  // against the 12 expected below.
  void UpdateTimedField(int32_t kind, int32_t index, const ScriptValue& value) override {
    updates.push_back({kind, index, value.Tag() == ScriptValueTag::Int ? value.AsInt() : -1});
  }
  std::vector<std::vector<int32_t>> updates;
};

TEST_F(ReplicaBindingTest, RefreshReadsTheTimedPathOnlyWhileBothEndsAreAlive) {
  FieldPath ammo, missing;
  ammo.Push(FieldPath::MemberStep(2));
  missing.Push(FieldPath::MemberStep(9));
  binding_.descriptor.fieldPaths = {ammo, missing};
  ScriptRef unit = Object(unit_);
  platform::SetField(unit.Get(), 2, ScriptValue::FromInt(12));
  RecordingReplica replica;
  // Bind takes no count on the script object, which is what lets the test end that object later by
  // dropping its own reference.
  replica.Bind(unit, &binding_.descriptor, owner_, 3);
  TimedFieldRefresh refresh;
  refresh.replica.Assign(static_cast<ObjectReplica*>(&replica));

  // There are two timed paths, so -1 and 2 lie just outside the range; 1 is inside it but names
  // member 9, which Unit lacks.
  for (int32_t index : {-1, 1, 2}) {  // outside the timed paths, or a path that does not resolve
    refresh.index = index;
    RefreshTimedField(refresh);
  }
  EXPECT_TRUE(replica.updates.empty());
  refresh.index = 0;
  RefreshTimedField(refresh);
  EXPECT_EQ(replica.updates, (std::vector<std::vector<int32_t>>{{0, 0, 12}}));

  unit = ScriptRef();  // its last count
  RefreshTimedField(refresh);
  EXPECT_EQ(replica.updates.size(), 1u) << "the script object is gone";

  TimedFieldRefresh stale;
  {
    RecordingReplica gone;
    stale.replica.Assign(static_cast<ObjectReplica*>(&gone));
  }
  stale.index = 0;
  RefreshTimedField(stale);  // the replica is gone: nothing, no crash
}

}  // namespace
}  // namespace engine
