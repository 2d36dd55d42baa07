// The animation component: its frame road (the advance job, the model and
// transform hooks, turn rules, the frame passes) and, below it, its
// script-facing operations, the rig bodies and their queued commands, the
// physics signals and the resting list. One class, one file: the two halves
// call each other throughout.
#include "anim/animation_component.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "anim/animation_component_desc.h"
#include "anim/animation_manager.h"
#include "anim/animation_script_classes.h"
#include "anim/animation_settings.h"
#include "anim/parameter_handles.h"
#include "core/components/animated_model.h"
#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/entity/update_timer.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_node.h"
#include "core/objects/models/model_instance.h"
#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/random.h"
#include "engine/sort.h"
#include "physics/body_event_hub.h"
#include "physics/physics_class_tables.h"
#include "physics/physics_script_classes.h"
#include "physics/physics_runtime.h"
#include "physics/physics_settings.h"
#include "physics/ragdoll.h"
#include "platform/animation/animation_graph.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/events/script_events.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/hit_record.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {

void FreeComponentBodyParts(ComponentBodyParts* parts);

namespace {

constexpr uint32_t RuleWord = ElementWordOf<TurnRule>();
constexpr uint32_t PointerWord = ElementWordOf<void*>();

AnimationComponentPart* g_part = nullptr;

Float3 Row(const Matrix4& m, int r) { return Float3{m.m[r][0], m.m[r][1], m.m[r][2]}; }
void SetRow(Matrix4* m, int r, const Float3& v) {
  m->m[r][0] = v.x;
  m->m[r][1] = v.y;
  m->m[r][2] = v.z;
}

// Rotates the three rotation rows of m by q (about world axes); the
// translation stays.
void RotateRows(Matrix4* m, const Quaternion& q) {
  for (int r = 0; r < 3; ++r) SetRow(m, r, Quaternion::RotateVector(q, Row(*m, r)));
}

// The shortest rotation taking unit vector a onto unit vector b.
Quaternion FromTo(const Float3& a, const Float3& b) {
  const float d = Dot(a, b);
  if (d >= 1.0f - 1e-6f) return Quaternion{};
  if (d <= -1.0f + 1e-6f) {
    Float3 axis = Cross(Float3{1, 0, 0}, a);
    if (LengthSquared(axis) < 1e-6f) axis = Cross(Float3{0, 0, 1}, a);
    return Quaternion::FromAxisAngle(Normalize(axis), HalfTurn);
  }
  const Float3 c = Cross(a, b);
  return Quaternion::Normalize(Quaternion{c.x, c.y, c.z, 1.0f + d});
}

// Linear from `low` at keyLow to `high` at keyHigh, clamped.
float LerpByKey(float low, float high, float keyLow, float keyHigh, float key) {
  if (key <= keyLow) return low;
  if (key >= keyHigh) return high;
  return low + (high - low) * (key - keyLow) / (keyHigh - keyLow);
}

// The time an entity's animation covers this frame: its own step while its
// updates run at a period of their own (none in a frame its update does
// not run), else the frame's.
float EntityTimeStep(const Entity* entity) {
  return entity != nullptr ? entity->GetUpdateDeltaTime() : FrameDeltaTime;
}

// The advance job: the components' advance step on the workers. Before it
// runs, the per-frame lists are sized from its count.
class ComponentAdvanceJob final : public ObjectListJob {
 public:
  ComponentAdvanceJob() : ObjectListJob("", &Step, nullptr) {}
  // The components advance after the worlds' begin barrier and before the
  // alternative world of animated entities applies their poses. Entities
  // with an update timer run their components in the entity core's
  // scheduler, so the advance also waits for it: what those components
  // write for the animation is then in place.
  void AddFrameDependencies() override {
    if (EntityWorld* alt = GetAltWorld()) alt->DependOnReplicated(*this);
    if (EntityWorldsBeginNode != nullptr) DependOn(EntityWorldsBeginNode);
    if (EntityUpdateScheduler* scheduler = GetEntityUpdateScheduler()) DependOnReplicated(*scheduler);
  }
  void PrepareFrame() override {
    ObjectListJob::PrepareFrame();
    if (g_part != nullptr) {
      g_part->finalizeList.Reserve(GetCount());
      g_part->physicsCandidates.Reserve(GetCount());
    }
  }

 private:
  static void Step(void*, void* object) {
    auto* component = static_cast<AnimationComponent*>(object);
    Entity* entity = component->GetEntity();
    // Entities of the default world are advanced in their transform update.
    if (entity != nullptr && entity->GetWorld() == DefaultEntityWorld && DefaultEntityWorld != nullptr) return;
    component->Advance();
  }
};

// A world matrix as a root transform: its translation and its rotation.
RootTransform RootTransformOfMatrix(const Matrix4& w) {
  const Quaternion q = Quaternion::FromMatrix(w);
  RootTransform t;
  t.position[0] = w.m[3][0];
  t.position[1] = w.m[3][1];
  t.position[2] = w.m[3][2];
  t.rotation[0] = q.w;
  t.rotation[1] = q.x;
  t.rotation[2] = q.y;
  t.rotation[3] = q.z;
  return t;
}

phx::Body* FirstHostBody(const AnimationInstance* instance) {
  RagdollBinding* binding = instance != nullptr ? instance->ragdollBinding : nullptr;
  AnimRigBody* body = binding != nullptr ? AnimationGraphRuntime::GetRigBody(binding->rig, 0) : nullptr;
  return body != nullptr ? static_cast<phx::Body*>(body->hostBody) : nullptr;
}

// The rest test of a physics-driven instance: the engine body of its rig's
// first part lies asleep in its world.
bool FirstBodyRests(const AnimationInstance* instance) {
  if (instance == nullptr || !instance->IsPhysicsDriven()) return false;
  const phx::Body* body = FirstHostBody(instance);
  return body != nullptr && body->GetWorld() != nullptr && !body->IsActive();
}

// The physics pose job: late in the frame (after the entities' updates,
// whose apply steps hand instances to physics), while physics simulates,
// every component the frame made physics-driven takes its pose from its
// bodies. Each item claims the next component by the physics-pose counter.
class PhysicsPoseJob final : public ReplicatedJob {
 public:
  PhysicsPoseJob() : ReplicatedJob("", -1, false) {
    batchLimit = 1;
    SetQueueClassLow();
  }
  int32_t TotalCount() override {
    return g_part != nullptr && g_part->physicsActive ? g_part->physicsCandidates.Count() : 0;
  }
  void RunItem(int32_t) override {
    AnimationComponentPart* part = g_part;
    if (part == nullptr) return;
    const int32_t next = part->physicsPoseCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (next < 0 || next >= part->physicsCandidates.Count()) return;
    auto* component = static_cast<AnimationComponent*>(part->physicsCandidates.At(next));
    if (component != nullptr && component->physicsDriven && component->advanced) component->ApplyPhysicsPose();
  }
};

ReplicatedJob* g_physicsPoseJob = nullptr;

// Gives a physics-driven component's bodies back and drops the list's count.
void HandBack(AnimationComponent* component) {
  // An instance whose release waited for the frame end is held by nothing
  // else: it goes now, also when only a list still holds the component.
  if (component->releasePending != 0) component->FinishPendingRelease();
  if (AnimationInstance* attached = component->BodiesAttachedTo()) {
    MutexLock lock(RuntimeMutex);
    component->DetachPhysics(attached);
  }
  component->physicsDriven = false;
  // Physics holds no instance of it any more: a kept pointer would have the
  // component's end destroy its instance a second time.
  component->physicsInstance = nullptr;
  component->DetachInstanceModel();
  AnimationComponent::ReleaseListCount(component);
}

}  // namespace

// --- SharedFloat3 --------------------------------------------------------------

void SharedFloat3::Store(const Float3& value) {
  // Writers take the sequence from even to odd; readers retry while it is
  // odd or moved.
  uint32_t s = sequence_.load(std::memory_order_relaxed);
  for (;;) {
    if ((s & 1u) == 0 && sequence_.compare_exchange_weak(s, s + 1, std::memory_order_acquire)) break;
    s = sequence_.load(std::memory_order_relaxed);
  }
  value_[0].store(value.x, std::memory_order_relaxed);
  value_[1].store(value.y, std::memory_order_relaxed);
  value_[2].store(value.z, std::memory_order_relaxed);
  sequence_.store(s + 2, std::memory_order_release);
}

Float3 SharedFloat3::Load() const {
  for (;;) {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    if ((before & 1u) != 0) continue;
    const Float3 v{value_[0].load(std::memory_order_relaxed), value_[1].load(std::memory_order_relaxed),
                   value_[2].load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) == before) return v;
  }
}

// --- FrameList ----------------------------------------------------------------

bool FrameList::Reserve(int32_t count) {
  const int32_t want = count > minimum_ ? count : minimum_;
  if (items_.count >= want) return true;
  return items_.Resize(want, PointerWord);
}

bool FrameList::Push(void* item) {
  const int32_t slot = counter_.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (slot >= items_.count) return false;
  ArrayAt<void*>(items_, slot) = item;
  return true;
}

int32_t FrameList::Count() const {
  const int32_t written = counter_.load(std::memory_order_acquire) + 1;
  return written < items_.count ? written : items_.count;
}

// --- The part -----------------------------------------------------------------------

AnimationComponentPart::AnimationComponentPart() {
  finalizeList.Reserve(0);
  physicsCandidates.Reserve(0);
  flaggedList.Reserve(0);
  restoredList.Reserve(0);
}

AnimationComponentPart::~AnimationComponentPart() {
  delete advanceJob;
  for (int32_t i = 0; i < physicsDrivenList.count; ++i) {
    AnimationComponent::ReleaseListCount(ArrayAt<AnimationComponent*>(physicsDrivenList, i));
  }
  physicsDrivenList.Free(PointerWord);
  for (int32_t i = 0; i < commandComponents.count; ++i) {
    auto* component = ArrayAt<AnimationComponent*>(commandComponents, i);
    component->DropCommands();
    AnimationComponent::ReleaseListCount(component);
  }
  commandComponents.Free(PointerWord);
  budgetCandidates.Free(PointerWord);
  DestroyPendingReleases();
  pendingReleases.Free(ElementWordOf<PendingRelease>());
  for (int32_t i = 0; i < flaggedList.Count(); ++i) {
    AnimationComponent::ReleaseListCount(static_cast<AnimationComponent*>(flaggedList.At(i)));
  }
}

void AnimationComponentPart::DestroyPendingReleases() {
  AnimationManager* manager = GetAnimationManager();
  for (int32_t i = 0; i < pendingReleases.count; ++i) {
    const PendingRelease& entry = ArrayAt<PendingRelease>(pendingReleases, i);
    if (manager == nullptr) continue;
    manager->DestroyInstance(entry.instance);
    manager->ReleaseAsset(entry.asset);
  }
  pendingReleases.count = 0;
}

AnimationComponentPart* GetAnimationComponentPart() { return g_part; }

namespace {
thread_local bool t_partThread = false;
}  // namespace

bool IsComponentPartThread() { return t_partThread; }

bool CreateAnimationComponentPart(bool insertAtFront) {
  if (g_part != nullptr) return true;
  t_partThread = true;
  g_part = new (std::nothrow) AnimationComponentPart();
  if (g_part == nullptr) return false;
  g_part->advanceJob = new (std::nothrow) ComponentAdvanceJob();
  if (g_part->advanceJob == nullptr) {
    DestroyAnimationComponentPart();
    return false;
  }
  // One flag: cost balancing, and immediate additions at the front.
  g_part->advanceJob->measureCost = insertAtFront ? 1 : 0;
  g_part->ragdollWorld = FindWorldByName(InternedString::FromCString(PhysicsEntityWorldName));
  return true;
}

bool CreatePhysicsPoseJob() {
  if (g_physicsPoseJob == nullptr) g_physicsPoseJob = new (std::nothrow) PhysicsPoseJob();
  return g_physicsPoseJob != nullptr;
}

void DestroyPhysicsPoseJob() {
  delete g_physicsPoseJob;
  g_physicsPoseJob = nullptr;
}

ReplicatedJob* GetPhysicsPoseJob() { return g_physicsPoseJob; }

void DestroyAnimationComponentPart() {
  AnimationComponentPart* part = g_part;
  g_part = nullptr;
  delete part;
}

void SetPhysicsSimulationActive(bool active) {
  if (g_part != nullptr) g_part->physicsActive = active;
}

// --- The component ------------------------------------------------------------------

AnimationComponent::AnimationComponent() : EntityComponent(2) {
  turnRules.Reserve(0, RuleWord);
  commands.Reserve(20, PointerWord);
  JoinAdvanceJob();
}

AnimationComponent* AnimationComponent::Create(std::string_view) {
  try {
    return new AnimationComponent();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

AnimationComponent::~AnimationComponent() {
  LeaveAdvanceJob();
  DropCommands();
  commands.Free(PointerWord);
  // Weak references to the component read null from here on; its
  // listeners find no component to leave.
  WeakRefBlock::DetachTarget(&selfWeak);
  eventListeners.Free(PointerWord);
  releasePending = 0;
  physicsDriven = false;
  if (bodiesAttached != nullptr) DetachPhysics(bodiesAttached);
  FreeComponentBodyParts(bodyParts);
  bodyParts = nullptr;
  // A kept pointer to the bound instance is no second instance to finish.
  if (physicsInstance == instance) physicsInstance = nullptr;
  if (AnimationManager* manager = GetAnimationManager(); manager != nullptr && instance != nullptr) {
    manager->DestroyInstance(instance);
    manager->ReleaseAsset(assetName);
  }
  instance = nullptr;
  FinishPendingRelease();
  if (Entity* entity = GetEntity()) entity->RemoveComponent(&entityHook);
  turnRules.Free(RuleWord);
  CountedObject::Release(descriptor);
}

void AnimationComponent::Release(AnimationComponent* component) { ReleaseComponentCount(component); }

void AnimationComponent::ReleaseListCount(AnimationComponent* component) {
  if (component == nullptr) return;
  component->listCounts.fetch_sub(1, std::memory_order_acq_rel);
  ReleaseComponentCount(component);
}

int32_t AnimationComponent::ReleaseComponentCount(AnimationComponent* component) {
  if (component == nullptr) return 0;
  const int32_t count = component->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // Only the release that reaches 0 deletes: one more would free it twice.
  if (count == 0) delete component;
  return count;
}

void AnimationComponent::OnAttach(Entity* entity) {
  Register();
  if (entity == nullptr) return;
  // Animated entities live in the alternate world: the advance job steps
  // them on the workers, then that world's update applies their poses.
  if (EntityWorld* alt = GetAltWorld()) entity->SetWorld(alt, false);
  entity->AddComponent(&entityHook, 6);
}

void AnimationComponent::OnDetach(Entity* entity) {
  Unregister();
  if (entity != nullptr) entity->RemoveComponent(&entityHook);
}

void AnimationComponent::JoinAdvanceJob() {
  if (inAdvanceJob || g_part == nullptr) return;
  g_part->advanceJob->Add(this, false);
  inAdvanceJob = true;
}

void AnimationComponent::LeaveAdvanceJob() {
  if (!inAdvanceJob || g_part == nullptr) return;
  g_part->advanceJob->Remove(this, false);
  inAdvanceJob = false;
}

bool AnimationComponent::SetModel(ModelInstance* newModel, InternedString asset) {
  AnimationComponentDesc* desc = Descriptor();
  if (desc == nullptr) return false;
  if (desc->AssetName() != asset) {
    // The model goes with the instance, also when there was no instance:
    // the same model then binds anew and makes the new asset's instance.
    ReleaseInstance();
    modelInstance.Release();
    modelObject.Release();
    desc->SetAssetName(asset);
  }
  return SetModel(newModel);
}

bool AnimationComponent::SetModel(ModelInstance* mi) {
  // 2. The bound model again: nothing changes.
  if (mi != nullptr && GetModelInstance() == mi) return instance != nullptr;
  // 3. The current instance goes (it may wait for the frame end).
  ReleaseInstance();
  modelInstance.Release();
  if (mi == nullptr) return false;
  modelInstance.Assign(mi);
  AnimationComponentDesc* desc = descriptor;
  AnimationManager* manager = GetAnimationManager();
  const InternedString asset = desc != nullptr ? desc->AssetName() : InternedString();
  if (asset.IsSet() && !asset.View().empty() && manager != nullptr) {
    AnimationInstanceDesc d;
    d.asset = manager->AcquireAsset(asset);
    d.model = mi;
    d.arenaSize = static_cast<uint32_t>(desc->arenaSize);
    d.definitionLimitA = desc->definitionLimitA;
    d.definitionLimitB = desc->definitionLimitB;
    d.allocatorOption = static_cast<uint32_t>(desc->allocatorOption);
    d.assetName = asset;
    AnimationAssetState* state = d.asset.Get();
    // Names that are no layer give layer 0.
    auto layerOf = [state](const EngineString& name) -> uint32_t {
      return state != nullptr && !name.Empty() ? state->FindLayer(name) : 0u;
    };
    d.defaultLayer = layerOf(defaultLayerName);
    for (const NamedFloat& entry : desc->layerThresholds) d.AddLayer(layerOf(entry.name), entry.value);
    instance = manager->CreateInstance(d);
    if (instance != nullptr) {
      assetName = asset;
      if (!layerParameterName.Empty()) instance->SetLayerParameterName(layerParameterName.View());
    } else {
      manager->ReleaseAsset(asset);
    }
  }
  restoreRemaining = -1.0f;
  lockRuntime = true;
  return instance != nullptr;
}

AnimationComponentDesc* AnimationComponent::Descriptor() {
  if (descriptor == nullptr) descriptor = AnimationComponentDesc::Create();
  return descriptor;
}

void AnimationComponent::SetDescriptor(const AnimationComponentDesc& desc) {
  if (AnimationComponentDesc* own = Descriptor()) AnimationComponentDesc::CopyFrom(own, &desc);
}

void AnimationComponent::DetachInstanceModel() {
  if (GetModelInstance() == nullptr && instance != nullptr) instance->model = nullptr;
}

bool AnimationComponent::AddTurnRule(const TurnRule& rule) { return turnRules.Grow(RuleWord, &rule) != nullptr; }

void AnimationComponent::Advance() {
  advanced = false;
  Entity* entity = GetEntity();
  // A stopped instance still advances while physics has any part in it:
  // only an animation-driven one (physics state 0) waits.
  const bool runnable = instance != nullptr && entity != nullptr && GetModelInstance() != nullptr &&
                        (playing || AnimationGraphRuntime::GetPhysicsState(instance->runtime) != 0);
  if (runnable) {
    const float dt = EntityTimeStep(entity);
    if (instance->IsPhysicsDriven()) TickRestore(dt);
    if (dt >= ComponentEpsilon) {
      if (lockRuntime) {
        MutexLock lock(RuntimeMutex);
        instance->Advance(dt);
        lockRuntime = false;
      } else {
        instance->Advance(dt);
      }
      advanced = true;
      if (physicsDriven && !instance->IsPhysicsDriven()) {
        physicsDriven = false;
        physicsInstance = nullptr;
        {
          MutexLock lock(RuntimeMutex);
          DetachPhysics(instance);
        }
        ReleaseListCount(this);  // the list's count; the component is still held by its owner
      }
      instance->RunStageOne();
      poseDeferredThisFrame = poseDeferredByConstraint && instance->IsAnimationDriven();
      if (!poseDeferredThisFrame) instance->RunStageTwo();
      // The script object hears when the instance turns physics-driven and
      // when it stops (posted: this step may run on a worker).
      const bool nowPhysics = instance->IsPhysicsDriven();
      if (nowPhysics != (physicsStatePosted != 0)) {
        physicsStatePosted = nowPhysics ? 1 : 0;
        PostMember(nowPhysics ? BecamePhysicsDrivenMember : StoppedPhysicsDrivenMember);
      }
      MoveBetweenWorlds(entity);
      if (!playing && !physicsDriven && !poseDeferredThisFrame && g_part != nullptr) {
        g_part->finalizeList.Push(instance);
      }
    }
  }
  if (physicsDriven && g_part != nullptr) g_part->physicsCandidates.Push(this);
}

void AnimationComponent::MoveBetweenWorlds(Entity* entity) {
  // The default world's entities stay (their transform update advances
  // them), and so does an entity whose component keeps its world.
  AnimationComponentPart* part = g_part;
  if (part == nullptr || keepWorld || (DefaultEntityWorld != nullptr && entity->GetWorld() == DefaultEntityWorld)) return;
  // While physics simulates, its own step places the entities it moves.
  if (part->physicsActive) return;
  if (!instance->IsAnimationDriven() && part->ragdollWorld != nullptr) {
    entity->SetWorld(part->ragdollWorld, true);
  } else if (EntityWorld* alt = GetAltWorld()) {
    entity->SetWorld(alt, true);
  }
}

bool AnimationComponent::IsTagActive(InternedString tag, bool requireRising) const {
  if (instance == nullptr || !tag.IsSet() || tag.View().empty() || instance->State() == nullptr) return false;
  const int32_t position = instance->State()->FindTag(tag);
  if (position < 0 || !instance->IsTagActiveAt(position)) return false;
  return !requireRising || instance->GetTagChangeAt(position) >= 0.0f;
}

void AnimationComponent::OnTransformChanged(const TransformChange* change) {
  rootSpeed = 0.0f;
  Entity* entity = GetEntity();
  if (GetModelInstance() == nullptr || instance == nullptr || entity == nullptr) return;
  const float dt = EntityTimeStep(entity);
  if (dt < ComponentEpsilon) return;
  if (physicsDriven) return;
  if (DefaultEntityWorld != nullptr && entity->GetWorld() == DefaultEntityWorld) Advance();
  if (!advanced) return;
  if (!poseDeferredThisFrame) instance->RunStageThree();
  Matrix4 m = *change->newWorld;
  if (!rootMotion && !instance->IsPhysicsDriven()) {
    entity->SetFlagBits(Entity::MatrixChangedMark);
  } else {
    RootTransform t = instance->GetRootMotion();
    const Float3 local{t.position[0], t.position[1], t.position[2]};
    const Float3 world = Row(m, 0) * local.x + Row(m, 1) * local.y + Row(m, 2) * local.z;
    // The root's turn in the entity's own frame, then the step in world axes.
    const Quaternion turn{t.rotation[1], t.rotation[2], t.rotation[3], t.rotation[0]};
    const Matrix4 r = Quaternion::ToMatrix(turn);
    Matrix4 rotated = m;
    for (int row = 0; row < 3; ++row) {
      for (int c = 0; c < 3; ++c) {
        rotated.m[row][c] = r.m[row][0] * m.m[0][c] + r.m[row][1] * m.m[1][c] + r.m[row][2] * m.m[2][c];
      }
    }
    for (int c = 0; c < 3; ++c) rotated.m[3][c] = m.m[3][c] + (c == 0 ? world.x : c == 1 ? world.y : world.z);
    m = rotated;
    rootSpeed = Length(world) * (1.0f / dt);
    if (!instance->IsPhysicsDriven() && rootMotion && turnRulesEnabled) ApplyTurnRules(dt, &m);
    const Float3 up = Row(m, 1);
    if (LengthSquared(up) > SquaredLengthEpsilon) RotateRows(&m, FromTo(Normalize(up), UpAxis));
    if (instance->IsPhysicsDriven()) {
      if (g_part != nullptr && g_part->physicsActive) {
        // The bodies take the instance over: its component stays listed
        // (one count) until the frame passes hand the bodies back.
        physicsDriven = true;
        AddListCount();
        {
          MutexLock lock(RuntimeMutex);
          AttachPhysics();
        }
        g_part->physicsCandidates.Push(this);
        physicsInstance = instance;
      } else if (const phx::Body* body = FirstHostBody(instance)) {
        const Float3 p = phx::Vector4ToFloat3(body->GetTransform().position);
        m.m[3][0] = p.x;
        m.m[3][1] = p.y;
        m.m[3][2] = p.z;
        instance->SetRootTransform(RootTransformOfMatrix(m), rootBlend, false);
      }
    }
    entity->SetWorldMatrix(m);
  }
  if (!poseDeferredThisFrame && !physicsDriven) {
    instance->FinishFrame();
    instance->ApplyPose();
  }
  PostPendingSignal();
  if (ModelInstance* model = GetModelInstance()) {
    const Float3& size = model->worldBounds.extent;
    if (size.x + size.y + size.z > sizeThreshold) PostMember(OversizedMember);
  }
}

void AnimationComponent::TickRestore(float dt) {
  if (!(restoreRemaining > 0.0f)) return;
  const phx::Body* body = FirstHostBody(instance);
  const Float3 v = body != nullptr ? phx::Vector4ToFloat3(body->GetLinearVelocity()) : Float3{};
  restoreRemaining = (LengthSquared(v) > 1.0f ? restoreDuration : restoreRemaining) - dt;
  if (restoreRemaining > 0.0f) return;
  restoreRemaining = -1.0f;
  if (g_part != nullptr) g_part->restoredList.Push(this);
}

bool AnimationComponent::RunDeferredPose() {
  if (!poseDeferredThisFrame) return poseDeferredByConstraint;
  AnimationInstance* bound = GetInstanceIfBound();
  if (bound == nullptr) return false;
  bound->RunStageTwo();
  bound->RunStageThree();
  bound->FinishFrame();
  bound->ApplyPose();
  if (ModelInstance* model = bound->model) {
    model->NotifyPoseChanged();
    const Entity* entity = GetEntity();
    model->SetPoseFlag(entity != nullptr && (entity->Flags() & Entity::Moved) != 0);
  }
  return true;
}

void AnimationComponent::ApplyPhysicsPose() {
  Entity* entity = GetEntity();
  const phx::Body* body = FirstHostBody(instance);
  if (instance == nullptr || entity == nullptr || GetModelInstance() == nullptr || body == nullptr) return;
  instance->RunStageThree();
  Matrix4 m = entity->WorldMatrix();
  const Float3 p = phx::Vector4ToFloat3(body->GetTransform().position);
  m.m[3][0] = p.x;
  m.m[3][1] = p.y;
  m.m[3][2] = p.z;
  instance->SetRootTransform(RootTransformOfMatrix(m), rootBlend, false);
  instance->FinishFrame();
  entity->SetWorldMatrix(m);
  instance->ApplyPose();
}

void AnimationComponent::OnHookStep(const TransformChange* change) {
  if (instance == nullptr || GetModelInstance() == nullptr || GetEntity() == nullptr) return;
  // The events of the instance's last finished step, once: the apply step
  // finishes it before this hook, the physics pose job (a physics-driven
  // instance) after it, and a frame that finished no step has none new.
  const uint32_t step = instance->collectedStep;
  if (instance != eventsInstance || step != eventsStep) {
    eventsInstance = instance;
    eventsStep = step;
    DispatchEvents();
  }
  // The resting check, while the physics integration answers queries: a
  // resting component is listed for this frame and counts its frames at
  // rest; any other ends its count.
  if (PhysicsScene::GetQueryWorld() != nullptr) {
    if (FirstBodyRests(instance)) {
      ++entityHook.restingFrames;
      if (!restingHandled) TakeRestingSlot();
    } else {
      entityHook.restingFrames = -1;
      restingHandled = false;
    }
  }
  if (!advanced || instance->IsPhysicsDriven()) return;
  const Matrix4& w = *change->newWorld;
  instance->SetRootTransform(RootTransformOfMatrix(w), rootBlend, false);
  // The rig's engine bodies follow the animated entity (driven to the new
  // placement before the physics step).
  RagdollBinding* binding = instance->ragdollBinding;
  const int32_t count = binding != nullptr ? AnimationGraphRuntime::GetRigBodyCount(binding->rig) : 0;
  const int32_t worker = WorkerPool != nullptr ? WorkerPool->GetCurrentWorkerIndex() : -1;
  for (int32_t i = 0; i < count; ++i) {
    AnimRigBody* body = AnimationGraphRuntime::GetRigBody(binding->rig, i);
    if (body != nullptr && body->hostBody != nullptr) {
      BodyTargetQueues::Push(worker, {static_cast<phx::Body*>(body->hostBody), w});
    }
  }
}

void AnimationEntityHook::OnTransformChanged(const TransformChange* change) {
  if (owner != nullptr) owner->OnHookStep(change);
}

void AnimationComponent::ApplyTurnRules(float dt, Matrix4* m) {
  for (int32_t i = 0; i < turnRules.count; ++i) {
    const TurnRule& rule = ArrayAt<TurnRule>(turnRules, i);
    if (IsTagActive(rule.unlessTag, false)) continue;
    if (IsTagActive(rule.whenTag, true)) {
      TurnToward(dt, rule, m);
      return;
    }
  }
}

bool SignedAngleAround(const Float3& from, const Float3& to, const Float3& axis, float* angle) {
  if (LengthSquared(axis) < SquaredLengthEpsilon) return false;
  const Float3 n = Normalize(axis);
  const Float3 u = from - n * Dot(from, n);
  const Float3 v = to - n * Dot(to, n);
  if (LengthSquared(u) < SquaredLengthEpsilon || LengthSquared(v) < SquaredLengthEpsilon) return false;
  // Callers preset the angle and keep it when there is none: a vector of no
  // number gives no angle and leaves it as it was.
  const float found = std::atan2(Dot(n, Cross(u, v)), Dot(u, v));
  if (!std::isfinite(found)) return false;
  *angle = found;
  return true;
}

void AnimationComponent::TurnToward(float dt, const TurnRule& rule, Matrix4* m) {
  const Float3 look = lookTarget.Load();
  Float3 target = rule.kind == 0 ? aimDirection.Load() : rule.kind == 1 ? look : look * -1.0f;
  if (rule.kind < 0 || rule.kind > 2 || LengthSquared(target) < SquaredLengthEpsilon) return;
  target = Normalize(target);
  const Float3 up = Row(*m, 1);
  if (std::fabs(target.x - up.x) < ParallelTolerance && std::fabs(target.y - up.y) < ParallelTolerance &&
      std::fabs(target.z - up.z) < ParallelTolerance) {
    return;
  }
  float a = 0.0f;
  if (!SignedAngleAround(Row(*m, 2), target, up, &a)) return;
  const float magnitude = std::fabs(a);
  if (magnitude < ComponentEpsilon || magnitude >= rule.maxAngle || magnitude <= rule.deadZone) return;
  a = a > 0.0f ? a - rule.deadZone : a + rule.deadZone;
  if (std::fabs(a + rule.angleOffset) > HalfTurn) a = a > 0.0f ? a - FullTurn : a + FullTurn;
  const float f = LerpByKey(MinTurnStep, 1.0f, 0.0f, HalfTurn, std::fabs(a));
  float step = f * dt * rule.speed * (a > 0.0f ? 1.0f : (a < 0.0f ? -1.0f : 0.0f));
  const float limit = std::fabs(a);
  if (step > limit) step = limit;
  if (step < -limit) step = -limit;
  // A rule's speed or dead zone comes from a script: one that is no finite
  // number would turn the entity's matrix into no matrix at all.
  if (!std::isfinite(step)) return;
  RotateRows(m, Quaternion::FromAxisAngle(Normalize(up), step));
}

// --- Frame passes ----------------------------------------------------------------------

void AnimationFrameResetPass() {
  AnimationComponentPart* part = g_part;
  if (part == nullptr) return;
  for (int32_t i = 0; i < part->physicsDrivenList.count; ++i) {
    HandBack(ArrayAt<AnimationComponent*>(part->physicsDrivenList, i));
  }
  part->physicsDrivenList.count = 0;
  part->physicsCandidates.Reset();
  part->physicsPoseCounter.store(-1, std::memory_order_relaxed);
}

void AnimationFrameBeginPass() {
  AnimationComponentPart* part = g_part;
  if (part == nullptr) return;
  // The frame's steps read whether physics simulates: the apply step's
  // hand-over, the worlds of the advance step and the deferred commands.
  part->physicsActive = PhysicsScene::IsStepActive();
  int32_t kept = 0;
  for (int32_t i = 0; i < part->physicsDrivenList.count; ++i) {
    auto* component = ArrayAt<AnimationComponent*>(part->physicsDrivenList, i);
    if (component->HeldOnlyByLists()) {
      HandBack(component);
      continue;
    }
    ArrayAt<AnimationComponent*>(part->physicsDrivenList, kept++) = component;
  }
  part->physicsDrivenList.count = kept;
}

void AnimationPostJobsPass() {
  AnimationComponentPart* part = g_part;
  if (part == nullptr) return;
  const int32_t count = part->finalizeList.Count();
  for (int32_t i = 0; i < count; ++i) {
    auto* instance = static_cast<AnimationInstance*>(part->finalizeList.At(i));
    instance->RunStageThree();
    instance->FinishFrame();
  }
  part->finalizeList.Reset();
  // Until the frame end the physics step may run: body operations queue and
  // physics-driven releases wait.
  part->deferBodyCommands = part->physicsActive;
  part->deferInstanceRelease = part->physicsActive;
}

void AnimationFrameEndPass() {
  AnimationComponentPart* part = g_part;
  if (part == nullptr) return;
  // The step is over: instances it might have touched go now.
  part->DestroyPendingReleases();
  part->deferBodyCommands = false;
  part->deferInstanceRelease = false;
  // The refresh requests the step recorded.
  const int32_t flagged = part->flaggedList.Count();
  for (int32_t i = 0; i < flagged; ++i) {
    auto* component = static_cast<AnimationComponent*>(part->flaggedList.At(i));
    // One that only the lists still hold, or whose instance goes, asks for
    // nothing any more.
    const bool live = !component->HeldOnlyByLists() && component->releasePending == 0;
    if (live && component->refreshA != 0) {
      component->BeginRestCount();
    } else if (live && component->refreshB != 0) {
      component->PostBodyRefresh();
    }
    component->refreshA = 0;
    component->refreshB = 0;
    AnimationComponent::ReleaseListCount(component);
  }
  part->flaggedList.Reset();
  // Queued body commands run now; a component only the lists hold drops
  // them, and so does one whose instance is being released: the bodies
  // they were meant for go with it.
  for (int32_t i = 0; i < part->commandComponents.count; ++i) {
    auto* component = ArrayAt<AnimationComponent*>(part->commandComponents, i);
    if (component->HeldOnlyByLists() || component->releasePending != 0) {
      component->DropCommands();
    } else {
      component->RunCommands();
    }
    AnimationComponent::ReleaseListCount(component);
  }
  part->commandComponents.count = 0;
  RunContactLimitPass();
  if (!part->physicsActive) return;
  const int32_t count = part->physicsCandidates.Count();
  for (int32_t i = 0; i < count; ++i) {
    auto* component = static_cast<AnimationComponent*>(part->physicsCandidates.At(i));
    if (component->HeldOnlyByLists()) {
      // Held only by the lists: released instead of becoming physics-driven.
      HandBack(component);
      continue;
    }
    if (component->releasePending != 0) {
      component->FinishPendingRelease();
      HandBack(component);
      continue;
    }
    part->physicsDrivenList.Grow(PointerWord, &component);
  }
  part->physicsCandidates.Reset();
  part->physicsPoseCounter.store(-1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// The animation component's script-facing operations beyond its frame road:
// queries, the pending signal, turn rules, instance release, the rig body
// operations and their queued commands, the physics signals, the resting
// list and its budget.

namespace {

constexpr uint32_t ComponentClassHash = 0x4334849fu;

constexpr uint32_t OnBodyRefreshMember = 0x43eabf60u;
constexpr uint32_t OnRagdollWakeMember = 0xbec7a436u;
constexpr uint32_t OnRagdollRestMember = 0x53ddffe1u;
constexpr uint32_t OnPendingSignalMember = 0x0cef4205u;
constexpr uint32_t OnBodySignalMember = 0xc301b2e1u;
constexpr uint32_t OnBodyHitMember = 0xc49767d6u;

// The hit record travels by value and becomes a HitRecord object.
const ScriptEventRecordOps kHitRecordOps = {
    sizeof(script::HitRecord),
    [](void* to, const void* from) { ::new (to) script::HitRecord(*static_cast<const script::HitRecord*>(from)); },
    [](void* record, ScriptValue* out) {
      ScriptRef object;
      script::NewHitRecordObject(*static_cast<const script::HitRecord*>(record), &object);
      out->AdoptObject(object.Detach());
    },
    [](void* record) { static_cast<script::HitRecord*>(record)->~HitRecord(); },
};

constexpr const char* NoInstanceText = "the animation component has no animation instance";
constexpr const char* NoBodyText = "the animation component has no body of that index";
// A script's vector that is not finite would carry into the rig's bodies or
// the model's root and from there into every pose and placement.
constexpr const char* NotFiniteText = "the animation component was given a vector that is not finite";
constexpr const char* NoBindingText = "the animation component has no model or no animation";
constexpr float DegenerateRowLength = 1e-6f;

const LogSite kReleaseTrace(3, "Animation", "animation instance released");

AnimRig* RigOf(const AnimationInstance* instance) {
  return instance != nullptr && instance->ragdollBinding != nullptr ? instance->ragdollBinding->rig : nullptr;
}
int32_t RigCount(const AnimationInstance* instance) { return AnimationGraphRuntime::GetRigBodyCount(RigOf(instance)); }
AnimRigBody* RigBody(const AnimationInstance* instance, int32_t i) {
  return AnimationGraphRuntime::GetRigBody(RigOf(instance), i);
}
// Every change of a body's motion is told to the body first.
void PrepareMotionChange(AnimRigBody* body) { ++body->activations; }

// The half-widths of the random range of a part: the vector the map holds
// under the part's node name.
bool RangeOf(ModelInstance* model, AnimationInstance* instance, const ScriptMapPayload& map, int32_t part,
             Float3* out) {
  const std::string_view name = RigPartNodeName(model, instance, part);
  if (name.empty()) return false;
  const ScriptValue* value = map.entries.FindValue(EngineString(name));
  if (value == nullptr || !value->Is(ScriptValueTag::Object) || value->AsObject() == nullptr) return false;
  return ReadScriptVector3(ScriptRef(value->AsObject()), out);
}

// Draws z, then y, then x.
Float3 Draw(const Float3& r) {
  RandomGenerator& random = GlobalRandomGenerator();
  const float z = random.NextFloatInRange(-r.z, r.z);
  const float y = random.NextFloatInRange(-r.y, r.y);
  const float x = random.NextFloatInRange(-r.x, r.x);
  return Float3{x, y, z};
}

const ScriptMapPayload* LiveMap(const ScriptRef& ref) {
  ScriptObject* o = ref.Get();
  return o != nullptr && !o->IsDestroyed() ? GetScriptMap(ref) : nullptr;
}

bool Live(const ScriptRef& ref) { return ref.Get() != nullptr && !ref->IsDestroyed(); }

// --- Commands ---------------------------------------------------------------------------

class VelocityCommand final : public BodyCommand {
 public:
  explicit VelocityCommand(const Float3& v) : velocity(v) {}
  void Run(AnimationComponent*, ModelInstance*, AnimationInstance* instance) override {
    SetRigLinearVelocity(instance, velocity);
  }
  Float3 velocity;
};

class ImpulseCommand final : public BodyCommand {
 public:
  void Run(AnimationComponent*, ModelInstance*, AnimationInstance* instance) override {
    ApplyRigBodyImpulse(instance, part, impulse, point, noPoint);
  }
  int32_t part = 0;
  bool noPoint = true;
  Float3 point;
  Float3 impulse;
};

class SpinCommand final : public BodyCommand {
 public:
  explicit SpinCommand(const ScriptRef& map) : rangeMap(map) {}
  void Run(AnimationComponent*, ModelInstance* model, AnimationInstance* instance) override {
    if (instance == nullptr) {
      RaiseScriptError(nullptr, NoInstanceText);
      return;
    }
    ApplyRigAngularImpulseRandom(model, instance, rangeMap);
  }
  ScriptRef rangeMap;
};

class RandomVelocityCommand final : public BodyCommand {
 public:
  void Run(AnimationComponent*, ModelInstance* model, AnimationInstance* instance) override {
    SetRigLinearVelocityRandom(model, instance, rotation, rangeMap, defaultVelocity);
  }
  Matrix4 rotation;
  ScriptRef rangeMap;
  ScriptRef defaultVelocity;
};

class WakeCommand final : public BodyCommand {
 public:
  void Run(AnimationComponent*, ModelInstance*, AnimationInstance* instance) override { WakeRigBodies(instance); }
};

class FixCommand final : public BodyCommand {
 public:
  void Run(AnimationComponent*, ModelInstance*, AnimationInstance* instance) override { FixRigBodies(instance); }
};

}  // namespace

// --- Rig body operations ------------------------------------------------------------------

std::string_view RigPartNodeName(ModelInstance* model, AnimationInstance* instance, int32_t part) {
  const AnimRigBody* body = RigBody(instance, part);
  if (model == nullptr && instance != nullptr) model = instance->model;
  if (body == nullptr || model == nullptr) return {};
  const ModelSkeleton::Node* node = model->Skeleton()->NodeAt(body->joint);
  return node != nullptr ? node->name.View() : std::string_view();
}

void SetRigLinearVelocity(AnimationInstance* instance, const Float3& velocity, ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  if (!instance->IsPhysicsDriven()) return;
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    AnimRigBody* body = RigBody(instance, i);
    if (body == nullptr) continue;
    PrepareMotionChange(body);
    body->linearVelocity[0] = velocity.x;
    body->linearVelocity[1] = velocity.y;
    body->linearVelocity[2] = velocity.z;
  }
}

void SetRigLinearVelocityRandom(ModelInstance* model, AnimationInstance* instance, const Matrix4& rotation,
                                const ScriptRef& rangeMap, const ScriptRef& defaultVelocity, ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  const ScriptMapPayload* map = LiveMap(rangeMap);
  if (!instance->IsPhysicsDriven() || map == nullptr) return;
  Float3 fallback;
  const bool hasDefault = Live(defaultVelocity) && ReadScriptVector3(defaultVelocity, &fallback) && IsFinite(fallback);
  const float (&m)[4][4] = rotation.m;
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    AnimRigBody* body = RigBody(instance, i);
    if (body == nullptr) continue;
    Float3 r;
    Float3 v;
    if (RangeOf(model, instance, *map, i, &r)) {
      const Float3 d = Draw(r);
      v = Float3{d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0], d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
                 d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2]};
    } else if (hasDefault) {
      v = fallback;
    } else {
      continue;
    }
    // A range that is not finite draws nothing usable: that body keeps its velocity.
    if (!IsFinite(v)) continue;
    PrepareMotionChange(body);
    body->linearVelocity[0] = v.x;
    body->linearVelocity[1] = v.y;
    body->linearVelocity[2] = v.z;
  }
}

void ApplyRigAngularImpulseRandom(ModelInstance* model, AnimationInstance* instance, const ScriptRef& rangeMap,
                                  ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  const ScriptMapPayload* map = LiveMap(rangeMap);
  if (!instance->IsPhysicsDriven() || map == nullptr || RigCount(instance) < 1) return;
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    AnimRigBody* body = RigBody(instance, i);
    Float3 r;
    if (body == nullptr || !RangeOf(model, instance, *map, i, &r)) continue;
    const Float3 d = Draw(r);
    if (!IsFinite(d)) continue;
    PrepareMotionChange(body);
    body->angularVelocity[0] = d.x;
    body->angularVelocity[1] = d.y;
    body->angularVelocity[2] = d.z;
  }
}

void ApplyRigBodyImpulse(AnimationInstance* instance, int32_t part, const Float3& impulse, const Float3& point,
                         bool atCentre, ScriptVm* vm) {
  AnimRigBody* body = RigBody(instance, part);
  if (body == nullptr) {
    RaiseScriptError(vm, NoBodyText);
    return;
  }
  PrepareMotionChange(body);
  float* sum = atCentre ? body->impulse : body->pointImpulse;
  sum[0] += impulse.x;
  sum[1] += impulse.y;
  sum[2] += impulse.z;
  if (!atCentre) {
    body->lastPoint[0] = point.x;
    body->lastPoint[1] = point.y;
    body->lastPoint[2] = point.z;
  }
}

void FixRigBodies(AnimationInstance* instance, ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    AnimRigBody* body = RigBody(instance, i);
    if (body == nullptr) continue;
    PrepareMotionChange(body);
    body->motionType = 5;
  }
}

void WakeRigBodies(AnimationInstance* instance, ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  instance->WakeBodies();
}

// --- Frames ---------------------------------------------------------------------------------

void OrthonormalizeFrame(AxisFrame* frame) {
  float* r0 = frame->rows[0];
  float* r1 = frame->rows[1];
  float* r2 = frame->rows[2];
  const float l0 = std::sqrt(r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2]);
  if (l0 < DegenerateRowLength) {
    r0[0] = 1.0f;
    r0[1] = 0.0f;
    r0[2] = 0.0f;
    r0[3] = 0.0f;
  } else {
    for (int i = 0; i < 3; ++i) r0[i] /= l0;
  }
  const float d = r0[0] * r1[0] + r0[1] * r1[1] + r0[2] * r1[2];
  for (int i = 0; i < 3; ++i) r1[i] -= d * r0[i];
  const float l1 = std::sqrt(r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]);
  if (l1 < DegenerateRowLength) {
    r1[0] = 0.0f;
    r1[1] = 1.0f;
    r1[2] = 0.0f;
    r1[3] = 0.0f;
  } else {
    for (int i = 0; i < 3; ++i) r1[i] /= l1;
  }
  r2[0] = r0[1] * r1[2] - r0[2] * r1[1];
  r2[1] = r0[2] * r1[0] - r0[0] * r1[2];
  r2[2] = r0[0] * r1[1] - r0[1] * r1[0];
}

// --- Posting -----------------------------------------------------------------------------------

void AnimationComponent::PostMember(uint32_t memberHash, const int32_t* intArgument) {
  const uint32_t handle = GetAnimMemberHandle(ComponentClassHash, memberHash);
  auto* object = scriptObject.GetAs<ScriptObject>();
  if (object != nullptr && object->IsDestroyed()) object = nullptr;
  ScriptVm* vm = ScriptVmOf(object);
  if (vm == nullptr) vm = GetScriptVm();
  if (handle == InvalidMemberHandle || vm == nullptr) return;
  if (intArgument == nullptr) {
    PostScriptEvent(&vm->EventQueue(), object, handle);
  } else {
    PostScriptEventInt(&vm->EventQueue(), object, handle, *intArgument);
  }
}

// --- Model and queries -------------------------------------------------------------------------

void AnimationComponent::SetModelFromScript(const ScriptRef& object) {
  ModelInstance* mi = nullptr;
  ScriptObject* o = object.Get();
  if (o != nullptr && !o->IsDestroyed() && o->HasNativePart() &&
      ScriptVm::ClassOfObject(o) == ModelObjectScriptClass().Get()) {
    // The class holds its part weakly.
    if (auto* part = static_cast<ModelObject*>(WeakHolder::NativeOf(o))) mi = part->model;
  }
  if (mi != nullptr && mi == GetModelInstance()) return;
  SetModel(mi);
  if (mi != nullptr) {
    modelObject.Assign(o);
  } else {
    modelObject.Release();
  }
}

ScriptObject* AnimationComponent::GetModelObject() const {
  if (GetModelInstance() == nullptr) return nullptr;
  auto* o = modelObject.GetAs<ScriptObject>();
  return o != nullptr && !o->IsDestroyed() ? o : nullptr;
}

void AnimationComponent::CreateEntity(const char* name) {
  Entity* created = Entity::Create(name, GetAltWorld());
  Entity* old = entity_;
  // The old entity may live on (another holder counts it): it must not keep
  // listing the component and its hook, whose steps would then move the new
  // entity by the old one's transform and outlive the component.
  if (old != nullptr) {
    old->RemoveComponent(this);
    old->RemoveComponent(&entityHook);
  }
  entity_ = created;
  if (old != nullptr) old->Release();
  if (created != nullptr) OnAttach(created);
}

void AnimationComponent::SetForcedLayer(int32_t layer) {
  if (instance != nullptr) instance->forcedLayer = layer;
}

void AnimationComponent::SetPendingSignal(int32_t value) {
  if (instance == nullptr || GetModelInstance() == nullptr) return;
  pendingSignal = value;
  PostPendingSignal();
}

void AnimationComponent::PostPendingSignal() {
  Entity* entity = GetEntity();
  if (pendingSignal == 0 || entity == nullptr || GetModelInstance() == nullptr || instance == nullptr) return;
  if (!advanced) {
    entity->notifyFlag = 1;
    return;
  }
  const int32_t value = pendingSignal;
  PostMember(OnPendingSignalMember, &value);
  entity->notifyFlag = 1;
  pendingSignal = 0;
}

void AnimationComponent::SetTurnRuleSet(const ScriptRef& object) {
  turnRuleSet = object;
  turnRules.count = 0;
  ScriptMapPayload* map = Live(object) ? GetScriptMap(object) : nullptr;
  if (map == nullptr) return;
  if (turnRules.capacity < map->entries.Count()) turnRules.Reserve(map->entries.Count(), RuleWord);
  for (auto it = map->entries.Begin(); it != map->entries.End(); it = map->entries.Next(it)) {
    const ScriptValue& value = it.node->value;
    TurnRule rule;
    if (value.Is(ScriptValueTag::Object) && ReadTurnRuleObject(ScriptRef(value.AsObject()), &rule)) AddTurnRule(rule);
  }
}

int32_t AnimationComponent::FindBodyIndexByNodeName(std::string_view name) const {
  ModelInstance* mi = GetModelInstance();
  if (mi == nullptr || instance == nullptr) return -1;
  SceneNodeTree& tree = mi->Nodes();
  // The node's own part, else the nearest ancestor's.
  for (SceneNode* node = tree.FindByName(name); node != nullptr; node = tree.GetParent(node)) {
    for (int32_t i = 0; i < RigCount(instance); ++i) {
      if (RigPartNodeName(mi, instance, i) == node->name.View()) return i;
    }
  }
  return -1;
}

int32_t AnimationComponent::GetBodyCount() const { return RigCount(instance); }

bool AnimationComponent::HasMotionState() const {
  return instance != nullptr && GetModelInstance() != nullptr && !instance->IsAnimationDriven() &&
         instance->runtime != nullptr;
}

bool AnimationComponent::IsPhysicsDrivenChecked(ScriptVm* vm) const {
  if (instance == nullptr || GetModelInstance() == nullptr) {
    RaiseScriptError(vm, NoBindingText);
    return false;
  }
  return instance->IsPhysicsDriven();
}

bool AnimationComponent::IsAnimationDrivenChecked(ScriptVm* vm) const {
  if (instance == nullptr || GetModelInstance() == nullptr) {
    RaiseScriptError(vm, NoBindingText);
    return false;
  }
  return instance->IsAnimationDriven();
}

EngineString AnimationComponent::GetDebugName() const {
  ModelInstance* mi = GetModelInstance();
  return mi != nullptr ? mi->Name() : EngineString();
}

// --- Release -------------------------------------------------------------------------------------

namespace {

// The engine body of a rig part, null without one.
phx::Body* HostBody(const AnimationInstance* instance, int32_t part) {
  const AnimRigBody* body = RigBody(instance, part);
  return body != nullptr ? static_cast<phx::Body*>(body->hostBody) : nullptr;
}

}  // namespace

bool AnimationComponent::ReleaseInstance() {
  if (instance == nullptr) return false;
  kReleaseTrace.Log({instance->name.View(), physicsDriven ? "physics-driven" : "animation-driven",
                     instance->IsPhysicsDriven() ? "ragdoll" : "posed"});
  AnimationInstance* released = instance;
  instance = nullptr;
  // The next instance may take this one's memory and step count: its first
  // step's events must not pass for ones already dispatched.
  eventsInstance = nullptr;
  modelInstance.Release();
  modelObject.Release();
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (releasePending == 0 && physicsDriven && part != nullptr && part->deferInstanceRelease) {
    // The physics-driven passes give it up at the frame end. The instance
    // the apply step handed to physics is this one: it stays kept (finishing
    // it here would destroy it during the step and again at the frame end);
    // only another one kept before goes now.
    if (physicsInstance != released) FinishPendingRelease();
    releasePending = 1;
    physicsInstance = released;
    pendingAssetName = assetName;
    assetName = InternedString();
    return false;
  }
  if (bodiesAttached == released) DetachPhysics(released);
  if (physicsInstance == released) physicsInstance = nullptr;
  // Bodies the physics side knows may still be touched by the step: the
  // instance goes at the frame end.
  if (part != nullptr && part->deferInstanceRelease && BodyEventHub::Find(HostBody(released, 0)) != nullptr) {
    const AnimationComponentPart::PendingRelease entry{released, assetName};
    if (part->pendingReleases.Grow(ElementWordOf<AnimationComponentPart::PendingRelease>(), &entry) != nullptr) {
      assetName = InternedString();
      return true;
    }
  }
  if (AnimationManager* manager = GetAnimationManager()) {
    manager->DestroyInstance(released);
    manager->ReleaseAsset(assetName);
  }
  assetName = InternedString();
  return true;
}

void AnimationComponent::FinishPendingRelease() {
  releasePending = 0;
  AnimationInstance* kept = physicsInstance;
  physicsInstance = nullptr;
  if (kept == nullptr) return;
  if (bodiesAttached == kept) DetachPhysics(kept);
  if (AnimationManager* manager = GetAnimationManager()) {
    manager->DestroyInstance(kept);
    manager->ReleaseAsset(pendingAssetName);
  }
  pendingAssetName = InternedString();
}

// --- Body members -------------------------------------------------------------------------------

AnimRig* AnimationComponent::Rig() const { return RigOf(instance); }

bool AnimationComponent::QueueCommand(BodyCommand* command) {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (command == nullptr || part == nullptr || commands.Grow(PointerWord, &command) == nullptr) {
    delete command;
    return false;
  }
  if (commands.count == 1) {
    AnimationComponent* self = this;
    if (part->commandComponents.Grow(PointerWord, &self) != nullptr) {
      AddListCount();
    }
  }
  return true;
}

void AnimationComponent::RunCommands() {
  // A command may queue nothing more: the flag is clear when the list runs.
  for (int32_t i = 0; i < commands.count; ++i) {
    ArrayAt<BodyCommand*>(commands, i)->Run(this, GetModelInstance(), GetInstanceIfBound());
  }
  DropCommands();
}

void AnimationComponent::DropCommands() {
  for (int32_t i = 0; i < commands.count; ++i) delete ArrayAt<BodyCommand*>(commands, i);
  commands.count = 0;
}

namespace {
bool Deferring() {
  AnimationComponentPart* part = GetAnimationComponentPart();
  return part != nullptr && part->deferBodyCommands;
}
}  // namespace

void AnimationComponent::SetBodiesVelocity(const Float3& velocity, ScriptVm* vm) {
  if (!IsFinite(velocity)) {
    RaiseScriptError(vm, NotFiniteText);
    return;
  }
  if (Deferring()) {
    QueueCommand(new (std::nothrow) VelocityCommand(velocity));
    return;
  }
  SetRigLinearVelocity(GetInstanceIfBound(), velocity, vm);
}

void AnimationComponent::ApplyBodyImpulse(int32_t part, const Float3& impulse, const Float3* point, ScriptVm* vm) {
  if (!IsFinite(impulse) || (point != nullptr && !IsFinite(*point))) {
    RaiseScriptError(vm, NotFiniteText);
    return;
  }
  if (Deferring()) {
    auto* command = new (std::nothrow) ImpulseCommand();
    if (command != nullptr) {
      command->part = part;
      command->noPoint = point == nullptr;
      command->point = point != nullptr ? *point : Float3{};
      command->impulse = impulse;
    }
    QueueCommand(command);
    return;
  }
  ApplyRigBodyImpulse(GetInstanceIfBound(), part, impulse, point != nullptr ? *point : Float3{}, point == nullptr, vm);
}

void AnimationComponent::ApplyRandomSpin(const ScriptRef& rangeMap, ScriptVm* vm) {
  if (!Live(rangeMap)) return;
  if (Deferring()) {
    QueueCommand(new (std::nothrow) SpinCommand(rangeMap));
    return;
  }
  AnimationInstance* bound = GetInstanceIfBound();
  if (bound == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  ApplyRigAngularImpulseRandom(GetModelInstance(), bound, rangeMap, vm);
}

void AnimationComponent::ApplyRandomVelocity(const ScriptRef& rangeMap, const ScriptRef& defaultVelocity,
                                             ScriptVm* vm) {
  if (!Live(rangeMap)) return;
  const Matrix4 rotation = GetEntity() != nullptr ? GetEntity()->WorldMatrix() : Matrix4();
  if (Deferring()) {
    auto* command = new (std::nothrow) RandomVelocityCommand();
    if (command != nullptr) {
      command->rotation = rotation;
      command->rangeMap = rangeMap;
      command->defaultVelocity = defaultVelocity;
    }
    QueueCommand(command);
    return;
  }
  SetRigLinearVelocityRandom(GetModelInstance(), GetInstanceIfBound(), rotation, rangeMap, defaultVelocity, vm);
}

void AnimationComponent::WakeBodies(ScriptVm* vm) {
  if (GetModelInstance() == nullptr) return;
  if (Deferring()) {
    QueueCommand(new (std::nothrow) WakeCommand());
    return;
  }
  WakeRigBodies(instance, vm);
}

void AnimationComponent::ActivateBodies(ScriptVm* vm) {
  if (GetModelInstance() == nullptr) return;
  if (Deferring()) {
    QueueCommand(new (std::nothrow) FixCommand());
    return;
  }
  FixRigBodies(instance, vm);
}

void* AnimationComponent::FindBodyByNode(std::string_view nodeName) const {
  // The named node's part, or its nearest ancestor's: a node between two
  // parts moves with the part above it.
  const int32_t index = FindBodyIndexByNodeName(nodeName);
  return index >= 0 ? RigBody(instance, index) : nullptr;
}

void* AnimationComponent::GetBodyBySceneNode(std::string_view nodeName) const {
  const int32_t index = FindBodyIndexByNodeName(nodeName);
  return index >= 0 ? RigBody(instance, index) : nullptr;
}

void* AnimationComponent::GetBodyByIndex(int32_t index) const {
  return GetModelInstance() != nullptr ? RigBody(instance, index) : nullptr;
}

void AnimationComponent::LinkBodies(std::string_view nameA, std::string_view nameB) {
  // The two bodies as the script's body lookups find them: a node without a
  // part of its own names its nearest ancestor's.
  void* bodyA = FindBodyByNode(nameA);
  void* bodyB = FindBodyByNode(nameB);
  if (bodyA != nullptr && bodyB != nullptr) instance->MarkBodiesFromJoint(bodyA, bodyB);
}

bool AnimationComponent::IsFirstBodyActive() const {
  const AnimRigBody* body = RigBody(instance, 0);
  return body != nullptr && body->motionType == 5;
}

void AnimationComponent::Teleport(const Float3& position, ScriptVm* vm) {
  if (instance == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return;
  }
  if (!IsFinite(position)) {
    RaiseScriptError(vm, NotFiniteText);
    return;
  }
  if (instance->IsPhysicsDriven() || instance->runtime == nullptr) return;
  const Matrix4 world = GetEntity() != nullptr ? GetEntity()->WorldMatrix() : Matrix4();
  AxisFrame frame;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) frame.rows[r][c] = world.m[r][c];
    frame.rows[r][3] = 1.0f;
  }
  OrthonormalizeFrame(&frame);
  Matrix4 m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.m[r][c] = frame.rows[r][c];
    m.m[r][3] = 0.0f;
  }
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  m.m[3][3] = 1.0f;
  // Twice: the previous and the current root, so no motion is implied.
  AnimationGraphRuntime::PushRootTransform(instance->runtime, &m.m[0][0]);
  AnimationGraphRuntime::PushRootTransform(instance->runtime, &m.m[0][0]);
  AnimationGraphRuntime::CommitRootTransform(instance->runtime, true);
}

void AnimationComponent::WrapBody(void* body, ScriptRef* out) {
  out->Reset();
  if (body == nullptr) return;
  // A part with an engine body gives an object bound to it (its motion
  // type's name with it).
  if (auto* engineBody = static_cast<phx::Body*>(static_cast<AnimRigBody*>(body)->hostBody)) {
    NewBoundBodyObject(engineBody, out);
    if (out->Get() != nullptr) return;
  }
  const ClassRef bodyClass = ClassRef::FromClass(RecordedPhysicsClass(PhysicsBodyClassHash));
  ScriptVm* vm = bodyClass ? bodyClass->Vm() : nullptr;
  if (vm == nullptr) return;
  // Without an engine body the object only stands for the part.
  vm->CreateObject(vm->ObjectAllocator(), bodyClass, out);
}

// --- Physics signals ------------------------------------------------------------------------------

void AnimationComponent::OnFirstRefreshRequest() {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (part == nullptr || !part->physicsActive) {
    BeginRestCount();
    return;
  }
  refreshA = 1;
  refreshB = 0;
  // The list keeps the component alive until the frame end reads it.
  AddListCount();
  if (!part->flaggedList.Push(this)) ReleaseListCount(this);
}

void AnimationComponent::OnSecondRefreshRequest() {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (part == nullptr || !part->physicsActive) {
    PostBodyRefresh();
    return;
  }
  refreshA = 0;
  refreshB = 1;
  // The list keeps the component alive until the frame end reads it.
  AddListCount();
  if (!part->flaggedList.Push(this)) ReleaseListCount(this);
}

void AnimationComponent::OnBodyHit(const phx::RayHit& contact, const Float3& direction,
                                   const ModelInstance* otherModel) {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if ((part != nullptr && part->physicsActive) || otherModel == GetModelInstance()) return;
  script::HitRecord record;
  record.InitWithDirection(contact, direction);
  const uint32_t handle = GetAnimMemberHandle(ComponentClassHash, OnBodyHitMember);
  auto* object = scriptObject.GetAs<ScriptObject>();
  if (object != nullptr && object->IsDestroyed()) object = nullptr;
  ScriptVm* vm = ScriptVmOf(object);
  if (vm == nullptr) vm = GetScriptVm();
  if (handle == InvalidMemberHandle || vm == nullptr) return;
  const ScriptEventValue value = ScriptEventValue::Record(&record, kHitRecordOps);
  PostScriptEventValues(&vm->EventQueue(), object, handle, &value, 1);
}

// The parts the physics side calls: the first body's contacts, and the
// activity notices of every part's body.
struct ComponentBodyParts {
  struct Contacts final : BodyContactListener {
    void OnContact(phx::Body* other, const Float3& position, const Float3& normal, float) override {
      owner->OnBodyContact(other, position, normal);
    }
    void OnContactEnd() override { owner->OnBodySignal(); }
    AnimationComponent* owner = nullptr;
  };
  struct Activity final : BodyNotifyListener {
    void OnFirst() override { owner->OnFirstRefreshRequest(); }
    void OnSecond() override { owner->OnSecondRefreshRequest(); }
    AnimationComponent* owner = nullptr;
  };
  Contacts contacts;
  Activity activity;
};

void FreeComponentBodyParts(ComponentBodyParts* parts) { delete parts; }

namespace {

// Whether the script array of strings holds the name (no array: no).
bool NamesList(const ScriptRef& names, std::string_view name) {
  const ScriptArrayPayload* array = GetScriptArray(names);
  if (array == nullptr || name.empty()) return false;
  for (int32_t k = 0; k < array->Count(); ++k) {
    const EngineString* text = array->At(k).AsString();
    if (text != nullptr && text->View() == name) return true;
  }
  return false;
}

}  // namespace

void AnimationComponent::AttachPhysics() {
  if (instance == nullptr || RigCount(instance) <= 0) return;
  if (bodiesAttached != nullptr && bodiesAttached != instance) DetachPhysics(bodiesAttached);
  if (bodyParts == nullptr) {
    bodyParts = new (std::nothrow) ComponentBodyParts();
    if (bodyParts == nullptr) return;
    bodyParts->contacts.owner = this;
    bodyParts->activity.owner = this;
  }
  ModelInstance* model = GetModelInstance();
  BodyEventHub* first = BodyEventHub::ForBody(HostBody(instance, 0));
  if (first == nullptr) return;
  first->contacts.Add(&bodyParts->contacts);
  if (model != nullptr) first->SetOwnerModel(model);
  if (bodyFlagsEnabled) {
    for (int32_t i = 0; i < RigCount(instance); ++i) {
      BodyEventHub* hub = BodyEventHub::ForBody(HostBody(instance, i));
      if (hub == nullptr) continue;
      if (model != nullptr) hub->SetOwnerModel(model);
      hub->notify.Add(&bodyParts->activity);
      // The parts the script names collide with the world's fixed bodies.
      hub->collideWithStatic = NamesList(bodyNames, RigPartNodeName(model, instance, i)) ? 1 : 0;
    }
  }
  bodiesAttached = instance;
}

void AnimationComponent::DetachPhysics(AnimationInstance* from) {
  if (from == nullptr || from != bodiesAttached) return;
  bodiesAttached = nullptr;
  if (bodyParts == nullptr) return;
  // The activity listener leaves every part too: a hub must not keep a
  // listener of a component that may go before its bodies.
  for (int32_t i = 0; i < RigCount(from); ++i) {
    BodyEventHub* hub = BodyEventHub::Find(HostBody(from, i));
    if (hub == nullptr) continue;
    if (i == 0) hub->contacts.Remove(&bodyParts->contacts);
    hub->notify.Remove(&bodyParts->activity);
  }
}

void AnimationComponent::OnBodyContact(void* otherBody, const Float3& position, const Float3& normal) {
  auto* other = static_cast<phx::Body*>(otherBody);
  const BodyEventHub* hub = BodyEventHub::Find(other);
  const ModelInstance* otherModel = hub != nullptr ? hub->OwnerModel() : nullptr;
  // Its own parts touching each other are no hit.
  for (int32_t i = 0; i < RigCount(instance); ++i) {
    if (other != nullptr && HostBody(instance, i) == other) return;
  }
  phx::RayHit contact;
  contact.hit = true;
  contact.fraction = 0.0f;
  contact.position = phx::ToVector4(position);
  contact.normal = phx::ToVector4(normal);
  contact.body = other;
  if (other != nullptr) contact.bodyRef.Assign(other);
  OnBodyHit(contact, normal, otherModel);
}

void AnimationComponent::PostBodyRefresh() { PostMember(OnBodyRefreshMember); }
void AnimationComponent::OnBodySignal() { PostMember(OnBodySignalMember); }

void AnimationComponent::BeginRestCount() {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (part == nullptr || entityHook.restingFrames != -1) return;
  entityHook.restingFrames = 0;
  TakeRestingSlot();
}

void AnimationComponent::TakeRestingSlot() {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (part == nullptr) return;
  // A second slot of one frame would have the budget count and act on the
  // component twice.
  const uint32_t round = part->restingRound;
  if (restingRound == round) return;
  const int32_t slot = part->restingCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (slot >= RestingListCapacity) {
    part->restingCounter.fetch_sub(1, std::memory_order_acq_rel);
    return;
  }
  restingRound = round;
  part->restingList[slot].Assign(this);
}

void AnimationRestingListReset() {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (part == nullptr) return;
  const int32_t top = std::min(part->restingCounter.load(std::memory_order_relaxed), RestingListCapacity - 1);
  for (int32_t i = 0; i <= top; ++i) part->restingList[i].Release();
  part->restingCounter.store(-1, std::memory_order_relaxed);
  // Round 0 stands for none.
  if (++part->restingRound == 0) part->restingRound = 1;
}

namespace {

// Takes slot i out of the resting list: the last slot moves into it.
// Main thread, after the workers.
void RemoveRestingSlot(AnimationComponentPart* part, int32_t i) {
  const int32_t top = part->restingCounter.load(std::memory_order_relaxed);
  if (i < 0 || i > top) return;
  if (i != top) part->restingList[i] = part->restingList[top];
  part->restingList[top].Release();
  part->restingCounter.store(top - 1, std::memory_order_relaxed);
}

}  // namespace

void AnimationComponent::OnRestingChanged(int32_t state) {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (state == 1) {
    if (part != nullptr) {
      const int32_t top = std::min(part->restingCounter.load(std::memory_order_relaxed), RestingListCapacity - 1);
      for (int32_t i = 0; i <= top; ++i) {
        if (part->restingList[i].Get() == this) {
          RemoveRestingSlot(part, i);
          break;
        }
      }
    }
    entityHook.restingFrames = -1;
    PostMember(OnRagdollRestMember);
    for (int32_t i = 0; i < RigCount(instance); ++i) {
      if (AnimRigBody* body = RigBody(instance, i)) {
        PrepareMotionChange(body);
        body->motionType = 5;
      }
    }
  } else if (state == 0) {
    PostMember(OnRagdollWakeMember);
  }
}

bool EnforceComponentBudget(int32_t softLimit, int32_t hardLimit) {
  AnimationComponentPart* part = GetAnimationComponentPart();
  if (part == nullptr) return false;
  // Workers only take slots during the frame's jobs; this pass runs on the
  // main thread after them, so plain loads and stores of the counter do.
  assert(IsComponentPartThread());
  int32_t top = part->restingCounter.load(std::memory_order_relaxed);
  if (top + 1 <= softLimit) return false;
  EngineArray& candidates = part->budgetCandidates;
  if (candidates.capacity < top + 1) candidates.Reserve(top + 1, PointerWord);
  candidates.count = 0;
  int32_t waiting = 0;
  top = std::min(top, RestingListCapacity - 1);
  part->restingCounter.store(top, std::memory_order_relaxed);
  for (int32_t i = 0; i <= part->restingCounter.load(std::memory_order_relaxed); ++i) {
    auto* component = part->restingList[i].GetAs<AnimationComponent>();
    if (component == nullptr || component->retired) {
      // A gone component leaves no hole: the last slot takes its place.
      RemoveRestingSlot(part, i);
      --i;
      continue;
    }
    // A rest already acted on counts no more.
    if (component->restingHandled) continue;
    const bool takesPart = component->instance != nullptr && component->instance->IsPhysicsDriven();
    if (!takesPart) {
      ++waiting;
    } else {
      candidates.Grow(PointerWord, &component);
    }
  }
  const int32_t listed = candidates.count;
  int32_t excess = listed + waiting - softLimit;
  if (excess <= 0) return false;
  auto** begin = static_cast<AnimationComponent**>(candidates.items);
  SortArray(begin, begin + listed,
            [](const AnimationComponent* a, const AnimationComponent* b) { return a->priority < b->priority; });
  int32_t over = listed + waiting - hardLimit;
  if (over > 0) excess = hardLimit - softLimit;
  bool acted = false;
  for (int32_t i = 0; i < listed; ++i) {
    AnimationComponent* component = begin[i];
    if (over <= 0 && excess <= 0) break;
    component->restingHandled = true;
    acted = true;
    if (over > 0) {
      --over;
      component->ApplyBudget(1);
    } else {
      --excess;
      component->ApplyBudget(0);
    }
  }
  candidates.count = 0;
  return acted;
}

bool RunContactLimitPass() {
  if (!AnimationRestingLimit.IsBuilt() || !AnimationRestingLimitSecond.IsBuilt()) return false;
  return EnforceComponentBudget(AnimationRestingLimit->Value(), AnimationRestingLimitSecond->Value());
}

}  // namespace engine
