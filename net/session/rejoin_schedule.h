#pragma once
// When a client loses its host it tries again: the first attempt 1 s after
// the loss, each next one twice as long after the end of the last, at most
// 8 s apart, until `session.rejoinSeconds` (60 unless set; 0 or less:
// never) have passed since the loss. A first join that failed is tried
// again on the same schedule for `session.joinSeconds` (10 unless set): a
// newcomer with a wrong address or secret hears why soon. Times are
// milliseconds of the engine timer.
#include <cstdint>

#include "core/globals/config_variable.h"

namespace engine {

namespace session_settings {
extern FloatVariable RejoinSeconds;
extern FloatVariable JoinSeconds;
}  // namespace session_settings

class RejoinSchedule {
 public:
  static constexpr int64_t kFirstDelayMs = 1000;
  static constexpr int64_t kLongestDelayMs = 8000;

  // The connection was lost at `nowMs`: false (nothing scheduled) when
  // rejoining is off.
  bool Lost(int64_t nowMs);
  // A first join begun at `firstMs` failed at `nowMs`: it is tried again
  // until `session.joinSeconds` have passed since it began. False when
  // that leaves no time for another attempt.
  bool FirstJoinFailed(int64_t firstMs, int64_t nowMs);
  bool Active() const { return active_; }
  // An attempt is due (and counted): true. Past the rejoin time the
  // schedule ends and `gaveUp` is set instead.
  bool Due(int64_t nowMs, bool* gaveUp);
  // The attempt under way ended at `nowMs` without a join: the wait for
  // the next one starts now. False when the next would come after the
  // rejoin time (the schedule ends: nothing is left to try).
  bool Failed(int64_t nowMs);
  void Joined() { active_ = false; }
  void Stop() { active_ = false; }
  int32_t Attempts() const { return attempts_; }
  // Until the next attempt, and the rejoin time in all.
  int64_t NextDelayMs() const { return delayMs_; }
  int64_t LimitMs() const { return limitMs_; }
  int64_t SinceLossMs(int64_t nowMs) const { return nowMs - lostMs_; }
  // When the rejoin time is over: no attempt goes on past it.
  int64_t EndMs() const { return lostMs_ + limitMs_; }

 private:
  bool Start(int64_t sinceMs, int64_t nowMs, float seconds);

  bool active_ = false;
  int64_t lostMs_ = 0;
  int64_t nextMs_ = 0;
  int64_t delayMs_ = kFirstDelayMs;
  int64_t limitMs_ = 0;
  int32_t attempts_ = 0;
};

}  // namespace engine
