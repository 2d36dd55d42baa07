/*
 * Turns an entity's frequency into jittered update steps and runs its components when a step is
 * due. UpdateRegistration queues the owner into or out of the scheduler, with the registered flag
 * preventing a second entry. The scheduler then calls RunScheduledEntity for each member, which
 * asks Tick and, on true, updates the components; GetUpdateDeltaTime gives them the time the step
 * covers.
 */
#include "core/entity/update_timer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "core/entity/entity.h"
#include "core/entity/entity_component.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_pacing.h"
#include "engine/memory.h"
#include "engine/random.h"

namespace engine {

EntityUpdateScheduler* EntityUpdateSchedulerInstance = nullptr;

namespace {

const char* const kSchedulerName = "";

// Ticks run on every worker at once, so each thread draws from a generator
// of its own rather than from the frame thread's shared one.
RandomGenerator& TimerRandom() {
  static std::atomic<uint32_t> nextSeed{0x2545f491u};
  // Each new thread advances the shared seed once, so threads start from different values. Relaxed
  // order is enough because no other data depends on the counter.
  thread_local RandomGenerator generator(nextSeed.fetch_add(0x9e3779b9u, std::memory_order_relaxed));
  return generator;
}

}  // namespace

UpdateTimer::~UpdateTimer() { Shutdown(); }

// May run twice, once by the owner and again from the destructor: the cleared flag keeps a second
// removal from being queued.
void UpdateTimer::Shutdown() {
  if (registered != 0) {
    if (EntityUpdateSchedulerInstance != nullptr && owner != nullptr) EntityUpdateSchedulerInstance->Remove(owner, false);
    registered = 0;
  }
  frequencyFunction = FrequencyFunction();
}

void UpdateTimer::SetFrequency(int32_t frequency) {
  // A frequency of 0 or less still counts as a function, so the entity stays registered, but Tick
  // finds no period and does not fire.
  frequencyFunction = FrequencyFunction([frequency]() { return frequency; });
  UpdateRegistration();
}

void UpdateTimer::SetFrequencyFunction(FrequencyFunction function) {
  frequencyFunction = std::move(function);
  UpdateRegistration();
}

// The period and the registration stay, so the timer goes on firing at the last period.
void UpdateTimer::ClearFrequencyFunction() { frequencyFunction = FrequencyFunction(); }

void UpdateTimer::ResetTimes() {
  stepTime = -1.0f;
  interval = 0.0f;
  accumulated = 0.0f;
  carry = 0.0f;
}

void UpdateTimer::Reset() {
  ResetTimes();
  UpdateRegistration();
}

void UpdateTimer::UpdateRegistration() {
  EntityUpdateScheduler* scheduler = EntityUpdateSchedulerInstance;
  const bool wanted = !frequencyFunction.IsEmpty() || HasPeriod();
  if (!wanted) {
    if (registered != 0) {
      if (scheduler != nullptr && owner != nullptr) scheduler->Remove(owner, false);
      registered = 0;
    }
    return;
  }
  if (registered == 0 && scheduler != nullptr && owner != nullptr) {
    scheduler->Add(owner, false);
    // Set only after a real Add; without a scheduler the flag stays 0 and a later call can still
    // join.
    registered = 1;
  }
}

float UpdateTimer::PeriodFromFunction() const {
  const int32_t frequency = frequencyFunction();
  if (frequency <= 0) return -1.0f;
  return UpdateFrequencyNumerator / static_cast<float>(frequency);
}

bool UpdateTimer::Tick() {
  if (owner == nullptr || !owner->IsActive()) {
    // Dropping the gathered time keeps an entity from being charged for its inactive span once it
    // is active again.
    if (HasPeriod()) {
      ResetTimes();
      UpdateRegistration();
    }
    return false;
  }
  const float frame = FrameDeltaTime;
  // Stays 0 on frames where a timer with a period does not fire, and GetUpdateDeltaTime reports
  // that.
  stepTime = 0.0f;
  if (!HasPeriod()) {
    if (frequencyFunction.IsEmpty()) return false;
    period = PeriodFromFunction();
    interval = TimerRandom().NextFloat() * frame * FirstIntervalFactor;
    if (!HasPeriod()) return false;
  }
  accumulated += frame;
  // Time already handed out by forced steps is deducted. With an interval of 0.25 and a forced
  // step at 0.10, carry is 0.10 and the next regular step is due after 0.15.
  const float due = interval - carry;
  if (due < accumulated) {
    lagging = 0;
    stepTime = std::max(due, frame);
    carry = 0.0f;
  } else {
    if (forceNext == 0) return false;
    lagging = 1;
    stepTime = accumulated;
    carry += accumulated;
  }
  // The excess is kept for the next step: 0.30 gathered against 0.25 due leaves 0.05.
  accumulated -= stepTime;
  forceNext = 0;
  // Asked again on each fired step, so a changed answer takes effect without registering anew.
  if (!frequencyFunction.IsEmpty()) period = PeriodFromFunction();
  if (std::fabs(period - interval) < UpdatePeriodThreshold && period < UpdatePeriodThreshold && frame > stepTime) {
    ResetTimes();
    UpdateRegistration();
    return true;
  }
  if (lagging == 0) {
    const float jitter = TimerRandom().NextFloatInRange(UpdateJitterMin, UpdateJitterMax);
    // Moves halfway to the period, then applies jitter: an interval of 0.05 and a period of 0.25
    // give 0.15, so 0.135 to 0.165. Forced steps skip this, because carry is measured against the
    // unchanged interval.
    interval = jitter * (interval + (period - interval) * IntervalConvergence);
  }
  return true;
}

float Entity::GetUpdateDeltaTime() const { return updateTimer.HasPeriod() ? updateTimer.stepTime : FrameDeltaTime; }

bool RunScheduledEntity(void* member) {
  auto* entity = static_cast<Entity*>(member);
  bool result = entity->updateTimer.Tick();
  if (!result) return false;
  for (int32_t i = 0; i < entity->ComponentCount(); ++i) {
    if (EntityComponent* component = entity->ComponentAt(i)) result = component->Update();
  }
  return result;
}

namespace {

const EntityUpdateGroup::Descriptor* SchedulerDescriptor() {
  static const EntityUpdateGroup::Descriptor descriptor{&RunScheduledEntity, 0, 0};
  return &descriptor;
}

}  // namespace

EntityUpdateScheduler::EntityUpdateScheduler(int32_t instanceCount)
    : EntityUpdateGroup(kSchedulerName, SchedulerDescriptor(), instanceCount, false) {
  SetBalance(false);
}

void EntityUpdateScheduler::PrepareFrame() {
  ApplyPending();
  if (DefaultEntityWorld != nullptr) DefaultEntityWorld->DependOnReplicated(*this);
}

bool CreateEntityUpdateScheduler() {
  if (EntityUpdateSchedulerInstance != nullptr) return true;
  void* memory = EngineAlloc(sizeof(EntityUpdateScheduler), alignof(EntityUpdateScheduler));
  if (memory == nullptr) return false;
  EntityUpdateSchedulerInstance = ::new (memory) EntityUpdateScheduler(-1);
  return true;
}

void DestroyEntityUpdateScheduler() {
  EntityUpdateScheduler* scheduler = EntityUpdateSchedulerInstance;
  if (scheduler == nullptr) return;
  // Cleared first, so that a timer shut down while the holds are released finds no scheduler and
  // queues nothing into a dying one.
  EntityUpdateSchedulerInstance = nullptr;
  // Members still listed forget that they were.
  for (int32_t i = 0; i < scheduler->MemberCount(); ++i) {
    // A flag left at 1 would keep the timer from joining a scheduler created later.
    if (Entity* entity = scheduler->MemberAt(i).entity) entity->updateTimer.registered = 0;
  }
  // Queued additions are not in the member list yet, though their timers already count as
  // registered.
  for (int32_t i = 0; i < scheduler->PendingCount(); ++i) {
    if (Entity* entity = scheduler->PendingAt(i).entity) entity->updateTimer.registered = 0;
  }
  scheduler->~EntityUpdateScheduler();
  EngineFree(scheduler);
}

}  // namespace engine
