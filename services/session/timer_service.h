#pragma once
// The session module's timer service: one-shot timers and per-tick callbacks
// on the frame time, ticked once per frame. One instance lives from the
// module's init to its shutdown; it is used from the frame thread only.
//
// A callback may add or remove timers and tickers: while a list is being run
// such changes wait in a queue and are applied, in the order they were asked
// for, when the run ends (ids are handed out at once), so the lists stay
// consistent under the loop that walks them.
#include <cstdint>

#include "engine/array.h"
#include "engine/callable.h"

namespace engine {

// A frame delta below this does not advance the service.
inline constexpr float TimerMinimumTick = 0.0001f;

struct TimerService {
  // The module's instance: Create makes it (logged) unless it exists, Destroy
  // frees it with every callback; both are safe to repeat.
  static bool Create();
  static void Destroy();
  static TimerService* Get();
  // Ticks the instance with the frame delta time when it exists (the
  // module's per-frame function).
  static void TickGlobal();

  // A one-shot timer `delaySeconds` from now; *id gets the new id. A NaN,
  // negative or infinite delay is refused (false, *id 0).
  bool AddTimer(int32_t* id, const Callable<void()>& callback, float delaySeconds);
  bool AddTicker(int32_t* id, const Callable<void()>& callback);
  // An unknown or already removed id changes nothing.
  void RemoveTimer(const int32_t& id);
  void RemoveTicker(const int32_t& id);
  // Advances by `delta` seconds (nothing below TimerMinimumTick): runs every
  // ticker in order, then every timer whose due time has been reached.
  void Tick(float delta);

  // Frees every entry and the queued changes.
  void Clear();

  EngineArray timers;   // TimerEntry, ascending due time
  EngineArray tickers;  // TimerEntry, order of addition
  EngineArray pending;  // changes asked for during a run
  float elapsed = 0.0f;
  int32_t lastId = 0;
  bool runningTimers = false;
  bool runningTickers = false;

 private:
  bool Running() const { return runningTimers || runningTickers; }
  bool Queue(int32_t kind, int32_t id, const Callable<void()>* callback, float start, float due);
  bool Apply(int32_t kind, int32_t id, const Callable<void()>* callback, float start, float due);
  void ApplyPending();
};

}  // namespace engine
