#pragma once
// The natives of the values scripts replicate. A received value plays back
// through a single timeline; a value to be sent keeps a timeline set, one
// ring per peer, whose samples stay pending until the peer has them. Float
// values also hold the settings object whose quantizer their field uses.
// The state notifier tells its script object when a restored state changed.
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "net/replication/sample_timeline.h"
#include "net/replication/timed_value.h"

namespace engine {

inline constexpr uint32_t StateNotifierClassHash = 0xfbdee776u;
inline constexpr uint32_t ReceivedFlagClassHash = 0x8319a301u;
inline constexpr uint32_t SentFlagClassHash = 0x694d82ebu;
inline constexpr uint32_t ReceivedFloatClassHash = 0xd3be287au;
inline constexpr uint32_t SentFloatClassHash = 0x446e9fc1u;

// Received values start unbound: their ring has no capacity (-1) and refuses
// samples until the value is configured. Subscribed to the playing side's
// registry, they are configured by it (bound to it, with its ring
// capacity), record their value at each capture's sample time and advance
// along its clock estimate, usable by the local clock now.
template <class T>
struct ReceivedValue : SampleTimeline<T>, TimedValue {
  ReceivedValue() { this->ring.capacity = -1; }
  using SampleTimeline<T>::Configure;
  using SampleTimeline<T>::Capture;
  void Configure(ReplicaListener* registry, int32_t ringCapacity) override {
    SampleTimeline<T>::Configure(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(registry)), ringCapacity);
  }
  void Capture(const PeerRef&, uint32_t time, uint32_t) override { SampleTimeline<T>::Capture(time); }
  void Advance(uint32_t estimate, uint32_t now) override { SampleTimeline<T>::Advance(estimate, now); }
  // A copy of the current value kept aside, and set back.
  void SaveValue() { saved = this->value; }
  void RestoreValue() { this->value = saved; }
  T saved{};
};
struct ReceivedFlag : ReceivedValue<uint8_t> {};
struct ReceivedFloat : ReceivedValue<float> {
  ScriptRef settings;
};

// A value to be sent. Scripts write it through SetFromScript: stored through
// the notifying setter, marked for sending and flagged as written, even when
// it did not change, so a script can force a resend. The notifying setter
// tells the script object (the timeline change member) when the value
// changed and notifying is on; a float set to NaN, or NaN set to anything,
// counts as no change. A staged copy can be taken and set back later. Subscribed to the recording side's registry,
// it keeps one ring per peer the registry knows, captures its value for a
// peer as a pending sample, and reports itself changed while it is marked
// for sending (a capture clears the mark). A commit (the registry's, once
// a peer has had an update that carried the value) makes the sample that
// update carried for that peer usable from the transport's time then; a
// sample whose update was lost stays pending.
template <class T>
struct SentValue : TimelineSet<T>, TimedValue {
  using TimelineSet<T>::Configure;
  using TimelineSet<T>::Capture;
  void MarkForSending() { this->dirty = 1; }
  // The value setter: stores the value and notifies on a change.
  void SetValue(const T& next) {
    const T old = this->value;
    this->value = next;
    if (notifyScript && TimelineValue<T>::Changed(old, next)) NotifyTimelineOwner(weakSelf);
  }
  void SetFromScript(const T& next) {
    SetValue(next);
    MarkForSending();
    changed = 1;
  }
  // staged := value, and a staged copy is held.
  void StageValue() {
    staged = this->value;
    hasStaged = 1;
  }
  // Sets the staged copy back through the value setter; 0 (nothing done)
  // when no copy was staged.
  uint8_t ApplyStaged() {
    if (hasStaged == 0) return 0;
    SetValue(staged);
    return hasStaged;
  }
  void Configure(ReplicaListener* registry, int32_t ringCapacity) override {
    TimelineSet<T>::Configure(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(registry)), ringCapacity);
  }
  void Capture(const PeerRef& peer, uint32_t time, uint32_t) override { TimelineSet<T>::Capture(peer, time); }
  void Commit() override { TimelineSet<T>::CommitPending(); }
  void CommitSample(const PeerRef& peer, uint32_t time) override { TimelineSet<T>::MarkUsable(peer, time); }
  void AddPeer(const PeerRef& peer) override { TimelineSet<T>::AddPeer(peer); }
  void RemovePeer(const PeerRef& peer) override { TimelineSet<T>::RemovePeer(peer); }
  bool IsChanged() const override { return this->dirty != 0; }
  WeakRef weakSelf;
  uint8_t notifyScript = 0;
  uint8_t changed = 0;
  T staged{};
  uint8_t hasStaged = 0;
};
using SentFlag = SentValue<uint8_t>;
struct SentFloat : SentValue<float> {
  ScriptRef settings;
};

// The timed value behind a field's object: the native of a received or sent
// value or of an interpolating receiver, taken by its real type; null for
// any other object (a state notifier among them) and for a null or
// destroyed one.
TimedValue* TimedValueOfObject(ScriptObject* object);
// The same on the side that sends the object, where a transform replicator
// of a field is a timed value too (it is only ever written).
TimedValue* SentTimedValueOfObject(ScriptObject* object);

struct StateNotifier {
  // Invokes the change member on the script object when notifying is on.
  void NotifyChanged() const {
    if (notifyScript) NotifyTimelineOwner(weakSelf);
  }
  WeakRef weakSelf;
  uint8_t notifyScript = 0;
};

}  // namespace engine
