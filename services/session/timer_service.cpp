/*
 * Keeps one global instance whose clock is the sum of the frame deltas passed to Tick. An add or
 * remove goes through Apply straight to the lists when no callback is running, and otherwise
 * through Queue into the pending array, which Tick replays through the same Apply at its end. Both
 * paths carry the same kind, id, callback and times, so a delayed change has the effect of a
 * direct one. The two running flags choose the path and must cover both loops in Tick.
 */
#include "services/session/timer_service.h"

#include <cmath>
#include <new>

#include "core/jobs/frame_pacing.h"
#include "core/startup/module_support.h"
#include "script/shared/log_emitters.h"
#include "services/session/timer_entries.h"

namespace engine {

namespace {

const TypedLogSite<> kCreated(3, "session", "timer service created");
const TypedLogSite<> kDestroyed(3, "session", "timer service destroyed");

TimerService* g_timers = nullptr;

enum ChangeKind : int32_t { AddTimerChange, AddTickerChange, RemoveTimerChange, RemoveTickerChange };

// A queued call to Apply. Removals use only the entry's id and leave its callback empty.
struct PendingChange {
  TimerEntry entry;
  int32_t kind = 0;
};
constexpr uint32_t PendingWord = MakeElementWord(sizeof(PendingChange), alignof(PendingChange));

void RemoveById(EngineArray* array, int32_t id) {
  const int32_t index = TimerEntryArray::FindId(static_cast<const TimerEntry*>(array->items), array->count, id);
  if (index < 0) return;
  TimerEntryArray::At(*array, index)->~TimerEntry();
  array->RemoveAt(index, 1, TimerEntryArray::EntryWord);
}

// Each element is destroyed by hand because its callback may own captured state; only then is the
// storage freed.
void DestroyPending(EngineArray* array) {
  for (int32_t i = 0; i < array->count; ++i) (static_cast<PendingChange*>(array->items) + i)->~PendingChange();
  array->count = 0;
  array->Free();
}

}  // namespace

bool TimerService::Create() {
  if (g_timers != nullptr) return true;
  if (!CreateModuleState(g_timers)) return false;
  kCreated.Log();
  return true;
}

void TimerService::Destroy() {
  if (g_timers == nullptr) return;
  kDestroyed.Log();
  g_timers->Clear();
  DestroyModuleState(g_timers);
}

TimerService* TimerService::Get() { return g_timers; }

void TimerService::TickGlobal() {
  if (g_timers != nullptr) g_timers->Tick(FrameDeltaTime);
}

// The clock and lastId are left alone, so ids given out before a Clear are not reused after it.
void TimerService::Clear() {
  TimerEntryArray::Destroy(&tickers);
  TimerEntryArray::Destroy(&timers);
  DestroyPending(&pending);
}

bool TimerService::AddTimer(int32_t* id, const Callable<void()>& callback, float delaySeconds) {
  if (id != nullptr) *id = 0;
  if (!std::isfinite(delaySeconds) || delaySeconds < 0.0f) return false;
  // Ids start at 1, which leaves 0 to mean no timer. A failed add still uses up its number.
  const int32_t newId = ++lastId;
  // The due time is fixed at the call, so waiting in the queue does not shift it: at elapsed 2.0 a
  // delay of 0.5 gives 2.5 on either path. A zero delay asked for inside a callback first fires on
  // the next tick.
  const bool added = Running() ? Queue(AddTimerChange, newId, &callback, elapsed, elapsed + delaySeconds)
                               : Apply(AddTimerChange, newId, &callback, elapsed, elapsed + delaySeconds);
  if (added && id != nullptr) *id = newId;
  return added;
}

bool TimerService::AddTicker(int32_t* id, const Callable<void()>& callback) {
  if (id != nullptr) *id = 0;
  const int32_t newId = ++lastId;
  const bool added = Running() ? Queue(AddTickerChange, newId, &callback, 0.0f, 0.0f)
                               : Apply(AddTickerChange, newId, &callback, 0.0f, 0.0f);
  if (added && id != nullptr) *id = newId;
  return added;
}

// During a run the removal waits, so a timer already due in this tick still fires.
void TimerService::RemoveTimer(const int32_t& id) {
  if (Running()) {
    Queue(RemoveTimerChange, id, nullptr, 0.0f, 0.0f);
  } else {
    Apply(RemoveTimerChange, id, nullptr, 0.0f, 0.0f);
  }
}

void TimerService::RemoveTicker(const int32_t& id) {
  if (Running()) {
    Queue(RemoveTickerChange, id, nullptr, 0.0f, 0.0f);
  } else {
    Apply(RemoveTickerChange, id, nullptr, 0.0f, 0.0f);
  }
}

bool TimerService::Queue(int32_t kind, int32_t id, const Callable<void()>* callback, float start, float due) {
  void* slot = pending.Grow(PendingWord);
  if (slot == nullptr) return false;
  // Grow hands back a bare slot, so the object is constructed there before its fields are
  // assigned.
  auto* change = ::new (slot) PendingChange();
  change->kind = kind;
  change->entry.id = id;
  change->entry.start = start;
  change->entry.due = due;
  if (callback != nullptr) change->entry.callback = *callback;
  return true;
}

bool TimerService::Apply(int32_t kind, int32_t id, const Callable<void()>* callback, float start, float due) {
  switch (kind) {
    case AddTimerChange:
    case AddTickerChange: {
      TimerEntry entry;
      // The add kinds need a non-null callback; the removals never read it.
      entry.callback = *callback;
      entry.start = start;
      entry.due = due;
      entry.id = id;
      if (kind == AddTimerChange) {
        // Equal due times: the later timer goes before the earlier one.
        return TimerEntryArray::InsertByDue(&timers, entry, 2) >= 0;
      }
      void* slot = tickers.Grow(TimerEntryArray::EntryWord);
      if (slot == nullptr) return false;
      ::new (slot) TimerEntry(static_cast<TimerEntry&&>(entry));
      return true;
    }
    case RemoveTimerChange: RemoveById(&timers, id); return true;
    case RemoveTickerChange: RemoveById(&tickers, id); return true;
    default: return false;
  }
}

void TimerService::ApplyPending() {
  // Changes applied here may not queue again: nothing is running now.
  for (int32_t i = 0; i < pending.count; ++i) {
    PendingChange& change = *(static_cast<PendingChange*>(pending.items) + i);
    Apply(change.kind, change.entry.id, &change.entry.callback, change.entry.start, change.entry.due);
  }
  DestroyPending(&pending);
}

void TimerService::Tick(float delta) {
  // Written as a negation so that a NaN delta is refused too.
  if (!(delta >= TimerMinimumTick)) return;
  elapsed += delta;
  runningTickers = true;
  for (int32_t i = 0; i < tickers.count; ++i) {
    // A copy: the callback may be the last owner of what it captured.
    const Callable<void()> call = TimerEntryArray::At(tickers, i)->callback;
    if (call) call();
  }
  // Raised before the ticker flag drops, so Running() holds without a gap between the loops.
  runningTimers = true;
  runningTickers = false;
  int32_t fired = 0;
  // Fired timers stay in place until the loop ends. With elapsed at 1.5 and due times 1.2, 1.5 and
  // 1.8, the first two fire and are then removed together.
  while (fired < timers.count && !(TimerEntryArray::At(timers, fired)->due > elapsed)) {
    const Callable<void()> call = TimerEntryArray::At(timers, fired)->callback;
    if (call) call();
    ++fired;
  }
  if (fired > 0) {
    // The timer flag is still up, so a captured object whose destructor adds or removes a timer is
    // queued instead of shifting this array.
    for (int32_t i = 0; i < fired; ++i) TimerEntryArray::At(timers, i)->~TimerEntry();
    timers.RemoveAt(0, fired, TimerEntryArray::EntryWord);
  }
  runningTimers = false;
  ApplyPending();
}

}  // namespace engine
