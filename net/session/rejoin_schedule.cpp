#include "net/session/rejoin_schedule.h"

namespace engine {

namespace session_settings {
FloatVariable RejoinSeconds("session.rejoinSeconds", 60.0f);
}  // namespace session_settings

bool RejoinSchedule::Lost(int64_t nowMs) {
  const float seconds = session_settings::RejoinSeconds.Value();
  active_ = seconds > 0.0f;
  if (!active_) return false;
  limitMs_ = static_cast<int64_t>(static_cast<double>(seconds) * 1000.0);
  lostMs_ = nowMs;
  delayMs_ = kFirstDelayMs;
  nextMs_ = nowMs + delayMs_;
  attempts_ = 0;
  return true;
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
  delayMs_ = delayMs_ * 2 < kLongestDelayMs ? delayMs_ * 2 : kLongestDelayMs;
  nextMs_ = nowMs + delayMs_;
  return true;
}

}  // namespace engine
