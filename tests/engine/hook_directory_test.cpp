#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/globals/command_registry.h"
#include "core/globals/startup_globals.h"
#include "core/jobs/frame_scheduler.h"
#include "core/startup/program_entry.h"
#include "core/startup_seam.h"
#include "engine/hook_directory.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

bool g_testSlotFilled = false;
bool g_testOwnerOn = true;
ENGINE_HOOK_SLOT(HookDirectoryTestSlot, "hook directory test", g_testSlotFilled);
ENGINE_OPTIONAL_HOOK_SLOT(HookDirectoryOptionalSlot, "hook directory test", g_testOwnerOn, g_testSlotFilled);

TEST(HookDirectoryTest, EntriesAnswerWhetherTheirSlotIsFilledNow) {
  const HookSlot* slot = FindHookSlot("HookDirectoryTestSlot");
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(slot->owner, "hook directory test");
  EXPECT_EQ(slot->standIn, nullptr);
  const HookSlot* optional = FindHookSlot("HookDirectoryOptionalSlot");
  ASSERT_NE(optional, nullptr);
  // {owner on, filled} -> missing, for a plain and an optional slot.
  const struct {
    bool on, filled, plainMissing, optionalMissing;
  } cases[] = {{true, false, true, true}, {true, true, false, false}, {false, false, true, false}, {false, true, false, false}};
  for (const auto& c : cases) {
    g_testOwnerOn = c.on;
    g_testSlotFilled = c.filled;
    EXPECT_EQ(slot->installed(), c.filled);
    EXPECT_EQ(slot->Missing(), c.plainMissing) << c.on << c.filled;
    EXPECT_EQ(optional->Missing(), c.optionalMissing) << c.on << c.filled;
  }
  g_testOwnerOn = true;
  g_testSlotFilled = false;
  EXPECT_EQ(FindHookSlot("NoSuchSlot"), nullptr);
  EXPECT_EQ(FindHookSlot(nullptr), nullptr);

  // Every name once: a second entry of a name would hide the first.
  std::set<std::string> names;
  int32_t walked = 0;
  for (const HookSlot* s = FirstHookSlot(); s != nullptr; s = s->next, ++walked) {
    EXPECT_TRUE(names.insert(s->name).second) << s->name;
    EXPECT_NE(s->owner, nullptr) << s->name;
  }
  EXPECT_EQ(walked, HookSlotCount());
}

// The stand-in table: each row's text under the folder it names.
std::vector<std::string> StandInRows() {
  // The stand-ins' table has a page of its own; the README only sums it up.
  std::ifstream in(std::string(SOURCE_ROOT) + "/docs/platform-stand-ins.md");
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| ", 0) == 0) rows.push_back(line);
  }
  return rows;
}

bool RowNames(const std::vector<std::string>& rows, const std::string& folder, const std::string& name) {
  for (const std::string& row : rows) {
    const size_t cellEnd = row.find(" | ", 2);
    if (cellEnd == std::string::npos || row.substr(0, cellEnd).find("`" + folder + "/`") == std::string::npos)
      continue;
    return row.find("`" + name + "`") != std::string::npos;
  }
  return false;
}

struct SlotState {
  std::string name, owner, standIn;
};
std::vector<SlotState> g_emptyAtStart;
std::vector<std::string> g_filledAtStart;
bool g_looked = false;

std::vector<SlotState> EmptySlots() {
  std::vector<SlotState> empty;
  for (const HookSlot* s = FirstHookSlot(); s != nullptr; s = s->next) {
    if (s->Missing()) empty.push_back({s->name, s->owner, s->standIn != nullptr ? s->standIn : ""});
  }
  return empty;
}

void TakeSnapshot() {
  g_looked = true;
  g_emptyAtStart = EmptySlots();
  g_filledAtStart.clear();
  for (const HookSlot* s = FirstHookSlot(); s != nullptr; s = s->next) {
    if (s->installed()) g_filledAtStart.push_back(s->name);
  }
}

// Looked at before each frame's graph (every module started, a start world
// loaded and not yet torn down by the end of the frames); the last frame's
// view stands.
bool g_framesLooked = false;
void LookBeforeTheFrame() {
  g_framesLooked = true;
  TakeSnapshot();
}

// Without a frame, the first shutdown call comes with every module started.
void LookAtTheSlots(ModuleCall call, int32_t) {
  if (call != ModuleCall::Shutdown || g_framesLooked || g_looked) return;
  TakeSnapshot();
}

// Runs the program's start-up and one frame, then checks the slots seen
// at the first shutdown call and after the shutdown.
void CheckTheProgramsSlots();

TEST(HookDirectoryTest, AfterStartUpOnlyTheReadmesStandInsAreEmptyAndShutdownEmptiesTheRest) {
  CheckTheProgramsSlots();
}

// The same with the program's own settings, from the source folder (its
// start world and the modules those settings switch on; a world loaded
// during the frames makes the slots a world wants count too).
TEST(HookDirectoryTest, WithTheProgramsSettingsTheSameHolds) {
  // The run writes under build/ (its report, frames, sound and pictures):
  // it runs in a folder of its own, linked to every entry of the source
  // folder but its build folder, so a person's run output is left alone.
  testing::TempFolder sandbox("hook-directory");
  ASSERT_TRUE(sandbox.Ok());
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(SOURCE_ROOT)) {
    if (entry.path().filename() == "build") continue;
    std::error_code failed;
    std::filesystem::create_symlink(entry.path(), sandbox.Path(entry.path().filename().string()), failed);
    ASSERT_FALSE(failed) << entry.path();
  }
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(sandbox.Path().c_str()), 0);
  std::ifstream in("run/settings.txt");
  std::stringstream text;
  text << in.rdbuf();
  EnsureStartupGlobals();
  GetSettings()->Execute(TextRef(text.str()), false);
  CheckTheProgramsSlots();
  // Later runs start without a world again (their folder has none).
  GetSettings()->Execute(TextRef("set StartWorld \"\""), false);
  ASSERT_EQ(chdir(previous), 0);
}

void CheckTheProgramsSlots() {
  QuietLog quiet;
  ModuleCallRecorder recorder;
  recorder.also = &LookAtTheSlots;
  g_looked = false;
  g_framesLooked = false;
  g_emptyAtStart.clear();
  g_filledAtStart.clear();
  const std::set<std::string> filledBefore = [] {
    std::set<std::string> names;
    for (const HookSlot* s = FirstHookSlot(); s != nullptr; s = s->next)
      if (s->installed()) names.insert(s->name);
    return names;
  }();

  ASSERT_TRUE(AddPreGraphFunction(&LookBeforeTheFrame));
  const int32_t exitCode = ProgramEntry(nullptr, nullptr, "--headless --frames 1", 0);
  RemovePreGraphFunction(&LookBeforeTheFrame);
  ASSERT_EQ(exitCode, ExitOk);
  ASSERT_TRUE(g_looked);

  const std::vector<std::string> rows = StandInRows();
  ASSERT_FALSE(rows.empty());
  std::string unexplained;
  for (const SlotState& slot : g_emptyAtStart) {
    if (slot.owner == "hook directory test") continue;
    if (slot.standIn.empty() || !RowNames(rows, slot.standIn, slot.name))
      unexplained += "\n  " + slot.name + " (" + slot.owner + ")";
  }
  EXPECT_TRUE(unexplained.empty()) << "empty after start-up and not a stand-in the stand-in table names:" << unexplained;

  // What the modules installed goes with their shutdown.
  std::string left;
  for (const std::string& name : g_filledAtStart) {
    if (filledBefore.count(name) != 0) continue;
    if (FindHookSlot(name.c_str())->installed()) left += "\n  " + name;
  }
  EXPECT_TRUE(left.empty()) << "still installed after shutdown:" << left;
}

}  // namespace
}  // namespace engine
