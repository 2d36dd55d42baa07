#pragma once
// Networked values kept as timelines: bounded rings of samples, each with
// the time it belongs to and the time from which it may be used, read back
// at any time between two samples (floats linearly, bytes stepwise,
// transforms by the transform interpolation).
//
// Single timelines (FloatTimeline, ByteTimeline, TransformTimeline) are
// recorded by the value's owner and stamped with the network clock; a
// TimelineSet keeps one ring per peer, whose samples stay pending (usable
// from 0) until they are given a usable-from time, and skips pending
// samples when read.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/callable.h"
#include "engine/weak_ref.h"
#include "net/replication/transform_interpolation.h"
#include "net/session/peer_ref.h"

namespace engine {

// The script member a timeline's owner implements to hear of a change. Its
// handle is the one the state notifier's class table holds: invalid until
// that class is loaded and the member declared.
inline constexpr uint32_t TimelineChangedMemberHash = 0x0513de2cu;
uint32_t TimelineChangedMemberHandle();
// Invokes the member on the owner (null when it is gone).
void NotifyTimelineOwner(const WeakRef& owner);

inline constexpr uint32_t kNoSampleTime = 0xffffffffu;
// Sample times are milliseconds.
inline constexpr float kSampleSpanSeconds = 0.001f;

struct TimelineBracket {
  int32_t older = -1;
  int32_t newer = -1;
  float fraction = 0;
};

class TimelineRing {
 public:
  // Forgets every sample; times and usable-from sized to the capacity.
  void Reset(int32_t capacity);

  // The slot of a new newest sample at t, or -1: times only grow, and a
  // ring without capacity holds nothing.
  int32_t Push(uint32_t t);
  int32_t PopOldest();
  // Sets a sample's usable-from time (the only writer of usableFrom).
  void SetUsableFrom(int32_t slot, uint32_t value);
  // The oldest sample at or after t, or -1.
  int32_t FindAtOrAfter(uint32_t t) const;
  // Stamps the sample recorded for exactly t as usable from the transport's
  // time now; its slot, or -1 when no sample has that time.
  int32_t MarkUsable(uint32_t t);
  // Stamps every pending sample (usable-from 0) as usable from the
  // transport's time now; how many it stamped.
  int32_t CommitPending();
  // Reserves the slot after the newest sample (no time is written); -1 on
  // a full ring.
  int32_t AppendSlot();
  int32_t Next(int32_t slot) const;
  int32_t Prev(int32_t slot) const;
  // Single timelines: the walk stops at the first sample not usable by v.
  void Bracket(TimelineBracket* out, uint32_t t, uint32_t v) const;
  // Timeline sets: samples pending (0) or not usable by v are skipped.
  void BracketCommitted(TimelineBracket* out, uint32_t t, uint32_t v) const;
  int32_t OldestSlot() const { return count >= 1 ? head : -1; }
  int32_t NewestIndex() const { return count >= 1 ? (head + count - 1) % capacity : -1; }
  // The slot's place from the oldest sample (0) on; outside [0, count) the
  // slot holds nothing.
  int32_t Position(int32_t slot) const { return capacity > 0 ? (capacity - head + slot) % capacity : -1; }

  int32_t capacity = 0;
  int32_t head = 0;
  int32_t count = 0;
  std::vector<uint32_t> times;
  std::vector<uint32_t> usableFrom;

 private:
  // Usable-from times in ring order never decrease (so the usable samples
  // of a single timeline are a prefix): reads may search by halving.
  bool usableSorted_ = true;
  void Walk(TimelineBracket* out, uint32_t t, uint32_t v, bool committed) const;
};

// The interpolations of the module's value tables, fraction t from a to b:
// a float runs linearly; a bool keeps a until the newer sample's time is
// reached (1 - t no more than 1e-6), the step the byte timelines take too.
inline void InterpolateFloatValue(float a, float b, float t, float* out) { *out = (b - a) * t + a; }
inline bool ReachesNewerSample(float t) { return !(1.0f - t > 1e-6f); }
inline void InterpolateBoolValue(bool a, bool b, float t, bool* out) { *out = ReachesNewerSample(t) ? b : a; }

// How each value kind is read between two samples and compared.
template <class T>
struct TimelineValue;

template <>
struct TimelineValue<float> {
  static void Interpolate(uint8_t, const float& a, const float& b, float f, float, float* out) {
    InterpolateFloatValue(a, b, f, out);
  }
  static bool Changed(float a, float b) { return !std::isnan(a) && !std::isnan(b) && a != b; }
};

template <>
struct TimelineValue<uint8_t> {
  // The older value holds until the newer sample's time is reached.
  static void Interpolate(uint8_t, const uint8_t& a, const uint8_t& b, float f, float, uint8_t* out) {
    *out = ReachesNewerSample(f) ? b : a;
  }
  static bool Changed(uint8_t a, uint8_t b) { return a != b; }
};

template <>
struct TimelineValue<TransformSample> {
  static void Interpolate(uint8_t mode, const TransformSample& a, const TransformSample& b, float f, float span,
                          TransformSample* out) {
    TransformInterpolate(mode, a, b, f, span, out);
  }
  static bool Changed(const TransformSample& a, const TransformSample& b) {
    return TransformSample::DiffersFrom(a, b);
  }
};

template <class T>
class SampleTimeline {
 public:
  void Configure(uint64_t newBinding, int32_t capacity) {
    binding = newBinding;
    ring.Reset(capacity);
    values.resize(capacity > 0 ? static_cast<size_t>(capacity) : 0);
  }

  // The current value as the sample at t, usable from the network clock.
  void Capture(uint32_t t);

  // False (value unchanged) when no sample is usable by v.
  bool Evaluate(uint32_t t, uint32_t v) {
    queryTime = t;
    olderTime = newerTime = kNoSampleTime;
    fraction = 0;
    TimelineBracket b;
    ring.Bracket(&b, t, v);
    if (b.older < 0) return false;
    olderTime = ring.times[static_cast<size_t>(b.older)];
    if (b.newer >= 0) {
      newerTime = ring.times[static_cast<size_t>(b.newer)];
      fraction = b.fraction;
      TimelineValue<T>::Interpolate(interpolationMode, values[static_cast<size_t>(b.older)],
                                    values[static_cast<size_t>(b.newer)], fraction,
                                    static_cast<float>(newerTime - olderTime) * kSampleSpanSeconds, &value);
    } else {
      value = values[static_cast<size_t>(b.older)];
    }
    return true;
  }

  // Evaluates at t - timeOffset and tells the owner when the value changed.
  void Advance(uint32_t t, uint32_t v) {
    const T before = value;
    Evaluate(t - static_cast<uint32_t>(timeOffset), v);
    if (TimelineValue<T>::Changed(before, value)) NotifyChanged();
  }

  void NotifyChanged() {
    if (onChanged) onChanged();
    if (notifyScript) NotifyTimelineOwner(weakSelf);
  }

  // The timeline's own script object, told of changes.
  WeakRef weakSelf;
  uint8_t notifyScript = 0;
  Callable<void()> onChanged;
  T value{};
  uint32_t olderTime = kNoSampleTime;
  uint32_t newerTime = kNoSampleTime;
  uint32_t queryTime = 0;
  float fraction = 0;
  int32_t timeOffset = 0;
  uint8_t interpolationMode = 0;
  TimelineRing ring;
  std::vector<T> values;
  // 0: unbound, recording does nothing.
  uint64_t binding = 0;
};

using FloatTimeline = SampleTimeline<float>;
using ByteTimeline = SampleTimeline<uint8_t>;
using TransformTimeline = SampleTimeline<TransformSample>;

uint32_t CurrentSampleClock();

template <class T>
void SampleTimeline<T>::Capture(uint32_t t) {
  if (binding == 0) return;
  const int32_t slot = ring.Push(t);
  if (slot < 0) return;
  ring.SetUsableFrom(slot, CurrentSampleClock());
  values[static_cast<size_t>(slot)] = value;
}

inline bool SamePeer(const PeerRef& a, const PeerRef& b) { return a.isHandle == b.isHandle && a.value == b.value; }

template <class T>
struct TimelineSetEntry {
  uint32_t olderTime = kNoSampleTime;
  uint32_t newerTime = kNoSampleTime;
  float fraction = 0;
  uint32_t queryTime = 0;
  uint32_t usableTime = 0;
  TimelineRing ring;
  std::vector<T> values;
};

template <class T>
class TimelineSet {
 public:
  void Configure(uint64_t newBinding, int32_t capacity) {
    binding = newBinding;
    ringCapacity = capacity;
  }

  int32_t IndexOf(const PeerRef& peer) const {
    for (size_t i = 0; i < peers.size(); ++i)
      if (SamePeer(peers[i], peer)) return static_cast<int32_t>(i);
    return -1;
  }

  void AddPeer(const PeerRef& peer) {
    peers.push_back(peer);
    entries.emplace_back();
    TimelineSetEntry<T>& e = entries.back();
    e.ring.Reset(ringCapacity);
    e.values.resize(ringCapacity > 0 ? static_cast<size_t>(ringCapacity) : 0);
  }

  // The last peer and its entry fill the gap; an unknown peer changes
  // nothing.
  void RemovePeer(const PeerRef& peer) {
    const int32_t a = IndexOf(peer);
    if (a < 0) return;
    const size_t last = peers.size() - 1;
    if (static_cast<size_t>(a) != last) {
      peers[static_cast<size_t>(a)] = peers[last];
      entries[static_cast<size_t>(a)] = std::move(entries[last]);
    }
    peers.pop_back();
    entries.pop_back();
  }

  // The current value as the peer's newest sample at t, pending; the slot,
  // or -1 for an unknown peer or a refused time.
  int32_t Capture(const PeerRef& peer, uint32_t t) {
    const int32_t i = IndexOf(peer);
    if (i < 0) return -1;
    return Record(entries[static_cast<size_t>(i)], t, value);
  }

  int32_t Record(TimelineSetEntry<T>& e, uint32_t t, const T& sample) {
    const int32_t slot = e.ring.Push(t);
    if (slot < 0) return -1;
    e.ring.SetUsableFrom(slot, 0);
    e.values[static_cast<size_t>(slot)] = sample;
    dirty = 0;
    return slot;
  }

  // Reads the peer's value at t into the current value; false when the
  // peer is unknown or no committed sample is usable by v.
  bool Evaluate(const PeerRef& peer, uint32_t t, uint32_t v) {
    const int32_t i = IndexOf(peer);
    if (i < 0) return false;
    return EvaluateEntry(entries[static_cast<size_t>(i)], t, v, &value);
  }

  bool EvaluateEntry(TimelineSetEntry<T>& e, uint32_t t, uint32_t v, T* out) {
    e.olderTime = e.newerTime = kNoSampleTime;
    e.fraction = 0;
    e.queryTime = t;
    e.usableTime = v;
    TimelineBracket b;
    e.ring.BracketCommitted(&b, t, v);
    if (b.older < 0) return false;
    e.olderTime = e.ring.times[static_cast<size_t>(b.older)];
    if (b.newer >= 0) {
      e.newerTime = e.ring.times[static_cast<size_t>(b.newer)];
      e.fraction = b.fraction;
      TimelineValue<T>::Interpolate(interpolationMode, e.values[static_cast<size_t>(b.older)],
                                    e.values[static_cast<size_t>(b.newer)], e.fraction,
                                    static_cast<float>(e.newerTime - e.olderTime) * kSampleSpanSeconds, out);
    } else {
      *out = e.values[static_cast<size_t>(b.older)];
    }
    return true;
  }

  // Makes the peer's sample at time t usable from `from`; false when there
  // is no such sample.
  bool MarkUsable(const PeerRef& peer, uint32_t t, uint32_t from) {
    const int32_t i = IndexOf(peer);
    if (i < 0) return false;
    TimelineRing& r = entries[static_cast<size_t>(i)].ring;
    const int32_t slot = r.FindAtOrAfter(t);
    if (slot < 0 || r.times[static_cast<size_t>(slot)] != t) return false;
    r.SetUsableFrom(slot, from);
    return true;
  }

  // The same stamped with the transport's time now; the slot, or -1.
  int32_t MarkUsable(const PeerRef& peer, uint32_t t) {
    const int32_t i = IndexOf(peer);
    return i < 0 ? -1 : entries[static_cast<size_t>(i)].ring.MarkUsable(t);
  }

  // Every peer's pending samples become usable now; how many.
  int32_t CommitPending() {
    int32_t stamped = 0;
    for (TimelineSetEntry<T>& e : entries) stamped += e.ring.CommitPending();
    return stamped;
  }

  T value{};
  std::vector<TimelineSetEntry<T>> entries;
  std::vector<PeerRef> peers;
  uint64_t binding = 0;
  int32_t ringCapacity = 0;
  uint8_t dirty = 0;
  uint8_t interpolationMode = 0;
};

}  // namespace engine
