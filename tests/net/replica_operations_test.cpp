/*
 * Checks a timed object replica, its target callback and the script value accessors by calling
 * them directly, with no transport or session running. The fixture builds a holder class with two
 * object members and a descriptor whose field paths name them in the same order, so an index into
 * the paths is also a member index. The first test binds a replica to such an object and reads its
 * notices back from an owner that only records them. The other two take their objects from the
 * same script fixture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "net/replication/replica_binding.h"
#include "net/session/field_path.h"
#include "net/session/path_text.h"
#include "script/values/script_containers.h"
#include "engine/hash.h"
#include "platform/scriptvm/class_layout.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using platform::FieldMember;

class ChangeOwner : public ReplicationOwner {
 public:
  int32_t MapRemoteId(int32_t* localId, uint32_t remoteId) override { return *localId = static_cast<int32_t>(remoteId); }
  bool IsRegistered(int32_t) override { return false; }
  bool HasState(int32_t, uint8_t) override { return false; }
  void SetState(int32_t, int32_t) override {}
  ReplicaObject* FindReplica(int32_t) override { return nullptr; }
  float GetTime() override { return 0; }
  // Each notice is kept whole as id, field and kind, so one comparison of the list also shows that
  // no further notice was sent.
  void OnTimedFieldChanged(int32_t id, int32_t field, int32_t kind) override { changes.push_back({id, field, kind}); }
  std::vector<std::vector<int32_t>> changes;
};

class ReplicaOperationsTest : public testing_support::ScriptFixture {
 protected:
  ReplicaOperationsTest() {
    ClassLayout* layout = nullptr;
    holder_ = Class("Holder", &layout);
    layout->AddMember("a", FieldMember, ScriptType::Object("Part"));
    layout->AddMember("b", FieldMember, ScriptType::Object("Part"));
    part_ = Class("Part");
    FieldPath a;
    a.Push(FieldPath::MemberStep(0));
    FieldPath b;
    b.Push(FieldPath::MemberStep(1));
    // The order counts: path a is index 0 and path b index 1, and the first test expects field 1
    // in its notice.
    descriptor_.fieldPaths = {a, b};
  }
  ClassRef holder_, part_;
  NetClassEntry descriptor_;
};

TEST_F(ReplicaOperationsTest, PathHashesAndTimedFieldNotices) {
  FieldPath b = descriptor_.fieldPaths[1];
  EXPECT_EQ(HashFieldPath(ClassOrObjectRef(), b), 0u);
  // The hash covers the member's name with its leading dot, and that name comes from the class.
  // With neither class nor object there is no name to look up, and the hash is 0.
  EXPECT_EQ(HashFieldPath(ClassOrObjectRef::FromClass(holder_), b), NameHash(".b"));

  ScriptRef object = Object(holder_);
  ScriptRef first = Object(part_);
  ScriptRef second = Object(part_);
  ASSERT_EQ(platform::SetField(object.Get(), 0, ScriptValue::FromObject(first.Get())), 0);
  ASSERT_EQ(platform::SetField(object.Get(), 1, ScriptValue::FromObject(second.Get())), 0);
  ChangeOwner owner;
  ObjectReplica* replica = new ObjectReplica();
  WeakRef ownerRef;
  ownerRef.Assign(&owner);
  replica->BindTimed(object, &descriptor_, ownerRef, 9);
  // One mark for each field path, zero right after binding.
  EXPECT_EQ(replica->timedMarks, (std::vector<uint32_t>{0, 0}));
  replica->NotifyObjectField(second);
  replica->NotifyObjectField(Object(part_));  // held by no timed path
  // Here 9 is the id given to BindTimed and 1 is the index of path b, whose member holds `second`.
  // The unrelated part adds no entry.
  EXPECT_EQ(owner.changes, (std::vector<std::vector<int32_t>>{{9, 1, 0}}));
  ObjectReplica::Release(replica);
}

TEST_F(ReplicaOperationsTest, TargetsAreCountedAndHandedOver) {
  ObjectReplica replica;
  int32_t calls = 0;
  replica.onTarget = [&calls](void*) { ++calls; };
  ScriptRef old = Object(part_);
  replica.SetTarget(old);
  EXPECT_EQ(calls, 1);
  // Counted after SetTarget, so the replica's own reference is included and no absolute count has
  // to be known. `old` keeps the object alive for the second reading.
  const int32_t held = old->refCount;
  replica.SetTarget(ScriptRef());
  EXPECT_EQ(old->refCount, held - 1) << "the old target is released";
  EXPECT_EQ(calls, 1) << "a null target invokes nothing";
}

TEST_F(ReplicaOperationsTest, ValueAccessors) {
  ScriptRef child = Object(part_);
  ScriptRef holder = CompositeWith(Class("Box"), {child});
  ScriptValue out;
  ASSERT_TRUE(GetNativeListElement(holder, 0, &out));
  EXPECT_EQ(out.AsObject(), child.Get());
  EXPECT_FALSE(GetNativeListElement(holder, 1, &out)) << "past the list";
  EXPECT_FALSE(GetNativeListElement(holder, -1, &out));
  EXPECT_FALSE(GetNativeListElement(ScriptRef(), 0, &out));

  ScriptRef map;
  ASSERT_TRUE(NewScriptMap(&map, ScriptType::Int()));
  ASSERT_TRUE(SetMapEntry(map, "k", ScriptValue::FromInt(1)));
  ASSERT_TRUE(SetMapEntry(map, "k", ScriptValue::FromInt(2)));
  // Setting the same key twice replaces the value: one entry remains, and it holds 2.
  EXPECT_EQ(GetScriptMap(map)->entries.Count(), 1);
  ASSERT_TRUE(GetMapElement(map, "k", &out));
  EXPECT_EQ(out.AsInt(), 2);
  EXPECT_FALSE(SetMapEntry(ScriptRef(), "k", ScriptValue::FromInt(1)));

  ScriptRef object = Object(holder_);
  EXPECT_TRUE(SetObjectMember(object, 0, ScriptValue::FromObject(child.Get())));
  EXPECT_FALSE(SetObjectMember(ScriptRef(), 0, ScriptValue::FromObject(child.Get())));
}

}  // namespace
}  // namespace engine
