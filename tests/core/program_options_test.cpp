/*
 * Each test calls a piece of the program's startup code in process and compares what comes back.
 * Command lines go through Read into ReadProgramOptions, two short engine runs show what a noted
 * quit signal does, and the rest drive settings and look for real files in a temporary folder. The
 * quit signal, the log level limit and the settings outlast a test body, so the tests that change
 * them restore or clear them.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/globals/log_level_setting.h"
#include "core/startup/program_options.h"
#include "core/startup/run_data.h"
#include "engine/application.h"
#include "engine/log.h"
#include "support/test_files.h"

namespace engine {
namespace {

// Runs of spaces give no empty words, and an empty text gives an empty list. After the last word
// `end` is text.size() and `start` lands one past it, which ends the loop.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

ProgramOptions Read(const std::vector<std::string>& arguments) {
  // argv borrows the characters of `arguments`, so its pointers are good for this call alone.
  // "game" fills the program name's place at index 0.
  std::vector<const char*> argv = {"game"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return ReadProgramOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(ProgramOptionsTest, TheProgramTakesItsOwnSwitchesAndLeavesTheRestToTheEntry) {
  struct Case {
    std::vector<std::string> arguments;
    bool help;
    std::vector<std::string> commands;
    std::string entry;  // the entry's arguments joined by spaces
    std::string error;  // a fragment of the error, empty for none
  };
  const Case cases[] = {
      {{"--headless", "--frames", "5"}, false, {}, "--headless --frames 5", ""},
      {{"--frames", "2", "--help"}, true, {}, "--frames 2", ""},
      {{"-h"}, true, {}, "", ""},
      {{"--set", "log.level", "2", "--headless", "--set", "StartWorld", "data/worlds/other"},
       false,
       {"set log.level 2", "set StartWorld data/worlds/other"},
       "--headless",
       ""},
      {{"--set", "log.level"}, false, {}, "", "needs a setting's name and a value"},
      {{"--set", "a b", "1"}, false, {}, "", "got 'a b'"},
      {{"--set", "StartWorld", "one\nset log.level 1"}, false, {}, "", "no line break"},
  };
  for (const Case& c : cases) {
    const ProgramOptions options = Read(c.arguments);
    SCOPED_TRACE(c.entry + " / " + c.error);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.settingCommands, c.commands);
    // A failing row still has its help flag and commands compared above, so an error must come
    // with neither; its entry arguments go unchecked.
    if (c.error.empty()) {
      EXPECT_EQ(options.error, "");
      EXPECT_EQ(options.entryArguments, Split(c.entry));
    } else {
      EXPECT_NE(options.error.find(c.error), std::string::npos) << options.error;
    }
  }
  EXPECT_NE(std::string(ProgramUsage()).find("--help"), std::string::npos);
}

// The handler only raises the flag; the run sees it at its next frame and
// ends through its shutdown, as a run with a frame limit would.
TEST(ProgramOptionsTest, AQuitSignalEndsARunWithoutAFrameLimitAfterOneFrame) {
  struct Run {
    uint64_t frames = 0;
    bool shutDown = false;
  };
  auto run = [](bool signalled) {
    Run result;
    // The noted signal is process-wide: one left from an earlier run would end this one too early.
    ClearQuitSignal();
    if (signalled) NoteQuitSignal(SIGINT);
    Application app;
    // Without a frame limit the signal alone can end the first run; it is noted before the run
    // begins, so one frame is counted. The plain run needs its limit of 3.
    app.SetFrameLimit(signalled ? NoFrameLimit : 3);
    InstallQuitOnSignal(app);
    StartupDescriptor descriptor;
    descriptor.shutdownModules = [&result](ServiceRegistry*) { result.shutDown = true; };
    EXPECT_EQ(RunEngine(app, descriptor), RunEngineOk);
    result.frames = app.FrameCount();
    return result;
  };
  const Run signalled = run(true);
  // Read before the second run, whose ClearQuitSignal would wipe it.
  EXPECT_EQ(QuitSignal(), SIGINT) << "the program reads which signal ended the run";
  EXPECT_EQ(signalled.frames, 1u);
  EXPECT_TRUE(signalled.shutDown);
  const Run plain = run(false);
  EXPECT_EQ(plain.frames, 3u) << "without a signal the callback asks nothing";
  EXPECT_TRUE(plain.shutDown);
  ClearQuitSignal();
}

class LogLevelSettingTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetLogLevelLimit(); }
  void TearDown() override { SetLogLevelLimit(saved_); }
  uint32_t saved_ = 1;
};

TEST_F(LogLevelSettingTest, TheSettingSetsTheLogsLevelAndRefusesLevelsOutsideOneToSeven) {
  ASSERT_NE(GetSettings()->FindVariable(LogLevelSettingName), nullptr);
  EXPECT_TRUE(GetSettings()->Execute(TextRef("set log.level 3"), false));
  EXPECT_EQ(GetLogLevelLimit(), 3u);
  // 0 and 8 lie just outside the range and "debug" is no number; a refused command must leave the
  // 3 set above in force.
  for (const char* command : {"set log.level 0", "set log.level 8", "set log.level debug"}) {
    EXPECT_FALSE(GetSettings()->Execute(TextRef(command), false)) << command;
    EXPECT_EQ(GetLogLevelLimit(), 3u) << command;
  }
  EXPECT_TRUE(GetSettings()->Execute(TextRef("log.level 1"), false));
  EXPECT_EQ(GetLogLevelLimit(), 1u);
  EXPECT_EQ(LogLevelSetting.Value(), 1);
}

TEST(RunDataTest, AMissingFileOrFolderIsNamedWithTheFolderItWasLookedFor) {
  testing::TempFolder folder("run-data");
  ASSERT_TRUE(folder.Ok());
  // The unnamed stream is destroyed at the end of the statement, which closes the file before the
  // search.
  std::ofstream(folder.Path("start.wld")) << "world";
  // The setting holds the path without its extension; the needs below supply the forms to try.
  ASSERT_TRUE(WriteStringSetting(nullptr, "RunDataTestWorld", folder.Path("start")));
  const std::string absent = folder.Path("absent/deeper/things");
  const std::string list = folder.Path("list.txt");
  // The entries keep plain pointers into `absent` and `list`, so both strings must outlive
  // `needs`.
  const std::vector<RunDataNeed> needs = {
      {"the world", "RunDataTestWorld", nullptr, ".wld", false},    // there
      {"the other world", "RunDataTestUnset", nullptr, ".wld", false},  // not set: not needed
      {"the models", nullptr, absent.c_str(), "", true},
      {"the list", nullptr, list.c_str(), "", false},
      {"the assets", "RunDataTestWorld", nullptr, ".wld", true},  // a file where a folder is wanted
      {"the other form", "RunDataTestWorld", nullptr, ".bin|.wld", false},  // found in its second form
      {"no form", "RunDataTestWorld", nullptr, ".bin|.txt", false},
  };
  const std::vector<std::string> missing = FindMissingRunData(needs);
  // Seven needs, less two that are found and one that is not set, leave four, in the order of the
  // list.
  ASSERT_EQ(missing.size(), 4u);
  EXPECT_EQ(missing[0], "the models '" + absent + "' is missing (looked in folder " + folder.Path("absent/deeper") +
                            ", which does not exist)");
  EXPECT_EQ(missing[1], "the list '" + folder.Path("list.txt") + "' is missing (looked in folder " + folder.Path() + ")");
  EXPECT_NE(missing[2].find("the assets '" + folder.Path("start.wld") + "'"), std::string::npos) << missing[2];
  // When none of several forms exists, the first is the one named: .bin, not .txt.
  EXPECT_NE(missing[3].find("no form '" + folder.Path("start.bin") + "'"), std::string::npos) << missing[3];
  // A relative path is looked for from the working directory.
  const std::string relative = DescribeMissingPath("the table", "no-such-folder-here/table.txt", false);
  EXPECT_NE(relative.find("(looked in folder /"), std::string::npos) << relative;
  EXPECT_TRUE(WriteStringSetting(nullptr, "RunDataTestWorld", ""));
}

}  // namespace
}  // namespace engine
