#pragma once
// VoiceActivityGate: in voice-activation mode, decides whether the player is
// talking. Captured PCM runs through a SILK-only encoder of its own, whose
// coded frames carry the voice activity flag; the talking state lasts a
// hangover after the last voiced frame. While silent only a pre-roll of the
// latest audio is kept, so the first syllable goes out with the speech.
// Runs under the owning chat's send lock.
#include <cstdint>

#include "audio/voice/voice_codec.h"
#include "audio/voice/voice_ring.h"
#include "engine/array.h"

namespace engine {

class VoiceActivityGate : public VoiceCounted {
 public:
  // The most audio, in ms, kept back while silent, whatever the setting.
  static constexpr int64_t MaxPrerollMs = 10000;
  VoiceActivityGate();
  ~VoiceActivityGate() override;

  virtual bool Init(int32_t sampleRate, int32_t channels);
  virtual void ReleaseEncoder();
  virtual void Reset();
  // Encodes every whole frame the ring then holds and keeps the block in
  // the pending audio. False on an encode error (logged; the block is then
  // not kept).
  virtual bool Push(const uint8_t* data, int32_t size);
  virtual bool IsTalking() const;
  // Talking: hands over all pending audio (pre-roll included). Silent:
  // trims the pending audio to the pre-roll and hands over nothing.
  virtual void TakeOutput(EngineArray* out);

  int64_t FramesEncoded() const { return framesEncoded_; }
  int64_t LastVoicedFrame() const { return lastVoicedFrame_; }
  int32_t PendingBytes() const { return pending_.count; }
  int32_t PrerollBytes() const { return prerollBytes_; }

 private:
  VoiceFrameEncoder encoder_;
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  int32_t frameSamples_ = 0;
  int32_t prerollBytes_ = 0;
  int64_t framesThisPush_ = 0;
  int64_t framesEncoded_ = 0;
  int64_t lastVoicedFrame_ = 0;
  VoiceRing16K ring_;
  EngineArray frameBuffer_;  // bytes
  uint8_t encoded_[16384];
  EngineArray pending_;  // bytes
};

}  // namespace engine
