// Each way the effect files the run reads can be damaged gives an error
// that names the damaged file: the effect table's three stored forms and
// the named view effects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "effects/gameplay/effect_table_demo.h"
#include "effects/registration/view_effects.h"
#include "engine/log_capture.h"
#include "support/file_corruptions.h"
#include "support/test_files.h"

namespace engine {
namespace {

using testing::Corruption;
using testing::LoggedErrorNaming;

// Damages private copies of the effect files in a temporary folder, loads them through the real
// readers and checks both the result and the captured log. The first two tests write each
// corruption over known good bytes and read inside ReadDamaged; the third writes small tables with
// one wrong entry. The view effect tests share the one NamedViewEffectTable, so they clear it
// before each load and again at the end.
TEST(DamagedEffectFiles, EachDamagedTableFormIsNamedAndTheFormsDoNotAgree) {
  testing::TempFolder folder("effect-table-forms");
  ASSERT_TRUE(folder.Ok());
  const std::string source = std::string(GAME_SOURCE_DIR) + "/run/effects/impacts";
  const std::string stem = folder.Path("impacts");
  const char* endings[3] = {".txt", ".json", ".bin"};
  // Only the copies get damaged, never the game's own data. This copy_file overload throws when a
  // source is missing, which fails the test here.
  for (const char* ending : endings) std::filesystem::copy_file(source + ending, stem + ending);
  {
    // The intact read must agree and log nothing, or a later mismatch could not be put down to the
    // damage. The block ends this capture before the loop makes its own.
    LogCapture capture;
    const gameplay::EffectTableFormsResult intact = gameplay::ReadEffectTableForms(stem);
    ASSERT_EQ(intact.formsRead, 3);
    ASSERT_TRUE(intact.equal);
    EXPECT_EQ(capture.Count(), 0u);
  }
  for (const char* ending : endings) {
    const std::string path = stem + ending;
    const std::vector<uint8_t> good = testing::ReadBytes(path);
    for (Corruption kind : testing::AllCorruptions) {
      testing::PutCorruption(path, good, kind);
      LogCapture capture;
      const gameplay::EffectTableFormsResult result =
          testing::ReadDamaged(kind, path, [&] { return gameplay::ReadEffectTableForms(stem); });
      EXPECT_FALSE(result.equal) << ending << ", " << testing::CorruptionName(kind);
      EXPECT_TRUE(LoggedErrorNaming(capture, path)) << ending << ", " << testing::CorruptionName(kind);
    }
    // Without this the next ending's rounds would start with two damaged forms, and the earlier
    // one alone could make equal false.
    testing::PutCorruption(path, good, Corruption::NoPermission);  // the good bytes back
  }
}

TEST(DamagedEffectFiles, EachDamagedViewEffectTableIsNamed) {
  testing::TempFolder folder("view-effect-table");
  ASSERT_TRUE(folder.Ok());
  const std::vector<uint8_t> good = testing::ReadBytes(std::string(GAME_SOURCE_DIR) + "/data/view_effects.txt");
  // With no good bytes there would be nothing to damage, and the failed loads below would prove
  // little.
  ASSERT_FALSE(good.empty());
  const std::string path = folder.Path("view_effects.txt");
  NamedViewEffectTable& table = NamedViewEffectTable::Get();
  for (Corruption kind : testing::AllCorruptions) {
    testing::PutCorruption(path, good, kind);
    table.Clear();
    LogCapture capture;
    const bool loaded = testing::ReadDamaged(kind, path, [&] { return table.Load(path); });
    EXPECT_FALSE(loaded) << testing::CorruptionName(kind);
    EXPECT_TRUE(LoggedErrorNaming(capture, path)) << testing::CorruptionName(kind);
  }
  table.Clear();
}

TEST(DamagedEffectFiles, ViewEffectEntriesWithBadFieldsAreRefusedByName) {
  testing::TempFolder folder("view-effect-entries");
  ASSERT_TRUE(folder.Ok());
  struct Case {
    const char* entry;
    const char* why;
  };
  const Case cases[] = {
      {"b = { colur = [1, 2, 3, 4] }", "unknown field 'colur'"},
      {"b = { colour = [1, 2, 3] }", "other than four values"},
      {"b = { colour = [1, 2, 3, 900] }", "from 0 to 255"},
      {"b = { curve = [[0, 1], [2]] }", "pair of finite numbers"},
      {"b = { curve = [[2, 1], [1, 0]] }", "times go back"},
      {"b = { flagA = 3 }", "not true or false"},
      {"b = 5", "is not a table"},
  };
  NamedViewEffectTable& table = NamedViewEffectTable::Get();
  int index = 0;
  for (const Case& c : cases) {
    // A file of its own each: the document cache keeps what parsed.
    const std::string name = "flashes" + std::to_string(index++);
    const std::string path = folder.Path(name + ".txt");
    // The first round writes flashes0 = { a = { flagB = true }, b = { colur = [1, 2, 3, 4] } }, so
    // the group is named like its file and only b is wrong.
    const std::string text = name + " = { a = { flagB = true }, " + c.entry + " }\n";
    testing::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    table.Clear();
    LogCapture capture;
    // Load reports failure for one bad entry even though it keeps a.
    EXPECT_FALSE(table.Load(path)) << c.entry;
    EXPECT_EQ(table.Count(), 1) << c.entry;  // the good entry stays
    EXPECT_TRUE(capture.Contains(path + ": view effect 'b' ")) << c.entry;
    EXPECT_TRUE(capture.Contains(c.why)) << c.entry;
  }
  table.Clear();
}

}  // namespace
}  // namespace engine
