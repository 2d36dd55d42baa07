#pragma once
// Moves an entity along a stream of timestamped transforms received from
// elsewhere: samples (a matrix and the sender's time in milliseconds) are
// played back a fixed delay behind the newest one, rotation and position
// interpolated between the two samples around the playback time, jumps
// snapped, and the clock re-anchored when the buffered lead drifts outside
// its window.
//
// Sender and playback times are compared by their wrapping difference: a
// first sample earlier than the delay puts the playback base below zero,
// and an unsigned comparison would then pin playback near 2^32 for good.
#include <cstdint>

#include "core/entity/entity_component.h"
#include "engine/math.h"
#include "engine/weak_ref.h"

namespace engine {

inline constexpr uint32_t RemoteTransformBufferClassHash = 0x5d80f489u;

struct BufferedTransformSample {
  uint32_t time;
  uint32_t arrival;
  Matrix4 transform;
};

class RemoteTransformBuffer : public EntityComponent {
 public:
  static constexpr int32_t kCapacity = 256;

  RemoteTransformBuffer() : EntityComponent(3) {}
  ~RemoteTransformBuffer() override;

  // A sample not later than the newest, or whose matrix is not finite, is
  // dropped (and the next accepted one skips the drift check); a full
  // buffer drops its oldest.
  void AddSample(const Matrix4& transform, uint32_t senderTime);
  // One playback step.
  bool Update() override;
  bool NeedsUpdate() override { return true; }

  bool NeedsResync();
  uint32_t Resync();
  // Never before the last playback time used.
  uint32_t PlaybackTimeAt(uint32_t localClock) const;
  bool IsAnchored() const { return anchorLocal != 0 && playbackBase != 0; }

  int32_t SampleCount() const { return sampleCount_; }
  // i from the oldest (0) on.
  const BufferedTransformSample& SampleAt(int32_t i) const { return samples_[(head_ + i) % kCapacity]; }

  int32_t delayMs = 50;
  int32_t minLeadMs = 0;
  int32_t maxLeadMs = 100;
  uint32_t playbackBase = 0;
  uint32_t anchorLocal = 0;
  int32_t resyncCount = -1;
  uint32_t lastPlayback = 0;
  uint8_t lastSampleAccepted = 0;
  // Its script object, as the class's instance hook points it; released
  // with the buffer.
  WeakRef weakSelf;

 private:
  // Drops the samples before index i (i from the oldest on).
  void DropBefore(int32_t index);
  BufferedTransformSample& At(int32_t i) { return samples_[(head_ + i) % kCapacity]; }

  // A ring: dropping the oldest samples moves no sample.
  BufferedTransformSample samples_[kCapacity];
  int32_t head_ = 0;
  int32_t sampleCount_ = 0;
};

}  // namespace engine
