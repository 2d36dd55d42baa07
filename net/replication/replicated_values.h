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

namespace engine {

inline constexpr uint32_t StateNotifierClassHash = 0xfbdee776u;
inline constexpr uint32_t ReceivedFlagClassHash = 0x8319a301u;
inline constexpr uint32_t SentFlagClassHash = 0x694d82ebu;
inline constexpr uint32_t ReceivedFloatClassHash = 0xd3be287au;
inline constexpr uint32_t SentFloatClassHash = 0x446e9fc1u;

// Received values start unbound: their ring has no capacity (-1) and refuses
// samples until the value is configured.
struct ReceivedFlag : ByteTimeline {
  ReceivedFlag() { ring.capacity = -1; }
};
struct ReceivedFloat : FloatTimeline {
  ReceivedFloat() { ring.capacity = -1; }
  ScriptRef settings;
};

// A value to be sent. Scripts write it through SetFromScript: stored, marked
// for sending and flagged as written, even when it did not change, so a
// script can force a resend.
template <class T>
struct SentValue : TimelineSet<T> {
  void MarkForSending() { this->dirty = 1; }
  void SetFromScript(const T& next) {
    this->value = next;
    MarkForSending();
    changed = 1;
  }
  WeakRef weakSelf;
  uint8_t changed = 0;
};
using SentFlag = SentValue<uint8_t>;
struct SentFloat : SentValue<float> {
  ScriptRef settings;
};

struct StateNotifier {
  // Invokes the change member on the script object when notifying is on.
  void NotifyChanged() const {
    if (notifyScript) NotifyTimelineOwner(weakSelf);
  }
  WeakRef weakSelf;
  uint8_t notifyScript = 0;
};

}  // namespace engine
