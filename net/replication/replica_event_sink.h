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
  // The connection this process speaks through.
  virtual void SetLocalConnection(ReplicaSinkId connection) { (void)connection; }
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

}  // namespace engine
