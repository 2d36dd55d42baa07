#pragma once
// The receiving side of a replicated script object.
//
// A ReplicaObject is the native part of the replica member of an object a
// peer created. It keeps the handlers scripts register on the object's
// timed fields, the references to other replicated objects that a received
// field value names before those objects exist here (written into the
// field once they do), and the object's life cycle: the script member
// "ready" runs once when nothing is unresolved and the owner reports the
// object complete, "closed" when the peer destroys it. Every live replica
// sits in the module's ReplicaObjectList, whose ResolveAll retries the
// pending references after each batch of messages.
//
// Field indices, counts and object ids come from peers: a field update
// beyond 64 fields or the class's timed paths is refused, pending
// references per field are bounded, and the search for a reference's path
// through other replicas stops on cycles and at 32 entries.
#include <cstdint>
#include <vector>

#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "net/session/class_schema.h"
#include "net/session/field_path.h"
#include "net/session/peer_ref.h"
#include "net/session/value_stream.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

class ReplicaObject;
class RemoteCallChannel;

// Script members of the replica member's class that the replica calls.
inline constexpr uint32_t kReplicaReadyMember = 0x59bdca4bu;
inline constexpr uint32_t kReplicaClosedMember = 0x7f55d92du;

inline constexpr int32_t kMaxTimedFields = 64;
inline constexpr int32_t kMaxPendingRefsPerField = 4096;

// The object id field: the 13-bit index, then the 19-bit generation.
inline constexpr FieldKey kObjectIdIndexKey = FieldKey::Make(0x8bbd1edfu);
inline constexpr FieldKey kObjectIdGenerationKey = FieldKey::Make(0x1e99d5a2u);
bool WriteObjectIdField(BitWriter* writer, uint32_t id);
bool ReadObjectIdField(BitReader* reader, uint32_t* id);

// The object that owns the replicated ids of a session.
class ReplicationOwner {
 public:
  virtual ~ReplicationOwner() { WeakRefBlock::DetachTarget(&weakBlock_); }
  // The local id of an id as the peer sent it (also stored in *localId).
  virtual int32_t MapRemoteId(int32_t* localId, uint32_t remoteId) = 0;
  virtual bool IsRegistered(int32_t id) = 0;
  // Level 1 (complete) implies level 0 (exists).
  virtual bool HasState(int32_t id, uint8_t level) = 0;
  virtual void SetState(int32_t id, int32_t state) = 0;
  virtual ReplicaObject* FindReplica(int32_t id) = 0;
  // Gives the id back (a replica's last release).
  virtual void Unregister(int32_t id) { (void)id; }
  // Timed field `field` of object `id` changed (kind 0: its value object
  // was replaced, 1: a sampled value reports a change).
  virtual void OnTimedFieldChanged(int32_t id, int32_t field, int32_t kind) {
    (void)id;
    (void)field;
    (void)kind;
  }
  virtual float GetTime() = 0;
  // The session the remote calls of the owner's objects travel on; null
  // when there is none.
  virtual RemoteCallChannel* CallChannel() { return nullptr; }
  // Whether the owner sends its objects' remote calls itself (an entity's
  // calls go as events of the entity), rather than on CallChannel.
  virtual bool SendsCallsItself() const { return false; }
  // Sends a call of member `memberIndex` of `target` (the object or one
  // nested in it) with the arguments; false when nothing went.
  virtual bool SendCall(int32_t id, ScriptObject* target, uint32_t memberIndex,
                        const std::vector<ScriptValue>& arguments) {
    (void)id, (void)target, (void)memberIndex, (void)arguments;
    return false;
  }
  // The object a received remote call names by its local id, with its
  // class's descriptor; the default looks among the received replicas.
  virtual bool FindCallTarget(int32_t id, ScriptRef* object, const ReplicationDescriptor** descriptor);

  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

 private:
  WeakRefBlock* weakBlock_ = nullptr;
};

// A replicated class's descriptor is its class schema entry: the timed
// fields are its fieldPaths (indexed in that order) and their flag bytes
// its fieldModes (5: the field may name an object that exists but is not
// complete yet).
inline constexpr uint8_t kIncompleteTargetAllowed = 5;

// The common head of replicas: the script object, its id, its class's
// descriptor and the owner.
class ObjectReplicaBase {
 public:
  virtual ~ObjectReplicaBase() = default;
  // Points the replica at the object, descriptor, owner and id (the
  // previous owner reference is released).
  void Bind(const ScriptRef& object, const ReplicationDescriptor* descriptor, WeakRef owner, int32_t id);
  ScriptRef Object() const { return ScriptRef::FromWeak(object_); }
  ReplicationOwner* Owner() const { return owner_.GetAs<ReplicationOwner>(); }
  int32_t Id() const { return id_; }
  const ReplicationDescriptor* Descriptor() const { return descriptor_; }

 protected:
  WeakRef object_;
  int32_t id_ = 0;
  const ReplicationDescriptor* descriptor_ = nullptr;
  WeakRef owner_;
};

struct PendingRef {
  uint32_t remoteId = 0;
  ValuePath path;  // where in the field's value the reference sits; empty: the field itself
  int32_t addedAtMs = 0;
};

struct PendingFieldRefs {
  int32_t field = 0;
  std::vector<PendingRef> refs;
};

// How a received field value ended.
enum class FieldUpdateResult : uint8_t {
  kApplied,      // assigned, and its listeners ran (a timeline field's run none)
  kWaiting,      // assigned; it names objects not complete here yet, its listeners wait for them
  kRefused,      // the field is not one of the class's timed fields
  kUnreachable,  // the field's place in the object could not be read or written
  kNotRead,      // the value did not read
};

class ReplicaObject : public ObjectReplicaBase {
 public:
  ReplicaObject() = default;
  ~ReplicaObject() override;
  ReplicaObject(const ReplicaObject&) = delete;
  ReplicaObject& operator=(const ReplicaObject&) = delete;

  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  // Handlers are member references taking one parameter (the owner's time).
  void AddFieldListener(const ScriptRef& watched, const ScriptRef& handler);
  void RemoveListenersOf(const ScriptRef& owner);
  void RemoveFieldListener(const ScriptRef& owner, const ScriptRef& watched);
  void RemoveRowListenersOf(int32_t row, const ScriptRef& owner);
  void NotifyField(float time, int32_t field);

  // Called by the reference reader while a field update is read.
  void AddPendingReference(uint32_t remoteId, const ValuePath& path);
  void ClearPendingField(int32_t field);
  // The pending references of the field, or null.
  PendingFieldRefs* FindPending(int32_t field);
  bool ResolveField(PendingFieldRefs& entry);
  bool ResolveReference(uint32_t remoteId, const ValuePath& path, const FieldPath& timedPath, int32_t addedAtMs,
                        bool levelZeroSuffices);
  bool TryResolve();
  void OnClosed();
  // False when found (the path of the reference to localId, through the
  // pending references of other replicas), true when not.
  bool FindPendingPath(int32_t localId, ValuePath* out);

  // The one way a timed field takes a received value, for received entities
  // and hub replicas alike: drops what the field waited for, reads the new
  // value (keyed by the member's name) into the field with `context`, whose
  // reader and owner the caller sets (the reference readers find their side
  // through the owner), and runs the listeners, at once or once the
  // references it names resolve. A field of 64 or more, or beyond the timed
  // paths, is refused.
  FieldUpdateResult ReadField(int32_t field, ValueStreamContext* context);
  // After field `field` took a value: a timeline field runs no listeners;
  // one whose value named nothing unresolved runs them now; else its waits
  // are applied. True when it still waits.
  bool FinishFieldUpdate(int32_t field, bool referencesResolved);

  // The session's field update of a hub replica: ReadField with this
  // replica as the context's owner; a refused field is logged (level 5).
  bool ApplyFieldUpdate(int32_t field, BitReader* reader, ValueStreamContext* context);

  // A new peer-address object holding a copy of `creator` (empty when the
  // class is not defined).
  bool BoxCreator(ScriptRef* out) const;

  WeakRef hubObject;
  std::vector<ScriptRef> fieldListeners[kMaxTimedFields];
  int32_t rowCount = kMaxTimedFields;
  PeerRef creator;
  uint64_t timelineFieldMask = 0;
  std::vector<PendingFieldRefs> pendingFields;  // sorted by field
  uint64_t pendingMask = 0;
  int32_t currentField = -1;
  int32_t listIndex = -1;
  uint8_t closed = 0;
  uint8_t hasPending = 1;
  uint8_t ready = 0;

 private:
  int32_t TimedFieldOf(const ScriptRef& object, const ScriptRef& watched) const;
  bool FindPendingPathFrom(int32_t localId, ValuePath* out, std::vector<const ReplicaObject*>* visited);

  WeakRefBlock* weakBlock_ = nullptr;
};

// Every live replica, with a count of its script object.
class ReplicaObjectList {
 public:
  ~ReplicaObjectList();
  int32_t Add(const ScriptRef& scriptObject, ReplicaObject* replica);
  void Remove(int32_t index);
  void ResolveAll();
  int32_t Count() const { return static_cast<int32_t>(replicas_.size()); }
  ReplicaObject* At(int32_t index) const { return replicas_[index]; }

 private:
  std::vector<ScriptRef> objects_;
  std::vector<ReplicaObject*> replicas_;
};

ReplicaObjectList& GetReplicaObjectList();

// The codec of references to replicated objects of a class derived from
// the reference-only base: the object id (the int field `idMember` of the
// referenced object) on write; on read, the id is recorded as a pending
// reference of the replica whose field update is being read (the codec
// context's owner) and the field gets no object until it resolves.
bool RegisterReplicaReferenceCodec(ScriptClass* referenceClass, int32_t idMember);

}  // namespace engine
