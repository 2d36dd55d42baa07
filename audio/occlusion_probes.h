#pragma once
// Occlusion probes: for each sounding emitter, how much of its sound
// reaches the listener through the level geometry. A probe casts one
// segment from the listener to the emitter and, when that is blocked, up to
// two rings of four segments from corners around the listener; the result
// (1.0 = clear) is smoothed over time. Probes are measured again only when
// the listener or the emitter moved far enough relative to their distance.
//
// All probes live in one table; records are never freed one by one (a
// released record is marked free and reused lowest first), so pointers to
// them stay valid for the table's life and are used outside the lock.
// Lookups hold the table's reader/writer lock shared, creation and release
// exclusively.
#include <cstdint>

#include "engine/array.h"
#include "platform/audio/audio_event_system.h"
#include "engine/hash_map.h"
#include "engine/math.h"
#include "engine/sync.h"

namespace engine {

namespace phx {
struct QueryFilter;
}

struct OcclusionProbe {
  static constexpr uint32_t FreeKey = 0xFFFFFFFFu;

  uint32_t key = FreeKey;
  Float3 listenerPosition;
  Float3 emitterPosition;
  float targetAudibility = 1.0f;
  float lastUpdateTime = 0.0f;  // 0: never measured
  float smoothedAudibility = 1.0f;

  void ResetWithKey(uint64_t handle);
  void ResetTarget() {
    targetAudibility = 1.0f;
    lastUpdateTime = 0.0f;
  }
  void MarkFree() { key = FreeKey; }
  bool IsFree() const { return key == FreeKey; }
};

// The segment test the probes use: true when something blocks the segment.
// The default casts on the physics module's query world.
using OcclusionSegmentCast = bool (*)(const Float3& from, const Float3& to, const phx::QueryFilter& filter);
OcclusionSegmentCast SetOcclusionSegmentCast(OcclusionSegmentCast cast);  // null restores the default

class OcclusionProbeTable : public platform::AudioOcclusionProbes {
 public:
  static constexpr float Epsilon = 1.0e-4f;
  static constexpr float DirectionEpsilon = 1.0e-6f;
  // K of the smoothing rate K / smoothing.
  static constexpr float SmoothingConstant = 1000.0f;
  static constexpr uint32_t ProbeWord = 0x8000008u;

  OcclusionProbeTable();
  ~OcclusionProbeTable() override;
  OcclusionProbeTable(const OcclusionProbeTable&) = delete;
  OcclusionProbeTable& operator=(const OcclusionProbeTable&) = delete;

  void AddRef();
  // Drops one count; the table is deleted below 1. Null gives 0.
  static int32_t Release(OcclusionProbeTable* table);

  // Never null while memory lasts.
  OcclusionProbe* GetOrCreate(uint64_t handle);
  OcclusionProbe* Find(uint64_t handle);
  // Binds a record to a key the caller knows is unbound.
  OcclusionProbe* Allocate(uint64_t handle);
  void Release(uint64_t handle);
  // GetOrCreate, then UpdateOcclusionProbe.
  void Update(uint64_t handle, const Float3& listener, const Float3& emitter, float* outAudibility, float probeSize,
              bool queryFlag);
  // The runtime's calls, per playing positional instance (Update and
  // Release).
  void UpdateProbe(uint64_t handle, const Float3& listener, const Float3& emitter, float* outAudibility,
                   float probeSize, bool queryFlag) override {
    Update(handle, listener, emitter, outAudibility, probeSize, queryFlag);
  }
  void ReleaseProbe(uint64_t handle) override { Release(handle); }

  int32_t ProbeCount() const { return probes_.count; }
  OcclusionProbe* ProbeAt(int32_t index) const {
    return index >= 0 && index < probes_.count ? ArrayAt<OcclusionProbe*>(probes_, index) : nullptr;
  }
  int32_t BoundCount() const { return keyMap_.Count(); }

  float minMoveSquared = 0.04f;
  float moveRatioSquared = 0.004f;
  float smoothing = 200.0f;
  float blockedFactor = 0.2f;
  float outerStep = 0.2f;
  float innerStep = 0.4f;
  float outerMinRatio = 0.1f;
  float innerMinRatio = 0.2f;

 private:
  OcclusionProbe* BindLocked(uint32_t key, bool reuseFree);
  void AssignSlot(int32_t index, uint32_t key);

  int32_t count_ = 1;
  U32Map keyMap_;
  EngineArray probes_;  // OcclusionProbe*, owned
  ReadWriteLock lock_;
};

void UpdateOcclusionProbe(const OcclusionProbeTable& table, OcclusionProbe* probe, const Float3& listener,
                          const Float3& emitter, float* outAudibility, float probeSize, bool queryFlag);
// The measurement alone (no smoothing); the segments cast are counted.
void MeasureOcclusionProbe(const OcclusionProbeTable& table, OcclusionProbe* probe, const Float3& listener,
                           const Float3& emitter, float probeSize, bool queryFlag);
// One ring of four corners; true when a corner was clear.
bool MeasureOcclusionRing(const OcclusionProbeTable& table, OcclusionProbe* probe, float halfExtent, float step,
                          bool queryFlag);

// The module's table (null without one).
OcclusionProbeTable* GetOcclusionProbeTable();
// Creates the table from the settings unless occlusion is disabled; also
// publishes it in the engine's audio-occlusion slot. Always true.
bool CreateOcclusionProbeTable();
void ReleaseOcclusionProbeTable();

}  // namespace engine
