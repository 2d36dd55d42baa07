// Sound through the loopback output: what the mix holds as events play.
#include <complex>

#include <algorithm>

#include "tests/platform/audio_output_fixture.h"

namespace engine::platform::audiotest {
namespace {

using AudioOutputTest = AudioOutputFixture;

TEST_F(AudioOutputTest, LoudnessFallsWithDistanceAsTheRolloffSays) {
  struct Case {
    const char* rolloff;
    float factor;
    float maxDistance;
    float distance;
    double expectedDb;  // at `distance` against 1 m
  };
  const Case cases[] = {
      {"inverse", 1.0f, 20.0f, 20.0f, -26.02},   // 1 / (1 + (d - 1))
      {"inverse", 2.0f, 10.0f, 10.0f, -25.58},   // 1 / (1 + 2 (d - 1))
      {"exponent", 2.0f, 10.0f, 10.0f, -40.0},   // d ^ -2
      {"linear", 1.0f, 21.0f, 11.0f, -6.02},     // 1 - (d - 1) / 20
      {"inverse", 1.0f, 20.0f, 40.0f, -26.02},   // clamped at the maximum
  };
  StartLoopback();
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rolloff + std::string(" ") + std::to_string(c.distance));
    const std::string name = "bank" + std::to_string(index++);
    OneEventBank(name, "hum",
                 "\"sounds\": [\"tone.wav\"], \"loop\": true, \"minDistance\": 1, \"maxDistance\": " +
                     std::to_string(c.maxDistance) + ", \"rolloff\": \"" + c.rolloff +
                     "\", \"rolloffFactor\": " + std::to_string(c.factor));
    EngineString error;
    ASSERT_TRUE(events.LoadBank(name, &error)) << error.CStr();
    AudioEventInstance* near = Play("hum", Float3{0.0f, 0.0f, 1.0f});
    const double nearRms = Rms(Mix(9600), -1);
    StopNow(near);
    AudioEventInstance* far = Play("hum", Float3{0.0f, 0.0f, c.distance});
    const double farRms = Rms(Mix(9600), -1);
    StopNow(far);
    ASSERT_GT(nearRms, 0.01);
    EXPECT_NEAR(Db(farRms / nearRms), c.expectedDb, 1.0);
    ASSERT_TRUE(events.UnloadBank(name));
  }
}

TEST_F(AudioOutputTest, PanningFollowsTheSourcesSideAsTheListenerFaces) {
  OneEventBank("pan", "hum", "\"sounds\": [\"tone.wav\"], \"loop\": true, \"maxDistance\": 50");
  StartLoopback();
  ASSERT_TRUE(events.LoadBank("pan", nullptr));
  struct Case {
    float facing;  // the listener's forward along z
    float side;    // the source's x
    int32_t louder;
  };
  const Case cases[] = {{1.0f, 3.0f, 1}, {1.0f, -3.0f, 0}, {-1.0f, 3.0f, 0}, {-1.0f, -3.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.facing) + " " + std::to_string(c.side));
    events.SetListenerAttributes(0, Float3{}, Float3{}, Float3{0.0f, 0.0f, c.facing}, Float3{0.0f, -1.0f, 0.0f});
    AudioEventInstance* e = Play("hum", Float3{c.side, 0.0f, 0.0f});
    const std::vector<float> mix = Mix(4800);
    EXPECT_GT(Db(Rms(mix, c.louder) / Rms(mix, 1 - c.louder)), 6.0);
    StopNow(e);
  }
}

TEST_F(AudioOutputTest, StopsPausesAndEndsAsAsked) {
  OneEventBank("life", "hum", "\"sounds\": [\"tone.wav\"], \"loop\": true, \"positional\": false");
  WriteBank("shots", "{\"events\": [{\"name\": \"blip\", \"sounds\": [\"tone.wav\"], \"positional\": false}]}");
  StartLoopback();
  ASSERT_TRUE(events.LoadBank("life", nullptr));
  ASSERT_TRUE(events.LoadBank("shots", nullptr));

  AudioEventInstance* loop = Play("hum");
  EXPECT_GT(Rms(Mix(4800), -1), 0.1);
  {
    AudioSpinGuard spin(&loop->spinLock);
    loop->SetPaused(true);
  }
  EXPECT_LT(Rms(Mix(4800), -1), 1e-4);  // a paused event writes silence
  {
    AudioSpinGuard spin(&loop->spinLock);
    loop->SetPaused(false);
  }
  Mix(48000 * 3);  // a loop outlasts its sound
  EXPECT_GT(Rms(Mix(4800), -1), 0.1);
  {
    AudioSpinGuard spin(&loop->spinLock);
    loop->Stop(false);
  }
  events.AdvanceFrame(0.0f);
  EXPECT_NE(loop->state & AudioInstanceFinished, 0u);
  EXPECT_LT(Rms(Mix(4800), -1), 1e-4);
  EXPECT_EQ(events.SourcesPlaying(), 0);

  // A one-shot ends with its sound (one second of tone).
  AudioEventInstance* shot = Play("blip");
  events.AdvanceFrame(0.5f);
  EXPECT_EQ(shot->state & AudioInstanceFinished, 0u);
  events.AdvanceFrame(0.6f);
  EXPECT_NE(shot->state & AudioInstanceFinished, 0u);
  events.AdvanceFrame(0.0f);
  EXPECT_EQ(events.LiveInstanceCount(), 0);
  EXPECT_EQ(events.SourcesPlayed(), 2);
}

// Energy of the mix's left channel between two frequencies (a plain DFT of
// Hann-windowed blocks).
double BandEnergy(const std::vector<float>& mix, double low, double high) {
  constexpr int32_t kBlock = 1024;
  double energy = 0.0;
  for (size_t start = 1024; start + kBlock <= mix.size() / 2; start += kBlock) {
    for (int32_t bin = static_cast<int32_t>(low * kBlock / kRate); bin <= high * kBlock / kRate; ++bin) {
      std::complex<double> sum;
      for (int32_t i = 0; i < kBlock; ++i) {
        const double window = 0.5 - 0.5 * std::cos(6.283185307 * i / kBlock);
        sum += std::polar(window * mix[(start + static_cast<size_t>(i)) * 2], -6.283185307 * bin * i / kBlock);
      }
      energy += std::norm(sum);
    }
  }
  return energy;
}

TEST_F(AudioOutputTest, OcclusionCutsTheHighFrequenciesByTheLowPassItAsks) {
  OneEventBank("walls", "noise",
               "\"sounds\": [\"noise.wav\"], \"loop\": true, \"positional\": false, \"parameters\": "
               "[{\"name\": \"occlusion\", \"drives\": \"lowpass\", \"from\": [0, 1], \"to\": [0.1, 1]}]");
  StartLoopback();
  ASSERT_TRUE(events.LoadBank("walls", nullptr));
  AudioEventInstance* e = Play("noise");
  auto measure = [&](float occlusion) {
    {
      AudioSpinGuard spin(&e->spinLock);
      e->SetParameterByName("occlusion", occlusion);
    }
    const std::vector<float> mix = Mix(9216);
    return std::pair<double, double>(BandEnergy(mix, 100.0, 1000.0), BandEnergy(mix, 10000.0, 20000.0));
  };
  const auto clear = measure(1.0f);
  const auto half = measure(0.5f);   // 0.55 asked
  const auto walled = measure(0.0f);  // 0.1 asked
  // Power falls as the square of the gain asked above the cut; the low
  // band keeps its level.
  EXPECT_NEAR(10.0 * std::log10(walled.second / clear.second), Db(0.1), 1.5);
  EXPECT_NEAR(10.0 * std::log10(half.second / clear.second), Db(0.55), 1.0);
  EXPECT_NEAR(10.0 * std::log10(walled.first / clear.first), 0.0, 1.0);
}

TEST_F(AudioOutputTest, TheEleventhInstanceStealsOrIsRefusedAsTheBankSays) {
  WriteBank("limits",
            "{\"events\": ["
            "{\"name\": \"capped\", \"sounds\": [\"tone.wav\"], \"loop\": true, \"maxInstances\": 10},"
            "{\"name\": \"stolen\", \"sounds\": [\"tone.wav\"], \"loop\": true, \"maxInstances\": 10, "
            "\"stealing\": true}]}");
  StartLoopback();
  ASSERT_TRUE(events.LoadBank("limits", nullptr));
  std::vector<AudioEventInstance*> capped;
  std::vector<AudioEventInstance*> stolen;
  for (int i = 0; i < 10; ++i) {
    capped.push_back(Play("capped"));
    stolen.push_back(Play("stolen"));
  }
  EXPECT_EQ(events.SourcesPlaying(), 20);
  EXPECT_EQ(Play("capped"), nullptr);
  AudioEventInstance* eleventh = Play("stolen");
  ASSERT_NE(eleventh, nullptr);
  EXPECT_NE(stolen[0]->state & AudioInstanceFinished, 0u);  // the oldest gave way
  EXPECT_EQ(eleventh->state & AudioInstanceFinished, 0u);
  EXPECT_EQ(events.LiveInstanceCount("stolen"), 10);
  EXPECT_EQ(events.LiveInstanceCount("capped"), 10);
  EXPECT_EQ(events.SourcesPlaying(), 20);
  EXPECT_EQ(events.SourcesPlayed(), 21);
}

TEST_F(AudioOutputTest, BusesMasterAndTheSourcePoolSetWhatIsHeard) {
  WriteBank("mix",
            "{\"events\": [{\"name\": \"hum\", \"sounds\": [\"tone.wav\"], \"loop\": true, \"positional\": false, "
            "\"bus\": \"sfx\"}, {\"name\": \"thief\", \"sounds\": [\"tone.wav\"], \"stealing\": true}]}");
  StartLoopback(true, 2);
  ASSERT_TRUE(events.LoadBank("mix", nullptr));
  AudioEventInstance* first = Play("hum");
  const double full = Rms(Mix(4800), -1);
  events.SetBusVolume("sfx", 0.5f);
  EXPECT_NEAR(Db(Rms(Mix(4800), -1) / full), Db(0.5), 0.5);
  events.SetMasterVolume(0.5f);
  EXPECT_NEAR(Db(Rms(Mix(4800), -1) / full), Db(0.25), 0.5);
  // Two sources: the third instance plays silent, and says so; an
  // instance of a stealing event takes the source that played longest.
  AudioEventInstance* second = Play("hum");
  AudioEventInstance* third = Play("hum");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(events.SourcesPlaying(), 2);
  EXPECT_EQ(events.SourcesMissed(), 1);
  AudioEventInstance* thief = Play("thief");
  EXPECT_EQ(events.SourcesPlaying(), 2);
  EXPECT_NE(first->state & AudioInstanceFinished, 0u);
  EXPECT_EQ(second->state & AudioInstanceFinished, 0u);
  EXPECT_EQ(thief->state & AudioInstanceFinished, 0u);
  EXPECT_EQ(events.SourcesPlayed(), 3);
}

TEST_F(AudioOutputTest, LongSoundsStreamAndVoiceStreamsPlayThroughTheSameMix) {
  OneEventBank("long", "hum", "\"sounds\": [\"tone.wav\"], \"positional\": false, \"stream\": true");
  StartLoopback();
  ASSERT_TRUE(events.LoadBank("long", nullptr));
  AudioEventInstance* e = Play("hum");
  for (int i = 0; i < 9; ++i) EXPECT_GT(Rms(Mix(4800), -1, 0), 0.1) << i;  // 0.9 s of a 1 s sound
  Mix(9600);
  events.AdvanceFrame(0.0f);
  EXPECT_NE(e->state & AudioInstanceFinished, 0u);
  EXPECT_LT(Rms(Mix(4800), -1), 1e-4);

  const int32_t group = events.OpenVoiceGroup("voice");
  const int32_t stream = events.OpenVoiceStream(group);
  std::vector<int16_t> pcm(960);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i % 48 < 24 ? 8000 : -8000);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(events.WriteStream(stream, pcm.data(), 1920));
  events.AdvanceVoice(0.1f);
  EXPECT_GT(Rms(Mix(4800), -1, 0), 0.05);
  events.CloseVoiceStream(stream);
}

// The loopback mix depends on nothing but what was asked: two systems that
// play the same give the same samples.
TEST_F(AudioOutputTest, TheMixIsTheSameEveryTime) {
  OneEventBank("same", "noise", "\"sounds\": [\"noise.wav\"], \"loop\": true, \"maxDistance\": 30");
  auto run = [&](AudioEventSystem& system) {
    AudioEventSystem::OutputOptions options;
    options.kind = AudioEventSystem::OutputKind::Loopback;
    system.SetOutput(options);
    system.Start();
    EXPECT_TRUE(system.LoadBank("same", nullptr));
    AudioEventInstance* e = system.CreateInstance("noise", AudioStartRecord{});
    {
      AudioSpinGuard spin(&e->spinLock);
      e->Set3DAttributes(Float3{2.0f, 0.0f, 3.0f}, Float3{}, Float3{});
    }
    system.AdvanceFrame(0.0f);
    std::vector<float> mix(2 * 9600);
    system.RenderMix(mix.data(), 9600);
    AudioEventInstance::Release(e);
    system.Shutdown();
    return mix;
  };
  AudioEventSystem other;
  const std::vector<float> first = run(events);
  EXPECT_EQ(run(other), first);
  EXPECT_GT(Rms(first, -1), 0.01);
}

// Ten loud sounds in phase add up far past full scale; the mix and the mix
// file stay under it.
TEST_F(AudioOutputTest, TenLoudSoundsTogetherDoNotClip) {
  OneEventBank("loud", "tone", "\"sounds\": [\"tone.wav\"], \"loop\": true, \"maxInstances\": 10, \"positional\": false");
  StartLoopback();
  ASSERT_TRUE(events.LoadBank("loud", nullptr));
  const std::string path = folder_.Path("mix.wav");
  ASSERT_TRUE(events.StartMixFile(path, nullptr));
  for (int i = 0; i < 10; ++i) ASSERT_NE(Play("tone"), nullptr);
  events.AdvanceFrame(0.5f);
  const std::vector<float> mix = Mix(4800);
  ASSERT_TRUE(events.StopMixFile());
  float peak = 0.0f;
  for (float v : mix) peak = std::max(peak, std::fabs(v));
  EXPECT_LT(peak, 1.0f);
  EXPECT_GT(peak, 0.5f) << "loud, not silenced";
  std::vector<int16_t> written;
  SoundFileInfo info;
  ASSERT_TRUE(ReadWholeSound(path, 1 << 20, &written, &info, nullptr));
  EXPECT_EQ(info.frames, 24000);
  int full = 0;
  for (int16_t v : written) full += v >= 32767 || v <= -32767 ? 1 : 0;
  EXPECT_EQ(full, 0);
}

// A frame of 30 s writes 30 s of mix.
TEST_F(AudioOutputTest, ALongFrameMixesAllItsTime) {
  OneEventBank("hum", "hum", "\"sounds\": [\"tone.wav\"], \"loop\": true, \"positional\": false");
  StartLoopback();
  ASSERT_TRUE(events.LoadBank("hum", nullptr));
  ASSERT_TRUE(events.StartMixFile(folder_.Path("long.wav"), nullptr));
  ASSERT_NE(Play("hum"), nullptr);
  events.AdvanceFrame(30.0f);
  EXPECT_EQ(events.MixFileFrames(), 30 * kRate);
  ASSERT_TRUE(events.StopMixFile());
}

// A 192 kHz sound streamed at pitch 8 takes 32 of its frames for each of
// the mix's: the queue never runs dry, and the sound lasts what it should.
TEST_F(AudioOutputTest, AFastStreamPlaysWithoutAGap) {
  constexpr int32_t fileRate = 192000;
  std::vector<float> tone(static_cast<size_t>(fileRate) * 2);  // 2 s
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(6.2831853f * 125.0f * static_cast<float>(i) / fileRate);
  ASSERT_TRUE(WriteWaveFile(folder_.Path("fast.wav"), tone.data(), static_cast<int64_t>(tone.size()), 1, fileRate));
  OneEventBank("fast", "fast", "\"sounds\": [\"fast.wav\"], \"pitch\": 8, \"stream\": true, \"positional\": false");
  // At lower output rates each output frame takes more of the file's.
  for (const int32_t rate : {48000, 44100, 32000}) {
    SCOPED_TRACE(rate);
    AudioEventSystem system;
    AudioEventSystem::OutputOptions options;
    options.kind = AudioEventSystem::OutputKind::Loopback;
    options.sampleRate = rate;
    system.SetOutput(options);
    ASSERT_TRUE(system.Start());
    ASSERT_TRUE(system.LoadBank("fast", nullptr));
    AudioEventInstance* e = system.CreateInstance("fast", AudioStartRecord{});
    ASSERT_NE(e, nullptr);
    system.AdvanceFrame(0.0f);
    std::vector<float> mix(static_cast<size_t>(rate));  // half a second: the tone lasts a quarter
    system.RenderMix(mix.data(), rate / 2);
    AudioEventInstance::Release(e);
    system.Shutdown();
    size_t longestQuiet = 0, quiet = 0, lastSound = 0;
    for (size_t f = 64; f < mix.size() / 2; ++f) {
      if (std::fabs(mix[2 * f]) < 0.01f) {
        ++quiet;
      } else {
        lastSound = f;
        if (f < static_cast<size_t>(rate / 4) - 64) longestQuiet = std::max(longestQuiet, quiet);
        quiet = 0;
      }
    }
    EXPECT_LE(longestQuiet, 3u) << "a gap in the tone";
    EXPECT_NEAR(static_cast<double>(lastSound), rate / 4.0, 64.0) << "the tone's length";
  }
}

// "stream" is the event's own: another event of the same file plays it
// whole (from memory, still there when the file is gone).
TEST_F(AudioOutputTest, StreamingIsTheEventsNotTheFiles) {
  const std::vector<float> tone = Tone(1000.0f, 1.0f);
  ASSERT_TRUE(WriteWaveFile(folder_.Path("shared.wav"), tone.data(), static_cast<int64_t>(tone.size()), 1, kRate));
  WriteBank("two", "{\"events\": [{\"name\": \"streamed\", \"sounds\": [\"shared.wav\"], \"stream\": true, "
                   "\"positional\": false}, {\"name\": \"whole\", \"sounds\": [\"shared.wav\"], \"positional\": false}]}");
  StartLoopback();
  ASSERT_TRUE(events.LoadBank("two", nullptr));
  ASSERT_TRUE(RemoveFile(folder_.Path("shared.wav")));
  AudioEventInstance* whole = Play("whole");
  EXPECT_GT(Rms(Mix(4800), -1), 0.1) << "played from memory";
  StopNow(whole);
  Mix(4800);
  Play("streamed");
  EXPECT_LT(Rms(Mix(4800), -1), 1e-4) << "read from the file, which is gone";
}

// A voice stream fed slower or faster than it plays runs dry or refuses a
// piece: where its pieces meet the mix steps no further than the tone does.
TEST_F(AudioOutputTest, AStreamThatRunsDryOrOverflowsJoinsWithoutAStep) {
  StartLoopback();
  struct Row {
    const char* label;
    int32_t written;  // samples per step; each step mixes 1/30 s (1,600)
    float extra;      // seconds the streams are advanced beyond the mix each step
  };
  const Row rows[] = {{"runs dry", 960, 0.0f}, {"overflows", 2400, 0.0f}, {"played ahead of the mix", 2560, 0.02f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const int32_t stream = events.OpenVoiceStream(events.OpenVoiceGroup("voice"));
    ASSERT_GE(stream, 0);
    constexpr double hz = 310.0, amplitude = 8000.0;  // pieces end on any phase
    std::vector<int16_t> piece(static_cast<size_t>(row.written));
    std::vector<float> mix;
    int64_t t = 0;
    int refused = 0;
    for (int step = 0; step < 240; ++step) {
      for (int16_t& v : piece) v = static_cast<int16_t>(amplitude * std::sin(6.283185307 * hz * static_cast<double>(t++) / kRate));
      refused += events.WriteStream(stream, piece.data(), row.written * 2) ? 0 : 1;
      events.AdvanceVoice(1.0f / 30.0f);
      if (row.extra > 0.0f) events.AdvanceVoice(row.extra);
      const std::vector<float> out = Mix(1600);
      mix.insert(mix.end(), out.begin(), out.end());
    }
    events.CloseVoiceStream(stream);
    if (row.written > 1600) {
      EXPECT_GT(refused, 0);
    }
    float peak = 0.0f;
    for (float v : mix) peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.1f);
    // The tone's own largest step at the level it is heard.
    const float own = static_cast<float>(6.283185307 * hz / kRate) * peak;
    int steps = 0;
    for (size_t f = 1; f < mix.size() / 2; ++f) steps += std::fabs(mix[2 * f] - mix[2 * f - 2]) > 2.0f * own ? 1 : 0;
    EXPECT_EQ(steps, 0);
  }
}

}  // namespace
}  // namespace engine::platform::audiotest
