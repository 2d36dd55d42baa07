// The aim constraint and what the companions share: the natives' memory,
// the model instance of a bound model object, usable entity references.
#include <cmath>

#include "anim/animation_companions.h"
#include "anim/animation_component.h"
#include "anim/companion_constants.h"
#include "anim/parameter_handles.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "engine/memory.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/jobbindings/native_class.h"
#include "anim/animation_script_classes.h"

namespace engine {

using namespace companion;

// Marked noexcept, so when EngineAllocSecondary gives null a new expression yields null and skips
// the constructor. Whoever creates one of these objects has to test the pointer before using it.
void* AnimationNativeObject::operator new(size_t size, const std::nothrow_t&) noexcept {
  return EngineAllocSecondary(size, alignof(AnimationNativeObject));
}
// The counterpart of the operator new above: a plain delete hands the block back to the engine's
// allocator. Without this overload the global operator delete would get memory it did not
// allocate.
void AnimationNativeObject::operator delete(void* block) noexcept { EngineFree(block); }

// Gives null unless the bound object exists, has a native part and is exactly of the model object
// class. The class is compared for equality, so an object of another class is turned away even if
// it has a native part. The tests run left to right, which keeps the later calls from seeing a
// null object.
ModelInstance* AnimationNativeObject::GetModelInstance() const {
  ScriptObject* o = binding.GetModelObject();
  if (o == nullptr || !o->HasNativePart() || ScriptVm::ClassOfObject(o) != ModelObjectScriptClass().Get()) {
    return nullptr;
  }
  // The static_cast checks nothing at run time; the class comparison above is what makes it valid.
  // The native part is tested once more, so a missing one gives null and is not dereferenced.
  auto* part = static_cast<ModelObject*>(WeakHolder::NativeOf(o));
  return part != nullptr ? part->model : nullptr;
}

// Resolves the reference anew on each call and keeps no attachment between calls. False means
// either that no attachment was found, in which case out is left as it was, or that the attachment
// could not evaluate; callers must not read out then.
bool EvaluateEntityReference(const ScriptRef& entity, Matrix4* out) {
  TransformAttachment* attachment = ResolveEntityParentAttachment(&entity);
  return attachment != nullptr && attachment->Evaluate(out);
}

namespace {

// Takes the first three values of a matrix row and drops the fourth. The code below reads row 2 as
// an entity's forward axis and row 1 as its up axis.
Float3 RowOf(const Matrix4& m, int r) { return Float3{m.m[r][0], m.m[r][1], m.m[r][2]}; }

// Tests only that the reference leads to an attachment and evaluates nothing. An entity that
// passes here can still fail in EvaluateEntityReference, so OnTransformChanged checks both.
bool Usable(const ScriptRef& entity) { return ResolveEntityParentAttachment(&entity) != nullptr; }

// A reference can still hold an object that has been destroyed, so being non-null is not enough.
// The null test must come first.
bool Alive(const ScriptRef& ref) { return ref.Get() != nullptr && !ref.Get()->IsDestroyed(); }

}  // namespace

// --- Aim constraint -------------------------------------------------------------

AimConstraint::AimConstraint() {
  // The three handles get their names once, here; OnTransformChanged then passes the same handles
  // to the animation instance whenever it writes a parameter.
  yawParameter.SetName(kAimYawName);
  pitchParameter.SetName(kAimPitchName);
  targetParameter.SetName(kAimTargetName);
  // Its updater: the holder's last release leaves through it, whether the
  // constraint is registered then or not.
  updater = AnimationUpdaterKind::Aim;
}

// Clears the flag directly instead of calling SetRegistered(false), which would ask for the
// removal a second time. The binding is still needed to reach the component, and only an enabled
// constraint touches the component's flag, since SetEnabled(false) has already cleared it.
AimConstraint::~AimConstraint() {
  // The holder's release already queued the removal that frees this object.
  registered = false;
  // A component left deferring its pose to a constraint that is gone would
  // never finish a pose again.
  if (enabled) {
    if (AnimationComponent* c = binding.Component()) c->poseDeferredByConstraint = false;
  }
  baseEntity.Reset();
  targetEntity.Reset();
  supportEntity.Reset();
  aimEntity.Reset();
  scriptBackRef.Release();
  entityPart.Detach();
}

// Moves the constraint to another component. The old one must be let go before
// binding.SetComponent, because afterwards binding.Component() answers for the new one and the old
// would stay deferred. Enabled and going from A to B: A's flag goes false, B's goes true, and the
// registration stays as it is. Enabled and going from A to nothing: A's flag goes false and the
// constraint is unregistered. While disabled, only the binding changes.
void AimConstraint::SetComponent(const ScriptRef& value) {
  if (enabled) {
    if (AnimationComponent* c = binding.Component()) c->poseDeferredByConstraint = false;
  }
  binding.SetComponent(value);
  AnimationComponent* bound = binding.Component();
  if (enabled && bound != nullptr) bound->poseDeferredByConstraint = true;
  // Both setters end with the same rule: registered exactly when the constraint is enabled and a
  // component was bound at the time of the call.
  SetRegistered(enabled && bound != nullptr);
}

// Enabling without a component only records the wish: nothing is registered until SetComponent
// binds one, which then sets the component's flag and registers. Disabling clears the bound
// component's flag, so that it stops waiting for this constraint.
void AimConstraint::SetEnabled(bool on) {
  enabled = on;
  AnimationComponent* bound = binding.Component();
  if (bound != nullptr) bound->poseDeferredByConstraint = on;
  SetRegistered(on && bound != nullptr);
}

// Acts only when the state changes, so repeated calls with the same value neither add the
// constraint to the updater twice nor remove it twice. The setters rely on this and call it
// without checking first.
void AimConstraint::SetRegistered(bool on) {
  if (on && !registered) {
    AddAnimationUpdatable(AnimationUpdaterKind::Aim, this);
    registered = true;
  } else if (!on && registered) {
    RemoveAnimationUpdatable(AnimationUpdaterKind::Aim, this, nullptr);
    registered = false;
  }
}

// The same conditions as the gate of OnTransformChanged; keep the two in step. The target entity
// is left out on purpose of the test, because the update has a fallback for it. True does not
// promise that the transforms can be evaluated.
bool AimConstraint::IsReady() const {
  return binding.GetModelObject() != nullptr && binding.GetInstance() != nullptr && Usable(aimEntity) &&
         Usable(supportEntity) && Usable(baseEntity);
}

// One aiming step: gathers the transforms, writes yaw, pitch and target position to the animation
// instance, then updates the aimed latch and the component's aim direction. A direction too short
// to use skips its own outputs only, so the parameter keeps its last value. A null change is
// accepted.
void AimConstraint::OnTransformChanged(const TransformChange* change) {
  // 1. The gate.
  AnimationInstance* instance = binding.GetInstance();
  // The instance is fetched once and tested here, as every parameter write below goes through it
  // without another test.
  if (binding.GetModelObject() == nullptr || instance == nullptr || !Usable(aimEntity) || !Usable(supportEntity) ||
      !Usable(baseEntity)) {
    // Dropping the latch on each early exit means that the event is posted again once the
    // constraint can run and the aim is reached anew.
    aimed = false;
    return;
  }
  // 2. Transforms: the support is only required to evaluate.
  Matrix4 s;
  // Filled in one of two ways further down: from the target entity, or from the fallback. It is
  // not part of the evaluation that can end the update.
  Matrix4 t;
  Matrix4 b;
  Matrix4 a;
  // Evaluation stops at the first failure, which may leave the later matrices unfilled; the return
  // keeps them from being read. The parameters written by an earlier update stay in the instance.
  if (!EvaluateEntityReference(supportEntity, &s) || !EvaluateEntityReference(baseEntity, &b) ||
      !EvaluateEntityReference(aimEntity, &a)) {
    aimed = false;
    return;
  }
  // A target that is nil, destroyed or impossible to evaluate is replaced by the new world
  // transform carried by the change. Without that either, the identity matrix puts the target at
  // the world origin.
  if (!(Alive(targetEntity) && EvaluateEntityReference(targetEntity, &t))) {
    t = change != nullptr && change->newWorld != nullptr ? *change->newWorld : Matrix4::Identity();
  }
  // The base's rows 1 and 2 serve as axes for the yaw below; with scale left in, their lengths
  // would not be 1.
  b.RemoveScale();
  // 3.
  const Float3 targetPosition = t.GetTranslation();
  // The yaw direction. With useTargetForward the positions play no part and only the target's
  // facing counts. Otherwise, for a base at (1, 0, 0) and a target at (4, 0, 4), v is (3, 0, 4)
  // with a squared length of 25.
  const Float3 v = useTargetForward ? RowOf(t, 2) : targetPosition - b.GetTranslation();
  // Guards the Normalize calls on v here and in step 8 against a vector of almost no length, such
  // as a target standing on the base. The limit is compared with a squared length, so it is itself
  // a squared value.
  const bool yawUsable = LengthSquared(v) >= kSquaredLengthEpsilon;
  // 4. Yaw: the angle from the base's forward to v about its up.
  if (yawUsable) {
    // Starts at 0, so a defined value is written even if SignedAngleAround leaves it alone.
    float angle = 0.0f;
    SignedAngleAround(RowOf(b, 2), Normalize(v), RowOf(b, 1), &angle);
    instance->SetFloatParameter(&yawParameter, angle);
  }
  // 5. Pitch from the aiming entity.
  const Float3 d = targetPosition - a.GetTranslation();
  // The pitch direction runs from the aim entity to the target position even when useTargetForward
  // is set. It has its own test because the aim entity and the base can be in different places:
  // one direction may be usable while the other is not.
  const bool pitchUsable = LengthSquared(d) >= kSquaredLengthEpsilon;
  if (pitchUsable) {
    // The angle is measured from the fixed up axis, not from the base's up, so tilting the base
    // alone does not change it. It is 0 for a target straight above and grows as the target sinks,
    // so the subtraction makes the parameter larger for a higher target, with kPitchBias as its
    // value straight up.
    instance->SetFloatParameter(&pitchParameter, kPitchBias - AngleBetweenVectors(Normalize(d), kUpAxis));
  }
  // 6.
  const float position[3] = {targetPosition.x, targetPosition.y, targetPosition.z};
  // Written on each update that gets past the early exits, even when neither direction was usable.
  instance->SetVectorParameter(&targetParameter, position);
  // 7. The aimed latch.
  if (!pitchUsable) {
    // Without a usable d there is no angle to test, so the aim counts as lost.
    aimed = false;
  } else if (!(AngleBetweenVectors(Normalize(d), RowOf(a, 2)) < aimTolerance)) {
    // The comparison is strict and negated. With a tolerance of 0 even an exact angle of 0 fails,
    // since 0 < 0 is false, and an angle that is not a number also ends up as not aimed.
    aimed = false;
  } else if (!aimed) {
    // Reached only on the change from not aimed to aimed. With a tolerance of 0.1 and angles of
    // 0.3, 0.05, 0.04, 0.2 and 0.05 on successive updates, it runs on the second and the fifth;
    // the third keeps the latch without a new event.
    aimed = true;
    // Counts the times the aim was reached, and does so before the handle and the script machine
    // are checked. It can therefore be higher than the number of events posted.
    ++aimedPosts;
    ScriptObject* self = scriptBackRef.GetAs<ScriptObject>();
    // A destroyed script object is treated as none when looking for its script machine. The event
    // itself is posted with scriptBackRef, not with this pointer.
    if (self != nullptr && self->IsDestroyed()) self = nullptr;
    // The number is the class hash that the AimConstraint rows carry in anim_script_names.cpp; the
    // two must stay the same for names and bindings to agree.
    const uint32_t handle = GetAnimMemberHandle(0x2554ca8fu, AimedMember);
    ScriptVm* vm = ScriptVmOf(self);
    // Falls back to the general script machine when the object gives none.
    if (vm == nullptr) vm = GetScriptVm();
    // If the member cannot be found or there is no script machine, nothing is posted. The latch is
    // already set by then, so there is no retry until the aim has been lost and reached again.
    if (handle != InvalidMemberHandle && vm != nullptr) PostScriptEvent(&vm->EventQueue(), scriptBackRef, handle);
  }
  // 8. The horizontal aim direction for the component.
  if (yawUsable) {
    // Flattens the yaw direction onto the horizontal plane. For v = (0, 3, 4), u is (0, 0.6, 0.8)
    // and w is (0, 0, 0.8), which becomes (0, 0, 1) once normalized.
    const Float3 u = Normalize(v);
    Float3 w{u.x, 0.0f, u.z};
    // For a v that points almost straight up or down, next to nothing is left after the y part is
    // dropped. Then w is passed on unnormalized, so readers of aimDirection can meet a vector of
    // about zero length.
    if (w.x * w.x + w.z * w.z >= kSquaredLengthEpsilon) w = Normalize(w);
    if (AnimationComponent* c = binding.Component()) c->aimDirection = w;
  }
}

// The other half of poseDeferredByConstraint: a component whose flag is set leaves its pose to be
// finished through this call. The component is looked up on each call, and with none bound nothing
// happens.
void AimConstraint::RunDeferredPose() {
  if (AnimationComponent* c = binding.Component()) c->RunDeferredPose();
}

}  // namespace engine
