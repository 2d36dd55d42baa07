#pragma once
// Exposure sources: a source watches the live particles of chosen particle
// systems (smoke, fire, gas) and tells the scene objects that carry the
// exposure component, once per interval while particles touch them, that
// they were exposed for a whole interval, and when they leave, for the part
// of the last interval they were touched. The module's exposure job runs
// every registered source once per frame.
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_object.h"
#include "engine/sync.h"
#include "engine/weak_ref.h"
#include "platform/physics/physics_engine.h"

namespace engine {
class EmitterInstance;
struct ParticleRecord;
}  // namespace engine

namespace engine::gameplay {

class ExposureComponent;
using ExposureLookup = ExposureComponent* (*)(const phx::Body& body);
// The exposure part of the scene object that owns a body, else null.
ExposureComponent* ExposureOfBody(const phx::Body& body);

class ExposureSource {
 public:
  static constexpr uint32_t ClassHash = 0x5cf4f1f6u;
  // A tick is over once the timer falls below this; a new source's timer
  // (0) starts a tick on its first update.
  static constexpr float TickThreshold = 1.0e-4f;
  static constexpr float UnitAmount = 1.0f;
  // Milliseconds of `interval` to seconds of the timer, and back.
  static constexpr float IntervalFactor = 0.001f;
  static constexpr float EndFactor = 1000.0f;
  // A particle's touching sphere: its effective size times this.
  static constexpr float ParticleRadiusFactor = 0.5f;
  static constexpr float BoundsLimit = 2000000.0f;
  // The most candidates a script may ask one query for.
  static constexpr int32_t MaxBodiesLimit = 1024;

  // Registers with the module's exposure job (deferred) when there is one.
  ExposureSource();
  ~ExposureSource();
  static ExposureSource* Create() { return new (std::nothrow) ExposureSource(); }
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(ExposureSource* source);

  // Queues the source's removal from the job; it runs no more after the
  // job's next preparation.
  void Unregister();
  // Appends the particle system that the effect list held by `listObject`
  // names `name` (a null entry when none has that name); nothing when the
  // object holds no effect list.
  void AddNamedItem(std::string_view name, ScriptObject* listObject);

  // The particle test: size within [minSize, maxSize], age up to maxAge and
  // within `radius` of the emitter (bounds included).
  bool ExcludesParticle(const EmitterInstance& emitter, const ParticleRecord& particle) const;
  // The box of the passing particles' spheres; inverted without any.
  void ParticleBounds(Float3* lo, Float3* hi) const;
  // The bodies whose bounds hold the point, as the source's filter takes
  // them (at most maxBodies, bounded as a frame's query is), in place of the
  // candidates; returns their count.
  int32_t QueryAt(const phx::QueryWorld* world, const Float3& point);
  // One frame of the source (the exposure job's step).
  void Update(const phx::QueryWorld* world, float dt);

  std::atomic<int32_t> refCount{1};
  WeakRef weakSelf;
  int32_t interval = 200;
  float radius = 3.0f;
  int32_t maxBodies = 50;
  float minSize = 0.01f;
  float maxSize = 3.0f;
  float maxAge = 10.0f;
  phx::QueryFilter filter;
  // Particle systems, held weakly. A script adds to them while the job may
  // walk them on a worker, so both hold groupsLock.
  std::vector<WeakRef> emitterGroups;
  mutable Mutex groupsLock;
  std::vector<phx::Body*> candidates;
  std::vector<WeakRef> touchedObjects;  // the exposure parts being tracked
  std::vector<WeakRef> newTouches;
  float timer = 0.0f;
  uint8_t registered = 0;
  ExposureLookup lookup = &ExposureOfBody;

 private:
  template <class Visit>
  void ForEachParticle(Visit&& visit) const;
  void Touch(const Float3& centre, float sphereRadius);
  void Settle(bool tick);
};

// The member that exposed objects' scripts implement, and the job's step.
inline constexpr uint32_t OnExposureHash = 0x626fcfccu;
void UpdateExposureSource(void* context, void* source);

ScriptBindingTable* ExposureSourceTable();
ScriptBindingTable* ExposureTargetTable();

}  // namespace engine::gameplay
