/*
 * Drives capsule-shaped character bodies through the physics world. An entity's move, or an
 * explicit velocity, becomes a wanted displacement; support under the body is then classified and
 * the displacement corrected for walls, slopes and gaps. Before the physics step, PreStep divides
 * that displacement by the step time, adds the gravity-driven velocity and hands the sum to the
 * body. Entity moves and the controller job share one frame time, while PreStep receives its own.
 * Module registration has to come before controllers are constructed, because they join the job
 * only if it exists.
 */
#include "physics/character_controller.h"
#include "physics/physics_object_jobs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/entity/entity.h"
#include "engine/log.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_pacing.h"
#include "engine/script/script_environment.h"
#include "physics/body_binding.h"
#include "physics/physics_module.h"
#include "physics/physics_script_classes.h"
#include "physics/collision_layers.h"
#include "physics/physics_settings.h"
#include "physics/physics_support.h"
#include "physics/physics_runtime.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/events/script_events.h"
#include "script/values/script_vector.h"
#include "engine/script/values/script_object.h"

namespace engine {

namespace {

// The process-wide controller defaults (body parameters and the two slope
// values in degrees, stored times the conversion factors).
struct TuningRecord {
  float bodyParams[8] = {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float supportSlope = 50.0f;
  float slideSlope = 70.0f;
  float supportFactor = 1.0f;
  float slideFactor = 1.0f;
};

const TuningRecord& Tuning() {
  static const TuningRecord record;
  return record;
}

// Controllers that currently have a body, not owned here. PreStepAllControllers walks this vector
// directly, so nothing called from PreStep may attach or detach a controller.
std::vector<CharacterControllerComponent*> g_attached;
// Overrides the script VM's own event queue while not null.
platform::DeferredCallQueue* g_queue = nullptr;
// Handles in the same order as the hash arrays in MemberHandle and SetControllerMemberHandles; the
// index is the only link between them, so the three lists must change together.
uint32_t g_members[5] = {LeaveGroundMember, LandMember, GroundStateMember, ImpactMember, ContactEndMember};
ObjectListJob* g_system = nullptr;
EntityWorld* g_physicsEntityWorld = nullptr;
// Read by OnEntityMoved and by the controller job.
float g_frameTime = 1.0f / 60.0f;
const Float3 Up{0, 1, 0};

// Translates a member hash to the handle stored at the same index. A hash outside the list comes
// back unchanged.
uint32_t MemberHandle(uint32_t hash) {
  const uint32_t hashes[5] = {LeaveGroundMember, LandMember, GroundStateMember, ImpactMember, ContactEndMember};
  for (int i = 0; i < 5; ++i) {
    if (hashes[i] == hash) return g_members[i];
  }
  return hash;
}

platform::DeferredCallQueue* EventQueue() {
  if (g_queue != nullptr) return g_queue;
  ScriptVm* vm = GetScriptVm();
  return vm != nullptr ? &vm->EventQueue() : nullptr;
}

Vector4 V4(const Float3& f) { return {f.x, f.y, f.z, 0}; }
Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }

// Null for an expired reference and also for an object that still exists but is already destroyed
// on the script side.
ScriptObject* Self(const WeakRef& ref) {
  auto* object = ref.GetAs<ScriptObject>();
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

void Post(const WeakRef& self, uint32_t member) {
  if (auto* q = EventQueue()) PostScriptEvent(q, Self(self), MemberHandle(member));
}

// Positive degrees turn +Z towards +X: (0,0,1) turned by 90 gives (1,0,0). SignedAngleAboutUp uses
// the same sign, so its result can be fed in here.
Float3 RotateAboutUp(const Float3& v, float degrees) {
  const float r = degrees * kDegreesToRadians;
  const float c = std::cos(r), s = std::sin(r);
  return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

// Looks at the horizontal parts only. From (0,0,1) to (1,0,0) the cross term is 1 and the dot term
// 0, which gives +90. The inputs need no normalising, since atan2 uses only the ratio and the
// signs.
float SignedAngleAboutUp(const Float3& from, const Float3& to) {
  const float cross = from.z * to.x - from.x * to.z;
  const float dot = from.x * to.x + from.z * to.z;
  return std::atan2(cross, dot) * kRadiansToDegrees;
}

void RunControllerStep(void* object) {
  static_cast<CharacterControllerComponent*>(object)->StepWithVelocity(g_frameTime);
}

// The controllers' velocity steps run after the entity worlds (entities
// have moved) and before both steps: with a secondary world the
// animation's pre-step hook runs in the secondary step, and it comes after
// the controllers' work of the frame as it does in the primary step.
class ControllerSystemJob final : public PhysicsMemberFormJob {
 public:
  ControllerSystemJob() : PhysicsMemberFormJob({&RunControllerStep, 0}) {}
  void PrepareFrame() override {
    g_frameTime = FrameDeltaTime;
    ObjectListJob::PrepareFrame();
  }
  void AddFrameDependencies() override {
    if (EntityWorldsEndNode != nullptr) DependOn(EntityWorldsEndNode);
    if (JobNode* step = PhysicsModule::GetStepNode()) AddDependent(step);
    if (JobNode* secondary = PhysicsModule::GetSecondaryStepNode()) AddDependent(secondary);
  }
};

}  // namespace

void SetControllerEventQueue(platform::DeferredCallQueue* queue) { g_queue = queue; }

bool DeliverContactToScript(platform::DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, const Float3& a,
                            const Float3& b, float value, ScriptObject* object) {
  if (queue == nullptr) return false;
  return PostScriptEventVector2FloatObject(queue, target, handle, a, b, value, object);
}
// Null restores the defaults, where each member's handle is its own hash.
void SetControllerMemberHandles(const uint32_t handles[5]) {
  for (int i = 0; i < 5; ++i) g_members[i] = handles != nullptr ? handles[i] : 0;
  if (handles == nullptr) {
    const uint32_t hashes[5] = {LeaveGroundMember, LandMember, GroundStateMember, ImpactMember, ContactEndMember};
    for (int i = 0; i < 5; ++i) g_members[i] = hashes[i];
  }
}

int32_t AttachedControllerCount() { return static_cast<int32_t>(g_attached.size()); }
// The index must lie below AttachedControllerCount(). Detaching a controller shifts the ones
// behind it, so an index does not identify a controller for long.
CharacterControllerComponent* AttachedController(int32_t index) { return g_attached[static_cast<size_t>(index)]; }
ObjectListJob* GetControllerSystem() { return g_system; }
void SetControllerFrameTime(float dt) { g_frameTime = dt; }

void PreStepAllControllers(float dt) {
  for (CharacterControllerComponent* c : g_attached) c->PreStep(dt);
}

bool RegisterCharacterControllerModule() {
  g_physicsEntityWorld = FindWorldByName(InternedString::FromCString(PhysicsEntityWorldName));
  // A repeated registration keeps the existing job, and with it the controllers already added.
  if (g_system == nullptr) g_system = new ControllerSystemJob();
  SetPhysicsPreStepCallback(&PreStepAllControllers);
  RegisterCharacterControllerClass(GetScriptEnvironment());
  return true;
}

// Clearing g_system after the delete matters: controllers destroyed later test it before removing
// themselves from the job.
void UnregisterCharacterControllerModule() {
  ReleaseCharacterControllerClass(GetScriptEnvironment());
  g_physicsEntityWorld = nullptr;
  SetPhysicsPreStepCallback(nullptr);
  delete g_system;
  g_system = nullptr;
}

// ---------------------------------------------------------------------------

uint32_t PackDebugColour(const ScriptRef& colour) {
  float rgba[4];
  if (!ReadScriptColour(colour, rgba)) return 0xffffffffu;
  return PackColour(rgba);
}

CharacterControllerComponent::CharacterControllerComponent() : EntityComponent(ComponentOrder) {
  const TuningRecord& t = Tuning();
  std::copy(t.bodyParams, t.bodyParams + 8, bodyParams);
  // The limits are kept in degrees; SlopeAngleFactor is applied where an angle is handed to the
  // body or to a cosine.
  supportSlopeLimit = t.supportSlope * t.supportFactor;
  slideSlopeLimit = t.slideSlope * t.slideFactor;
  if (g_system != nullptr) g_system->Add(this);
}

// The world link is removed while entity_ can still be reached, ahead of the base class's detach.
// The unqualified Detach tears down the physics body; the qualified one is the base class's and
// does not replace it.
CharacterControllerComponent::~CharacterControllerComponent() {
  WeakRefBlock::DetachTarget(&weakBlock_);
  delete smoothing;
  smoothing = nullptr;
  if (entity_ != nullptr) entity_->RemoveComponent(&worldLink);
  if (g_system != nullptr) g_system->Remove(this);
  Detach();
  EntityComponent::Detach();
}

void CharacterControllerComponent::SetScriptSelf(ScriptObject* self) { scriptSelf.Assign(self); }

// An ordinary transform change is followed by moving the body, so collisions can hold it back.
// OnMoved instead passes true and places the body at the new matrix.
void CharacterControllerComponent::OnTransformChanged(const TransformChange* change) {
  if (change != nullptr && change->newWorld != nullptr) OnEntityMoved(*change->newWorld, false);
}

void CharacterControllerComponent::OnMoved(const Matrix4* newWorld, uint8_t, const Matrix4*) {
  if (newWorld != nullptr) OnEntityMoved(*newWorld, true);
}

// Without a physics entity world, or with keepOwnWorld set, the entity stays in its world and the
// world link is not added. The smoothing state is created only when a curve is already set, and it
// lives until the destructor, across detaches.
void CharacterControllerComponent::OnAttach(Entity* entity) {
  Register();
  if (keepOwnWorld == 0 && g_physicsEntityWorld != nullptr && entity != nullptr) {
    entity->SetWorld(g_physicsEntityWorld, true);
    entity->AddComponent(&worldLink, 0);
  }
  if (smoothing == nullptr && smoothingCurve != nullptr) smoothing = new ControllerSmoothing();
}

void CharacterControllerComponent::OnDetach(Entity* entity) {
  Unregister();
  if (entity != nullptr) entity->RemoveComponent(&worldLink);
}

bool CharacterControllerComponent::SetContactGroup(int32_t group) {
  BodyEventHub* hub = body != nullptr ? BodyEventHub::ForBody(body) : nullptr;
  if (hub == nullptr) {
    RaiseScriptError(nullptr, "the character controller has no body");
    return false;
  }
  hub->contactGroup = group;
  return true;
}

bool CharacterControllerComponent::SetContactScaling(int32_t group, float selfScale, float otherScale) {
  BodyEventHub* hub = body != nullptr ? BodyEventHub::ForBody(body) : nullptr;
  if (hub == nullptr) {
    RaiseScriptError(nullptr, "the character controller has no body");
    return false;
  }
  hub->scaling.Set(group, selfScale, otherScale);
  return true;
}

// On false, out is left untouched.
bool CharacterControllerComponent::GetGroundNormal(Float3* out) const {
  if (body == nullptr || groundState == GroundNone) return false;
  *out = groundNormal;
  return true;
}

// The choice is stored even without a body, and Attach applies it then. It also decides whether
// ApplyContactVelocity lifts the body out of an overlap.
void CharacterControllerComponent::SetDebrisQuality(bool debris) {
  debrisQuality = debris ? 1 : 0;
  if (body != nullptr) body->qualityClass = debris ? 2 : 8;
}

void CharacterControllerComponent::SetLiveBodyValue(float value) {
  liveBodyValue = value;
  // The body moves no faster than its encoded limit.
  if (body != nullptr) body->linearLimitCode = phx::EncodeVelocityLimit(value);
}

// A crouch radius of zero or less means the standing radius, the same rule Attach uses to build
// the crouching shape.
float CharacterControllerComponent::CurrentRadius() const {
  return crouched != 0 && crouchRadius > 0 ? crouchRadius : radius;
}

Float3 CharacterControllerComponent::GetPosition() const {
  return body != nullptr ? F3(body->GetTransform().position) : Float3{};
}

void CharacterControllerComponent::Attach(ControllerModel* m) {
  // A second attach would leave the old body in the world and the
  // controller listed twice.
  Detach();
  model = m;
  const float r = radius;
  // The segment runs between the centres of the two end spheres, so the body's position is at the
  // feet. Height 1.8 and radius 0.3 give a segment from 0.3 to 1.5 and a capsule from 0 to 1.8.
  // For a height too small for the radius, max keeps a segment of MinimumCapsuleLength, and the
  // capsule is then taller than asked.
  auto* standing = new phx::CapsuleShape({0, r, 0, 0}, {0, std::max(standingHeight - r, r + MinimumCapsuleLength), 0, 0}, r);
  const float cr = crouchRadius > 0 ? crouchRadius : radius;
  // Only the horizontal part of the offset is used, so the feet stay at the same height when the
  // shape changes.
  Vector4 shift = hasCrouchOffset ? Vector4{crouchOffset.x, 0, crouchOffset.z, 0} : Vector4{};
  auto* crouching = new phx::CapsuleShape(Vector4{0, cr, 0, 0} + shift,
                                          Vector4{0, std::max(crouchingHeight - cr, cr + MinimumCapsuleLength), 0, 0} + shift, cr);
  standingShape = standing;
  crouchingShape = crouching;
  phx::CharacterDesc desc;
  desc.shape = standing;
  desc.position = V4(m != nullptr ? m->position : Float3{});
  desc.maxSupportSlope = supportSlopeLimit * SlopeAngleFactor;
  desc.maxSlideSlope = slideSlopeLimit * SlopeAngleFactor;
  desc.stepHeight = stepHeight;
  desc.colour = PackDebugColour(debugColour);
  for (int i = 0; i < 8; ++i) desc.params[i] = bodyParams[i];
  body = new phx::CharacterBody(desc);
  // Must be read before ApplyCollisionLayer can overwrite the word; it is what an empty layer name
  // restores later.
  ownFilterWord = body->filterWord;
  if (BodyEventHub* hub = BodyEventHub::ForBody(body)) {
    hub->SetOwnerObject(m != nullptr ? m->owner : nullptr);
    hub->contacts.Add(this);
  }
  body->qualityClass = debrisQuality != 0 ? 2 : 8;
  body->linearLimitCode = phx::EncodeVelocityLimit(liveBodyValue);
  // The layer is set before the body enters the world, so the body is not added under its default
  // filter word first.
  if (!collisionLayer.Empty()) ApplyCollisionLayer();
  if (phx::World* world = GetPhysicsRuntime().primaryWorld) world->AddBody(body, 1);
  bodyListener = new ControllerBodyListener();
  body->AddContactListener(bodyListener);
  g_attached.push_back(this);
}

// Does nothing without a body, so Attach and the destructor can call it at any time. The world
// lets go of the body before the controller drops its own reference, which keeps the pointer valid
// for the calls in between.
void CharacterControllerComponent::Detach() {
  if (body == nullptr) return;
  auto it = std::find(g_attached.begin(), g_attached.end(), this);
  if (it != g_attached.end()) g_attached.erase(it);
  if (BodyEventHub* hub = BodyEventHub::Find(body)) hub->contacts.Remove(this);
  if (bodyListener != nullptr) {
    body->RemoveContactListener(bodyListener);
    CompactContactListeners(body->ContactListeners());
    bodyListener->RemoveReference();
    bodyListener = nullptr;
  }
  if (phx::World* world = body->GetWorld()) world->RemoveBody(body);
  standingShape->RemoveReference();
  crouchingShape->RemoveReference();
  body->RemoveReference();
  standingShape = crouchingShape = nullptr;
  body = nullptr;
}

void CharacterControllerComponent::ApplyCollisionLayer() {
  // During pass-through PreStep has put the body in another layer. The name is still stored by
  // SetCollisionLayer, and PreStep calls this method again when pass-through ends.
  if (body == nullptr || passThrough != 0) return;
  // No layer name is the body's own word, not the default layer that the
  // table gives an empty name.
  if (!collisionLayer.Empty()) {
    PhysicsBodyDrive::SetBodyLayer(CollisionLayerTable::IndexOf(collisionLayer.View()), body);
    return;
  }
  body->filterWord = ownFilterWord;
  // The word was written directly, so the world has to be told to filter this body's pairs again.
  if (phx::World* world = body->GetWorld()) world->UpdateCollisionFilter(body);
}

void CharacterControllerComponent::SetCollisionLayer(std::string_view name) {
  collisionLayer.Assign(name);
  ApplyCollisionLayer();
}

void CharacterControllerComponent::SetCrouched(bool value) {
  // Ignored without a body, so the flag does not drift from the shape the body really uses.
  if (body == nullptr || (crouched != 0) == value) return;
  crouched = value ? 1 : 0;
  body->SetShape(value ? crouchingShape : standingShape);
}

// Null returns to following the entity. While a velocity is set, OnEntityMoved leaves the
// displacement alone and StepWithVelocity fills it, so the two sources do not overwrite each
// other.
void CharacterControllerComponent::SetExplicitVelocity(const Float3* v) {
  if (v == nullptr) {
    explicitVelocityMode = 0;
    return;
  }
  explicitVelocity = *v;
  explicitVelocityMode = 1;
}

// Near-zero gravity also drops the fall speed gathered so far. The same threshold switches off the
// ground probe, the wall correction and the projection onto the ground.
void CharacterControllerComponent::SetFallGravity(float gravity) {
  fallGravity = gravity;
  if (std::fabs(gravity) < ControllerStepEpsilon) velocity = {};
}

void CharacterControllerComponent::SetPendingTransform(const Matrix4& m) {
  pendingTransform = m;
  pendingTransformSet = 1;
}

void CharacterControllerComponent::SetMoveEnabled(bool move, bool gravity) {
  // When movement is switched off but gravity stays on, the body carries on with the model's last
  // velocity instead of stopping dead. This happens only on the change from enabled, so a repeated
  // call does not reload the velocity.
  if (moveEnabled != 0 && !move && gravity) {
    velocity = model != nullptr && model->alive ? model->velocity : Float3{};
  }
  moveEnabled = move ? 1 : 0;
  gravityEnabled = gravity ? 1 : 0;
  if (!gravity) velocity = {};
  if (!move) displacement = {};
}

void CharacterControllerComponent::Teleport(const Matrix4& matrix) {
  // Forgetting both heights makes the next SmoothHeight take the new height as it is, rather than
  // easing over the jump.
  if (smoothing != nullptr) smoothing->hasBodyY = smoothing->hasOutputY = 0;
  if (body != nullptr) {
    // Tilt removed, yaw kept: the shortest rotation taking the Y row onto up.
    Matrix4 m = matrix;
    m.RemoveScale();
    const Float3 y{m.m[1][0], m.m[1][1], m.m[1][2]};
    const Float3 axis = Cross(y, Up);
    // The cross product's length is the sine of the tilt and the dot product its cosine: a Y row
    // tilted by 30 degrees gives 0.5 and 0.866, and atan2 returns 30 degrees in radians. Below
    // 1e-6 the axis has no usable direction, so the rotation is left as it is.
    const float s = Length(axis);
    Quaternion q = Quaternion::FromMatrix(m);
    if (s > 1e-6f) {
      const float angle = std::atan2(s, Dot(y, Up));
      q = Quaternion::Normalize(Quaternion::Multiply(Quaternion::FromAxisAngle(axis, angle), q));
    }
    phx::Transform t;
    t.rotation = q;
    t.position = V4(matrix.GetTranslation());
    body->SetTransform(t);
  }
  // A transform requested earlier would otherwise replace this placement in the next PreStep.
  pendingTransformSet = 0;
}

// Turns the entity's new matrix into motion for the body. In the ordinary case the entity is then
// put back at the body's position: the place it asked for survives only as the displacement, and
// the entity moves on as far as the body really gets.
void CharacterControllerComponent::OnEntityMoved(const Matrix4& newWorld, bool teleport) {
  if (body == nullptr || model == nullptr || !model->alive) return;
  const float dt = g_frameTime;
  // PreStep divides the displacement by a step time, so with no time passing there is no motion to
  // ask for.
  if (dt < ControllerStepEpsilon) {
    displacement = {};
    return;
  }
  model->outsidePhysicsWorld = entity_ == nullptr || entity_->GetWorld() != g_physicsEntityWorld ? 1 : 0;
  if (teleport) {
    SetPendingTransform(newWorld);
    return;
  }
  // A move beyond the teleport distance is not forwarded: the body is about
  // to be placed where the entity now is, and putting the entity back to
  // the body's old place would undo the teleport it asked for.
  if (explicitVelocityMode == 0) {
    if (!FollowTarget(newWorld)) return;
    Classify(dt);
  }
  // Rotation and scale come from the new matrix; only the translation is replaced by the body's
  // position.
  Matrix4 record = newWorld;
  worldLink.ApplyControllerPosition(&record, false);
  if (smoothing != nullptr) SmoothHeight(record, dt);
}

void ControllerWorldLink::ApplyControllerPosition(Matrix4* record, bool skip) const {
  // With an inactive body the entity keeps the matrix it was given.
  if (skip || owner == nullptr || owner->body == nullptr || !owner->body->IsActive()) return;
  Entity* entity = owner->GetEntity();
  if (entity == nullptr) return;
  record->SetTranslation(owner->GetPosition());
  entity->SetWorldMatrix(*record);
}

// Sorts a move by its distance from the body. With a teleport distance of 2 and a pass-through
// distance of 1, a move of 3 places the body there and answers false, 1.5 moves it with collisions
// off for the next step, and 0.5 is an ordinary move. Distances are compared squared, which spares
// the square root.
bool CharacterControllerComponent::FollowTarget(const Matrix4& newWorld) {
  if (moveEnabled == 0) {
    displacement = {};
    return true;
  }
  const Float3 d = newWorld.GetTranslation() - GetPosition();
  if (LengthSquared(d) > teleportDistance * teleportDistance) {
    SetPendingTransform(newWorld);
    displacement = {};
    velocity = {};
    return false;
  }
  if (LengthSquared(d) > passThroughDistance * passThroughDistance) passThrough = 1;
  displacement = d;
  return true;
}

Matrix4 CharacterControllerComponent::GetTransform() const {
  if (body != nullptr) return phx::TransformToMatrix4(body->GetTransform());
  return entity_ != nullptr ? entity_->WorldMatrix() : Matrix4();
}

// Eases the entity's height towards the body's. The matrix is a copy, and the entity is written
// only when smoothing is on and an earlier output height exists; otherwise the height is just
// recorded as the starting point for the next call.
void CharacterControllerComponent::SmoothHeight(Matrix4 matrix, float dt) {
  ControllerSmoothing& s = *smoothing;
  const float by = GetPosition().y;
  float delta = 0;
  if (s.hasBodyY != 0) {
    delta = by - s.lastBodyY;
  } else {
    s.hasBodyY = 1;
  }
  s.lastBodyY = by;
  float y = matrix.m[3][1];
  if (s.hasOutputY != 0 && smoothingEnabled != 0) {
    const float diff = y - s.lastOutputY;
    const float e = std::fabs(diff);
    if (e < ControllerStepEpsilon) return;
    // For a gap beyond the allowed jump the output moves by the body's own height change, ignoring
    // tiny ones. For a smaller gap the curve supplies a speed: 2 units per second over 1/60 second
    // is a step of 0.033 towards the target.
    if (e > smoothingMaxJump + ControllerStepEpsilon) {
      if (std::fabs(delta) <= ControllerStepEpsilon) delta = 0;
    } else if (smoothingCurve != nullptr) {
      const float sign = diff > 0 ? 1.0f : (diff < 0 ? -1.0f : 0.0f);
      delta = smoothingCurve->Speed(e, s.lastOutputY, delta) * sign * dt;
    }
    // Takes the remaining gap when the step would reach or pass it, so the output lands on the
    // target and does not swing around it. With 0.02 left and a step of 0.033, it moves 0.02.
    y = s.lastOutputY + (e <= std::fabs(delta) ? diff : delta);
    matrix.m[3][1] = y;
    if (entity_ != nullptr) entity_->SetWorldMatrix(matrix);
  }
  s.lastOutputY = y;
  s.hasOutputY = 1;
}

void CharacterControllerComponent::StepWithVelocity(float dt) {
  if (body == nullptr) return;
  if (dt < ControllerStepEpsilon) {
    displacement = {};
    return;
  }
  // When following the entity, OnEntityMoved has already classified this move; doing it here as
  // well would count the air time twice.
  if (explicitVelocityMode == 0) return;
  displacement = moveEnabled != 0 ? explicitVelocity * dt : Float3{};
  Classify(dt);
}

// The order matters: UpdateGroundState fills info and groundNormal, SetStateFromSupport needs both
// to choose the movement state, and ApplyContactVelocity acts on that state.
void CharacterControllerComponent::Classify(float dt) {
  phx::SupportInfo info;
  UpdateGroundState(&info, dt);
  SetStateFromSupport(info);
  ApplyContactVelocity(info);
}

int32_t CharacterControllerComponent::SweepSupport(phx::SupportInfo* info, float dt) {
  *info = phx::SupportInfo{};
  std::vector<phx::SupportContact> contacts;
  info->supportState = body->CheckSupport(std::max(dt, ControllerStepEpsilon), &contacts);
  int32_t ground = GroundNone;
  if (info->supportState != phx::Unsupported) {
    body->GetSupportInfo(contacts, info);
    ground = GroundOnGround;
    for (const phx::SupportContact& c : contacts) {
      // One character underfoot is enough, whatever else supports the body. The normal test leaves
      // out characters that are merely touched from the side.
      if (c.normal.y > StandingOnThreshold && c.other->motionType == phx::MotionCharacter) {
        ground = GroundOnCharacter;
        break;
      }
    }
  }
  // The probe runs only for a controller that was on the ground until now, so walking down a step
  // does not count as leaving it, while a body already in the air is not pulled down early.
  if (groundProbeEnabled != 0 && std::fabs(fallGravity) >= ControllerStepEpsilon && groundState != GroundNone &&
      ground == GroundNone && ProbeGround(info)) {
    ground = GroundOnGround;
  }
  return ground;
}

int32_t CharacterControllerComponent::UpdateGroundState(phx::SupportInfo* info, float dt) {
  const int32_t ground = SweepSupport(info, dt);
  if (ground == GroundNone) {
    airTime += dt;
  } else {
    airTime = 0;
  }
  // Gaining ground counts at once, losing it only after groundLossDelay. With a delay of 0.09 and
  // steps of 1/60, five steps in the air make 0.083 and change nothing; the sixth makes 0.1 and
  // posts the event. A change between ground and character posts only the ground state event.
  if (ground != groundState && (ground != GroundNone || airTime > groundLossDelay)) {
    if (groundState == GroundNone) Post(scriptSelf, LandMember);
    if (ground == GroundNone) Post(scriptSelf, LeaveGroundMember);
    if (auto* q = EventQueue()) PostScriptEventInt(q, Self(scriptSelf), MemberHandle(GroundStateMember), ground);
    groundState = ground;
  }
  // Without support the last normal is kept, so readers during the loss delay still get a usable
  // one.
  if (info->supportState != phx::Unsupported) groundNormal = F3(info->normal);
  return ground;
}

// Uses the support found in this step and not groundState, so falling starts at once even while
// the ground state waits out its delay. Pass-through counts as resting, which makes UpdateVelocity
// drop any fall speed.
void CharacterControllerComponent::SetStateFromSupport(const phx::SupportInfo& info) {
  if (passThrough != 0) {
    movementState = MoveResting;
    return;
  }
  switch (info.supportState) {
    case phx::Unsupported: movementState = MoveFalling; break;
    case phx::Sliding: movementState = MoveSliding; break;
    case phx::Supported: movementState = IsFloorMissing() ? MoveEdgeSlide : MoveResting; break;
    default: break;
  }
}

// Sweeps a slightly scaled sphere from the centre of the capsule's lower end down by the step
// height. On success it fills info as if the engine had found support there.
bool CharacterControllerComponent::ProbeGround(phx::SupportInfo* info) {
  phx::QueryWorld* query = PhysicsScene::GetQueryWorld();
  if (query == nullptr || body == nullptr) return false;
  const float r = CurrentRadius();
  const Float3 p = GetPosition();
  const Vector4 from = V4(p + Float3{0, r, 0});
  const Vector4 to = from - Vector4{0, stepHeight, 0, 0};
  phx::QueryFilter filter;
  filter.Init(128, 0, 4, 0);
  filter.ignore = body;
  phx::RayHit hit;
  if (!query->CastWithRadius(from, to, r * GroundProbeFactor, filter, &hit)) return false;
  Float3 n;
  Vector4 surface;
  if (useSurfaceNormal != 0 && hit.GetNormal(&surface)) {
    n = F3(surface);
  } else {
    // The normal points from the hit towards the nearest point of the sweep line, then towards the
    // sphere's centre if those two coincide. If both are shorter than about 1e-6, there is no
    // direction to judge the slope by.
    const Vector4 closest = phx::ClosestPointOnSegment(hit.position, from, to);
    n = F3(closest - hit.position);
    if (LengthSquared(n) < 1e-12f) n = F3(hit.centre - hit.position);
    if (LengthSquared(n) < 1e-12f) return false;
  }
  n = LengthSquared(n) > 1e-12f ? Normalize(n) : Up;
  info->normal = V4(n);
  // A steeper slope has a smaller n.y, hence the reversed comparisons. With limits of 50 and 70
  // degrees the cosines are 0.643 and 0.342: n.y of 0.8 is supported, 0.5 slides and 0.2 is no
  // ground at all.
  if (n.y < std::cos(slideSlopeLimit * SlopeAngleFactor)) {
    info->supportState = phx::Unsupported;
    return false;
  }
  info->supportState = n.y >= std::cos(supportSlopeLimit * SlopeAngleFactor) ? phx::Supported : phx::Sliding;
  info->velocity = {};
  info->flag = 0;
  // How far the sphere came down before it hit, which ApplyContactVelocity uses to close the gap.
  info->distance = from.y - hit.centre.y;
  return true;
}

void CharacterControllerComponent::ApplyContactVelocity(const phx::SupportInfo& info) {
  if (passThrough != 0) return;
  const bool gravityOn = std::fabs(fallGravity) >= ControllerStepEpsilon;
  if (wallSlideEnabled != 0 && gravityOn) displacement = ComputeContactCorrection(displacement);
  const Float3 n = F3(info.normal);
  if (movementState == MoveResting && moveEnabled != 0 && gravityOn) {
    // Height changes on the ground come from the slope, not from the requested move. With normal
    // (0.6, 0.8, 0), a displacement of (1, 0, 0) becomes (0.64, -0.48, 0), which runs down along
    // the surface.
    displacement.y = 0;
    displacement = displacement - n * Dot(n, displacement);
  }
  // Part of the gap may remain, depending on the slope: nothing at n.y of 1, and more the steeper
  // it gets, up to SnapAllowance. The max keeps a gap smaller than the allowance from pushing the
  // body upwards.
  if (info.distance > 0) {
    float allowance;
    if (n.y <= SnapThreshold) {
      allowance = SnapAllowance;
    } else if (n.y >= 1) {
      allowance = 0;
    } else {
      allowance = SnapAllowance - (n.y - SnapThreshold) * SnapSlope;
    }
    const float h = std::max(info.distance - allowance, 0.0f);
    displacement -= Up * (groundProbeEnabled != 0 ? h : h * SnapFactor);
  } else if (debrisQuality != 0) {
    // The distance is zero or negative here, so subtracting it raises the body by the overlap.
    displacement -= Up * info.distance;
  }
}

// Bends a motion that heads into a wall so that it runs along the wall. It finds the smallest
// angle between the motion and a wall contact on either side; walls within wallSlideAngle on both
// sides stop the motion, on one side turn it, and otherwise it passes unchanged.
Float3 CharacterControllerComponent::ComputeContactCorrection(const Float3& motion) const {
  if (body == nullptr || body->GetWorld() == nullptr) return motion;
  const Float3 p = GetPosition();
  const float wallCos = std::cos(slideSlopeLimit * SlopeAngleFactor);
  Vector4 a, b;
  float r = 0;
  if (!phx::BodyAsSweptSphere(*body, &a, &b, &r)) return motion;
  float positive = NoContactAngle, negative = NoContactAngle;
  // Far from any unit normal, so the first contact is not mistaken for a repeat.
  Float3 previous{1e9f, 1e9f, 1e9f};
  for (phx::Body* other : body->Candidates()) {
    if (other->motionType != phx::MotionFixed && other->motionType != phx::MotionCharacter) continue;
    // Five spheres from one end of the capsule's axis to the other stand in for the whole capsule,
    // so a wall touching only its middle is noticed too.
    for (int i = 0; i <= 4; ++i) {
      const Vector4 c = a + (b - a) * (static_cast<float>(i) / 4.0f);
      Vector4 normal, point;
      float depth;
      if (!phx::SphereAgainstBody(*other, c, r + wallContactMaxDistance, &normal, &depth, &point)) continue;
      // The sphere was enlarged by the maximum distance, so the overlap has to be taken back off:
      // 0.1 with a depth of 0.03 is a gap of 0.07, and a depth of 0.12 means 0.02 of real
      // penetration.
      const float distance = wallContactMaxDistance - depth;
      const Float3 n = F3(normal);
      // Contacts below the step height belong to something the character can step onto, not to a
      // wall.
      if (distance > wallContactMaxDistance || point.y < p.y + stepHeight) continue;
      // Neighbouring spheres on one flat wall report the same normal; the repeat is skipped.
      if (LengthSquared(n - previous) < WallNormalEpsilon) continue;
      // Walls are the contacts too steep to stand on.
      if (n.y > wallCos) continue;
      previous = n;
      const float angle = SignedAngleAboutUp(motion, F3(point) - p);
      if (angle >= 0) {
        positive = std::min(positive, angle);
      } else {
        negative = std::min(negative, -angle);
      }
    }
  }
  const bool left = positive < wallSlideAngle, right = negative < wallSlideAngle;
  if (left && right) return {};
  if (!left && !right) return motion;
  const float a0 = left ? positive : -negative;
  // Turns to the wall's angle, then back by the offset towards the open side. For a wall at +30
  // and an offset of 90 the turn is -60, away from the wall.
  Float3 turned = RotateAboutUp(motion, left ? a0 - TangentOffsetAngle : a0 + TangentOffsetAngle);
  turned.y = 0;
  // A motion without a horizontal part has no direction to normalise; only its vertical part is
  // kept.
  if (LengthSquared(turned) < 1e-12f) return {0, motion.y, 0};
  turned = Normalize(turned);
  // Only the share of the motion along the new direction remains, so a turn of 60 degrees halves
  // the horizontal speed.
  const float along = turned.x * motion.x + turned.z * motion.z;
  return {turned.x * along, motion.y, turned.z * along};
}

void CharacterControllerComponent::UpdateVelocity(float dt) {
  if (model == nullptr || !model->alive || gravityEnabled == 0 || movementState == MoveResting) {
    velocity = {};
    return;
  }
  if (horizontalDampingTime > ControllerStepEpsilon) {
    // Exponential decay depends on the total time and not on the step size: two half steps damp
    // exactly as much as one whole step.
    const float decay = std::exp(-DampingConstant * dt / horizontalDampingTime);
    velocity.x *= decay;
    velocity.z *= decay;
  }
  // Gravity and terminal speed are negative, so max acts as the limit on falling: from -19.9 with
  // gravity -9.8 and a step of 1/60 the sum is -20.06, and a terminal speed of -20 holds it there.
  if (movementState == MoveFalling) velocity.y = std::max(velocity.y + dt * fallGravity, fallTerminalSpeed);
  if (movementState == MoveSliding) velocity.y = std::max(velocity.y + dt * slideGravity, slideTerminalSpeed);
  if (movementState == MoveEdgeSlide) {
    // The horizontal part of the normal points off the slope. With normal (0.6, 0.8, 0), Up - t is
    // (-0.6, 1, 0), which a negative slopeGravity turns into a push down and outwards.
    const Float3 t = groundNormal - Up * Dot(groundNormal, Up);
    velocity += (Up - t) * (dt * slopeGravity);
    const float len = Length(velocity);
    if (len > maxSlopeSlideSpeed) velocity *= maxSlopeSlideSpeed / len;
  }
  // A gravity or damping time a script set beyond every number (or a slide
  // speed limit that overflows) would leave the velocity not finite for
  // good, and the body would refuse every wanted velocity from then on.
  if (!IsFinite(velocity)) velocity = {};
}

// Tells whether a supported body stands over an edge. The result of the last cast is reused until
// stepProbeInterval has passed, and a negative interval turns the test off.
bool CharacterControllerComponent::IsFloorMissing() {
  const float r = CurrentRadius();
  // x is the sine of the tilt at which a contact on the lower sphere lies stepProbeRadius off its
  // axis. For 0.1 over 0.5 the normal must reach 0.98, about 11.5 degrees of tilt; a steeper one
  // answers false without a cast. The cap at 1 keeps the square root real.
  const float x = std::min(stepProbeRadius / r, 1.0f);
  if (Dot(groundNormal, Up) < std::sqrt(1.0f - x * x)) return false;
  if (stepProbeInterval < 0) return false;
  if (!(clock_ > lastProbeTime + stepProbeInterval)) return lastProbeFoundNothing != 0;
  phx::QueryWorld* query = PhysicsScene::GetQueryWorld();
  phx::RayHit hit;
  bool found = false;
  if (query != nullptr && body != nullptr) {
    const Float3 p = GetPosition();
    phx::QueryFilter filter;
    filter.Init(128, 0, 4, 0);
    filter.ignore = body;
    found = query->CastWithRadius(V4(p + Up * r), V4(p - Up * stepHeight), stepProbeRadius, filter, &hit);
  }
  lastProbeFoundNothing = found ? 0 : 1;
  lastProbeTime = clock_;
  return lastProbeFoundNothing != 0;
}

// Order within the step: place the body, update the gravity velocity, switch pass-through, then
// set the wanted velocity from the displacement that the classification left behind.
void CharacterControllerComponent::PreStep(float dt) {
  if (body == nullptr) return;
  if (bodyDriven == 0 && entity_ != nullptr) {
    // The entity leads: its matrix is pushed into the body before every step.
    pendingTransformSet = 0;
    body->SetTransform(phx::Matrix4ToTransform(entity_->WorldMatrix()));
  } else if (pendingTransformSet != 0) {
    pendingTransformSet = 0;
    phx::Transform t = phx::Matrix4ToTransform(pendingTransform);
    body->SetTransform(t);
  }
  UpdateVelocity(dt);
  // Compared with the applied value so that the layer and the collision switch are touched only
  // when the mode changes. ApplyCollisionLayer does nothing while passThrough is set, so it can
  // restore the layer only in this branch.
  if (passThrough != passThroughApplied) {
    passThroughApplied = passThrough;
    if (passThrough != 0) {
      body->collisionsOff = 1;
      PhysicsBodyDrive::SetBodyLayer(1, body);
    } else {
      body->collisionsOff = 0;
      ApplyCollisionLayer();
    }
  }
  // Pass-through lasts one step; another far move has to ask for it again.
  passThrough = 0;
  // A displacement of 0.05 over 1/60 second is a speed of 3, to which the gravity velocity is
  // added. The max keeps a tiny step from dividing by zero.
  const Float3 v = displacement * (1.0f / std::max(dt, ControllerStepEpsilon)) + velocity;
  const float len = Length(v);
  verticalFraction = len > VelocityLengthThreshold ? Dot(Up, v) / len : 1.0f;
  body->SetWantedVelocity(V4(v), dt);
}

void CharacterControllerComponent::OnContact(phx::Body* other, const Float3& position, const Float3& normal,
                                             float speed) {
  // The sign of the speed does not matter for the threshold, but the script receives the value
  // with its sign. A contact without a script owner is still reported, with a null object.
  if (std::fabs(speed) < impactSpeedThreshold) return;
  const BodyEventHub* hub = BodyEventHub::Find(other);
  // Only an owner that is a script object goes to the script: a rig part's
  // owner is its model instance.
  ScriptObject* owner = hub != nullptr ? hub->OwnerObject() : nullptr;
  if (owner != nullptr && owner->IsDestroyed()) owner = nullptr;
  if (auto* q = EventQueue()) {
    DeliverContactToScript(q, Self(scriptSelf), MemberHandle(ImpactMember), position, normal, speed, owner);
  }
}

void CharacterControllerComponent::OnContactEnd() { Post(scriptSelf, ContactEndMember); }

void CharacterControllerComponent::FormatGroundState(EngineString* out) const {
  if (out == nullptr) return;
  switch (groundState) {
    case GroundOnGround: {
      // The slope is the angle between the ground normal and up.
      const float length = std::sqrt(groundNormal.x * groundNormal.x + groundNormal.y * groundNormal.y +
                                     groundNormal.z * groundNormal.z);
      float slope = 0.0f;
      if (length > 0.0f) {
        // Rounding can push the ratio slightly past 1, where acos would return a value that is not
        // a number. A normal of (0.6, 0.8, 0) is written as "ground 36.9".
        const float c = std::fmin(1.0f, std::fmax(-1.0f, groundNormal.y / length));
        slope = std::acos(c) / kDegreesToRadians;
      }
      char text[32];
      std::snprintf(text, sizeof(text), "ground %.1f", slope);
      out->Append(text);
      break;
    }
    case GroundOnCharacter:
      out->Append("character");
      break;
    default:
      out->Append("air");
      break;
  }
}

}  // namespace engine
