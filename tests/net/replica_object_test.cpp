/*
 * Checks how a receiving replica applies field updates whose object references may name objects
 * that have not arrived. Such a field is written without the reference and remembered as pending;
 * each ResolveAll over the global replica list tries the pending fields again, runs the field's
 * listeners once it resolves, and calls the hub's ready member when nothing is left waiting. The
 * fixture encodes updates as a sending peer would and decides through a fake owner which ids are
 * known and how far along they are. Later tests cover refused input, a replica freed during its
 * own callback, list removal and references that form a loop.
 */
#include "net/replication/replica_object.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/hash.h"
#include "engine/log_capture.h"
#include "net/session/object_codec.h"
#include "platform/scriptvm/member_ref.h"
#include "script/values/script_containers.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using platform::EventMember;
using platform::FieldMember;

// Ids map to themselves; each id has a registration level (absent, 0, 1).
class FakeOwner : public ReplicationOwner {
 public:
  int32_t MapRemoteId(int32_t* localId, uint32_t remoteId) override { return *localId = static_cast<int32_t>(remoteId); }
  bool IsRegistered(int32_t id) override { return levels.count(id) != 0; }
  // An id at level 0 is registered but has not reached level 1. Testing count first keeps the
  // lookup from adding unknown ids to the map.
  bool HasState(int32_t id, uint8_t level) override { return levels.count(id) != 0 && levels[id] >= level; }
  // Only logs the change; levels stays as the test set it.
  void SetState(int32_t id, int32_t state) override { calls.push_back("state " + std::to_string(id) + "=" + std::to_string(state)); }
  ReplicaObject* FindReplica(int32_t id) override { return replicas.count(id) ? replicas[id] : nullptr; }
  float GetTime() override { return 12.5f; }

  std::map<int32_t, int32_t> levels;
  std::map<int32_t, ReplicaObject*> replicas;
  std::vector<std::string> calls;
};

class ReplicaObjectTest : public testing_support::ScriptFixture {
 protected:
  ReplicaObjectTest() : bytes_(4096, 0) {
    ClassLayout* baseLayout = nullptr;
    base_ = Class("NetRef", &baseLayout);
    SetReferenceOnlyBaseClass(base_.Get());
    ClassLayout* ship = nullptr;
    ship_ = Class("Ship", &ship);
    ship->SetParent(base_);
    // NetRef adds no members, so netId is member 0, partner 1, escorts 2 and track 3.
    ship->AddMember("netId", FieldMember, ScriptType::Int());
    ship->AddMember("partner", FieldMember, ScriptType::Object("Ship"));
    ship->AddMember("escorts", FieldMember, MakeScriptArrayType(ScriptType::Object("Ship")));
    ship->AddMember("track", FieldMember, ScriptType::Object("Ship"));
    RegisterReplicaReferenceCodec(ship_.Get(), 0);
    // Replicated fields are numbered apart from members: field 0 is partner (member 1), field 1
    // escorts and field 2 track. The tests pass field numbers to the replica and member numbers to
    // Field.
    descriptor_.fieldPaths = {Path(1), Path(2), Path(3)};
    descriptor_.fieldModes = {0, 0, 0};

    ClassLayout* watcher = nullptr;
    watcher_ = Class("Watcher", &watcher);
    watcher->AddMember("onChange", EventMember, ScriptType::Void()).parameters.push_back({EngineString("t"), ScriptType::Float()});
    watcher->AddMember("onPair", EventMember, ScriptType::Void()).parameters.resize(2);
    ScriptVm::DeclareMember(watcher_->Scope(), NameHash("onChange"), nullptr);
    vm_.ImplementMember(watcher_->Scope(), NameHash("onChange"),
                        [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                          // -1 marks a call with the wrong number of arguments; a correct one
                          // records the time passed in.
                          heard_.push_back(argc == 1 ? argv[0].AsFloat() : -1.0f);
                          return true;
                        });
    hub_ = Class("Hub");
    for (uint32_t member : {kReplicaReadyMember, kReplicaClosedMember}) {
      ScriptVm::DeclareMember(hub_->Scope(), member, nullptr);
      vm_.ImplementMember(hub_->Scope(), member, [this, member](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
        hubCalls_.push_back(member == kReplicaReadyMember ? "ready" : "closed");
        // Runs inside the ready call, so a test can change or destroy replicas while the list is
        // being walked.
        if (member == kReplicaReadyMember && onReady_) onReady_(self);
        return true;
      });
    }
  }
  ~ReplicaObjectTest() override {
    // The serializer and the base class are registered outside the fixture, the latter as a bare
    // pointer, so both must go before the class references do.
    UnregisterValueSerializer(ship_->NameHash());
    SetReferenceOnlyBaseClass(nullptr);
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  static FieldPath Path(uint32_t member) {
    FieldPath p;
    p.Push(FieldPath::MemberStep(member));
    return p;
  }
  // A replica of a new Ship with the id, bound to the owner and listed.
  struct Made {
    ScriptRef object;
    ScriptRef hub;
    // Declared last so that it is destroyed first, while the object and the hub it refers to still
    // exist.
    std::unique_ptr<ReplicaObject> replica;
  };
  Made MakeReplica(int32_t id) {
    Made m;
    m.object = Object(ship_);
    platform::SetField(m.object.Get(), 0, ScriptValue::FromInt(id));
    // The reference fields start out holding no object, which is what AddFieldListener looks for
    // when it is given an empty reference.
    for (uint32_t field : {1u, 2u, 3u}) platform::SetField(m.object.Get(), field, ScriptValue::FromObject(nullptr));
    m.hub = Object(hub_);
    m.replica = std::make_unique<ReplicaObject>();
    WeakRef owner;
    owner.Assign(static_cast<ReplicationOwner*>(&owner_));
    m.replica->Bind(m.object, &descriptor_, owner, id);
    AssignWeak(&m.replica->hubObject, m.hub.Get());
    // The list reports the place it gave, and the replica has to keep it because removal goes by
    // place.
    m.replica->listIndex = GetReplicaObjectList().Add(m.object, m.replica.get());
    // A bare pointer that nothing clears when the replica dies, so a test that frees a replica
    // while the list is being resolved erases this entry first.
    owner_.replicas[id] = m.replica.get();
    return m;
  }
  // The sending peer's update of a field: the value under the member's key.
  BitReader* Update(std::string_view member, const ScriptType& type, const ScriptValue& value) {
    BitWriter writer;
    writer.Init(1);
    BitBufferView view{bytes_.data(), static_cast<int32_t>(bytes_.size())};
    writer.AttachBuffer(&view, 0, 0);
    ValueStreamContext out;
    out.writer = &writer;
    EXPECT_TRUE(WriteScriptValue(FieldKey::Make(NameKeyHash(member)), type, value, &out)) << GetWriterErrorText();
    reader_.Init(1);
    ConstBitBufferView in{bytes_.data(), static_cast<int32_t>(bytes_.size())};
    // The reader ends at the last bit written. All updates share this one reader and buffer, so
    // each has to be applied before the next is built.
    reader_.AttachBuffer(&in, 0, writer.cursorBit);
    return &reader_;
  }
  // Carries nothing but an id, since a reference travels as the id of the object and not as its
  // contents.
  ScriptRef PeerShip(int32_t id) {
    ScriptRef s = Object(ship_);
    platform::SetField(s.Get(), 0, ScriptValue::FromInt(id));
    return s;
  }
  ScriptRef Handler(const ScriptRef& watcher, std::string_view member) {
    ScriptRef ref;
    EXPECT_TRUE(MemberRef::Create(&vm_, watcher.Get(), member, &ref));
    return ref;
  }
  static ScriptValue Field(const ScriptRef& object, uint32_t index) {
    ScriptValue v;
    platform::GetField(object.Get(), index, &v);
    return v;
  }

  ClassRef base_, ship_, watcher_, hub_;
  ReplicationDescriptor descriptor_;
  FakeOwner owner_;
  std::vector<uint8_t> bytes_;
  BitReader reader_;
  std::vector<float> heard_;
  std::vector<std::string> hubCalls_;
  std::function<void(ScriptObject* hub)> onReady_;
};

TEST_F(ReplicaObjectTest, AReferenceToAnObjectThatArrivesLaterResolvesThenNotifiesAndReadiesOnce) {
  Made a = MakeReplica(1);
  owner_.levels[1] = 1;
  ScriptRef watcher = Object(watcher_);
  // No field number is passed: the first argument picks the field by the object it holds now.
  // Empty picks partner, the first field without an object.
  a.replica->AddFieldListener(ScriptRef(), Handler(watcher, "onChange"));  // partner is still empty
  ASSERT_EQ(a.replica->fieldListeners[0].size(), 1u);

  // Field 0 names object 2, field 1 an array naming 2 and 3: none exist yet.
  ScriptRef peerTwo = PeerShip(2);
  ScriptRef peerThree = PeerShip(3);
  ValueStreamContext context;
  ASSERT_TRUE(a.replica->ApplyFieldUpdate(0, Update("partner", ScriptType::Object("Ship"), ScriptValue::FromObject(peerTwo.Get())), &context));
  ScriptRef escorts;
  ASSERT_TRUE(NewScriptArray(&escorts, ScriptType::Object("Ship")));
  GetScriptArray(escorts)->PushBack(ScriptValue::FromObject(peerTwo.Get()));
  GetScriptArray(escorts)->PushBack(ScriptValue::FromObject(peerThree.Get()));
  ASSERT_TRUE(a.replica->ApplyFieldUpdate(1, Update("escorts", MakeScriptArrayType(ScriptType::Object("Ship")), ScriptValue::FromObject(escorts.Get())), &context));
  // currentField is set only while an update is being read, as it tells to which field a pending
  // reference belongs.
  EXPECT_EQ(a.replica->currentField, -1);
  EXPECT_EQ(Field(a.object, 1).AsObject(), nullptr) << "written without the reference";
  // One bit per field: partner is bit 0 and escorts bit 1.
  EXPECT_EQ(a.replica->pendingMask, 0b11u);
  ASSERT_EQ(a.replica->pendingFields.size(), 2u);
  EXPECT_EQ(a.replica->pendingFields[1].refs[1].path.count, 1) << "element 1 of the array";
  EXPECT_TRUE(heard_.empty());

  GetReplicaObjectList().ResolveAll();
  EXPECT_EQ(a.replica->pendingMask, 0b11u);
  EXPECT_FALSE(a.replica->ready);

  // Object 2 arrives and completes: field 0 resolves, the array still waits for 3.
  Made b = MakeReplica(2);
  owner_.levels[2] = 1;
  GetReplicaObjectList().ResolveAll();
  EXPECT_EQ(a.replica->pendingMask, 0b11u) << "a comes first in the list, before b is ready";
  // The list is walked in order, so the first pass tried a before b was ready and then readied b;
  // a second pass is needed for a to see it. The array keeps its bit because element 1 still names
  // 3.
  GetReplicaObjectList().ResolveAll();
  EXPECT_EQ(Field(a.object, 1).AsObject(), b.object.Get());
  EXPECT_EQ(a.replica->pendingMask, 0b10u);
  EXPECT_EQ(heard_, std::vector<float>{12.5f}) << "the listeners run with the owner's time";
  EXPECT_FALSE(a.replica->ready);
  EXPECT_EQ(hubCalls_, std::vector<std::string>{"ready"}) << "b became ready";

  Made c = MakeReplica(3);
  owner_.levels[3] = 1;
  GetReplicaObjectList().ResolveAll();
  GetReplicaObjectList().ResolveAll();
  // The temporary reference ends with this statement, but the payload stays valid because the
  // field still holds the array.
  const ScriptArrayPayload* gotEscorts = GetScriptArray(ScriptRef(Field(a.object, 2).AsObject()));
  ASSERT_NE(gotEscorts, nullptr);
  EXPECT_EQ(gotEscorts->At(0).AsObject(), b.object.Get());
  EXPECT_EQ(gotEscorts->At(1).AsObject(), c.object.Get());
  EXPECT_TRUE(a.replica->ready);
  EXPECT_EQ(std::count(hubCalls_.begin(), hubCalls_.end(), "ready"), 3) << "each replica is ready once";
  ASSERT_EQ(a.replica->pendingMask, 0u);
}

TEST_F(ReplicaObjectTest, ANewValueReplacesWhatTheFieldWaitedFor) {
  Made a = MakeReplica(1);
  owner_.levels[1] = 1;
  ScriptRef watcher = Object(watcher_);
  a.replica->AddFieldListener(ScriptRef(), Handler(watcher, "onChange"));
  ValueStreamContext context;
  ScriptRef peerTwo = PeerShip(2);
  ASSERT_TRUE(a.replica->ApplyFieldUpdate(0, Update("partner", ScriptType::Object("Ship"), ScriptValue::FromObject(peerTwo.Get())), &context));
  EXPECT_EQ(a.replica->pendingMask, 0b1u);
  ASSERT_TRUE(a.replica->ApplyFieldUpdate(0, Update("partner", ScriptType::Object("Ship"), ScriptValue::FromObject(nullptr)), &context));
  // The newer value drops the pending reference at once. If it were kept, object 2 would overwrite
  // the empty value when it arrived.
  EXPECT_EQ(a.replica->pendingMask, 0u);
  EXPECT_EQ(heard_.size(), 1u) << "the empty value is heard at once";

  // The object the old value named arrives: nothing waits for it any more.
  Made b = MakeReplica(2);
  owner_.levels[2] = 1;
  GetReplicaObjectList().ResolveAll();
  // The first pass only readies b, so a leftover reference in a would not show until this second
  // one.
  GetReplicaObjectList().ResolveAll();
  EXPECT_EQ(Field(a.object, 1).AsObject(), nullptr);
  EXPECT_EQ(heard_.size(), 1u);
}

TEST_F(ReplicaObjectTest, RefusedUpdatesHandlersAndTimelineFields) {
  Made a = MakeReplica(1);
  owner_.levels[1] = 1;
  ScriptRef watcher = Object(watcher_);
  LogCapture log;
  a.replica->AddFieldListener(ScriptRef(), Handler(watcher, "onPair"));
  EXPECT_EQ(log.Count(), 1u) << "a two-parameter handler is refused once";
  EXPECT_TRUE(a.replica->fieldListeners[0].empty());

  ValueStreamContext context;
  // The descriptor has three fields, 0 to 2, so 3 is the first index past the end. Each refusal
  // logs exactly one message.
  for (int32_t field : {64, 3, -1}) {
    log.Clear();
    EXPECT_FALSE(a.replica->ApplyFieldUpdate(field, Update("x", ScriptType::Int(), ScriptValue::FromInt(1)), &context));
    ASSERT_EQ(log.Count(), 1u) << field;
    EXPECT_EQ(log.Entries()[0].level, 5u);
  }

  // A timeline field never notifies, reference or not.
  a.replica->AddFieldListener(ScriptRef(), Handler(watcher, "onChange"));
  ASSERT_EQ(a.replica->fieldListeners[0].size(), 1u) << "the first field holding no object";
  // Bit 0 is partner. Its value is still written, but its listeners are left out even when the
  // reference resolves later.
  a.replica->timelineFieldMask = 0b1;
  Made b = MakeReplica(2);
  owner_.levels[2] = 1;
  ASSERT_TRUE(a.replica->ApplyFieldUpdate(0, Update("partner", ScriptType::Object("Ship"), ScriptValue::FromObject(b.object.Get())), &context));
  GetReplicaObjectList().ResolveAll();
  GetReplicaObjectList().ResolveAll();
  EXPECT_EQ(Field(a.object, 1).AsObject(), b.object.Get());
  EXPECT_TRUE(heard_.empty());

  // Two handlers of one owner go together; another owner's stays.
  ScriptRef other = Object(watcher_);
  a.replica->AddFieldListener(b.object, Handler(watcher, "onChange"));
  a.replica->AddFieldListener(b.object, Handler(other, "onChange"));
  // Handlers are matched by the object they call, not by the object they were added with. Field 0
  // has three here, two of them on watcher, so one is left.
  a.replica->RemoveListenersOf(watcher);
  ASSERT_EQ(a.replica->fieldListeners[0].size(), 1u);
  EXPECT_EQ(MemberRef::GetTarget(a.replica->fieldListeners[0][0]), other.Get());
}

// A ready member that lets its own replica go (the script drops the object):
// the retry of the list goes on with the others, the one moved into the
// freed place included.
TEST_F(ReplicaObjectTest, AReadyMemberFreeingItsReplicaLeavesTheOthersTried) {
  Made a = MakeReplica(1);
  Made b = MakeReplica(2);
  Made c = MakeReplica(3);
  // All three are at level 1 with nothing pending, so a single pass is enough to ready them.
  owner_.levels = {{1, 1}, {2, 1}, {3, 1}};
  onReady_ = [&](ScriptObject* hub) {
    if (hub != a.hub.Get()) return;
    owner_.replicas.erase(1);
    // The replica is destroyed while its own ready call is still running, so nothing may use it
    // once that call returns.
    a.replica.reset();
  };
  GetReplicaObjectList().ResolveAll();
  EXPECT_EQ(a.replica, nullptr);
  EXPECT_TRUE(b.replica->ready);
  EXPECT_TRUE(c.replica->ready) << "the last replica moved into the freed place";
  EXPECT_EQ(hubCalls_, (std::vector<std::string>{"ready", "ready", "ready"}));
  EXPECT_EQ(GetReplicaObjectList().Count(), 2);
}

TEST_F(ReplicaObjectTest, ClosingListsAndPathSearch) {
  Made a = MakeReplica(1);
  Made b = MakeReplica(2);
  Made c = MakeReplica(3);
  ReplicaObjectList& list = GetReplicaObjectList();
  ASSERT_EQ(list.Count(), 3);

  b.replica->OnClosed();
  EXPECT_EQ(hubCalls_, std::vector<std::string>{"closed"});
  EXPECT_FALSE(b.replica->Object()) << "the weak reference is released";
  EXPECT_EQ(owner_.calls, std::vector<std::string>{"state 2=0"});
  // Removal fills the gap with the last entry: a, b, c becomes a, c. The moved replica must get
  // its new index, or its own removal later would hit the wrong place.
  list.Remove(b.replica->listIndex);
  EXPECT_EQ(b.replica->listIndex, -1);
  EXPECT_EQ(c.replica->listIndex, 1) << "the last moves into the freed place";
  EXPECT_EQ(list.At(1), c.replica.get());

  // Pending references that name each other: the search ends.
  owner_.levels = {{1, 0}, {3, 0}};
  // Set by hand because no update is being read here; AddPendingReference files the reference
  // under this field.
  a.replica->currentField = 0;
  a.replica->AddPendingReference(3, ValuePath());
  c.replica->currentField = 0;
  ValuePath inner;
  inner.Push(ValuePathElement::MakeElementIndex(4));
  c.replica->AddPendingReference(1, inner);
  ValuePath found;
  // True means that nothing was found. From a the search goes to 3, whose replica c names 1, which
  // is a again, so it has to stop by itself.
  EXPECT_TRUE(a.replica->FindPendingPath(99, &found)) << "nothing names 99";
  EXPECT_FALSE(a.replica->FindPendingPath(1, &found));
  // a's path to 3 is empty and c's path to 1 has one step, so the joined path has 0 + 1 = 1.
  EXPECT_EQ(found.count, 1) << "a's reference (the field) followed by c's (element 4)";

  // A destroyed replica leaves the list, closed or not.
  owner_.levels.clear();
  a.replica.reset();
  // b was already taken out by hand, so of a and c only c remains.
  EXPECT_EQ(list.Count(), 1);
  c.replica.reset();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace engine
