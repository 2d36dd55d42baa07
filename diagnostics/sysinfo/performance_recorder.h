#pragma once
// The performance session recorder: measures frame times per section (the
// service client starts and stops sections), reports each long enough
// section as frame statistics, each display configuration in use as a
// graphics settings report, and once per run the machine's facts. Main
// thread only.
#include <cstdint>
#include <string_view>

#include "diagnostics/sysinfo/session_reports.h"
#include "diagnostics/sysinfo/system_info.h"
#include "engine/string.h"

namespace engine {

class CoreJobNode;
struct ServiceRegistry;
struct DisplaySettings;

// What frame rendering knows of the display when settings are recorded.
struct DisplayFacts {
  int32_t width = 0;
  int32_t height = 0;
  float resolutionScale = 1.0f;
  int32_t mode = 0;
  bool vsync = false;
  int32_t quality[8] = {};
};

class PerformanceRecorder {
 public:
  // Sections shorter than this are dropped.
  static constexpr double MinimumSectionSeconds = 1.0;
  // The float setting the graphics settings report carries.
  static constexpr std::string_view ReportedFloatSetting = "render.fieldOfView";
  // Section starts in the scene of this name are counted apart.
  static constexpr std::string_view MarkedSceneName = "benchmark";
  // The texts of the render device's interface kinds 0, 1, 2 and any other.
  static constexpr std::string_view ApiKindTexts[4] = {"vulkan", "opengl", "software", "unknown"};

  explicit PerformanceRecorder(std::string_view tag = {}, float frameTimeScale = FrameTimeScale,
                               float histogramScale = HistogramScale);

  // The global recorder; null when none.
  static PerformanceRecorder* Get();
  // Makes the global recorder (replacing one that exists) / destroys it.
  static PerformanceRecorder* Create(std::string_view tag);
  static void Destroy();
  // Sections submitted by every recorder of the run; -1 when none was made.
  static int32_t SectionsSubmitted();
  // The module's start and stop: with the recorder setting on, ticks the
  // recorder after every frame, tells it of applied display settings and
  // creates it (or, in start-up job mode, runs the start-up job instead);
  // always true. The tag is the application name of the start-up's
  // application record (empty without one).
  static bool InitModule(std::string_view tag);
  static bool InitModule(const ServiceRegistry* registry);
  static void ShutdownModule();
  // The module's wait step after start-up: with the recorder setting on and
  // in start-up job mode, blocks until the start-up job has run; nothing
  // otherwise (the module's shutdown still waits for a job it made).
  static void WaitForStartupJob();
  // The start-up job in flight or done; null when none was made.
  static CoreJobNode* StartupJob();
  // Registered by the module after display settings were applied.
  static void OnSettingsAppliedCallback();

  void StartSection();
  void StopSection();
  // Step 2 of StopSection alone: submits the section when it is long enough
  // and counted a frame.
  void SubmitSection();
  void ResetSection() { section.Reset(); }
  void SetSectionTag(std::string_view tag) { sectionTag.Assign(tag); }
  void SubmitSessionReport() { WriteSystemInfoReport(sessionReport); }

  // Once per frame, at its end. Constant work, no allocation.
  void FrameTick();
  void FrameTickAt(int64_t ticks, int64_t frequency, int64_t wallMs);

  // After display settings were applied: the current display settings
  // (the settings dialog's record while it exists, else the stored ones).
  void OnSettingsApplied();
  void OnSettingsApplied(const DisplayFacts& current);
  // Writes a graphics settings report (kind 1: the device's configured
  // mode, kind 0: the current settings) and keeps its id.
  void WriteSettingsRecord(bool kind, const DisplayFacts& facts);
  void SetDeviceFacts(const DisplayFacts& deviceMode);
  // The start-up's texts and integers, and what the render device and the
  // machine facts tell of it: its interface kind, device record values,
  // driver version, video memory, and the size and best refresh of the
  // display mode the display settings name.
  void SetDeviceFacts(std::string_view a, std::string_view b, int32_t c, int32_t d);
  // The start-up's texts and integers and the cache's processor facts.
  void SetSystemFacts(std::string_view a, std::string_view b, int32_t c, int32_t d);
  // The machine facts of the system information cache.
  void CopySystemInfo(const SystemInfo& info);

  bool pendingSessionReport = true;
  bool recording = false;
  int64_t sessionStartTicks = 0;
  int32_t markedSectionCount = 0;
  int32_t frameCount = 0;
  int64_t sectionStartTicks = 0;
  int64_t lastFrameTicks = 0;
  int64_t frequency = 1;
  EngineString currentSettingsRecordId;
  EngineString initialSettingsRecordId;
  EngineString sectionTag;
  FrameStatsRecord section;
  SystemInfoRecord sessionReport;
  DisplayFacts deviceMode;
  DisplayFacts currentMode;
};

// The display facts of a display settings record.
DisplayFacts DisplayFactsOf(const DisplaySettings& settings);

// The service client's name for the recorder.
using SessionReporter = PerformanceRecorder;

}  // namespace engine
