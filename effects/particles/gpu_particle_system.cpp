#include "effects/particles/gpu_particle_system.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/jobs/job_node.h"
#include "core/startup/named_handlers.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/particles/particle_device_resources.h"
#include "effects/particles/particle_render.h"
#include "effects/particles/upload_tables.h"
#include "effects/runtime/effect_instance.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "render/scenedraw/effect_draws.h"
#include "render/scenedraw/gpu_particle_pool.h"

namespace engine {

namespace {


// Read by every request an emitter makes: one load off the thread pointer,
// not a lookup call.
constinit thread_local int32_t t_ring __attribute__((tls_model("initial-exec"))) = -1;

constexpr TableKind CurveTable = TableKind::F;   // table 1
constexpr TableKind RowTableA = TableKind::G;    // table 2
constexpr TableKind RowTableB = TableKind::H;    // table 3
constexpr TableKind StateTable = TableKind::D;   // table 4
constexpr TableKind FeatureTable = TableKind::A; // table 5
constexpr TableKind GpuTables[5] = {CurveTable, RowTableA, RowTableB, StateTable, FeatureTable};

constexpr const char* LowResolutionNames[2] = {"full", "low"};

// The handler the named registry keeps for the system.
class GpuSystemHandler : public NamedHandler {
 public:
  explicit GpuSystemHandler(GpuParticleSystem* owner) : system(owner) {}
  // The document of an entry: loads one resource from it; false whether or
  // not the load succeeded, true when the entry leads to no document.
  bool LoadDocument(std::string_view, std::string_view entryPath) {
    const GpuResourceDocument* document = FindGpuResourceDocument(entryPath);
    if (document == nullptr) return true;
    GetGpuResourceTable().LoadFromDocument(document);
    return false;
  }
  uint32_t word = 0;
  EngineString text;
  GpuParticleSystem* system;
};
GpuSystemHandler* g_handler = nullptr;

uint32_t Groups(int32_t count, int32_t per) { return static_cast<uint32_t>((count + per - 1) / per); }

}  // namespace

// ----- rings --------------------------------------------------------------------------

GpuSpawnRequest* GpuSpawnRing::Reserve() {
  if (capacity <= 0) return nullptr;
  if (count == capacity) {
    head = (head + 1) % capacity;  // the oldest request is overwritten
  } else {
    ++count;
  }
  return &slots[(head + count - 1) % capacity];
}

const GpuSpawnRequest* GpuSpawnRing::Pop() {
  if (count <= 0) return nullptr;
  const GpuSpawnRequest* oldest = &slots[head];
  head = (head + 1) % capacity;
  --count;
  return oldest;
}

void GpuSpawnRing::Reset() {
  capacity = Capacity;
  head = 0;
  count = 0;
}

ScopedGpuRequestRing::ScopedGpuRequestRing(int32_t ring) : previous_(t_ring) { t_ring = ring; }
ScopedGpuRequestRing::~ScopedGpuRequestRing() { t_ring = previous_; }

int32_t CurrentGpuRequestRing() {
  if (t_ring >= 0) return t_ring;
  return WorkerPool != nullptr ? WorkerPool->GetCurrentWorkerIndex() : -1;
}

// ----- the system ------------------------------------------------------------------------

GpuParticleSystem::GpuParticleSystem() { SetRingCount(8); }

// The module's shutdown empties the registry (ReleaseAll). At process exit
// nothing is given back: the tables its emitters hold slots of may be gone.
GpuParticleSystem::~GpuParticleSystem() = default;

void GpuParticleSystem::SetRingCount(int32_t rings) {
  rings = std::max(rings, 1);
  if (rings == ringCount_) return;
  ringCount_ = rings;
  rings_.assign(static_cast<size_t>(2 * rings), GpuSpawnRing{});
  generators_.resize(static_cast<size_t>(rings));
  // Until the first cut every slot is the last stripe's.
  stripes_ = std::make_unique<ClaimStripe[]>(static_cast<size_t>(rings));
  for (RingGenerator& g : generators_) g.generator.Seed(GlobalRandomGenerator().Next());
  for (int32_t h = 0; h < 2; ++h) {
    counts[h].assign(static_cast<size_t>(2 * rings), 0);
    masks[h].assign(static_cast<size_t>(rings), 0);
  }
}

void GpuParticleSystem::ResetRings() {
  for (GpuSpawnRing& ring : rings_) ring.Reset();
  for (int32_t h = 0; h < 2; ++h) {
    std::fill(counts[h].begin(), counts[h].end(), 0);
    std::fill(masks[h].begin(), masks[h].end(), 0);
  }
}

void GpuParticleSystem::ClearRegistry() {
  for (GpuEmitter*& emitter : registry) {
    if (emitter == nullptr) continue;
    emitter->registryIndex = -1;
    GpuEmitter::Release(emitter);
    emitter = nullptr;
  }
  registry.clear();
}

void GpuParticleSystem::ReleaseAll() {
  ClearRegistry();
  ResetRings();
  GetGpuResourceTable().Clear(false);
}

void GpuParticleSystem::OnDeviceCreated(platform::RenderDevice* device) {
  device_ = device;
  for (TableKind kind : GpuTables) GetParticleTable(kind).CreateResources(device);
  CreateResources(device);
}

void GpuParticleSystem::OnDeviceDestroyed(platform::RenderDevice* device) {
  DestroyResources(device);
  for (TableKind kind : GpuTables) GetParticleTable(kind).ReleaseResources(device);
  device_ = nullptr;
}

bool GpuParticleSystem::CreateResources(platform::RenderDevice* device) {
  if (resourcesReady != 0) return true;
  device_ = device;
  capacity = qualitySwitches[0] || qualitySwitches[1] ? FullCapacity : ReducedCapacity;
  capacityMode = 1;
  const uint32_t n = static_cast<uint32_t>(capacity);
  struct BufferShape {
    uint32_t kind, count, size;
  };
  const BufferShape shapes[] = {
      {GpuBufferStructured, n, 2 * 4}, {GpuBufferStructured, n, 16}, {GpuBufferStructured, n, 4},
      {GpuBufferStructured, n, 32},    {GpuBufferStructured, n, 4},  {GpuBufferCounter, 1, 4},
      {GpuBufferStructured, n, 8},     {GpuBufferIndirect, 6, 4},    {GpuBufferStructured, n, 8},
      {GpuBufferIndirect, 6, 4},
  };
  buffers.clear();
  for (const BufferShape& shape : shapes) {
    buffers.push_back(platform::CreateDeviceBuffer(device, shape.kind, 0, 4, shape.count, shape.size, nullptr));
  }
  batchConstants = platform::CreateConstantBuffer(device, GpuRequestBatch::Bytes, 0, 0, true);
  passConstants = platform::CreateConstantBuffer(device, sizeof(passConstantRows), 0, 0, true);
  if (device != nullptr) {
    for (int32_t i = 0; i < 2; ++i) {
      noiseTextures[i] = device->Textures()->CreateTexture(i == 0 ? "particle noise 0" : "particle noise 1", 0, 1,
                                                           nullptr);
    }
  }
  resourcesReady = 1;
  resetPending = 1;
  return true;
}

void GpuParticleSystem::DestroyResources(platform::RenderDevice* device) {
  // The simulation timer belongs to the device that made it and dies with it:
  // keeping it past the device would begin a freed query next frame.
  if (timer != nullptr && timerDevice != nullptr) timerDevice->ReleaseQuery(timer);
  timer = nullptr;
  timerDevice = nullptr;
  if (resourcesReady == 0) return;
  for (platform::DeviceBuffer* buffer : buffers) platform::ReleaseDeviceBuffer(buffer);
  buffers.clear();
  platform::ReleaseConstantBuffer(passConstants);
  platform::ReleaseConstantBuffer(batchConstants);
  passConstants = nullptr;
  batchConstants = nullptr;
  platform::RenderDevice* owner = device != nullptr ? device : device_;
  for (platform::Texture*& texture : noiseTextures) {
    if (texture != nullptr && owner != nullptr) owner->Textures()->DestroyTexture(texture);
    texture = nullptr;
  }
  resourcesReady = 0;
}

void GpuParticleSystem::Clear() {
  resetPending = 1;
  ClearRegistry();
  ++generation;
  GetGpuResourceTable().Clear(true);
}

void GpuParticleSystem::Reset() {
  Clear();
  for (TableKind kind : GpuTables) GetParticleTable(kind).Reset();
}

GpuEmitter* GpuParticleSystem::RegisterEmitter() {
  if (resourcesReady == 0) return nullptr;
  auto* emitter = new GpuEmitter();
  size_t slot = 0;
  while (slot < registry.size() && registry[slot] != nullptr) ++slot;
  if (slot == registry.size()) registry.push_back(nullptr);
  emitter->registryIndex = static_cast<int32_t>(slot);
  emitter->AddRef();
  GpuEmitter* before = registry[slot];
  registry[slot] = emitter;
  GpuEmitter::Release(before);
  return emitter;
}

bool GpuParticleSystem::UnregisterEmitter(GpuEmitter* emitter) {
  if (emitter == nullptr) return false;
  const int32_t slot = emitter->registryIndex;
  if (slot < 0 || slot >= static_cast<int32_t>(registry.size()) || registry[static_cast<size_t>(slot)] != emitter) {
    GpuEmitter::Release(emitter);
    return false;
  }
  registry[static_cast<size_t>(slot)] = nullptr;
  emitter->registryIndex = -1;
  GpuEmitter::Release(emitter);  // the system's reference
  GpuEmitter::Release(emitter);  // the caller's
  return true;
}

RandomGenerator& GpuParticleSystem::RequestRandom() {
  const int32_t ring = CurrentGpuRequestRing();
  return ring >= 0 && ring < ringCount_ ? RingRandom(ring) : GlobalRandomGenerator();
}

GpuSpawnRequest* GpuParticleSystem::ReserveRequest() {
  const int32_t ring = CurrentGpuRequestRing();
  if (ring < 0 || ring >= ringCount_) return nullptr;
  return Ring(CurrentHalf(), ring).Reserve();
}

void GpuParticleSystem::OnModuleStart() {
  if (WorkerPool != nullptr) SetRingCount(WorkerPool->GetWorkerCount());
  if (g_handler == nullptr) g_handler = new GpuSystemHandler(this);
  NamedHandlerRegistry::Register(GpuParticleSystemName, g_handler);
}

void GpuParticleSystem::OnModuleStop() {
  NamedHandlerRegistry::Unregister(GpuParticleSystemName);
  delete g_handler;
  g_handler = nullptr;
}

bool GpuParticleSystem::IsLowResolutionMode() const {
  if (configurationName == LowResolutionNames[0]) return false;
  if (configurationName == LowResolutionNames[1]) return true;
  return !qualitySwitches[0] && !qualitySwitches[1];
}

GpuParticleSystem& GetGpuParticleSystem() {
  static GpuParticleSystem system;
  return system;
}

// ----- the frame --------------------------------------------------------------------------

void GpuParticleSystem::BeginEmitterUpdate() {
  const int64_t count = static_cast<int64_t>(registry.size());
  for (int32_t s = 0; s < ringCount_; ++s) {
    stripes_[s].next.store(static_cast<int32_t>(count * s / ringCount_), std::memory_order_relaxed);
    stripes_[s].end = static_cast<int32_t>(count * (s + 1) / ringCount_);
  }
}

void GpuParticleSystem::UpdateEmitters(float dt, int32_t worker) {
  ScopedGpuRequestRing ring(worker);
  const int32_t half = CurrentHalf();
  const int32_t count = static_cast<int32_t>(registry.size());
  // This worker's counts are summed here and added once: the per-worker
  // entries share cache lines.
  int64_t groupTotals[2] = {};
  uint64_t mask = 0;
  const int32_t stripes = ringCount_;
  const int32_t thread = WorkerPool != nullptr ? WorkerPool->GetCurrentWorkerIndex() : -1;
  const int32_t home = thread >= 0 ? thread : std::max(worker, 0);
  for (int32_t k = 0; k < stripes; ++k) {
    const int32_t s = (home + k) % stripes;
    ClaimStripe& stripe = stripes_[s];
    // The last stripe takes what was registered after the cut as well.
    const int32_t end = s == stripes - 1 ? count : std::min(stripe.end, count);
    if (stripe.next.load(std::memory_order_relaxed) >= end) continue;
    for (;;) {
      const int32_t first = stripe.next.fetch_add(ClaimStep, std::memory_order_relaxed);
      if (first >= end) break;
      const int32_t last = std::min(first + ClaimStep, end);
      for (int32_t i = first; i < last; ++i) {
        GpuEmitter* emitter = registry[static_cast<size_t>(i)];
        if (emitter == nullptr) continue;
        if ((emitter->flags & GpuEmitterFinished) != 0) {
          registry[static_cast<size_t>(i)] = nullptr;
          emitter->registryIndex = -1;
          GpuEmitter::Release(emitter);
          continue;
        }
        if ((emitter->flags & GpuEmitterStopping) == 0 &&
            (emitter->RefCount() == 1 || emitter->owner == nullptr ||
             ((emitter->owner->state & 0x40u) != 0 && emitter->spawnWindow.total <= 0))) {
          emitter->flags |= GpuEmitterStopping;
          if (emitter->paramSlot.IsLive()) emitter->stateDirty = 1;
          emitter->SetSettings(nullptr);
          emitter->owner = nullptr;
        }
        if ((emitter->flags & GpuEmitterDriven) == 0 || (emitter->flags & GpuEmitterStopping) != 0) {
          emitter->Spawn(dt, -1, nullptr, nullptr, 1.0f);
        }
        if ((emitter->flags & GpuEmitterStopping) == 0) {
          GpuEmitter::WindowSample sample;
          emitter->SampleSpawnWindow(&sample, dt);
          groupTotals[emitter->DrawGroup()] += sample.count;
          mask |= sample.mask;
        }
      }
    }
  }
  if (worker >= 0 && worker < ringCount_) {
    for (int32_t group = 0; group < 2; ++group) {
      int32_t& entry = counts[half][static_cast<size_t>(worker + group * ringCount_)];
      entry = static_cast<int32_t>(std::min<int64_t>(entry + groupTotals[group], INT32_MAX));
    }
    masks[half][static_cast<size_t>(worker)] |= mask;
  }
}

void GpuParticleSystem::SumCounts() {
  const int32_t previous = PreviousHalf();
  featureMask = 0;
  for (int32_t group = 0; group < 2; ++group) {
    int64_t sum = 0;
    for (int32_t w = 0; w < ringCount_; ++w) sum += counts[previous][static_cast<size_t>(w + group * ringCount_)];
    groupCounts[group] = static_cast<int32_t>(std::min<int64_t>(sum, capacity));
  }
  for (int32_t w = 0; w < ringCount_; ++w) featureMask |= masks[previous][static_cast<size_t>(w)];
}

void GpuParticleSystem::UploadTables(platform::CommandContext* context) {
  const GpuParticleWork* work = GetGpuParticleHandover();
  liveByReadBack = work != nullptr ? work->liveByReadBack.load(std::memory_order_relaxed) : -1;
  half_ ^= 1;
  for (TableKind kind : GpuTables) GetParticleTable(kind).Upload(context);
  if (!singleBuffered) {
    SumCounts();
    for (int32_t w = 0; w < ringCount_; ++w) Ring(CurrentHalf(), w).Reset();
  }
  // What the device's pool emitted in its last simulation, from the
  // requests handed to it as the emitters made them.
  requestTotal = work != nullptr ? work->lastRequests.load(std::memory_order_relaxed) : 0;
  frameDispatches = work != nullptr ? work->lastEmitDispatches.load(std::memory_order_relaxed) : 0;
  const int32_t current = CurrentHalf();
  std::fill(counts[current].begin(), counts[current].end(), 0);
  std::fill(masks[current].begin(), masks[current].end(), 0);
}

void GpuParticleSystem::SetPassConstants(const ParticleRenderView& view, bool withTiles) {
  std::memset(passConstantRows, 0, sizeof(passConstantRows));
  if (withTiles) {
    const float w = static_cast<float>(tileSize[0]);
    const float h = static_cast<float>(tileSize[1]);
    const float row[4] = {1.0f / w, 1.0f / h, w, h};
    std::memcpy(passConstantRows[5], row, sizeof(row));
  }
  Matrix4 inverseView = view.view;
  Matrix4::Invert(&inverseView, view.view);
  for (int32_t r = 0; r < 3; ++r) std::memcpy(passConstantRows[6 + r], inverseView.m[r], 16);
  Matrix4 inverseProjection = view.projection;
  Matrix4::Invert(&inverseProjection, view.projection);
  for (int32_t r = 0; r < 4; ++r) std::memcpy(passConstantRows[9 + r], inverseProjection.m[r], 16);
  Vector4 planes[4];
  ComputeSidePlanes(inverseProjection, planes);
  for (int32_t i = 0; i < 4; ++i) {
    const float row[4] = {planes[i].x, planes[i].y, planes[i].z, planes[i].w};
    std::memcpy(passConstantRows[13 + i], row, sizeof(row));
  }
  // The feature slot map: 64 signed entries (resource id -> bound slot, -1).
  int32_t map[64];
  std::fill(map, map + 64, -1);
  int32_t bound = 0;
  GpuResourceTable& table = GetGpuResourceTable();
  for (int32_t i = 0; i < table.Count() && bound < GpuResourceSlots; ++i) {
    const GpuResource* resource = table.Get(static_cast<uint32_t>(i));
    if (resource != nullptr && (featureMask & (uint64_t{1} << (resource->id & 31u))) != 0) {
      map[resource->id & 63u] = bound++;
    }
  }
  std::memcpy(passConstantRows[17], map, sizeof(map));
  if (passConstants != nullptr) passConstants->WriteRows(0, 17 + 16, passConstantRows);
}

void GpuParticleSystem::Simulate(platform::CommandContext* context) {
  platform::RenderDevice* device = context != nullptr ? context->Device() : nullptr;
  if (device != nullptr) device->BeginMarker(context, GpuSimulateMarker);
  if (singleBuffered) SumCounts();
  if (resourcesReady != 0 && context != nullptr) {
    const int32_t wanted = qualitySwitches[0] || qualitySwitches[1] ? FullCapacity : ReducedCapacity;
    if (buffers.empty() || wanted != capacity) {
      DestroyResources(device);
      CreateResources(device);
    }
    if (resetPending != 0) {
      for (GpuEmitter* emitter : registry) {
        if (emitter == nullptr) continue;
        std::fill(emitter->stateRecord, emitter->stateRecord + 16, 0.0f);
        if (emitter->paramSlot.IsLive()) emitter->paramSlot.Write(emitter->stateRecord, sizeof(emitter->stateRecord));
        // Written again from the emitter's place at its next update: an
        // emitter that does not move would keep a zeroed record, its
        // particles born at the world's origin.
        emitter->stateDirty = 1;
      }
      resetPending = 0;
    }
    if (groupCounts[0] == 0 && groupCounts[1] == 0 && liveByReadBack <= 0) {
      // Nothing alive: the free lists are full again.
      platform::SetBufferCounter(context, buffers[5], 0);
      for (int32_t i = 0; i < 3; ++i) platform::SetBufferCounter(context, buffers[static_cast<size_t>(i)], capacity);
    } else {
      DrainRequests();
      if (timer != nullptr && timerDevice != device) timer = nullptr;  // made by a device now gone
      if (timer == nullptr) {
        timer = device->CreateTimerQuery();
        timerDevice = device;
      }
      if (timer != nullptr && timer->IsUsable()) {
        timer->Begin();
        timer->End();
      }
    }
  }
  if (device != nullptr) device->EndMarker(context, GpuSimulateMarker);
}

int32_t GpuParticleSystem::DrainRequests() {
  // The device's pool emits and simulates the requests, handed to it as the
  // emitters made them (GpuEmitter::Spawn): the rings' copies are taken off.
  int32_t drained = 0;
  const int32_t previous = PreviousHalf();
  for (int32_t w = 0; w < ringCount_; ++w) {
    GpuSpawnRing& ring = Ring(previous, w);
    drained += ring.count;
    ring.head = ring.capacity > 0 ? (ring.head + ring.count) % ring.capacity : 0;
    ring.count = 0;
  }
  return drained;
}

int32_t PackSpawnRequests(const GpuSpawnRequest* requests, int32_t count, GpuRequestBatch& batch) {
  // The counts live in registers through the loop and go back at the end:
  // the stores into the buffer could alias the batch. Each request is read
  // once, its record copied while its line is at hand.
  uint32_t groups = static_cast<uint32_t>(batch.groupCount);
  uint32_t done = static_cast<uint32_t>(batch.particleCount);
  uint32_t index = static_cast<uint32_t>(batch.requestCount);
  uint8_t* const buffer = batch.buffer;
  if (groups >= GpuRequestBatch::MaxGroups || index >= GpuRequestBatch::MaxRequests ||
      done >= GpuRequestBatch::MaxParticles) {
    return 0;
  }
  const int32_t room = static_cast<int32_t>(GpuRequestBatch::MaxRequests - index);
  const int32_t last = count < room ? count : room;
  int32_t packed = 0;
  while (packed < last) {
    const GpuSpawnRequest& request = requests[packed++];
    const uint32_t asked = request.words[2];
    const uint32_t particlesLeft = GpuRequestBatch::MaxParticles - done;
    const uint32_t groupRoom = (GpuRequestBatch::MaxGroups - groups) * GpuRequestBatch::ParticlesPerGroup;
    uint32_t n = asked;
    // Trimming is rare: a branch the processor predicts keeps the counts'
    // chain from one request to the next short.
    if (__builtin_expect(asked > particlesLeft || asked > groupRoom, 0)) {
      n = asked > 0x7fffffffu ? 0u : asked;
      if (n > particlesLeft) n = particlesLeft;
      if (n > groupRoom) n = groupRoom;
    }
    const uint32_t g = groups + (n + GpuRequestBatch::ParticlesPerGroup - 1) / GpuRequestBatch::ParticlesPerGroup;
    if (buffer != nullptr) {
      const uint32_t word = (index & 0x3ffu) | (groups & 0x3ffu) << 10 | ((done / 64 + 1) & 0xfffu) << 20;
      uint32_t* words = reinterpret_cast<uint32_t*>(buffer);
      if (g == groups + 1) {
        words[groups] = word;
      } else {
        for (uint32_t group = groups; group < g; ++group) words[group] = word;
      }
      uint8_t* record = buffer + GpuRequestBatch::RequestOffset + 80 * index;
      std::memcpy(record, &request, 80);
      if (n != asked) std::memcpy(record + 8, &n, 4);
    }
    groups = g;
    done += n;
    ++index;
    if (__builtin_expect(groups >= GpuRequestBatch::MaxGroups || done >= GpuRequestBatch::MaxParticles, 0)) break;
  }
  batch.groupCount = static_cast<int32_t>(groups);
  batch.particleCount = static_cast<int32_t>(done);
  batch.requestCount = static_cast<int32_t>(index);
  return packed;
}

void GpuParticleSystem::PackRequest(const GpuSpawnRequest& request, GpuRequestBatch& batch) {
  PackSpawnRequests(&request, 1, batch);
}

void GpuParticleSystem::SetTileConstants(int32_t width, int32_t height) {
  tiles[0] = (width + tileSize[0] - 1) / tileSize[0];
  tiles[1] = (height + tileSize[1] - 1) / tileSize[1];
}

void GpuParticleSystem::DrawTiled(platform::CommandContext* context, const ParticleRenderView& view,
                                  platform::Texture* target) {
  if (context == nullptr || resourcesReady == 0) return;
  platform::RenderDevice* device = context->Device();
  SetTileConstants(target != nullptr ? target->Width() : device->BackBufferWidth(),
                   target != nullptr ? target->Height() : device->BackBufferHeight());
  SetPassConstants(view, true);
  const int32_t count = groupCounts[0] + groupCounts[1];
  device->BeginMarker(context, 66);
  platform::SetPipelineWithState(context, GpuParticlePipeline, 5, 0, 0, 0);
  context->Dispatch(Groups(count, 256), 1, 1);
  device->EndMarker(context, 66);
  for (uint32_t marker : {67u, 68u}) {
    device->BeginMarker(context, marker);
    platform::SetPipelineWithState(context, GpuTiledPipeline, marker == 67 ? 0 : 1, 0, 0, 0);
    context->Dispatch(static_cast<uint32_t>(tiles[0]), static_cast<uint32_t>(tiles[1]), 1);
    device->EndMarker(context, marker);
  }
  device->BeginMarker(context, 69);
  platform::SetPipelineWithState(context, GpuTiledPipeline, 3, 0, 0, 0);
  context->BindShaderTexture(target, 24, 0);
  context->DrawFullscreen();
  context->BindShaderTexture(nullptr, 24, 0);
  device->EndMarker(context, 69);
}

void GpuParticleSystem::BindForDraw(platform::CommandContext* context, const ParticleRenderView& view,
                                    uint32_t steps, platform::Texture* value) {
  if (context == nullptr) return;
  if ((steps & 1u) != 0) BindParticleViewConstants(context, view);
  if ((steps & 2u) != 0) context->BindShaderTexture(value, 1, 0);
  if ((steps & 4u) != 0) GetParticleTable(CurveTable).BindConstants(context, true);
}

// ----- helpers ----------------------------------------------------------------------------

void BindBuffers(platform::CommandContext* context, platform::DeviceBuffer* const* buffers, int32_t count,
                 int32_t firstSlot, int32_t stage, int32_t firstCount) {
  for (int32_t i = 0; i < count; ++i) platform::BindCounterBuffer(context, buffers[i], firstSlot + i, stage, firstCount);
}

void BindBuffersAt(platform::CommandContext* context, platform::DeviceBuffer* const* buffers, const int32_t* slots,
                   int32_t count, int32_t stage, int32_t firstCount) {
  for (int32_t i = 0; i < count; ++i) platform::BindCounterBuffer(context, buffers[i], slots[i], stage, firstCount);
}

void UnbindBuffers(platform::CommandContext* context, int32_t count, int32_t firstSlot, int32_t stage) {
  for (int32_t i = 0; i < count; ++i) platform::BindCounterBuffer(context, nullptr, firstSlot + i, stage, -1);
}

void UnbindBuffersAt(platform::CommandContext* context, const int32_t* slots, int32_t count, int32_t stage) {
  for (int32_t i = 0; i < count; ++i) platform::BindCounterBuffer(context, nullptr, slots[i], stage, -1);
}

void BindResources(platform::CommandContext* context, const void* const* resources, int32_t count, int32_t firstSlot,
                   int32_t stage) {
  for (int32_t i = 0; i < count; ++i) platform::BindStageResource(context, resources[i], firstSlot + i, stage);
}

void BindResourcesAt(platform::CommandContext* context, const void* const* resources, const int32_t* slots,
                     int32_t count, int32_t stage) {
  for (int32_t i = 0; i < count; ++i) platform::BindStageResource(context, resources[i], slots[i], stage);
}

void UnbindResources(platform::CommandContext* context, int32_t count, int32_t firstSlot, int32_t stage) {
  for (int32_t i = 0; i < count; ++i) platform::BindStageResource(context, nullptr, firstSlot + i, stage);
}

void UnbindResourcesAt(platform::CommandContext* context, const int32_t* slots, int32_t count, int32_t stage) {
  for (int32_t i = 0; i < count; ++i) platform::BindStageResource(context, nullptr, slots[i], stage);
}

Float3 ProjectPoint(const Matrix4& matrix, const Float3& p) {
  const float x = p.x * matrix.m[0][0] + p.y * matrix.m[1][0] + p.z * matrix.m[2][0] + matrix.m[3][0];
  const float y = p.x * matrix.m[0][1] + p.y * matrix.m[1][1] + p.z * matrix.m[2][1] + matrix.m[3][1];
  const float z = p.x * matrix.m[0][2] + p.y * matrix.m[1][2] + p.z * matrix.m[2][2] + matrix.m[3][2];
  const float w = p.x * matrix.m[0][3] + p.y * matrix.m[1][3] + p.z * matrix.m[2][3] + matrix.m[3][3];
  const float inv = std::fabs(w) > 1e-12f ? 1.0f / w : 0.0f;
  return Float3{x * inv, y * inv, z * inv};
}

void ComputeSidePlanes(const Matrix4& matrix, Vector4 out[4]) {
  // Corner rays of the far plane, through the matrix (an inverse
  // projection): left-bottom, right-bottom, right-top, left-top.
  const Float3 corners[4] = {ProjectPoint(matrix, {-1.0f, -1.0f, 1.0f}), ProjectPoint(matrix, {1.0f, -1.0f, 1.0f}),
                             ProjectPoint(matrix, {1.0f, 1.0f, 1.0f}), ProjectPoint(matrix, {-1.0f, 1.0f, 1.0f})};
  for (int32_t i = 0; i < 4; ++i) {
    const Float3 n = Cross(corners[i], corners[(i + 1) % 4]);
    const float l = Length(n);
    const Float3 unit = l > 1e-12f ? n * (1.0f / l) : Float3{0.0f, 1.0f, 0.0f};
    out[i] = Vector4{unit.x, unit.y, unit.z, 0.0f};
  }
}

}  // namespace engine
