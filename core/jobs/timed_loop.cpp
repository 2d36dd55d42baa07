/*
 * Runs a callback list at most once per period while switched on, timed by the caller's clock.
 */
#include "core/jobs/timed_loop.h"

namespace engine {

void TimedCallbackLoop::SetActive(bool active) {
  // Only a change from off to on makes the next step due at once.
  if (active && !active_) ranSinceActive_ = false;
  active_ = active;
}

bool TimedCallbackLoop::Step(uint32_t nowMs) {
  if (!active_) return false;
  // Unsigned difference: the millisecond tick wraps.
  if (ranSinceActive_ && nowMs - lastRunMs_ < kPeriodMs) return false;
  ranSinceActive_ = true;
  lastRunMs_ = nowMs;
  ++runs_;
  callbacks_.Invoke();
  return true;
}

TimedCallbackLoop& TimedLoop() {
  static TimedCallbackLoop loop;
  return loop;
}

FrameCallableList& TimedLoopCallbacks() { return TimedLoop().Callbacks(); }

}  // namespace engine
