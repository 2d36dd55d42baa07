#include "effects/decals/decal_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/entity/world_callbacks.h"
#include "core/objects/object_attachments.h"
#include "views/view_registry.h"
#include "effects/particles/decal_flush_job.h"
#include "effects/types/catalogues.h"
#include "engine/document/document_cache.h"
#include "engine/log.h"
#include "engine/random.h"
#include "effects/particles/thread_queues.h"
#include "engine/thread_slot.h"
#include "physics/physics_runtime.h"
#include "render/scenedraw/effect_draws.h"
#include "platform/scriptvm/deferred_call.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

DecalManager* g_manager = nullptr;
DecalFlushJob* g_flushJob = nullptr;

constexpr float DefaultViewFov = 1.0471976f;  // the per-view distance constant
constexpr float MainViewRayLength = 200.0f;
// The main view's decal ray wants its first blocking hit: the collect-all
// bit of the query flags stays clear (a collecting cast reports only
// pass-through hits, so the decal would never find a surface).
constexpr uint32_t MainViewFilterFlags = 0x880u & ~phx::QueryCollectAll;
// The pick's filter takes every flag but that same bit, for the same
// reason: with it the pick could never find the object it looks at.
constexpr uint32_t PickFilterFlags = 0xffffffffu & ~phx::QueryCollectAll;
Float3 Row3(const Matrix4& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

Float3 NormalizeOrUp(const Float3& v) {
  const float l2 = LengthSquared(v);
  if (!(l2 > 0.0f)) return Float3{0.0f, 1.0f, 0.0f};
  return v * (1.0f / std::sqrt(l2));
}

void FlushRunningManager() {
  if (g_manager != nullptr) g_manager->FlushQueuedSpawns();
}
void ClearRunningManager() {
  if (g_manager != nullptr) g_manager->ClearAll();
}
void RunningManagerWorldLoaded() {
  if (g_manager != nullptr) g_manager->OnWorldLoaded();
}
void RunningManagerObjectGone(CompositeObject* object) {
  if (g_manager != nullptr) g_manager->OnObjectDestroyed(object);
}

}  // namespace

FixedIndexPool<MaxDecalCountSlots>& DecalCountSlots() {
  static FixedIndexPool<MaxDecalCountSlots> slots;
  return slots;
}

DecalSettings& GetDecalSettings() {
  static DecalSettings settings;
  return settings;
}

uint32_t DecalObjectKey(const CompositeObject* object) { return ObjectKeyOf(object); }

CompositeObject* DecalHitObject(const phx::RayHit& hit) {
  if (!hit.HasHit()) return nullptr;
  const phx::Body* body = hit.GetBody();
  return body != nullptr ? SceneObjectOfScriptObject(body->ownerObject) : nullptr;
}

bool DecalRenderKey::operator==(const DecalRenderKey& other) const {
  for (int32_t i = 0; i < 6; ++i) {
    if (textures[i].id != other.textures[i].id) return false;
  }
  return blend == other.blend && flag == other.flag && group == other.group && value == other.value &&
         extra == other.extra;
}

void DecalJob::Init(const DecalSpawn& from, int32_t jobGroup) {
  receivers.clear();
  spawn = from;
  bounds = DecalBox{};
  bounds = from.GetBounds();
  passes[0] = DecalJobPass{};
  passes[1] = DecalJobPass{};
  passesDone = -1;
  group = jobGroup;
}

// ----- construction --------------------------------------------------------------------

DecalManager::DecalManager()
    : statics_(MaxStaticDecals), dynamics_(MaxDynamicDecals), jobs_(MaxDecalJobs),
      materialRecords_(static_cast<size_t>(MaxDecalMaterials) * 32, 0.0f) {
  for (int32_t i = 0; i < MaxDecalJobs; ++i) jobs_[static_cast<size_t>(i)].receivers.reserve(MaxDecalReceivers);
  queueSlot_ = ThreadSlot::Allocate();
}

DecalManager::~DecalManager() {
  // Count slots still held by jobs go back: the pool outlives the manager.
  for (int32_t i = 0; i < pending_.count; ++i) ReleaseJobSlots(jobs_[static_cast<size_t>(pending_.items[i])]);
  for (int32_t i = 0; i < submitted_.count; ++i) ReleaseJobSlots(jobs_[static_cast<size_t>(submitted_.items[i])]);
  if (queueSlot_ >= 0) ThreadSlot::Free(queueSlot_);
}

// ----- queues --------------------------------------------------------------------------

void DecalManager::QueueSpawn(const CatalogueDescriptorRef& descriptor, const phx::RayHit& hit) {
  if (QueuedSpawns* queue = ThreadQueueOf<QueuedSpawns>(queueSlot_)) queue->entries.push_back(QueuedSpawn{descriptor, hit});
}

void DecalManager::FlushQueuedSpawns() {
  if (queueSlot_ < 0) return;
  MutexLock lock(queueMutex_);
  // The entries are taken out under the thread lock: a thread that ends
  // takes its queue with it, so none is read after the lock is let go.
  flushed_.clear();
  ForEachThreadQueue<QueuedSpawns>(queueSlot_, MaxDecalQueues, [&](QueuedSpawns& queue) {
    for (QueuedSpawn& entry : queue.entries) flushed_.push_back(std::move(entry));
    queue.entries.clear();  // storage kept
  });
  for (const QueuedSpawn& entry : flushed_) {
    if (entry.hit.HasHit() && entry.descriptor) {
      DecalSpawn spawn;
      DecalSpawn::FromHit(&spawn, InternedString(), entry.descriptor, entry.hit, false);
      Spawn(spawn, false);
    }
  }
  flushed_.clear();  // the references go; the storage stays
}

// ----- spawn entry points --------------------------------------------------------------

void DecalManager::SpawnAtHit(const CatalogueDescriptorRef& descriptor, const phx::RayHit& hit) {
  SpawnNamedAtHit(InternedString(), descriptor, hit);
}

void DecalManager::SpawnNamedAtHit(InternedString name, const CatalogueDescriptorRef& descriptor,
                                   const phx::RayHit& hit) {
  if (!descriptor) return;
  DecalSpawn spawn;
  DecalSpawn::FromHit(&spawn, name, descriptor, hit, false);
  Spawn(spawn, false);
}

void DecalManager::SpawnAtMatrix(const CatalogueDescriptorRef& descriptor, const phx::RayHit& hit,
                                 const Matrix4& placement) {
  SpawnNamedAtMatrix(InternedString(), descriptor, hit, placement);
}

void DecalManager::SpawnNamedAtMatrix(InternedString name, const CatalogueDescriptorRef& descriptor,
                                      const phx::RayHit& hit, const Matrix4& placement) {
  if (!descriptor) return;
  DecalSpawn spawn;
  DecalSpawn::FromMatrix(&spawn, name, descriptor, hit, placement);
  Spawn(spawn, false);
}

bool DecalManager::SpawnFromMainView(const char* typeName, bool flag) {
  CatalogueMemberDesc* member = GetParticleEffectClassDesc()->FindMember(typeName != nullptr ? typeName : "");
  View* view = GetMainView();
  if (member == nullptr || view == nullptr) return false;
  const CatalogueDescriptorRef& descriptor = member->DefaultDescriptor();
  phx::QueryWorld* world = PhysicsScene::GetQueryWorld();
  if (!descriptor || world == nullptr) return false;
  phx::QueryFilter filter;
  filter.Init(0x4000, 0xffffcd, MainViewFilterFlags, 0);
  const Float3 from = view->Position();
  const Float3 to = from + NormalizeOrUp(Row3(view->world, 2)) * MainViewRayLength;
  phx::RayHit hit;
  if (!world->CastRay(Vector4{from.x, from.y, from.z, 0.0f}, Vector4{to.x, to.y, to.z, 0.0f}, filter, &hit) ||
      !hit.HasHit()) {
    return false;
  }
  DecalSpawn spawn;
  DecalSpawn::FromHit(&spawn, InternedString(), descriptor, hit, flag);
  Spawn(spawn, flag);
  return true;
}

// ----- inspection ----------------------------------------------------------------------

bool DecalManager::PickObject(const Float3& direction, const Float3& origin) {
  phx::QueryWorld* world = PhysicsScene::GetQueryWorld();
  if (world == nullptr) return false;
  phx::QueryFilter filter;
  filter.Init(0, 0xffffff, PickFilterFlags, 0);
  const Float3 to = origin + NormalizeOrUp(direction) * MainViewRayLength;
  phx::RayHit hit;
  if (!world->CastRay(Vector4{origin.x, origin.y, origin.z, 0.0f}, Vector4{to.x, to.y, to.z, 0.0f}, filter, &hit) ||
      !hit.HasHit()) {
    return false;
  }
  // A hit on static geometry keeps the object picked before.
  if (const CompositeObject* object = DecalHitObject(hit)) {
    pickedObjectKey_ = DecalObjectKey(object);
    hasPickedObject_ = true;
  }
  return true;
}

int32_t DecalManager::ReportPickedObject(const View& view, platform::DeferredCallQueue* queue) {
  if (queue == nullptr) {
    ScriptVm* vm = GetScriptVm();
    queue = vm != nullptr ? &vm->EventQueue() : nullptr;
  }
  if (queue != nullptr) {
    // The pick runs when the queue does, on whichever manager runs then.
    const DeferredCallHandler handler([](DeferredCallReader* reader) {
      const Float3 origin = reader->Read<Float3>();
      const Float3 forward = reader->Read<Float3>();
      if (DecalManager* manager = GetDecalManager(); manager != nullptr && !reader->Failed()) {
        manager->PickObject(forward, origin);
      }
    });
    DeferredCall call;
    DeferredCall::Begin(queue, &call, &handler, TextRef("decal pick"));
    call.Add(view.Position());
    call.Add(Row3(view.world, 2));
    DeferredCall::Submit(&call);
  }
  if (!hasPickedObject_) return -1;
  MutexLock lock(managerMutex_);
  return CountObjectDecals(pickedObjectKey_);
}

// ----- admission -----------------------------------------------------------------------

void DecalManager::Spawn(const DecalSpawn& spawn, bool isChild) {
  std::vector<const CatalogueDescriptor*> chain;
  SpawnChain(spawn, isChild, chain);
}

void DecalManager::SpawnChain(const DecalSpawn& spawn, bool isChild, std::vector<const CatalogueDescriptor*>& chain) {
  MutexLock lock(managerMutex_);
  if (!Validate(spawn, isChild) || !RegisterMaterials(spawn)) return;
  Place(spawn);
  const DecalDescriptor* type = spawn.Descriptor();
  chain.push_back(type);
  // Children are bounded in depth, and a type already on the chain (a type
  // listing itself or an ancestor) is not placed again.
  if (static_cast<int32_t>(chain.size()) <= MaxChildDecalDepth) {
    for (const CatalogueDescriptorRef& child : type->children) {
      if (!child || std::find(chain.begin(), chain.end(), child.Get()) != chain.end()) continue;
      DecalSpawn copy = spawn;
      copy.descriptor = child;
      SpawnChain(copy, true, chain);
    }
  }
  chain.pop_back();
}

bool DecalManager::Validate(const DecalSpawn& spawn, bool isChild) {
  if (!spawn.IsPlaceable(GetDecalSettings().qualityLevel) || !grid_.Contains(spawn.position)) return false;
  const DecalDescriptor* type = spawn.Descriptor();
  const int32_t views = CountViews();
  if (views <= 0) return false;
  bool accepted = false;
  for (int32_t i = 0; i < views && !accepted; ++i) {
    const View* view = GetView(i);
    if (view == nullptr) continue;
    if (type->maxViewDistance <= 0.0f) {
      accepted = true;
      break;
    }
    // A view's two scale values: A 1, B its lens angle (a zoomed view
    // reaches further). A view with B 0 accepts nothing.
    const float scaleA = 1.0f, scaleB = view->fieldOfView;
    if (!(scaleB > 0.0f)) continue;
    const float limit = scaleA * DefaultViewFov / scaleB * type->maxViewDistance;
    if (LengthSquared(view->Position() - spawn.position) < limit * limit) accepted = true;
  }
  if (!accepted) return false;
  if (isChild) return true;
  if (!spawn.HasSceneObject()) return !IsBlockedByStaticDecals(spawn);
  return !IsBlockedByObjectDecals(spawn);
}

bool DecalManager::IsBlockedByStaticDecals(const DecalSpawn& spawn) {
  const float r = spawn.OverlapRadius();
  DecalBox box;
  box.min = spawn.position - Float3{r, r, r};
  box.max = spawn.position + Float3{r, r, r};
  std::vector<int32_t> replace;
  bool blocked = false;
  const bool touched = grid_.ForEachCell(box, [&](int32_t cell) {
    if (blocked) return;
    for (int32_t index : grid_.Cell(cell)) {
      const int32_t result = ClassifyDecalOverlap(statics_[static_cast<size_t>(index)].spawn, spawn, true);
      if (result == 1) {
        blocked = true;
        return;
      }
      if (result == 2) {
        auto at = std::lower_bound(replace.begin(), replace.end(), index);
        if ((at == replace.end() || *at != index) && static_cast<int32_t>(replace.size()) < MaxReplacedDecals) {
          replace.insert(at, index);
        }
      }
    }
  });
  if (!touched || blocked) return true;
  for (int32_t index : replace) {
    if (staticActive_.Find(index) >= 0) FreeStaticDecal(index);
  }
  return false;
}

bool DecalManager::IsBlockedByObjectDecals(const DecalSpawn& spawn) {
  const DecalDescriptor* type = spawn.Descriptor();
  const float r = type->fixedRadius >= 0.0f ? type->fixedRadius : type->radiusScale * spawn.size;
  for (int32_t i = 0; i < dynamicActive_.count; ++i) {
    const DynamicDecal& decal = dynamics_[static_cast<size_t>(dynamicActive_.items[i])];
    const DecalDescriptor* other = decal.spawn.Descriptor();
    Float3 at;
    if (other == nullptr || !decal.attachment || !decal.attachment->EvaluateTranslation(&at)) continue;
    if (!(other->category == type->category)) continue;
    const float radius = other->fixedRadius > 0.0f ? other->fixedRadius : decal.size * other->radiusScale;
    if (Length(at - spawn.position) < radius + r) return true;
  }
  return false;
}

void DecalManager::Place(const DecalSpawn& spawn) {
  if (spawn.HasSceneObject()) {
    SpawnOnObject(spawn);
  } else {
    SpawnStatic(spawn);
  }
}

// ----- the frame -----------------------------------------------------------------------

void DecalManager::Update() {
  MutexLock lock(managerMutex_);
  parity_ ^= 1u;
  CollectJobResults();
  BuildIndexBuffer();
  SubmitPendingJobs();
}

void DecalManager::BuildIndexBuffer() {
  const int32_t quality = GetDecalSettings().qualityLevel;
  for (int32_t pass = 0; pass < 2; ++pass) {
    std::vector<uint16_t>& buffer = indexBuffers_[parity_ & 1u][pass];
    buffer.resize(static_cast<size_t>(DecalIndexCapacity));
    int32_t offset = 0;
    for (DecalBatch& batch : batches_[pass]) {
      batch.firstIndex = offset;
      for (int32_t member : batch.members) {
        const StaticDecal& decal = statics_[static_cast<size_t>(member)];
        if (quality < decal.minQualityLevel || !decal.cullProxy.IsVisible(0, view_)) continue;
        // Live ranges never overlap, so this never cuts; the bound keeps a
        // broken record from writing past a pass's buffer.
        const int32_t count = std::max(std::min({decal.vertexCount, DecalIndexCapacity - offset,
                                                 static_cast<int32_t>(decal.indices.size())}),
                                       0);
        std::copy_n(decal.indices.data(), count, buffer.data() + offset);
        offset += count;
      }
      batch.indexCount = offset - batch.firstIndex;
    }
  }
}

void DecalManager::WriteFadeConstants() {
  fadeConstants_.resize(static_cast<size_t>(MaxStaticDecals));
  for (int32_t i = 0; i < staticActive_.count; ++i) {
    const StaticDecal& decal = statics_[static_cast<size_t>(staticActive_.items[i])];
    const DecalDescriptor* type = decal.spawn.Descriptor();
    const float fade = type != nullptr ? std::max(type->FadeAt(DecalAge(decal.createTime)), 0.0f) : 1.0f;
    if (decal.index >= 0 && decal.index < MaxStaticDecals) fadeConstants_[static_cast<size_t>(decal.index)].x = fade;
  }
}

// ----- world hooks ---------------------------------------------------------------------

void DecalManager::ClearAll() {
  MutexLock lock(managerMutex_);
  for (int32_t i = 0; i < dynamicActive_.count; ++i) {
    DynamicDecal& decal = dynamics_[static_cast<size_t>(dynamicActive_.items[i])];
    decal.attachment.Reset();
    decal.spawn = DecalSpawn{};
  }
  dynamicPool_.Reset();
  dynamicActive_.Clear();
  attachments_.clear();
  for (int32_t i = 0; i < staticActive_.count; ++i) {
    StaticDecal& decal = statics_[static_cast<size_t>(staticActive_.items[i])];
    decal.indices.clear();
    decal.indices.shrink_to_fit();
    // Released, so the record's next decal registers its proxy again (an
    // unregistered proxy is never visible: drawn never, seen never).
    decal.cullProxy.Release();
    decal.proxyInitialized = false;
    decal.spawn = DecalSpawn{};
    decal.batch = -1;
  }
  staticActive_.Clear();
  batches_[0].clear();
  batches_[1].clear();
  ringCursor_ = 0;
  staticPool_.Reset();
  grid_.Clear();
  receiverVolumes_.clear();
  receiverVolumes_.shrink_to_fit();
  receiverVolumeMap_.clear();
  for (int32_t i = 0; i < pending_.count; ++i) ReleaseJobSlots(jobs_[static_cast<size_t>(pending_.items[i])]);
  for (int32_t i = 0; i < submitted_.count; ++i) ReleaseJobSlots(jobs_[static_cast<size_t>(submitted_.items[i])]);
  for (DecalJob& job : jobs_) {
    job.receivers.clear();
    job.spawn = DecalSpawn{};
  }
  jobPool_.Reset();
  pending_.Clear();
  submitted_.Clear();
}

void DecalManager::OnWorldLoaded() {
  MutexLock lock(managerMutex_);
  const std::vector<DecalReceiverNode*>& nodes = GetDecalReceiverIndex().Nodes();
  // The grid covers the receivers; with none it covers a default world.
  Float3 lo{-64.0f, -64.0f, -64.0f}, hi{64.0f, 64.0f, 64.0f};
  if (!nodes.empty()) {
    lo = nodes.front()->boundsMin, hi = nodes.front()->boundsMax;
    for (const DecalReceiverNode* node : nodes) {
      lo = Float3{std::min(lo.x, node->boundsMin.x), std::min(lo.y, node->boundsMin.y), std::min(lo.z, node->boundsMin.z)};
      hi = Float3{std::max(hi.x, node->boundsMax.x), std::max(hi.y, node->boundsMax.y), std::max(hi.z, node->boundsMax.z)};
    }
  }
  grid_.Setup(lo, hi);
  LoadAtlas();
  // Every receiver with a mesh and a receiver volume gets its record, in
  // the scene's order; a node's id finds it (the first of equal ids).
  receiverVolumes_.clear();
  receiverVolumeMap_.clear();
  for (const DecalReceiverNode* node : nodes) {
    if (!node->hasMesh || (node->flags1 & ReceiverVolumeBit) == 0) continue;
    const int32_t record = static_cast<int32_t>(receiverVolumes_.size() / ReceiverVolumeFloats);
    receiverVolumes_.insert(receiverVolumes_.end(), node->volume, node->volume + ReceiverVolumeFloats);
    float* r = receiverVolumes_.data() + static_cast<size_t>(record) * ReceiverVolumeFloats;
    std::fill(r + 24, r + 28, 0.0f);
    r[35] = std::sqrt(r[32] * r[32] + r[33] * r[33] + r[34] * r[34]);
    receiverVolumeMap_.emplace(node->id, record);
  }
}

int32_t DecalManager::ReceiverVolumeIndex(uint16_t id) const {
  auto it = receiverVolumeMap_.find(id);
  return it != receiverVolumeMap_.end() ? it->second : -1;
}

// ----- start-up ------------------------------------------------------------------------

DecalManager* GetDecalManager() { return g_manager; }
DecalFlushJob* GetDecalFlushJob() { return g_flushJob; }

bool ParticleRuntimeInit() {
  RegisterDecalDescriptorClass(GetParticleEffectClassDesc());
  AddWorldUnloadCallback(&ClearRunningManager);
  AddWorldLoadedCallback(&RunningManagerWorldLoaded);
  g_manager = new (std::nothrow) DecalManager();
  AddSceneObjectDestroyedHandler(&RunningManagerObjectGone);
  g_flushJob = new (std::nothrow) DecalFlushJob();
  SetDecalSpawnFlush(&FlushRunningManager);
  return true;
}

void ParticleRuntimeShutdown() {
  SetDecalSpawnFlush(nullptr);
  RemoveSceneObjectDestroyedHandler(&RunningManagerObjectGone);
  RemoveWorldLoadedCallback(&RunningManagerWorldLoaded);
  RemoveWorldUnloadCallback(&ClearRunningManager);
  delete g_manager;
  g_manager = nullptr;
  delete g_flushJob;
  g_flushJob = nullptr;
}

}  // namespace engine
