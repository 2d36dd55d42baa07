#include "effects/gameplay/beam_hit_job.h"

#include <algorithm>
#include <new>

#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "core/objects/object_attachments.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/effect_targets.h"
#include "effects/gameplay/gameplay_callbacks.h"
#include "engine/geometry.h"
#include "physics/physics_runtime.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/hit_record.h"
#include "script/utility/query_filter.h"
#include "script/values/script_vector.h"

namespace engine::gameplay {

namespace {

const char* const kBeamHitJobName = "";
constexpr Float3 kUp{0.0f, 1.0f, 0.0f};
// The direction every beam hit record is given.
constexpr Float3 kHitDirection{0.0f, 1.0f, 0.0f};
// The blocked-beam cast: group 0, mask 0xffff89, flags 32, user 0.
constexpr uint32_t kCastMask = 0xffff89u;

// Where an end is now: the translation of its entity's parent attachment.
bool EndPosition(const ScriptRef& end, Float3* out) {
  if (!end || end->IsDestroyed()) return false;
  const TransformAttachment* attachment = ResolveEntityParentAttachment(&end);
  Matrix4 m;
  if (attachment == nullptr || !attachment->Evaluate(&m)) return false;
  *out = m.GetTranslation();
  return true;
}

// The overlap query's test: only bodies of hit targets, then the script
// filter's own test. It reads the filter the run holds, so nothing is
// copied per run.
class BeamHitQueryCallback final : public phx::QueryFilter {
 public:
  BeamHitQueryCallback(const script::QueryFilter* filter, HitTargetLookup lookup) : filter_(filter), lookup_(lookup) {}
  bool AcceptsBody(const phx::Body& body) const override {
    return lookup_(body) != nullptr && filter_->AcceptsBody(body);
  }

 private:
  const script::QueryFilter* filter_;
  HitTargetLookup lookup_;
};

void Report(ScriptObject* self, int32_t memberSlot, const script::HitRecord& hit) {
  if (self == nullptr) return;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(self);
  ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr;
  if (vm == nullptr) return;
  PostHitCallback(&vm->EventQueue(), self, BeamHitJobTable()->HandleAt(memberSlot), hit);
}

}  // namespace

HitTargetComponent* HitTargetOfBody(const phx::Body& body) {
  CompositeObject* object = SceneObjectOfScriptObject(body.ownerObject);
  return object != nullptr ? object->FindPartAs<HitTargetComponent>(&HitTargetTypeKey()) : nullptr;
}

BeamHitJob::BeamHitJob() : IndexedJobNode(&kBeamHitJobName, false) {
  queueWord &= ~0x7u;
  lock.Init();
  // The stock vector that requests start with, as the sweep's last place.
  lastSweepPosition = DefaultVector3;
  cooldowns.reserve(CooldownRoom);
  candidates_.reserve(MaxCandidates);
  RegisterIndexed();
}

BeamHitJob::~BeamHitJob() {
  MarkPendingIfIndexed();
  lock.Destroy();
}

BeamHitJob* BeamHitJob::Create() { return new (std::nothrow) BeamHitJob(); }

void BeamHitJob::Release(BeamHitJob* job) {
  // The script may drop its beam while the beam's node runs: the node
  // goes once the frame graph is over.
  if (job != nullptr && job->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
    ReleaseAfterFrameGraph(job, [](void* object) { delete static_cast<BeamHitJob*>(object); });
  }
}

ScriptObject* BeamHitJob::GetScriptObject() const {
  auto* object = weakSelf.GetAs<ScriptObject>();
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

void BeamHitJob::Start() {
  MutexLock hold(lock);
  active.store(1, std::memory_order_relaxed);
  cooldowns.clear();
  Float3 s;
  if (EndPosition(sweepEnd, &s)) lastSweepPosition = s;
}

void BeamHitJob::SetEnd(ScriptRef BeamHitJob::*field, const ScriptRef& value) {
  MutexLock hold(lock);
  this->*field = value;
}
ScriptRef BeamHitJob::GetEnd(ScriptRef BeamHitJob::*field) {
  MutexLock hold(lock);
  return this->*field;
}
void BeamHitJob::SetFloat(float BeamHitJob::*field, float value) {
  MutexLock hold(lock);
  this->*field = value;
}
float BeamHitJob::GetFloat(float BeamHitJob::*field) {
  MutexLock hold(lock);
  return this->*field;
}
int32_t BeamHitJob::CooldownCount() {
  MutexLock hold(lock);
  return static_cast<int32_t>(cooldowns.size());
}

void BeamHitJob::Prepare() {
  if (FrameUpdateNode != nullptr) CoreJobNode::AddDependency(this, FrameUpdateNode);
}

void BeamHitJob::Run() { Step(PhysicsScene::GetQueryWorld(), FrameDeltaTime); }

BeamHitJob::CooldownEntry* BeamHitJob::FindCooldown(const phx::Body* body) {
  for (CooldownEntry& entry : cooldowns) {
    if (entry.target.Get() == body) return &entry;
  }
  return nullptr;
}

void BeamHitJob::KeepCooldown(CooldownEntry* found, phx::Body* body) {
  if (found != nullptr) {
    found->timeLeft = cooldown;
    return;
  }
  // Entries of dead targets go before the list grows, so a beam that runs
  // for long stays bounded by the targets still alive.
  if (cooldowns.size() == cooldowns.capacity()) {
    std::erase_if(cooldowns, [](const CooldownEntry& entry) { return !entry.target.IsAlive(); });
  }
  CooldownEntry entry;
  entry.timeLeft = cooldown;
  entry.target.Assign(body, body->WeakBlockSlot());
  cooldowns.push_back(std::move(entry));
}

void BeamHitJob::Step(const phx::QueryWorld* world, float dt) {
  if (!IsActive()) return;
  MutexLock hold(lock);
  Float3 s, a;
  if (!EndPosition(sweepEnd, &s) || !EndPosition(anchorEnd, &a)) return;
  // The filter's settings are what the query needs: without them no run.
  const script::QueryFilter* filter =
      queryFilter && !queryFilter->IsDestroyed() ? script::QueryFilterOf(queryFilter) : nullptr;
  if (filter == nullptr || world == nullptr) return;
  ScriptObject* self = GetScriptObject();

  candidates_.clear();
  const BeamHitQueryCallback callback(filter, targetLookup);
  world->OverlapSphere(phx::ToVector4(s), Length(a - s), callback, MaxCandidates, &candidates_);

  if (interval > 0.0f) {
    if (castCountdown >= 0.0f) {
      castCountdown -= dt;
    } else {
      phx::QueryFilter cast;
      cast.Init(0, kCastMask, phx::DefaultQueryFilterFlags, 0);
      phx::RayHit blocked;
      if (world->CastSegment(phx::ToVector4(a), phx::ToVector4(s), cast, &blocked) && blocked.HasHit()) {
        script::HitRecord record(blocked);
        record.InitWithDirection(blocked, kHitDirection);
        Report(self, OnBeamBlockedSlot, record);
        castCountdown = interval;
      }
    }
  }

  if (cooldown > 0.0f) {
    for (CooldownEntry& entry : cooldowns) {
      if (entry.timeLeft > 0.0f) entry.timeLeft -= dt;
    }
  }

  for (phx::Body* body : candidates_) {
    HitTargetComponent* target = targetLookup(*body);
    if (target == nullptr) continue;
    CooldownEntry* found = FindCooldown(body);
    if (found != nullptr && (cooldown <= 0.0f || found->timeLeft > 0.0f)) continue;
    Float3 p;
    if (!EndPosition(target->entityObject, &p)) continue;
    // The script sets the size: one that is not finite makes no capsule.
    Float3 size{0.0f, 0.0f, 0.0f};
    if (!ReadFiniteScriptVector3(target->sizeObject, &size)) continue;
    const float r = size.x, h = size.y;
    Float3 bottom = p - kUp * (0.5f * h);
    Float3 top = bottom + kUp * h;
    // A capsule of at least two radii: its axis ends move in by one radius.
    if (2.0f * r < h) {
      bottom.y += r;
      top.y -= r;
    }
    Float3 contact = p;
    if (!CapsuleTouchesTriangle(bottom, top, r, a, lastSweepPosition, s, &contact)) continue;
    phx::RayHit hit;
    hit.hit = true;
    hit.SetPosition(phx::ToVector4(contact));
    hit.body = body;
    hit.bodyRef.Assign(body, body->WeakBlockSlot());
    script::HitRecord record(hit);
    record.InitWithDirection(hit, kHitDirection);
    Report(self, OnTargetHitSlot, record);
    KeepCooldown(found, body);
  }

  lastSweepPosition = s;
}

}  // namespace engine::gameplay
