#pragma once
// The two listeners that keep a replicated object's timed fields (fields
// whose values travel as timelines of samples).
//
// PeerFieldRegistry, on the recording side, knows the connected peers,
// gives every subscribed value one timeline per peer and routes each
// peer's events to the values. ClockedFieldRegistry, on the playing side,
// keeps a clock synced to the times of the received snapshots and advances
// every subscribed value along it.
//
// Times are 32-bit milliseconds that wrap: samples, estimates and drift
// compare by their signed difference. A subscription period of 0 or less
// is refused with a warning; ring capacities are computed in 64 bits
// before they are clamped to [4, 1024].
#include <cstdint>
#include <vector>

#include "core/globals/config_variable.h"
#include "net/replication/replica_binding.h"
#include "net/replication/timed_value.h"
#include "net/session/peer_ref.h"

namespace engine {

class ReplicationOwner;

namespace replication_settings {
extern IntVariable BufferTimeMs;
extern BoolVariable DoubleBuffer;
extern IntVariable ClockDelayMs;
extern IntVariable ClockWindowMin;
extern IntVariable ClockWindowMax;
}  // namespace replication_settings

inline constexpr int32_t kMinTimedRingCapacity = 4;
inline constexpr int32_t kMaxTimedRingCapacity = 1024;
// (bufferMs x factor) / periodMs + 1, clamped; 0 for a period of 0 or less.
int32_t TimedRingCapacity(int32_t bufferMs, int32_t factor, int32_t periodMs);

inline bool SamePeerAddress(const PeerRef& a, const PeerRef& b) { return a.isHandle == b.isHandle && a.value == b.value; }

class PeerFieldRegistry : public ReplicaListener {
 public:
  struct Entry {
    PeerRef peer{0, 0};
    int32_t objectId = 0;
    uint8_t fieldIndex = 0;
    uint8_t pending = 1;
    TimedValue* value = nullptr;
  };

  PeerFieldRegistry() = default;
  PeerFieldRegistry(const PeerFieldRegistry&) = delete;
  PeerFieldRegistry& operator=(const PeerFieldRegistry&) = delete;
  // The values still subscribed no longer name it.
  ~PeerFieldRegistry() override;

  void Subscribe(int32_t objectId, int32_t fieldIndex, int32_t periodMs, TimedValue* value) override;
  void Detach(TimedValue* value) override;
  void Unsubscribe(TimedValue* value);
  void UnsubscribeObject(int32_t objectId) override;
  void AssignPeer(int32_t objectId, const PeerRef& peer) override;

  void AddPeer(const PeerRef& peer);
  void RemovePeer(const PeerRef& peer);
  void CollectChanges(ReplicationOwner* owner) override;

  void BroadcastCapture(const PeerRef& peer, uint32_t a, uint32_t b);
  void BroadcastCommit(const PeerRef& peer) override;
  // BroadcastCommit for one delivered update: the other entries stop being
  // pending and commit only what they captured for `peer` at `time`.
  void CommitDelivered(const PeerRef& peer, uint32_t time) override;
  void BroadcastApply(const PeerRef& peer, uint8_t mode);
  void CommitPeer(const PeerRef& peer);
  void Route(const PeerRef& peer, int32_t objectId, int32_t fieldIndex, const void* value, bool enabled);

  const std::vector<PeerRef>& Peers() const { return peers_; }
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<PeerRef> peers_;
  std::vector<Entry> entries_;
  // Counts the changes of entries_ (a walk over it notices them).
  uint32_t entriesVersion_ = 0;
};

class ClockedFieldRegistry : public ReplicaListener {
 public:
  struct Entry {
    int32_t objectId = 0;
    uint8_t fieldIndex = 0;
    PeerRef peer{0, 0};
    TimedValue* value = nullptr;
  };
  static constexpr int32_t kSampleCapacity = 8;

  ClockedFieldRegistry();
  ClockedFieldRegistry(const ClockedFieldRegistry&) = delete;
  ClockedFieldRegistry& operator=(const ClockedFieldRegistry&) = delete;
  ~ClockedFieldRegistry() override;

  void Subscribe(int32_t objectId, int32_t fieldIndex, int32_t periodMs, TimedValue* value) override;
  void Detach(TimedValue* value) override;
  void Unsubscribe(TimedValue* value);
  void UnsubscribeObject(int32_t objectId) override;
  void AssignPeer(int32_t objectId, const PeerRef& peer) override;
  void SetOwnPeer(const PeerRef& peer) { ownPeer_ = peer; }
  const PeerRef& OwnPeer() const { return ownPeer_; }

  void Reset();
  // The snapshot time being read (0 is ignored).
  void SampleFrom(uint32_t messageTime);
  void AddSample(uint32_t t);
  uint32_t GetEstimate() const { return estimate_; }
  uint32_t EstimateAt(uint32_t local);
  uint32_t LocalToRemote(uint32_t t) const { return t + offset_ - anchorLocal_; }
  uint32_t RemoteToLocal(uint32_t t) const { return t + anchorLocal_ - offset_; }
  bool IsSynced() const { return anchorLocal_ != 0 && offset_ != 0; }
  void Resync();
  bool DriftCheck();
  void Update();
  void Tick();

  void BroadcastCapture(const PeerRef& peer, uint32_t a, uint32_t b);
  void BroadcastCommit(const PeerRef& peer) override;
  void BroadcastApply();

  // The newest sample's lead over the synced clock now (ms).
  int64_t Lead() const;
  int32_t SampleCount() const { return count_; }
  uint32_t Newest() const;
  int32_t ResyncCount() const { return resyncCount_; }
  uint32_t OverrunCount() const { return overrunCount_; }
  uint8_t NewSample() const { return newSample_; }
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  PeerRef ownPeer_;
  std::vector<Entry> entries_;
  // Counts the changes of entries_ (a walk over it notices them).
  uint32_t entriesVersion_ = 0;
  int32_t ringCapacity_ = kSampleCapacity;
  int32_t head_ = 0;
  int32_t count_ = 0;
  std::vector<uint32_t> samples_;
  uint32_t offset_ = 0;
  uint32_t anchorLocal_ = 0;
  uint32_t estimate_ = 0;
  uint32_t previousEstimate_ = 0;
  int32_t resyncCount_ = -1;
  uint32_t overrunCount_ = 0;
  uint8_t newSample_ = 0;
};

}  // namespace engine
