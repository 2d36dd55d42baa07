/*
 * Estimates how audible an emitter is to a listener by casting segments through the physics query
 * world, and smooths the result over time. A table maps 32-bit keys, made from audio handles, to
 * indexes of heap-allocated probes; its lock covers the map and the array, while measuring runs
 * after the lock is dropped. Each update finds or makes the probe, measures again only if the two
 * ends moved enough, then moves the smoothed value toward the target. The module's single table is
 * published through an atomic pointer and also handed to the platform audio layer.
 */
#include "audio/occlusion_probes.h"

#include <atomic>
#include <cmath>
#include <new>

#include "audio/audio_settings.h"
#include "core/jobs/frame_pacing.h"
#include "engine/atomics.h"
#include "physics/physics_runtime.h"
#include "platform/audio/audio_event_system.h"
#include "platform/physics/physics_engine.h"

namespace engine {

namespace {

constexpr int32_t kOcclusionGroup = 130;
constexpr uint32_t kRingClearBit = 0x20u;
constexpr uint32_t kRingSetBit = 0x1u;

std::atomic<OcclusionProbeTable*> g_table{nullptr};

// Without a query world nothing counts as blocked, so probes measure full audibility.
bool CastOnQueryWorld(const Float3& from, const Float3& to, const phx::QueryFilter& filter) {
  const phx::QueryWorld* world = PhysicsScene::GetQueryWorld();
  if (world == nullptr) return false;
  phx::RayHit hit;
  return world->CastSegment(Vector4{from.x, from.y, from.z, 0.0f}, Vector4{to.x, to.y, to.z, 0.0f}, filter, &hit);
}

std::atomic<OcclusionSegmentCast> g_cast{&CastOnQueryWorld};

bool Blocked(const Float3& from, const Float3& to, const phx::QueryFilter& filter) {
  return g_cast.load(std::memory_order_acquire)(from, to, filter);
}

// The direct listener-to-emitter cast keeps the default flags; ring casts change just these two
// bits and leave the rest as Init set them.
void InitFilter(phx::QueryFilter* filter, bool ring) {
  filter->Init(kOcclusionGroup, 0, phx::DefaultQueryFilterFlags, 0);
  if (ring) filter->flags = (filter->flags & ~kRingClearBit) | kRingSetBit;
}

float Square(float v) { return v * v; }

}  // namespace

// Null puts the physics cast back, so the stored pointer is never null and Blocked can call it
// unchecked. The previous cast is returned so that a caller can restore it.
OcclusionSegmentCast SetOcclusionSegmentCast(OcclusionSegmentCast cast) {
  return g_cast.exchange(cast != nullptr ? cast : &CastOnQueryWorld);
}

void OcclusionProbe::ResetWithKey(uint64_t handle) {
  ResetTarget();
  key = platform::OcclusionKeyFromHandle(handle);
}

// ---- the table --------------------------------------------------------------------

OcclusionProbeTable::OcclusionProbeTable() { lock_.Init(); }

// The array stores pointers, so the probes have to be deleted before its storage is freed.
OcclusionProbeTable::~OcclusionProbeTable() {
  for (int32_t i = 0; i < probes_.count; ++i) delete ArrayAt<OcclusionProbe*>(probes_, i);
  lock_.Destroy();
  probes_.Free(ProbeWord);
  keyMap_.Clear();
}

void OcclusionProbeTable::AddRef() { AtomicIncrement(&count_); }

// Returns the count left after the decrement; at 0 the table is already deleted and must not be
// touched.
int32_t OcclusionProbeTable::Release(OcclusionProbeTable* table) {
  if (table == nullptr) return 0;
  const int32_t left = AtomicDecrement(&table->count_);
  if (left < 1) delete table;
  return left;
}

// The caller holds the exclusive lock. The slot's old key leaves the map before the probe's key is
// overwritten, otherwise a lookup of the old key would still reach this slot.
void OcclusionProbeTable::AssignSlot(int32_t index, uint32_t key) {
  OcclusionProbe* probe = ArrayAt<OcclusionProbe*>(probes_, index);
  if (keyMap_.BucketCount() != 0) keyMap_.EraseKey(probe->key);
  keyMap_.InsertOrAssign(key, index);
  probe->ResetTarget();
  probe->key = key;
}

// The caller holds the exclusive lock. Slots are never removed from the array, so the indexes kept
// in the map stay correct as it grows. Null means memory ran out.
OcclusionProbe* OcclusionProbeTable::BindLocked(uint32_t key, bool reuseFree) {
  if (reuseFree) {
    for (int32_t i = 0; i < probes_.count; ++i) {
      if (ArrayAt<OcclusionProbe*>(probes_, i)->IsFree()) {
        AssignSlot(i, key);
        return ArrayAt<OcclusionProbe*>(probes_, i);
      }
    }
  }
  OcclusionProbe* probe = new (std::nothrow) OcclusionProbe();
  if (probe == nullptr) return nullptr;
  // Until Grow succeeds the array does not own the probe, so a failure has to delete it here.
  if (probes_.Grow(ProbeWord, &probe) == nullptr) {
    delete probe;
    return nullptr;
  }
  AssignSlot(probes_.count - 1, key);
  return probe;
}

// The pointer remains valid after the unlock because probes are deleted only with the table. The
// lock protects the lookup, not the probe's fields.
OcclusionProbe* OcclusionProbeTable::Find(uint64_t handle) {
  const uint32_t key = platform::OcclusionKeyFromHandle(handle);
  lock_.LockShared();
  const int32_t* index = keyMap_.FindValue(key);
  OcclusionProbe* probe = index != nullptr ? ArrayAt<OcclusionProbe*>(probes_, *index) : nullptr;
  lock_.UnlockShared();
  return probe;
}

// The shared lookup comes first, so a handle that is already bound never needs the exclusive lock.
OcclusionProbe* OcclusionProbeTable::GetOrCreate(uint64_t handle) {
  if (OcclusionProbe* probe = Find(handle)) return probe;
  const uint32_t key = platform::OcclusionKeyFromHandle(handle);
  lock_.LockExclusive();
  // Another thread may have bound the key meanwhile: take its record rather
  // than binding the key twice.
  const int32_t* index = keyMap_.FindValue(key);
  OcclusionProbe* probe = index != nullptr ? ArrayAt<OcclusionProbe*>(probes_, *index) : BindLocked(key, true);
  lock_.UnlockExclusive();
  return probe;
}

// Appends a new probe even when free ones exist. If the key was already bound, the map now leads
// to the new probe.
OcclusionProbe* OcclusionProbeTable::Allocate(uint64_t handle) {
  const uint32_t key = platform::OcclusionKeyFromHandle(handle);
  lock_.LockExclusive();
  OcclusionProbe* probe = BindLocked(key, false);
  lock_.UnlockExclusive();
  return probe;
}

// The probe stays in its slot, marked free for GetOrCreate to reuse. The index points into the
// map, so it is read before the key is erased. An unbound handle does nothing.
void OcclusionProbeTable::Release(uint64_t handle) {
  const uint32_t key = platform::OcclusionKeyFromHandle(handle);
  lock_.LockExclusive();
  if (const int32_t* index = keyMap_.FindValue(key)) {
    ArrayAt<OcclusionProbe*>(probes_, *index)->MarkFree();
    keyMap_.EraseKey(key);
  }
  lock_.UnlockExclusive();
}

void OcclusionProbeTable::Update(uint64_t handle, const Float3& listener, const Float3& emitter,
                                 float* outAudibility, float probeSize, bool queryFlag) {
  OcclusionProbe* probe = GetOrCreate(handle);
  if (probe == nullptr) {
    *outAudibility = 1.0f;
    // With no memory for a probe the sound is treated as unoccluded.
    return;
  }
  UpdateOcclusionProbe(*this, probe, listener, emitter, outAudibility, probeSize, queryFlag);
}

// ---- measuring --------------------------------------------------------------------

bool MeasureOcclusionRing(const OcclusionProbeTable&, OcclusionProbe* probe, float halfExtent, float step,
                          bool queryFlag) {
  constexpr float eps2 = OcclusionProbeTable::DirectionEpsilon;
  Float3 v = probe->listenerPosition - probe->emitterPosition;
  const float lengthSquared = LengthSquared(v);
  if (lengthSquared >= eps2) v = v * (1.0f / std::sqrt(lengthSquared));
  const Float3 s = Cross(v, Float3{0.0f, 1.0f, 0.0f});
  if (LengthSquared(s) < eps2) return false;  // listener straight above or below
  const Float3 t = Cross(s, v);
  const Float3& l = probe->listenerPosition;
  const Float3 corners[4] = {l + t * halfExtent, l - t * halfExtent, l + s * halfExtent, l - s * halfExtent};
  phx::QueryFilter filter;
  InitFilter(&filter, true);
  (void)queryFlag;  // the filter has no option word of its own here
  int32_t clear = 0;
  for (const Float3& corner : corners) {
    // At full audibility further casts could not raise the target, so the remaining corners are
    // skipped.
    if (probe->targetAudibility >= 1.0f) break;
    if (!Blocked(corner, probe->emitterPosition, filter)) {
      platform::RaiseAudibility(&probe->targetAudibility, step);
      ++clear;
    }
  }
  return clear > 0;
}

void MeasureOcclusionProbe(const OcclusionProbeTable& table, OcclusionProbe* probe, const Float3& listener,
                           const Float3& emitter, float probeSize, bool queryFlag) {
  constexpr float eps = OcclusionProbeTable::Epsilon;
  // These positions are the reference for the movement test in UpdateOcclusionProbe, so they
  // change only when a measurement is made.
  probe->listenerPosition = listener;
  probe->emitterPosition = emitter;
  probe->targetAudibility = 1.0f;
  phx::QueryFilter filter;
  InitFilter(&filter, false);
  if (!Blocked(listener, emitter, filter)) return;
  platform::LowerAudibility(&probe->targetAudibility, table.blockedFactor);
  const float d = Distance(listener, emitter);
  // An outer step of zero turns off both rings, the inner one too. The distance check also
  // protects the division below.
  if (probeSize <= eps || table.outerStep <= eps || d <= eps) return;
  // For example, a probe size of 2 at distance 10 gives a ratio of 0.2, inner corners up to 0.5
  // from the listener and outer ones up to 1.
  const float ratio = probeSize / d;
  const float half = probeSize * 0.5f;
  if (table.innerStep > eps && ratio > table.innerMinRatio) {
    // One clear inner corner is enough to skip the outer ring; if all are blocked, the outer ring
    // is still tried.
    if (MeasureOcclusionRing(table, probe, half * 0.5f, table.innerStep, queryFlag)) return;
  }
  if (ratio > table.outerMinRatio) MeasureOcclusionRing(table, probe, half, table.outerStep, queryFlag);
}

void UpdateOcclusionProbe(const OcclusionProbeTable& table, OcclusionProbe* probe, const Float3& listener,
                          const Float3& emitter, float* outAudibility, float probeSize, bool queryFlag) {
  constexpr float eps = OcclusionProbeTable::Epsilon;
  const float before = probe->lastUpdateTime;
  // A last update time near zero marks a probe without an earlier update, which must be measured
  // whatever the positions.
  bool measure = before < eps;
  if (!measure) {
    const float dL = LengthSquared(listener - probe->listenerPosition);
    const float dE = LengthSquared(emitter - probe->emitterPosition);
    if (dL > table.minMoveSquared || dE > table.minMoveSquared) {
      const float D = LengthSquared(emitter - listener);
      // Movement is weighed against the separation, both squared: a move of 1 at distance 10 gives
      // 0.01, which passes a ratio setting of 0.05 (0.0025 squared) but not one of 0.2 (0.04).
      // Slow drift adds up, since it is taken from the last measured positions.
      measure = D > eps && (dL > dE ? dL : dE) / D > table.moveRatioSquared;
    }
  }
  if (measure) MeasureOcclusionProbe(table, probe, listener, emitter, probeSize, queryFlag);
  // A smoothing of 0 (or below) is none: the rate K / smoothing has no
  // bound, so the value takes the target at once. A rate of 0 in its place
  // kept the first measurement for good, whatever the probe found later.
  if (std::fabs(before) < eps || !(table.smoothing > 0.0f)) {
    probe->smoothedAudibility = probe->targetAudibility;
  } else if (std::fabs(probe->targetAudibility - probe->smoothedAudibility) >= eps) {
    // A larger smoothing setting gives a lower rate, so a slower approach.
    const float rate = OcclusionProbeTable::SmoothingConstant / table.smoothing;
    probe->smoothedAudibility = platform::ApproachAudibility(probe->smoothedAudibility, probe->targetAudibility,
                                                             static_cast<float>(TotalTime) - before, rate);
  }
  // Stored on every update, measured or not, so the next smoothing step covers just the time since
  // this one.
  probe->lastUpdateTime = static_cast<float>(TotalTime);
  *outAudibility = probe->smoothedAudibility;
}

// ---- the module's table -----------------------------------------------------------

OcclusionProbeTable* GetOcclusionProbeTable() { return g_table.load(std::memory_order_acquire); }

// Returns true even when occlusion is disabled or memory runs out; in the disabled case no table
// is made, so GetOcclusionProbeTable can return null after a successful start.
bool CreateOcclusionProbeTable() {
  const AudioSettings& settings = GetAudioSettings();
  if (settings.occlusionDisabled.Value()) return true;
  OcclusionProbeTable* table = new (std::nothrow) OcclusionProbeTable();
  if (table == nullptr) return true;
  OcclusionProbeTable::Release(g_table.exchange(table));
  platform::SetAudioOcclusionSlot(table);
  // Squared once here because the update compares squared lengths.
  table->minMoveSquared = Square(settings.occlusionMoveDistance.Value());
  table->moveRatioSquared = Square(settings.occlusionMoveRatio.Value());
  table->smoothing = settings.occlusionSmoothing.Value();
  table->blockedFactor = settings.occlusionBlockedFactor.Value();
  table->outerStep = settings.occlusionOuterGain.Value();
  table->innerStep = settings.occlusionInnerGain.Value();
  table->outerMinRatio = settings.occlusionOuterRatio.Value();
  table->innerMinRatio = settings.occlusionInnerRatio.Value();
  return true;
}

// The platform slot is cleared before the reference is dropped, so it is not left pointing at a
// deleted table.
void ReleaseOcclusionProbeTable() {
  platform::SetAudioOcclusionSlot(nullptr);
  OcclusionProbeTable::Release(g_table.exchange(nullptr));
}

}  // namespace engine
