/*
 * Defines the voice settings as named integer variables and hands them out as one set of
 * references, so a changed value is seen at the next read.
 */
#include "audio/voice/voice_settings.h"

namespace engine {

namespace {

IntVariable VoiceBitrate("voice.bitrate");
IntVariable VoiceQueueMs("voice.queueMs");
IntVariable VoicePrefillMs("voice.prefillMs");
IntVariable VoicePlayoutDelayMs("voice.playoutDelayMs");
IntVariable VoiceJitterWarnMs("voice.jitterWarnMs");
IntVariable VoiceHangoverMs("voice.hangoverMs");
IntVariable VoicePrerollMs("voice.prerollMs");
IntVariable VoiceCaptureFrames("voice.captureFrames");

const VoiceSettings kSettings{VoiceBitrate,      VoiceQueueMs,    VoicePrefillMs, VoicePlayoutDelayMs,
                              VoiceJitterWarnMs, VoiceHangoverMs, VoicePrerollMs, VoiceCaptureFrames};

}  // namespace

const VoiceSettings& GetVoiceSettings() { return kSettings; }

// With 20 ms frames, these values give each receive stream a play list of (60 + 2 * 40) / 20 = 7
// frames.
void ApplyVoiceRunDefaults() {
  VoiceBitrate.SetValue(8000);
  VoiceQueueMs.SetValue(60);
  VoicePrefillMs.SetValue(40);
  VoicePlayoutDelayMs.SetValue(40);
  VoiceJitterWarnMs.SetValue(200);
  VoiceHangoverMs.SetValue(200);
  VoicePrerollMs.SetValue(100);
  VoiceCaptureFrames.SetValue(1);
}

}  // namespace engine
