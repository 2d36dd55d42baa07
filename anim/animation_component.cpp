#include "anim/animation_component.h"

#include <cmath>
#include <cstring>
#include <new>

#include "anim/animation_component_desc.h"
#include "anim/animation_manager.h"
#include "anim/animation_settings.h"
#include "core/entity/entity.h"
#include "core/components/animated_model.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_node.h"
#include "engine/jobs/core_job.h"
#include "physics/ragdoll.h"
#include "core/objects/models/model_instance.h"
#include "engine/memory.h"
#include "platform/animation/animation_graph.h"
#include "platform/physics/physics_engine.h"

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

float EntityTimeStep() { return FrameDeltaTime; }

// The advance job: the components' advance step on the workers. Before it
// runs, the per-frame lists are sized from its count.
class ComponentAdvanceJob final : public ObjectListJob {
 public:
  ComponentAdvanceJob() : ObjectListJob("", &Step, nullptr) {}
  // The components advance after the worlds' begin barrier and before the
  // alternative world of animated entities applies their poses.
  void AddFrameDependencies() override {
    if (EntityWorldsBeginNode != nullptr) DependOn(EntityWorldsBeginNode);
    if (EntityWorld* alt = GetAltWorld()) alt->DependOnReplicated(*this);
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

phx::Body* FirstHostBody(const AnimationInstance* instance) {
  RagdollBinding* binding = instance != nullptr ? instance->ragdollBinding : nullptr;
  AnimRigBody* body = binding != nullptr ? AnimationGraphRuntime::GetRigBody(binding->rig, 0) : nullptr;
  return body != nullptr ? static_cast<phx::Body*>(body->hostBody) : nullptr;
}

// Gives a physics-driven component's bodies back and drops the list's count.
void HandBack(AnimationComponent* component) {
  if (AnimationInstance* attached = component->BodiesAttachedTo()) {
    MutexLock lock(RuntimeMutex);
    component->DetachPhysics(attached);
  }
  component->physicsDriven = false;
  component->DetachInstanceModel();
  AnimationComponent::Release(component);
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
}

AnimationComponentPart::~AnimationComponentPart() {
  delete advanceJob;
  for (int32_t i = 0; i < physicsDrivenList.count; ++i) {
    AnimationComponent::Release(ArrayAt<AnimationComponent*>(physicsDrivenList, i));
  }
  physicsDrivenList.Free(PointerWord);
  for (int32_t i = 0; i < commandComponents.count; ++i) {
    auto* component = ArrayAt<AnimationComponent*>(commandComponents, i);
    component->DropCommands();
    AnimationComponent::Release(component);
  }
  commandComponents.Free(PointerWord);
  budgetCandidates.Free(PointerWord);
  DestroyPendingReleases();
  pendingReleases.Free(ElementWordOf<PendingRelease>());
  for (int32_t i = 0; i < flaggedList.Count(); ++i) {
    AnimationComponent::Release(static_cast<AnimationComponent*>(flaggedList.At(i)));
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
  return true;
}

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

int32_t AnimationComponent::ReleaseComponentCount(AnimationComponent* component) {
  if (component == nullptr) return 0;
  const int32_t count = component->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // Only the release that reaches 0 deletes: one more would free it twice.
  if (count == 0) delete component;
  return count;
}

void AnimationComponent::OnAttach(Entity* entity) {
  Register();
  if (entity != nullptr) entity->AddComponent(&entityHook, 6);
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
    ReleaseInstance();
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
  const bool runnable = instance != nullptr && entity != nullptr && GetModelInstance() != nullptr &&
                        (playing || instance->IsPhysicsDriven());
  if (runnable) {
    const float dt = EntityTimeStep();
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
        {
          MutexLock lock(RuntimeMutex);
          DetachPhysics(instance);
        }
        Release(this);  // the list's count; the component is still held by its owner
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
      if (!playing && !physicsDriven && !poseDeferredThisFrame && g_part != nullptr) {
        g_part->finalizeList.Push(instance);
      }
    }
  }
  if (physicsDriven && g_part != nullptr) g_part->physicsCandidates.Push(this);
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
  const float dt = EntityTimeStep();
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
        AddRef();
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
      }
    }
    entity->SetWorldMatrix(m);
  }
  if (!poseDeferredThisFrame && !physicsDriven) {
    instance->FinishFrame();
    instance->ApplyPose();
  }
  DispatchEvents();
  PostPendingSignal();
  if (ModelInstance* model = GetModelInstance()) {
    const Float3& size = model->worldBounds.extent;
    if (size.x + size.y + size.z > sizeThreshold) PostMember(OversizedMember);
  }
}

void AnimationComponent::OnHookStep(const TransformChange* change) {
  if (instance == nullptr || GetModelInstance() == nullptr || GetEntity() == nullptr) return;
  entityHook.restingFrames = -1;
  if (!advanced || instance->IsPhysicsDriven()) return;
  const Matrix4& w = *change->newWorld;
  const Quaternion q = Quaternion::FromMatrix(w);
  RootTransform t;
  t.position[0] = w.m[3][0];
  t.position[1] = w.m[3][1];
  t.position[2] = w.m[3][2];
  t.rotation[0] = q.w;
  t.rotation[1] = q.x;
  t.rotation[2] = q.y;
  t.rotation[3] = q.z;
  instance->SetRootTransform(t, rootBlend, false);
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
  *angle = std::atan2(Dot(n, Cross(u, v)), Dot(u, v));
  return std::isfinite(*angle);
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
  int32_t kept = 0;
  for (int32_t i = 0; i < part->physicsDrivenList.count; ++i) {
    auto* component = ArrayAt<AnimationComponent*>(part->physicsDrivenList, i);
    if (component->refCount.load(std::memory_order_acquire) == 1) {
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
    if (component->refreshA != 0) component->BeginRestCount();
    if (component->refreshB != 0) component->PostBodyRefresh();
    component->refreshA = 0;
    component->refreshB = 0;
    AnimationComponent::Release(component);
  }
  part->flaggedList.Reset();
  // Queued body commands run now; a component only the list holds drops
  // them.
  for (int32_t i = 0; i < part->commandComponents.count; ++i) {
    auto* component = ArrayAt<AnimationComponent*>(part->commandComponents, i);
    if (component->refCount.load(std::memory_order_acquire) == 1) {
      component->DropCommands();
    } else {
      component->RunCommands();
    }
    AnimationComponent::Release(component);
  }
  part->commandComponents.count = 0;
  RunContactLimitPass();
  if (!part->physicsActive) return;
  const int32_t count = part->physicsCandidates.Count();
  for (int32_t i = 0; i < count; ++i) {
    auto* component = static_cast<AnimationComponent*>(part->physicsCandidates.At(i));
    if (component->refCount.load(std::memory_order_acquire) == 1) {
      // Held only by the list: released instead of becoming physics-driven.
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

}  // namespace engine
