/*
 * Received transform targets are stored as timed samples, and the entity is moved along an
 * evaluation of them. OnTarget captures into the timeline, UpdateTimeline evaluates it into the
 * live sample, and ApplySample carries that sample to the entity and the script velocity refs. The
 * live sample is shared by all of these steps, so capturing has to put back what playback left
 * there. AdjustTransform works on the result of the last evaluation, publishing a velocity and,
 * with the switch below on, also moving the entity. SeekTimeline and CopyFrom teleport instead of
 * gliding.
 */
#include "net/replication/interpolating_receiver.h"

#include <algorithm>
#include <cstdio>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/globals/config_variable.h"
#include "core/jobs/frame_pacing.h"
#include "net/replication/replication_script_parts.h"
#include "net/replication/transform_settings.h"
#include "net/transport/net_log.h"
#include "net/transport/peer_event_table.h"
#include "script/values/script_vector.h"

namespace engine {

// Chooses which step moves the entity during playback: off, UpdateTimeline does; on,
// AdjustTransform does. Seeking and copying apply at once either way.
BoolVariable ApplyInTransformUpdate("net.applyInTransformUpdate", false);

void SetApplyInTransformUpdate(bool on) { ApplyInTransformUpdate.SetBool(on); }

namespace {

// |offset|^2 below which offset smoothing ends.
constexpr float kOffsetDoneSquared = 1e-8f;

const NetLogSite kStateLog{1, "net.replication", "interpolating receiver: older, newer, fraction, query, position"};
const NetLogSite kCopyLog{3, "net.replication", "interpolating receiver took another's sample"};

}  // namespace

InterpolatingTransformReceiver::~InterpolatingTransformReceiver() { Detach(); }

// SetParent is called even with null, so a target without a parent clears the one set before.
void InterpolatingTransformReceiver::SetLiveParent(uint8_t parent) {
  TransformAttachment* attachment = nullptr;
  // An index beyond the table gives no parent (the table answers null).
  if (parent != kNoParentIndex && parentTable != nullptr) attachment = parentTable->AttachmentAt(parent);
  Live().SetParent(attachment);
}

// Components the settings don't send are not overwritten, so the captured sample takes them from
// the current live sample. With no settings at all, only the two velocities come from the
// arguments.
void InterpolatingTransformReceiver::OnTarget(uint32_t time, uint8_t parent, const Float3& position,
                                              const Quaternion& rotation, const Float3& velocity,
                                              const Float3& angularVelocity) {
  const TransformReplicationSettings* s = settings.Get();
  // The live sample is only the workspace of the capture here.
  SaveValue();
  if (s != nullptr && s->sendPosition) {
    Live().transform.SetTranslation(position);
    SetLiveParent(parent);
  }
  if (s != nullptr && s->sendRotation) Live().rotation = rotation;
  Live().velocity = velocity;
  Live().angularVelocity = angularVelocity;
  timeline.Capture(time);
  RestoreValue();
}

void InterpolatingTransformReceiver::OnFirstTransform(uint8_t parent, const Float3& position,
                                                      const Quaternion& rotation) {
  // An override leaves both the live sample and the entity untouched.
  if (transformOverride) return;
  if (applyPosition) {
    Live().transform.SetTranslation(position);
    // The parent must be in place before the world translation is read from the live sample below.
    SetLiveParent(parent);
  }
  if (entity_ == nullptr) return;
  if (!applyPosition && !applyRotation) return;
  Matrix4 m = entity_->WorldMatrix();
  if (applyRotation) m.Rotate(rotation, MatrixOrder::Replace);
  if (applyPosition) {
    const Float3 t = Live().GetWorldTranslation();
    Matrix4 placed = m;
    placed.SetTranslation(t);
    entity_->SetWorldMatrix(placed);
    m.SetTranslation(t);
  }
  entity_->MoveTo(m, 1);
}

// Needs an entity and either a bound timeline or an earlier CopyFrom. The velocity refs are
// written even when neither position nor rotation is applied.
void InterpolatingTransformReceiver::ApplySample(const TransformSample& s, bool teleport) {
  if ((!copied && timeline.binding == 0) || entity_ == nullptr) return;
  // Taken before anything moves, since the smoothing offset is the gap between this point and the
  // sample's position.
  const Float3 before = entity_->WorldMatrix().GetTranslation();
  Matrix4 r = entity_->WorldMatrix();
  if (applyPosition) {
    Matrix4 m = entity_->WorldMatrix();
    if (teleport) s.AttachEntity(entity_);
    m.SetTranslation(s.GetWorldTranslation());
    teleport ? entity_->MoveTo(m, 1) : entity_->SetWorldMatrix(m);
  }
  if (applyRotation) {
    // The translation is read again because the position step may just have changed it; r still
    // holds the old one.
    r = Matrix4::FromQuaternionTranslation(s.rotation, entity_->WorldMatrix().GetTranslation());
    teleport ? entity_->MoveTo(r, 1) : entity_->SetWorldMatrix(r);
  }
  // The entity is drawn at the sample's position plus an offset that shrinks with each call. On
  // the first call now + offset equals the old position, so no jump shows.
  if (offsetActive && applyRotation) {
    const Float3 now = entity_->WorldMatrix().GetTranslation();
    if (!offsetCaptured) {
      offset = before - now;
      offsetCaptured = 1;
    }
    r.SetTranslation(now + offset);
    const float length = Length(offset);
    const float excess = length - maxOffset;
    // The offset only ever shrinks: a script's negative or infinite decay
    // speed (infinity times a zero frame time is no number) would otherwise
    // grow it without end or make it no number, and carry the entity along.
    float decay = FrameDeltaTime * offsetDecaySpeed;
    // Written as a negated test because NaN compares false with everything, so it ends up as 0
    // too.
    if (!(decay > 0)) decay = 0;
    // With length 5, maxOffset 3 and decay 0.1, the step is 2 and the offset is cut to 3 at once;
    // the next call takes 0.1 and leaves 2.9.
    const float step = excess > decay ? excess : decay;
    // Since step is never negative, a zero length takes the first branch and is never divided by.
    offset = length <= step ? Float3{} : offset * ((length - step) / length);
    if (LengthSquared(offset) < kOffsetDoneSquared) offsetActive = 0;
    entity_->SetWorldMatrix(r);
  }
  WriteScriptVector3(velocityRef, s.velocity);
  WriteScriptVector3(angularVelocityRef, s.angularVelocity);
}

void InterpolatingTransformReceiver::CopyFrom(const InterpolatingTransformReceiver& other) {
  // Set before ApplySample, whose guard would otherwise turn away a receiver with no binding.
  copied = 1;
  Live().transform = other.Live().transform;
  Live().SetParent(other.Live().parent);
  Live().parentTable = other.Live().parentTable;
  Live().rotation = other.Live().rotation;
  Live().velocity = other.Live().velocity;
  Live().angularVelocity = other.Live().angularVelocity;
  ApplySample(Live(), true);
  if (kCopyLog.Writes()) {
    char text[128];
    Live().Describe(text, sizeof text);
    kCopyLog(static_cast<const char*>(text));
  }
}

void InterpolatingTransformReceiver::UpdateTimeline(uint32_t time, uint32_t usableBy) {
  const TransformReplicationSettings* s = settings.Get();
  // Linear mode is used only when velocity is neither sent nor estimated over a window. It is
  // worked out on each call, so changed settings take effect at the next update.
  const bool linear = (s == nullptr || !s->sendVelocity) && velocityWindow == 0;
  timeline.interpolationMode = static_cast<uint8_t>((timeline.interpolationMode & ~kInterpolateLinear) |
                                                    (linear ? kInterpolateLinear : 0));
  const TransformSample before = Live();
  // The offset delays playback: time 1000 with a timeOffset of 100 queries 900. SeekTimeline takes
  // its time as given.
  timeline.Evaluate(time - static_cast<uint32_t>(timeline.timeOffset), usableBy);
  if (TransformSample::DiffersFrom(before, Live())) timeline.NotifyChanged();
  if (!ApplyInTransformUpdate.Value()) ApplySample(Live(), false);
}

void InterpolatingTransformReceiver::SeekTimeline(uint32_t time, uint32_t usableBy) {
  const bool found = timeline.Evaluate(time, usableBy);
  // Applied even when nothing usable was found; the entity then gets whatever the live sample
  // holds, and the issue is raised afterwards.
  ApplySample(Live(), true);
  if (!found) RaiseNetIssue(0, 20, "interpolating receiver: no usable sample to seek to", 1, -1);
}

// The world pointer must be valid when the switch is on and an entity is set; change may be null.
void InterpolatingTransformReceiver::AdjustTransform(TransformChange* change, Matrix4* world) {
  if (timeline.binding == 0) return;
  WriteScriptVector3(angularVelocityRef, Live().angularVelocity);
  if (ApplyInTransformUpdate.Value() && entity_ != nullptr) {
    ApplySample(Live(), false);
    *world = entity_->WorldMatrix();
  }
  const TransformReplicationSettings* s = settings.Get();
  Float3 v;
  const TimelineRing& ring = timeline.ring;
  if (s != nullptr && s->sendVelocity) {
    v = Live().velocity;
  } else if (ring.count >= 2 && velocityWindow != 0) {
    const int32_t n = ring.NewestIndex();
    const int32_t p = ring.Prev(n);
    const uint32_t tn = ring.times[static_cast<size_t>(n)];
    const uint32_t tp = ring.times[static_cast<size_t>(p)];
    // Signed: a window reaching back past the clock's start takes the
    // oldest sample, not (wrapped round) the one before the newest.
    const int64_t windowStart = static_cast<int64_t>(tn) - velocityWindow;
    // The target is never later than the sample before the newest, so a short window still spans
    // two samples. For times 100, 200, 300, 400, a window of 150 gives target 250, one of 50 gives
    // 300, and one of 1000 gives 0.
    const uint32_t target =
        windowStart < static_cast<int64_t>(tp) ? static_cast<uint32_t>(std::max<int64_t>(windowStart, 0)) : tp;
    const int32_t k = ring.FindAtOrAfter(target);
    const uint32_t tk = ring.times[static_cast<size_t>(k)];
    // Equal times would divide by zero, so v then keeps its default.
    if (tn != tk) {
      v = (timeline.values[static_cast<size_t>(n)].GetWorldTranslation() -
           timeline.values[static_cast<size_t>(k)].GetWorldTranslation()) *
          (1.0f / (static_cast<float>(tn - tk) * kSampleSpanSeconds));
    }
  }
  // Must follow ApplySample, which writes the sample's own velocity to the same ref.
  WriteScriptVector3(velocityRef, v);
  if (writeVelocityToInfo && change != nullptr) change->vector = v;
}

// Only arms the smoothing; the next ApplySample that applies rotation measures the offset. Calling
// this during a running correction measures afresh from where the entity is then shown.
void InterpolatingTransformReceiver::BeginOffsetSmoothing() {
  if (!offsetSmoothing) return;
  offsetActive = 1;
  offsetCaptured = 0;
}

float InterpolatingTransformReceiver::GetLagDistance() const {
  const int32_t n = timeline.ring.NewestIndex();
  // A negative index means no sample has been received, which counts as no lag.
  if (n < 0) return 0;
  return Distance(Live().GetWorldTranslation(), timeline.values[static_cast<size_t>(n)].GetWorldTranslation());
}

void InterpolatingTransformReceiver::SetParentTable(const ReplicatedParentTable* table) {
  // Kept in two places: SetLiveParent looks up indices through the receiver's pointer, while the
  // live sample carries its own.
  parentTable = table;
  Live().parentTable = table;
}

void InterpolatingTransformReceiver::AttachScriptSelf(ScriptObject* object) { AssignWeak(&timeline.weakSelf, object); }

void InterpolatingTransformReceiver::LogState() const {
  char position[96] = "no entity";
  if (entity_ != nullptr) {
    const Float3 p = entity_->WorldMatrix().GetTranslation();
    std::snprintf(position, sizeof position, "(%.3f, %.3f, %.3f)", static_cast<double>(p.x),
                  static_cast<double>(p.y), static_cast<double>(p.z));
  }
  kStateLog(static_cast<int32_t>(timeline.olderTime), static_cast<int32_t>(timeline.newerTime), timeline.fraction,
            static_cast<int32_t>(timeline.queryTime), static_cast<const char*>(position));
}

bool WatchReceiverTimeline(ScriptObject* holder, Callable<void()> onChange) {
  ScriptInterpolatingReceiver* receiver = CountedNativeOf<ScriptInterpolatingReceiver>(holder);
  if (receiver == nullptr) return false;
  // Replaces any callback set earlier, so a receiver has one watcher at a time.
  receiver->timeline.onChanged = std::move(onChange);
  return true;
}

}  // namespace engine
