/*
 * Keeps interval timers in a doubly linked list and drives them from a module clock that moves
 * only when IntervalTimerTick, TimerClockCatchUp or SetTimerClock is called. A state and its list
 * node point at each other: Start appends a node, while stopping, finishing or destroying the
 * state only clears the node's timer, and the frame walk frees the node later. Script callbacks
 * run inside that walk, so state changes are completed before the owner is told. The stopwatch at
 * the end shares none of this and reads the platform's tick counter directly.
 */
#include "gameobjects/components/interval_timer.h"

#include <algorithm>
#include <limits>
#include <new>

#include "engine/script/binding_table.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "engine/time.h"
#include "gameobjects/components/component_constants.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

struct IntervalTimerNode {
  IntervalTimerState* timer = nullptr;  // null: dead, unlinked by the next tick
  IntervalTimerNode* next = nullptr;
  IntervalTimerNode* prev = nullptr;
};

namespace {

// Milliseconds in 64 bits, although the time source is 32-bit: only differences are added, so the
// clock runs on when the source wraps.
int64_t g_timerClock = 0;
uint32_t g_timerClockMark = 0;
IntervalTimerNode* g_head = nullptr;
IntervalTimerNode* g_tail = nullptr;
// Counts linked nodes, dead ones included; ActiveTimerCount walks the list to leave those out.
int32_t g_nodeCount = 0;

uint32_t& LastTickTime() {
  static uint32_t last = GetTickMilliseconds();
  return last;
}

// The node stays linked because the frame walk may be standing on it. Clearing both pointers lets
// a later Start append a new node while the old one awaits removal.
void MarkDead(IntervalTimerState* state) {
  if (state->node != nullptr) state->node->timer = nullptr;
  state->node = nullptr;
}

// One node per state: a Start on a running timer keeps its place in the list.
void Append(IntervalTimerState* state) {
  if (state->node != nullptr) return;
  auto* node = new (std::nothrow) IntervalTimerNode;
  if (node == nullptr) return;
  node->timer = state;
  node->prev = g_tail;
  if (g_tail != nullptr) g_tail->next = node;
  else g_head = node;
  g_tail = node;
  ++g_nodeCount;
  state->node = node;
}

void Unlink(IntervalTimerNode* node) {
  if (node->prev != nullptr) node->prev->next = node->next;
  else g_head = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  else g_tail = node->prev;
  --g_nodeCount;
  delete node;
}

// The owner while it is alive and not destroyed, else null (the VM ignores
// a call on null).
ScriptObject* LiveOwner(const IntervalTimerState* state) {
  auto* owner = static_cast<ScriptObject*>(state->weakSelf.Get());
  return owner != nullptr && !owner->IsDestroyed() ? owner : nullptr;
}

// The owner is looked up at the moment of the call, since an earlier callback may have destroyed
// it.
void Invoke(IntervalTimerState* state, uint32_t member, int32_t argc = 0, ScriptValue* argv = nullptr) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return;
  const uint32_t handle = BuildIntervalTimerBindingTable()->MemberHandleOf(member);
  if (handle == InvalidMemberHandle) return;
  vm->InvokeMember(LiveOwner(state), handle, argc, argv);
}

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

IntervalTimerState* IntervalTimerState::Create() { return new (std::nothrow) IntervalTimerState; }

void IntervalTimerState::AddRef() { __atomic_add_fetch(&count, 1, __ATOMIC_RELAXED); }

void IntervalTimerState::Release(IntervalTimerState* state) {
  if (state == nullptr) return;
  if (__atomic_sub_fetch(&state->count, 1, __ATOMIC_ACQ_REL) > 0) return;
  MarkDead(state);
  delete state;
}

void IntervalTimerState::Start() {
  // Lets a Tick loop further up the stack notice that its callback restarted the timer, although
  // running is true again.
  ++generation;
  fireCount = 0;
  pauseStart = 0;
  pausedTotal = 0;
  // A start ends a pause: otherwise the timer would stay silent until a
  // resume, which would then count the whole clock as paused time.
  paused = false;
  startTime = g_timerClock;
  running = true;
  Append(this);
  Invoke(this, timer_events::Started);
}

void IntervalTimerState::Stop() {
  if (!running) return;
  if (paused) {
    // Folds the open pause into the total before the flag goes, so the paused span is not counted
    // as running time.
    pausedTotal += g_timerClock - pauseStart;
    paused = false;
    pauseStart = 0;
  }
  running = false;
  MarkDead(this);
  // Told last: a handler that calls Start finds no node left and gets a new one.
  Invoke(this, timer_events::Stopped);
}

void IntervalTimerState::Pause() {
  pauseStart = g_timerClock;
  paused = true;
  Invoke(this, timer_events::Paused);
}

void IntervalTimerState::Resume() {
  if (paused) {
    pausedTotal += g_timerClock - pauseStart;
    paused = false;
    pauseStart = 0;
  }
  Invoke(this, timer_events::Resumed);
}

int64_t IntervalTimerState::ElapsedTime() const {
  // With interval 1000 and 3 fires a stopped timer reports 3000, even if it was stopped at 3400.
  if (!running) return static_cast<int64_t>(fireCount) * interval;
  // During a pause the clock cancels out, leaving pauseStart - startTime - pausedTotal, so the
  // value stands still.
  const int64_t e = g_timerClock - (pausedTotal + startTime + (paused ? g_timerClock - pauseStart : 0));
  return limit >= 0 && e >= limit ? limit : e;
}

int32_t IntervalTimerState::ElapsedTime32() const { return Clamp32(ElapsedTime()); }

bool IntervalTimerState::SetInterval(int32_t value) {
  // Tick and ElapsedTime multiply by the interval, and the catch-up loop in Tick ends only because
  // each fire raises the product.
  if (value <= 0) return false;
  interval = value;
  return true;
}

void IntervalTimerState::Tick() {
  if (!running || paused || interval <= 0) return;
  int64_t e = g_timerClock - startTime - pausedTotal;
  if (limit >= 0) e = std::min<int64_t>(e, limit);
  // fireCount < e / interval without the division: the common case, a
  // timer that is not due, costs two compares.
  const bool finishing = limit >= 0 && e == limit;
  if (!finishing && (static_cast<int64_t>(fireCount) + 1) * interval > e) return;
  const int32_t g = generation;
  // The callbacks may drop the last reference of the owner and so of this
  // state: hold a count of it for the loop.
  AddRef();
  bool interrupted = false;
  // Fires once for each interval missed: with interval 1000, fireCount 1 and e 3500 it fires 2 and
  // 3, then stops as 4000 > 3500. The elapsed time is fixed before the loop, but interval is read
  // anew, so a callback may change it.
  while ((static_cast<int64_t>(fireCount) + 1) * interval <= e) {
    ++fireCount;
    // Holds the owner across the callback so that IsDestroyed can still be asked afterwards.
    ScriptRef owner(LiveOwner(this));
    ScriptValue argv[2];
    argv[0].SetInt(fireCount);
    argv[1].SetInt(Clamp32(static_cast<int64_t>(fireCount) * interval));
    Invoke(this, timer_events::Tick, 2, argv);
    if (!owner || owner->IsDestroyed() || !running || paused || generation != g) {
      interrupted = true;
      break;
    }
  }
  if (!interrupted && finishing && running) {
    // With limit 2500 and interval 1000 this comes after fire 2. The timer is stopped and its node
    // given up before the call, so the handler can start it again.
    running = false;
    MarkDead(this);
    Invoke(this, timer_events::Finished);
  }
  // May delete this state, so nothing may touch a member after it.
  Release(this);
}

int64_t TimerClock() { return g_timerClock; }
void SetTimerClock(int64_t value) { g_timerClock = value; }

void IntervalTimerTick() {
  const uint32_t now = GetTickMilliseconds();
  uint32_t& last = LastTickTime();
  // Unsigned subtraction survives the wrap: from 0xFFFFFFFB to 5 gives 10.
  const uint32_t d = now - last;
  last = now;
  g_timerClock += std::min(d, component_constants::TimerClockStepCapMs);
  IntervalTimerNode* node = g_head;
  while (node != nullptr) {
    if (node->timer != nullptr) node->timer->Tick();
    // Read after the tick, because a callback may have appended a node behind this one. The node
    // itself is still there, as a stop only marks it.
    IntervalTimerNode* next = node->next;
    if (node->timer == nullptr) Unlink(node);
    node = next;
  }
}

void TimerClockMark() { g_timerClockMark = GetTickMilliseconds(); }

// The cast keeps the difference in 32 bits before it is widened, so a wrap between mark and
// catch-up still gives the true span.
void TimerClockCatchUp() { g_timerClock += static_cast<uint32_t>(GetTickMilliseconds() - g_timerClockMark); }

int32_t ActiveTimerCount() {
  int32_t live = 0;
  for (IntervalTimerNode* node = g_head; node != nullptr; node = node->next) live += node->timer != nullptr ? 1 : 0;
  return live;
}

// ---- stopwatch ----------------------------------------------------------------------

namespace {
// 0 means stopped, so a start at tick 0 is taken as tick 1.
int64_t StartTicksNow() {
  const int64_t now = GetTimerTicks();
  return now != 0 ? now : 1;
}
float SecondsSince(int64_t startTicks) {
  // The ticks are subtracted as 64-bit integers first; converting large counter values to float
  // beforehand would lose short spans.
  return static_cast<float>(GetTimerTicks() - startTicks) * component_constants::StopwatchScale /
         static_cast<float>(GetTimerFrequency());
}
}  // namespace

StopwatchValue::StopwatchValue() : startTicks(StartTicksNow()) {}

void StopwatchValue::Start() {
  if (startTicks == 0) startTicks = StartTicksNow();
}

float StopwatchValue::Stop() {
  if (startTicks == 0) return elapsedSeconds;
  elapsedSeconds = SecondsSince(startTicks);
  startTicks = 0;
  return elapsedSeconds;
}

float StopwatchValue::GetElapsedSeconds() {
  if (startTicks == 0) return elapsedSeconds;
  elapsedSeconds = SecondsSince(startTicks);
  return elapsedSeconds;
}

}  // namespace engine
