#pragma once
// The receiver variant that plays received transforms back: every decoded
// message becomes a timed TransformSample in its timeline, and each update
// reads the timeline at a query time, interpolates between the bracketing
// samples and puts the entity on the result. It can hide the jump of a
// correction by keeping the entity where it was and letting the difference
// decay, and estimates a velocity from its samples when none is sent.
#include <cstdint>

#include "net/replication/sample_timeline.h"
#include "net/replication/timed_value.h"
#include "net/replication/transform_receiver.h"

namespace engine {

class BoolVariable;

inline constexpr uint32_t InterpolatingReceiverClassHash = 0xf92012cdu;

// False (the default): the entity is put on each interpolated sample right
// after a timeline update; true: inside the entity's transform update.
extern BoolVariable ApplyInTransformUpdate;
// Writes the setting under its name in the global settings (the variable
// follows the announced change).
void SetApplyInTransformUpdate(bool on);

// A received entity's field that holds one is one of the entity's timed
// values: the registry of the replica's timed fields binds the timeline
// (so that messages become samples) and advances it along its clock
// estimate each tick, which plays the samples back onto the entity.
class InterpolatingTransformReceiver : public TransformReceiver, public TimedValue {
 public:
  InterpolatingTransformReceiver() = default;
  ~InterpolatingTransformReceiver() override;

  // ---- As a timed value of its entity (the playing side's registry) -------
  void Configure(ReplicaListener* registry, int32_t ringCapacity) override {
    timeline.Configure(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(registry)), ringCapacity);
  }
  void Advance(uint32_t estimate, uint32_t now) override { UpdateTimeline(estimate, now); }
  // A re-anchored clock makes the playback jump: the entity eases over it
  // when offset smoothing is on.
  void OnClockCorrected() override { BeginOffsetSmoothing(); }

  void OnTarget(uint32_t time, uint8_t parent, const Float3& position, const Quaternion& rotation,
                const Float3& velocity, const Float3& angularVelocity) override;
  void OnFirstTransform(uint8_t parent, const Float3& position, const Quaternion& rotation) override;
  void AdjustTransform(TransformChange* change, Matrix4* world) override;

  void ApplySample(const TransformSample& sample, bool teleport);
  // Takes the other's live sample and puts the entity on it at once.
  void CopyFrom(const InterpolatingTransformReceiver& other);
  // The regular update: evaluates at time - timeOffset, tells the owner of
  // a change and, unless the transform update applies it, applies the
  // sample.
  void UpdateTimeline(uint32_t time, uint32_t usableBy);
  // Evaluates at the time itself and applies the result as a jump.
  void SeekTimeline(uint32_t time, uint32_t usableBy);
  void BeginOffsetSmoothing();
  // Between the live sample and the newest recorded one; 0 before any.
  float GetLagDistance() const;
  void SetParentTable(const ReplicatedParentTable* table);
  void LogState() const;
  // The receiver's script object becomes the timeline's, told of changes.
  void AttachScriptSelf(ScriptObject* object);

  TransformSample& Live() { return timeline.value; }
  const TransformSample& Live() const { return timeline.value; }
  // A copy of the live sample kept aside, and set back (as the received
  // float and flag values keep theirs): a message's target is built in the
  // live sample, captured, and the live sample set back.
  void SaveValue() { saved = timeline.value; }
  void RestoreValue() { timeline.value = saved; }

  TransformTimeline timeline;
  TransformSample saved;
  uint8_t offsetSmoothing = 0;
  float offsetDecaySpeed = 1.0f;
  float maxOffset = 1.0f;
  uint8_t writeVelocityToInfo = 0;
  int32_t velocityWindow = 50;
  const ReplicatedParentTable* parentTable = nullptr;
  uint8_t copied = 0;
  uint8_t offsetActive = 0;
  uint8_t offsetCaptured = 0;
  Float3 offset;

 private:
  void SetLiveParent(uint8_t parent);
};

// The interpolating receiver a script object holds reports its timeline's
// changes (the samples it plays back) to `onChange`; false when the object
// holds none.
bool WatchReceiverTimeline(ScriptObject* holder, Callable<void()> onChange);

}  // namespace engine
