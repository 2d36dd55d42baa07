// The run's printed report: a first line that says what ran and whether
// anything failed, and no line wider than the report's width.
#include "core/startup/run_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

TEST(RunSummary, TheFirstLineSaysWhatRanAndWhatFailed) {
  RunSummary s;
  s.frames = 120;
  s.headless = true;
  s.modulesStarted = s.modulesStopped = 48;
  EXPECT_EQ(SummaryLine(s), "run: 120 frames (headless), 48 modules started and 48 stopped; nothing failed");
  s.warningLines = 2;
  s.errorLines = 1;
  s.firstError = "plug-in: plug-in library did not load: testplugin.so";
  s.failures = {"the start world did not load"};
  // Listed failures come first, then the error count with the first error in brackets. Warnings
  // follow after a semicolon, apart from what failed.
  EXPECT_EQ(SummaryLine(s),
            "run: 120 frames (headless), 48 modules started and 48 stopped; failed: the start world did not load, "
            "1 error in the log (plug-in: plug-in library did not load: testplugin.so); 2 warnings in the log");
  // An error text of 400 characters must be shortened, not allowed to widen the line.
  s.firstError = std::string(400, 'x');
  EXPECT_LE(SummaryLine(s).size(), MaxReportLineWidth);
  RunSummary failed;
  failed.started = false;
  failed.modulesStarted = 3;
  failed.failures = {"start failed at module 4 of 48 (audio) after 3 modules"};
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. A
  // run that never started reports its modules instead of frames.
  EXPECT_EQ(SummaryLine(failed).rfind("run: the start failed after 3 modules; failed: start failed at module 4", 0), 0u);
}

TEST(RunSummary, LongLinesShowWhatFitsAndCountTheRest) {
  std::string longLine = "net: ";
  // Fragments are joined by "; ", the places where a line can be shortened between whole pieces.
  for (int i = 0; i < 30; ++i) longLine += (i > 0 ? "; fragment " : "fragment ") + std::to_string(i) + " of the net";
  // The first piece is 150 + 1 + 150 = 301 characters with no "; " inside, so it has to be cut
  // within itself. The "+1 more" expected below is the piece "short".
  const std::string oneHuge = "codecs: " + std::string(150, 'a') + " " + std::string(150, 'b') + "; short";
  const std::vector<std::string> lines = {"started 48 modules", longLine, oneHuge, "ran 120 frames (headless)"};
  const std::vector<std::string> fitted = FitReportLines(lines, false);
  ASSERT_EQ(fitted.size(), 4u);
  for (const std::string& line : fitted) EXPECT_LE(line.size(), MaxReportLineWidth) << line;
  EXPECT_EQ(fitted[0], lines[0]);
  EXPECT_EQ(fitted[1].rfind("net: fragment 0 of the net; fragment 1 of the net", 0), 0u);
  EXPECT_NE(fitted[1].find(" more)"), std::string::npos) << fitted[1];
  EXPECT_EQ(fitted[2].rfind("codecs: aaa", 0), 0u);
  EXPECT_NE(fitted[2].find("... (+1 more)"), std::string::npos) << fitted[2];
  EXPECT_EQ(fitted[3], lines[3]);
  // With the flag set the width limit does not apply, even to the two long lines.
  EXPECT_EQ(FitReportLines(lines, true), lines) << "verbose prints every line whole";
}

}  // namespace
}  // namespace engine
