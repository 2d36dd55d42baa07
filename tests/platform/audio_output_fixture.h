#pragma once
// The sound tests' world: a temporary data folder with a few generated
// sounds, banks written into it, and an event system whose loopback output
// mixes on demand (no clock, no device).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/paths.h"
#include "platform/audio/audio_event_system.h"
#include "platform/audio/sound_file.h"
#include "tests/support/test_files.h"

namespace engine::platform::audiotest {

constexpr int32_t kRate = 48000;

inline std::vector<float> Tone(float hz, float seconds, int32_t rate = kRate) {
  std::vector<float> s(static_cast<size_t>(seconds * static_cast<float>(rate)));
  for (size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * std::sin(6.2831853f * hz * static_cast<float>(i) / rate);
  return s;
}

inline std::vector<float> Noise(float seconds) {
  std::vector<float> s(static_cast<size_t>(seconds * kRate));
  uint32_t x = 12345;
  for (float& v : s) {
    x = x * 1664525u + 1013904223u;
    v = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f);
  }
  return s;
}

class AudioOutputFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    savedData_ = GetPathSettings().dataFolder;
    GetPathSettings().dataFolder = folder_.Path();
    const std::vector<float> tone = Tone(1000.0f, 1.0f);
    ASSERT_TRUE(WriteWaveFile(folder_.Path("tone.wav"), tone.data(), static_cast<int64_t>(tone.size()), 1, kRate));
    const std::vector<float> noise = Noise(1.0f);
    ASSERT_TRUE(WriteWaveFile(folder_.Path("noise.wav"), noise.data(), static_cast<int64_t>(noise.size()), 1, kRate));
  }
  void TearDown() override {
    events.Shutdown();
    GetPathSettings().dataFolder = savedData_;
  }

  // Starts the system with the loopback output (records only when false).
  void StartLoopback(bool output = true, int32_t sources = 32) {
    AudioEventSystem::OutputOptions options;
    options.kind = output ? AudioEventSystem::OutputKind::Loopback : AudioEventSystem::OutputKind::None;
    options.sampleRate = kRate;
    options.sourceCount = sources;
    events.SetOutput(options);
    ASSERT_TRUE(events.Start());
    ASSERT_EQ(events.HasOutput(), output) << events.OutputError().CStr();
    // Facing +z with the up the audio module sends: +x is the right.
    events.SetListenerAttributes(0, Float3{}, Float3{}, Float3{0.0f, 0.0f, 1.0f}, Float3{0.0f, -1.0f, 0.0f});
  }

  void WriteBank(const std::string& name, const std::string& text) {
    ASSERT_TRUE(WriteWholeFile(folder_.Path(name + ".soundbank"), text.data(), text.size()));
  }
  void WriteFile(const std::string& name, const std::string& text) {
    ASSERT_TRUE(WriteWholeFile(folder_.Path(name), text.data(), text.size()));
  }
  // A bank of one event; `fields` are the event's members after its name.
  void OneEventBank(const std::string& bank, const std::string& event, const std::string& fields) {
    WriteBank(bank, "{\"events\": [{\"name\": \"" + event + "\", " + fields + "}]}");
  }

  AudioEventInstance* Play(const char* event, const Float3& at = Float3{}) {
    AudioStartRecord record;
    record.position = at;
    AudioEventInstance* e = events.CreateInstance(event, record);
    if (e != nullptr) {
      AudioSpinGuard spin(&e->spinLock);
      e->Set3DAttributes(at, Float3{0.0f, 0.0f, 1.0f}, Float3{});
    }
    events.AdvanceFrame(0.0f);  // Starting -> Valid: the source starts
    played_.push_back(e);
    return e;
  }
  void StopNow(AudioEventInstance* e) {
    {
      AudioSpinGuard spin(&e->spinLock);
      e->Stop(true);
    }
    events.AdvanceFrame(0.0f);
  }

  // `frames` stereo frames of the mix.
  std::vector<float> Mix(int32_t frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    EXPECT_EQ(events.RenderMix(out.data(), frames), frames);
    return out;
  }
  // RMS of one channel (0 left, 1 right; -1 both) past the first `skip`
  // frames (the gains' ramps).
  static double Rms(const std::vector<float>& mix, int32_t channel, size_t skip = 1024) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t f = skip; f < mix.size() / 2; ++f) {
      for (int32_t c = 0; c < 2; ++c) {
        if (channel >= 0 && c != channel) continue;
        const double v = mix[f * 2 + static_cast<size_t>(c)];
        sum += v * v;
        ++n;
      }
    }
    return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
  }
  static double Db(double ratio) { return 20.0 * std::log10(ratio); }

  void ReleasePlayed() {
    for (AudioEventInstance* e : played_) AudioEventInstance::Release(e);
    played_.clear();
  }
  ~AudioOutputFixture() override { ReleasePlayed(); }

  AudioEventSystem events;
  engine::testing::TempFolder folder_{"audio-output"};

 private:
  std::string savedData_;
  std::vector<AudioEventInstance*> played_;
};

}  // namespace engine::platform::audiotest
