#include "audio/voice/voice_jitter.h"

#include <mutex>

#include "audio/voice/voice_settings.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr TypedLogSite<int64_t, int64_t> kJitterCap(4, "voice",
                                                    "delay variation at its cap: delay {} after {}");
constexpr TypedLogSite<int64_t, int64_t> kJitterCapAgain(4, "voice",
                                                         "delay variation at its cap {} more times within {} ms");

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// The cap warnings of every stream: the first of a window is written, the
// others of the window counted, and the count is written as one line when
// the next cap after the window comes, or at FlushCapWarnings. Times are
// the packets' receive stamps (one tick clock in the process).
struct CapWarnings {
  std::mutex lock;
  bool open = false;
  int64_t windowStart = 0;
  int64_t held = 0;
};

CapWarnings& Warnings() {
  static CapWarnings warnings;
  return warnings;
}

void WarnAtCap(int64_t d, int64_t delay, int64_t time) {
  CapWarnings& w = Warnings();
  int64_t summary = 0;
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(w.lock);
    const int64_t age = time - w.windowStart;
    if (w.open && age >= 0 && age < VoiceJitterEstimator::CapWarningWindowMs) {
      ++w.held;
      return;
    }
    // A window that held some closes with their count, and this one is
    // the first counted of the next; after a quiet window it is written.
    summary = w.held;
    first = summary == 0;
    w.held = first ? 0 : 1;
    w.open = true;
    w.windowStart = time;
  }
  if (first) {
    kJitterCap.Log(d, delay);
  } else {
    kJitterCapAgain.Log(summary, VoiceJitterEstimator::CapWarningWindowMs);
  }
}

}  // namespace

void VoiceJitterEstimator::Reset(int64_t frame) {
  *this = VoiceJitterEstimator{};
  frameMs = frame;
}

void VoiceJitterEstimator::Update(int64_t sendTime, int64_t receiveTime) {
  const int64_t d = DelayOf(sendTime, receiveTime);
  const int64_t b = Abs(d - delay);
  variation += (b - variation) >> 4;
  const int64_t cap = GetVoiceSettings().jitterWarnMs.Value();
  if (variation >= cap) {
    WarnAtCap(d, delay, receiveTime);
    variation = cap;
  }
  int64_t c = target;
  if (b >= SpikeThresholdMs) {
    spiking = 1;
    spikeLevel = 0;
  } else if (spiking == 1) {
    spikeLevel = (Abs(d - previousDelay) + b) / 8 + spikeLevel / 2;
    if (spikeLevel < SettleLevel) spiking = 0;
  } else {
    const int64_t gap = receiveTime - lastReceiveTime;
    if (!(rejectedRun < RejectRunLimit && Abs(gap) <= QuietGapMs)) c = 3 * variation;
  }
  allowance = c;
  previousDelay = delay;
  target = c;
  delay = d;
  lastReceiveTime = receiveTime;
}

void VoiceJitterEstimator::FlushCapWarnings() {
  CapWarnings& w = Warnings();
  int64_t held = 0;
  {
    std::lock_guard<std::mutex> guard(w.lock);
    held = w.held;
    w.held = 0;
    w.open = false;
  }
  if (held > 0) kJitterCapAgain.Log(held, CapWarningWindowMs);
}

}  // namespace engine
