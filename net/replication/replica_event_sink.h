#pragma once
// What a replica's script-object serializer tells the replica about its
// entities and its connection: fields whose holder reports changes itself
// (scheduled at an interval), the owner of an entity, the local
// connection, the fate of sent fields, the classes registered for
// announcement, and the per-frame call. Each call names its subject by an
// id record {kind, value}; kind 1 is an entity or connection handle.
//
// The fields a holder reports itself are timed values: given the registry
// that keeps the replica's timed fields, the sink subscribes each one
// there under its entity's handle and hands the entity's values to their
// creator. Every other operation does nothing by default: the replica
// kinds override what they use.
#include <cstdint>

#include "net/replication/entity_replicator.h"
#include "net/replication/timed_value.h"
#include "net/session/peer_ref.h"

namespace engine {

struct NetClassEntry;

struct ReplicaSinkId {
  uint8_t kind = 1;
  uint32_t value = 0;
};

class ReplicaEventSink {
 public:
  virtual ~ReplicaEventSink() = default;
  // A field of an entity whose holder reports its own changes, to be
  // looked at every `intervalMs` milliseconds; `value` is the holder's
  // timed value (null when its native keeps none).
  virtual void ScheduleField(ReplicaSinkId entity, int32_t field, int32_t intervalMs, TimedValue* value) {
    if (fields_ != nullptr && value != nullptr) {
      fields_->Subscribe(static_cast<int32_t>(entity.value), field, intervalMs, value);
    }
  }
  virtual void SetEntityOwner(ReplicaSinkId entity, PeerRef owner) {
    if (fields_ != nullptr) fields_->AssignPeer(static_cast<int32_t>(entity.value), owner);
  }
  // A connection the replica now speaks with: on a client its own id from
  // the host's Welcome, on a host a peer that attached.
  virtual void SetLocalConnection(ReplicaSinkId connection) { (void)connection; }
  // That connection went (a client's own id once its host detached).
  virtual void OnConnectionGone(ReplicaSinkId connection) { (void)connection; }
  // The 32-bit time the sink holds for a connection: on a client, for its
  // own id, the host's clock as the newest update stated it; 0 otherwise.
  virtual uint32_t PeerTime(ReplicaSinkId connection) const {
    (void)connection;
    return 0;
  }
  // What became of a field sent to a client (the update carrying it
  // arrived or was lost).
  virtual void OnFieldDelivery(ReplicaSinkId entity, int32_t field, int32_t client, bool delivered) {
    (void)entity, (void)field, (void)client, (void)delivered;
  }
  // A class registered as a replicated type with announcement, once the
  // registration is finished.
  virtual void OnTypeAnnounced(EntityReplicator* replicator, TypeHandle type, const NetClassEntry& entry,
                               int32_t tickRate) {
    (void)replicator, (void)type, (void)entry, (void)tickRate;
  }
  // Once per frame, before the replication module's frame step.
  virtual void Update(EntityReplicator* replicator, void* argument) { (void)replicator, (void)argument; }

  // The registry of the replica's timed fields (not owned; null: none).
  void SetFieldRegistry(ReplicaListener* fields) { fields_ = fields; }
  ReplicaListener* FieldRegistry() const { return fields_; }

 private:
  ReplicaListener* fields_ = nullptr;
};

class ClockedFieldRegistry;

// The sink a client's replica core keeps: its own connection id and the
// time the newest update from the host stated, taken once per frame. Given
// the core's clock, it names the clock's own peer by that id, and the
// clock starts over when the connection goes.
class ClientEventSink : public ReplicaEventSink {
 public:
  void SetLocalConnection(ReplicaSinkId connection) override;
  void OnConnectionGone(ReplicaSinkId connection) override;
  // Not owned; null: none.
  void SetClock(ClockedFieldRegistry* clock) { clock_ = clock; }
  void Update(EntityReplicator* replicator, void*) override {
    if (local_ != 0 && replicator != nullptr) time_ = replicator->LastUpdateTime();
  }
  uint32_t PeerTime(ReplicaSinkId connection) const override {
    return local_ != 0 && connection.kind == 1 && connection.value == local_ ? time_ : 0;
  }

 private:
  uint32_t local_ = 0;
  uint32_t time_ = 0;
  ClockedFieldRegistry* clock_ = nullptr;
};

}  // namespace engine
