/*
 * Runs the CPU side of GPU particles: it keeps the registry of emitters, collects their spawn
 * requests and counts per worker, and packs requests, resource slots and pass constants for the
 * emit and simulation passes. A frame goes through BeginEmitterUpdate, UpdateEmitters on the
 * workers, UploadTables and Simulate, in that order. Workers write one half of the rings, counts
 * and masks; UploadTables flips the halves, so SumCounts and DrainRequests read what was just
 * written. Creating resources or clearing the world only sets resetPending, which the next
 * Simulate carries out.
 */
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
#include "platform/render/texture.h"
#include "platform/render/texture_register.h"
#include "render/scenedraw/effect_draws.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "render/frame/frame_journal.h"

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

// The index is the mode: a configurationName equal to entry 0 forces full resolution, entry 1
// forces low.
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
// Made by OnModuleStart and deleted by OnModuleStop. The named registry is handed this raw
// pointer, so it has to be unregistered before the delete.
GpuSystemHandler* g_handler = nullptr;

}  // namespace

// ----- rings --------------------------------------------------------------------------

GpuSpawnRequest* GpuSpawnRing::Reserve() {
  if (capacity <= 0) return nullptr;
  if (count == capacity) {
    head = (head + 1) % capacity;  // the oldest request is overwritten
  } else {
    ++count;
  }
  // In a full ring this is the slot just given up: with capacity 512, head 0 and count 512, head
  // becomes 1 and (1 + 512 - 1) % 512 is slot 0. The slot is not cleared and still holds the
  // former request's words.
  return &slots[(head + count - 1) % capacity];
}

// The pointer leads into the ring itself, so the request has to be used before later Reserve calls
// come round to the same slot.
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

// Keeping the former ring lets scopes nest. A ring of -1 names none, and CurrentGpuRequestRing
// then falls back to the worker index.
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

// Must not run while workers write, since the per-ring arrays are replaced: queued requests,
// counts and masks are lost and the generators are seeded anew. An unchanged count returns early
// and keeps them.
void GpuParticleSystem::SetRingCount(int32_t rings) {
  rings = std::max(rings, 1);
  if (rings == ringCount_) return;
  ringCount_ = rings;
  // Ring r of half h lies at h * rings + r, as Ring() computes it: with 8 rings, ring 3 of the
  // second half is entry 11.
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
    // Cleared before the release, which may end the emitter. A holder that later calls
    // UnregisterEmitter then takes its unregistered path, which drops only the holder's own
    // reference.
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

void GpuParticleSystem::OnDeviceCreated() {
  for (TableKind kind : GpuTables) GetParticleTable(kind).Start();
  CreateResources();
}

void GpuParticleSystem::OnDeviceDestroyed() { DestroyResources(); }

bool GpuParticleSystem::CreateResources() {
  // A repeated call changes nothing, so a new capacity needs DestroyResources first, as Simulate
  // does.
  if (resourcesReady != 0) return true;
  // The pool's buffers, its constants and its noise live on the drawing
  // device (render/scenedraw/gpu_particle_pool.h); here only its size.
  capacity = qualitySwitches[0] || qualitySwitches[1] ? FullCapacity : ReducedCapacity;
  capacityMode = 1;
  resourcesReady = 1;
  resetPending = 1;
  return true;
}

// Only the flag drops. Registered emitters stay, but RegisterEmitter returns null and Simulate
// skips its reset and drain until CreateResources runs again.
void GpuParticleSystem::DestroyResources() { resourcesReady = 0; }

void GpuParticleSystem::Clear() {
  resetPending = 1;
  ClearRegistry();
  ++generation;
  GetGpuResourceTable().Clear(true);
}

void GpuParticleSystem::Reset() {
  Clear();
  for (TableKind kind : GpuTables) GetParticleTable(kind).Reset(false);
}

GpuEmitter* GpuParticleSystem::RegisterEmitter() {
  if (resourcesReady == 0) return nullptr;
  auto* emitter = new GpuEmitter();
  // Freed slots are used again before the vector grows; other emitters never move, so their
  // registryIndex stays right.
  size_t slot = 0;
  while (slot < registry.size() && registry[slot] != nullptr) ++slot;
  if (slot == registry.size()) registry.push_back(nullptr);
  emitter->registryIndex = static_cast<int32_t>(slot);
  // This is the registry's own reference, on top of the caller's. UpdateEmitters takes a count of
  // 1 to mean that nobody but the registry holds the emitter.
  emitter->AddRef();
  GpuEmitter* before = registry[slot];
  registry[slot] = emitter;
  GpuEmitter::Release(before);
  return emitter;
}

bool GpuParticleSystem::UnregisterEmitter(GpuEmitter* emitter) {
  if (emitter == nullptr) return false;
  const int32_t slot = emitter->registryIndex;
  // The slot must hold this very emitter. Once UpdateEmitters has retired it or ClearRegistry has
  // run, its index is -1 and only the caller's reference is left to drop. The caller's reference
  // is used up on both paths.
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
  // Reserve takes no lock and relies on one writer per ring, so a thread without a ring gets null
  // rather than a shared one.
  if (ring < 0 || ring >= ringCount_) return nullptr;
  return Ring(CurrentHalf(), ring).Reserve();
}

namespace {
constinit LogSite g_noDrawTexture(5, "particles", "GPU particle draw texture '{}' cannot be made: the default is drawn");
}  // namespace

const EngineString& GetDrawTextureName(int32_t index) {
  static const EngineString names[2] = {EngineString("particles/gpu_sprite"), EngineString("particles/gpu_soft")};
  return names[index == 0 ? 0 : 1];
}

void GpuParticleSystem::LoadDrawTextures() {
  // Gives back the former pair first, so that loading again does not lose its references.
  ReleaseDrawTextures();
  platform::TextureRegister* textures = platform::GetTextureRegister();
  for (int32_t i = 0; i < 2; ++i) {
    const EngineString& name = GetDrawTextureName(i);
    drawTextures[i] = textures->CreateTexture(name.CStr(), 0, 1, nullptr);
    if (drawTextures[i] == nullptr) {
      g_noDrawTexture.Log({name.View()});
      drawTextures[i] = textures->DefaultTexture(0);
    }
  }
}

void GpuParticleSystem::ReleaseDrawTextures() {
  platform::TextureRegister* textures = platform::GetTextureRegister();
  for (platform::Texture*& texture : drawTextures) {
    // The default texture is the register's own, not counted.
    if (texture != nullptr && texture != textures->DefaultTexture(0)) textures->ReleaseTexture(texture);
    texture = nullptr;
  }
}

void GpuParticleSystem::OnModuleStart() {
  // Replaces the constructor's 8 rings by one per worker; without a pool the 8 stay.
  if (WorkerPool != nullptr) SetRingCount(WorkerPool->GetWorkerCount());
  if (g_handler == nullptr) g_handler = new GpuSystemHandler(this);
  NamedHandlerRegistry::Register(GpuParticleSystemName, g_handler);
  LoadDrawTextures();
}

void GpuParticleSystem::OnModuleStop() {
  ReleaseDrawTextures();
  NamedHandlerRegistry::Unregister(GpuParticleSystemName);
  delete g_handler;
  g_handler = nullptr;
}

bool GpuParticleSystem::IsLowResolutionMode() const {
  if (configurationName == LowResolutionNames[0]) return false;
  if (configurationName == LowResolutionNames[1]) return true;
  // Any other name leaves the choice to the switches: low only when both are off, the same test
  // that picks ReducedCapacity.
  return !qualitySwitches[0] && !qualitySwitches[1];
}

GpuParticleSystem& GetGpuParticleSystem() {
  static GpuParticleSystem system;
  return system;
}

// ----- the frame --------------------------------------------------------------------------

void GpuParticleSystem::BeginEmitterUpdate() {
  // Neighbouring stripes share a bound, so no slot is missed or cut twice: 10 slots over 4 rings
  // give 0-2, 2-5, 5-7 and 7-10, ends excluded. The products are taken in 64 bits so that they
  // cannot overflow.
  const int64_t count = static_cast<int64_t>(registry.size());
  for (int32_t s = 0; s < ringCount_; ++s) {
    // Relaxed stores order nothing by themselves, so the cut must be finished before the workers
    // start.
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
  // This only sets where the walk starts; every stripe is still visited. With 4 stripes, home 2
  // goes 2, 3, 0, 1.
  const int32_t home = thread >= 0 ? thread : std::max(worker, 0);
  for (int32_t k = 0; k < stripes; ++k) {
    const int32_t s = (home + k) % stripes;
    ClaimStripe& stripe = stripes_[s];
    // The last stripe takes what was registered after the cut as well.
    const int32_t end = s == stripes - 1 ? count : std::min(stripe.end, count);
    // A load is enough to pass over a used-up stripe; a fetch_add would take the counter's cache
    // line from the other workers for nothing.
    if (stripe.next.load(std::memory_order_relaxed) >= end) continue;
    for (;;) {
      // Each block of 8 goes to one thread, which lets the loop change registry entries without a
      // lock. In a stripe from 0 to 20 the claims start at 0, 8 and 16, the last cut to 16-20; the
      // next gets 24 and stops.
      const int32_t first = stripe.next.fetch_add(ClaimStep, std::memory_order_relaxed);
      if (first >= end) break;
      const int32_t last = std::min(first + ClaimStep, end);
      for (int32_t i = first; i < last; ++i) {
        GpuEmitter* emitter = registry[static_cast<size_t>(i)];
        if (emitter == nullptr) continue;
        // Only the registry's reference is dropped here, so someone else may still hold the
        // finished emitter.
        if ((emitter->flags & GpuEmitterFinished) != 0) {
          registry[static_cast<size_t>(i)] = nullptr;
          emitter->registryIndex = -1;
          GpuEmitter::Release(emitter);
          continue;
        }
        // Stopping is entered once: when only the registry holds the emitter, when it has no
        // owner, or when the owner's state has bit 0x40 and the spawn window's total is not above
        // zero. Settings and owner are let go, so code after this must allow for a null owner.
        if ((emitter->flags & GpuEmitterStopping) == 0 &&
            (emitter->RefCount() == 1 || emitter->owner == nullptr ||
             ((emitter->owner->state & 0x40u) != 0 && emitter->spawnWindow.total <= 0))) {
          emitter->flags |= GpuEmitterStopping;
          if (emitter->paramSlot.IsLive()) emitter->stateDirty = 1;
          emitter->SetSettings(nullptr);
          emitter->owner = nullptr;
        }
        // A driven emitter is not spawned here until it is stopping. One that began to stop just
        // above gets this call in the same pass but is left out of the counts below.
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
      // Added rather than set, so several shares run under one worker index add up. The 64-bit sum
      // stops at INT32_MAX instead of wrapping.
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
    // Each group is limited on its own: with a capacity of 131,072 a sum of 200,000 becomes
    // 131,072. The two groups together may still exceed the capacity.
    groupCounts[group] = static_cast<int32_t>(std::min<int64_t>(sum, capacity));
  }
  for (int32_t w = 0; w < ringCount_; ++w) featureMask |= masks[previous][static_cast<size_t>(w)];
}

void GpuParticleSystem::UploadTables() {
  const GpuParticleWork* work = GetGpuParticleHandover();
  liveByReadBack = work != nullptr ? work->liveByReadBack.load(std::memory_order_relaxed) : -1;
  // From here on the half the workers just filled is the previous one. SumCounts has to come after
  // the flip, or it would read the older half.
  half_ ^= 1;
  for (TableKind kind : GpuTables) GetParticleTable(kind).Upload();
  if (!singleBuffered) {
    SumCounts();
    // The half about to be written can still hold old requests, since Simulate drains only while
    // something is alive.
    for (int32_t w = 0; w < ringCount_; ++w) Ring(CurrentHalf(), w).Reset();
  }
  // What the device's pool emitted in its last simulation, from the
  // requests handed to it as the emitters made them.
  requestTotal = work != nullptr ? work->lastRequests.load(std::memory_order_relaxed) : 0;
  frameDispatches = work != nullptr ? work->lastEmitDispatches.load(std::memory_order_relaxed) : 0;
  const int32_t current = CurrentHalf();
  // UpdateEmitters adds to these entries, so they have to start from zero.
  std::fill(counts[current].begin(), counts[current].end(), 0);
  std::fill(masks[current].begin(), masks[current].end(), 0);
}

void GpuParticleSystem::Simulate() {
  JournalMarker marker(GetFrameJournal(), GpuSimulateMarker);
  if (singleBuffered) SumCounts();
  if (resourcesReady != 0) {
    const int32_t wanted = qualitySwitches[0] || qualitySwitches[1] ? FullCapacity : ReducedCapacity;
    // A change of the quality switches takes effect here. CreateResources sets resetPending, so
    // the block below clears the pool within the same call.
    if (wanted != capacity) {
      DestroyResources();
      CreateResources();
    }
    if (resetPending != 0) {
      // The device's pool is cleared before it takes this frame's spawns.
      if (GpuParticleWork* work = GetGpuParticleHandover()) {
        work->clearRequested.store(true, std::memory_order_release);
      }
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
    // The rings' copies of the requests go while anything is alive.
    if (groupCounts[0] != 0 || groupCounts[1] != 0 || liveByReadBack > 0) DrainRequests();
  }
}

int32_t GpuParticleSystem::DrainRequests() {
  // The device's pool emits and simulates the requests, handed to it as the
  // emitters made them (GpuEmitter::Spawn): the rings' copies are taken off.
  int32_t drained = 0;
  const int32_t previous = PreviousHalf();
  for (int32_t w = 0; w < ringCount_; ++w) {
    GpuSpawnRing& ring = Ring(previous, w);
    drained += ring.count;
    // Passes over all the requests at once, with the same wrap as Pop: head 500 and count 20 give
    // 520 % 512 = 8.
    ring.head = ring.capacity > 0 ? (ring.head + ring.count) % ring.capacity : 0;
    ring.count = 0;
  }
  return drained;
}

// The result counts the requests used up, so a caller with more left goes on from there with a
// fresh batch. The batch's counts carry on from the call before, which lets several runs share one
// batch. With a null buffer only the counts move.
int32_t PackSpawnRequests(const GpuSpawnRequest* requests, int32_t count, GpuRequestBatch& batch) {
  // The counts live in registers through the loop and go back at the end:
  // the stores into the buffer could alias the batch. Each request is read
  // once, its record copied while its line is at hand.
  uint32_t groups = static_cast<uint32_t>(batch.groupCount);
  uint32_t done = static_cast<uint32_t>(batch.particleCount);
  uint32_t index = static_cast<uint32_t>(batch.requestCount);
  uint8_t* const buffer = batch.buffer;
  // Checked before the subtractions below, which are unsigned and would wrap past a limit.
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
      // A count with the top bit set, negative when read as signed, becomes 0. What is trimmed off
      // is dropped, not carried to the next batch: with 262,000 particles done and groups to
      // spare, a request for 100 keeps 80.
      n = asked > 0x7fffffffu ? 0u : asked;
      if (n > particlesLeft) n = particlesLeft;
      if (n > groupRoom) n = groupRoom;
    }
    // Rounds up to whole groups: 1,000 particles take 1511 / 512 = 2. A count of 0 takes no group
    // but still uses up a request record.
    const uint32_t g = groups + (n + GpuRequestBatch::ParticlesPerGroup - 1) / GpuRequestBatch::ParticlesPerGroup;
    if (buffer != nullptr) {
      // Request 1, starting at group 2 after 1,024 particles, gives 1 | 2 << 10 | 17 << 20. The
      // batch limits keep each field within its bits: the last one reaches at most 262079 / 64 + 1
      // = 4095, the most 12 bits hold.
      const uint32_t word = (index & 0x3ffu) | (groups & 0x3ffu) << 10 | ((done / 64 + 1) & 0xfffu) << 20;
      uint32_t* words = reinterpret_cast<uint32_t*>(buffer);
      if (g == groups + 1) {
        words[groups] = word;
      } else {
        for (uint32_t group = groups; group < g; ++group) words[group] = word;
      }
      // The group words need at most 4,092 bytes, well before RequestOffset, and 614 records end
      // at byte 65,504 of the 65,536.
      uint8_t* record = buffer + GpuRequestBatch::RequestOffset + 80 * index;
      std::memcpy(record, &request, 80);
      // Byte 8 is word 2, the particle count: the copy must carry the trimmed number to agree with
      // its group words.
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

// The packed count is not passed on, so a caller has to test IsBatchFull first to know whether the
// request will be taken.
void GpuParticleSystem::PackRequest(const GpuSpawnRequest& request, GpuRequestBatch& batch) {
  PackSpawnRequests(&request, 1, batch);
}

// ----- helpers ----------------------------------------------------------------------------

namespace {
constinit LogSite g_unboundFeature(5, "particles",
                                   "GPU particle resource '{}' is not bound: the simulation binds five a frame");
}  // namespace

void SelectFeatureResources(GpuResourceTable& table, uint64_t featureMask, platform::Texture* fallback,
                            GpuFeatureBindings& out) {
  // Filled before the early return, so that an empty mask still yields five textures and a
  // complete map.
  std::fill(std::begin(out.textures), std::end(out.textures), fallback);
  std::fill(std::begin(out.slotOf), std::end(out.slotOf), -1);
  out.bound = 0;
  if (featureMask == 0) return;
  MutexLock lock(table.Lock());
  const int32_t count = std::min(table.Count(), GpuFeatureBindings::MapEntries);
  for (int32_t i = 0; i < count; ++i) {
    GpuResource* resource = table.Get(static_cast<uint32_t>(i));
    if (resource == nullptr || (featureMask & GpuFeatureBit(resource->id)) == 0) continue;
    if (out.bound == GpuFeatureBindings::Slots) {
      const char* name = resource->texture != nullptr ? resource->texture->Name() : nullptr;
      // A string_view must not be built from a null pointer, so a missing name is logged as empty.
      g_unboundFeature.Log({std::string_view(name != nullptr ? name : "")});
      continue;
    }
    // A resource without a texture still takes a slot, which keeps the fallback. If entries 2 and
    // 7 are the first to match, slotOf[2] is 20 and slotOf[7] is 21.
    if (resource->texture != nullptr) out.textures[out.bound] = resource->texture;
    out.slotOf[i] = GpuFeatureBindings::FirstSlot + out.bound;
    ++out.bound;
  }
}

bool SetPassConstants(const Matrix4& view, const Matrix4& projection, const GpuTileSize* tile,
                      const GpuFeatureBindings& bindings, GpuPassConstants& out) {
  // Zeroed first, and both inverses are made before either is written, so a failure leaves the
  // matrix and plane registers at zero. The slot map and a given tile size are filled in even
  // then.
  std::fill(std::begin(out.registers), std::end(out.registers), Vector4{});
  std::copy(std::begin(bindings.slotOf), std::end(bindings.slotOf), out.slotMap);
  Vector4* r = out.registers;
  if (tile != nullptr && tile->width > 0.0f && tile->height > 0.0f) {
    r[0] = Vector4{1.0f / tile->width, 1.0f / tile->height, tile->width, tile->height};
  }
  Matrix4 inverseView;
  Matrix4 inverseProjection;
  if (!Matrix4::Invert(&inverseView, view) || !Matrix4::Invert(&inverseProjection, projection)) return false;
  // Column c of a row-vector matrix is row c of the same map on columns.
  const auto column = [](const Matrix4& m, int32_t c) { return Vector4{m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]}; };
  // Three columns are enough for the view, as the fourth of an affine inverse is (0, 0, 0, 1). The
  // translation, m[3][c], lands in w.
  for (int32_t c = 0; c < 3; ++c) r[1 + c] = column(inverseView, c);
  for (int32_t c = 0; c < 4; ++c) r[4 + c] = column(inverseProjection, c);
  ComputeSidePlanes(inverseProjection, r + 8);
  return true;
}

Float3 ProjectPoint(const Matrix4& matrix, const Float3& point) {
  const Float3 p = matrix.TransformPoint(point);
  // Worked out from the matrix's last column, because an inverse projection generally leaves w
  // different from 1.
  const float w = point.x * matrix.m[0][3] + point.y * matrix.m[1][3] + point.z * matrix.m[2][3] + matrix.m[3][3];
  return w != 0.0f ? p * (1.0f / w) : p;
}

void ComputeSidePlanes(const Matrix4& matrix, Vector4 out[4]) {
  // The corners run round the face, so rays i and i + 1 bound one side, and ray 3 pairs with ray
  // 0. The order decides which way the normals point: rays (-1, -1, 1) and (1, -1, 1) cross to (0,
  // 2, 2), up from the bottom side into the frustum.
  constexpr float Corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
  Float3 rays[4];
  for (int32_t i = 0; i < 4; ++i) {
    const Float3 near = ProjectPoint(matrix, Float3{Corners[i][0], Corners[i][1], 0.0f});
    const Float3 far = ProjectPoint(matrix, Float3{Corners[i][0], Corners[i][1], 1.0f});
    rays[i] = far - near;
  }
  for (int32_t i = 0; i < 4; ++i) {
    const Float3 n = Cross(rays[i], rays[(i + 1) % 4]);
    const float l2 = Dot(n, n);
    // Scaling by a length near zero or infinite would give useless or NaN normals; the fallback is
    // still a unit vector.
    const Float3 unit = l2 > 1e-20f && std::isfinite(l2) ? n * (1.0f / std::sqrt(l2)) : Float3{0.0f, 1.0f, 0.0f};
    // With w at 0 the planes pass through the origin, where the corner rays of a perspective
    // projection meet in view space.
    out[i] = Vector4{unit.x, unit.y, unit.z, 0.0f};
  }
}

}  // namespace engine
