/*
 * Sends captured PCM two ways: the ring feeds whole 20 ms frames to an encoder that serves only to
 * find voiced ones, while pending_ keeps the raw audio for sending. Init sizes the frame buffer
 * and must come before Push; after a Push, TakeOutput hands over or trims by the state that Push
 * left.
 */
#include "audio/voice/voice_gate.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/voice/voice_settings.h"

namespace engine {

namespace {

constexpr uint32_t ByteWord = ElementWordOf<uint8_t>();

}  // namespace

VoiceActivityGate::VoiceActivityGate() {
  const VoiceSettings& s = GetVoiceSettings();
  // A new gate is not talking: its last voiced frame lies further back
  // than any hangover it is judged by.
  lastVoicedFrame_ = -(static_cast<int64_t>(s.captureFrames.Value()) + s.hangoverMs.Value() + s.prerollMs.Value()) / 20;
}

VoiceActivityGate::~VoiceActivityGate() {
  ReleaseEncoder();
  pending_.Free();
  frameBuffer_.Free();
}

bool VoiceActivityGate::Init(int32_t sampleRate, int32_t channels) {
  sampleRate_ = sampleRate;
  channels_ = channels;
  frameSamples_ = sampleRate / 50;
  // The settings file's preroll, bounded: the audio kept back while silent
  // grows up to it, and its size in bytes went past 32 bits.
  const int64_t ms = std::clamp<int64_t>(GetVoiceSettings().prerollMs.Value(), 0, MaxPrerollMs);
  prerollBytes_ = static_cast<int32_t>(static_cast<int64_t>(sampleRate / 1000) * ms * channels * 2);
  if (prerollBytes_ < 0) prerollBytes_ = 0;
  const bool ok = encoder_.Init(sampleRate, channels, true);
  frameBuffer_.Resize(channels * frameSamples_ * 2, ByteWord);
  return ok;
}

void VoiceActivityGate::ReleaseEncoder() { encoder_.ReleaseEncoder(); }

void VoiceActivityGate::Reset() { ring_.Reset(); }

bool VoiceActivityGate::Push(const uint8_t* data, int32_t size) {
  framesThisPush_ = 0;
  if (size < 0) return false;
  // A block that does not fit is left out of the voice detection but still joins the pending audio
  // below. Bytes short of a frame wait in the ring: 3000 bytes at 48,000 Hz mono give one frame of
  // 1920 and leave 1080.
  if (size <= ring_.FreeSpace()) ring_.Write(data, size);
  const int32_t frameBytes = frameBuffer_.count;
  while (frameBytes > 0 && ring_.UsedSpace() >= frameBytes) {
    auto* frame = static_cast<uint8_t*>(frameBuffer_.items);
    ring_.Read(frame, frameBytes);
    int32_t room = static_cast<int32_t>(sizeof(encoded_));
    const int32_t result = encoder_.Encode(frame, frameBytes, encoded_, &room);
    if (result < 0) return false;  // logged by the encoder
    if (IsVoicedSilkFrame(encoded_, static_cast<int32_t>(sizeof(encoded_)) - room)) lastVoicedFrame_ = framesEncoded_;
    ++framesThisPush_;
    ++framesEncoded_;
  }
  if (size > 0) pending_.AppendRange(EngineArray{const_cast<uint8_t*>(data), size, size}, 0, size, ByteWord);
  return true;
}

bool VoiceActivityGate::IsTalking() const {
  // With a hangover of 400 ms (20 frames) and one-frame pushes, a last voiced frame 100 keeps this
  // true through frame 119 (120 - 100 < 21) and ends it at frame 120 (121 - 100 = 21).
  return framesEncoded_ - lastVoicedFrame_ < framesThisPush_ + GetVoiceSettings().hangoverMs.Value() / 20;
}

void VoiceActivityGate::TakeOutput(EngineArray* out) {
  out->count = 0;
  if (IsTalking()) {
    // The caller's old storage, its count already 0, becomes the next pending buffer.
    std::swap(*out, pending_);
    return;
  }
  if (pending_.count > prerollBytes_) {
    auto* bytes = static_cast<uint8_t*>(pending_.items);
    // Keeps the newest bytes; the ranges may overlap, hence memmove.
    std::memmove(bytes, bytes + (pending_.count - prerollBytes_), static_cast<size_t>(prerollBytes_));
    pending_.count = prerollBytes_;
  }
}

}  // namespace engine
