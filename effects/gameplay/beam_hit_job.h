#pragma once
// A beam stretched between two scene objects, run once per frame while it
// is active: the triangle that the beam sweeps between two runs hits the
// capsules of hit targets near it (each target again only after its
// cooldown), and the straight beam is cast through the world to report what
// blocks it (at most once per interval). Both reports reach the job's
// script object later, through deferred calls; no script runs in the job.
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/jobs/frame_scheduler.h"
#include "engine/math.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_object.h"
#include "engine/sync.h"
#include "engine/weak_ref.h"

namespace engine::phx {
class Body;
class QueryWorld;
}  // namespace engine::phx

namespace engine::gameplay {

class HitTargetComponent;

// The hit target of a body: the target part of the scene object that owns
// it, null when it has none.
HitTargetComponent* HitTargetOfBody(const phx::Body& body);
using HitTargetLookup = HitTargetComponent* (*)(const phx::Body& body);

class BeamHitJob final : public IndexedJobNode {
 public:
  static constexpr int32_t MaxCandidates = 100;
  static constexpr int32_t CooldownRoom = 10;
  static constexpr uint32_t ClassHash = 0x729e1485u;
  static constexpr uint32_t OnTargetHitHash = 0xc49767d6u;
  static constexpr uint32_t OnBeamBlockedHash = 0xf9fe4824u;
  // The two members' slots in the class's binding table.
  static constexpr int32_t OnTargetHitSlot = ScriptBindingTable::SlotOffsetOf(7);
  static constexpr int32_t OnBeamBlockedSlot = ScriptBindingTable::SlotOffsetOf(8);

  struct CooldownEntry {
    float timeLeft = 0.0f;
    WeakRef target;  // the body hit; its object becomes null when it dies
  };

  BeamHitJob();
  ~BeamHitJob() override;
  static BeamHitJob* Create();
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(BeamHitJob* job);

  // Each frame before it is linked: the run waits for the frame's update
  // node, as the module's other jobs do.
  void Prepare() override;
  // The frame's run over the engine's query world and frame time.
  void Run() override;
  // The run's work: what the tests drive directly.
  void Step(const phx::QueryWorld* world, float dt);

  void Start();
  // Any thread, without the lock: the run tests the byte before it locks.
  void Stop() { active.store(0, std::memory_order_relaxed); }
  bool IsActive() const { return active.load(std::memory_order_relaxed) != 0; }
  // The job's own script object, null when never bound or destroyed.
  ScriptObject* GetScriptObject() const;

  // Property access under the run's lock.
  void SetEnd(ScriptRef BeamHitJob::*field, const ScriptRef& value);
  ScriptRef GetEnd(ScriptRef BeamHitJob::*field);
  void SetFloat(float BeamHitJob::*field, float value);
  float GetFloat(float BeamHitJob::*field);
  int32_t CooldownCount();

  std::atomic<int32_t> refCount{1};
  WeakRef weakSelf;
  ScriptRef anchorEnd;
  ScriptRef sweepEnd;
  ScriptRef queryFilter;
  float interval = -1.0f;
  float cooldown = -1.0f;
  uint8_t reserved = 0;
  std::atomic<uint8_t> active{0};
  Float3 lastSweepPosition{0.0f, 0.0f, 0.0f};  // DefaultVector3 until Start or a run sets it
  float castCountdown = -1.0f;
  std::vector<CooldownEntry> cooldowns;
  Mutex lock;
  // How a candidate body leads to its target.
  HitTargetLookup targetLookup = &HitTargetOfBody;

 private:
  CooldownEntry* FindCooldown(const phx::Body* body);
  void KeepCooldown(CooldownEntry* found, phx::Body* body);
  std::vector<phx::Body*> candidates_;  // kept between runs: no allocation once warm
};

// The class's binding table: five properties, two methods, two members that
// scripts implement.
ScriptBindingTable* BeamHitJobTable();

}  // namespace engine::gameplay
