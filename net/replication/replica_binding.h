#pragma once
// Binding script objects of replicated classes to their replicas.
//
// The local form (objects made on this machine) asks the owner for an id,
// binds the replica, checks the replicated members and subscribes the
// timed fields that hold sampled objects to the listener; the received
// form (objects made from a peer's message) binds the replica under the id
// of the object being created and checks the members. A missing replica
// member ends the binding with one level-6 message and no id; a missing
// replicated member is a level-6 message and is skipped.
//
// The descriptor is the class schema entry: objectPaths with
// objectIdMembers name the replica member (entry 0) and the replicated
// members, fieldPaths are the timed fields and fieldParameters' first
// values their periods in milliseconds.
#include <cstdint>
#include <vector>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/atomics.h"
#include "engine/callable.h"
#include "engine/weak_ref.h"
#include "net/replication/replica_object.h"
#include "net/replication/timed_value.h"

namespace engine {

// The native part of the replica member of a locally made object.
class ObjectReplica : public ObjectReplicaBase {
 public:
  ~ObjectReplica() override { WeakRefBlock::DetachTarget(&weakBlock_); }
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  // The new value of timed field `index` (kind 0: read from the script
  // object). Replicas that send timed fields take it over; this one keeps
  // nothing.
  virtual void UpdateTimedField(int32_t kind, int32_t index, const ScriptValue& value) {
    (void)kind;
    (void)index;
    (void)value;
  }

  void AddRef() { AtomicIncrement(&refCount_); }
  // Drops a count; the last unregisters the id from a live owner that
  // still has it (Unregister, then SetState (id, 0)) and deletes the
  // replica. A replica whose owner is gone is deleted without a call.
  static void Release(ObjectReplica* replica);
  int32_t RefCount() const { return AtomicLoad(&refCount_); }

  // Bind, then one zero mark per timed path of the descriptor.
  void BindTimed(const ScriptRef& object, const ReplicationDescriptor* descriptor, WeakRef owner, int32_t id);
  // The first timed path of the object that holds `watched` (or, both
  // gone, the first one holding a gone object) is reported to the owner as
  // changed (kind 0); nothing when none does or the object is gone.
  void NotifyObjectField(const ScriptRef& watched);
  // Keeps a count of `target` (the old one released after) and, when it
  // is live and the replica has a target callable, hands it the target's
  // native payload.
  void SetTarget(const ScriptRef& target);

  ScriptRef held;
  Callable<void(void* payload)> onTarget;
  // The listener and id the timed fields report to.
  class ReplicaListener* listener = nullptr;
  int32_t listenerId = -1;
  std::vector<uint32_t> timedMarks;  // one per timed path, 0 at binding

 private:
  int32_t refCount_ = 1;
  WeakRefBlock* weakBlock_ = nullptr;
};

// A timed field to read again: when the replica and its script object are
// alive and the index names one of the descriptor's timed paths, the value
// at that path goes to the replica's UpdateTimedField (kind 0).
struct TimedFieldRefresh {
  WeakRef replica;  // an ObjectReplica
  int32_t index = -1;
};
void RefreshTimedField(const TimedFieldRefresh& refresh);


// What the local binding asks of the owner beyond ReplicationOwner.
class IdAssigningOwner : public ReplicationOwner {
 public:
  virtual int32_t AssignId(uint32_t key, ObjectReplica* replica) = 0;
  virtual int32_t TickRate() = 0;
};

struct LocalObjectBinding {
  WeakRef owner;  // an IdAssigningOwner, assigned as its ReplicationOwner
  ReplicaListener* listener = nullptr;
  uint32_t key = 0;
  ReplicationDescriptor descriptor;
  int32_t useTickRate = 0;  // > 0: every timed field gets 1000 / the tick rate
  // Timed fields are subscribed when they hold an object of this class
  // (null: of any class) whose native keeps a timeline.
  ScriptClass* sampledClass = nullptr;

  void Attach(ScriptObject* object);
};

int32_t CreatingObjectId();

struct RemoteObjectBinding {
  const ReplicationDescriptor* descriptor = nullptr;
  WeakRef owner;

  // Under the id the creation handler published (below).
  void Attach(ScriptObject* object) { Attach(object, CreatingObjectId()); }
  void Attach(ScriptObject* object, int32_t id);
};

// The id of the object being made from a received message: the creation
// handler publishes it before the object's class is instantiated, so the
// binding that runs inside the creation finds it (script thread only).
void PublishCreatingObjectId(int32_t id);
int32_t CreatingObjectId();

}  // namespace engine
