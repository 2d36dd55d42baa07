/*
 * Builds a physics body from a shape description and start matrix, puts it in or takes it out of
 * the primary world, and drives keyframed bodies towards their target each frame. CreateBody must
 * succeed before AddToWorld or RemoveFromWorld are accepted; two bits in bodyFlags record how far
 * a component has come. Components in the world with the keyframed motion type are also listed in
 * one shared system, which reads their transform as the target and a shared frame time as the
 * step. In the other direction, RigidBodyLink copies a moving body's transform to its entity.
 */
#include "physics/rigid_body.h"

#include <algorithm>

#include "physics/keyframe_velocities.h"
#include "physics/physics_object_jobs.h"

#include "core/components/animated_model.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_globals.h"
#include "engine/log.h"
#include "physics/collision_layers.h"
#include "core/entity/entity.h"
#include "physics/physics_descriptors.h"
#include "physics/physics_parts.h"
#include "physics/physics_script_classes.h"
#include "physics/physics_module.h"
#include "physics/physics_runtime.h"
#include "physics/physics_settings.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

// Null before RegisterRigidBodyModule and after UnregisterRigidBodyModule, so every use outside
// those two tests it or, in the getter, passes the null on.
ObjectListJob* g_keyframed = nullptr;
float g_frameTime = 1.0f / 60.0f;

// Logged once at level 5 by the error itself.
void Refuse(const char*, const char* message) { RaiseScriptError(nullptr, message); }

// After the animated entities' world (the targets of this frame), before
// the step that moves the bodies. Its step of a listed body is the
// keyframe pass towards the body's target transform.
class KeyframedBodySystem final : public PhysicsMemberFormJob {
 public:
  KeyframedBodySystem() : PhysicsMemberFormJob({}) {}
  void StepObject(void* object) override {
    auto* component = static_cast<RigidBodyComponent*>(object);
    PhysicsBodyDrive::DriveBodyTo(component->body, component->transform, g_frameTime);
  }
  // The frame time is stored once before the frame's steps, so every body of a frame is driven
  // over the same span. It also replaces whatever SetKeyframedBodyFrameTime stored.
  void PrepareFrame() override {
    g_frameTime = FrameDeltaTime;
    ObjectListJob::PrepareFrame();
  }
  // Either neighbour may be absent, in which case its ordering edge is simply left out.
  void AddFrameDependencies() override {
    if (EntityWorld* alt = GetAltWorld()) DependOnReplicated(*alt);
    if (JobNode* step = PhysicsModule::GetStepNode()) AddDependent(step);
  }
};

// An empty or unknown name yields `otherwise`; CreateBody passes the default of a fresh BodyDesc
// there, so an unset name keeps that default.
uint8_t MotionTypeOf(std::string_view name, uint8_t otherwise) {
  if (name == FixedMotionTypeName) return phx::MotionFixed;
  if (name == KeyframedMotionTypeName) return phx::MotionKeyframed;
  if (name == DynamicMotionTypeName) return phx::MotionDynamic;
  return otherwise;
}

}  // namespace

ObjectListJob* GetKeyframedBodySystem() { return g_keyframed; }

int32_t RunKeyframeJobPass(float stepTime) {
  if (g_keyframed == nullptr) return 0;
  int32_t placed = 0;
  for (int32_t i = 0; i < g_keyframed->GetCount(); ++i) {
    auto* component = static_cast<RigidBodyComponent*>(g_keyframed->EntryAt(i).object);
    if (component == nullptr || component->body == nullptr) continue;
    Matrix4 unscaled = component->transform;
    unscaled.RemoveScale();
    // The step is held at StepEpsilon or more, so a stepTime of zero or below never reaches the
    // keyframe call.
    placed += KeyframeBodyToMatrix(component->body, unscaled, std::max(stepTime, StepEpsilon)) ? 1 : 0;
  }
  return placed;
}
void SetKeyframedBodyFrameTime(float dt) { g_frameTime = dt; }

RigidBodyComponent::~RigidBodyComponent() {
  // Comes before the created test so that the system keeps no pointer to a component that is going
  // away.
  if (g_keyframed != nullptr) g_keyframed->Forget(this);
  if ((bodyFlags & CreatedBit) == 0) return;
  // Held in a local because the last reference is dropped only after Detach. The order is world
  // first, then the binding, then the reference that CreateBody's `new` gave.
  phx::Body* held = body;
  if (held != nullptr && held->GetWorld() != nullptr) held->GetWorld()->RemoveBody(held);
  bodyFlags = 0;
  Detach();
  if (held != nullptr) held->RemoveReference();
}

void RigidBodyComponent::SetShapeAsset(RigidBodyDesc* desc) { shapeAsset.Assign(desc); }

bool RigidBodyComponent::CreateBody(const Matrix4* start, bool addToWorld) {
  if ((bodyFlags & CreatedBit) != 0) {
    Refuse("CreateBody", "the rigid body was created already");
    return false;
  }
  // Set before any work, so a second call is refused even if the description gave no shape.
  bodyFlags |= CreatedBit;
  Vector4 scale{1, 1, 1, 0};
  if (start != nullptr) {
    transform = *start;
    const Float3 s = start->GetScale();
    scale = {s.x, s.y, s.z, 0};
  }
  phx::Shape* shape = nullptr;
  const auto* desc = shapeAsset.GetAs<RigidBodyDesc>();
  // The scale goes into the shape here and is stripped from the body's matrix below. A start
  // matrix scaled by 2 thus gives a shape of twice the size and a pose of rotation and position
  // only.
  if (desc != nullptr && desc->Shape() != nullptr) shape = ShapeClassRegistry::Get().Build(*desc->Shape(), scale);
  phx::BodyDesc info;
  info.shape = shape;
  info.filterWord = static_cast<uint32_t>(CollisionLayerTable::IndexOf(layerName.View()));
  Matrix4 unscaled = transform;
  unscaled.RemoveScale();
  info.transform = phx::Matrix4ToTransform(unscaled);
  info.motionType = MotionTypeOf(motionTypeName.View(), info.motionType);
  auto* made = new phx::Body(info);
  // Build's reference is given up only once the body has been made from the shape; dropping it
  // earlier could free the shape first.
  if (shape != nullptr) shape->RemoveReference();
  // A negative value means unset. With surfaceValueA at 0.5 the body gets 0.5, and the copy `a`
  // restores 0.5 to the field after AttachBody; at -1 both steps are skipped and the body's own
  // value stands.
  if (surfaceValueA >= 0.0f) made->surfaceValueA = surfaceValueA;
  if (surfaceValueB >= 0.0f) made->surfaceValueB = surfaceValueB;
  const float a = surfaceValueA, b = surfaceValueB;
  AttachBody(made);
  // Values set before the body keep their word over the body's defaults.
  if (a >= 0.0f) surfaceValueA = a;
  if (b >= 0.0f) surfaceValueB = b;
  if (!bodyTypeName.Empty()) SetBodyTypeName(bodyTypeName.View());
  if (addToWorld) AddToWorld();
  return true;
}

bool RigidBodyComponent::AddToWorld() {
  if ((bodyFlags & CreatedBit) == 0) {
    Refuse("AddToWorld", "the rigid body was not created");
    return false;
  }
  if ((bodyFlags & InWorldBit) != 0) return true;
  bodyFlags |= InWorldBit;
  phx::World* world = GetPhysicsRuntime().primaryWorld;
  // A body that already belongs to a world is left there, so it isn't added twice.
  if (body != nullptr && body->GetWorld() == nullptr && world != nullptr) world->AddBody(body, 1);
  if (motionTypeName.View() == KeyframedMotionTypeName && g_keyframed != nullptr) g_keyframed->Add(this);
  return true;
}

bool RigidBodyComponent::RemoveFromWorld() {
  if ((bodyFlags & CreatedBit) == 0) {
    Refuse("RemoveFromWorld", "the rigid body was not created");
    return false;
  }
  if ((bodyFlags & InWorldBit) == 0) return true;
  // Clearing the bit first makes a repeated call return true early. The keyframed list is left
  // whatever the motion type is, so no stale target drives a body outside the world.
  bodyFlags &= ~InWorldBit;
  if (g_keyframed != nullptr) g_keyframed->Remove(this);
  if (body != nullptr && body->GetWorld() != nullptr) body->GetWorld()->RemoveBody(body);
  return true;
}

void RigidBodyComponent::SetMotionTypeName(std::string_view name) {
  // Without a body the name is only stored; CreateBody turns it into a motion type later.
  if (body == nullptr) {
    motionTypeName = EngineString(name);
    return;
  }
  // List membership is settled before the base call because these tests need the old name and the
  // body's old motion type. A body outside the world isn't listed here; AddToWorld does that when
  // it enters.
  if (motionTypeName.View() != name && g_keyframed != nullptr) {
    if (body->motionType == phx::MotionKeyframed) g_keyframed->Remove(this);
    if (name == KeyframedMotionTypeName && (bodyFlags & InWorldBit) != 0) g_keyframed->Add(this);
  }
  PhysicsBodyBinding::SetMotionTypeName(name);
}

// Only the body moves: the start matrix stays the keyframed body's target.
void RigidBodyComponent::SetBodyTransform(const Matrix4& m) {
  if (body != nullptr) body->SetTransform(phx::Matrix4ToTransform(m));
}

bool RigidBodyLink::Update(Entity* entity) {
  const RigidBodyComponent* rigid = PhysicsPartOf<RigidBodyComponent>(body.Get());
  if (rigid == nullptr || rigid->body == nullptr || entity == nullptr) return false;
  const bool active = rigid->body->IsActive();
  // One more copy follows the last active update, so the entity gets the resting pose. Activity of
  // yes, yes, no, no gives copies on the first three updates and none on the fourth.
  const bool copy = active || wasActive != 0;
  if (copy) entity->SetWorldMatrix(phx::TransformToMatrix4(rigid->body->GetTransform()));
  wasActive = active ? 1 : 0;
  return copy;
}

RigidBodyLink::~RigidBodyLink() {
  // Only an entity other than the attached one is told to drop the link here.
  if (auto* listed = listedIn.GetAs<Entity>(); listed != nullptr && listed != entity_) listed->RemoveComponent(this);
}

void RigidBodyLink::OnAttach(Entity* entity) {
  // The link leaves its former entity before it joins another. Attaching again to the same entity
  // skips Register and keeps the listing, but still sets the entity's world.
  if (auto* listed = listedIn.GetAs<Entity>(); listed != nullptr && listed != entity) listed->RemoveComponent(this);
  if (listedIn.GetAs<Entity>() != entity) {
    Register();
    listedIn.Assign(entity);
  }
  if (EntityWorld* world = PhysicsModule::GetEntityWorld()) entity->SetWorld(world, false);
}

void RigidBodyLink::OnDetach(Entity* entity) {
  entity->RemoveComponent(this);
  // Releasing the record leaves the destructor no entity to remove the link from.
  listedIn.Release();
}

bool RegisterRigidBodyModule() {
  RegisterPhysicsDescriptorTypes();
  // Repeated registration keeps the existing system and its listed components.
  if (g_keyframed == nullptr) g_keyframed = new KeyframedBodySystem();
  return true;
}

void UnregisterRigidBodyModule() {
  delete g_keyframed;
  // Components destroyed after this find null and skip the list.
  g_keyframed = nullptr;
}

}  // namespace engine
