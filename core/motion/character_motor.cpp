/*
 * Moves an entity as a sphere through the physics world, one step per transform change.
 * OnTransformChanged takes the update lock and runs Move, which sweeps from lastPosition, lets
 * Probe look for ground, writes the entity's matrix and keeps the reached centre as the start of
 * the next sweep. Velocity lives in a script's boxed vector, read early in a step and written back
 * late, so gravity added in one step moves the entity in the next. Setters for the filter, body
 * and turn input take the same lock.
 */
#include "core/motion/character_motor.h"

#include <cfloat>
#include <cmath>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "engine/script/binding_table.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// One table shared by the motors. The setter copies the struct but not what it points to, so the
// installed world must stay alive while motors query it.
CharacterMotorPhysics& Physics() {
  static CharacterMotorPhysics physics;
  return physics;
}

Float3 ToFloat3(const Vector4& v) { return {v.x, v.y, v.z}; }

constexpr float MotorSkin = 1e-4f;

// The world position of a live node attachment object, else `fallback`.
Float3 PositionOf(TransformAttachment* source, const Float3& fallback) {
  Matrix4 m;
  return source != nullptr && source->Evaluate(&m) ? m.GetTranslation() : fallback;
}

// Differs from the solid filter only in the third value, 1 against 2. The caller owns the result:
// SetQueryName keeps it in queryObject and deletes it when it is replaced.
phx::QueryFilter* MakeWalkFilter() {
  auto* filter = new phx::QueryFilter();
  filter->Init(MotorQueryGroup, MotorMask, 1, 0);
  return filter;
}
phx::QueryFilter* MakeSolidFilter() {
  auto* filter = new phx::QueryFilter();
  filter->Init(MotorQueryGroup, MotorMask, 2, 0);
  return filter;
}

}  // namespace

void SetCharacterMotorPhysics(const CharacterMotorPhysics& physics) { Physics() = physics; }
const CharacterMotorPhysics& GetCharacterMotorPhysics() { return Physics(); }

// Returned by reference so that registration can write the handle; while it is invalid, Move posts
// no landing event.
uint32_t& MotorLandedMember() {
  static uint32_t handle = InvalidMemberHandle;
  return handle;
}
uint32_t& MotorCollisionMember() {
  static uint32_t handle = InvalidMemberHandle;
  return handle;
}

// Makers are registered rather than finished filters because each motor needs its own instance:
// AttachBody writes that motor's body into it.
void RegisterMotorQueryFilters() {
  phx::CollisionFilterRegistry& registry = phx::GetCollisionFilterRegistry();
  registry.Add(MotorWalkQueryName, &MakeWalkFilter);
  registry.Add(MotorSolidQueryName, &MakeSolidFilter);
}

CharacterMotor::CharacterMotor() : ScriptValueComponent(ComponentOrder) {
  filter.Init(MotorProbeGroup, MotorMask, MotorProbeFlags, 0);
}

namespace {

bool MotorClamp(void* context, const Float3& point, float margin, Float3* out, float* distance) {
  const auto* motor = static_cast<const CharacterMotor*>(context);
  return motor->ClampToSphere(motor->lastPosition, point, margin, out, distance);
}

// Takes the motor's callable off a body that still carries it.
void ClearOwnerClamp(phx::Body* body, const CharacterMotor* motor) {
  // If another motor has attached this body since, the context differs and that motor's callable
  // must stay.
  if (body == nullptr || body->ownerContext != motor) return;
  body->ownerClamp = nullptr;
  body->ownerContext = nullptr;
}

}  // namespace

CharacterMotor::~CharacterMotor() {
  // The body may outlive the motor: it must not call into it afterwards.
  ClearOwnerClamp(attachedBody.GetAs<phx::Body>(), this);
  // Detached before the filter is deleted, because Move passes queryObject to its sweeps.
  Detach();
  delete queryObject;
  queryObject = nullptr;
  attachedBody.Release();
  velocity.Reset();
  impulse.Reset();
  carryTo.Reset();
  carryFrom.Reset();
}

void CharacterMotor::SetTurnInput(const ScriptRef& vector) {
  Float3 v;
  // An unreadable vector leaves the earlier input standing. Two calls before one update do not add
  // up; the later one wins.
  if (!ReadScriptVector3(vector, &v)) return;
  // The update reads and resets the input in a world job.
  UpdateLock hold(*this);
  turnInput = v;
}

uint8_t CharacterMotor::SwapFlagA(uint8_t value) {
  const uint8_t old = flagA;
  flagA = value;
  return old;
}

uint8_t CharacterMotor::SwapSlide(uint8_t value) {
  const uint8_t old = slide;
  slide = value;
  return old;
}

void CharacterMotor::AttachBody(const ScriptRef& object) {
  const CharacterMotorPhysics& physics = Physics();
  if (!object || object->IsDestroyed() || physics.bodyOf == nullptr) return;
  phx::Body* body = physics.bodyOf(object.Get());
  if (body == nullptr) return;
  UpdateLock hold(*this);
  // Clearing comes before installing: when the same body is attached again, the reverse order
  // would strip the callable just set.
  ClearOwnerClamp(attachedBody.GetAs<phx::Body>(), this);
  if (queryObject != nullptr) queryObject->SetIgnored(body);
  filter.SetIgnored(body);
  body->ownerClamp = &MotorClamp;
  body->ownerContext = this;
  attachedBody.Assign(body);
}

void CharacterMotor::SetQueryName(std::string_view text) {
  if (queryName.View() == text) return;
  const phx::QueryFilterFactory factory =
      phx::GetCollisionFilterRegistry().FindOrDefault(EngineString(text).CStr());
  phx::QueryFilter* made = factory != nullptr ? factory() : nullptr;
  phx::QueryFilter* old = nullptr;
  {
    UpdateLock hold(*this);
    // Equal only when both are null, as a fresh filter cannot share the address of the live one. A
    // null result is stored too, and Move then takes its resting branch.
    if (made != queryObject) {
      old = queryObject;
      queryObject = made;
      // The new filter knows nothing of the attached body, so without this the sweep could hit the
      // motor's own body.
      if (phx::Body* body = attachedBody.GetAs<phx::Body>(); body != nullptr && made != nullptr) made->SetIgnored(body);
    }
  }
  delete old;
  queryName = text;
}

bool CharacterMotor::ClampToSphere(const Float3& centre, const Float3& point, float margin, Float3* out,
                                   float* distance) const {
  if (radius < MotorEpsilon) return false;
  const Float3 towards = centre - point;
  const float d2 = LengthSquared(towards);
  if (d2 > (radius + margin) * (radius + margin)) return false;
  const float d = std::sqrt(d2);
  // With radius 1 and margin 0.5, a point 1.25 from the centre moves 0.25 towards it; one at 0.6
  // stays put with distance 0, and one at 1.6 was refused above. The epsilon test avoids dividing
  // by zero at the centre.
  if (d >= MotorEpsilon) {
    const float push = std::fmax(d - radius, 0.0f);
    *out = point + towards * (push / d);
    *distance = push;
  } else {
    *out = point;
    *distance = 0.0f;
  }
  return true;
}

Float3 CharacterMotor::Sweep(const Float3& from, const Float3& to, phx::RayHit* hit) const {
  const phx::QueryWorld* world = Physics().world;
  if (world == nullptr || queryObject == nullptr) return to;
  if (!world->CastWithRadius(phx::ToVector4(from), phx::ToVector4(to), radius, *queryObject, hit) || !hit->HasHit()) {
    hit->hit = false;
    return to;
  }
  // The centre touching the surface, kept a hair off it so the next sweep
  // does not start inside.
  return ToFloat3(hit->position) + ToFloat3(hit->normal) * (radius + MotorSkin);
}

Float3 CharacterMotor::Probe(const Float3& at) {
  // Cleared first, so each early return means airborne. The ground normal and material keep their
  // last values then.
  grounded = 0;
  const phx::QueryWorld* world = Physics().world;
  if (world == nullptr || probeLength <= 0.0f) return at;
  phx::RayHit hit;
  const Float3 end = at + MotorProbeDirection * probeLength;
  if (!world->CastRay(phx::ToVector4(at), phx::ToVector4(end), filter, &hit) || !hit.HasHit()) return at;
  grounded = 1;
  groundNormal = ToFloat3(hit.normal);
  const char* material = Physics().materialOf != nullptr ? Physics().materialOf(hit) : nullptr;
  groundMaterial = material != nullptr ? material : "";
  // The motor's sphere rests on the point the probe found.
  return ToFloat3(hit.position) - MotorProbeDirection * (radius + MotorSkin);
}

void CharacterMotor::OnTransformChanged(const TransformChange* change) {
  if (GetEntity() == nullptr || change == nullptr || change->newWorld == nullptr) return;
  UpdateLock hold(*this);
  Move(*change->newWorld);
}

void CharacterMotor::Move(const Matrix4& world) {
  Entity* entity = GetEntity();
  if (entity == nullptr) return;
  const float dt = FrameDeltaTime;
  // A motor at rest also loses its velocity, but lastPosition is left alone: unless Resync is
  // called, the next active move sweeps from where the last one ended.
  if ((entity->Flags() & Entity::ExternallyDriven) != 0 || !enabled || queryObject == nullptr) {
    turnInput = MotorRestVector;
    previousTurnInput = MotorRestVector;
    WriteScriptVector3(velocity, previousTurnInput);
    return;
  }

  Matrix4 m = world;
  m.RotateY(turnInput.y, MatrixOrder::Local);

  // Carried by the reference's move.
  Float3 position = m.GetTranslation();
  position += PositionOf(ValidSource(carryFrom), position) - PositionOf(ValidSource(carryTo), position);
  // After a resync the sweep covers only this step's velocity, so a teleported entity is not swept
  // across the gap from its old place.
  if (resync) lastPosition = position;

  Float3 v{};
  ReadScriptVector3(velocity, &v);
  Float3 push;
  if (ReadScriptVector3(impulse, &push)) {
    v += push;
    WriteScriptVector3(impulse, Float3{});
  }
  // The limit applies after the impulse is added, so an impulse cannot exceed it. With maxSpeed
  // 10, a velocity of (12, 0, 16) has length 20 and becomes (6, 0, 8).
  if (maxSpeed > MotorEpsilon && LengthSquared(v) > maxSpeed * maxSpeed) v = v * (maxSpeed / Length(v));

  // Read before Probe, which overwrites grounded.
  const bool wasGrounded = grounded != 0;
  // A move past the float's range (a script's gravity or speed kept
  // growing) holds the motor where it is instead of sweeping to infinity.
  Float3 intended = position + v * dt;
  if (!IsFinite(intended)) intended = position;
  phx::RayHit hit;
  Float3 reached = Sweep(lastPosition, intended, &hit);
  const bool collided = hit.HasHit();
  const Float3 hitNormal = ToFloat3(hit.normal);
  const Float3 hitPosition = ToFloat3(hit.position);
  reached = Probe(reached);

  const Float3 rest = intended - reached;
  // For a wall normal of (-1, 0, 0) and a remainder of (0.3, 0, 0.4), the dot product is -0.3 and
  // (0, 0, 0.4) is left to slide.
  if (slide && collided && LengthSquared(rest) > MotorSlideThreshold) {
    // What is left of the move, along the surface that stopped it.
    const Float3 along = rest - hitNormal * Dot(rest, hitNormal);
    phx::RayHit second;
    // Probing again makes grounded describe the final position. The second hit is dropped; the
    // event below reports the first.
    reached = Probe(Sweep(reached, reached + along, &second));
  }

  if (grounded && !wasGrounded) {
    ScriptVm* vm = GetScriptVm();
    if (vm != nullptr && MotorLandedMember() != InvalidMemberHandle) {
      PostScriptEvent(&vm->EventQueue(), weakSelf, MotorLandedMember());
    }
  }
  if (collided) {
    ScriptVm* vm = GetScriptVm();
    if (vm != nullptr && MotorCollisionMember() != InvalidMemberHandle) {
      PostScriptEventVectorFloat(&vm->EventQueue(), weakSelf, MotorCollisionMember(), hitNormal,
                                 Length(hitPosition - lastPosition));
    }
  }

  // On the ground only downward speed is removed, so a jump survives. In the air, gravity 9.8 over
  // 0.02 s takes 0.196 off v.y.
  v.y = grounded ? std::fmax(v.y, 0.0f) : v.y - dt * gravity;
  // NaN fails the comparison and becomes -FLT_MAX, which keeps the stored component finite.
  if (!std::isfinite(v.y)) v.y = v.y > 0.0f ? FLT_MAX : -FLT_MAX;
  WriteScriptVector3(velocity, v);

  m.SetTranslation(reached);
  entity->SetWorldMatrix(m);
  lastPosition = reached;
  resync = 0;
  turnInput = MotorRestVector;
  previousTurnInput = MotorRestVector;
}

}  // namespace engine
