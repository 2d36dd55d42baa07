/*
 * Moves an entity along a list of point matrices during its transform update, turning it on the
 * way. Start records the reference pose and clears the progress; OnTransformChanged then loads the
 * points, advances elapsed through the regular segments and the end segment, and writes one
 * finished matrix back. PlaceAt positions the entity for both kinds of segment and remembers
 * lastPoint and lastHeading for the next relative step. Start and the update hold the component's
 * UpdateLock, because scripts may swap the references meanwhile.
 */
#include "core/entity/path_follower.h"

#include <algorithm>
#include <cmath>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/entity/update_timer.h"
#include "core/objects/script/part_script.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

Float3 Forward(const Matrix4& m) { return {m.m[2][0], m.m[2][1], m.m[2][2]}; }

// A height offset as a number; one a script left infinite or no number
// reads as 0, as a missing one does, so the point keeps a position.
float NumberOf(const ScriptValue& value) {
  if (value.Is(ScriptValueTag::Float)) return std::isfinite(value.AsFloat()) ? value.AsFloat() : 0.0f;
  if (value.Is(ScriptValueTag::Int)) return static_cast<float>(value.AsInt());
  return 0.0f;
}

// The array behind a usable reference, read without taking counts.
const ScriptArrayPayload* ArrayOf(const ScriptRef& ref) {
  return ref && !ref->IsDestroyed() ? GetScriptArray(ref) : nullptr;
}

}  // namespace

// The path as the update reads it: the point matrices (each checked to be
// a live boxed matrix) and the offsets (missing ones read as 0).
struct PathFollower::Points {
  const ScriptArrayPayload* matrices = nullptr;
  const ScriptArrayPayload* offsets = nullptr;
  int32_t count = 0;

  // Dereferences without a test: Load must have returned true and i must be below count.
  const Matrix4& At(int32_t i) const { return *GetBoxedMatrixOf(matrices->At(i).AsObject()); }
  float OffsetAt(int32_t i) const {
    return offsets != nullptr && i < offsets->Count() ? NumberOf(offsets->At(i)) : 0.0f;
  }
  // Borrows the array payloads, so the result may be used only while the caller holds UpdateLock.
  bool Load(const ScriptRef& path, const ScriptRef& pathOffsets) {
    matrices = ArrayOf(path);
    offsets = ArrayOf(pathOffsets);
    count = matrices != nullptr ? matrices->Count() : 0;
    if (count < 2) return false;
    for (int32_t i = 0; i < count; ++i) {
      if (GetBoxedMatrixOf(matrices->At(i).AsObject()) == nullptr) return false;
    }
    return true;
  }
};

uint32_t& PathFinishedMember() {
  static uint32_t handle = InvalidMemberHandle;
  return handle;
}

PathFollower::~PathFollower() { Detach(); }

// Writes out in both cases: the frame source's matrix with true, or startMatrix with false.
// PlaceAt ignores the result, while ToWorldDirection needs it to tell the two apart.
bool PathFollower::ReferenceFrame(Matrix4* out) const {
  if (TransformAttachment* source = ValidSource(frame)) {
    if (source->Evaluate(out)) return true;
  }
  *out = startMatrix;
  return false;
}

void PathFollower::Start() {
  UpdateLock hold(*this);
  Entity* entity = GetEntity();
  // The start matrix is kept even with a frame: it is the fallback once the
  // frame's source stops answering.
  startMatrix = entity != nullptr ? entity->WorldMatrix() : Matrix4::Identity();
  Matrix4 reference;
  ReferenceFrame(&reference);
  initialHeading = HeadingAngle(ReferenceAxis, Forward(reference));
  accumulatedTurn = 0.0f;
  // With a zero last point the first relative step moves by the whole path position, so a path
  // that begins at the origin starts without a jump.
  lastPoint = {};
  lastHeading = 0.0f;
  elapsed = 0.0f;
  active = 1;
}

Float3 PathFollower::SegmentPoint(const Points& points, int32_t i, float x) const {
  Float3 a = points.At(i).GetTranslation();
  Float3 b = points.At(i + 1).GetTranslation();
  a.y += offsetScale * points.OffsetAt(i);
  b.y += offsetScale * points.OffsetAt(i + 1);
  return InterpolateVector3(a, b, x, 0.0f, 1.0f);
}

float PathFollower::SegmentHeading(const Points& points, int32_t i, float x) const {
  const float hi = HeadingAngle(ReferenceAxis, Forward(points.At(i)));
  float hj = HeadingAngle(ReferenceAxis, Forward(points.At(i + 1)));
  // Brings the difference into [-pi, pi) so the heading turns the short way. From hi 3.0 to hj
  // -3.0 the floor gives -1, hj becomes about 3.28 and the turn is 0.28 instead of -6.
  hj -= kTwoPi * std::floor((hj - hi + kPi) / kTwoPi);
  return hi + (hj - hi) * x;
}

Float3 PathFollower::ToWorldDirection(const Float3& v) const {
  Matrix4 axes;
  if (localVelocity != 0 && GetEntity() != nullptr) {
    axes = GetEntity()->WorldMatrix();
  } else if (!ReferenceFrame(&axes) && accumulatedTurn != 0.0f) {
    // startMatrix does not follow the turn, so the turn made so far is added here; a live frame
    // source is used as it stands.
    axes.RotateY(accumulatedTurn, MatrixOrder::Local);
  }
  return axes.TransformDirection(v);
}

void PathFollower::PlaceAt(const Points& points, int32_t i, float x, Matrix4* m) {
  const Float3 p = SegmentPoint(points, i, x);
  const float h = SegmentHeading(points, i, x);
  if (relativeMotion != 0) {
    m->Translate(ToWorldDirection(p - lastPoint), MatrixOrder::World);
    m->RotateY(h - lastHeading, MatrixOrder::Local);
  } else {
    Matrix4 reference;
    ReferenceFrame(&reference);
    *m = Matrix4::Translation(reference.TransformPoint(p));
    m->RotateY(h + initialHeading, MatrixOrder::Local);
  }
  lastPoint = p;
  lastHeading = h;
}

// Reads pointCount_, so the update stores the count before calling. Absolute motion computes the
// turn from progress alone, while relative motion adds to the old value.
float PathFollower::ComputeTurnStep(float step, float progress) {
  if (turn == 0.0f) return 0.0f;
  const float old = accumulatedTurn;
  const float regular = static_cast<float>(pointCount_ - 2) * segmentTime;
  const bool rated = turnRate > UpdatePeriodThreshold;
  if (relativeMotion != 0) {
    if (rated) {
      // The clamp yields the part of this step in which turning still goes on. With turn -1,
      // turnRate 2 and progress 0.4, 0.1 seconds remain of 0.5, so a step of 0.2 adds -0.2. A
      // negative step would break the clamp's bounds.
      accumulatedTurn = old + Sign(turn) * turnRate * std::clamp(std::fabs(turn) / turnRate - progress, 0.0f, step);
    } else {
      accumulatedTurn = old + turn / static_cast<float>(pointCount_ - 1) * step / segmentTime;
    }
  } else if (rated) {
    accumulatedTurn = Sign(turn) * std::min(std::fabs(turn), turnRate * progress);
  } else {
    accumulatedTurn = regular > 0.0f ? turn * progress / regular : 0.0f;
  }
  return accumulatedTurn - old;
}

void PathFollower::OnTransformChanged(const TransformChange* change) {
  Entity* entity = GetEntity();
  if (active == 0 || entity == nullptr || change == nullptr || change->newWorld == nullptr) return;
  float dt = entity->GetUpdateDeltaTime();
  if (dt < UpdatePeriodThreshold) return;
  UpdateLock hold(*this);

  Points points;
  // The negated tests also reject a time that is not a number.
  if (!points.Load(path, pathOffsets) || !(segmentTime > 0.0f) || !(endTime > 0.0f)) return;
  const int32_t n = points.count;
  pointCount_ = n;
  Matrix4 m = *change->newWorld;
  const float regular = static_cast<float>(n - 2) * segmentTime;

  if (elapsed < regular) {
    // Stops at the end of the regular segments and leaves the rest of dt to the end segment. With
    // four points and segmentTime 1, regular is 2; from elapsed 1.9 a dt of 0.3 uses 0.1 here,
    // giving i 2 and x 0, and passes on 0.2. With two points regular is 0 and this block is
    // skipped.
    const float t = std::min(elapsed + dt, regular);
    const float step = t - elapsed;
    const int32_t i = std::clamp(static_cast<int32_t>(std::floor(t / segmentTime)), 0, n - 2);
    const float x = (t - static_cast<float>(i) * segmentTime) / segmentTime;
    const float increment = ComputeTurnStep(step, elapsed);
    PlaceAt(points, i, x, &m);
    // Absolute placement has just rebuilt m and needs the full turn; in relative motion m already
    // carries the earlier turns, so only the increment is added.
    if (relativeMotion == 0) {
      m.RotateY(accumulatedTurn, MatrixOrder::Local);
    } else if (increment != 0.0f) {
      m.RotateY(increment, MatrixOrder::Local);
    }
    elapsed += step;
    dt -= step;
  }

  if (dt > UpdatePeriodThreshold) {
    const float t = std::min(elapsed + dt, regular + endTime);
    PlaceAt(points, n - 2, (t - regular) / endTime, &m);
    const float step = t - elapsed;
    if (relativeMotion == 0) m.RotateY(turn, MatrixOrder::Local);
    elapsed += step;
    const float rest = dt - step;
    if (continueAtEnd != 0 && rest > UpdatePeriodThreshold) {
      // Goes on at the end segment's speed for the time left over: a segment 2 long with endTime 1
      // and rest 0.25 moves 0.5 further.
      const Float3 last = SegmentPoint(points, n - 2, 1.0f) - SegmentPoint(points, n - 2, 0.0f);
      m.Translate(ToWorldDirection(last * (rest / endTime)), MatrixOrder::World);
      elapsed += rest;
    }
    if (elapsed >= regular + endTime) {
      // Clearing active makes later updates return early, so the event is posted once per Start.
      active = 0;
      ScriptVm* vm = GetScriptVm();
      if (vm != nullptr && PathFinishedMember() != InvalidMemberHandle) {
        PostScriptEvent(&vm->EventQueue(), scriptObject, PathFinishedMember());
      }
    }
  }
  // Finite points and numbers can still overflow (points near the float's
  // range, a large scale): the entity then stays where it was.
  if (IsFiniteMatrix(m)) entity->SetWorldMatrix(m);
}

}  // namespace engine
