// Sound banks: what a bank defines, and the banks that are refused.
#include "platform/audio/sound_bank.h"

#include <sndfile.h>

#include <filesystem>

#include "engine/files.h"
#include "engine/log_capture.h"

#include "tests/platform/audio_output_fixture.h"

namespace engine::platform::audiotest {
namespace {

using AudioBankTest = AudioOutputFixture;

// Loads one bank with a one-shot and a looping event, and follows its definitions through load,
// play, unload and reload.
TEST_F(AudioBankTest, ABankDefinesItsEventsAndTheirParameters) {
  WriteBank("sample",
            "{\"events\": [{\"name\": \"demo/bell\", \"sounds\": [\"tone.wav\"], \"maxInstances\": 2, "
            "\"stealing\": true, \"pitch\": 2, \"parameters\": [{\"name\": \"distance\", \"drives\": \"volume\", "
            "\"from\": [0, 10], \"to\": [1, 0]}]}, "
            "{\"name\": \"demo/hum\", \"sounds\": [\"tone.wav\"], \"loop\": true}]}");
  StartLoopback(false);
  // A code definition of the same name gives way to the bank's and keeps
  // the parameters it sends.
  AudioEventDefinition code;
  code.name = "demo/bell";
  // Bit 1 alone. The bank's single parameter takes bit 0, so the merged mask below is 0x3.
  code.parameterMask = 0x2;
  events.DefineEvent(code);
  EngineString error;
  ASSERT_TRUE(events.LoadBank("sample", &error)) << error.CStr();
  events.DefineEvent(code);  // after the load too: the bank's event stays
  AudioEventInfo info;
  ASSERT_TRUE(events.GetEventDescription("demo/bell", &info));
  EXPECT_EQ(info.oneShot, 1);
  EXPECT_EQ(info.maxInstances, 2);
  EXPECT_EQ(info.stealing, 1);
  ASSERT_TRUE(events.GetEventDescription("demo/hum", &info));
  EXPECT_EQ(info.oneShot, 0);
  AudioEventInstance* bell = Play("demo/bell");
  ASSERT_NE(bell, nullptr);
  EXPECT_EQ(bell->parameterMask, 0x3u);  // distance from the bank, speed from the code
  // Without an output a one-shot lasts its sound: a second of tone at
  // twice the pitch.
  events.AdvanceFrame(0.45f);
  EXPECT_EQ(bell->state & AudioInstanceFinished, 0u);
  events.AdvanceFrame(0.1f);
  EXPECT_NE(bell->state & AudioInstanceFinished, 0u);
  ASSERT_EQ(events.BankNames().count, 1);

  ASSERT_TRUE(events.UnloadBank("sample"));
  EXPECT_FALSE(events.GetEventDescription("demo/hum", &info));
  EXPECT_EQ(events.BankNames().count, 0);
  ASSERT_TRUE(events.LoadBank("sample", &error)) << error.CStr();  // and back
  EXPECT_TRUE(events.GetEventDescription("demo/hum", &info));
}

// Writes a second of tone in another container libsndfile knows.
bool WriteCompressed(const std::string& path, int format) {
  // Must be zeroed before the fields are filled in; libsndfile reads it when opening for writing.
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const std::vector<float> tone = Tone(1000.0f, 1.0f);
  // Counts frames, which equal samples only because the file has one channel.
  const bool wrote = sf_writef_float(file, tone.data(), static_cast<sf_count_t>(tone.size())) ==
                     static_cast<sf_count_t>(tone.size());
  // The close comes first in the condition so that it runs even after a failed write. Its result
  // counts too, since closing finishes the file.
  return sf_close(file) == 0 && wrote;
}

TEST_F(AudioBankTest, FlacAndOggVorbisSoundsPlayLikeWaveFiles) {
  ASSERT_TRUE(WriteCompressed(folder_.Path("tone.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  ASSERT_TRUE(WriteCompressed(folder_.Path("tone.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS));
  WriteBank("packed",
            "{\"events\": [{\"name\": \"flac\", \"sounds\": [\"tone.flac\"], \"positional\": false},"
            "{\"name\": \"ogg\", \"sounds\": [\"tone.ogg\"], \"positional\": false, \"stream\": true}]}");
  StartLoopback();
  EngineString error;
  ASSERT_TRUE(events.LoadBank("packed", &error)) << error.CStr();
  for (const char* name : {"flac", "ogg"}) {
    SCOPED_TRACE(name);
    AudioEventInstance* e = Play(name);
    EXPECT_GT(Rms(Mix(4800), -1), 0.2);
    // Carries playback past the end of the sound. The advance by 0 seconds then brings the state
    // up to date without adding time of its own.
    Mix(48000);
    events.AdvanceFrame(0.0f);
    EXPECT_NE(e->state & AudioInstanceFinished, 0u);  // a second long, as written
  }
}

TEST_F(AudioBankTest, BadBanksAreRefusedByBankAndFieldAndNothingElseUnloads) {
  WriteFile("text.wav", "this is not a sound file, only text that claims to be one");
  // Folders with the names of a sound and of a bank: both exist on disk, so the error has to
  // differ from that of an absent file.
  std::filesystem::create_directory(folder_.Path("folder.wav"));
  std::filesystem::create_directory(folder_.Path("folder.soundbank"));
  // 2000 samples make 1000 frames of two channels. The event that uses them does not set
  // "positional" to false, and such an event takes mono sounds only.
  const std::vector<float> stereo(2000, 0.25f);
  ASSERT_TRUE(WriteWaveFile(folder_.Path("stereo.wav"), stereo.data(), 1000, 2, kRate));
  // The first 0 and 999999 more make a million entries. None of them is an event object, yet the
  // error expected is about their number.
  std::string million = "{\"events\": [0";
  for (int i = 1; i < 1000000; ++i) million += ",0";
  million += "]}";
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> said;  // parts of the error
  };
  // Places the fields in the second event, behind a sound one. The errors must therefore point at
  // events[1], and the first event shows whether a refused bank leaves anything behind.
  const auto event = [](const std::string& fields) {
    return "{\"events\": [{\"name\": \"ok/extra\", \"sounds\": [\"tone.wav\"]}, {\"name\": \"bad/one\", " + fields +
           "}]}";
  };
  const Case cases[] = {
      {"missing file", event("\"sounds\": [\"tone.wav\", \"nowhere.wav\"]"),
       {"sound bank \"bad\"", "events[1].sounds[1]", "nowhere.wav", "no such file"}},
      {"not audio", event("\"sounds\": [\"text.wav\"]"), {"sound bank \"bad\"", "events[1].sounds[0]", "not a sound file"}},
      {"a folder", event("\"sounds\": [\"folder.wav\"]"), {"events[1].sounds[0]", "folder.wav", "a folder, not a file"}},
      {"negative distance", event("\"minDistance\": -2"), {"sound bank \"bad\"", "events[1].minDistance", "below 0"}},
      {"distances reversed", event("\"minDistance\": 5, \"maxDistance\": 2"), {"events[1].maxDistance"}},
      {"a million events", million, {"sound bank \"bad\"", "events", "1000000 events"}},
      {"stereo in 3D", event("\"sounds\": [\"stereo.wav\"]"), {"events[1].sounds[0]", "mono"}},
      {"path out of the folder", event("\"sounds\": [\"../tone.wav\"]"), {"events[1].sounds[0]", "inside"}},
      {"unknown field", event("\"loops\": true"), {"events[1].loops", "not a known field"}},
      {"unknown target", event("\"parameters\": [{\"name\": \"x\", \"drives\": \"colour\"}]"),
       {"events[1].parameters[0].drives"}},
      {"twice", event("\"name\": \"ok/extra\""), {"events[1].name"}},
      {"taken by another bank", "{\"events\": [{\"name\": \"good/hum\"}]}", {"events[0].name", "bank \"good\""}},
      {"not a document", "{\"events\": [", {"sound bank \"bad\"", "line 1"}},
  };
  WriteBank("good", "{\"events\": [{\"name\": \"good/hum\", \"sounds\": [\"tone.wav\"], \"loop\": true}]}");
  StartLoopback();
  // The error argument may be null when the caller does not want the text.
  ASSERT_TRUE(events.LoadBank("good", nullptr));
  AudioEventInstance* hum = Play("good/hum");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The same file is written anew for each case, so a refused name must stay free to be tried
    // again.
    WriteBank("bad", c.text);
    EngineString error;
    EXPECT_FALSE(events.LoadBank("bad", &error));
    for (const std::string& part : c.said) EXPECT_NE(error.View().find(part), std::string_view::npos) << error.CStr();
    EXPECT_FALSE(events.IsBankLoaded("bad"));
    AudioEventInfo info;
    EXPECT_FALSE(events.GetEventDescription("ok/extra", &info));  // nothing of the bad bank stays
    EXPECT_TRUE(events.IsBankLoaded("good"));
    // The hum loops, so it would be finished only if a failed load had stopped it.
    EXPECT_EQ(hum->state & AudioInstanceFinished, 0u);
  }
  EXPECT_GT(Rms(Mix(4800), -1), 0.01);  // the good bank still plays
  EngineString error;
  EXPECT_FALSE(events.LoadBank("none_such", &error));
  EXPECT_NE(error.View().find("no such file"), std::string_view::npos) << error.CStr();
  EXPECT_FALSE(events.LoadBank("folder", &error));
  EXPECT_NE(error.View().find("a folder, not a file"), std::string_view::npos) << error.CStr();
  EXPECT_FALSE(events.LoadBank("../outside", &error));
  EXPECT_NE(error.View().find("inside the data folder"), std::string_view::npos) << error.CStr();
}

TEST_F(AudioBankTest, ASoundCutInsideItsDataPlaysWithOneWarning) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(folder_.Path("tone.wav"), &bytes));
  // Half the bytes are gone, but the header at the front still announces the full length.
  bytes.resize(bytes.size() / 2);
  ASSERT_TRUE(WriteWholeFile(folder_.Path("cut.wav"), bytes.data(), bytes.size()));
  WriteBank("cut", "{\"events\": [{\"name\": \"cut/a\", \"sounds\": [\"cut.wav\"]}, "
                   "{\"name\": \"cut/b\", \"sounds\": [\"cut.wav\", \"tone.wav\"]}]}");
  StartLoopback();
  // Created just before the load, so that only messages from here on are counted.
  LogCapture log;
  EngineString error;
  ASSERT_TRUE(events.LoadBank("cut", &error)) << error.CStr();
  size_t warnings = 0;
  for (const LogEntry& e : log.Entries()) {
    // Entries below level 4 may say anything; only those from 4 up count as warnings here.
    if (e.level < 4) continue;
    ++warnings;
    EXPECT_NE(e.text.find("cut.wav is cut short"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find("sound bank \"cut\""), std::string::npos) << e.text;
  }
  EXPECT_EQ(warnings, 1u) << "one warning for the sound, whatever names it";
  ASSERT_NE(Play("cut/a"), nullptr);
}

}  // namespace
}  // namespace engine::platform::audiotest
