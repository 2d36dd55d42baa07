/*
 * Checks the report that subsystems add text to during a run and that TakeRunReport returns as one
 * line per subsystem, emptying it. The report is shared by the whole process, so the fixture
 * drains it around each test.
 */
#include "engine/run_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

class RunReportTest : public testing::Test {
 protected:
  // Other tests' modules may have reported: start from an empty report.
  void SetUp() override { TakeRunReport(); }
  void TearDown() override { TakeRunReport(); }
};

TEST_F(RunReportTest, FragmentsOfOneSubsystemShareALineInArrivalOrder) {
  AddRunReport("audio", "audio: 1 playing\n");
  AddRunReportF("net", "replicas: created %d", 2);
  AddRunReport("audio", "1 emitters");
  AddRunReportLines("net", "class tables: 3 agreed\nsnapshots: 60 entities\n");
  AddRunReport("audio", "");
  AddRunReport("audio", "audio: ");  // only the prefix: nothing to say
  const std::vector<std::string> lines = TakeRunReport();
  // A fragment that already starts with its subsystem's name does not get it twice, while other
  // prefixes such as "replicas: " stay. Newlines split a text into fragments, joined here by "; ".
  const std::vector<std::string> expected = {
      "audio: 1 playing; 1 emitters",
      "net: replicas: created 2; class tables: 3 agreed; snapshots: 60 entities",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(TakeRunReport().empty()) << "taking the report empties it";
}

TEST_F(RunReportTest, LongFragmentsAreKeptWholeAndAFullReportSaysWhatItDropped) {
  const std::string longText(3000, 'x');
  AddRunReportF("big", "%s", longText.c_str());
  // With the long one before it, this makes MaxRunReportFragments + 5 fragments, so the last 5 do
  // not fit. The notice about them is a third line, after "big" and "many".
  for (size_t i = 1; i < MaxRunReportFragments + 5; ++i) AddRunReport("many", "m");
  const std::vector<std::string> lines = TakeRunReport();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "big: " + longText);
  EXPECT_EQ(lines[2], "report: 5 fragments dropped, the report was full");
  AddRunReport("after", "kept");
  EXPECT_EQ(TakeRunReport(), std::vector<std::string>{"after: kept"}) << "the count starts again";
}

}  // namespace
}  // namespace engine
