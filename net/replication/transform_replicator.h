#pragma once
// The sending side of a replicated transform: for each peer, a message of
// the entity's position, rotation, velocity and angular velocity written
// against the state that peer acknowledged, with a ring of the last 64
// states sent to it.
//
// Wire order, each field tagged under its NameHash: expired (1 bit);
// [parent index (8 bits)]; [local or world position]; [angle1 [angle0
// [angle2]]]; [velocity]; [angular velocity]. Which parts are present is not
// written: both sides take it from their equal settings.
#include <cstdint>
#include <vector>

#include "core/entity/entity_component.h"
#include "engine/weak_ref.h"
#include "net/replication/replicated_parents.h"
#include "net/replication/sample_timeline.h"
#include "net/replication/settings_link.h"
#include "net/replication/timed_value.h"
#include "net/session/peer_ref.h"

namespace engine {

class BitWriter;

// A peer as replication names it: kind 1 and a connection id.
using PeerAddress = PeerRef;

inline constexpr uint32_t TransformExpiredKey = 0xa518ddeau;
inline constexpr uint32_t TransformParentKey = 0x4fef9f44u;
inline constexpr uint32_t TransformLocalPositionKey = 0x3946f1afu;
inline constexpr uint32_t TransformWorldPositionKey = 0xdddeb565u;
inline constexpr uint32_t TransformAngle1Key = 0xa295bf10u;
inline constexpr uint32_t TransformAngle0Key = 0xfd49b974u;
inline constexpr uint32_t TransformAngle2Key = 0xfe14d847u;
inline constexpr uint32_t TransformVelocityKey = 0x68346468u;
inline constexpr uint32_t TransformAngularVelocityKey = 0xd9a6f11au;
inline constexpr uint32_t TransformReplicatorClassHash = 0x8045f2f4u;

struct PeerSendHistory {
  TransformSnapshot ring[kTransformHistorySize];
  int32_t lastIndex = -1;
  int32_t lastSequence = -1;

  // Copies the snapshots only; the last index and sequence are the caller's.
  void CopySnapshots(const PeerSendHistory& from) {
    for (int32_t i = 0; i < kTransformHistorySize; ++i) ring[i] = from.ring[i];
  }
};

// Told after every successful write (the object's replication interface).
class TransformSendRecorder {
 public:
  virtual ~TransformSendRecorder() = default;
  virtual void RecordSend(const PeerAddress& peer, uint32_t messageValue) = 0;
};

// A timed value of the replicated object that holds it: subscribed to the
// host's registry of sent values, it gets a history and a timeline per
// peer, looks for a change of its entity each update (Refresh) and reports
// itself changed while a send is due (NeedsSend), so that a change-driven
// replicator standing still sends nothing.
class TransformReplicator : public EntityComponent, public TimedValue {
 public:
  TransformReplicator() = default;
  ~TransformReplicator() override;

  // The message for the peer the stream's SnapshotContext names; false
  // (nothing stored) for an unknown peer, missing settings or context, an
  // index the context gives outside 0..63, or a failed field.
  bool WriteForPeer(BitWriter& out);

  // A fresh history (64 zero snapshots, never written). A peer already
  // known is not added twice.
  void AddPeer(const PeerAddress& peer) override;
  // The last element fills the gap in both arrays; an unknown peer changes
  // nothing.
  void RemovePeer(const PeerAddress& peer) override;

  // ---- As a timed value of its object (the host's registry drives these) --
  void Configure(ReplicaListener* registry, int32_t ringCapacity) override;
  // The entity's state now, recorded (quantized) as the peer's pending
  // sample at `time`: what a write to the peer sent. Clears the send mark.
  void Capture(const PeerAddress& peer, uint32_t time, uint32_t extra) override;
  void Commit() override { timelines.CommitPending(); }
  void CommitSample(const PeerAddress& peer, uint32_t time) override { timelines.MarkUsable(peer, time); }
  void Refresh() override;
  bool IsChanged() const override { return NeedsSend(); }
  // The update writer gave up the write at this ring index (the entity did
  // not fit and the stream was rewound): the entry is zeroed, so the peer,
  // which never got it, and this side agree on a zero baseline there.
  void DiscardWrite(const PeerAddress& peer, int32_t ringIndex);

  void StoreHistory(int32_t peerIndex, const TransformSnapshot& snapshot, int32_t ringIndex);
  void ClearHistoryUpTo(int32_t peerIndex, int32_t ringIndex);

  int32_t PeerIndex(uint32_t peerId) const;
  int32_t PeerCount() const { return static_cast<int32_t>(peers_.size()); }
  const PeerSendHistory& History(int32_t peerIndex) const { return histories_[peerIndex]; }

  // ---- Capture, change detection and the per-peer timelines ---------------
  // current := the entity's state (parent-relative), captured := current.
  void CaptureEntity();
  // current := captured, quantized when asked, and put on the entity; the
  // owner hears of a difference. False before any capture; true without an
  // entity.
  bool RestoreCaptured(bool quantize);
  // Always dirty unless change-driven; then dirty when the world matrix,
  // a script velocity or a forced send differs from what was last sent.
  void DetectChange(const Matrix4& world);
  void ForceSend() { timelines.dirty = 1; }
  bool NeedsSend() const { return !(flags & kChangeDriven) || timelines.dirty; }
  // What the receivers reconstruct: position, angles and velocities on the
  // settings' grids.
  void QuantizeSample(TransformSample* sample) const;
  void ApplySample(const TransformSample& sample);
  // The quantized current state as the peer's pending sample at time t;
  // current itself is left as it was.
  void RecordForPeer(const PeerAddress& peer, uint32_t time);
  // current := the peer's committed state at t, then applied.
  void ReadPeerState(const PeerAddress& peer, uint32_t time, uint32_t usableBy);
  void SetParentTable(const ReplicatedParentTable* table);
  uint8_t GetParentIndex() const;
  // A trace record of the peer's timeline entry: its older and newer time,
  // fraction, query and usable time, and where the entity is.
  void TracePeerEntry(const PeerAddress& peer) const;

  TransformSample& Current() { return timelines.value; }

  static constexpr uint8_t kChangeDriven = 1;
  static constexpr uint8_t kForceSend = 2;

  SettingsLink settings;
  ScriptRef velocityRef;
  ScriptRef angularVelocityRef;
  const ReplicatedParentTable* parentTable = nullptr;
  TransformSendRecorder* sendRecorder = nullptr;
  // The component's script object, told through the timeline change member.
  WeakRef weakSelf;
  uint8_t notifyScript = 0;
  // current is timelines.value; one entry per peer, parallel to the
  // histories.
  TimelineSet<TransformSample> timelines;
  TransformSample captured;
  TransformSample lastSent;
  uint8_t hasCaptured = 0;
  // The third and fourth: velocity and angular velocity change thresholds.
  float thresholds[4] = {1e-6f, 1e-6f, 1e-6f, 1e-6f};
  uint8_t flags = 0;

 private:
  // The entity's world rotation as Euler angles, kept for its matrix.
  Float3 EulerOfEntity();

  std::vector<PeerAddress> peers_;
  std::vector<PeerSendHistory> histories_;
  Matrix4 eulerSource_;
  Float3 euler_;
  bool eulerValid_ = false;
};

}  // namespace engine
