/*
 * Moves numbers, and the positions and orientations of script objects, towards targets in steps of
 * dt. A moving step measures what is left, stops when that is under epsilon, cuts its move off at
 * the target and returns whether it has arrived. Objects and targets are read again at each step,
 * so a target may move meanwhile; a failed read returns false with nothing written. The
 * curve-driven kinds blend from a stored start by the curve's value at a running time, and also
 * end once that time reaches the last key.
 */
#include "core/motion/approach_controllers.h"

#include <algorithm>
#include <cmath>

#include "script/curves/curve.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Moves `from` by `step` towards `to` without passing it.
float MoveTowards(float from, float to, float step) {
  // Only the sizes are compared below, so the step must carry the sign of the gap.
  const float gap = to - from;
  if (std::fabs(step) >= std::fabs(gap)) return to;
  return from + step;
}

// A step raised to the minimum and lowered to the maximum (each only when
// above the epsilon), never more than `limit`.
float LimitStep(float step, float minimum, float maximum, float dt, float limit) {
  // The maximum wins over the minimum, and the limit over both: step 0.1, minimum 2, maximum 5, dt
  // 0.1 and limit 0.15 give 0.2, 0.2, then 0.15.
  if (minimum > ApproachEpsilon) step = std::max(step, minimum * dt);
  if (maximum > ApproachEpsilon) step = std::min(step, maximum * dt);
  return std::min(step, limit);
}

}  // namespace

bool ApproachCurveRange(const ScriptRef& curve, const Curve** out, float* first, float* last) {
  const Curve* c = curve && !curve->IsDestroyed() ? GetScriptCurve(curve) : nullptr;
  if (c == nullptr || !c->KeyRange(first, last)) return false;
  *out = c;
  return true;
}

// ---- Scalars ---------------------------------------------------------------------------

bool ScalarApproach::IsDone() { return std::fabs(target - current) < epsilon; }

bool ScalarApproach::Step(float) { return IsDone(); }

bool LinearApproach::Step(float dt) {
  if (IsDone()) return true;
  current = MoveTowards(current, target, Sign(target - current) * speed * dt);
  return IsDone();
}

bool ProportionalApproach::Step(float dt) {
  if (IsDone()) return true;
  // The step shrinks with the gap: a gap of 10, gain 2 and dt 0.1 give 2, or 0.5 with maxSpeed 5.
  float step = (target - current) * gain * dt;
  if (maxSpeed > ApproachEpsilon) step = std::clamp(step, -maxSpeed * dt, maxSpeed * dt);
  // Applied after the maximum, so here the minimum wins when the two conflict, unlike in
  // LimitStep. A step of zero stays zero.
  if (minSpeed > ApproachEpsilon) {
    if (step > 0.0f && step < minSpeed * dt) step = minSpeed * dt;
    if (step < 0.0f && step > -minSpeed * dt) step = -minSpeed * dt;
  }
  current = MoveTowards(current, target, step);
  return IsDone();
}

CurveApproach::~CurveApproach() = default;

bool CurveApproach::IsDone() {
  if (ScalarApproach::IsDone()) return true;
  const Curve* c = nullptr;
  float first = 0.0f;
  float last = 0.0f;
  return ApproachCurveRange(curve, &c, &first, &last) && time > last - ApproachEpsilon;
}

bool CurveApproach::Step(float dt) {
  if (ScalarApproach::IsDone()) return true;
  const Curve* c = nullptr;
  float first = 0.0f;
  float last = 0.0f;
  if (!ApproachCurveRange(curve, &c, &first, &last)) return false;
  if (time > last - ApproachEpsilon) return true;
  // Time is held to the key range, so a curve whose first key is at 0.5 starts there on the first
  // step.
  time = std::clamp(time + dt, first, last);
  // Start 10, target 20 and a curve value of 0.25 give 12.5. A curve that ends below 1 finishes
  // short of the target.
  current = start + (target - start) * Clamp01(c->Evaluate(time));
  return ScalarApproach::IsDone() || time > last - ApproachEpsilon;
}

float CurveApproach::Retarget(float value) {
  // Measured from the old target, not from current. A change below epsilon is dropped, so passing
  // nearly the same value every frame does not restart the curve.
  const float gap = std::fabs(target - value);
  if (gap >= epsilon) {
    start = current;
    target = value;
    time = 0.0f;
  }
  return gap;
}

void CurveApproach::Reset(float value) {
  current = value;
  start = value;
  time = 0.0f;
}

// ---- Positions -------------------------------------------------------------------------

PositionApproachBase::~PositionApproachBase() {
  targetObject.Reset();
  object.Reset();
}

void PositionApproachBase::SetObject(const ScriptRef& value) { object = value; }
void PositionApproachBase::SetTargetObject(const ScriptRef& value) { targetObject = value; }

bool PositionApproachBase::Positions(Float3* from, Float3* to) const {
  return ReadScriptVector3(object, from) && ReadScriptVector3(targetObject, to);
}

bool PositionApproachBase::IsDone() {
  Float3 from;
  Float3 to;
  return Positions(&from, &to) && LengthSquared(to - from) < epsilon * epsilon;
}

bool PositionApproachBase::Step(float) { return IsDone(); }

void PositionApproachBase::MoveBy(const Float3& from, const Float3& to, float distance, float step) {
  Float3 direction{0.0f, 1.0f, 0.0f};
  if (distance >= std::sqrt(ApproachEpsilonSq)) direction = (to - from) * (1.0f / distance);
  WriteScriptVector3(object, step >= distance ? to : from + direction * step);
}

bool PositionApproach::Step(float dt) {
  Float3 from;
  Float3 to;
  if (!Positions(&from, &to)) return false;
  const float d2 = LengthSquared(to - from);
  if (d2 < epsilon * epsilon) return true;
  const float distance = std::sqrt(d2);
  const float step = std::min(speed * dt, distance);
  MoveBy(from, to, distance, step);
  // Worked out from the step, not read back from the object: distance 1, speed 3 and dt 0.25 leave
  // 0.25.
  return distance - step < epsilon;
}

bool ProportionalPositionApproach::Step(float dt) {
  Float3 from;
  Float3 to;
  if (!Positions(&from, &to)) return false;
  const float d2 = LengthSquared(to - from);
  if (d2 < epsilon * epsilon) return true;
  const float distance = std::sqrt(d2);
  const float step = LimitStep(distance * gain * dt, minSpeed, maxSpeed, dt, distance);
  MoveBy(from, to, distance, step);
  return distance - step < epsilon;
}

// ---- Rotation --------------------------------------------------------------------------

namespace {

// A direction across the axis, to measure turns about it with.
Float3 AcrossAxis(const Float3& axis) {
  const Float3 forward{0.0f, 0.0f, 1.0f};
  const Float3 side{1.0f, 0.0f, 0.0f};
  // An axis within about 26 degrees of forward (dot 0.9 or more) would hardly move forward when
  // turning it, so side serves there.
  return std::fabs(Dot(axis, forward)) < 0.9f ? forward : side;
}

constexpr float kDegrees = 57.29577951308232f;

}  // namespace

bool RotationApproach::RemainingAngle(float* degrees) const {
  Quaternion from;
  return Measure(&from, degrees);
}

bool RotationApproach::Measure(Quaternion* from, float* degrees) const {
  Float3 a;
  Float3 b;
  if (!ReadScriptOrientation(object, &a) || !ReadScriptOrientation(targetObject, &b)) return false;
  *from = Quaternion::FromEulerAngles(a);
  // Both orientations turn this same direction, and the angle between the two results, taken about
  // the axis, is the turn left.
  const Float3 across = AcrossAxis(axis);
  const Float3 now = Quaternion::RotateVector(*from, across);
  const Float3 wanted = Quaternion::RotateVector(Quaternion::FromEulerAngles(b), across);
  float angle = 0.0f;
  // Seen along the axis the two coincide: nothing left to turn.
  *degrees = SignedAngleAboutAxis(wanted, now, axis, &angle) ? angle : 0.0f;
  return true;
}

bool RotationApproach::IsDone() {
  float angle = 0.0f;
  return RemainingAngle(&angle) && std::fabs(angle) < epsilon;
}

namespace {

// Angles in degrees into [-180, 180).
float Wrap180(float degrees) {
  // fmod keeps the sign of its input, hence the correction below: -190 gives -10, then 350, and
  // 170 in the end. 180 itself becomes -180.
  float wrapped = std::fmod(degrees + 180.0f, 360.0f);
  if (wrapped < 0.0f) wrapped += 360.0f;
  return wrapped - 180.0f;
}

// About the up axis, with yaw applied last (yaw x pitch x roll), the turn
// between two orientations is their yaw difference and turning changes the
// yaw alone; a pitch near a quarter turn leaves the heading undefined and
// takes the general path.
bool UpAxis(const Float3& axis) { return axis.x == 0.0f && axis.z == 0.0f && axis.y == 1.0f; }
bool HeadingDefined(const Float3& degrees) { return std::fabs(degrees.x) < 89.9f; }

}  // namespace

bool RotationApproach::Step(float dt) {
  if (UpAxis(axis)) {
    Float3 a;
    Float3 b;
    if (!ReadScriptOrientation(object, &a) || !ReadScriptOrientation(targetObject, &b)) return false;
    if (HeadingDefined(a) && HeadingDefined(b)) {
      // Wrapping picks the shorter way round: from yaw 170 to -170 the difference of -340 becomes
      // 20.
      const float angle = Wrap180(b.y - a.y);
      const float gap = std::fabs(angle);
      if (gap < epsilon) return true;
      const float step = LimitStep(rate * gap * dt, minRate, maxRate, dt, gap);
      // Pitch and roll go back as read. The new yaw is wrapped again, so 170 plus 15 is written as
      // -175.
      WriteScriptOrientation(object, {a.x, Wrap180(a.y + Sign(angle) * step), a.z});
      return gap - step < epsilon;
    }
  }
  Quaternion from;
  float angle = 0.0f;
  if (!Measure(&from, &angle)) return false;
  const float gap = std::fabs(angle);
  if (gap < epsilon) return true;
  const float step = LimitStep(rate * gap * dt, minRate, maxRate, dt, gap);
  // The step is in degrees and is divided into radians here. The turn multiplies from the left, so
  // it is applied after the present orientation.
  const Quaternion turned = Quaternion::Multiply(Quaternion::FromAxisAngle(axis, Sign(angle) * step / kDegrees), from);
  WriteScriptOrientation(object, Quaternion::ToEulerAngles(turned));
  return gap - step < epsilon;
}

bool RotationApproach::SetAxis(const Float3& direction) {
  const float d = LengthSquared(direction);
  // The negated test refuses a NaN length too, and the old axis then stays. AcrossAxis and the
  // up-axis test need the unit length made below.
  if (!(d >= ApproachEpsilonSq)) return false;
  axis = direction * (1.0f / std::sqrt(d));
  return true;
}

// ---- Curve positions ---------------------------------------------------------------------

CurvePositionApproach::~CurvePositionApproach() { curve.Reset(); }

bool CurvePositionApproach::IsDone() {
  if (PositionApproachBase::IsDone()) return true;
  const Curve* c = nullptr;
  float first = 0.0f;
  float last = 0.0f;
  return ApproachCurveRange(curve, &c, &first, &last) && time > last - ApproachEpsilon;
}

bool CurvePositionApproach::Step(float dt) {
  const Curve* c = nullptr;
  float first = 0.0f;
  float last = 0.0f;
  Float3 from;
  Float3 to;
  if (!ApproachCurveRange(curve, &c, &first, &last) || !Positions(&from, &to)) return false;
  if (LengthSquared(to - from) < epsilon * epsilon || time > last - ApproachEpsilon) return true;
  time += dt;
  // Uses the target's present position, so a moving target bends the path while start stays fixed.
  const Float3 next = start + (to - start) * Clamp01(c->Evaluate(time));
  WriteScriptVector3(object, next);
  return LengthSquared(to - next) < epsilon * epsilon || time > last - ApproachEpsilon;
}

void CurvePositionApproach::SetObject(const ScriptRef& value) {
  if (value && value->IsDestroyed()) return;
  object = value;
  Float3 position;
  if (ReadScriptVector3(object, &position)) start = position;
  time = 0.0f;
}

void CurvePositionApproach::SetTargetObject(const ScriptRef& value) {
  Float3 now;
  Float3 before;
  const bool hadTarget = ReadScriptVector3(targetObject, &before);
  // A new target within epsilon of the old one changes nothing: the old reference stays and the
  // motion goes on without a restart.
  if (hadTarget && ReadScriptVector3(value, &now) && LengthSquared(now - before) <= epsilon * epsilon) return;
  targetObject = value;
  Float3 position;
  // Starting from where the object is now avoids a jump when the curve begins again at time zero.
  if (ReadScriptVector3(object, &position)) start = position;
  time = 0.0f;
}

}  // namespace engine
