// The direction drivers, the locomotion driver and the stall detector.
#include <cmath>

#include "anim/animation_companions.h"
#include "anim/animation_component.h"
#include "anim/animation_script_classes.h"
#include "anim/companion_constants.h"
#include "anim/parameter_handles.h"
#include "core/jobs/frame_pacing.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/events/script_events.h"
#include "script/values/script_vector.h"

namespace engine {

using namespace companion;

namespace {

const LogSite kDriverNoModel(5, "Animation", kNoModelText);
const LogSite kDriverNoInstance(5, "Animation", kNoModelInstanceText);
const LogSite kDriverNoHandles(5, "Animation", kNoHandlesText);

// A failure of a driver: from a script call the error is raised (which logs
// it); from a job only the log record is written, the script error being
// the script thread's.
void Fail(ScriptVm* vm, const LogSite& site, const char* text) {
  if (vm != nullptr) {
    RaiseScriptError(vm, text);
  } else {
    site.Log();
  }
}

// Row 1 of the world matrix, in the layout where the rows are the axes and row 3 holds the
// translation.
Float3 Up(const ModelInstance& mi) {
  const Matrix4& w = mi.WorldMatrix();
  return Float3{w.m[1][0], w.m[1][1], w.m[1][2]};
}

// The rotation taking unit a onto unit b.
Quaternion FromTo(const Float3& a, const Float3& b) {
  const float d = Dot(a, b);
  // Nearly opposite vectors give a cross product and a 1 + d that are both close to zero, so no
  // axis can be read from them. A half turn about an axis perpendicular to a does the job; y
  // stands in when a lies along x.
  if (d < -0.9999f) {
    Float3 axis = Cross(Float3{1.0f, 0.0f, 0.0f}, a);
    if (LengthSquared(axis) < kSquaredLengthEpsilon) axis = Cross(Float3{0.0f, 1.0f, 0.0f}, a);
    return Quaternion::FromAxisAngle(Normalize(axis), kHalfTurn);
  }
  const Float3 c = Cross(a, b);
  // (a x b, 1 + a.b) points along the half-angle quaternion, so normalizing is enough. Taking x
  // onto y: c = (0, 0, 1) and d = 0 give (0, 0, 0.7071, 0.7071), a quarter turn about z.
  return Quaternion::Normalize(Quaternion{c.x, c.y, c.z, 1.0f + d});
}

float WrapAngle(float angle) {
  const float span = 2.0f * kHalfTurn;
  // The result lies from -kHalfTurn up to, but not including, kHalfTurn. In half turns, 1.25 gives
  // floor(2.25 / 2) = 1 and so 1.25 - 2 = -0.75.
  return angle - std::floor((angle + kHalfTurn) / span) * span;
}

}  // namespace

FloatParameterHandle* FloatHandleOf(const ScriptRef& handle) { return FloatHandleOfObject(handle); }

// Both tests come before the first write, so a failed call leaves the handles and the look target
// as they were. The angle goes out unscaled, unlike the turn of InputDirectionDriver.
bool DirectionDriver::Drive(const ScriptRef& direction, float speed) {
  Float3 t;
  if (!ReadScriptVector3(direction, &t)) {
    RaiseScriptError(nullptr, kNoVectorText);
    return false;
  }
  ModelInstance* mi = GetModelInstance();
  if (mi == nullptr) {
    RaiseScriptError(nullptr, kNoModelText);
    return false;
  }
  float angle = 0.0f;
  if (!SignedAngleAround(mi->GetNodeDirection(), t, Up(*mi), &angle)) angle = 0.0f;
  if (FloatParameterHandle* h = FloatHandleOf(speedHandle)) h->SetValue(speed);
  if (FloatParameterHandle* h = FloatHandleOf(turnHandle)) h->SetValue(angle);
  if (AnimationComponent* c = binding.Component()) c->lookTarget = t;
  return true;
}

bool InputDirectionDriver::Drive(const ScriptRef& input, const ScriptRef& reference) {
  ModelInstance* mi = GetModelInstance();
  if (mi == nullptr) {
    RaiseScriptError(nullptr, kNoModelText);
    return false;
  }
  Float3 w = kZeroVector;
  Float3 n = kForwardAxis;
  Float3 a;
  // Input x goes to z and input y to x, on the plane y = 0. Unreadable input leaves the zero
  // vector, hence speed 0, rather than an error.
  if (ReadScriptVector3(input, &a)) w = Float3{a.y, 0.0f, a.x};
  Float3 r;
  if (ReadScriptVector3(reference, &r)) n = r;
  const Float3 forward = mi->GetNodeDirection();
  const Float3 up = Up(*mi);
  // Takes out the part of the reference along up, leaving its heading. A reference parallel to up
  // leaves almost nothing to normalize, so the forward axis is used.
  n = n - up * Dot(n, up);
  n = LengthSquared(n) >= kSquaredLengthEpsilon ? Normalize(n) : kForwardAxis;
  // Turns the input from the forward axis to the reference. A rotation keeps length, so speed
  // below is the length of the input.
  w = Quaternion::RotateVector(FromTo(kForwardAxis, n), w);
  const float speed = Length(w);
  float angle = 0.0f;
  const bool ok = SignedAngleAround(forward, w, up, &angle);
  if (!ok) angle = 0.0f;
  float turn;
  if (ok && angle <= kTurnAngleMin) {
    turn = kTurnAtMin;
  } else if (ok && angle >= kTurnAngleMax) {
    turn = 1.0f;
  } else {
    // Linear between the two limits, starting at -1 for kTurnAngleMin. A failed angle also comes
    // here, as 0.
    turn = (angle - kTurnAngleMin) * kTurnScale - 1.0f;
  }
  if (FloatParameterHandle* h = FloatHandleOf(speedHandle)) h->SetValue(speed);
  if (FloatParameterHandle* h = FloatHandleOf(turnHandle)) h->SetValue(turn);
  if (AnimationComponent* c = binding.Component()) c->lookTarget = w;
  return true;
}

LocomotionDriver::LocomotionDriver() { updater = AnimationUpdaterKind::Object; }

bool LocomotionDriver::Step(ScriptVm* vm) {
  if (binding.GetModelObject() == nullptr) {
    Fail(vm, kDriverNoModel, kNoModelText);
    return false;
  }
  ModelInstance* mi = GetModelInstance();
  if (mi == nullptr) {
    Fail(vm, kDriverNoInstance, kNoModelInstanceText);
    return false;
  }
  FloatParameterHandle* speedH = FloatHandleOf(speedHandle);
  FloatParameterHandle* headingH = FloatHandleOf(headingHandle);
  if (speedH == nullptr || headingH == nullptr) {
    Fail(vm, kDriverNoHandles, kNoHandlesText);
    return false;
  }
  const float dt = FrameDeltaTime;
  // The rate below divides by dt. On so short a step the handles keep their values and the step
  // counts as done.
  if (dt < kSmallEpsilon) return true;
  const Float3 v = mi->GetVelocity();
  float speed = Length(v);
  if (speed < minSpeed) speed = 0.0f;
  const float current = speedH->GetValue();
  // A jump faster than the limit is blended, a slower change taken as it is. From 1 to 4 in 0.02 s
  // is a rate of 150; with a limit of 100 and a blend of 0.25 the result is 0.75 x 1 + 0.25 x 4 =
  // 1.75.
  const float value = std::fabs(speed - current) / dt > speedRateLimit
                          ? (1.0f - speedBlend) * current + speedBlend * speed
                          : speed;
  speedH->SetValue(value);
  // The test is strict: at exactly minSpeed the speed is kept but the heading is 0.
  float heading = speed > minSpeed ? HeadingAngle(mi->GetNodeDirection(), v) : 0.0f;
  // Unwrapped next to the previous value, so the blend takes the short way.
  const float previous = headingH->GetValue();
  // In half turns, a previous 0.9 and a heading of -0.9 give lower = -0.1 and floor(-0.8 / 2) =
  // -1, so heading becomes 1.1: 0.2 away instead of 1.8.
  const float lower = previous - kHalfTurn;
  const float span = 2.0f * kHalfTurn;
  if (std::fabs(span) >= kSmallEpsilon) heading -= std::floor((heading - lower) / span) * span;
  // Changes below the threshold are not written. The blend may lie past the half turn, so it is
  // wrapped again: 1.1 half turns is stored as -0.9.
  if (std::fabs(heading - previous) >= headingThreshold) {
    headingH->SetValue(WrapAngle((1.0f - headingBlend) * previous + headingBlend * heading));
  }
  return true;
}

void StallDetector::SetModel(const ScriptRef& value) {
  binding.SetModel(value);
  // Measuring starts from the new model's position, not the old one's. Without a model instance
  // the last position is left alone.
  if (ModelInstance* mi = GetModelInstance()) lastPosition = mi->GetNodePosition();
}

void StallDetector::Step() {
  // The direction the detector measures along: the zero vector, so the
  // update ends at its first test and posts nothing.
  const Float3 d = kZeroVector;
  const float length = Length(d);
  if (length < kSmallEpsilon || length * length < kSquaredLengthEpsilon) return;
  ModelInstance* mi = GetModelInstance();
  if (mi == nullptr) return;
  const Float3 p = mi->GetNodePosition();
  ++sampleCount;
  displacementSum += Dot(p - lastPosition, d * (1.0f / length)) / length;
  lastPosition = p;
  if (sampleCount < kStallSamples) return;
  const bool stalled = displacementSum * kStallScale < kStallLimit;
  sampleCount = 0;
  displacementSum = 0.0f;
  if (!stalled) return;
  const uint32_t handle = GetAnimMemberHandle(0x0a854a53u, StalledMember);
  ScriptVm* vm = GetScriptVm();
  if (handle != InvalidMemberHandle && vm != nullptr) PostScriptEvent(&vm->EventQueue(), scriptBackRef, handle);
}

}  // namespace engine
