// The follower: a mover's motion samples kept in time order and shown on
// an entity at the controller's display time. The display runs behind the
// newest simulated step, so a replayed step only rewrites samples the
// display has not reached yet.
#include <algorithm>
#include <cmath>

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "physics/physics_runtime.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/hit_record.h"
#include "script/curves/curve.h"
#include "script/events/script_events.h"
#include "script/values/script_vector.h"
#include "script/shared/vector_ops.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/disturbance.h"
#include "world/timeline/stable_random_table.h"
#include "script/jobbindings/native_class.h"
#include "world/timeline/timeline_binding.h"
#include "world/timeline/timeline_script_classes.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_support_ops.h"

namespace engine {

namespace {

Float3 LerpVector(const Float3& a, const Float3& b, float f) {
  return {LerpByKey(a.x, b.x, 0.0f, 1.0f, f), LerpByKey(a.y, b.y, 0.0f, 1.0f, f), LerpByKey(a.z, b.z, 0.0f, 1.0f, f)};
}

bool Usable(const Float3& heading) { return LengthSquared(heading) >= kTimelineEpsilonSquared; }

// The angle is in radians and y passes through unchanged; a quarter turn takes (0, 0, 1) to (1, 0,
// 0).
Float3 TurnAboutUp(const Float3& v, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // The sense SignedAngleAboutUp measures: +z turns toward +x.
  return {v.x * c + v.z * s, v.y, v.z * c - v.x * s};
}

// Row 2 of the matrix is the forward axis; row 3 holds the translation, which other methods here
// read and write directly.
Float3 ForwardOf(const Matrix4& m) { return {m.m[2][0], m.m[2][1], m.m[2][2]}; }

// Moves `value` toward `target` by at most `step`.
float Approach(float value, float target, float step) {
  // The min and max stop the value at the target instead of overshooting: from 1 toward 3 a step
  // of 5 gives 3, a step of 0.5 gives 1.5.
  if (value < target) return std::min(value + step, target);
  return std::max(value - step, target);
}

float Sign(float r) { return r > 0.0f ? 1.0f : (r < 0.0f ? -1.0f : 0.0f); }

}  // namespace

MoverFollower::MoverFollower() : EntityComponent(3) {
  // Scripts read the last probe's result from it; none without the class.
  script::NewHitRecordObject(script::HitRecord{}, &probeHit);
}

// The 0x80 bit is set when flagged bodies are not wanted, so the argument works inverted: false
// gives 4098 | 0x80, true gives 4098 alone.
void MoverFollower::InitGroundProbeFilter(phx::QueryFilter* filter, bool includesFlagged) {
  filter->Init(1, 0, 4098u | (includesFlagged ? 0u : 0x80u), 0);
}

// Casts from one unit above the point, so ground slightly higher than the mover is still found.
// Only y is ever changed, and a miss leaves the point alone.
void MoverFollower::ProbeGround(const phx::QueryWorld* world, Float3* p) {
  if (groundProbe == 0 || world == nullptr) return;
  const Float3 from = *p + Float3{0.0f, 1.0f, 0.0f};
  const Float3 to = from + kGroundProbeDirection * kFollowerProbeLength;
  phx::QueryFilter filter;
  InitGroundProbeFilter(&filter, probeIncludesFlagged != 0);
  phx::RayHit hit;
  world->CastSegment(Vector4{from.x, from.y, from.z, 1.0f}, Vector4{to.x, to.y, to.z, 1.0f}, filter, &hit);
  // The record is filled on a miss too, so scripts see the outcome of the latest cast rather than
  // an older hit.
  if (script::HitRecord* record = script::HitRecordOf(probeHit)) record->InitWithDirection(hit, kGroundProbeDirection);
  if (hit.HasHit()) p->y = hit.position.y;
}

// Keeps the ring strictly rising in time, which the segment search and the interpolation rely on.
// With samples at 1, 2 and 3, pushing one at 2 first drops 3 and the old 2, leaving 1 and the new
// 2.
void MoverFollower::PushSample(const MoverSample& s) {
  // A replayed step's samples replace the ones from its time on.
  while (samples.count > 0 && s.time - kRewindEpsilon < samples.At(samples.tail).time) {
    samples.At(samples.tail) = MoverSample{};
    samples.count -= 1;
    // Adding Size() before the modulo keeps the index from going negative: in a ring of 8, the
    // slot before 0 is 7. An emptied ring puts tail back on head.
    samples.tail = samples.count > 0 ? (samples.tail + samples.Size() - 1) % samples.Size() : samples.head;
  }
  if (samples.count == 0) samples.head = 0;
  MoverSample& stored = samples.Push(s);
  // A nearly vertical heading gives no direction on the ground, so the sample takes over the one
  // before it. The new sample is already counted at this point, hence count - 2 for its
  // predecessor.
  if (std::fabs(s.heading.y) > kSteepHeading) {
    stored.heading = samples.count > 1 ? SampleAt(samples.count - 2).heading : kTimelineForward;
  }
}

// Drops the oldest sample only once the second one also lies behind the display time, so the
// segment being shown survives. With samples at 1, 2 and 3 and a display time of 2.5, the one at 1
// goes and 2 to 3 stays. Two samples are always left, the least that Interpolate needs.
void MoverFollower::TrimSamples(float displayTime) {
  while (samples.count > 2 && displayTime - kTimelineEpsilon > SampleAt(1).time) {
    samples.At(samples.head) = MoverSample{};
    samples.head = (samples.head + 1) % samples.Size();
    samples.count -= 1;
  }
}

// Returns the index of the segment's earlier sample, or -1 with fewer than two samples. Times
// before the first sample map to segment 0 and times after the newest to the last segment, so k +
// 1 is a valid sample whenever the result is not -1.
int32_t MoverFollower::FindSampleSegment(float t) const {
  if (samples.count < 2) return -1;
  if (t < SampleAt(0).time) return 0;
  int32_t k = 0;
  for (int32_t i = 0; i <= samples.count - 2; ++i) {
    if (SampleAt(i).time <= t) k = i;
  }
  return k;
}

bool MoverFollower::Interpolate(float displayTime, MoverPose* out, bool turning, const MoverSettings* settings) const {
  if (samples.count < 2) return false;
  // The same small step back that TrimSamples applies, so a sample it dropped is never the one
  // needed here.
  const float t = displayTime - kTimelineEpsilon;
  const int32_t k = std::max(FindSampleSegment(t), 0);
  const MoverSample& a = SampleAt(k);
  const MoverSample& b = SampleAt(k + 1);
  const float span = b.time - a.time;
  // Samples at 10 and 12 with t at 10.5 give 0.25. Two samples at the same time would divide by
  // zero, so the later one is taken whole.
  const float f = std::fabs(span) > 0.0f ? (t - a.time) / span : 1.0f;
  out->position = LerpVector(a.position, b.position, f);
  // Grounded only if both ends are, so the ground probe stays off while the mover is leaving or
  // reaching the ground.
  out->grounded = a.grounded && b.grounded ? 1 : 0;
  const Entity* entity = GetEntity();
  const Float3 entityForward = entity != nullptr ? ForwardOf(entity->WorldMatrix()) : kTimelineForward;
  Float3 heading;
  out->roll = 0.0f;
  if (turning) {
    const bool usableA = Usable(a.heading);
    const bool usableB = Usable(b.heading);
    const Float3 ha = usableA ? a.heading : entityForward;
    const Float3 hb = usableB ? b.heading : entityForward;
    // Turns by a share of the signed angle rather than blending the vectors, so opposite headings
    // do not pass through a zero vector on the way.
    heading = TurnAboutUp(ha, f * SignedAngleAboutUp(ha, hb));
    if (a.onGraph && b.onGraph && usableA && usableB && std::fabs(span) > 0.0f && settings != nullptr) {
      // The angle runs from b back to a, so the roll's sign is opposite to the turn's. A turn of
      // +0.2 radians in 0.1 seconds gives r = -2: the curve is read at 2 and its result negated.
      const float r = SignedAngleAboutUp(b.heading, a.heading) / span;
      out->roll = settings->bankCurve.Evaluate(std::fabs(r)) * Sign(r);
    }
  } else {
    // Without turning, the earlier sample's heading holds for the whole segment and changes in one
    // go at the next sample.
    heading = Usable(a.heading) ? a.heading : entityForward;
  }
  heading.y = 0.0f;
  // Flattening can leave nothing of a vertical heading. The entity's previous forward is tried
  // next, flattened too, and the fixed forward last, so a pose always gets a usable direction.
  if (!NormalizeVector3(&heading)) {
    heading = entity != nullptr ? ForwardOf(entity->PreviousWorldMatrix()) : kTimelineForward;
    heading.y = 0.0f;
    if (!NormalizeVector3(&heading)) heading = kTimelineForward;
  }
  out->heading = heading;
  // Pitch and disturbance are not blended; they come from the earlier sample. PitchToward smooths
  // the pitch afterwards.
  out->pitch = a.pitch;
  out->disturbance = a.disturbance;
  return true;
}

bool MoverFollower::Interpolate(MoverPose* out, bool turning) const {
  const TimelineController* c = LiveController();
  return c != nullptr && Interpolate(c->DisplayTime(), out, turning, c->Settings());
}

void MoverFollower::SetEnabled(bool value, float gameTime) {
  enabled = value ? 1 : 0;
  enabledChangedAt = gameTime;
}

bool MoverFollower::IsActive(float gameTime) const { return enabled != 0 && gameTime > activeFrom + kTimelineEpsilon; }

void MoverFollower::AddHeightOffset(Matrix4* m, float value) {
  if (std::fabs(value) >= kTimelineEpsilon) m->m[3][1] += value;
}

// Beyond the limit the offset is dropped, not shortened: with a limit of 2, a gap of 1.5 is kept
// and blended out, while a gap of 3 lets the entity jump straight to its pose.
Float3 MoverFollower::OffsetWithinLimit(const Float3& a, const Float3& b, float limit) {
  const Float3 d = a - b;
  return Length(d) > limit ? kNoOffset : d;
}

// The result points into the snapshot's vector, so it must not be held past a change to that
// snapshot. Null means no live controller, no matching row or a freed mover, and UpdateAt then
// runs without overrides, slot offset or ride.
const Mover* MoverFollower::CurrentMover() const {
  const TimelineController* c = LiveController();
  const TimelineSnapshot* s = c != nullptr ? c->NewestSnapshot() : nullptr;
  if (s == nullptr || moverIndex < 0 || static_cast<size_t>(moverIndex) >= s->movers.size()) return nullptr;
  // Once its row was freed the follower follows no mover: the one that took
  // the row over would lend it its pitch, its effects switch and its grid
  // motions.
  auto* native = dynamic_cast<TimelineControllerNative*>(c->Host());
  const std::vector<MoverRow>& rows = c->Rows();
  if (native == nullptr || static_cast<size_t>(moverIndex) >= rows.size()) return nullptr;
  ScriptObject* follower = native->ObjectOf(rows[static_cast<size_t>(moverIndex)].follower);
  if (follower == nullptr || !follower->HasNativePart() ||
      dynamic_cast<const MoverFollower*>(CountedNativeOf<TimelineNative>(follower)) != this)
    return nullptr;
  const Mover& m = s->movers[static_cast<size_t>(moverIndex)];
  return m.free ? nullptr : &m;
}

void MoverFollower::UpdateFrame(FollowerUpdateContext& context, float gameTime) {
  const TimelineController* c = LiveController();
  if (c == nullptr) {
    context.handled = false;
    return;
  }
  if (context.world == nullptr) context.world = PhysicsScene::GetQueryWorld();
  UpdateAt(context, gameTime, c->DisplayTime(), CurrentMover(), c->Settings());
}

// Places the entity for one frame: pose from the samples, ground height, catch-up offset, roll,
// pitch, height, then slot and ride motion. The early returns leave context.handled false and the
// entity's matrix untouched.
void MoverFollower::UpdateAt(FollowerUpdateContext& context, float gameTime, float displayTime, const Mover* mover,
                             const MoverSettings* settings) {
  context.handled = false;
  Entity* entity = GetEntity();
  const float dt = context.dt;
  if (dt < kTimelineEpsilon || context.skip) return;
  if (!IsActive(gameTime)) {
    // Makes the next active frame measure the offset afresh from wherever the entity stands by
    // then.
    offsetReady = 0;
    return;
  }
  MoverPose pose;
  if (!Interpolate(displayTime, &pose, smoothing != 0, settings)) return;
  const bool overridePitch = mover != nullptr && mover->overridePitch != 0;
  const bool suppressed = mover != nullptr && mover->suppressEffects != 0;
  const float pitchValue = mover != nullptr ? mover->pitchValue : 0.0f;
  Float3 p = pose.position;
  if (pose.grounded && !suppressed) ProbeGround(context.world, &p);

  // The count starts at -1: the first update to reach a pose brings it to 0.
  updateCount += 1;
  if (updateCount == 0) {
    if (ScriptObject* self = GetOwnerScriptObject(this)) {
      if (ScriptVm* vm = ScriptVmOf(self))
        PostScriptEvent(&vm->EventQueue(), owner, GetTimelineMemberHandle(0x537e321fu, kFollowerFirstUpdateMember));
    }
  }

  Matrix4 m;
  if (smoothing == 0) {
    m = FrameFromPositionAndDirection(p, pose.heading);
  } else {
    // Starts the entity where it already is: standing at x = 5 with a pose at x = 4, the offset is
    // 1 and the first frame still shows 5. The decay further down then closes the gap over the
    // following frames.
    if (offsetReady == 0) offset = OffsetWithinLimit(context.referencePosition, pose.position, kFollowerOffsetLimit);
    m = FrameFromPositionAndDirection(p + offset, pose.heading);
    RollTowardWith(settings, pose.roll, dt, &m);
    PitchToward(&m, overridePitch ? pitchValue : pose.pitch, dt);
    AddHeightOffset(&m, pose.disturbance);
    const TimelineController* c = LiveController();
    // While effects are suppressed the call is skipped altogether, so the slot's blend state stays
    // frozen.
    const bool slotOn = !suppressed && UpdateSlotOffset(slotOffset, &m, dt, c != nullptr ? c->NewestSnapshot() : nullptr, mover);
    auto* ride = slotMotionSettings && !slotMotionSettings->IsDestroyed() && slotMotionSettings->HasNativePart()
                     ? dynamic_cast<RideMotionSettings*>(CountedNativeOf<TimelineNative>(slotMotionSettings.Get()))
                     : nullptr;
    const bool rideOn = !overridePitch && !suppressed && ride != nullptr &&
                        UpdateRide(*ride, &m, dt, gameTime, c != nullptr ? c->NewestSnapshot() : nullptr, mover);
    // On the frame a slot or ride motion ends, its displacement would vanish at once. The gap to
    // the entity's present place is taken as the new offset instead and decays like the first one.
    // If offsetReady is 0, the offset was already measured this frame.
    if (((slotOffsetActive && !slotOn) || (rideActive && !rideOn)) && offsetReady) {
      offset = OffsetWithinLimit(context.referencePosition, pose.position, kFollowerOffsetLimit);
      m = FrameFromPositionAndDirection(p + offset, pose.heading);
    }
    // Stored after the test above, which compares them with the previous frame to notice a motion
    // ending.
    slotOffsetActive = slotOn ? 1 : 0;
    rideActive = rideOn ? 1 : 0;
    const float length = Length(offset);
    if (length > kTimelineEpsilon) {
      // The shrink slows as the gap closes. With a decay distance of 2, a length of 2, a rate of 4
      // and dt 0.1, g is 1 and the step 0.4, so the offset is scaled by 0.8 to a length of 1.6.
      const float g = LerpByKey(0.0f, 1.0f, 0.0f, offsetDecayDistance, length);
      // The rate is a script's: the offset only ever shrinks, by at most its
      // length (a negative rate would grow it every frame until it is no
      // number).
      const float step = g * offsetDecayRate * dt;
      const float decay = step > 0.0f ? std::min(step, length) : 0.0f;
      offset = offset * (1.0f - decay / length);
    }
    offsetReady = 1;
  }
  if (entity != nullptr) entity->SetWorldMatrix(m);
  context.handled = true;
}

// Shifts the mover within its grid cell by amounts drawn from a fixed table by cell and mover
// index, so the same inputs give the same shift. The state is kept in the grid's axes, and only
// appliedOffset is in world axes.
bool MoverFollower::UpdateSlotOffset(SlotOffsetState& st, Matrix4* m, float dt, const TimelineSnapshot* snapshot,
                                     const Mover* mover) {
  if (LengthSquared(st.amplitude) < kTimelineEpsilonSquared || snapshot == nullptr || mover == nullptr ||
      mover->hostKind != kHostGrid)
    return false;
  const CellGrid* grid = CellGridOf(*snapshot, mover->hostIndex);
  if (grid == nullptr || mover->hostSlot < 0 || static_cast<size_t>(mover->hostSlot) >= grid->pieces.size())
    return false;
  const CellIndex3 cell = grid->pieces[static_cast<size_t>(mover->hostSlot)].cell;
  const int32_t i = mover->index;
  auto r = [](int32_t k) { return StableRandomTable::Get(static_cast<uint32_t>(k)); };
  // The height shift is drawn once on leaving the bottom level and kept until the mover is back on
  // level 0; a table value of 0.75 gives half the amplitude, since 2 * 0.75 - 1 = 0.5.
  if (cell.y == 0) {
    st.targetOffset.y = 0.0f;
  } else if (st.targetOffset.y == 0.0f) {
    st.targetOffset.y = st.amplitude.y * grid->cellSize.y * (2.0f * r(cell.y + i) - 1.0f);
  }
  // Only x and z are compared, so climbing within the same column and depth does not restart the
  // blend.
  const bool sameSlot = cell.x == st.slotKey[0] && cell.z == st.slotKey[2];
  if (sameSlot && st.blendTime >= kSlotBlendTime) {
    m->Translate(st.appliedOffset, MatrixOrder::World);
    return true;
  }
  if (!sameSlot) {
    // For a table value of 0.25 the front cell gets a factor of 0.25 and the others -0.5.
    const GridColumn* column = grid->ColumnAt(cell.x, cell.y);
    const float t = r(i + cell.z);
    st.targetOffset.x = st.amplitude.x * grid->cellSize.x * (2.0f * r(cell.x + i) - 1.0f);
    // The front cell only spreads backwards, away from the wall.
    st.targetOffset.z = st.amplitude.z * grid->cellSize.z *
                        (column != nullptr && column->frontCount == cell.z ? t : 2.0f * t - 1.0f);
    // Blending from the present offset, not the old target, avoids a jump when the cell changes in
    // the middle of a blend.
    st.fromOffset = st.currentOffset;
    st.slotKey[0] = cell.x;
    st.slotKey[1] = cell.y;
    st.slotKey[2] = cell.z;
    st.blendTime = 0.0f;
  }
  st.currentOffset = {LerpByKey(st.fromOffset.x, st.targetOffset.x, 0.0f, kSlotBlendTime, st.blendTime),
                      LerpByKey(st.fromOffset.y, st.targetOffset.y, 0.0f, kSlotBlendTime, st.blendTime),
                      LerpByKey(st.fromOffset.z, st.targetOffset.z, 0.0f, kSlotBlendTime, st.blendTime)};
  RotateVector3(grid->gridToWorld, st.currentOffset, &st.appliedOffset);
  st.blendTime += dt;
  m->Translate(st.appliedOffset, MatrixOrder::World);
  return true;
}

bool MoverFollower::RollToward(float target, float dt, Matrix4* m) {
  const TimelineController* c = LiveController();
  return RollTowardWith(c != nullptr ? c->Settings() : nullptr, target, dt, m);
}

// Only the rate is scaled by kLookAngleUnit; the target must already be in the unit of roll.
// Without settings there is no rate, so roll stays as it is.
bool MoverFollower::RollTowardWith(const MoverSettings* settings, float target, float dt, Matrix4* m) {
  if (settings == nullptr) return false;
  roll = Approach(roll, target, dt * settings->bankRate * kLookAngleUnit);
  if (std::fabs(roll) >= kTimelineEpsilon) m->RotateZ(roll, MatrixOrder::Local);
  return true;
}

void MoverFollower::PitchToward(Matrix4* m, float target, float dt) { ApproachAngle(&pitch, pitchRate, m, target, dt); }

void MoverFollower::ApproachAngle(float* angle, float rate, Matrix4* m, float target, float dt) {
  *angle = Approach(*angle, target, dt * rate * kLookAngleUnit);
  if (std::fabs(*angle) >= kTimelineEpsilon) m->RotateX(*angle, MatrixOrder::Local);
}

bool MoverFollower::UpdateRideNow(Matrix4* m, float dt) {
  auto* ride = slotMotionSettings && !slotMotionSettings->IsDestroyed() && slotMotionSettings->HasNativePart()
                   ? dynamic_cast<RideMotionSettings*>(CountedNativeOf<TimelineNative>(slotMotionSettings.Get()))
                   : nullptr;
  if (ride == nullptr) return false;
  const TimelineController* c = LiveController();
  return UpdateRide(*ride, m, dt, TotalTime, c != nullptr ? c->NewestSnapshot() : nullptr, CurrentMover());
}

// Advances the same blend state as the frame update, so a call in addition to it moves the blend
// on by another dt.
bool MoverFollower::UpdateSlotOffsetNow(Matrix4* m, float dt) {
  const TimelineController* c = LiveController();
  return UpdateSlotOffset(slotOffset, m, dt, c != nullptr ? c->NewestSnapshot() : nullptr, CurrentMover());
}

// Tilts, lifts and bounces a mover on an upper level of a grid. Its timers and flags live in the
// settings object itself. Returns true only while riding, so false can still come with a fading
// tilt applied to the matrix.
bool MoverFollower::UpdateRide(RideMotionSettings& S, Matrix4* M, float dt, float gameTime,
                               const TimelineSnapshot* snapshot, const Mover* mover) {
  const CellGrid* grid = snapshot != nullptr && mover != nullptr && mover->hostKind == kHostGrid
                             ? CellGridOf(*snapshot, mover->hostIndex)
                             : nullptr;
  const CellIndex3 cell = grid != nullptr && mover->hostSlot >= 0 &&
                                  static_cast<size_t>(mover->hostSlot) < grid->pieces.size()
                              ? grid->pieces[static_cast<size_t>(mover->hostSlot)].cell
                              : CellIndex3{};
  if (grid == nullptr || cell.y <= 0) {
    S.fadeTimer = 0.0f;
    if (!S.fading) {
      // The first call after a ride turns active into fading; with neither set there is nothing to
      // wind down.
      S.fading = S.active;
      S.active = 0;
      if (!S.fading) {
        S.tilt = 0.0f;
        return false;
      }
    }
    // The tilt falls linearly: from 10, at a fade rate of 20 and dt 0.1, it goes to 8. Anything
    // that drops below the epsilon, negative tilts included, ends the fade.
    S.tilt = (S.tilt >= kTimerThreshold ? S.tilt : 0.0f) - dt * kTiltFadeRate;
    if (S.tilt < kTimelineEpsilon) {
      S.tilt = 0.0f;
      S.fading = 0;
    }
    if (S.tilt != 0.0f) M->RotateX(S.tilt * kLookAngleUnit, MatrixOrder::Local);
    return false;
  }
  S.tilt = 0.0f;
  S.fading = 0;
  const GridColumn* column = grid->ColumnAt(cell.x, cell.y);
  const float source = column != nullptr && column->frontCount == cell.z ? column->slope : S.defaultTilt;
  const Entity* entity = GetEntity();
  const float entityZ = entity != nullptr ? entity->PreviousWorldMatrix().m[3][2] : M->m[3][2];
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
  const float depth = std::clamp(std::fabs(entityZ - grid->gridToWorld.m[3][2]), 0.0f, std::max(grid->extent.z, 0.0f));
  float window[2] = {0.0f, 0.0f};
  const bool hasWindow = ReadScriptVector2(S.depthWindow, window);
  // With a window of 1 to 3, a depth of 2 gives a weight of 0.5. Without a window the full effect
  // applies at every depth.
  float m = hasWindow ? LerpByKey(0.0f, 1.0f, window[0], window[1], depth) : 1.0f;
  if (S.fadeTimer < S.fadeInTime + kTimelineEpsilon) {
    const float c = LerpByKey(0.0f, 1.0f, 0.0f, S.fadeInTime, S.fadeTimer);
    S.fadeTimer += dt;
    // The smaller weight wins, so a fresh ride eases in: 0.1 seconds into a fade of 0.5 the weight
    // is at most 0.2.
    m = std::min(c, m);
  }
  S.tilt = source * m;
  M->RotateX(S.tilt * kLookAngleUnit, MatrixOrder::Local);
  // Read after the rotation, because the shift below has to run along the tilted up axis.
  const Float3 localY{M->m[1][0], M->m[1][1], M->m[1][2]};
  M->SetTranslation(M->GetTranslation() - localY * (0.5f * m) + Float3{0.0f, S.lift * m, 0.0f});
  // The bounce: each curve played periodically over its key range.
  const float t = gameTime * S.timeScale + S.phase;
  auto bounce = [t](const ScriptRef& object, float fallback) {
    const Curve* curve = object ? GetScriptCurve(object) : nullptr;
    if (curve == nullptr) return fallback;
    float first = 0.0f, last = 0.0f;
    const float length = curve->KeyRange(&first, &last) ? last : 0.0f;
    // Wraps the time into the period: with a last key at 2, t = 5 gives 5 - 2 * 2 = 1. A curve
    // without length is read at 0 instead of dividing by zero.
    const float u = std::fabs(length) < kTimelineEpsilon ? 0.0f : t - length * std::floor(t / length);
    return curve->Evaluate(u);
  };
  Float3 b{bounce(S.bounceX, kNoOffset.x), bounce(S.bounceY, kNoOffset.y), bounce(S.bounceZ, kNoOffset.z)};
  if (const Curve* height = S.heightCurve ? GetScriptCurve(S.heightCurve) : nullptr) {
    // The height is capped at the grid's: level 3 with cells 2 high is 6, but an extent of 5 reads
    // the curve at 5.
    b = b * height->Evaluate(std::min(static_cast<float>(cell.y) * grid->cellSize.y, grid->extent.y));
  }
  b = b * (hasWindow ? LerpByKey(0.5f, 1.0f, window[0], window[1], depth) : 1.0f);
  // The outermost columns get no sideways bounce, which would carry the mover past the grid's
  // side.
  if (cell.x == 0 || cell.x + 1 == grid->dims[0]) b.x = 0.0f;
  M->Translate(b, MatrixOrder::Local);
  S.active = 1;
  return true;
}

// Listed with its entity while linked, so the entity's update runs it.
void MoverFollower::OnAttach(Entity*) { Register(); }
void MoverFollower::OnDetach(Entity*) { Unregister(); }
bool MoverFollower::NeedsUpdate() { return true; }

bool MoverFollower::Update() {
  FollowerUpdateContext context;
  context.dt = FrameDeltaTime;
  if (const Entity* entity = GetEntity()) {
    // An entity on an update period covers its timer's step.
    context.dt = entity->GetUpdateDeltaTime();
    // Taken before the update moves the entity, since a new offset is measured from this position.
    context.referencePosition = entity->WorldMatrix().GetTranslation();
  }
  UpdateFrame(context, TotalTime);
  return true;
}

// Places the entity at once, without offset, roll, pitch or ground probe. With fewer than two
// samples there is no segment, so the newest sample is used.
void MoverFollower::ApplyAt(float displayTime) {
  MoverPose pose;
  if (Interpolate(displayTime, &pose, false, nullptr)) {
    PlaceEntity(pose.position, pose.heading);
  } else {
    ApplyNewest();
  }
}

void MoverFollower::ApplyNewest() {
  if (samples.count == 0) return;
  const MoverSample& newest = samples.At(samples.tail);
  PlaceEntity(newest.position, newest.heading);
}

void MoverFollower::PlaceEntity(const Float3& position, const Float3& heading) {
  Entity* entity = GetEntity();
  if (entity == nullptr) return;
  entity->SetWorldMatrix(FrameFromPositionAndDirection(position, heading));
  entity->SetFlagBits(0x821u | 0x1000u);
}

void MoverFollower::ApplyNow(bool bound) {
  // Without a bound timeline there is no display time to interpolate at:
  // the newest sample is where the mover was last seen.
  const TimelineController* c = bound ? LiveController() : nullptr;
  if (c != nullptr) {
    ApplyAt(c->DisplayTime());
  } else {
    ApplyNewest();
  }
}

}  // namespace engine
