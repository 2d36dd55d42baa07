#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "diagnostics/sysinfo/session_reports.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

std::vector<MemberDocument> CapturedReports(const LogCapture& capture) {
  std::vector<MemberDocument> reports;
  for (const LogEntry& entry : capture.Entries()) {
    if (entry.category != "sessionreport" || entry.level != 3) continue;
    MemberDocument document;
    EXPECT_TRUE(!entry.arguments.empty() && MemberDocument::ParseView(entry.arguments[0], document)) << entry.text;
    reports.push_back(std::move(document));
  }
  return reports;
}

std::string_view Text(const MemberDocument& document, std::string_view key) {
  return MemberDocument::GetStringView(MemberDocument::GetMember(&document, key));
}

TEST(FrameStatsRecordTest, SamplesLandInTheirBucketsAndOverflowInTheLast) {
  FrameStatsRecord record(1000.0f, 1.0f);
  record.AddSample(400.0f, 2.5f);  // a 2.5 ms frame
  EXPECT_EQ(record.frameTimeHistogram[2], 1u);
  EXPECT_EQ(record.coarseFrameTimeHistogram[2], 1u);
  EXPECT_EQ(record.fpsHistogram[14], 1u);
  record.AddSample(0.66f, 1500.0f);  // 1,500 ms
  EXPECT_EQ(record.frameTimeHistogram[999], 1u);
  EXPECT_EQ(record.coarseFrameTimeHistogram[14], 1u);
  EXPECT_EQ(record.fpsHistogram[0], 1u);
  record.AddSample(-1.0f, std::nanf(""));
  EXPECT_EQ(record.frameTimeHistogram[0], 1u);
  record.Reset();  // the period's buckets go, the long histogram stays
  EXPECT_EQ(record.fpsHistogram[14], 0u);
  EXPECT_EQ(record.frameTimeHistogram[999], 1u);
}

TEST(FrameStatsRecordTest, PercentileMembersFollowTheCumulativeShares) {
  auto percentiles = [](const FrameStatsRecord& record) {
    MemberDocument document = MemberDocument::NewObject();
    WritePercentileMembers(record, document);
    std::vector<std::string> out;
    for (size_t i = 0; i < MemberDocument::GetSize(&document); ++i) {
      out.push_back(std::string(MemberDocument::GetMemberName(&document, i)) + "=" +
                    std::string(MemberDocument::GetStringView(MemberDocument::GetMemberValue(&document, i))));
    }
    return out;
  };
  FrameStatsRecord empty;
  EXPECT_EQ(percentiles(empty), (std::vector<std::string>{"frameTimeUnderPct_500=1000"}));
  FrameStatsRecord zero;
  for (int i = 0; i < 10; ++i) zero.AddSample(60.0f, 0.5f);
  EXPECT_EQ(percentiles(zero), (std::vector<std::string>{"frameTimeUnderPct_500=0", "frameTimeUnderPct_900=0",
                                                          "frameTimeUnderPct_990=0"}));
  // 95 frames at 16, 5 at 40: the middle share passes two thresholds at 17.
  FrameStatsRecord mixed;
  for (int i = 0; i < 95; ++i) mixed.AddSample(60.0f, 16.0f);
  for (int i = 0; i < 5; ++i) mixed.AddSample(25.0f, 40.0f);
  EXPECT_EQ(percentiles(mixed), (std::vector<std::string>{"frameTimeUnderPct_500=15", "frameTimeUnderPct_900=15",
                                                           "frameTimeUnderPct_990=39"}));
}

TEST(SessionReportsTest, ReportsShareTheRunsIdAndTheSystemReportUsesItAsItsEventId) {
  LogCapture capture;
  WriteSessionEventReport();
  WriteSessionEventReport();
  SystemInfoRecord system;
  WriteSystemInfoReport(system);
  EngineString graphicsId;
  WriteGraphicsSettingsReport(GraphicsSettingsRecord(true), graphicsId);
  FrameStatsRecord frames;
  frames.SetAndReport(12, graphicsId.View(), "menu");
  const std::vector<MemberDocument> reports = CapturedReports(capture);
  ASSERT_EQ(reports.size(), 5u);
  const std::string run(Text(reports[0], "processId"));
  EXPECT_FALSE(run.empty());
  for (size_t i : {1u, 3u, 4u}) EXPECT_EQ(Text(reports[i], "processId"), run) << i;
  EXPECT_NE(Text(reports[0], "eventId"), Text(reports[1], "eventId"));
  EXPECT_EQ(Text(reports[2], "eventId"), run);
  EXPECT_EQ(Text(reports[3], "eventId"), graphicsId.View());
  EXPECT_EQ(Text(reports[4], "graphicsEventId"), graphicsId.View());
  EXPECT_EQ(Text(reports[4], "section"), "menu");
  EXPECT_EQ(Text(reports[4], "frameTimeUnderPct_500"), "1000");

  // Headless: no client members.
  HeadlessMode.SetValue(true);
  capture.Clear();
  WriteSystemInfoReport(system);
  HeadlessMode.SetValue(false);
  const std::vector<MemberDocument> headless = CapturedReports(capture);
  ASSERT_EQ(headless.size(), 1u);
  EXPECT_EQ(Text(headless[0], "kind"), "serverSystemInfo");
  EXPECT_EQ(MemberDocument::GetMember(&headless[0], "outputWidth"), nullptr);
}

}  // namespace
}  // namespace engine
