#pragma once
// Replicated script objects as entities: the serializer the replicator
// calls for every script class registered as a replicated type. The
// server side replicates live script objects of network classes (their
// class id and owner on creation, each replicated field by the name key
// of its member); the client side creates an object of the class the
// host's table maps the id to, applies fields as they arrive and drops
// the object when the entity goes.
//
// References to replicated objects inside values travel as the entity
// handle (32 bits; 0 for none). A reference the peer names is checked
// against the replicator: a handle whose slot holds another generation
// fails the value.
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/callable.h"
#include "engine/script/values/script_object.h"
#include "net/replication/entity_replicas.h"
#include "net/replication/entity_replicator.h"
#include "net/replication/method_events.h"
#include "net/replication/replica_event_sink.h"
#include "net/session/class_registry.h"
#include "net/session/peer_ref.h"

namespace engine {

inline constexpr FieldKey kEntityReferenceKey = FieldKey::Make(0x196d8605u);

// Also the visitor of the registry's enumerations: each class entry (host)
// or each host id (peer) it hears of becomes a replicated type.
class ScriptObjectSerializer : public EntitySerializer, public NetClassVisitor {
 public:
  ScriptObjectSerializer(EntityReplicator* replicator, NetClassRegistry* registry);
  ~ScriptObjectSerializer() override;
  ScriptObjectSerializer(const ScriptObjectSerializer&) = delete;
  ScriptObjectSerializer& operator=(const ScriptObjectSerializer&) = delete;

  // Registers the class of the entry as a replicated type (fields and
  // remote methods as its fields and event kinds) under the type id (0:
  // the entry's id; a peer passes the host id its table maps the class
  // to); 0 when refused. A class already registered under the same id
  // keeps its type.
  TypeHandle RegisterClassType(const NetClassEntry& entry, uint32_t typeId = 0);
  // A host id's classes: the primary one is registered under the id; the
  // second one (the class its objects take when owned here) shares the
  // primary's type, which the id's creations name.
  TypeHandle RegisterHostClassType(const NetClassEntry& entry, uint32_t hostId, bool primary);

  // The replica's event sink (shared with the registrations that captured
  // it); null for none.
  void SetEventSink(std::shared_ptr<ReplicaEventSink> sink) { eventSink_ = std::move(sink); }
  ReplicaEventSink* EventSink() const { return eventSink_.get(); }
  // The event sink's registry of timed fields (null: none).
  ReplicaListener* FieldRegistry() const;
  // With announcement, each class registered as a type also queues a
  // registration on its class with the registry; finishing it tells the
  // event sink of the type.
  void SetAnnounce(bool announce) { announce_ = announce; }
  // Finishes the queued registrations, then clears the replicator's types.
  void ResetHandler();
  // Lets the event sink go, then finishes the queued registrations (those
  // that captured the sink still reach it). Runs before the replicator
  // goes: the registrations captured it.
  void Shutdown();
  // Per frame: the event sink's update, then the replication module's
  // frame step.
  void Update(void* argument);
  // The connection this process speaks through; the event sink hears of it.
  void SetLocalConnectionHandle(ConnectionHandle handle);
  ConnectionHandle LocalConnectionHandle() const { return localConnection_; }

  // Server: the object becomes an entity (its class must be registered);
  // 0 when it cannot. An object whose replica member holds a local replica
  // is bound to it (EntityReplicaSet::BindLocal) with the event sink's
  // registry as the listener of its timed fields; each frame's Update
  // sends the fields whose values changed, the delivery of one to a client
  // commits the registry's values for that peer, and the binding goes
  // with the entity (Remove, or the serializer's end).
  EntityHandle Replicate(ScriptObject* object);
  void MarkChanged(ScriptObject* object, int32_t field);
  // Server: the entity goes to every client as a removal, and the object is
  // forgotten at once (a later Replicate makes a new entity of it).
  void Remove(ScriptObject* object);
  EntityHandle GetEntityHandleOf(ScriptObject* object) const;
  ScriptEntity* EntityOf(EntityHandle handle) const;

  void SetLocalPeer(PeerRef peer) { localPeer_ = peer; }
  void SetOwner(PeerRef owner) { owner_ = owner; }

  // Hooks for the session around the entity's life on a client; an entity
  // completes once every field has had a value.
  Callable<void(ScriptEntity* entity)> onComplete;
  Callable<void(ScriptEntity* entity)> onRemoved;
  // Raises a call of remote method `kind` (its index in the class's remote
  // methods) on the object's copies; false when the object is not
  // replicated or the kind or arguments do not fit the method.
  bool RaiseEvent(ScriptObject* object, int32_t kind, const std::vector<ScriptValue>& arguments);
  // The same for a called member of the object or of one of its nested
  // objects (method_events.h).
  bool RaiseMethod(ScriptObject* object, const MethodReference& method, const std::vector<ScriptValue>& arguments);

  // The value serializers of replicated class references: the host's
  // handles as they stand, a peer's mapped through its replicator.
  static bool WriteObjectReference(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
  static bool ReadObjectReference(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);
  static bool WriteComponentReference(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
  static bool ReadComponentReference(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);
  static NetReferenceCodecs ReferenceCodecs();

  // NetClassVisitor
  void Begin() override {}
  void VisitEntry(ScriptClass*, const NetClassEntry& entry) override { RegisterClassType(entry); }
  // A host id's type is its primary class's: the secondary class (the one
  // made for objects owned here) shares it and registers none of its own.
  void VisitHostId(ScriptClass*, const NetClassEntry& entry, uint32_t hostId, bool primary) override {
    RegisterHostClassType(entry, hostId, primary);
  }

  // EntitySerializer
  bool WriteCreation(EntityReplicator* replicator, EntityHandle entity, void* object, BitWriter* writer) override;
  void* ReadCreation(EntityReplicator* replicator, EntityHandle entity, BitReader* reader) override;
  void OnEntityComplete(EntityReplicator* replicator, EntityHandle entity, void* object) override;
  bool WriteField(EntityReplicator* replicator, EntityHandle entity, void* object, int32_t field,
                  BitWriter* writer) override;
  void OnFieldDelivery(EntityReplicator* replicator, EntityHandle entity, void* object, int32_t field, int32_t client,
                       bool delivered) override;
  void OnFieldDeliveryAt(EntityReplicator* replicator, EntityHandle entity, void* object, int32_t field,
                         int32_t client, bool delivered, uint32_t updateTime) override;
  bool ReadField(EntityReplicator* replicator, EntityHandle entity, void* object, int32_t field,
                 BitReader* reader) override;
  bool ReceiveEvent(EntityReplicator* replicator, EntityHandle entity, void* object, int32_t kind,
                    BitReader* reader) override;
  void OnEntityRemoved(EntityReplicator* replicator, EntityHandle entity, void* object) override;

 private:
  MethodEventContext MethodContextOf(const ScriptEntity& entity) const;
  ScriptEntity* NewEntity();
  void ReleaseEntity(ScriptEntity* entity);

  EntityReplicator* replicator_;
  NetClassRegistry* registry_;
  std::unordered_map<uint32_t, TypeHandle> types_;  // class id -> type
  std::unordered_map<const ScriptObject*, ScriptEntity*> byObject_;
  std::deque<ScriptEntity> entities_;
  std::vector<ScriptEntity*> free_;
  PeerRef localPeer_;
  PeerRef owner_;
  std::shared_ptr<ReplicaEventSink> eventSink_;
  ConnectionHandle localConnection_ = 0;
  bool announce_ = false;
  // After the entities: it goes first and the replicas left then forget it.
  EntityReplicaSet replicas_;
};

}  // namespace engine
