/*
 * Ties script-side body objects to physics bodies and turns physics callbacks into script events.
 * A binding registers with its body's event hub; contacts and activity changes then go through an
 * event queue to the script object, which is held weakly. Property setters keep a local copy and
 * pass the value on when a body is attached. The rest builds a cone-twist constraint against the
 * world's fixed body, scales contact responses against characters, and moves bodies or changes
 * their layer and motion type.
 */
#include "physics/body_binding.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "engine/log.h"
#include "engine/script/values/script_object.h"
#include "physics/collision_layers.h"
#include "physics/keyframe_velocities.h"
#include "physics/physics_runtime.h"
#include "physics/physics_settings.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/events/script_events.h"
#include "script/utility/hit_record.h"

namespace engine {

namespace {

platform::DeferredCallQueue* g_queue = nullptr;

// An installed queue wins over the script VM's own. Null, when there is neither, makes the posting
// functions drop the event.
platform::DeferredCallQueue* EventQueue() {
  if (g_queue != nullptr) return g_queue;
  ScriptVm* vm = GetScriptVm();
  return vm != nullptr ? &vm->EventQueue() : nullptr;
}

// The warning of a script-facing setter and the error the script sees.
// Logged once at level 5 by the error itself.
void Refuse(const char*, const char* message) { RaiseScriptError(nullptr, message); }
void RefuseValue(const char*, const char* message, float value) {
  // Longer messages are cut to 159 characters by snprintf.
  char text[160];
  std::snprintf(text, sizeof(text), "%s: %g", message, static_cast<double>(value));
  RaiseScriptError(nullptr, text);
}

// The hit record of a contact travels in the event's bytes.
const ScriptEventRecordOps HitRecordOps{
    sizeof(script::HitRecord),
    [](void* to, const void* from) { ::new (to) script::HitRecord(*static_cast<const script::HitRecord*>(from)); },
    [](void* record, ScriptValue* out) {
      ScriptRef object;
      script::NewHitRecordObject(*static_cast<script::HitRecord*>(record), &object);
      out->AdoptObject(object.Detach());
    },
    [](void* record) { static_cast<script::HitRecord*>(record)->~HitRecord(); },
};

}  // namespace

// The queue is not owned here and must stay alive while installed; null returns to the VM's queue.
void SetBodyEventQueue(platform::DeferredCallQueue* queue) { g_queue = queue; }

namespace {
constexpr uint32_t BodyMemberHashes[4] = {BodyContactMember, BodyContactEndMember, BodyActivatedMember,
                                          BodyDeactivatedMember};
uint32_t g_bodyMembers[4] = {BodyContactMember, BodyContactEndMember, BodyActivatedMember, BodyDeactivatedMember};
// Finds the position in the fixed hash table and returns the handle at the same position. A hash
// outside the table comes back unchanged.
uint32_t BodyMemberHandle(uint32_t hash) {
  for (int i = 0; i < 4; ++i) {
    if (BodyMemberHashes[i] == hash) return g_bodyMembers[i];
  }
  return hash;
}
}  // namespace

// Expects four handles in the order contact, contact end, activated, deactivated. They are copied,
// so the array need not outlive the call; null restores the hashes.
void SetBodyMemberHandles(const uint32_t* handles) {
  for (int i = 0; i < 4; ++i) g_bodyMembers[i] = handles != nullptr ? handles[i] : BodyMemberHashes[i];
}

// ---- the binding ---------------------------------------------------------------------

PhysicsBodyBinding::PhysicsBodyBinding() : motionTypeName(FixedMotionTypeName) {}

// Takes the binding off the hub's lists, which would otherwise keep a pointer to a destroyed
// object.
PhysicsBodyBinding::~PhysicsBodyBinding() { Detach(); }

// Detaching first keeps the binding registered for one body at a time, and null simply detaches.
// The surface values are taken from the new body and replace those stored before.
void PhysicsBodyBinding::AttachBody(phx::Body* attached) {
  Detach();
  body = attached;
  if (attached == nullptr) return;
  if (BodyEventHub* hub = BodyEventHub::ForBody(attached)) {
    hub->contacts.Add(this);
    hub->notify.Add(this);
    hub->AddRemovalListener(this);
  }
  surfaceValueA = attached->surfaceValueA;
  surfaceValueB = attached->surfaceValueB;
}

// Unlike AttachBody alone, this also takes over the motion type name. Every type but keyframed and
// fixed, the character type included, is named dynamic.
void PhysicsBodyBinding::BindBody(phx::Body* attached) {
  AttachBody(attached);
  if (attached == nullptr) return;
  switch (attached->motionType) {
    case phx::MotionKeyframed: motionTypeName = KeyframedMotionTypeName; break;
    case phx::MotionFixed: motionTypeName = FixedMotionTypeName; break;
    default: motionTypeName = DynamicMotionTypeName; break;
  }
}

// Can be called repeatedly, since the first call clears `body`. The stored transform is not
// refreshed, so GetTransform then returns the matrix last given to SetTransform, not where the
// body had moved.
void PhysicsBodyBinding::Detach() {
  if (body == nullptr) return;
  if (BodyEventHub* hub = BodyEventHub::Find(body)) {
    hub->contacts.Remove(this);
    hub->notify.Remove(this);
    hub->RemoveRemovalListener(this);
  }
  body = nullptr;
}

Matrix4 PhysicsBodyBinding::GetTransform() const {
  return body != nullptr ? phx::TransformToMatrix4(body->GetTransform()) : transform;
}

void PhysicsBodyBinding::SetTransform(const Matrix4& m) {
  if (body != nullptr) body->SetTransform(phx::Matrix4ToTransform(m));
  transform = m;
}

// The name is stored even when SetBodyLayer refuses the change for want of a body or a valid
// index.
void PhysicsBodyBinding::SetLayerName(std::string_view name) {
  layerName = EngineString(name);
  PhysicsBodyDrive::SetBodyLayer(CollisionLayerTable::IndexOf(name), body);
}

void PhysicsBodyBinding::SetBodyTypeName(std::string_view name) {
  bodyTypeName = EngineString(name);
  if (body == nullptr) return;
  BodyEventHub* hub = BodyEventHub::ForBody(body);
  // Cleared before the name is compared, so the flag stays set only for QualityModeName9, and an
  // unknown name clears it too.
  if (hub != nullptr) hub->collideWithStatic = 0;
  if (name == QualityModeName4) {
    body->qualityClass = 4;
  } else if (name == QualityModeName9) {
    body->qualityClass = 9;
    if (hub != nullptr) hub->collideWithStatic = 1;
  } else {
    LogDirect(0, 5, "physics", "SetBodyTypeName", "unknown body type %.*s", static_cast<int>(name.size()),
              name.data());
  }
}

// The body's real type comes before the stored name, as SetBodyMotionType can decline a change
// whose name was already stored.
EngineString PhysicsBodyBinding::GetMotionTypeName() const {
  if (body == nullptr) return motionTypeName;
  switch (body->motionType) {
    case phx::MotionFixed: return EngineString(FixedMotionTypeName);
    case phx::MotionKeyframed: return EngineString(KeyframedMotionTypeName);
    default: return EngineString(DynamicMotionTypeName);
  }
}

// With no body only the name is kept. An unknown name is stored as well and leaves the body's type
// alone.
void PhysicsBodyBinding::SetMotionTypeName(std::string_view name) {
  motionTypeName = EngineString(name);
  if (body == nullptr) return;
  if (name == FixedMotionTypeName) {
    PhysicsBodyDrive::SetBodyMotionType(body, phx::MotionFixed);
  } else if (name == KeyframedMotionTypeName) {
    PhysicsBodyDrive::SetBodyMotionType(body, phx::MotionKeyframed);
  } else if (name == DynamicMotionTypeName) {
    PhysicsBodyDrive::SetBodyMotionType(body, phx::MotionDynamic);
  }
}

// Has three results: above the limit it raises a script error and returns false, from 0 to the
// limit it stores the value, and a negative value changes nothing yet returns true.
bool PhysicsBodyBinding::SetSurfaceValueA(float x) {
  if (x > MaxSurfaceValueA) {
    RefuseValue("SetSurfaceValueA", "the first surface value is too large", x);
    return false;
  }
  if (x >= 0.0f) {
    surfaceValueA = x;
    if (body != nullptr) body->surfaceValueA = x;
  }
  return true;
}

bool PhysicsBodyBinding::SetSurfaceValueB(float x) {
  // Here the limit itself is refused, while SetSurfaceValueA accepts its own.
  if (x >= MaxSurfaceValueB) {
    RefuseValue("SetSurfaceValueB", "the second surface value is too large", x);
    return false;
  }
  if (x >= 0.0f) {
    surfaceValueB = x;
    if (body != nullptr) body->surfaceValueB = x;
  }
  return true;
}

// The floor on the inverse mass avoids a division by 0: a body with an inverse mass of 0 reports
// the large finite value 1 / StepEpsilon.
float PhysicsBodyBinding::GetMass() const {
  return body != nullptr ? 1.0f / std::max(body->inverseMass, StepEpsilon) : 0.0f;
}

// The speed belongs to the hub's contact list, so it applies to all listeners on that list.
// Without a hub the call has no effect.
void PhysicsBodyBinding::SetContactMinSpeed(float speed) {
  if (body == nullptr) return;
  if (BodyEventHub* hub = BodyEventHub::Find(body)) hub->contacts.minSpeed = speed;
}

// Keeps the upper half of the 32-bit float: the sign, the 8 exponent bits and the top 7 fraction
// bits. A scaled value of 1.0 is 0x3F800000 and is stored as 0x3F80. The lower bits are cut off,
// not rounded, so 1.00390625 is stored as 0x3F80 too.
void PhysicsBodyBinding::SetPackedValue(float x) {
  if (body == nullptr) return;
  const float scaled = x * PackScale;
  int32_t bits = 0;
  static_assert(sizeof(bits) == sizeof(scaled));
  __builtin_memcpy(&bits, &scaled, sizeof(bits));
  body->packedValue = static_cast<uint16_t>(bits >> 16);
}

bool PhysicsBodyBinding::SetContactGroup(int32_t group) {
  BodyEventHub* hub = body != nullptr ? BodyEventHub::ForBody(body) : nullptr;
  if (hub == nullptr) {
    Refuse("SetContactGroup", "the body object has no body");
    return false;
  }
  // The group sits on the hub, not in the binding, and Detach does not reset it.
  hub->contactGroup = group;
  return true;
}

bool PhysicsBodyBinding::SetContactScaling(int32_t group, float selfScale, float otherScale) {
  BodyEventHub* hub = body != nullptr ? BodyEventHub::ForBody(body) : nullptr;
  if (hub == nullptr) {
    Refuse("SetContactScaling", "the body object has no body");
    return false;
  }
  hub->scaling.Set(group, selfScale, otherScale);
  return true;
}

void PostBodyContact(const WeakRef& target, uint32_t member, phx::Body* other, const Float3& position,
                     const Float3& normal) {
  auto* queue = EventQueue();
  if (queue == nullptr) return;
  // The other body's owner is reached through the hit's weak reference to
  // the body, never held by the event.
  phx::RayHit hit;
  hit.hit = true;
  hit.fraction = 0.0f;
  hit.position = phx::ToVector4(position);
  hit.normal = phx::ToVector4(normal);
  hit.body = other;
  if (other != nullptr) hit.bodyRef.Assign(other);
  script::HitRecord record;
  // The record lives on this stack frame, so the event needs its own copy, which HitRecordOps
  // makes by copy construction.
  record.InitWithDirection(hit, normal);
  const ScriptEventValue values[] = {ScriptEventValue::Record(&record, HitRecordOps)};
  PostScriptEventValues(queue, target, member, values, 1);
}

void PostBodyNotice(const WeakRef& target, uint32_t member) {
  if (auto* queue = EventQueue()) PostScriptEvent(queue, target, member);
}

// The member handle is looked up per event, so handles set later apply to the contacts that
// follow. The last argument is not passed on to script.
void PhysicsBodyBinding::OnContact(phx::Body* other, const Float3& position, const Float3& normal, float) {
  PostBodyContact(scriptObject, BodyMemberHandle(BodyContactMember), other, position, normal);
}

void PhysicsBodyBinding::OnContactEnd() { PostBodyNotice(scriptObject, BodyMemberHandle(BodyContactEndMember)); }

void PhysicsBodyBinding::OnFirst() { PostBodyNotice(scriptObject, BodyMemberHandle(BodyActivatedMember)); }

void PhysicsBodyBinding::OnSecond() { PostBodyNotice(scriptObject, BodyMemberHandle(BodyDeactivatedMember)); }

// ---- constraints ---------------------------------------------------------------------

BodyConstraintSettings::~BodyConstraintSettings() {
  // Gives up this object's reference only; taking the constraint out of its world is the work of
  // Remove or of a new Create.
  if (constraint != nullptr) constraint->RemoveReference();
}

// Fails only without a body or a primary world. Bad limits do not stop it: each is reported and
// replaced by its default. The frames come from the body's transform at this moment, so the body
// must already stand where the joint is to hold it.
bool BodyConstraintSettings::Create(phx::Body* body, const Float3& a, const Float3& b, const Float3& c) {
  phx::World* world = GetPhysicsRuntime().primaryWorld;
  if (body == nullptr || world == nullptr) return false;
  phx::Body* fixed = world->GetFixedBody();
  phx::ConeTwistData data;
  data.SetFromWorldFrames(body->GetTransform(), fixed->GetTransform(), phx::ToVector4(a), phx::ToVector4(b),
                          phx::ToVector4(c));
  struct Check {
    float* value;
    float def;
    bool ok;
    const char* message;
  };
  const Check checks[] = {
      {&coneAngle, 45.0f, coneAngle >= StepEpsilon && coneAngle <= MaxConstraintAngle, "the cone angle is out of range"},
      {&planeMin, -60.0f, planeMin >= MinConstraintAngle && planeMin < 0.0f, "the lower plane angle is out of range"},
      {&planeMax, 60.0f, planeMax >= 0.0f && planeMax < MaxConstraintAngle, "the upper plane angle is out of range"},
      {&twistMin, -5.0f, twistMin >= MinConstraintAngle && twistMin < 0.0f, "the lower twist angle is out of range"},
      {&twistMax, 5.0f, twistMax >= 0.0f && twistMax < MaxConstraintAngle, "the upper twist angle is out of range"},
      {&friction, 0.7f, friction >= 0.0f && friction <= 1.0f, "the friction is out of range"},
  };
  for (const Check& check : checks) {
    if (check.ok) continue;
    // Reported before the default overwrites the value. `value` points at the settings' own field,
    // so a friction of 1.5 is logged, becomes 0.7 and stays 0.7 for later calls.
    RefuseValue("CreateConstraint", check.message, *check.value);
    *check.value = check.def;
  }
  // The settings are in degrees and the constraint data in radians, so 45 becomes about 0.785.
  // This has to follow the checks to pick up replaced values.
  data.coneLimit = coneAngle * kDegreesToRadians;
  data.planeMin = planeMin * kDegreesToRadians;
  data.planeMax = planeMax * kDegreesToRadians;
  data.twistMin = twistMin * kDegreesToRadians;
  data.twistMax = twistMax * kDegreesToRadians;
  data.SetFriction(friction, kDegreesToRadians);
  // The settings hold one constraint at a time. The old one leaves its world before its reference
  // is dropped, and it may be in no world if Remove was called.
  if (constraint != nullptr) {
    if (constraint->world != nullptr) constraint->world->RemoveConstraint(constraint);
    constraint->RemoveReference();
  }
  constraint = new phx::Constraint(body, fixed, data);
  world->AddConstraint(constraint);
  return true;
}

// Keeps the pointer and its reference until the next Create or the destructor, so a second call
// also returns true.
bool BodyConstraintSettings::Remove() {
  if (constraint == nullptr) {
    Refuse("RemoveConstraint", "the settings have no constraint");
    return false;
  }
  if (constraint->world != nullptr) constraint->world->RemoveConstraint(constraint);
  return true;
}

// ---- the character contact modifier -----------------------------------------------------

CharacterContactModifier::CharacterContactModifier(phx::Body* b, float self, float other)
    : body(b), selfScale(self), otherScale(other) {
  // The body is used without a check, so the caller must pass one that is not null.
  body->responseFlags |= 8;
  body->AddContactListener(this);
  body->AddEntityListener(this);
  AddReference();  // the body's registration
}

// After OnBodyRemoved the body is null and the listeners are already off, so there is nothing left
// to undo.
CharacterContactModifier::~CharacterContactModifier() {
  if (body == nullptr) return;
  body->RemoveContactListener(this);
  body->RemoveEntityListener(this);
}

void CharacterContactModifier::ContactProcess(phx::ContactEvent& event) {
  // The event lists the two bodies in either order; the one that is not ours is the other. Only
  // contacts with a character body are scaled, the rest pass unchanged.
  phx::Body* other = event.bodies[0] == body ? event.bodies[1] : event.bodies[0];
  if (other == nullptr || other->motionType != phx::MotionCharacter) return;
  event.ScaleResponse(body, other, {selfScale, selfScale, selfScale, 0}, {otherScale, otherScale, otherScale, 0});
}

// The order matters. Clearing `body` keeps the destructor from unregistering again, and
// RemoveReference comes last because it gives up the constructor's reference and may destroy this
// object.
void CharacterContactModifier::OnBodyRemoved() {
  body->RemoveContactListener(this);
  body->RemoveEntityListener(this);
  body = nullptr;
  RemoveReference();
}

// ---- the keyframed drive -----------------------------------------------------------------

void PhysicsBodyDrive::DriveBodyTo(phx::Body* body, const Matrix4& target, float dt) {
  if (body == nullptr) return;
  Matrix4 unscaled = target;
  unscaled.RemoveScale();
  // The step is raised to at least StepEpsilon, so a zero or negative `dt` never reaches the
  // drive. Scale was removed because a rigid pose has none.
  KeyframeBodyToMatrix(body, unscaled, std::max(dt, StepEpsilon));
}

bool PhysicsBodyDrive::SetBodyLayer(int32_t layer, phx::Body* body) {
  if (body == nullptr || layer < 0 || layer >= CollisionLayerCount) return false;
  // The upper half is the body's system group: the bodies of one jointed
  // model share it so they do not collide with each other, and a new layer
  // must not undo that.
  body->filterWord = (body->filterWord & SystemGroupBits) | static_cast<uint32_t>(layer);
  // Told after the word is written, so the world filters by the new layer. A body in no world just
  // keeps the word.
  if (phx::World* world = body->GetWorld()) world->UpdateCollisionFilter(body);
  return true;
}

void PhysicsBodyDrive::SetBodyMotionType(phx::Body* body, uint8_t type) {
  if (body == nullptr || body->motionType == type) return;
  // Only keyframed and fixed bodies are switched to dynamic. Other types, such as the character
  // type, already count as dynamic in this binding and keep their own type.
  if (type == phx::MotionDynamic && body->motionType != phx::MotionKeyframed && body->motionType != phx::MotionFixed) {
    return;
  }
  body->SetMotionType(type);
}

}  // namespace engine
