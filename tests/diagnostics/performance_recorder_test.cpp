/*
 * Tests how frame ticks become histograms and session reports, and when the module creates a
 * recorder at all. Recorders are fed made-up tick values directly, and their reports are observed
 * as captured log entries. The module tests switch settings and then call InitModule and
 * ShutdownModule, which add and remove the recorder, its callbacks or a startup job. Settings,
 * display service, background pool, scene and adapter are shared by the whole process, so a test
 * that changes them resets them at its end.
 */
#include <gtest/gtest.h>

#include "core/globals/command_registry.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/thread_pools.h"
#include "core/scene/scene.h"
#include "diagnostics/sysinfo/performance_recorder.h"
#include "diagnostics/tools/display_settings.h"
#include "engine/jobs/core_job.h"
#include "engine/document/member_document.h"
#include "engine/log_capture.h"
#include "engine/memory.h"
#include "engine/settings_applied.h"
#include "platform/os/displays.h"
#include "platform/render/adapter.h"

namespace engine {
namespace {

constexpr int64_t kFrequency = 1000000000;  // nanosecond ticks

// The kind is matched as a plain substring, so the caller decides how wide the search is:
// FrameStats also finds clientFrameStats, while a kind passed with its quotes finds only that
// exact quoted word.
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
  // The period start comes from the third argument, in milliseconds, and not from the tick count.
  EXPECT_EQ(recorder.section.periodStartMs, 10);
  recorder.FrameTickAt(1000 + 2500000, kFrequency, 12);  // 2.5 ms
  EXPECT_EQ(recorder.frameCount, 1);
  // The 2.5 ms frame is rounded down to bin 2 in both frame time histograms. As a rate it is 1000
  // / 2.5 = 400 frames per second, which lands in bin 14 of the fps histogram.
  EXPECT_EQ(recorder.section.frameTimeHistogram[2], 1u);
  EXPECT_EQ(recorder.section.coarseFrameTimeHistogram[2], 1u);
  EXPECT_EQ(recorder.section.fpsHistogram[14], 1u);
  recorder.FrameTickAt(1000 + 2500000 + 1500000000, kFrequency, 1512);  // 1,500 ms
  // A frame of 1,500 ms lies past the bins and is counted in bin 999, while the peak keeps the
  // full 1500.
  EXPECT_EQ(recorder.section.frameTimeHistogram[999], 1u);
  EXPECT_EQ(recorder.section.peakFrameTime, 1500);
  recorder.SetSectionTag("level-1");
  // 3 << 20 bytes are 3 MiB. The block has to stay allocated until StopSection has run, and the
  // check below is a lower bound because other engine blocks may count too.
  void* held = EngineAlloc(size_t{3} << 20);  // the section's memory figure counts engine blocks
  recorder.StopSection();  // long enough and framed: submitted
  EngineFree(held);
  EXPECT_GE(recorder.section.memoryMiB, 3);
  EXPECT_EQ(CountReports(capture, "clientFrameStats"), 1u);
  EXPECT_TRUE(capture.Contains("level-1"));
  recorder.FrameTickAt(2000000000, kFrequency, 2000);  // not recording: nothing
  // Still the two timed frames: the first tick only set the starting point and the last one came
  // after the stop.
  EXPECT_EQ(recorder.frameCount, 2);

  // Resetting the section clears the period's own figures; the
  // per-frame-time histogram and the settings id stay for the next report.
  recorder.section.graphicsEventId.Assign("kept");
  recorder.ResetSection();
  EXPECT_EQ(recorder.section.peakFrameTime, 0);
  EXPECT_EQ(recorder.section.memoryMiB, 0);
  EXPECT_EQ(recorder.section.fpsHistogram[14], 0u);
  EXPECT_EQ(recorder.section.coarseFrameTimeHistogram[2], 0u);
  EXPECT_TRUE(recorder.section.sectionTag.Empty());
  EXPECT_EQ(recorder.section.frameTimeHistogram[999], 1u);
  EXPECT_EQ(recorder.section.graphicsEventId.View(), "kept");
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
  // The quotes are part of the search text, so longer names that merely contain this word are not
  // counted.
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
  // 500,000,000 ticks at this frequency are 500 ms. One frame is timed this time, so only the
  // length of the section keeps it from being submitted.
  recorder.FrameTickAt(5 + kFrequency / 2, kFrequency, 500);
  recorder.StopSection();  // half a second: too short
  EXPECT_EQ(CountReports(capture, "FrameStats"), 0u);
  EXPECT_EQ(CountReports(capture, "deviceGraphicsSettings"), 1u);  // only at the first start
}

TEST(PerformanceRecorderTest, TheModuleMakesTheRecorderAndItsFrameTickOnlyWhenEnabled) {
  // Callbacks may already be registered by other code, so the checks compare against this count
  // rather than zero.
  const int32_t before = PostFrameCallbackCount();
  // A switched-off recorder is no failure: InitModule still returns true and simply creates
  // nothing.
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

// Takes the display request and does nothing, so Apply can run in a test without changing a real
// display mode.
void IgnoreDisplayRequest(const DisplayModeRequest&) {}

// The ASSERT needs a void function and leaves only this helper, so a refused command marks the
// test as failed but does not stop it.
void SetSetting(const char* command) { ASSERT_TRUE(GetSettings()->Execute(TextRef(command), false)); }

TEST(PerformanceRecorderTest, AppliedDisplaySettingsReachTheRecorderOnlyWhileTheModuleRuns) {
  const DisplayService previous = SetDisplayService(&IgnoreDisplayRequest);
  DisplaySettings settings;
  // Scaled by 0.5, a width of 1602 gives 801, a number that is easy to tell apart in the report
  // text.
  settings.windowedWidth = 1602;
  settings.windowedHeight = 904;
  settings.renderScale = 0.5f;
  CurrentDisplaySettings = &settings;
  const int32_t before = SettingsAppliedCallbackCount();
  SetSetting("set perf.recorderEnabled true");
  ASSERT_TRUE(PerformanceRecorder::InitModule("tag"));
  EXPECT_EQ(SettingsAppliedCallbackCount(), before + 1);
  {
    LogCapture capture;
    settings.Apply();
    EXPECT_EQ(CountReports(capture, "\"graphicsSettings\""), 1u);
    EXPECT_TRUE(capture.Contains("1602"));
    EXPECT_TRUE(capture.Contains("801"));  // the scaled width
    EXPECT_FALSE(PerformanceRecorder::Get()->currentSettingsRecordId.Empty());
  }
  PerformanceRecorder::ShutdownModule();
  EXPECT_EQ(SettingsAppliedCallbackCount(), before);
  {
    LogCapture capture;
    settings.Apply();
    // Searched without quotes this time, so that any report mentioning the word would count.
    EXPECT_EQ(CountReports(capture, "graphicsSettings"), 0u);
  }
  SetSetting("set perf.recorderEnabled false");
  // The global points at a local of this test and must be cleared before that local goes away.
  CurrentDisplaySettings = nullptr;
  SetDisplayService(previous);
}

TEST(PerformanceRecorderTest, AStoredResolutionScaleIsKeptToThePagesRangeBeforeTheReportScalesTheSize) {
  const DisplayService previous = SetDisplayService(&IgnoreDisplayRequest);
  DisplaySettings settings;
  settings.windowedWidth = 1600;
  settings.windowedHeight = 900;
  CurrentDisplaySettings = &settings;
  settings.Save();  // the settings document's display fields, written below
  SetSetting("set perf.recorderEnabled true");
  ASSERT_TRUE(PerformanceRecorder::InitModule("tag"));
  // With a width of 1600 the expected texts follow from the range. The stored 1e30 is held at the
  // maximum and gives 3200, 0.5 passes unchanged and gives 800, and -7 is raised to the minimum
  // and gives 400.
  struct Row {
    double stored;
    float scale;
    const char* scaledWidth;
  } rows[] = {
      {1e30, DisplaySettings::MaxRenderScale, "3200"},
      {0.5, 0.5f, "800"},
      {-7.0, DisplaySettings::MinRenderScale, "400"},
  };
  for (const Row& row : rows) {
    EXPECT_TRUE(WriteValueSetting(nullptr, "display.renderScale", MemberDocument::FromNumber(row.stored)));
    // Load is what brings the stored value into range; the scale is checked here, before Apply
    // uses it.
    settings.Load();
    EXPECT_FLOAT_EQ(settings.renderScale, row.scale) << row.stored;
    // A new capture for each row, so a width reported for an earlier row cannot satisfy this one.
    LogCapture capture;
    settings.Apply();
    EXPECT_TRUE(capture.Contains(row.scaledWidth)) << row.stored;
  }
  PerformanceRecorder::ShutdownModule();
  SetSetting("set perf.recorderEnabled false");
  CurrentDisplaySettings = nullptr;
  SetDisplayService(previous);
}

TEST(PerformanceRecorderTest, JobModeRunsTheStartupJobInsteadOfMakingARecorder) {
  SetSetting("set perf.recorderEnabled true");
  // Job mode matters only together with the enabled setting, so both are switched on before
  // InitModule.
  SetSetting("set perf.startupJobMode true");
  LogCapture capture;
  ASSERT_TRUE(PerformanceRecorder::InitModule("boot-tag"));
  EXPECT_EQ(PerformanceRecorder::Get(), nullptr);
  ASSERT_NE(PerformanceRecorder::StartupJob(), nullptr);
  // The tag appears in the log only once the job has run, so the check has to follow the wait.
  PerformanceRecorder::WaitForStartupJob();
  EXPECT_TRUE(capture.Contains("boot-tag"));
  PerformanceRecorder::ShutdownModule();
  EXPECT_EQ(PerformanceRecorder::StartupJob(), nullptr);
  SetSetting("set perf.startupJobMode false");
  SetSetting("set perf.recorderEnabled false");
}

TEST(PerformanceRecorderTest, TheWaitStepWaitsForTheStartupJobOnlyWhenOnInJobMode) {
  // A queue without threads: the job runs only when someone waits for it.
  ThreadPool queue("startup job test", 0, 0, SmallPoolQueueEntries, -1, 0, false);
  // Kept so that the real pool can be put back; the queue is a local and must not stay installed
  // after the test.
  ThreadPool* const savedPool = BackgroundPool;
  BackgroundPool = &queue;
  struct Case {
    const char* enabled;  // the settings when the wait step comes
    const char* jobMode;
    bool waits;
  };
  const Case cases[] = {
      {"set perf.recorderEnabled true", "set perf.startupJobMode true", true},
      {"set perf.recorderEnabled false", "set perf.startupJobMode true", false},
      {"set perf.recorderEnabled true", "set perf.startupJobMode false", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.enabled) + ", " + c.jobMode);
    LogCapture capture;
    // Both settings are on while InitModule makes the job. The case's own values are set only
    // afterwards, so they affect the wait step and not the creation.
    SetSetting("set perf.recorderEnabled true");
    SetSetting("set perf.startupJobMode true");
    ASSERT_TRUE(PerformanceRecorder::InitModule("wait-tag"));
    CoreJobNode* job = PerformanceRecorder::StartupJob();
    ASSERT_NE(job, nullptr);
    // No thread serves the queue, so the job cannot have finished by itself.
    ASSERT_FALSE(job->IsCompleted());
    SetSetting(c.enabled);
    SetSetting(c.jobMode);
    PerformanceRecorder::WaitForStartupJob();
    // In the second and third case one of the two settings is off, so the wait returns with the
    // job still pending.
    EXPECT_EQ(job->IsCompleted(), c.waits);
    EXPECT_EQ(capture.Contains("wait-tag"), c.waits);
    // The shutdown waits for the job it destroys whatever the settings say.
    PerformanceRecorder::ShutdownModule();
    EXPECT_EQ(PerformanceRecorder::StartupJob(), nullptr);
    EXPECT_TRUE(capture.Contains("wait-tag"));
  }
  BackgroundPool = savedPool;
  SetSetting("set perf.startupJobMode false");
  SetSetting("set perf.recorderEnabled false");
}

TEST(PerformanceRecorderTest, SectionsTakeTheSceneNameAndCountTheMarkedScene) {
  Scene* scene = GetGlobalScene();
  // A copy of the text, since Assign below overwrites what the scene holds.
  const std::string saved(scene->worldPath.View());
  LogCapture capture;
  PerformanceRecorder recorder;
  for (const char* name : {"benchmark", "other", "benchmark"}) {
    scene->worldPath.Assign(name);
    recorder.StartSection();
    EXPECT_EQ(recorder.section.levelName.View(), name);
    recorder.StopSection();
  }
  // "benchmark" comes up twice and "other" is not counted. No frame is ticked here, so a marked
  // section counts from its start even if it never yields a report.
  EXPECT_EQ(recorder.markedSectionCount, 2);
  scene->worldPath.Assign(saved);
}

TEST(PerformanceRecorderTest, DeviceFactsComeFromTheAdapterAndTheNamedDisplayMode) {
  // The first case has three modes, of which index 1 is 1920 x 1080 at 144. The second has an
  // unknown api kind and no modes at all, which must give a size of 0 x 0 and a refresh of -1.
  struct Case {
    int32_t apiKind;
    std::vector<platform::DisplayMode> modes;
    const char* apiText;
    int32_t width, height, refresh;
  };
  const Case cases[] = {
      {1, {{1920, 1080, 60}, {1920, 1080, 144}, {1280, 720, 240}}, "opengl", 1920, 1080, 144},
      {7, {}, "unknown", 0, 0, -1},
  };
  DisplaySettings settings;
  settings.adapterIndex = 0;
  settings.modeIndex = 1;
  CurrentDisplaySettings = &settings;
  for (const Case& c : cases) {
    platform::GraphicsAdapterInfo adapter;
    platform::SetAdapterDescription(adapter, "no such device");
    adapter.apiKind = c.apiKind;
    adapter.versionMajor = 3;
    // 70000 does not fit in 16 bits, so the expected "3.70000.12" shows that the version parts are
    // not cut to that width.
    adapter.versionMinor = 70000;
    adapter.versionBuild = 12;
    adapter.videoMemoryMB = 2048;
    // The adapter and the display list must be in place before SetDeviceFacts, which copies their
    // facts into the session report.
    platform::SetCurrentGraphicsAdapter(&adapter);
    platform::DisplayAdapter desktop;
    desktop.outputs.resize(2);
    desktop.outputs[1].modes = c.modes;
    platform::SetDisplayAdapters({desktop});

    PerformanceRecorder recorder;
    recorder.SetDeviceFacts("a", "b", 5, 6);
    const SystemInfoRecord& r = recorder.sessionReport;
    EXPECT_EQ(r.hwTexts[1].View(), c.apiText);
    EXPECT_EQ(r.hwTexts[2].View(), "a");
    EXPECT_EQ(r.hwTexts[3].View(), "b");
    EXPECT_EQ(r.hwInts[0], 5);
    EXPECT_EQ(r.hwInts[1], 6);
    EXPECT_TRUE(r.hwTexts[4].Empty());  // no device record of that name
    EXPECT_TRUE(r.hwTexts[6].Empty());
    EXPECT_EQ(r.hwTexts[5].View(), "3.70000.12");
    EXPECT_EQ(r.hwInts[2], 2048);
    EXPECT_EQ(r.clientInts[0], c.width);
    EXPECT_EQ(r.clientInts[1], c.height);
    EXPECT_EQ(r.clientInts[2], c.refresh);
  }
  // The pointer set in the loop refers to a local of the loop body, so it is cleared along with
  // the display list.
  platform::SetCurrentGraphicsAdapter(nullptr);
  platform::SetDisplayAdapters({});
  CurrentDisplaySettings = nullptr;
}

}  // namespace
}  // namespace engine
