#include "audio/voice/voice_jitter.h"

#include "audio/voice/voice_settings.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr TypedLogSite<int64_t, int64_t> kJitterCap(4, "voice",
                                                    "delay variation at its cap: delay {} after {}");

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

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
    kJitterCap.Log(d, delay);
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

}  // namespace engine
