#pragma once
// The voice tests' world: a started event system stand-in, the voice
// settings set to working values for the test and restored after, and a
// source of voiced PCM.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/voice/voice_packet.h"
#include "audio/voice/voice_settings.h"
#include "platform/audio/audio_event_system.h"
#include "script/bitstream/bit_stream.h"

namespace engine::voicetest {

// 20 ms frames of a voiced signal (tone with harmonics) or silence.
inline std::vector<uint8_t> Pcm(int frames, bool voiced, int64_t start = 0) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 960);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(start + static_cast<int64_t>(i)) / 48000.0;
    double v = 0.0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2.0 * 3.14159265358979 * 140.0 * h * t) / h;
    samples[i] = voiced ? static_cast<int16_t>(7000.0 * v) : 0;
  }
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// A writer and a reader over a test's buffer (`bits` 0: the whole buffer).
inline BitWriter Writer(std::vector<uint8_t>& bytes, uint8_t mode = 1, int32_t bits = 0) {
  BitWriter writer;
  writer.Init(mode);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, 0, bits);
  return writer;
}

inline BitReader Reader(const std::vector<uint8_t>& bytes, uint8_t mode = 1, int32_t bits = 0) {
  BitReader reader;
  reader.Init(mode);
  ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  reader.AttachBuffer(&view, 0, bits);
  return reader;
}

// A packet of `length` bytes (payload zeros).
inline std::vector<uint8_t> Packet(uint16_t length, uint32_t sequence) {
  std::vector<uint8_t> p(length, 0);
  VoicePacketHeader h;
  h.length = length;
  h.sequence = sequence;
  h.Write(p.data());
  return p;
}

class VoiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const VoiceSettings& s = GetVoiceSettings();
    saved_ = {s.bitrate.Value(),      s.queueMs.Value(),    s.prefillMs.Value(), s.playoutDelayMs.Value(),
              s.jitterWarnMs.Value(), s.hangoverMs.Value(), s.prerollMs.Value(), s.captureFrames.Value()};
    ApplyVoiceRunDefaults();
    oldEvents_ = platform::SetAudioEventSystem(&events);
    events.SetRecording(false);
    events.Start();
  }
  void TearDown() override {
    events.Shutdown();
    platform::SetAudioEventSystem(oldEvents_);
    const VoiceSettings& s = GetVoiceSettings();
    IntVariable* all[] = {&s.bitrate,      &s.queueMs,    &s.prefillMs, &s.playoutDelayMs,
                          &s.jitterWarnMs, &s.hangoverMs, &s.prerollMs, &s.captureFrames};
    for (size_t i = 0; i < 8; ++i) all[i]->SetValue(saved_[i]);
  }

  platform::AudioEventSystem events;

 private:
  std::vector<int32_t> saved_;
  platform::AudioEventSystem* oldEvents_ = nullptr;
};

}  // namespace engine::voicetest
