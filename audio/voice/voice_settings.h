#pragma once
// The voice chat's tuning values: integer settings, all 0 by default (with
// which nothing plays), read at each use.
#include "core/globals/config_variable.h"

namespace engine {

struct VoiceSettings {
  IntVariable& bitrate;         // bits per second of every frame encoder
  IntVariable& queueMs;         // play list length, rounded up to a frame
  IntVariable& prefillMs;       // silence written when playback starts, rounded up to a frame
  IntVariable& playoutDelayMs;  // fixed play-out delay, rounded down to a frame
  IntVariable& jitterWarnMs;    // cap of the smoothed delay variation
  IntVariable& hangoverMs;      // talking kept after the last voiced frame
  IntVariable& prerollMs;       // audio kept back while silent
  IntVariable& captureFrames;   // 20 ms frames captured per update
};

const VoiceSettings& GetVoiceSettings();

// The values the program runs with while no settings document is loaded:
// bitrate 8,000, queue 60, pre-fill 40, delay 40 ms, jitter cap 200 ms,
// hangover 200 ms, pre-roll 100 ms, one frame per capture.
void ApplyVoiceRunDefaults();

}  // namespace engine
