#pragma once
// UpdateTimer: decides when an entity's components do their periodic work
// (EntityComponent::Update) and how much time that update covers. An entity
// whose owner gives it a frequency joins the EntityUpdateScheduler, a global
// update group whose per-member operation ticks the timer and, when it fires,
// updates the components. Update times carry random jitter, so that many
// entities of one frequency spread over different frames.
//
// Threads: a tick runs on the scheduler instance that runs its entity; the
// owner changes the frequency between frames. Membership changes go through
// the scheduler's deferred, locked membership.
#include <cstdint>

#include "core/entity/update_group.h"
#include "engine/callable.h"

namespace engine {

class Entity;

// Constants of the timer.
inline constexpr float UpdatePeriodThreshold = 1.0e-4f;  // a period at or below it is none
inline constexpr float UpdateFrequencyNumerator = 1.0f;  // period = numerator / frequency
inline constexpr float FirstIntervalFactor = 4.0f;       // first interval: [0, 1] x frame time x factor
inline constexpr float IntervalConvergence = 0.5f;       // share of the gap to the period closed per update
inline constexpr float UpdateJitterMin = 0.9f;
inline constexpr float UpdateJitterMax = 1.1f;

class UpdateTimer {
 public:
  using FrequencyFunction = Callable<int32_t()>;

  explicit UpdateTimer(Entity* owner = nullptr) : owner(owner) {}
  // Leaves the scheduler (deferred) when registered.
  ~UpdateTimer();
  UpdateTimer(const UpdateTimer&) = delete;
  UpdateTimer& operator=(const UpdateTimer&) = delete;

  // A frequency function that answers `frequency`, then UpdateRegistration.
  void SetFrequency(int32_t frequency);
  void SetFrequencyFunction(FrequencyFunction function);
  void ClearFrequencyFunction();
  // stepTime -1, interval, accumulated and carry 0, then UpdateRegistration.
  void Reset();
  // Joins the scheduler while there is a frequency function or a period,
  // leaves it otherwise (both deferred).
  void UpdateRegistration();
  // Leaves the scheduler and drops the frequency function: the owner's end.
  void Shutdown();
  // Whether the owner's components update now.
  bool Tick();

  bool HasPeriod() const { return period > UpdatePeriodThreshold; }

  Entity* owner;
  float interval = 0.0f;
  float period = -1.0f;
  float stepTime = 0.0f;
  float accumulated = 0.0f;
  uint8_t lagging = 0;
  uint8_t forceNext = 0;
  float carry = 0.0f;
  uint8_t registered = 0;
  FrequencyFunction frequencyFunction;

 private:
  void ResetTimes();
  // The period of the frequency function's answer; none (-1) for 0 or less.
  float PeriodFromFunction() const;
};

// The scheduler's per-member operation: ticks the entity's timer and, when
// it fires, updates every component in list order. The tick's answer, or
// the last component's when components ran.
bool RunScheduledEntity(void* entity);

class EntityUpdateScheduler final : public EntityUpdateGroup {
 public:
  // instanceCount -1: one instance per worker.
  explicit EntityUpdateScheduler(int32_t instanceCount = -1);
  // The queued changes, then the default world runs after the scheduler.
  void PrepareFrame() override;
};

// The global scheduler; null until CreateEntityUpdateScheduler.
extern EntityUpdateScheduler* EntityUpdateSchedulerInstance;
// Null until created.
inline EntityUpdateScheduler* GetEntityUpdateScheduler() { return EntityUpdateSchedulerInstance; }
// Creates it when missing (after the job system, for its instances); false
// when memory runs out.
bool CreateEntityUpdateScheduler();
void DestroyEntityUpdateScheduler();

}  // namespace engine
