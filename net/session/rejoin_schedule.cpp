/*
 * Decides when a client tries to join again: Lost or FirstJoinFailed starts the schedule, Due is
 * polled for the next attempt, and Failed restarts the wait once an attempt has ended.
 */
#include "net/session/rejoin_schedule.h"

namespace engine {

namespace session_settings {
FloatVariable RejoinSeconds("session.rejoinSeconds", 60.0f);
FloatVariable JoinSeconds("session.joinSeconds", 10.0f);
}  // namespace session_settings

bool RejoinSchedule::Lost(int64_t nowMs) { return Start(nowMs, nowMs, session_settings::RejoinSeconds.Value()); }

bool RejoinSchedule::FirstJoinFailed(int64_t firstMs, int64_t nowMs) {
  return Start(firstMs, nowMs, session_settings::JoinSeconds.Value());
}

bool RejoinSchedule::Start(int64_t sinceMs, int64_t nowMs, float seconds) {
  active_ = seconds > 0.0f;
  if (!active_) return false;
  limitMs_ = static_cast<int64_t>(static_cast<double>(seconds) * 1000.0);
  lostMs_ = sinceMs;
  delayMs_ = kFirstDelayMs;
  nextMs_ = nowMs + delayMs_;
  attempts_ = 0;
  // A first join that fails after 9.5 s would be retried at 10.5 s, past a 10 s limit, so nothing
  // is scheduled.
  if (nextMs_ - lostMs_ >= limitMs_) active_ = false;
  return active_;
}

bool RejoinSchedule::Due(int64_t nowMs, bool* gaveUp) {
  *gaveUp = false;
  if (!active_) return false;
  if (nowMs - lostMs_ >= limitMs_) {
    active_ = false;
    *gaveUp = true;
    return false;
  }
  if (nowMs < nextMs_) return false;
  ++attempts_;
  // The waits run 1000, 2000, 4000, 8000, then stay at 8000.
  delayMs_ = delayMs_ * 2 < kLongestDelayMs ? delayMs_ * 2 : kLongestDelayMs;
  nextMs_ = nowMs + delayMs_;
  return true;
}

bool RejoinSchedule::Failed(int64_t nowMs) {
  if (!active_) return false;
  nextMs_ = nowMs + delayMs_;
  if (nextMs_ - lostMs_ >= limitMs_) active_ = false;
  return active_;
}

}  // namespace engine
