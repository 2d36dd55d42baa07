/*
 * Ties animation work to the physics step and gives runtime rigs their bodies in the physics
 * world. Other code claims slots during a frame; BeforePhysicsStep runs the pre-steps,
 * AfterPhysicsStep shares out the post-steps, and PhysicsStepFinished runs the deferred functions
 * and sets the counters back for the next frame. The hooks must run in that order, since they
 * share the slot array, its last index and the cursor. RagdollBinding takes the world from the
 * bridge found through the animation system, so a rig gets host bodies at creation only if the
 * bridge already knows a world.
 */
#include "anim/physics_link.h"

#include <atomic>
#include <cstring>
#include <new>

#include "anim/animation_component.h"
#include "anim/animation_instance.h"
#include "anim/animation_manager.h"
#include "anim/animation_system.h"
#include "core/jobs/frame_pacing.h"
#include "physics/collision_layers.h"
#include "physics/physics_runtime.h"
#include "physics/ragdoll.h"
#include "platform/animation/animation_graph.h"
#include "platform/animation/animation_runtime.h"
#include "platform/physics/physics_engine.h"

namespace engine {

namespace {

// The cast's filter: the module's own query group, no mask, its flags.
constexpr int32_t CastGroup = 128;
constexpr uint32_t CastFlags = 5;

AnimationStepObject* g_stepObjects[MaxStepObjects];
// Index of the last claimed slot, -1 when none is. Refused claims raise it too, so it can pass
// MaxStepObjects - 1 and readers must clamp it.
std::atomic<int32_t> g_stepLast{-1};
// Index of the last slot handed out for the post-step. It moves apart from g_stepLast and must go
// back to -1 together with it.
std::atomic<int32_t> g_stepCursor{-1};

struct DeferredEntry {
  DeferredFunction function;
  void* object;
};
struct DeferredList {
  // Entries up to the clamped last index are read; older ones beyond it stay in the array and are
  // ignored.
  DeferredEntry entries[MaxDeferredEntries];
  std::atomic<int32_t> last{-1};
};
DeferredList g_deferred[2];

// Read and written with relaxed order: the flag tells that an update is running but publishes no
// other data to the reading thread.
std::atomic<uint8_t> g_updateRunning{0};

bool PrimaryWorldExists() { return GetPhysicsRuntime().primaryWorld != nullptr; }

void RunDeferred(DeferredList& list) {
  const int32_t last = list.last.load(std::memory_order_acquire);
  // Refused claims still raise the index: after 300 calls on 256 slots it is 299, and the clamp
  // makes 255 the last entry run. An empty list gives -1 and the loop does nothing.
  const int32_t end = last < MaxDeferredEntries ? last : MaxDeferredEntries - 1;
  for (int32_t i = 0; i <= end; ++i) {
    const DeferredEntry& e = list.entries[i];
    if (e.function != nullptr) e.function(e.object);
  }
  list.last.store(-1, std::memory_order_release);
}

}  // namespace

// --- Casts ------------------------------------------------------------------------------

bool CastAnimationSegment(const float origin[3], const float offset[3], float* distance, float position[3],
                          float normal[3], uint64_t pair[2]) {
  const phx::QueryWorld* world = PhysicsScene::GetQueryWorld();
  if (world == nullptr) return false;
  phx::QueryFilter filter;
  filter.Init(CastGroup, 0, CastFlags, 0);
  phx::RayHit hit;
  const Vector4 from{origin[0], origin[1], origin[2], 0.0f};
  const Vector4 to{origin[0] + offset[0], origin[1] + offset[1], origin[2] + offset[2], 0.0f};
  // Both the call's result and the hit record must report a hit before an output is written, which
  // keeps the outputs untouched on a miss.
  if (!world->CastSegment(from, to, filter, &hit) || !hit.hit) return false;
  if (distance != nullptr) *distance = hit.distance;
  if (position != nullptr) {
    position[0] = hit.position.x;
    position[1] = hit.position.y;
    position[2] = hit.position.z;
  }
  if (normal != nullptr) {
    normal[0] = hit.normal.x;
    normal[1] = hit.normal.y;
    normal[2] = hit.normal.z;
  }
  if (pair != nullptr) pair[0] = pair[1] = 0;
  return true;
}

bool AnimationPhysicsBridge::CastSegment(const float origin[3], const float offset[3], float* distance,
                                         float position[3], float normal[3], uint64_t pair[2]) {
  return CastAnimationSegment(origin, offset, distance, position, normal, pair);
}

// Gives a point in either case, so callers can't tell a hit from a miss. From (0, 10, 0) with
// distance 4, a miss yields (0, 6, 0). The hit goes through a local array, so out may be the same
// array as position.
void ProbeDown(const float position[3], float distance, float out[3]) {
  const float offset[3] = {0.0f, -distance, 0.0f};
  float hitDistance = 0.0f, hitPosition[3], normal[3];
  uint64_t pair[2];
  if (CastAnimationSegment(position, offset, &hitDistance, hitPosition, normal, pair)) {
    std::memcpy(out, hitPosition, sizeof hitPosition);
    return;
  }
  out[0] = position[0];
  out[1] = position[1] - distance;
  out[2] = position[2];
}

// --- Step lists and hooks -------------------------------------------------------------

bool AddStepObject(AnimationStepObject* object) {
  // fetch_add returns the old value, so the first claim turns -1 into slot 0. Two threads can't
  // receive the same index, and a refused claim is not taken back.
  const int32_t index = g_stepLast.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (index >= MaxStepObjects) return false;
  g_stepObjects[index] = object;
  return true;
}

int32_t GetStepObjectLastIndex() { return g_stepLast.load(std::memory_order_acquire); }

bool DeferAfterStep(int32_t list, DeferredFunction function, void* object) {
  // The two lists run one after the other, list 0 first, so a function in list 0 can still add to
  // list 1 and have it run in the same pass.
  if (list < 0 || list > 1) return false;
  DeferredList& l = g_deferred[list];
  const int32_t index = l.last.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (index >= MaxDeferredEntries) return false;
  l.entries[index] = DeferredEntry{function, object};
  return true;
}

bool IsAnimationUpdateRunning() { return g_updateRunning.load(std::memory_order_relaxed) != 0; }
void SetAnimationUpdateRunning(bool running) { g_updateRunning.store(running ? 1 : 0, std::memory_order_relaxed); }

void BeforePhysicsStep(float stepTime) {
  // Set before the world check, so the flag is also raised in a frame without a primary world;
  // PhysicsStepFinished lowers it.
  SetAnimationUpdateRunning(true);
  if (!PrimaryWorldExists()) return;
  // Registrations beyond the slots were refused; the count is clamped so
  // the after-step pass hands out stored slots only.
  int32_t last = g_stepLast.load(std::memory_order_acquire);
  if (last > MaxStepObjects - 1) {
    last = MaxStepObjects - 1;
    g_stepLast.store(last, std::memory_order_release);
  }
  for (int32_t i = 0; i <= last; ++i) g_stepObjects[i]->PreStep(stepTime);
}

void AfterPhysicsStep(float time) {
  SetAnimationUpdateRunning(true);
  if (!PrimaryWorldExists()) return;
  int32_t last = g_stepLast.load(std::memory_order_acquire);
  // Clamped again because a registration made after the before-step hook can raise the index past
  // the array once more.
  if (last > MaxStepObjects - 1) last = MaxStepObjects - 1;
  for (;;) {
    // Each thread leaves by claiming an index past the end. With 3 objects and 2 threads, slots 0
    // to 2 are run, the exits claim 3 and 4, and the cursor stays at 4 until PhysicsStepFinished
    // resets it.
    const int32_t index = g_stepCursor.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (index > last) break;
    g_stepObjects[index]->PostStep(time);
  }
}

// Runs the deferred functions while the update flag is still up and before the slots are given
// back. Both counters are reset together: a cursor left at its old value would make the next
// after-step pass skip slots.
void PhysicsStepFinished(float time) {
  RunDeferred(g_deferred[0]);
  RunDeferred(g_deferred[1]);
  g_stepLast.store(-1, std::memory_order_release);
  g_stepCursor.store(-1, std::memory_order_release);
  // Nothing is done with a restored component yet: the list only empties.
  if (AnimationComponentPart* part = GetAnimationComponentPart()) part->restoredList.Reset();
  SetAnimationUpdateRunning(false);
  if (AnimationPhysicsBridge* bridge = GetAnimationPhysicsBridge()) bridge->stepTime = time;
  // The ragdoll context every binding is handed carries the last step too.
  if (AnimationManager* manager = GetAnimationManager()) {
    if (RagdollContext* context = manager->GetRagdollContext()) context->stepValue = time;
  }
}

void OnPhysicsWorldCreated(phx::World* world) { SetPhysicsBridgeWorld(world); }

void UpdateBridgeDeltaTime() {
  if (AnimationPhysicsBridge* bridge = GetAnimationPhysicsBridge()) bridge->deltaTime = FrameDeltaTime;
}

void InstallPhysicsHooks() {
  PhysicsRuntime& r = GetPhysicsRuntime();
  r.worldCreatedHook = &OnPhysicsWorldCreated;
  r.beforeStepHook = &BeforePhysicsStep;
  // The physics runtime's after-step slot runs once the before-step hook
  // ran; its late slot when the step work is finished.
  r.stepFinishedHook = &AfterPhysicsStep;
  r.lateHook = &PhysicsStepFinished;
}

// Clears a slot only while it still holds this module's function, so a hook that someone else put
// there in the meantime stays installed.
void RemovePhysicsHooks() {
  PhysicsRuntime& r = GetPhysicsRuntime();
  if (r.worldCreatedHook == &OnPhysicsWorldCreated) r.worldCreatedHook = nullptr;
  if (r.beforeStepHook == &BeforePhysicsStep) r.beforeStepHook = nullptr;
  if (r.stepFinishedHook == &AfterPhysicsStep) r.stepFinishedHook = nullptr;
  if (r.lateHook == &PhysicsStepFinished) r.lateHook = nullptr;
}

// Null when memory runs out; the caller owns the new bridge.
AnimationPhysicsBridge* CreateAnimationPhysicsBridge() { return new (std::nothrow) AnimationPhysicsBridge(); }

AnimationPhysicsBridge* GetAnimationPhysicsBridge() {
  AnimationSystem* system = GetAnimationSystem();
  return system != nullptr ? system->physicsBridge : nullptr;
}

void SetPhysicsBridgeWorld(phx::World* world) {
  if (AnimationPhysicsBridge* bridge = GetAnimationPhysicsBridge()) bridge->physicsWorld = world;
}

// --- Rig host ---------------------------------------------------------------------------

void RagdollBinding::Bind(AnimRuntimeInstance* instance, uint16_t layer, void* parameter) {
  // The bridge and the parameter are stored first because CreateRig passes both to the runtime.
  bridge = GetAnimationPhysicsBridge();
  rigParameter = parameter;
  const AnimPhysicsRig* descriptor = AnimationGraphRuntime::GetLayerPhysicsRig(
      AnimationGraphRuntime::GetInstanceDefinition(instance), layer);
  // A layer without a rig leaves the binding unbound: a rig of an earlier
  // layer does not stay with it.
  CreateRig(instance, descriptor);
}

// Replaces the current rig, if any, and returns false whenever the binding ends without one: no
// descriptor, no memory or a refusal by the runtime.
bool RagdollBinding::CreateRig(AnimRuntimeInstance* instance, const AnimPhysicsRig* descriptor) {
  // The instance must let go of the old rig before ReleaseRig frees its memory, or it would keep a
  // dangling pointer.
  if (rig != nullptr) AnimationGraphRuntime::AttachRig(instance, nullptr);
  ReleaseRig();
  if (descriptor == nullptr) return false;
  LayerCollisionFilter* filter = CollisionLayerTable::GetFilter();
  const int32_t group = filter != nullptr ? filter->NextSystemGroup() : 0;
  const uint32_t bytes = AnimationGraphRuntime::GetRigMemoryRequirement(descriptor);
  // One block holds the whole rig. ReleaseRig later frees it through the rig pointer, so the rig
  // has to sit at the start of the block.
  void* block = AnimationRuntime::AllocateAligned(bytes, 16);
  if (block == nullptr) return false;
  rig = AnimationGraphRuntime::CreateRig(block, descriptor, bridge, rigParameter, group);
  if (rig == nullptr) {
    AnimationRuntime::Free(block);
    return false;
  }
  float point[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  PhysicsScene::GetWorldExtentPoint(point);
  // The fourth component is forced back to zero, whatever the call above wrote there.
  point[3] = 0.0f;
  AnimationGraphRuntime::SetRigExtentPoint(rig, point);
  AnimationGraphRuntime::AttachRig(instance, rig);
  // Comes last because the bodies hang on the parts of a finished rig. Without a bridge the rig
  // works on with no host bodies.
  if (bridge != nullptr) CreateHostBodies(bridge->physicsWorld);
  return true;
}

void RagdollBinding::CreateHostBodies(phx::World* world) {
  if (world == nullptr || rig == nullptr) return;
  const int32_t count = AnimationGraphRuntime::GetRigBodyCount(rig);
  for (int32_t i = 0; i < count; ++i) {
    AnimRigBody* part = AnimationGraphRuntime::GetRigBody(rig, i);
    // Parts that already have a body are passed over, so a repeated call fills in just the missing
    // ones.
    if (part == nullptr || part->hostBody != nullptr) continue;
    phx::BodyDesc desc;
    desc.shape = new phx::SphereShape(RigHostBodyRadius);
    desc.motionType = phx::MotionKeyframed;
    // Every part starts at the root position; the rest of the root transform is not used here.
    desc.transform.position = phx::ToVector4(Float3{rootTransform[0], rootTransform[1], rootTransform[2]});
    auto* body = new phx::Body(desc);
    // The shape's creation reference is dropped only after the body has been built from it. The
    // body's own creation reference stays with hostBody until ReleaseHostBodies drops it.
    desc.shape->RemoveReference();
    body->touchOnly = 1;  // blocking-only queries pass through the rig's parts
    world->AddBody(body, 0);
    part->hostBody = body;
  }
}

void RagdollBinding::ReleaseHostBodies() {
  const int32_t count = AnimationGraphRuntime::GetRigBodyCount(rig);
  for (int32_t i = 0; i < count; ++i) {
    AnimRigBody* part = AnimationGraphRuntime::GetRigBody(rig, i);
    auto* body = part != nullptr ? static_cast<phx::Body*>(part->hostBody) : nullptr;
    if (body == nullptr) continue;
    // The part forgets the body first, then the target queues and the world do; the reference goes
    // last because dropping it may destroy the body.
    part->hostBody = nullptr;
    BodyTargetQueues::Forget(body);
    // A world that went first let go of its count already.
    if (phx::World* world = body->GetWorld()) world->RemoveBody(body);
    body->RemoveReference();
  }
}

// Works from the outside in: the host bodies are reached through the rig's parts, so they go
// before DestroyRig, and the memory goes after it. The null at the end makes a second call
// harmless.
void RagdollBinding::ReleaseRig() {
  if (rig == nullptr) return;
  ReleaseHostBodies();
  AnimationGraphRuntime::DestroyRig(rig);
  AnimationRuntime::Free(rig);
  rig = nullptr;
}

// Copies eight floats, 32 bytes. Bodies that exist already don't move; the position is read when
// CreateHostBodies makes new ones.
void RagdollBinding::SetRootTransform(const float transform[8]) { std::memcpy(rootTransform, transform, 32); }

void RagdollBinding::WakeBodies() {
  const int32_t count = AnimationGraphRuntime::GetRigBodyCount(rig);
  for (int32_t i = 0; i < count; ++i) {
    AnimRigBody* body = AnimationGraphRuntime::GetRigBody(rig, i);
    // Parts in state 2 or 3 keep the motion type they have.
    if (body != nullptr && body->state != 2 && body->state != 3) body->motionType = 1;
  }
}

int32_t RagdollBinding::RigBodyCount() const { return AnimationGraphRuntime::GetRigBodyCount(rig); }

}  // namespace engine
