#pragma once
// When a client loses its host it tries again: the first attempt 1 s after
// the loss, each next one twice as long after the last, at most 8 s apart,
// until `session.rejoinSeconds` (60 unless set; 0 or less: never) have
// passed since the loss. Times are milliseconds of the engine timer.
#include <cstdint>

#include "core/globals/config_variable.h"

namespace engine {

namespace session_settings {
extern FloatVariable RejoinSeconds;
}  // namespace session_settings

class RejoinSchedule {
 public:
  static constexpr int64_t kFirstDelayMs = 1000;
  static constexpr int64_t kLongestDelayMs = 8000;

  // The connection was lost at `nowMs`: false (nothing scheduled) when
  // rejoining is off.
  bool Lost(int64_t nowMs);
  bool Active() const { return active_; }
  // An attempt is due (and counted): true. Past the rejoin time the
  // schedule ends and `gaveUp` is set instead.
  bool Due(int64_t nowMs, bool* gaveUp);
  void Joined() { active_ = false; }
  void Stop() { active_ = false; }
  int32_t Attempts() const { return attempts_; }
  // Until the next attempt, and the rejoin time in all.
  int64_t NextDelayMs() const { return delayMs_; }
  int64_t LimitMs() const { return limitMs_; }
  int64_t SinceLossMs(int64_t nowMs) const { return nowMs - lostMs_; }

 private:
  bool active_ = false;
  int64_t lostMs_ = 0;
  int64_t nextMs_ = 0;
  int64_t delayMs_ = kFirstDelayMs;
  int64_t limitMs_ = 0;
  int32_t attempts_ = 0;
};

}  // namespace engine
