#pragma once
// The GPU particle system: one global object that owns the particle pool's
// device resources, the registry of GPU emitters, the per-worker request
// rings (two frame halves: emitters write the current half while the passes
// read the previous one) and the named resource table. Each frame its
// worker job updates the emitters (they write spawn requests), the upload
// step flips the halves and uploads the five GPU tables, and the
// simulation step takes the last frame's requests off the rings: the
// emitters hand each request to the drawing device's particle pool too
// (GpuParticleWork), which emits, simulates and draws them.
//
// The rings follow the worker pool: one per worker. A thread outside the
// pool has no ring (its requests are dropped) unless it names one with
// ScopedGpuRequestRing (the update steps do so for the worker they run as).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/particles/gpu_resources.h"
#include "engine/math.h"
#include "engine/random.h"

namespace engine::platform {
class CommandContext;
class ConstantBuffer;
class DeviceBuffer;
class GpuQuery;
class RenderDevice;
class Texture;
}  // namespace engine::platform

namespace engine {

class GpuEmitter;
struct ParticleRenderView;

// The 80-byte record a GPU emitter writes; the emit shader reads it.
struct GpuSpawnRequest {
  uint32_t words[20] = {};
};
static_assert(sizeof(GpuSpawnRequest) == 80, "requests are 80 bytes");

// A full ring overwrites its oldest request. Rings lie side by side, each
// written by its own worker: a ring's counters start a line of their own,
// apart from the last slots of the ring before it.
struct alignas(64) GpuSpawnRing {
  static constexpr int32_t Capacity = 512;
  int32_t capacity = Capacity;
  int32_t head = 0;
  int32_t count = 0;
  GpuSpawnRequest slots[Capacity];

  GpuSpawnRequest* Reserve();
  // The oldest request, taken out; null when empty.
  const GpuSpawnRequest* Pop();
  const GpuSpawnRequest& At(int32_t i) const { return slots[(head + i) % capacity]; }
  void Reset();
};

// Names the ring the calling thread writes while alive (the worker index
// of the step it runs).
class ScopedGpuRequestRing {
 public:
  explicit ScopedGpuRequestRing(int32_t ring);
  ~ScopedGpuRequestRing();
  ScopedGpuRequestRing(const ScopedGpuRequestRing&) = delete;
  ScopedGpuRequestRing& operator=(const ScopedGpuRequestRing&) = delete;

 private:
  int32_t previous_;
};
// The calling thread's ring: the named one, else its worker index in the
// worker pool, else -1.
int32_t CurrentGpuRequestRing();

// One emit batch in the mapped 64 KB batch buffer.
struct GpuRequestBatch {
  static constexpr int32_t MaxGroups = 1023;
  static constexpr int32_t MaxRequests = 614;
  static constexpr int32_t MaxParticles = 262080;
  static constexpr uint32_t Bytes = 65536;
  static constexpr uint32_t RequestOffset = 16384;
  static constexpr int32_t ParticlesPerGroup = 512;
  uint8_t* buffer = nullptr;
  int32_t groupCount = 0;
  int32_t requestCount = 0;
  int32_t particleCount = 0;
};
// A group word: bits 0-9 the request, 10-19 the request's first group,
// 20-31 the particles before the request / 64, plus 1.
inline uint32_t MakeGroupWord(int32_t request, int32_t firstGroup, int32_t particlesBefore) {
  return (static_cast<uint32_t>(request) & 0x3ffu) | (static_cast<uint32_t>(firstGroup) & 0x3ffu) << 10 |
         (static_cast<uint32_t>(particlesBefore / 64 + 1) & 0xfffu) << 20;
}

// Packs requests into the batch, in order, until they are used up or the
// batch is full (1,023 groups, 614 requests or 262,080 particles); the
// number packed. Each request is trimmed to the particles and the groups
// left and gets one group word per 512 of its particles; its record is
// copied with its count. The emit pass packs every request of the frame
// this way, a ring's run at a time.
int32_t PackSpawnRequests(const GpuSpawnRequest* requests, int32_t count, GpuRequestBatch& batch);

// A point through a matrix (row vector, w = 1), divided by the product's
// fourth component (left undivided when that is 0).
Float3 ProjectPoint(const Matrix4& matrix, const Float3& point);
// The four side planes of the frustum that `matrix` (an inverse projection
// or view-projection) maps the unit depth range from: unit normals (w = 0)
// facing inwards, each the cross product of two neighbouring corner rays
// (bottom, right, top, left); a degenerate pair gives (0, 1, 0).
void ComputeSidePlanes(const Matrix4& matrix, Vector4 out[4]);
// The named resources a simulation binds: the table's entries whose feature
// bit is in the frame's mask, in table order, at slots 20 to 24. One past the
// fifth is logged and left unbound; an empty slot holds the fallback (the
// device's default texture). slotOf maps each table entry to its slot, -1
// for none.
struct GpuFeatureBindings {
  static constexpr int32_t FirstSlot = 20;
  static constexpr int32_t Slots = 5;
  static constexpr int32_t MapEntries = 64;
  platform::Texture* textures[Slots] = {};
  int32_t slotOf[MapEntries];
  int32_t bound = 0;
};
void SelectFeatureResources(GpuResourceTable& table, uint64_t featureMask, platform::Texture* fallback,
                            GpuFeatureBindings& out);

// The simulation's pass constants, register 5 first. Register 5 holds
// {1 / tile width, 1 / tile height, tile width, tile height} when a tile size
// is given (else zeros); 6 to 8 the inverted view and 9 to 12 the inverted
// projection, each register one row as the shader applies the matrix to a
// column vector (so the view's three rows carry its translation in w); 13 to
// 16 the four side planes of the inverted projection; 17 on the 64 entries
// of the slot map.
struct GpuPassConstants {
  static constexpr int32_t FirstRegister = 5;
  Vector4 registers[12];  // registers 5 to 16
  int32_t slotMap[GpuFeatureBindings::MapEntries];
  const Vector4& Register(int32_t r) const { return registers[r - FirstRegister]; }
};
static_assert(sizeof(GpuPassConstants) == 28 * 16, "registers 5 to 32");
struct GpuTileSize {
  float width = 0.0f;
  float height = 0.0f;
};
// False when the view or the projection cannot be inverted (their
// registers are then zeros).
bool SetPassConstants(const Matrix4& view, const Matrix4& projection, const GpuTileSize* tile,
                      const GpuFeatureBindings& bindings, GpuPassConstants& out);

inline bool IsBatchFull(const GpuRequestBatch& batch) {
  return batch.groupCount >= GpuRequestBatch::MaxGroups || batch.requestCount >= GpuRequestBatch::MaxRequests ||
         batch.particleCount >= GpuRequestBatch::MaxParticles;
}

// GPU markers and pipelines of the passes.
inline constexpr uint32_t GpuSimulateMarker = 62;
inline constexpr uint32_t GpuEmitMarker = 65;
inline constexpr uint32_t GpuPoolMarker = 64;

class GpuParticleSystem {
 public:
  static constexpr int32_t FullCapacity = 0x40000;
  static constexpr int32_t ReducedCapacity = 0x20000;
  static constexpr int32_t ClaimStep = 8;

  GpuParticleSystem();
  ~GpuParticleSystem();
  GpuParticleSystem(const GpuParticleSystem&) = delete;
  GpuParticleSystem& operator=(const GpuParticleSystem&) = delete;

  // The rings follow the pool: one per worker (at least one).
  void SetRingCount(int32_t rings);
  int32_t RingCount() const { return ringCount_; }

  // Module shutdown: registry emptied, rings reset, named resources gone.
  void ReleaseAll();
  // The renderer's start and stop: the pool's size and the tables. The
  // pool itself is the drawing device's, so no recorder is needed.
  void OnDeviceCreated();
  void OnDeviceDestroyed();
  bool CreateResources();
  void DestroyResources();
  // World reset: the pool is cleared next frame, emitters released, the
  // generation moves on, the named resources and the five tables reset.
  void Reset();
  // The same without the table reset.
  void Clear();

  // A new emitter in the first free slot; null without device resources.
  GpuEmitter* RegisterEmitter();
  // False for an emitter not registered (the caller's reference is still
  // released).
  bool UnregisterEmitter(GpuEmitter* emitter);
  // A slot in the calling worker's ring of the current half; null for a
  // thread without a ring.
  GpuSpawnRequest* ReserveRequest();
  int32_t CurrentHalf() const { return singleBuffered ? 0 : half_; }
  int32_t PreviousHalf() const { return singleBuffered ? 0 : half_ ^ 1; }
  GpuSpawnRing& Ring(int32_t half, int32_t ring) { return rings_[static_cast<size_t>(half * ringCount_ + ring)]; }
  // The draws of the GPU emitters (spawn counts, request ids) on the calling
  // thread: its ring's own generator, seeded from the engine's global one
  // when the rings are made, so that workers never share one; the global
  // generator on a thread without a ring.
  RandomGenerator& RequestRandom();
  RandomGenerator& RingRandom(int32_t ring) { return generators_[static_cast<size_t>(ring)].generator; }

  // The module's start: the rings for the workers, the document handler
  // and the two draw textures; its stop gives them back.
  void OnModuleStart();
  void OnModuleStop();
  // The two draw textures by their names (GetDrawTextureName); a texture
  // that cannot be made is the register's default texture (logged).
  void LoadDrawTextures();
  void ReleaseDrawTextures();
  platform::Texture* drawTextures[2] = {};

  // ----- the frame ------------------------------------------------------------
  // Before the workers: the registry cut into equal stripes, one a ring,
  // their claims back to their starts.
  void BeginEmitterUpdate();
  // One worker's share of the emitter update: 8 slots a claim, from the
  // stripe of the thread it runs on first (a pool worker meets the same
  // emitters frame after frame, still in its cache), then from the others'
  // until every stripe is used up. Each emitter is claimed once.
  void UpdateEmitters(float dt, int32_t worker);
  void SumCounts();
  void UploadTables();
  // The frame's step of the system's own state (a reset, the rings of the
  // last frame taken off); the device's pool emits and simulates the
  // particles and fills its own free lists (render/scenedraw). All of it is
  // the CPU's: no recorder is needed.
  void Simulate();
  // The last frame's rings emptied; the requests taken off.
  int32_t DrainRequests();
  // One request (nothing when the batch is full).
  void PackRequest(const GpuSpawnRequest& request, GpuRequestBatch& batch);
  bool IsLowResolutionMode() const;

  // ----- state ------------------------------------------------------------------
  uint8_t resetPending = 1;
  uint8_t resourcesReady = 0;
  int32_t generation = 0;
  uint8_t capacityMode = 0;
  int32_t capacity = 0;
  int32_t groupCounts[2] = {};
  // The device's pool's last simulation (read at the upload step): its
  // emit dispatches and the spawn requests they emitted.
  int32_t frameDispatches = 0;
  int32_t requestTotal = 0;
  uint64_t featureMask = 0;
  bool singleBuffered = false;
  // The two quality switches of the render configuration and the
  // configuration's name (the low-resolution choice).
  bool qualitySwitches[2] = {true, false};
  EngineString configurationName;
  // Per half: the counts of draw group 0 (entry w) and 1 (entry w + rings),
  // and the feature masks per ring.
  std::vector<int32_t> counts[2];
  std::vector<uint64_t> masks[2];

  std::vector<GpuEmitter*> registry;  // counted; null: a free slot
  // Live particles by the GPU device's count, read back a frame late (-1
  // without a device running the pool): while it says some live, the free
  // lists are not full again.
  int32_t liveByReadBack = -1;

 private:
  void ClearRegistry();
  void ResetRings();

  int32_t ringCount_ = 0;
  int32_t half_ = 0;
  std::vector<GpuSpawnRing> rings_;
  struct alignas(64) RingGenerator {
    RandomGenerator generator;
  };
  std::vector<RingGenerator> generators_;
  // The update's claims: the registry cut into one stripe per ring, each
  // with its own counter on a line of its own (the counters are written by
  // every claim; the fields above are read by every spawn).
  struct alignas(64) ClaimStripe {
    std::atomic<int32_t> next{0};
    int32_t end = 0;  // the last stripe ends at the registry's count
  };
  std::unique_ptr<ClaimStripe[]> stripes_;
};

GpuParticleSystem& GetGpuParticleSystem();

// The names of the GPU particles' two draw textures (index 0 or 1; any other
// index is taken as 1).
const EngineString& GetDrawTextureName(int32_t index);

// The module's handler name.
inline constexpr char GpuParticleSystemName[] = "gpu particle system";
}  // namespace engine
