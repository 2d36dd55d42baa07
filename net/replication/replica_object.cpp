/*
 * Reads field updates from a bit stream into a replicated script object and queues references
 * whose targets are not here yet. ApplyFieldUpdate goes through ReadField, during which the
 * reference codec queues ids under currentField, to FinishFieldUpdate, which runs the listeners or
 * tries the queue at once. What stays queued is tried again by TryResolve, which the global list
 * calls for its replicas. Both paths share pendingFields, sorted by field, and pendingMask, whose
 * bits say which entries still count. Listeners and hub members are script code that may free the
 * replica, so state is settled before they run.
 */
#include "net/replication/replica_object.h"

#include <algorithm>

#include "engine/hash.h"
#include "engine/log.h"
#include "net/session/object_codec.h"
#include "net/session/path_text.h"
#include "net/session/session_script_parts.h"
#include "platform/scriptvm/class_layout.h"
#include "net/transport/transport_clock.h"
#include "platform/scriptvm/member_ref.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr LogSite kBadHandler(6, "net", "a field listener must be a member reference taking one parameter");
constexpr LogSite kPendingAdded(2, "net", "object {}:{} is not here yet; {} {}:{} waits for it");
constexpr LogSite kPendingFull(5, "net", "too many unresolved references in one field of {}");
constexpr LogSite kWriteFailed(6, "net", "a resolved reference could not be written into {} (target {})");
constexpr LogSite kResolveFailed(6, "net", "the field {} holding a reference is gone (target {})");
constexpr LogSite kInnerWriteFailed(6, "net", "a resolved reference could not be written inside {} (target {})");
constexpr LogSite kClosed(2, "net", "replicated object {} {}:{} closed");
constexpr LogSite kRefusedField(5, "net", "a field update names a field the class does not time");

// The low 13 bits of an id are its index, the upper 19 its generation. Id 24581 is index 5 (24581
// & 8191) and generation 3 (24581 >> 13), logged as 5:3.
constexpr uint32_t kIndexMask = 0x1fffu;

// Equal when both name the same object, or neither names a live one.
bool SameObject(ScriptObject* a, ScriptObject* b) {
  // A destroyed object counts as no object, so a null and a destroyed one are equal while a live
  // one never equals either.
  const bool liveA = a != nullptr && !a->IsDestroyed();
  const bool liveB = b != nullptr && !b->IsDestroyed();
  if (!liveA || !liveB) return liveA == liveB;
  return a == b;
}

EngineString ClassNameOf(const ScriptRef& object) {
  ScriptClass* c = ScriptVm::ClassOfObject(object.Get());
  return c != nullptr ? c->Name() : EngineString();
}

std::string IdText(uint32_t id) { return std::to_string(id & kIndexMask); }
std::string GenerationText(uint32_t id) { return std::to_string(id >> 13); }

// The bit must be below 64, since a wider shift is undefined; callers check the field against
// kMaxTimedFields first. The 64-bit one is needed for bits above 31.
void SetBit(uint64_t* mask, int32_t bit) { *mask |= uint64_t{1} << bit; }
void ClearBit(uint64_t* mask, int32_t bit) { *mask &= ~(uint64_t{1} << bit); }
bool TestBit(uint64_t mask, int32_t bit) { return ((mask >> bit) & 1u) != 0; }

ScriptVm* VmOf(ScriptObject* object) {
  ScriptClass* c = ScriptVm::ClassOfObject(object);
  return c != nullptr ? c->Vm() : nullptr;
}

// Runs a script member of the hub object without arguments.
void InvokeHub(const WeakRef& hub, uint32_t member) {
  // The strong reference keeps the hub alive while its member runs, even if the script drops its
  // own. A hub that is gone yields no VM and so no call.
  ScriptRef object = ScriptRef::FromWeak(hub);
  ScriptVm* vm = VmOf(object.Get());
  if (vm != nullptr) vm->InvokeByHash(object.Get(), member, 0, nullptr, nullptr);
}

}  // namespace

// Index first, then generation, each under its own key; ReadObjectIdField must keep the same order
// and widths. Both calls must succeed, and a failed first write skips the second.
bool WriteObjectIdField(BitWriter* writer, uint32_t id) {
  return writer->WriteInt32B(kObjectIdIndexKey, 13, id & kIndexMask) &&
         writer->WriteInt32B(kObjectIdGenerationKey, 19, id >> 13);
}

bool ReadObjectIdField(BitReader* reader, uint32_t* id) {
  uint32_t index = 0;
  uint32_t generation = 0;
  // Both parts go into locals, so a failed read leaves the caller's id unchanged.
  if (!reader->ReadInt32B(kObjectIdIndexKey, 13, &index) || !reader->ReadInt32B(kObjectIdGenerationKey, 19, &generation)) {
    return false;
  }
  *id = index | generation << 13;
  return true;
}

// --- The replica head -------------------------------------------------------------------

void ObjectReplicaBase::Bind(const ScriptRef& object, const ReplicationDescriptor* descriptor, WeakRef owner,
                             int32_t id) {
  // The object is held weakly, so a replica does not keep its script object alive; methods take a
  // strong reference through Object() and must handle an empty one.
  AssignWeak(&object_, object.Get());
  descriptor_ = descriptor;
  owner_ = std::move(owner);
  id_ = id;
}

// --- Listeners --------------------------------------------------------------------------

int32_t ReplicaObject::TimedFieldOf(const ScriptRef& object, const ScriptRef& watched) const {
  if (descriptor_ == nullptr) return -1;
  // The index returned is used directly as a row of fieldListeners, so the search stops at the
  // smaller of the two counts. With 5 paths and 3 rows only fields 0 to 2 can match. The first
  // match wins when two fields hold the same object.
  const int32_t count = std::min<int32_t>(static_cast<int32_t>(descriptor_->fieldPaths.size()), rowCount);
  for (int32_t i = 0; i < count; ++i) {
    ScriptValue value;
    if (!ResolveFieldPath(object, descriptor_->fieldPaths[i], &value) || value.Tag() != ScriptValueTag::Object) continue;
    if (SameObject(value.AsObject(), watched.Get())) return i;
  }
  return -1;
}

void ReplicaObject::AddFieldListener(const ScriptRef& watched, const ScriptRef& handler) {
  // NotifyField passes exactly one argument, the time, so a handler with another parameter count
  // is refused here rather than at the call.
  if (!handler || handler->IsDestroyed() || MemberRef::GetParameterCount(handler) != 1) {
    kBadHandler.Log();
    return;
  }
  const ScriptRef object = Object();
  if (!object) return;
  const int32_t field = TimedFieldOf(object, watched);
  // Duplicates are not filtered: a handler added twice is called twice. A watched object that no
  // timed field holds now is ignored without a message.
  if (field >= 0) fieldListeners[field].push_back(handler);
}

void ReplicaObject::RemoveRowListenersOf(int32_t row, const ScriptRef& owner) {
  if (row < 0 || row >= rowCount) return;
  std::vector<ScriptRef>& handlers = fieldListeners[row];
  // Walks from the back so that an erase shifts only handlers already looked at. In a row of
  // handlers with targets A, B, A, removing A erases slot 2, then slot 0.
  for (int32_t i = static_cast<int32_t>(handlers.size()) - 1; i >= 0; --i) {
    if (SameObject(MemberRef::GetTarget(handlers[i]), owner.Get())) handlers.erase(handlers.begin() + i);
  }
}

void ReplicaObject::RemoveListenersOf(const ScriptRef& owner) {
  for (int32_t row = 0; row < rowCount; ++row) RemoveRowListenersOf(row, owner);
}

void ReplicaObject::RemoveFieldListener(const ScriptRef& owner, const ScriptRef& watched) {
  const ScriptRef object = Object();
  if (!object) return;
  // The row is found by what the field holds at this moment, not by what it held when the listener
  // was added. RemoveListenersOf needs no such match and goes through all rows.
  const int32_t field = TimedFieldOf(object, watched);
  if (field >= 0) RemoveRowListenersOf(field, owner);
}

void ReplicaObject::NotifyField(float time, int32_t field) {
  if (field < 0 || field >= rowCount) return;
  // A handler may change the row: call a copy.
  const std::vector<ScriptRef> handlers = fieldListeners[field];
  // Only locals are used from here on, so a handler may even free this replica without disturbing
  // the loop.
  for (const ScriptRef& handler : handlers) {
    ScriptValue argument = ScriptValue::FromFloat(time);
    ScriptValue result;
    MemberRef::Invoke(handler, 1, &argument, &result);
  }
}

// --- Pending references -----------------------------------------------------------------

PendingFieldRefs* ReplicaObject::FindPending(int32_t field) {
  auto it = std::lower_bound(pendingFields.begin(), pendingFields.end(), field,
                             [](const PendingFieldRefs& e, int32_t f) { return e.field < f; });
  return it != pendingFields.end() && it->field == field ? &*it : nullptr;
}

// Called by the reference codec while ReadField has currentField set; outside a read that is -1
// and nothing is queued. The path says where inside the field's value the object belongs, and is
// empty when the field itself is the reference.
void ReplicaObject::AddPendingReference(uint32_t remoteId, const ValuePath& path) {
  const int32_t field = currentField;
  if (field < 0 || field >= kMaxTimedFields) return;
  auto it = std::lower_bound(pendingFields.begin(), pendingFields.end(), field,
                             [](const PendingFieldRefs& e, int32_t f) { return e.field < f; });
  // lower_bound gives the insertion point, which keeps the entries sorted for the binary search in
  // FindPending and unique per field.
  if (it == pendingFields.end() || it->field != field) it = pendingFields.insert(it, PendingFieldRefs{field, {}});
  const ScriptRef object = Object();
  // A reference over the limit is dropped with a message; those already queued for the field stay
  // and are still resolved.
  if (it->refs.size() >= static_cast<size_t>(kMaxPendingRefsPerField)) {
    kPendingFull.Log({ClassNameOf(object).View()});
    return;
  }
  SetBit(&pendingMask, field);
  PendingRef ref;
  ref.remoteId = remoteId;
  ref.path = path;
  ref.addedAtMs = GetTransportTimeMs();
  it->refs.push_back(std::move(ref));
  hasPending = 1;
  kPendingAdded.Log({IdText(remoteId), GenerationText(remoteId), ClassNameOf(object).View(),
                     IdText(static_cast<uint32_t>(id_)), GenerationText(static_cast<uint32_t>(id_))});
}

void ReplicaObject::ClearPendingField(int32_t field) {
  // Only the references go; the empty entry stays for reuse. The pendingMask bit is left as it is,
  // so a caller replacing a value clears it too.
  if (PendingFieldRefs* entry = FindPending(field)) entry->refs.clear();
}

// Writes one target into the field once it is here, and returns false whenever it can't, which
// leaves the reference queued for another attempt. The remote id is first mapped to a local one,
// and the replica found must carry that same id.
bool ReplicaObject::ResolveReference(uint32_t remoteId, const ValuePath& path, const FieldPath& timedPath,
                                     int32_t addedAtMs, bool levelZeroSuffices) {
  (void)addedAtMs;
  ReplicationOwner* owner = Owner();
  if (owner == nullptr) return false;
  int32_t localId = 0;
  owner->MapRemoteId(&localId, remoteId);
  if (!owner->IsRegistered(localId) || !owner->HasState(localId, 0)) return false;
  ReplicaObject* target = owner->FindReplica(localId);
  if (target == nullptr || target->Id() != localId) return false;
  const ScriptRef targetObject = target->Object();
  if (!targetObject) return false;
  // Normally the target must have reached state 1 and be ready itself, so two objects that wait
  // for each other need a field mode that accepts state 0 alone.
  if (!levelZeroSuffices && (!owner->HasState(localId, 1) || !target->ready)) return false;
  const ScriptRef object = Object();
  const ScriptValue value = ScriptValue::FromObject(targetObject.Get());
  const ScriptClass* objectClass = ScriptVm::ClassOfObject(object.Get());
  if (path.count == 0) {
    if (!AssignFieldPath(object, timedPath, value)) {
      kWriteFailed.Log({FormatClassFieldPath(objectClass, timedPath).View(), ClassNameOf(targetObject).View()});
      return false;
    }
    return true;
  }
  ScriptRef fieldValue;
  // The reference sits inside the field's value, so the object the field holds is fetched and
  // changed in place along the path.
  if (!ResolveFieldPathObject(object, timedPath, &fieldValue)) {
    kResolveFailed.Log({FormatClassFieldPath(objectClass, timedPath).View(), ClassNameOf(targetObject).View()});
    return false;
  }
  if (!AssignValuePath(fieldValue, path, value)) {
    kInnerWriteFailed.Log({FormatClassFieldPath(objectClass, timedPath).View(), ClassNameOf(targetObject).View()});
    return false;
  }
  return true;
}

bool ReplicaObject::ResolveField(PendingFieldRefs& entry) {
  const int32_t field = entry.field;
  // A cleared bit means the entry is already resolved or was replaced, so it counts as done even
  // if old references are still stored in it.
  if (field < 0 || field >= kMaxTimedFields || !TestBit(pendingMask, field)) return true;
  if (descriptor_ == nullptr || static_cast<size_t>(field) >= descriptor_->fieldPaths.size()) return false;
  const bool levelZero = static_cast<size_t>(field) < descriptor_->fieldModes.size() &&
                         descriptor_->fieldModes[field] == kIncompleteTargetAllowed;
  for (const PendingRef& ref : entry.refs) {
    // The first failure ends the field with its bit still set. References before it are written
    // again on the next attempt, which repeats the same assignment.
    if (!ResolveReference(ref.remoteId, ref.path, descriptor_->fieldPaths[field], ref.addedAtMs, levelZero)) return false;
  }
  // Cleared before the listeners run, since they may free the replica and nothing of it may be
  // touched after them.
  ClearBit(&pendingMask, field);
  // A timeline field never runs its listeners, also once its references
  // resolve later.
  if (TestBit(timelineFieldMask, field)) return true;
  ReplicationOwner* owner = Owner();
  NotifyField(owner != nullptr ? owner->GetTime() : 0.0f, field);
  return true;
}

// False means this replica is not yet registered with state 1, or has no owner. True does not mean
// that everything is resolved: it is also returned when a field still waits, with hasPending left
// set.
bool ReplicaObject::TryResolve() {
  if (!hasPending) return true;
  ReplicationOwner* owner = Owner();
  if (owner == nullptr || !owner->IsRegistered(id_) || !owner->HasState(id_, 1)) return false;
  // The field listeners and the ready member are script code, which may
  // free this replica (its hub object let go, its entity dropped): the
  // replica's own weak reference says whether it is still there, and
  // nothing of it is touched after the ready member.
  WeakRef self;
  self.Assign(this);
  for (size_t i = 0; i < pendingFields.size(); ++i) {
    // Fields are tried in ascending order and the first one that fails stops the pass, so later
    // fields wait for the next call and the ready member runs only after all have resolved.
    if (!ResolveField(pendingFields[i])) {
      hasPending = 1;
      return true;
    }
    if (!self.IsAlive()) return true;
  }
  hasPending = 0;
  if (!ready) {
    // Set before the call so that the ready member runs once, even if the script leads back here.
    ready = 1;
    InvokeHub(hubObject, kReplicaReadyMember);
  }
  return true;
}

// Searches depth first for a chain of waiting references that leads to localId. The result is
// inverted: false means found, with the path in out, and true means none, with out untouched. The
// shared visited list ends cycles of replicas that wait for each other.
bool ReplicaObject::FindPendingPathFrom(int32_t localId, ValuePath* out, std::vector<const ReplicaObject*>* visited) {
  if (std::find(visited->begin(), visited->end(), this) != visited->end()) return true;
  visited->push_back(this);
  ReplicationOwner* owner = Owner();
  if (owner == nullptr) return true;
  for (const PendingFieldRefs& entry : pendingFields) {
    for (const PendingRef& ref : entry.refs) {
      int32_t mapped = 0;
      owner->MapRemoteId(&mapped, ref.remoteId);
      if (!owner->IsRegistered(mapped)) continue;
      if (mapped == localId) {
        *out = ref.path;
        return false;
      }
      ReplicaObject* inner = owner->FindReplica(mapped);
      if (inner == nullptr) continue;
      ValuePath innerPath;
      // If this field waits at path [a] for a replica that itself waits at [b] for localId, the
      // result is [a, b]. A joined length of 20 + 13 = 33 is passed over and the search goes on.
      if (inner->FindPendingPathFrom(localId, &innerPath, visited)) continue;
      // The joined path must stay within the 32 entries.
      if (ref.path.count + innerPath.count > kMaxPathSteps) continue;
      *out = ref.path;
      for (int32_t i = 0; i < innerPath.count; ++i) out->Push(innerPath.elements[i]);
      return false;
    }
  }
  return true;
}

bool ReplicaObject::FindPendingPath(int32_t localId, ValuePath* out) {
  std::vector<const ReplicaObject*> visited;
  return FindPendingPathFrom(localId, out, &visited);
}

// --- Field updates ----------------------------------------------------------------------

FieldUpdateResult ReplicaObject::ReadField(int32_t field, ValueStreamContext* context) {
  if (field < 0 || field >= kMaxTimedFields || descriptor_ == nullptr ||
      static_cast<size_t>(field) >= descriptor_->fieldPaths.size()) {
    return FieldUpdateResult::kRefused;
  }
  const ScriptRef object = Object();
  if (!object) return FieldUpdateResult::kUnreachable;
  const FieldPath& path = descriptor_->fieldPaths[field];
  const MemberInfo* member = FindMemberAtPath(ScriptVm::ClassOfObject(object.Get()), path);
  if (member == nullptr) return FieldUpdateResult::kRefused;
  // A new value replaces what the field waited for.
  ClearPendingField(field);
  // Must come before the read, because the codec queues the new value's references under this same
  // field and sets the bit again.
  ClearBit(&pendingMask, field);
  ScriptValue value;
  if (!ResolveFieldPath(object, path, &value)) return FieldUpdateResult::kUnreachable;
  currentField = field;
  // Assumed resolved until the reference codec sets it to 0, which it does for each reference it
  // meets in this read.
  context->referencesResolved = 1;
  const bool read = ReadScriptValue(FieldKey::Make(NameKeyHash(member->name.View())), member->type, &value, context);
  currentField = -1;
  if (!read) return FieldUpdateResult::kNotRead;
  // The value is stored before FinishFieldUpdate, since listeners look at the object and queued
  // references are written into the value it holds.
  if (!AssignFieldPath(object, path, value)) return FieldUpdateResult::kUnreachable;
  return FinishFieldUpdate(field, context->referencesResolved != 0) ? FieldUpdateResult::kWaiting
                                                                    : FieldUpdateResult::kApplied;
}

// Returns true only while the field still waits. A timeline field returns false at once: it has no
// listeners to run, and its queued references are left to TryResolve.
bool ReplicaObject::FinishFieldUpdate(int32_t field, bool referencesResolved) {
  if (field < 0 || field >= kMaxTimedFields || TestBit(timelineFieldMask, field)) return false;
  if (referencesResolved) {
    ReplicationOwner* owner = Owner();
    NotifyField(owner != nullptr ? owner->GetTime() : 0.0f, field);
    return false;
  }
  PendingFieldRefs* entry = FindPending(field);
  // A target that is already here is written right away, and ResolveField then runs the listeners,
  // so such a field counts as applied rather than waiting.
  return entry != nullptr && !ResolveField(*entry);
}

bool ReplicaObject::ApplyFieldUpdate(int32_t field, BitReader* reader, ValueStreamContext* context) {
  context->reader = reader;
  // The reference codec casts this pointer back to a ReplicaObject to queue what it reads, so it
  // must be set before ReadField.
  context->owner = this;
  const FieldUpdateResult result = ReadField(field, context);
  if (result == FieldUpdateResult::kRefused) kRefusedField.Log();
  return result == FieldUpdateResult::kApplied || result == FieldUpdateResult::kWaiting;
}

// --- Life cycle -------------------------------------------------------------------------

bool ReplicaObject::BoxCreator(ScriptRef* out) const { return PeerAddressScript::Box(out, creator); }

void ReplicaObject::OnClosed() {
  InvokeHub(hubObject, kReplicaClosedMember);
  const ScriptRef object = Object();
  // The name is taken while the object is still bound, as the closing message needs it after the
  // release.
  const EngineString className = ClassNameOf(object);
  if (object) object_.Release();
  if (ReplicationOwner* owner = Owner()) owner->SetState(id_, 0);
  // Tells the destructor that the state has already been set to 0, so it is not set twice.
  closed = 1;
  kClosed.Log({className.View(), IdText(static_cast<uint32_t>(id_)), GenerationText(static_cast<uint32_t>(id_))});
}

// With a replica found, both outputs are written even when the result is false, so callers must go
// by the return value.
bool ReplicationOwner::FindCallTarget(int32_t id, ScriptRef* object, const ReplicationDescriptor** descriptor) {
  const ReplicaObject* replica = FindReplica(id);
  if (replica == nullptr) return false;
  *object = replica->Object();
  *descriptor = replica->Descriptor();
  return IsAlive(*object) && *descriptor != nullptr;
}

ReplicaObject::~ReplicaObject() {
  ReplicationOwner* owner = Owner();
  if (!closed && owner != nullptr && owner->IsRegistered(id_)) owner->SetState(id_, 0);
  // A destroyed replica always leaves the list, closed or not.
  if (listIndex >= 0) {
    // Held across the removal so that dropping the list's reference cannot be the one that
    // destroys the object while the two vectors are being changed.
    const ScriptRef keep = Object();
    GetReplicaObjectList().Remove(listIndex);
  }
  pendingFields.clear();
  for (std::vector<ScriptRef>& row : fieldListeners) row.clear();
  hubObject.Release();
  // Weak references to this replica, such as the one TryResolve holds, see it as gone from here
  // on.
  WeakRefBlock::DetachTarget(&weakBlock_);
}

// --- The list ---------------------------------------------------------------------------

ReplicaObjectList::~ReplicaObjectList() {
  // Replicas may outlive the list; with -1 their destructors no longer call Remove on it.
  for (ReplicaObject* replica : replicas_) replica->listIndex = -1;
}

// The index is only returned: the caller stores it in the replica's listIndex, on which removal
// depends.
int32_t ReplicaObjectList::Add(const ScriptRef& scriptObject, ReplicaObject* replica) {
  const int32_t index = Count();
  objects_.push_back(scriptObject);
  replicas_.push_back(replica);
  return index;
}

void ReplicaObjectList::Remove(int32_t index) {
  if (index < 0 || index >= Count()) return;
  replicas_[index]->listIndex = -1;
  const int32_t last = Count() - 1;
  // The last pair moves into the gap, so removal shifts nothing but changes the order. Removing
  // slot 0 of A, B, C leaves C, B, and C's listIndex becomes 0. Both vectors must change alike, as
  // a slot pairs an object with its replica.
  if (index != last) {
    objects_[index] = std::move(objects_[last]);
    replicas_[index] = replicas_[last];
    replicas_[index]->listIndex = index;
  }
  objects_.pop_back();
  replicas_.pop_back();
}

void ReplicaObjectList::ResolveAll() {
  // A ready member or a listener may free replicas, this one among them:
  // the count is read afresh, and a slot whose replica left (the last one
  // moved into it) is tried again rather than skipped.
  for (int32_t i = 0; i < Count();) {
    ReplicaObject* replica = replicas_[i];
    replica->TryResolve();
    // The old pointer is only compared, never followed, because the replica may be gone by now.
    if (i < Count() && replicas_[i] != replica) continue;
    ++i;
  }
}

namespace {

bool WriteReplicaReference(BitWriter* writer, const ScriptValue& value, const ValueSerializer& codec) {
  ScriptValue id;
  // userValue is the member that holds the id, set at registration. A value that is no object, or
  // whose id member is not an integer, fails the write.
  if (value.Tag() != ScriptValueTag::Object ||
      platform::GetField(value.AsObject(), codec.userValue, &id) != 0 || id.Tag() != ScriptValueTag::Int) {
    return false;
  }
  return WriteObjectIdField(writer, static_cast<uint32_t>(id.AsInt()));
}

bool ReadReplicaReference(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  uint32_t id = 0;
  if (!ReadObjectIdField(reader, &id)) return false;
  ValueStreamContext* context = ActiveCodecContext();
  auto* replica = context != nullptr ? static_cast<ReplicaObject*>(context->owner) : nullptr;
  if (replica != nullptr && replica->currentField >= 0) {
    replica->AddPendingReference(id, context->path);
    // Makes ReadField report the field as unresolved, even if the queue was full and this
    // reference was dropped.
    context->referencesResolved = 0;
  }
  *value = ScriptValue::FromObject(nullptr);
  // The value reads as null for now, and ResolveReference writes the real object later. Without a
  // replica in the middle of a field read, the id is consumed and the null stays.
  return true;
}

}  // namespace

bool RegisterReplicaReferenceCodec(ScriptClass* referenceClass, int32_t idMember) {
  if (referenceClass == nullptr || idMember < 0) return false;
  ScriptCodec* codec = RegisterScriptCodec(referenceClass->NameHash());
  if (codec == nullptr) return false;
  codec->write = &WriteReplicaReference;
  codec->read = &ReadReplicaReference;
  codec->userValue = static_cast<uint32_t>(idMember);
  codec->scriptClass.Assign(referenceClass);
  return true;
}

ReplicaObjectList& GetReplicaObjectList() {
  static ReplicaObjectList list;
  return list;
}

}  // namespace engine
