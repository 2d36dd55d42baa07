#pragma once
// The receiving side of replicated script entities.
//
// Each script object a peer creates as an entity is made here with a
// replica: the ReplicaObject that keeps the handlers scripts register on
// its fields and the references to other entities that a received field
// value names. The replica's ids are entity handles and its owner is the
// entity replicator (through EntityReplicaOwner), so a reference resolves
// once the entity it names exists here and is complete.
//
// Life of a received entity: made by its creation and listed among the
// incomplete entities; fields are applied as they arrive; the entity
// completes (and leaves the list) once the replicator has had a value of
// every field. A field whose value names entities waits until each of them
// is complete, and only then gets them and runs its listeners; completions
// do not wait for references, so entities that name each other (or
// themselves) complete all the same. The waits are indexed by the entity
// they await (its handle as the peer sent it): a completion retries only
// the fields of the entities that wait for it.
//
// What arrives from the network is bounded by the replicator (entity
// handles and field indices are checked before they reach here), by the
// replica (at most 64 fields, a bounded number of waits per field) and by
// the entity count (an entity is indexed once under each entity it awaits).
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/callable.h"
#include "engine/script/values/script_object.h"
#include "net/replication/entity_replicator.h"
#include "net/replication/method_events.h"
#include "net/replication/replica_binding.h"
#include "net/replication/replica_event_sink.h"
#include "net/replication/replica_object.h"
#include "net/session/class_schema.h"
#include "net/session/peer_ref.h"
#include "net/session/script_owned.h"

namespace engine {

class HubReplica;

// The session's incomplete entities: their script objects (counted) and
// their replicas, side by side; each replica keeps its position
// (listIndex). Removal moves the last entry into the freed position.
using IncompleteEntityLists = ReplicaObjectList;

// The native object of a script entity (both sides). Entities a peer
// created here also have a replica: the one of the object's replica member
// (the hub scripts reach it through) when the class has one, else one of
// the entity's own.
struct ScriptEntity {
  ScriptEntity() = default;
  // Leaves the incomplete lists (unless they went first) and drops the
  // replica without telling scripts.
  ~ScriptEntity();
  ScriptEntity(const ScriptEntity&) = delete;
  ScriptEntity& operator=(const ScriptEntity&) = delete;

  ScriptRef object;
  const NetClassEntry* entry = nullptr;
  EntityHandle handle = 0;
  std::vector<int32_t> failures;  // per field, consecutive write failures
  bool complete = false;
  ReplicaObject* replica = nullptr;
  // The lists the entity is in while incomplete.
  IncompleteEntityLists* lists = nullptr;
  // The peer's handles of the entities its fields wait for (sorted): the
  // keys it is indexed under.
  std::vector<EntityHandle> awaited;
  // What keeps the replica: a count of the hub's, or the entity's own.
  ScriptOwned<HubReplica>* hubReplica = nullptr;
  std::unique_ptr<ReplicaObject> ownReplica;
  // An object replicated from here whose replica member holds a local
  // replica: the binding that gave it its id and subscribed its timed
  // fields, and a count of that replica (see EntityReplicaSet::BindLocal).
  std::unique_ptr<LocalObjectBinding> localBinding;
  ObjectReplica* localReplica = nullptr;
};

// What the method events of the entity's object are written and read with.
MethodEventContext MethodContextOf(const ScriptEntity& entity, EntityReplicator* replicator, void* codecOwner);

// Undoes EntityReplicaSet::BindLocal: the values subscribed under the
// entity's handle leave the binding's listener, the local replica is
// unbound (no object, descriptor, owner or listener) and its count
// dropped, and the binding goes. Nothing for an entity without one.
void ReleaseLocalBinding(ScriptEntity* entity);

// The replicator seen as the owner of the replicas' ids: ids are local
// entity handles; level 0 is "the entity exists with a replica", level 1
// "and it is complete". The entity objects of other serializers' types are
// never taken for replicas.
//
// It also hands out the ids of objects replicated from here: the id a
// local binding is given is the handle of the entity being bound (set for
// the length of the binding), and a timed field of such an entity that
// reports a change marks the entity's field for sending, with its
// delivery reported back.
class EntityReplicaOwner : public IdAssigningOwner {
 public:
  EntityReplicaOwner(EntityReplicator* replicator, const EntitySerializer* serializer)
      : replicator_(replicator), serializer_(serializer) {}
  int32_t MapRemoteId(int32_t* localId, uint32_t remoteId) override;
  bool IsRegistered(int32_t id) override;
  bool HasState(int32_t id, uint8_t level) override;
  void SetState(int32_t, int32_t) override {}
  ReplicaObject* FindReplica(int32_t id) override;
  // The time of the update being applied (a client) or the clock (a
  // server), in seconds.
  float GetTime() override;
  int32_t AssignId(uint32_t key, ObjectReplica* replica) override;
  int32_t TickRate() override { return replicator_->TickRate(); }
  void OnTimedFieldChanged(int32_t id, int32_t field, int32_t kind) override;
  // An entity's remote calls go to the other side as events of the entity.
  bool SendsCallsItself() const override { return true; }
  bool SendCall(int32_t id, ScriptObject* target, uint32_t memberIndex,
                const std::vector<ScriptValue>& arguments) override;
  // The entity the next AssignId names (0: none).
  void SetBindingHandle(EntityHandle handle) { bindingHandle_ = handle; }

  ScriptEntity* EntityOf(EntityHandle handle) const;
  EntityReplicator* Replicator() const { return replicator_; }

 private:
  EntityReplicator* replicator_;
  const EntitySerializer* serializer_;
  EntityHandle bindingHandle_ = 0;
};

// How a field holder that reports its own changes is given the callable
// to report them to. The module that owns the holders' natives installs
// it; without one, bound fields still skip the listeners on update.
using BoundFieldWatch = bool (*)(ScriptObject* holder, Callable<void()> onChange);
void SetBoundFieldWatch(BoundFieldWatch watch);
// The watch of the received timelines (flags, floats and interpolating
// receivers): their change callable. False for any other holder.
bool WatchReceivedTimeline(ScriptObject* holder, Callable<void()> onChange);

// Makes the script object of a received creation (of `scriptClass`, whose
// entry is `entry`) and its replica, bound under `handle` to `owner`. The
// entity's second object is what the class's replica member holds (its
// hub replica becomes the entity's when it is not bound elsewhere), or the
// object itself. False, with nothing made, when the object cannot be made.
bool CreateReplica(const ClassRef& scriptClass, const NetClassEntry& entry, EntityHandle handle, PeerRef creator,
                   const WeakRef& owner, ScriptEntity* out);
// Marks the fields whose value is a timed value (a received flag or float,
// whatever its class derives from) or an object of a class derived from
// the reference base (those holders report their changes themselves) and gives
// each holder a callable, through a weak reference to the replica, that
// runs the field's listeners. Returns the mask of bound fields; with
// `values` (kMaxTimedFields entries), entry i of a bound field is its
// holder's timed value (null when the holder keeps none).
uint64_t BindReplicaFields(ScriptEntity* entity, TimedValue** values = nullptr);
// Runs the second object's completion member, marks the entity and its
// replica complete and logs the class, index and generation.
void CompleteReplica(ScriptEntity* entity);
// Leaves the incomplete lists, closes the replica (the second object hears
// that the entity is gone) and drops the replica and the script object.
void DestroyReplica(ScriptEntity* entity);

// The field listeners, the waits and their deferred application are the
// replica's own: ReplicaObject::ReadField reads a field's value and runs its
// listeners, AddPendingReference records that the field being applied waits
// for an entity, ResolveField applies a field's waits and runs its
// listeners once every one resolves.

// The received entities of one serializer: the incomplete lists and the
// index of the waits by the entity they await.
class EntityReplicaSet {
 public:
  EntityReplicaSet(EntityReplicator* replicator, const EntitySerializer* serializer,
                   Callable<void(ScriptEntity*)>* completionReceiver);
  ~EntityReplicaSet();
  EntityReplicaSet(const EntityReplicaSet&) = delete;
  EntityReplicaSet& operator=(const EntityReplicaSet&) = delete;

  // CreateReplica, BindReplicaFields and the listing as incomplete. The
  // sink (when there is one) is given each bound field, to be looked at
  // every 1000 / tick rate milliseconds (without a tick rate, the field's
  // own interval), and then the entity's owner.
  bool Create(const ClassRef& scriptClass, const NetClassEntry& entry, EntityHandle handle, PeerRef creator,
              ReplicaEventSink* sink, ScriptEntity* out);
  // A field's new value still waits (ReplicaObject::ReadField answered
  // kWaiting): the entity is indexed under each entity the field awaits
  // that is not complete here.
  void AwaitReferences(ScriptEntity* entity, int32_t field);
  // The replicator has had every field: the entity completes, then the
  // waits of the entities that await it are retried.
  void FieldsArrived(ScriptEntity* entity);
  // Also drops the entity's place in the index, and the waits for it.
  void Destroy(ScriptEntity* entity);
  // An object replicated from here (its handle set) whose replica member
  // holds a local replica (the replica member's class): a local binding
  // over a copy of the entity's class entry gives the replica the
  // entity's handle as its id and subscribes the timed fields that hold
  // timed values to `listener`, at 1000 / the tick rate when the
  // replicator has one, else at each field's own period. False, with
  // nothing bound, for any other object or without a listener.
  bool BindLocal(ScriptEntity* entity, ReplicaListener* listener);
  // How many waiting entities the last completion retried.
  int32_t LastRetryCount() const { return lastRetryCount_; }

  // Entities still listed when the set goes are left alone by it; they
  // forget the lists when they go.

  // The entity whose field is being read (null outside a field read).
  ScriptEntity* applying = nullptr;

  EntityReplicaOwner& Owner() { return owner_; }
  IncompleteEntityLists& Incomplete() { return incomplete_; }

 private:
  // The peer's form of the entity's handle: the key its waiters are under.
  EntityHandle KeyOf(const ScriptEntity* entity) const;
  void RetryWaitersOf(EntityHandle key);
  void ForgetWaits(ScriptEntity* entity);

  EntityReplicaOwner owner_;
  WeakRef ownerRef_;
  IncompleteEntityLists incomplete_;
  // Awaited entity (the peer's handle) -> the local handles of its waiters,
  // in the order they came to wait.
  std::unordered_map<EntityHandle, std::vector<EntityHandle>> waiters_;
  int32_t lastRetryCount_ = 0;
  Callable<void(ScriptEntity*)>* completionReceiver_;
};

}  // namespace engine
