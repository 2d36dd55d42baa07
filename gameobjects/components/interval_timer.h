#pragma once
// Interval timers and stopwatches for scripts.
//
// An interval timer fires its owner's tick member every `interval` ms of
// the module clock, optionally until `limit` ms of running time, and tells
// the owner when it starts, stops, pauses, resumes and finishes. The clock
// is advanced once per frame by IntervalTimerTick (at most 500 ms a run)
// and, without a cap, by the clock hooks (TimerClockMark, then
// TimerClockCatchUp). The clock and the times are 64-bit; scripts read
// 32-bit values, clamped.
//
// A stopwatch is a value {start ticks, last elapsed seconds}; start ticks 0
// means stopped. Everything runs on the main update thread.
#include <cstdint>

#include "engine/weak_ref.h"

namespace engine {

class ScriptObject;
struct ScriptBindingTable;

inline constexpr uint32_t IntervalTimerClassHash = 0xf242955fu;
inline constexpr uint32_t StopwatchClassHash = 0x1b01294au;

// Members a timer invokes on its owner.
namespace timer_events {
inline constexpr uint32_t Started = 0xee93e080u;
inline constexpr uint32_t Stopped = 0x8d661a83u;
inline constexpr uint32_t Paused = 0x8c394ff4u;
inline constexpr uint32_t Resumed = 0xc5b32eb6u;
inline constexpr uint32_t Finished = 0x278f1e23u;
inline constexpr uint32_t Tick = 0x5a2f9472u;
}  // namespace timer_events

struct IntervalTimerNode;

struct IntervalTimerState {
  int32_t count = 1;
  WeakRef weakSelf;  // the owner script object: events are invoked on it
  int32_t interval = 1000;
  int32_t limit = -1;  // negative: no limit
  bool running = false;
  int64_t startTime = 0;
  int32_t fireCount = 0;
  int32_t generation = 0;
  bool paused = false;
  int64_t pauseStart = 0;
  int64_t pausedTotal = 0;
  IntervalTimerNode* node = nullptr;  // its live node of the active list

  // Null when memory runs out.
  static IntervalTimerState* Create();
  void AddRef();
  // Destroys the state when the count falls to 0 or below: its node is
  // marked dead first, so the tick never reaches it again.
  static void Release(IntervalTimerState* state);

  void Start();
  void Stop();
  void Pause();
  void Resume();
  // Running: clock - start - paused time (the current pause included),
  // at most the limit; stopped: fireCount x interval.
  int64_t ElapsedTime() const;
  // The same clamped to 32 bits for scripts.
  int32_t ElapsedTime32() const;
  // The setters refuse (false) an interval of 0 or less.
  bool SetInterval(int32_t value);
  // One timer's tick at the current clock.
  void Tick();
};

// The module clock (ms).
int64_t TimerClock();
void SetTimerClock(int64_t value);
// Per frame: advances the clock by the milliseconds since the previous run
// (at most 500; a clock that went backwards counts as 500), then ticks every
// live timer once and unlinks dead nodes.
void IntervalTimerTick();
// Store the millisecond time, then add the time since it to the clock.
void TimerClockMark();
void TimerClockCatchUp();
// Live nodes of the active list.
int32_t ActiveTimerCount();

// The interval timer's binding table: 8 methods, 2 int properties, then the
// 6 declared members whose handles the timer reads.
ScriptBindingTable* BuildIntervalTimerBindingTable();

// The stopwatch value in a script object's native part.
struct StopwatchValue {
  int64_t startTicks;
  float elapsedSeconds = 0.0f;

  // A new stopwatch runs.
  StopwatchValue();
  bool IsRunning() const { return startTicks != 0; }
  // Starts a stopped one; a running one keeps its first start.
  void Start();
  // Running: measures, stores the seconds and stops; stopped: the stored value.
  float Stop();
  // Running: measures and stores the seconds (keeps running); stopped: the
  // stored value.
  float GetElapsedSeconds();
};

}  // namespace engine
