#include "core/entity/motion_component.h"

#include <algorithm>
#include <cmath>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/entity/update_timer.h"
#include "engine/math.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/shared/vector_ops.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

// The vector of a usable boxed vector. Scripts write the components
// freely; one that is not finite would make the entity's matrix no number at
// all, so such a vector counts as not set.
bool ReadVector(const ScriptRef& ref, Float3* out) { return ref && !ref->IsDestroyed() && ReadFiniteScriptVector3(ref, out); }

// An integrated velocity goes back into the script's vector only while it
// is a number: a growing damping or acceleration can overflow it, and the
// vector then keeps its last finite value.
void WriteFiniteVector(const ScriptRef& ref, const Float3& v) {
  if (IsFinite(v)) WriteScriptVector3(ref, v);
}

Float3 Times(const Float3& a, const Float3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

Float3 Forward(const Matrix4& m) { return {m.m[2][0], m.m[2][1], m.m[2][2]}; }

}  // namespace

uint32_t& MotionAlertMember() {
  static uint32_t handle = InvalidMemberHandle;
  return handle;
}

MotionComponent::~MotionComponent() { Detach(); }

void MotionComponent::OnTransformChanged(const TransformChange* change) {
  Entity* entity = GetEntity();
  if (entity == nullptr || change == nullptr || change->newWorld == nullptr) return;
  const float dt = entity->GetUpdateDeltaTime();
  if (dt < UpdatePeriodThreshold) return;
  UpdateLock hold(*this);

  Matrix4 m = *change->newWorld;
  Float3 rate{};
  bool changed = false;

  // Turning toward a target; the node first, then the direction, then the
  // spin. A node whose source is not available stops all turning.
  bool haveTarget = false;
  bool turning = true;
  Float3 d{};
  if (Usable(targetNode)) {
    TransformAttachment* source = ValidSource(targetNode);
    Matrix4 node;
    if (source != nullptr && source->Evaluate(&node)) {
      d = node.GetTranslation() - m.GetTranslation();
      haveTarget = true;
    } else {
      turning = false;
    }
  } else if (ReadVector(targetDirection, &d)) {
    haveTarget = true;
  }
  Float3 spin;
  if (haveTarget) {
    const float angle = HeadingAngle(Forward(m), d);
    if (std::fabs(angle) > turnThreshold) {
      const float excess = (std::fabs(angle) - turnThreshold) * Sign(angle);
      const float turn = std::min(std::fabs(excess), dt * maxTurnRate) * Sign(excess);
      m.RotateY(turn, MatrixOrder::Local);
      rate.y = turn / dt;
      changed = true;
      if (alertAngle > 0.0f && std::fabs(angle) > alertAngle) {
        Float3 direction = d;
        ScriptVm* vm = GetScriptVm();
        if (NormalizeVector3(&direction) && vm != nullptr && MotionAlertMember() != InvalidMemberHandle) {
          PostScriptEventVectorFloat(&vm->EventQueue(), scriptObject, MotionAlertMember(), direction, angle);
        }
      }
    }
  } else if (turning && ReadVector(angularVelocity, &spin)) {
    m.MultiplyInPlace(Matrix4::FromAngles(spin * dt), MatrixOrder::Local);
    rate = spin;
    changed = true;
    Float3 a;
    if (ReadVector(angularAcceleration, &a)) spin += a * dt;
    Float3 damp;
    if (ReadVector(angularDamping, &damp)) spin -= Times(spin, damp) * dt;
    WriteFiniteVector(angularVelocity, spin);
  }

  Float3 v;
  if (ReadVector(velocity, &v)) {
    Float3 a;
    if (ReadVector(acceleration, &a)) v += a * dt;
    m.Translate(v * dt, worldSpaceVelocity != 0 ? MatrixOrder::World : MatrixOrder::Local);
    changed = true;
    Float3 damp;
    if (ReadVector(damping, &damp)) v -= Times(v, damp) * dt;
    WriteFiniteVector(velocity, v);
  }

  if (Usable(turnOutput)) WriteScriptVector3(turnOutput, rate);
  // Finite inputs can still overflow (a speed near the float's range): the
  // entity then stays where it was instead of taking no position at all.
  if (changed && IsFiniteMatrix(m)) entity->SetWorldMatrix(m);
}

}  // namespace engine
