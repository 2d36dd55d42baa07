#pragma once
// The CPU side of an emitter whose particles live on the GPU. It holds no
// particles: each frame it decides how many to start and writes spawn
// requests into the calling worker's request ring of the GPU particle
// system; the emit pass turns them into particles. It keeps its transform,
// its visibility bits, its records in three GPU tables and a sixteen-slot
// window of recent spawn counts from which the system estimates how many of
// its particles are alive. Emitters come from the system's registry
// (RegisterEmitter; TakeGpuEmitter is that for the particle systems).
//
// One worker updates a given emitter per frame; a parent CPU emitter spawns
// its GPU children from its own worker.
#include <cstdint>

#include "effects/particles/cull_proxy.h"
#include "effects/particles/gpu_resources.h"
#include "effects/particles/upload_tables.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {
class ModelInstance;
struct SceneNode;

class EffectInstance;
class GpuEmitterDescriptor;
class ScriptRef;
struct GpuParticleSpawn;
struct GpuSpawnRequest;
struct ParticleViewSet;

// Counts of the last sixteen steps; the total estimates live particles.
struct SpawnWindow {
  static constexpr int32_t Slots = 16;
  // A step below this is taken as this: a window of zero steps would never
  // advance (and one Advance moves at most Slots steps).
  static constexpr float MinStep = 1e-3f;
  int32_t counts[Slots] = {};
  int32_t cursor = 0;
  int32_t total = 0;
  float accumulator = 0.0f;
  float step = MinStep;

  void Reset(float duration);
  void Add(int32_t n);
  void Advance(float dt);
  void Clear();
};

enum GpuEmitterFlags : uint16_t {
  GpuEmitterDriven = 0x0001,      // paused, or driven by a parent CPU emitter
  GpuEmitterSuppressed = 0x0002,  // out of view, or a burst already done
  GpuEmitterHidden = 0x0004,
  GpuEmitterFrozen = 0x0008,
  GpuEmitterFinished = 0x0010,
  GpuEmitterStopping = 0x0020,
  GpuEmitterOwnsSettings = 0x0080,
  GpuEmitterResetRequested = 0x0100,
};

// WINDOW_FRACTION: sixteen steps span about one lifetime. K: the mean-rate
// and rounding factor. The default duration stands in for an owner without
// one.
inline constexpr float GpuWindowFraction = 1.0f / 16.0f;
inline constexpr float GpuDefaultDuration = 10.0f;
inline constexpr float GpuEmitterEps = 1e-5f;
inline constexpr float GpuEmitterK = 0.5f;
inline constexpr int32_t GpuMaxSpawnCount = 262080;
inline constexpr uint32_t GpuRequestIdBase = 4096;
inline constexpr int32_t GpuEmitterProxyKind = 13;

class GpuEmitter {
 public:
  GpuEmitter();
  ~GpuEmitter();
  GpuEmitter(const GpuEmitter&) = delete;
  GpuEmitter& operator=(const GpuEmitter&) = delete;

  void AddRef();
  static void Release(GpuEmitter* emitter);
  int32_t RefCount() const;

  // False (logged at level 5) when the resources, the source node or the
  // first uploads fail.
  bool Initialize(EffectInstance* owner, const GpuEmitterDescriptor* settings, std::string_view name,
                  ModelInstance* model);
  // The views the visibility bits are taken from (the frame's main set).
  static void SetViews(const ParticleViewSet* views);
  // Clears the views when they are `views` (their owner goes).
  static void ForgetViews(const ParticleViewSet* views);

  bool UpdateState();
  bool Spawn(float dt, int32_t count, const Float3* at, const Float3* velocity, float size);
  // A filled request as the GPU device's particle pool takes it.
  GpuParticleSpawn ToDeviceSpawn(const GpuSpawnRequest& request) const;
  bool FillSpawnRequest(GpuSpawnRequest* request, float dt, int32_t count, const Float3* at, const Float3* velocity,
                        float size);
  int32_t ComputeSpawnCount(float dt, float factor);
  struct WindowSample {
    int32_t count = 0;
    uint64_t mask = 0;
  };
  void SampleSpawnWindow(WindowSample* out, float dt);
  bool SyncAll();
  bool SyncTransform();
  bool UploadSettingsTables();
  bool UploadState();
  bool UploadFeatures();
  void UpdateVisibilityFlags();
  bool IsVisibleInAnyView() const;
  void Stop();
  void StopAndReset();
  void ResetCounters();
  void ReleaseGpuState();
  void SetSettings(const GpuEmitterDescriptor* newSettings);
  GpuEmitterDescriptor* MakeSettingsUnique();
  void ApplyTransform(const Matrix4& m);
  // A new script object of the GPU emitter's script class wrapping this
  // emitter (a count held by it); false (out empty) without the class or a
  // script machine.
  bool BindScriptObject(ScriptRef* out);
  Float3 GetPosition() const { return matrix.GetTranslation(); }
  float GetScale() const;
  float GetLifetimeBound() const;
  OrientedBox GetBounds() const;
  void Pause() { flags |= GpuEmitterDriven; }
  // Emission starts again (a replay of the owner).
  void Restart();
  // The emitter's draw group (0 or 1).
  int32_t DrawGroup() const;

  int32_t registryIndex = -1;
  EngineString name;
  EffectInstance* owner = nullptr;
  GpuEmitterDescriptor* settings = nullptr;  // shared (its table records too), or an owned copy
  SceneNode* source = nullptr;
  Matrix4 matrix;
  Float3 previousPosition;
  StructSlot structSlot;
  ParamSlot paramSlot;
  uint8_t stateDirty = 0;
  uint8_t keepDirty = 0;
  float startTime = -1.0f;
  uint16_t flags = 0;
  CullProxy cullProxy;
  SpawnWindow spawnWindow;
  uint64_t featureMask = 0;
  // Failures already logged (1: the state record, 2: the feature record).
  uint8_t loggedFailures = 0;
  // The 64-byte state record as last written.
  float stateRecord[16] = {};

 private:
  int32_t refCount_ = 1;
};

// An emitter from the GPU particle system's registry, or null when it has
// none (no device resources).
GpuEmitter* TakeGpuEmitter();
// Gives an emitter of TakeGpuEmitter back (unregistered and released).
void ReturnGpuEmitter(GpuEmitter* emitter);

}  // namespace engine
