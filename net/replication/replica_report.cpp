/*
 * Plays both ends of one reference between two replicated script objects in a single process. Bits
 * naming object 2 are written from a sending object, then read by the replica of object 1 while
 * object 2 does not exist here. Adding object 2 to the owner's map is what makes the waiting
 * reference resolvable on a later pass of the replica list. The codec and the reference-only base
 * class are set for the run and withdrawn at its end.
 */
#include "net/replication/replica_report.h"

#include <map>
#include <memory>

#include "engine/hash.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "net/replication/replica_object.h"
#include "net/session/object_codec.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

// Ids map to themselves; a registered id is complete at once.
class ReportOwner : public ReplicationOwner {
 public:
  int32_t MapRemoteId(int32_t* localId, uint32_t remoteId) override { return *localId = static_cast<int32_t>(remoteId); }
  bool IsRegistered(int32_t id) override { return replicas.count(id) != 0; }
  // The level is ignored, so levels 0 and 1 turn true together as soon as the id is in the map.
  bool HasState(int32_t id, uint8_t) override { return replicas.count(id) != 0; }
  void SetState(int32_t, int32_t) override {}
  // The count test comes first because indexing a missing id would insert a null entry, and
  // IsRegistered would then report that id as present.
  ReplicaObject* FindReplica(int32_t id) override { return replicas.count(id) ? replicas[id] : nullptr; }
  float GetTime() override { return 0.0f; }
  std::map<int32_t, ReplicaObject*> replicas;
};

// Keeps counted references to both script objects because the replica itself refers to them only
// weakly.
struct Received {
  ScriptRef object;
  ScriptRef hub;
  std::unique_ptr<ReplicaObject> replica;
};

}  // namespace

void PrintReplicaReport(FILE* out) {
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  // The base class is a global setting, so the earlier one is kept and put back at the end.
  ScriptClass* previousBase = ReferenceOnlyBaseClass();

  ClassRef base = vm.CreateClass("ReportNetObject");
  SetReferenceOnlyBaseClass(base.Get());
  ClassRef ship = vm.CreateClass("ReportShip");
  ClassLayout* layout = platform::LayoutOf(ship.Get());
  layout->SetParent(base);
  // Member order matters: netId is member 0, which the codec reads as the id, and partner is
  // member 1, which the field path steps to.
  layout->AddMember("netId", platform::FieldMember, ScriptType::Int());
  layout->AddMember("partner", platform::FieldMember, ScriptType::Object("ReportShip"));
  RegisterReplicaReferenceCodec(ship.Get(), 0);
  int32_t ready = 0;
  ClassRef hub = vm.CreateClass("ReportHub");
  ScriptVm::DeclareMember(hub->Scope(), kReplicaReadyMember, nullptr);
  vm.ImplementMember(hub->Scope(), kReplicaReadyMember, [&ready](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
    ++ready;
    return true;
  });
  ReplicationDescriptor descriptor;
  FieldPath partnerPath;
  partnerPath.Push(FieldPath::MemberStep(1));
  descriptor.fieldPaths = {partnerPath};
  // Mode 0 is not kIncompleteTargetAllowed, so the reference has to wait for a complete target,
  // not merely an existing one.
  descriptor.fieldModes = {0};
  ReportOwner owner;
  WeakRef ownerRef;
  // Cast to the base because the replica reads its owner back as a ReplicationOwner.
  ownerRef.Assign(static_cast<ReplicationOwner*>(&owner));

  int32_t created = 0;
  auto create = [&](int32_t id) {
    Received r;
    vm.CreateObject(vm.ObjectAllocator(), ship, &r.object);
    platform::SetField(r.object.Get(), 0, ScriptValue::FromInt(id));
    // Partner starts out null, so finding object 2 there later shows that resolving wrote it.
    platform::SetField(r.object.Get(), 1, ScriptValue::FromObject(nullptr));
    vm.CreateObject(vm.ObjectAllocator(), hub, &r.hub);
    r.replica = std::make_unique<ReplicaObject>();
    r.replica->Bind(r.object, &descriptor, ownerRef, id);
    AssignWeak(&r.replica->hubObject, r.hub.Get());
    r.replica->listIndex = GetReplicaObjectList().Add(r.object, r.replica.get());
    owner.replicas[id] = r.replica.get();
    ++created;
    // Moving the result out leaves the heap-held replica at its address, so the pointers in the
    // list and the owner's map stay valid.
    return r;
  };

  // The sending peer: object 1 names object 2 in its partner field.
  ScriptRef sentFirst;
  ScriptRef sentSecond;
  vm.CreateObject(vm.ObjectAllocator(), ship, &sentFirst);
  vm.CreateObject(vm.ObjectAllocator(), ship, &sentSecond);
  platform::SetField(sentSecond.Get(), 0, ScriptValue::FromInt(2));
  uint8_t bytes[256] = {};
  BitWriter writer;
  writer.Init(1);
  BitBufferView view{bytes, static_cast<int32_t>(sizeof(bytes))};
  writer.AttachBuffer(&view, 0, 0);
  ValueStreamContext sending;
  sending.writer = &writer;
  // The key is the hash of the member's name because the receiving side reads the field under that
  // same key.
  const bool written = WriteScriptValue(FieldKey::Make(NameKeyHash("partner")), ScriptType::Object("ReportShip"),
                                        ScriptValue::FromObject(sentSecond.Get()), &sending);

  // The receiving peer: object 1 arrives with the update, object 2 later.
  Received first = create(1);
  BitReader reader;
  reader.Init(1);
  ConstBitBufferView in{bytes, static_cast<int32_t>(sizeof(bytes))};
  reader.AttachBuffer(&in, 0, writer.cursorBit);
  ValueStreamContext receiving;
  // Field 0 is the index into fieldPaths, which leads to member 1 of the object.
  const bool applied = written && first.replica->ApplyFieldUpdate(0, &reader, &receiving);
  // Bit 0 stands for field 0, so a mask of 1 means that this field alone waits. It is sampled
  // before object 2 exists, as resolving would change it.
  const bool waited = first.replica->pendingMask == 1;
  GetReplicaObjectList().ResolveAll();
  Received second = create(2);
  GetReplicaObjectList().ResolveAll();
  GetReplicaObjectList().ResolveAll();
  ScriptValue partner;
  platform::GetField(first.object.Get(), 1, &partner);
  // Counts 1 only when the update was taken, had to wait and ended at the very object created
  // second; a reference that never waited gives 0.
  const int32_t resolved = applied && waited && partner.AsObject() == second.object.Get() ? 1 : 0;

  std::fprintf(out, "replicas: a name before its object: created %d, resolved %d, ready %d of 2\n",
               created, resolved, ready);

  // The replicas go first, while the codec and base class they were set up with are still in
  // place.
  first.replica.reset();
  second.replica.reset();
  UnregisterValueSerializer(ship->NameHash());
  SetReferenceOnlyBaseClass(previousBase);
}

}  // namespace engine
