#include "physics/ray_sensor.h"

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/entity_world.h"
#include "core/events/engine_hooks.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/components/animated_model.h"
#include "core/scene/scene.h"
#include "physics/physics_module.h"
#include "physics/physics_object_jobs.h"
#include "physics/physics_runtime.h"
#include "script/jobbindings/native_class.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"

namespace engine {

namespace {

ObjectListJob* g_system = nullptr;
float g_clock = -1.0f;
uint32_t g_beginHandle = RaySensorHitBeginMember;
uint32_t g_endHandle = RaySensorHitEndMember;

void RunSensor(void* object) {
  static_cast<RaySensorComponent*>(object)->Update(g_clock >= 0.0f ? g_clock : TotalTime);
}

// The sensors run after the work that precedes the step and before the
// physics entity world.
class RaySensorSystem final : public PhysicsPlainFormJob {
 public:
  RaySensorSystem() : PhysicsPlainFormJob(&RunSensor) {}
  // Before the instances run (none runs now): the last frame's results
  // reach the result objects scripts read.
  void PrepareFrame() override {
    for (int32_t i = 0; i < GetCount(); ++i) static_cast<RaySensorComponent*>(EntryAt(i).object)->PublishResult();
    PhysicsPlainFormJob::PrepareFrame();
  }
  // A sensor reads its entity's transform: it waits for the jobs that
  // precede the physics step and write transforms (the shared job, the
  // animated entities' world and the entity core's default world), and
  // the physics entity world waits for the sensors.
  void AddFrameDependencies() override {
    if (ReplicatedJob* shared = GetSharedReplicatedJob()) DependOnReplicated(*shared);
    if (EntityWorld* alt = GetAltWorld()) DependOnReplicated(*alt);
    if (DefaultEntityWorld != nullptr) DependOnReplicated(*DefaultEntityWorld);
    if (EntityWorld* physicsWorld = PhysicsModule::GetEntityWorld()) physicsWorld->DependOnReplicated(*this);
    if (JobNode* step = PhysicsModule::GetStepNode()) AddDependent(step);
  }
};

platform::DeferredCallQueue* EventQueue() {
  ScriptVm* vm = GetScriptVm();
  return vm != nullptr ? &vm->EventQueue() : nullptr;
}

}  // namespace

ObjectListJob* GetRaySensorSystem() { return g_system; }

// A function static: callers that come while the first one takes the bit
// wait for it, so the sensors take one bit in all.
uint32_t GetRaySensorFlag() {
  static const uint32_t bit = SharedFlagBits();
  return bit;
}

void ApplyRaySensorFlag(std::string_view name, QueryFlagRecord* record) {
  if (record == nullptr) return;
  static const NamePattern pattern(RaySensorTargetPattern);
  if (pattern.Matches(name)) record->flags |= GetRaySensorFlag();
}

void SetRaySensorMemberHandles(uint32_t begin, uint32_t end) {
  g_beginHandle = begin != 0 ? begin : RaySensorHitBeginMember;
  g_endHandle = end != 0 ? end : RaySensorHitEndMember;
}
void SetRaySensorClock(float now) { g_clock = now; }

// The engine's default flags: a sensor wants the blocking hit, never the
// pass-through hits that the collecting flag would hand to its filter.
RaySensorComponent::RaySensorComponent() {
  // Not QueryCollectAll: with it a cast only collects the pass-through hits
  // into the filter and hands back no blocking hit, so the probe's record
  // would never show what it struck.
  ownFilter.Init(0, 0xffff89, GetRaySensorFlag() | phx::DefaultQueryFilterFlags, 0);
}

RaySensorComponent::~RaySensorComponent() {
  if (g_system != nullptr) g_system->Forget(this);
  enabled = 0;
}

void RaySensorComponent::SetEnabled(bool on) {
  if ((enabled != 0) == on) return;
  enabled = on ? 1 : 0;
  if (on) {
    if (g_system != nullptr) g_system->Add(this);
    return;
  }
  if (g_system != nullptr) g_system->Remove(this);
  hitRecord = script::HitRecord();
  // On the script thread: the result object scripts read goes back too.
  if (script::HitRecord* result = script::HitRecordOf(userObject)) *result = script::HitRecord();
}

void RaySensorComponent::PublishResult() {
  if (script::HitRecord* result = script::HitRecordOf(userObject)) *result = hitRecord;
}

void RaySensorComponent::SetIgnoreList(ScriptObject* const* objects, int32_t count) {
  ownFilter.ClearIgnored();
  if (objects == nullptr || count <= 0) return;
  ownFilter.ignored.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    ScriptObject* object = objects[i];
    if (object == nullptr || object->IsDestroyed()) continue;
    WeakRef ref;
    ref.Assign(object);
    ownFilter.ignored.push_back(ref);
  }
}

const phx::QueryFilter* RaySensorComponent::SourceFilter() const {
  ScriptObject* source = filterSource.Get();
  if (source != nullptr && !source->IsDestroyed()) {
    if (const auto* probe = ValueNativeHolder<RaySensorComponent>::OfPart(source)) return &probe->ownFilter;
  }
  if (auto* holder = filterObject.GetAs<RaySensorFilterHolder>()) return &holder->filter;
  return nullptr;
}

void RaySensorComponent::Update(float now) {
  if (lastTime + interval > now) return;
  // A set origin that is gone casts nothing.
  auto* entity = originSource ? ResolveEntityObject(originSource.Get()) : watched.GetAs<Entity>();
  TransformAttachment* attachment = entity != nullptr ? entity->GetParentAttachment() : nullptr;
  if (attachment == nullptr || !attachment->IsValid()) return;
  Matrix4 m;
  if (!attachment->Evaluate(&m)) return;
  const Float3 p = m.GetTranslation();
  if (minMove > StepEpsilon) {
    const Float3 d{p.x - lastPosition.x, p.y - lastPosition.y, p.z - lastPosition.z};
    if (d.x * d.x + d.y * d.y + d.z * d.z < minMove * minMove) return;
  }
  lastPosition = p;
  lastTime = now;
  const Float3 f{m.m[2][0], m.m[2][1], m.m[2][2]};
  const Vector4 from{p.x, p.y, p.z, 0};
  const Vector4 to{p.x + f.x * rayLength, p.y + f.y * rayLength, p.z + f.z * rayLength, 0};
  // The flag goes into the probe's own filter only; a source's filter is
  // used as its owner keeps it. Written only when it changes: another
  // probe that names this one as its source reads the filter meanwhile.
  const uint32_t option = filterOption != 0 ? phx::QueryBlockingHit : 0u;
  const uint32_t flags = (ownFilter.flags & ~phx::QueryBlockingHit) | option;
  if (ownFilter.flags != flags) ownFilter.flags = flags;
  const phx::QueryFilter* filter = SourceFilter();
  if (filter == nullptr) filter = &ownFilter;
  phx::QueryWorld* world = queryWorld != nullptr ? queryWorld : PhysicsScene::GetQueryWorld();
  phx::RayHit hit;
  if (world != nullptr) {
    ++casts;
    if (sphereRadius < StepEpsilon) {
      world->CastSegment(from, to, *filter, &hit);
    } else {
      world->CastSphere(from, to, sphereRadius, *filter, &hit);
    }
  }
  script::HitRecord record;
  record.InitWithDirection(hit, f);
  hitRecord = record;
  const uint8_t h = hit.HasHit() ? 1 : 0;
  if (h == lastHit) return;
  lastHit = h;
  if (auto* queue = EventQueue()) PostScriptEvent(queue, scriptSelf, h ? g_beginHandle : g_endHandle);
}

bool RegisterRaySensorModule() {
  if (g_system == nullptr) g_system = new RaySensorSystem();
  AddQueryFlagHook(&ApplyRaySensorFlag);
  return true;
}

void UnregisterRaySensorModule() {
  RemoveQueryFlagHook(&ApplyRaySensorFlag);
  delete g_system;
  g_system = nullptr;
}

}  // namespace engine
