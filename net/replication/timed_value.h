#pragma once
// The interface of the values a replicated object's timed fields hold (the
// natives of the replicated flag and float classes): the registry they are
// subscribed to drives them through it. The recording side adds peers and
// captures for them, the playing side advances along its clock estimate.
#include <cstdint>

#include "net/session/peer_ref.h"

namespace engine {

class TimedValue;
class ReplicationOwner;

// Keeps the timed values of replicated objects. A field's value is handed
// over as its TimedValue, taken from the field object's native by its
// real type, never as the bare native pointer.
class ReplicaListener {
 public:
  virtual ~ReplicaListener() = default;
  virtual void Subscribe(int32_t id, int32_t timedIndex, int32_t periodMs, TimedValue* value) = 0;
  // Every value of object `id` now belongs to `peer`.
  virtual void AssignPeer(int32_t id, const PeerRef& peer) {
    (void)id;
    (void)peer;
  }
  // A subscribed value is going away: the listener forgets it.
  virtual void Detach(TimedValue* value) { (void)value; }
  // Object `id` is no longer replicated from here: every value subscribed
  // under it leaves the listener and no longer names it.
  virtual void UnsubscribeObject(int32_t id) { (void)id; }
  // The values that changed since they were last sent are reported to the
  // owner as changed fields of their objects.
  virtual void CollectChanges(ReplicationOwner* owner) { (void)owner; }
  // What was sent so far counts as delivered to `peer`: the values commit.
  virtual void BroadcastCommit(const PeerRef& peer) { (void)peer; }
  // The update written at `time` reached `peer`: what the values captured
  // for that peer at that time commits, and nothing else.
  virtual void CommitDelivered(const PeerRef& peer, uint32_t time) {
    (void)time;
    BroadcastCommit(peer);
  }
};

class TimedValue {
 public:
  TimedValue() = default;
  TimedValue(const TimedValue&) = delete;
  TimedValue& operator=(const TimedValue&) = delete;
  // A value still subscribed tells its registry, which forgets it; one
  // that never was calls nobody.
  virtual ~TimedValue() {
    if (owner_ != nullptr) owner_->Detach(this);
  }
  // The registry the value is subscribed to, or null.
  ReplicaListener* Owner() const { return owner_; }
  // Put before the values that do not ask for it.
  virtual bool PreferFront() const { return false; }
  virtual void Configure(ReplicaListener* registry, int32_t ringCapacity) = 0;
  // `time` is the sample time the capture is for (the message time of
  // the snapshot being written or read).
  virtual void Capture(const PeerRef& peer, uint32_t time, uint32_t extra) {
    (void)peer;
    (void)time;
    (void)extra;
  }
  virtual void Commit() {}
  // The sample captured for `peer` at `time` was delivered: it becomes
  // usable. A value that keeps no per-peer samples commits as a whole.
  virtual void CommitSample(const PeerRef& peer, uint32_t time) {
    (void)peer;
    (void)time;
    Commit();
  }
  virtual void Apply(uint8_t mode) { (void)mode; }
  virtual void AddPeer(const PeerRef& peer) { (void)peer; }
  virtual void Advance(uint32_t estimate, uint32_t now) {
    (void)estimate;
    (void)now;
  }
  // The clock the value plays along was re-anchored after it had been
  // synced: the playback time jumps, which a value may hide.
  virtual void OnClockCorrected() {}
  virtual void RemovePeer(const PeerRef& peer) { (void)peer; }
  virtual void Receive(const PeerRef& peer, const void* value) {
    (void)peer;
    (void)value;
  }
  virtual bool IsChanged() const { return false; }
  // Brings the change mark up to date before the registry asks IsChanged
  // (a value that watches something else than script writes looks here).
  virtual void Refresh() {}

 private:
  friend class PeerFieldRegistry;
  friend class ClockedFieldRegistry;
  ReplicaListener* owner_ = nullptr;
};

}  // namespace engine
