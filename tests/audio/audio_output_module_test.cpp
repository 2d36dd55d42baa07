// The audio module's output: the device, banks and mix file its settings
// name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/audio_module.h"
#include "audio/audio_settings.h"
#include "audio/audio_system.h"
#include "audio/sound_instance.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "platform/os/window.h"
#include "engine/files.h"
#include "engine/log_capture.h"
#include "engine/paths.h"
#include "platform/audio/audio_event_system.h"
#include "platform/audio/sound_file.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

double MixRms(platform::AudioEventSystem& events) {
  std::vector<float> mix(2 * 4800);
  EXPECT_EQ(events.RenderMix(mix.data(), 4800), 4800);
  double sum = 0.0;
  for (size_t i = 2048; i < mix.size(); ++i) sum += static_cast<double>(mix[i]) * mix[i];
  return std::sqrt(sum / static_cast<double>(mix.size() - 2048));
}

// tone.wav in the folder: a 500 Hz tone of `frames` at 48 kHz.
bool WriteTone(const engine::testing::TempFolder& folder, size_t frames) {
  std::vector<float> tone(frames);
  for (size_t i = 0; i < frames; ++i) tone[i] = 0.5f * std::sin(6.2831853f * 500.0f * static_cast<float>(i) / 48000.0f);
  return platform::WriteWaveFile(folder.Path("tone.wav"), tone.data(), static_cast<int64_t>(frames), 1, 48000);
}

// A folder with a looping, non-positional tone event "t/hum" in the bank
// "hums", and the audio settings naming it with the loopback output; the
// settings and the data folder are put back at the end.
struct HumBank {
  engine::testing::TempFolder folder{"audio-hums"};
  const std::string savedData = GetPathSettings().dataFolder;
  const bool savedEnabled = GetAudioSettings().enabled.Value();

  bool Write(size_t frames) {
    const std::string bank =
        R"({"events": [{"name": "t/hum", "sounds": ["tone.wav"], "loop": true, "positional": false}]})";
    if (!folder.Ok() || !WriteTone(folder, frames) ||
        !WriteWholeFile(folder.Path("hums.soundbank"), bank.data(), bank.size()))
      return false;
    const AudioSettings& settings = GetAudioSettings();
    GetPathSettings().dataFolder = folder.Path();
    settings.enabled.SetValue(true);
    settings.device.SetValue("loopback");
    settings.banks.Clear();
    return true;
  }
  ~HumBank() {
    const AudioSettings& settings = GetAudioSettings();
    settings.banks.Clear();
    settings.mixFile.SetValue("");
    settings.device.SetValue("");
    settings.enabled.SetValue(savedEnabled);
    GetPathSettings().dataFolder = savedData;
  }
};

using SoundOutputTest = audiotest::AudioFixture;

// A sound instance as the audio module plays it: its followed entity's
// position and its parameters reach the mix.
TEST_F(SoundOutputTest, AFollowedSoundsDistanceAndParametersReachTheMix) {
  engine::testing::TempFolder folder("sound-output");
  ASSERT_TRUE(folder.Ok());
  ASSERT_TRUE(WriteTone(folder, 48000));
  const std::string bank =
      R"({"events": [{"name": "t/far", "sounds": ["tone.wav"], "loop": true, "maxDistance": 50,)"
      R"( "parameters": [{"name": "level", "drives": "volume"}]}]})";
  ASSERT_TRUE(WriteWholeFile(folder.Path("far.soundbank"), bank.data(), bank.size()));
  const std::string savedData = GetPathSettings().dataFolder;
  GetPathSettings().dataFolder = folder.Path();
  events.Shutdown();
  platform::AudioEventSystem::OutputOptions output;
  output.kind = platform::AudioEventSystem::OutputKind::Loopback;
  events.SetOutput(output);
  events.Start();
  EngineString error;
  const bool loaded = events.LoadBank("far", &error);
  GetPathSettings().dataFolder = savedData;
  ASSERT_TRUE(loaded) << error.CStr();
  events.SetListenerAttributes(0, Float3{}, Float3{}, Float3{0.0f, 0.0f, 1.0f}, Float3{0.0f, -1.0f, 0.0f});

  SoundInstance* sound = NewSound("t/far");
  Entity* entity = Follow(sound, {0.0f, 0.0f, 2.0f});
  sound->Play();
  Advance();
  sound->Update(0.0f);
  const double near = MixRms(events);
  entity->SetWorldMatrix(Matrix4::Translation({0.0f, 0.0f, 8.0f}));
  sound->Update(0.0f);
  const double far = MixRms(events);
  EXPECT_NEAR(20.0 * std::log10(far / near), 20.0 * std::log10(2.0 / 8.0), 1.0);  // inverse distance
  sound->SetParameter(InternedString::FromCString("level"), 0.5f, 0.0f);
  sound->Update(0.0f);
  EXPECT_NEAR(20.0 * std::log10(MixRms(events) / far), 20.0 * std::log10(0.5), 1.0);
  sound->Stop(true);
}

TEST(AudioOutputModuleTest, TheSettingsOutputPlaysTheBanksAndTheMixFileHoldsWhatPlayed) {
  HumBank hums;
  ASSERT_TRUE(hums.Write(4800));
  const AudioSettings& settings = GetAudioSettings();
  const std::string mixPath = hums.folder.Path("run/mix.wav");  // the folder is made
  settings.mixFile.SetValue(mixPath);
  settings.banks.Add("missing");  // refused and logged; the next still loads
  settings.banks.Add("hums");
  platform::AudioEventSystem* oldEvents = platform::SetAudioEventSystem(nullptr);

  ASSERT_TRUE(AudioModule::Init(nullptr));
  platform::AudioEventSystem* events = platform::GetAudioEventSystem();
  ASSERT_NE(events, nullptr);
  EXPECT_TRUE(events->IsLoopback());
  EXPECT_TRUE(events->IsBankLoaded("hums"));
  EXPECT_FALSE(events->IsBankLoaded("missing"));
  platform::AudioEventInstance* hum = events->CreateInstance("t/hum", platform::AudioStartRecord{});
  ASSERT_NE(hum, nullptr);
  for (int i = 0; i < 5; ++i) events->AdvanceFrame(0.1f);
  EXPECT_EQ(events->SourcesPlayed(), 1);
  platform::AudioEventInstance::Release(hum);
  AudioModule::Shutdown(nullptr);
  platform::SetAudioEventSystem(oldEvents);

  std::vector<int16_t> mix;
  platform::SoundFileInfo info;
  EngineString error;
  ASSERT_TRUE(platform::ReadWholeSound(mixPath, 1 << 20, &mix, &info, &error)) << error.CStr();
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.frames, 24000);  // five frames of 0.1 s
  double sum = 0.0;
  for (size_t i = 4800; i < mix.size(); ++i) sum += static_cast<double>(mix[i]) * mix[i];
  EXPECT_GT(std::sqrt(sum / static_cast<double>(mix.size() - 4800)) / 32767.0, 0.1);
}

// The module's start names the event system and the output it is about to
// open: the loopback of the settings, or none when audio is switched off.
TEST(AudioOutputModuleTest, TheStartLogsTheRuntimeAndTheOutputItOpens) {
  HumBank hums;
  ASSERT_TRUE(hums.Write(480));
  platform::AudioEventSystem* oldEvents = platform::SetAudioEventSystem(nullptr);
  struct Case {
    bool enabled;
    const char* output;
  };
  for (const Case& c : {Case{true, "output: loopback, 48000 Hz"}, Case{false, "output: none"}}) {
    GetAudioSettings().enabled.SetValue(c.enabled);
    LogCapture log;
    ASSERT_TRUE(AudioModule::Init(nullptr));
    int records = 0;
    for (const LogEntry& entry : log.Entries()) {
      if (entry.category != "audio" || entry.text.find("audio runtime: ") == std::string::npos) continue;
      ++records;
      EXPECT_EQ(entry.level, 3u);
      EXPECT_NE(entry.text.find(platform::GetAudioEventSystem()->DescriptionText()), std::string::npos) << entry.text;
      EXPECT_NE(entry.text.find(c.output), std::string::npos) << entry.text;
    }
    EXPECT_EQ(records, 1) << c.output;
    AudioModule::Shutdown(nullptr);
  }
  platform::SetAudioEventSystem(oldEvents);
}

void NoFrameGraph() {}

// The module as the program runs it, with the settings' loopback output: a
// sound no script object owns goes quiet while the window is in the
// background and while the game is paused, and plays again after.
TEST(AudioOutputModuleTest, FocusLossAndTheGamesPauseSilenceTheMixUntilTheyEnd) {
  HumBank hums;
  ASSERT_TRUE(hums.Write(48000));
  GetAudioSettings().banks.Add("hums");
  platform::AudioEventSystem* oldEvents = platform::SetAudioEventSystem(nullptr);
  ASSERT_TRUE(AudioModule::Init(nullptr));
  platform::AudioEventSystem* events = platform::GetAudioEventSystem();
  AudioSystem* system = GetAudioSystem();
  ASSERT_NE(system, nullptr);
  // The start holds every sound until the delayed resume.
  for (int i = 0; i <= AudioSystem::ResumeDelayFrames && system->IsPaused(); ++i) RunAudioFrame();
  ASSERT_FALSE(system->IsPaused());

  SoundInstance* hum = SoundInstance::Create();
  hum->SetEventName(InternedString::FromCString("t/hum"));
  hum->Play();
  system->AddUnowned(hum);
  RunAudioFrame();
  const double playing = MixRms(*events);
  EXPECT_GT(playing, 0.1);

  platform::Window window("audio pause");
  window.PostMessage(platform::WindowMessage::ActivateApp, 0, 0);  // no change of state
  window.DispatchMessages();
  EXPECT_GT(MixRms(*events), 0.1);
  window.PostMessage(platform::WindowMessage::ActivateApp, 0, 1);
  window.DispatchMessages();
  EXPECT_LT(MixRms(*events), 1e-4);
  window.PostMessage(platform::WindowMessage::ActivateApp, 1, 1);
  window.DispatchMessages();
  EXPECT_NEAR(MixRms(*events), playing, 0.05);

  // The game's pause, as the frame tick enters and leaves it.
  SetFrameGraphEntry(&NoFrameGraph);
  SetFixedFrameTime(0.01f);
  const float savedRate = MaxFrameRate.Value();
  const float savedBackgroundRate = BackgroundMaxFrameRate.Value();
  MaxFrameRate.SetValue(0.0f);  // the pacing never waits on the clock here
  BackgroundMaxFrameRate.SetValue(0.0f);
  RequestFrameModeFlags(FrameModePaused);
  ApplyRequestedFrameModeFlags();
  TickFrame();
  EXPECT_TRUE(system->IsPaused());
  EXPECT_LT(MixRms(*events), 1e-4);
  ClearFrameModeFlagsNow(FrameModePaused);
  TickFrame();
  // Leaving the pause arms the delayed resume: the sounds stay held a few
  // frames more.
  EXPECT_GE(system->ResumeCounter(), 0);
  EXPECT_TRUE(system->IsPaused());
  EXPECT_LT(MixRms(*events), 1e-4);
  int frames = 0;
  for (; system->IsPaused() && frames < 20; ++frames) RunAudioFrame();
  EXPECT_GT(frames, 1);
  EXPECT_LE(frames, AudioSystem::ResumeDelayFrames + 1);
  EXPECT_NEAR(MixRms(*events), playing, 0.05);
  TickFrame();
  MaxFrameRate.SetValue(savedRate);
  BackgroundMaxFrameRate.SetValue(savedBackgroundRate);
  SetFixedFrameTime(0.0f);
  SetFrameGraphEntry(nullptr);

  SoundInstance::Release(hum);
  AudioModule::Shutdown(nullptr);
  platform::SetAudioEventSystem(oldEvents);
}

}  // namespace
}  // namespace engine
