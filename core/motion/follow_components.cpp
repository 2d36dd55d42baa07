/*
 * Makes an entity follow other nodes from its transform updates: one component closes in on a
 * target's position and rotation, the other keeps the entity on the segment between two ends. Both
 * reduce a move to one number, the remaining distance or angle, which an optional scalar
 * controller steps towards zero; the share it covered is then applied to the real move. Without a
 * controller the whole move happens at once. Results are written to the entity and remembered for
 * the next update, and arrivals are queued as script events.
 */
#include "core/motion/follow_components.h"

#include <algorithm>
#include <cmath>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/motion/approach_controllers.h"
#include "engine/script/binding_table.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/jobbindings/approach_classes.h"

namespace engine {

namespace {

constexpr float kDegrees = 57.29577951308232f;

// Queues a call of the member on the component's own script object; nothing
// when the member is not declared or there is no VM.
void Post(const WeakRef& self, uint32_t member) {
  ScriptVm* vm = GetScriptVm();
  if (vm != nullptr && member != InvalidMemberHandle) PostScriptEvent(&vm->EventQueue(), self, member);
}

// The world matrix of a live node attachment object's valid source.
bool Evaluate(TransformAttachment* source, Matrix4* out) { return source != nullptr && source->Evaluate(out); }

// Tested per axis, so the region is a box: with close 0.1, an offset of 0.09 on all three axes
// passes although its length is about 0.156.
bool Within(const Float3& a, const Float3& b, float close) {
  return std::fabs(a.x - b.x) <= close && std::fabs(a.y - b.y) <= close && std::fabs(a.z - b.z) <= close;
}

// The closest point to p on the segment a-b.
Float3 OnSegment(const Float3& a, const Float3& b, const Float3& p) {
  const Float3 ab = b - a;
  const float length = LengthSquared(ab);
  // Coinciding ends would divide by zero below. Otherwise, for a at 0 and b at 4 on x, a point at
  // (1, 2, 0) gives 4 / 16 = 0.25 and lands on (1, 0, 0), while x = 5 is clamped to b.
  if (length < FollowEpsilon * FollowEpsilon) return a;
  return a + ab * std::clamp(Dot(p - a, ab) / length, 0.0f, 1.0f);
}

// Rotation and position of a matrix whose scale is kept aside.
Quaternion RotationOf(const Matrix4& m) { return Quaternion::FromMatrix(m); }

}  // namespace

uint32_t& FollowArrivedMember() {
  static uint32_t handle = InvalidMemberHandle;
  return handle;
}
uint32_t& RailEndAMember() {
  static uint32_t handle = InvalidMemberHandle;
  return handle;
}
uint32_t& RailEndBMember() {
  static uint32_t handle = InvalidMemberHandle;
  return handle;
}

// ---- TransformMotion ----------------------------------------------------------------

TransformMotion::~TransformMotion() { Detach(); }

// Null both for no controller and for one that is not scalar, such as a position controller; the
// step methods then make the full move and report done.
ScalarApproach* TransformMotion::ScalarOf(const ScriptRef& controller) {
  return dynamic_cast<ScalarApproach*>(ResolveApproachController(controller));
}

bool TransformMotion::StepPosition(float dt, const Float3& from, const Float3& to, Float3* offset) {
  *offset = to - from;
  ScalarApproach* controller = ScalarOf(positionController);
  if (controller == nullptr) return true;
  const float distance = Length(to - from);
  if (distance < FollowEpsilon) return true;
  // Its script may step or set it on the script thread meanwhile.
  MutexLock hold(controller->AccessLock(), "TransformMotion::StepPosition");
  // The controller's current is overwritten each update, so it measures what is left now, even if
  // the target moved. If a step takes 10 down to 8, the offset is a fifth of the way.
  controller->SetCurrent(distance);
  controller->SetTarget(0.0f);
  controller->Step(dt);
  *offset = (to - from) * ((distance - controller->GetCurrent()) / distance);
  return controller->IsDone();
}

bool TransformMotion::StepRotation(float dt, const Quaternion& from, const Quaternion& to, Quaternion* out) {
  *out = to;
  ScalarApproach* controller = ScalarOf(rotationController);
  if (controller == nullptr) return true;
  // The absolute value is taken because q and -q are the same rotation, and the cap stops rounding
  // from pushing acos out of its domain. A dot of 0.7071 gives 90 degrees.
  const float dot = std::min(1.0f, std::fabs(Quaternion::Dot(Quaternion::Normalize(from), Quaternion::Normalize(to))));
  const float angle = 2.0f * std::acos(dot) * kDegrees;
  if (angle < FollowEpsilon) return true;
  MutexLock hold(controller->AccessLock(), "TransformMotion::StepRotation");
  controller->SetCurrent(angle);
  controller->SetTarget(0.0f);
  controller->Step(dt);
  *out = Quaternion::Slerp(from, to, std::clamp((angle - controller->GetCurrent()) / angle, 0.0f, 1.0f));
  return controller->IsDone();
}

// ---- FollowTarget -------------------------------------------------------------------

FollowTarget::~FollowTarget() {
  target.Reset();
  weakSelf.Release();
}

void FollowTarget::SetTarget(const ScriptRef& node, bool attach) {
  // Stays set through updates that return early, for instance while the target cannot be
  // evaluated, so the first effective update still starts afresh and attaches if asked.
  pending = 1;
  attachOnStart = attach ? 1 : 0;
  AssignRef(target, node);
  done = 0;
}

void FollowTarget::ClearTarget() {
  AssignRef(target, ScriptRef());
  // Stops the updates without posting the arrival event.
  done = 1;
}

void FollowTarget::OnTransformChanged(const TransformChange* change) {
  Entity* entity = GetEntity();
  if (done || entity == nullptr || change == nullptr || change->newWorld == nullptr) return;
  const float dt = entity->GetUpdateDeltaTime();
  // Written as a negation so that a NaN time step is rejected along with zero.
  if (!(dt > FollowEpsilon)) return;
  UpdateLock hold(*this);
  TransformAttachment* source = ValidSource(target);
  Matrix4 targetWorld;
  if (!Evaluate(source, &targetWorld)) return;

  Matrix4 start = entity->WorldMatrix();
  if (useGivenTransform) start = pending ? *change->newWorld : startTransform;
  if (pending && attachOnStart) {
    Matrix4 inverse;
    // start * inverse is the local matrix that, multiplied by the target's world, gives start
    // back, so attaching does not make the entity jump. A matrix that cannot be inverted skips the
    // attachment, and it is not retried since pending is cleared next.
    if (Matrix4::AffineInverse(&inverse, targetWorld)) entity->AttachWithLocal(source, start * inverse);
  }
  pending = 0;

  Float3 offset;
  const bool positionDone = StepPosition(dt, start.GetTranslation(), targetWorld.GetTranslation(), &offset);
  Quaternion rotation;
  const bool rotationDone = StepRotation(dt, RotationOf(start), RotationOf(targetWorld), &rotation);
  const Matrix4 next = Matrix4::FromQuaternionTranslation(rotation, start.GetTranslation() + offset);
  startTransform = next;
  entity->SetWorldMatrix(next);

  // Both parts must finish in the same update. While keepFollowing is set, the component stays
  // active and posts no arrival.
  if (positionDone && rotationDone && !keepFollowing) {
    done = 1;
    Post(weakSelf, FollowArrivedMember());
  }
}

// ---- RailConstraint -----------------------------------------------------------------

RailConstraint::~RailConstraint() {
  carrier.Reset();
  endB.Reset();
  endA.Reset();
  weakSelf.Release();
}

void RailConstraint::OnDetach(Entity* entity) {
  TransformMotion::OnDetach(entity);
  // Forgetting these keeps a later attachment from resuming at an old matrix or applying carrier
  // movement that happened in between.
  state = None;
  haveLastWorld_ = false;
  haveCarrierPosition_ = false;
}

void RailConstraint::OnTransformChanged(const TransformChange* change) {
  Entity* entity = GetEntity();
  if (entity == nullptr || change == nullptr || change->newWorld == nullptr) return;
  UpdateLock hold(*this);
  Matrix4 a;
  Matrix4 b;
  if (!Evaluate(ValidSource(endA), &a) || !Evaluate(ValidSource(endB), &b)) return;
  const Float3 endPointA = a.GetTranslation();
  const Float3 endPointB = b.GetTranslation();
  // The entity's world as this component left it last time (a root's world
  // matrix is already the new one when the update runs).
  const Matrix4 previous = haveLastWorld_ ? lastWorld_ : *change->oldWorld;
  Float3 before = previous.GetTranslation();
  Float3 wanted = change->newWorld->GetTranslation();

  Matrix4 carried;
  if (Evaluate(ValidSource(carrier), &carried)) {
    const Float3 now = carried.GetTranslation();
    // The first sighting of a carrier counts as no movement. Later, a carrier shift of 2 moves
    // both points by 2, so the controller is not asked to ease the carrier's own motion.
    const Float3 moved = haveCarrierPosition_ ? now - carrierPosition_ : Float3{};
    before += moved;
    wanted += moved;
    carrierPosition_ = now;
    haveCarrierPosition_ = true;
  } else {
    haveCarrierPosition_ = false;
  }

  // The start is projected as well, because the ends may have moved since the last update.
  const Float3 from = OnSegment(endPointA, endPointB, before);
  const Float3 to = OnSegment(endPointA, endPointB, wanted);
  Float3 offset;
  StepPosition(entity->GetUpdateDeltaTime(), from, to, &offset);
  const Float3 reached = from + offset;

  int32_t now = None;
  // End A is tested first and wins when the ends are so close that both match.
  if (Within(reached, endPointA, RailClose)) {
    now = AtEndA;
  } else if (Within(reached, endPointB, RailClose)) {
    now = AtEndB;
  }
  // Posts on entering an end only; staying there or leaving is silent.
  if (now != state && now != None) Post(weakSelf, now == AtEndA ? RailEndAMember() : RailEndBMember());
  state = now;

  // Only the translation is replaced, so orientation and scale come from the previous matrix, not
  // from newWorld.
  Matrix4 next = previous;
  next.SetTranslation(reached);
  lastWorld_ = next;
  haveLastWorld_ = true;
  entity->SetWorldMatrix(next);
}

}  // namespace engine
