#pragma once
// The job system's timed loop: a list of callables run every 20 ms of engine
// time while the loop's owner keeps it active (a module that needs its step
// to go on at a steady pace whatever the frame rate switches it on and
// off). The frame tick drives it with the engine timer's milliseconds once
// per frame, right after the frame-begin callbacks: a frame runs the list at
// most once, when 20 ms or more have passed since the last run (the first
// frame after the loop was switched on runs it at once). Nothing sleeps; a
// test drives the loop by hand (Step) or through the engine timer
// (SetTimerSource).
//
// Main thread, like the other frame lists.
#include <cstdint>

#include "core/jobs/frame_scheduler.h"

namespace engine {

class TimedCallbackLoop {
 public:
  static constexpr uint32_t kPeriodMs = 20;

  TimedCallbackLoop() = default;
  TimedCallbackLoop(const TimedCallbackLoop&) = delete;
  TimedCallbackLoop& operator=(const TimedCallbackLoop&) = delete;

  FrameCallableList& Callbacks() { return callbacks_; }
  // Switching the loop on makes the next step run the list; switching it
  // off stops it before its next run.
  void SetActive(bool active);
  bool IsActive() const { return active_; }
  // Runs the list when active and due at `nowMs` (milliseconds that wrap
  // as an unsigned 32-bit number); true when it ran.
  bool Step(uint32_t nowMs);
  // Runs of the list since the program started.
  uint64_t RunCount() const { return runs_; }

 private:
  FrameCallableList callbacks_;
  uint32_t lastRunMs_ = 0;
  uint64_t runs_ = 0;
  bool active_ = false;
  bool ranSinceActive_ = false;
};

// The job system's one timed loop (the frame tick steps it).
TimedCallbackLoop& TimedLoop();
// Its callables: the list a module adds its 20 ms step to.
FrameCallableList& TimedLoopCallbacks();

}  // namespace engine
