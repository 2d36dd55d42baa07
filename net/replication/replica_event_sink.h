#pragma once
// What a replica's script-object serializer tells the replica about its
// entities and its connection: fields whose holder reports changes itself
// (scheduled at an interval), the owner of an entity, the local
// connection, the fate of sent fields, the classes registered for
// announcement, and the per-frame call. Each call names its subject by an
// id record {kind, value}; kind 1 is an entity or connection handle.
//
// Every operation does nothing by default: the replica kinds override what
// they use.
#include <cstdint>

#include "net/replication/entity_replicator.h"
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
  // looked at every `intervalMs` milliseconds.
  virtual void ScheduleField(ReplicaSinkId entity, int32_t field, int32_t intervalMs) {
    (void)entity, (void)field, (void)intervalMs;
  }
  virtual void SetEntityOwner(ReplicaSinkId entity, PeerRef owner) { (void)entity, (void)owner; }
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
};

// The sink a client's replica core keeps: its own connection id and the
// time the newest update from the host stated, taken once per frame.
class ClientEventSink : public ReplicaEventSink {
 public:
  void SetLocalConnection(ReplicaSinkId connection) override {
    local_ = connection.value;
    time_ = 0;
  }
  void OnConnectionGone(ReplicaSinkId connection) override {
    if (connection.value != local_) return;
    local_ = 0;
    time_ = 0;
  }
  void Update(EntityReplicator* replicator, void*) override {
    if (local_ != 0 && replicator != nullptr) time_ = replicator->LastUpdateTime();
  }
  uint32_t PeerTime(ReplicaSinkId connection) const override {
    return local_ != 0 && connection.kind == 1 && connection.value == local_ ? time_ : 0;
  }

 private:
  uint32_t local_ = 0;
  uint32_t time_ = 0;
};

}  // namespace engine
