/*
 * Builds a component's bodies from a physics asset and carries the component's settings over to
 * them. Create makes the instance, lists its bodies by name, connects their event hubs to one
 * listener and applies the stored settings. Motion type, collision layer, surface values and body
 * value can be set before that, because their setters store the value and Create applies it;
 * contact group, contact scaling and packed value need the bodies to exist. Events from the bodies
 * pass through the listener to the owner's script object. The created and in-world bits decide
 * which calls are accepted.
 */
#include "physics/physics_model.h"

#include <cstdio>
#include <new>

#include "engine/log.h"
#include "engine/memory.h"
#include "engine/query_flags.h"
#include "physics/body_binding.h"
#include "physics/body_event_hub.h"
#include "physics/collision_layers.h"
#include "physics/physics_assets.h"
#include "physics/physics_runtime.h"
#include "physics/physics_settings.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

constexpr uint32_t PointerElement = 0x8000008;

void Refuse(const char* message) { RaiseScriptError(nullptr, message); }

// A surface value beyond its limit is dropped. A script that set it gets a
// script error, as a single body's setter gives; a value applied again at
// the spawn came through that check and is only logged.
void RefuseOrWarnValue(bool fromScript, const char* operation, const char* message, float value) {
  if (!fromScript) {
    LogDirect(0, 5, "physics", operation, "%s: %g", message, static_cast<double>(value));
    return;
  }
  char text[160];
  std::snprintf(text, sizeof(text), "%s: %g", message, static_cast<double>(value));
  RaiseScriptError(nullptr, text);
}

constexpr uint32_t NoticeHashes[4] = {BodyContactMember, BodyContactEndMember, BodyActivatedMember,
                                      BodyDeactivatedMember};
// The order is fixed: the listener methods below use indices 0 to 3 for contact, contact end,
// activated and deactivated.
uint32_t g_setMembers[4] = {BodyContactMember, BodyContactEndMember, BodyActivatedMember, BodyDeactivatedMember};

}  // namespace

void SetBodySetMemberHandles(const uint32_t* handles) {
  // Null brings back the default hashes; otherwise the array must hold four handles in the order
  // of NoticeHashes.
  for (int i = 0; i < 4; ++i) g_setMembers[i] = handles != nullptr ? handles[i] : NoticeHashes[i];
}

void PhysicsModelComponent::BodyListener::OnContact(phx::Body* other, const Float3& position, const Float3& normal,
                                                    float) {
  PostBodyContact(owner_->scriptSelf, g_setMembers[0], other, position, normal);
}
void PhysicsModelComponent::BodyListener::OnContactEnd() { PostBodyNotice(owner_->scriptSelf, g_setMembers[1]); }
void PhysicsModelComponent::BodyListener::OnFirst() { PostBodyNotice(owner_->scriptSelf, g_setMembers[2]); }
void PhysicsModelComponent::BodyListener::OnSecond() { PostBodyNotice(owner_->scriptSelf, g_setMembers[3]); }

PhysicsModelComponent::PhysicsModelComponent()
    : motionTypeName(FixedMotionTypeName), collisionLayer(CollisionLayerTable::GetName(0)) {}

PhysicsModelComponent::~PhysicsModelComponent() {
  WeakRefBlock::DetachTarget(&weakBlock_);
  if ((modelFlags & CreatedBit) != 0 && instance != nullptr) instance->RemoveFromWorld();
  if (instance != nullptr) {
    for (phx::Body* body : instance->bodies) {
      // The hubs were given the address of bodyListener_, which dies with this component, while a
      // body may live on through someone else's count.
      if (BodyEventHub* hub = BodyEventHub::Find(body)) {
        hub->contacts.Remove(&bodyListener_);
        hub->notify.Remove(&bodyListener_);
      }
    }
  }
  for (int32_t i = 0; i < bodies.count; ++i) {
    PhysicsModelBody* entry = ArrayAt<PhysicsModelBody*>(bodies, i);
    // The entries were built by placement new in engine memory, so each is destroyed and freed by
    // hand. The bodies they point at belong to the instance and are not released here.
    entry->~PhysicsModelBody();
    EngineFree(entry);
  }
  bodies.Free();
  // Comes last because the steps above still walk the instance's bodies.
  if (instance != nullptr) instance->RemoveReference();
}

phx::Body* PhysicsModelComponent::GetBody(int32_t index) const {
  return index >= 0 && index < bodies.count ? ArrayAt<PhysicsModelBody*>(bodies, index)->body : nullptr;
}

// When several bodies share a name, the first one added is found.
phx::Body* PhysicsModelComponent::FindBodyByName(std::string_view name) const {
  for (int32_t i = 0; i < bodies.count; ++i) {
    const PhysicsModelBody* entry = ArrayAt<PhysicsModelBody*>(bodies, i);
    if (entry->name.View() == name) return entry->body;
  }
  return nullptr;
}

bool PhysicsModelComponent::AddBody(std::string_view name, phx::Body* body) {
  void* memory = EngineAlloc(sizeof(PhysicsModelBody), alignof(PhysicsModelBody));
  if (memory == nullptr) return false;
  auto* entry = ::new (memory) PhysicsModelBody();
  entry->name = EngineString(name);
  entry->body = body;
  // Grow is given the address of the pointer, as the array stores pointers. If it fails, the entry
  // is undone here, since nothing else would own it.
  if (bodies.Grow(PointerElement, &entry) == nullptr) {
    entry->~PhysicsModelBody();
    EngineFree(entry);
    return false;
  }
  return true;
}

bool PhysicsModelComponent::Create(phx::PhysicsAsset* from, const Matrix4* start, bool addToWorld) {
  if ((modelFlags & CreatedBit) != 0) {
    Refuse("the physics model was created already");
    return false;
  }
  // An asset passed in wins over the stored name. If neither gives one, the created bit stays
  // clear and Create can be tried again.
  if (from == nullptr && !assetName.Empty()) from = PhysicsAssetCache::Find(assetName, nullptr);
  if (from == nullptr) {
    SetBodyValue(bodyValue);
    return false;
  }
  asset = from;
  modelFlags |= CreatedBit;
  const Matrix4 startMatrix = start != nullptr ? *start : Matrix4::Identity();
  instance = asset->CreateInstance();
  for (phx::Body* body : instance->bodies) AddBody(body->name, body);
  // For the fixed name the bodies keep the motion types the instance came with; a later
  // SetMotionTypeName with that name does force them to fixed.
  if (motionTypeName.View() != FixedMotionTypeName) ApplyMotionType();
  const uint32_t layer = static_cast<uint32_t>(CollisionLayerTable::IndexOf(collisionLayer.View()));
  for (phx::Body* body : instance->bodies) {
    if (BodyEventHub* hub = BodyEventHub::ForBody(body)) {
      hub->SetUserObject(this);
      hub->contacts.Add(&bodyListener_);
      hub->notify.Add(&bodyListener_);
    }
    // Overwrites the whole word, so whatever belongs above the layer bits has to be set after this
    // loop. SetCollisionLayer, in contrast, keeps those bits.
    body->filterWord = layer;
    // The modules' name hooks flag the parts their queries look for.
    QueryFlagRecord named;
    RunQueryFlagHooks(body->name, &named);
    body->queryFlags = static_cast<uint32_t>(named.flags);
  }
  Matrix4 unscaled = startMatrix;
  unscaled.RemoveScale();
  instance->SetTransform(phx::Matrix4ToTransform(unscaled));
  // A model without constraints, or with more than MaxSystemGroupConstraints, gets no group of its
  // own.
  const int32_t constraints = static_cast<int32_t>(instance->constraints.size());
  // One group per model keeps its own bodies from colliding with each other.
  if (constraints >= 1 && constraints <= MaxSystemGroupConstraints) {
    instance->SetSystemGroup(CollisionLayerTable::GetFilter()->NextSystemGroup());
  }
  // Bodies enter the world only after layer, group and transform are set, so the world never holds
  // them half set up.
  if (addToWorld) AddToWorld();
  // Passing the members through their own setters brings values stored before creation to the new
  // bodies. A negative one leaves the body's value from the asset in place.
  SetSurfaceValueA(surfaceValueA);
  SetSurfaceValueB(surfaceValueB);
  SetBodyValue(bodyValue);
  return true;
}

bool PhysicsModelComponent::AddToWorld() {
  if ((modelFlags & CreatedBit) == 0) {
    Refuse("the physics model was not created");
    return false;
  }
  if ((modelFlags & InWorldBit) != 0) return true;
  modelFlags |= InWorldBit;
  // The bodies may already be in a world by another route; then only the bit is set and they are
  // not added twice.
  if (!instance->AnyBodyInWorld()) instance->AddToWorld(GetPhysicsRuntime().primaryWorld);
  return true;
}

bool PhysicsModelComponent::RemoveFromWorld() {
  if ((modelFlags & CreatedBit) == 0) {
    Refuse("the physics model was not created");
    return false;
  }
  if ((modelFlags & InWorldBit) == 0) return true;
  modelFlags &= ~InWorldBit;
  if (instance->AnyBodyInWorld()) instance->RemoveFromWorld();
  return true;
}

void PhysicsModelComponent::ApplyMotionType() {
  const std::string_view name = motionTypeName.View();
  // Any name other than the keyframed and dynamic ones means fixed.
  const uint8_t target = name == KeyframedMotionTypeName ? phx::MotionKeyframed
                         : name == DynamicMotionTypeName ? phx::MotionDynamic
                                                         : phx::MotionFixed;
  for (phx::Body* body : instance->bodies) PhysicsBodyDrive::SetBodyMotionType(body, target);
}

void PhysicsModelComponent::SetMotionTypeName(std::string_view name) {
  motionTypeName = EngineString(name);
  // Before creation only the name is kept and no listener is called. Create later applies the type
  // without calling listeners either.
  if (instance == nullptr) return;
  ApplyMotionType();
  // A copy: a listener may remove itself.
  const std::vector<Listener> calls = listeners_;
  for (const Listener& l : calls) l.call(l.context);
}

void PhysicsModelComponent::SetCollisionLayer(std::string_view name) {
  if (collisionLayer.View() == name) return;
  collisionLayer = EngineString(name);
  if (instance == nullptr) return;
  const uint32_t layer = static_cast<uint32_t>(CollisionLayerTable::IndexOf(name));
  for (phx::Body* body : instance->bodies) {
    // Only the low five bits hold the layer: word 0x00030002 with layer 5 becomes 0x00030005, so
    // the upper bits survive.
    body->filterWord = (body->filterWord & ~31u) | layer;
    // A body already in a world needs its filter evaluated again; one outside is covered when it
    // is added.
    if (phx::World* world = body->GetWorld()) world->UpdateCollisionFilter(body);
  }
}

bool PhysicsModelComponent::SetSurfaceValueA(float x, bool fromScript) {
  if (x > MaxSurfaceValueA) {
    RefuseOrWarnValue(fromScript, "SetSurfaceValueA", "the first surface value is too large", x);
    return false;
  }
  // A negative value is ignored yet reported as success, and so is NaN, which fails both
  // comparisons.
  if (x >= 0.0f) {
    surfaceValueA = x;
    if (instance != nullptr) {
      for (phx::Body* body : instance->bodies) body->surfaceValueA = x;
    }
  }
  return true;
}

bool PhysicsModelComponent::SetSurfaceValueB(float x, bool fromScript) {
  // Here the limit itself is refused, while the first surface value may equal its limit.
  if (x >= MaxSurfaceValueB) {
    RefuseOrWarnValue(fromScript, "SetSurfaceValueB", "the second surface value is too large", x);
    return false;
  }
  if (x >= 0.0f) {
    surfaceValueB = x;
    if (instance != nullptr) {
      for (phx::Body* body : instance->bodies) body->surfaceValueB = x;
    }
  }
  return true;
}

void PhysicsModelComponent::SetBodyValue(float value) {
  bodyValue = value;
  // Unlike the surface values, a negative value is stored, but the bodies keep what they had.
  if (instance == nullptr || value < 0.0f) return;
  for (phx::Body* body : instance->bodies) body->scalarProperty = value;
}

bool PhysicsModelComponent::SetContactGroup(int32_t group) {
  if (instance == nullptr) {
    Refuse("the physics model has no bodies for a contact group");
    return false;
  }
  for (phx::Body* body : instance->bodies) {
    // The group lives only in the hubs and not in the component, so it cannot be set ahead of
    // Create.
    if (BodyEventHub* hub = BodyEventHub::ForBody(body)) hub->contactGroup = group;
  }
  return true;
}

bool PhysicsModelComponent::SetContactScaling(int32_t group, float selfScale, float otherScale) {
  if (instance == nullptr) {
    Refuse("the physics model has no bodies for a contact scaling");
    return false;
  }
  for (phx::Body* body : instance->bodies) {
    if (BodyEventHub* hub = BodyEventHub::ForBody(body)) hub->scaling.Set(group, selfScale, otherScale);
  }
  return true;
}

bool PhysicsModelComponent::SetPackedValue(float x) {
  if (instance == nullptr) {
    Refuse("the physics model has no bodies for a packed value");
    return false;
  }
  // One binding is pointed at each body in turn to use its packing, then emptied so that it does
  // not go out of scope still naming the last body.
  PhysicsBodyBinding binding;
  for (phx::Body* body : instance->bodies) {
    binding.body = body;
    binding.SetPackedValue(x);
  }
  binding.body = nullptr;
  return true;
}

void PhysicsModelComponent::SetContactMinSpeed(float speed) {
  if (instance == nullptr) return;
  for (phx::Body* body : instance->bodies) {
    if (BodyEventHub* hub = BodyEventHub::ForBody(body)) hub->contacts.minSpeed = speed;
  }
}

phx::Constraint* PhysicsModelComponent::ConstraintBetween(std::string_view a, std::string_view b) const {
  phx::Body* first = FindBodyByName(a);
  phx::Body* second = FindBodyByName(b);
  if (instance == nullptr || first == nullptr || second == nullptr) return nullptr;
  // A constraint that joins both bodies is on the first one's list too, so searching that list is
  // enough.
  for (phx::Constraint* c : first->constraints) {
    if (c->Joins(first, second)) return c;
  }
  return nullptr;
}

bool PhysicsModelComponent::DisableConstraintBetween(std::string_view a, std::string_view b) {
  phx::Constraint* c = ConstraintBetween(a, b);
  if (c == nullptr) return false;
  // A constraint already outside a world counts as disabled. EnableConstraintBetween finds it
  // again through the body's own list, so removal from the world must leave it there.
  if (c->world != nullptr) c->world->RemoveConstraint(c);
  return true;
}

bool PhysicsModelComponent::EnableConstraintBetween(std::string_view a, std::string_view b) {
  phx::Constraint* c = ConstraintBetween(a, b);
  if (c == nullptr) return false;
  // The world is taken from the constraint's first body; if that body is in none, nothing is added
  // and the result is still true.
  phx::World* world = c->bodyA != nullptr ? c->bodyA->GetWorld() : nullptr;
  if (c->world == nullptr && world != nullptr) world->AddConstraint(c);
  return true;
}

int32_t PhysicsModelComponent::AddMotionTypeListener(MotionTypeListener listener, void* context) {
  // Keys only count up and are not reused after a removal, so an old key cannot remove a newer
  // listener.
  const int32_t key = nextKey_++;
  listeners_.push_back({key, listener, context});
  return key;
}

// An unknown key is ignored, so removing twice does no harm.
void PhysicsModelComponent::RemoveMotionTypeListener(int32_t key) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->key == key) {
      listeners_.erase(it);
      return;
    }
  }
}

}  // namespace engine
