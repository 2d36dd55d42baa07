#include <gtest/gtest.h>

#include "core/globals/command_registry.h"
#include "core/jobs/frame_tick.h"
#include "diagnostics/sysinfo/performance_recorder.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

constexpr int64_t kFrequency = 1000000000;  // nanosecond ticks

size_t CountReports(const LogCapture& capture, std::string_view kind) {
  size_t n = 0;
  for (const LogEntry& entry : capture.Entries()) {
    if (entry.category == "sessionreport" && entry.text.find(kind) != std::string::npos) ++n;
  }
  return n;
}

TEST(PerformanceRecorderTest, FramesAfterTheFirstAreTimedIntoTheirBins) {
  LogCapture capture;
  PerformanceRecorder recorder("tag", 1000.0f, 1.0f);
  recorder.frequency = kFrequency;
  recorder.StartSection();
  recorder.FrameTickAt(1000, kFrequency, 10);  // the first frame only starts timing
  EXPECT_EQ(recorder.frameCount, 0);
  EXPECT_EQ(recorder.section.periodStartMs, 10);
  recorder.FrameTickAt(1000 + 2500000, kFrequency, 12);  // 2.5 ms
  EXPECT_EQ(recorder.frameCount, 1);
  EXPECT_EQ(recorder.section.frameTimeHistogram[2], 1u);
  EXPECT_EQ(recorder.section.coarseFrameTimeHistogram[2], 1u);
  EXPECT_EQ(recorder.section.fpsHistogram[14], 1u);
  recorder.FrameTickAt(1000 + 2500000 + 1500000000, kFrequency, 1512);  // 1,500 ms
  EXPECT_EQ(recorder.section.frameTimeHistogram[999], 1u);
  EXPECT_EQ(recorder.section.peakFrameTime, 1500);
  recorder.SetSectionTag("level-1");
  recorder.StopSection();  // long enough and framed: submitted
  EXPECT_EQ(CountReports(capture, "clientFrameStats"), 1u);
  EXPECT_TRUE(capture.Contains("level-1"));
  recorder.FrameTickAt(2000000000, kFrequency, 2000);  // not recording: nothing
  EXPECT_EQ(recorder.frameCount, 2);
}

TEST(PerformanceRecorderTest, ShortSectionsAreDroppedAndSettingsChangesReportTheirSettings) {
  LogCapture capture;
  PerformanceRecorder recorder;
  recorder.frequency = kFrequency;
  // A display settings change while not recording: one current-settings
  // report and no section.
  DisplayFacts facts;
  facts.width = 1280;
  recorder.OnSettingsApplied(facts);
  EXPECT_EQ(CountReports(capture, "\"graphicsSettings\""), 1u);
  EXPECT_FALSE(recorder.recording);
  EXPECT_FALSE(recorder.currentSettingsRecordId.Empty());

  // The first section start writes the device and current settings reports.
  recorder.StartSection();
  EXPECT_EQ(CountReports(capture, "deviceGraphicsSettings"), 1u);
  EXPECT_FALSE(recorder.initialSettingsRecordId.Empty());
  recorder.FrameTickAt(5, kFrequency, 1);
  recorder.StopSection();  // one frame: nothing submitted
  EXPECT_EQ(CountReports(capture, "FrameStats"), 0u);
  recorder.StartSection();
  recorder.FrameTickAt(5, kFrequency, 1);
  recorder.FrameTickAt(5 + kFrequency / 2, kFrequency, 500);
  recorder.StopSection();  // half a second: too short
  EXPECT_EQ(CountReports(capture, "FrameStats"), 0u);
  EXPECT_EQ(CountReports(capture, "deviceGraphicsSettings"), 1u);  // only at the first start
}

TEST(PerformanceRecorderTest, TheModuleMakesTheRecorderAndItsFrameTickOnlyWhenEnabled) {
  const int32_t before = PostFrameCallbackCount();
  ASSERT_TRUE(PerformanceRecorder::InitModule("tag"));
  EXPECT_EQ(PerformanceRecorder::Get(), nullptr);  // off by default
  EXPECT_EQ(PostFrameCallbackCount(), before);
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set perf.recorderEnabled true"), false));
  ASSERT_TRUE(PerformanceRecorder::InitModule("tag"));
  ASSERT_NE(PerformanceRecorder::Get(), nullptr);
  EXPECT_EQ(PerformanceRecorder::Get()->sessionReport.creatorText.View(), "tag");
  EXPECT_EQ(PostFrameCallbackCount(), before + 1);
  PerformanceRecorder::ShutdownModule();
  EXPECT_EQ(PerformanceRecorder::Get(), nullptr);
  EXPECT_EQ(PostFrameCallbackCount(), before);
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set perf.recorderEnabled false"), false));
}

}  // namespace
}  // namespace engine
