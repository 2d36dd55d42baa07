/*
 * Turns the timer reading after each frame into frame statistics for a section, and keeps the
 * machine and display facts reported beside them. InitModule installs two static callbacks and
 * then either creates the global recorder or hands a start-up job to the background pool.
 * StartSection opens a section, the post-frame callback feeds it through FrameTickAt, and
 * StopSection submits it. Newly applied display settings split a running section in two, so its
 * statistics stay tied to the settings they were measured under. The recorder, the job and its
 * pool are plain globals without locks.
 */
#include "diagnostics/sysinfo/performance_recorder.h"

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/thread_pools.h"
#include "core/scene/scene.h"
#include "core/startup/service_types.h"
#include "diagnostics/tools/display_settings.h"
#include "diagnostics/tools/tool_variables.h"
#include "engine/hook_directory.h"
#include "engine/jobs/callable_job.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/memory.h"
#include "engine/settings_applied.h"
#include "engine/startup/service_registry.h"
#include "engine/time.h"
#include "platform/os/displays.h"
#include "platform/render/adapter.h"

namespace engine {

namespace {

PerformanceRecorder* g_recorder = nullptr;
// Lives outside the recorder so that the count carries on when Create replaces one recorder with
// another.
int32_t g_sectionsSubmitted = -1;

EngineString TextOf(const SystemInfoValue& value) { return EngineString(value.TextView()); }
// A value of another kind reads as 0, so a report cannot tell a missing number from a real zero.
int32_t IntOf(const SystemInfoValue& value) { return value.kind == SystemInfoValueKind::Int32 ? value.number : 0; }

// The start-up job of job mode and the pool it went to (null: it ran on
// the starting thread).
CoreJobNode* g_startupJob = nullptr;
// Doubles as the "still to wait for" mark: null while a job exists means the job ran inline or has
// already been waited for.
ThreadPool* g_startupPool = nullptr;

// Returns once the start-up job has run (at once when it ran on the
// starting thread or there is none).
void WaitForJob() {
  if (g_startupJob == nullptr || g_startupPool == nullptr) return;
  if (!g_startupJob->IsCompleted()) g_startupPool->WaitForNode(g_startupJob);
  // Forgetting the pool makes a second wait return at once, while the finished job itself stays
  // available through StartupJob.
  g_startupPool = nullptr;
}

// Deletes without checking for completion, so callers run WaitForJob first; otherwise the pool
// could still be running the freed job.
void DestroyStartupJob() {
  delete g_startupJob;
  g_startupJob = nullptr;
  g_startupPool = nullptr;
}

// The start-up job: the machine facts are read off the main thread, so the
// first section start does not wait for /proc and /sys.
void RunStartupJob(const std::string& tag) {
  const int32_t facts = CountSystemInfoFacts(GetSystemInfo());
  LogDirect(0, 3, "perf", "StartupJob", "%d machine facts gathered for %s", facts, tag.c_str());
}

// The view points into the scene's own path text. StartSection therefore copies it into the
// section record and does not store the view.
std::string_view CurrentSceneName() {
  const Scene* scene = GetGlobalScene();
  return scene != nullptr ? scene->worldPath.View() : std::string_view();
}

}  // namespace

DisplayFacts DisplayFactsOf(const DisplaySettings& settings) {
  DisplayFacts facts;
  facts.width = settings.Width();
  facts.height = settings.Height();
  facts.resolutionScale = settings.renderScale;
  facts.mode = settings.windowMode;
  facts.vsync = settings.flagA;
  // DisplayFacts has room for 8 quality levels, so QualityCount must not grow beyond 8 without
  // widening that array and the copy loop in WriteSettingsRecord.
  for (int32_t i = 0; i < DisplaySettings::QualityCount; ++i) facts.quality[i] = settings.QualityLevel(i);
  return facts;
}

PerformanceRecorder::PerformanceRecorder(std::string_view tag, float frameTimeScale, float histogramScale)
    : section(frameTimeScale, histogramScale) {
  frequency = GetTimerFrequency();
  section.Reset();
  sessionReport.creatorText.Assign(tag);
  CopySystemInfo(GetSystemInfo());
}

PerformanceRecorder* PerformanceRecorder::Get() { return g_recorder; }

int32_t PerformanceRecorder::SectionsSubmitted() { return g_sectionsSubmitted; }

PerformanceRecorder* PerformanceRecorder::Create(std::string_view tag) {
  Destroy();
  g_recorder = new (std::nothrow) PerformanceRecorder(tag);
  // Moves the count from -1 (no recorder yet) to 0 for the first recorder only; later ones keep
  // the running total.
  if (g_recorder != nullptr && g_sectionsSubmitted < 0) g_sectionsSubmitted = 0;
  return g_recorder;
}

// Does not stop a running section first, so a caller that wants its statistics calls StopSection
// before this.
void PerformanceRecorder::Destroy() {
  delete g_recorder;
  g_recorder = nullptr;
}

namespace {
// Looks the recorder up on each frame, so the callback may stay installed while there is no
// recorder, as in start-up job mode, or after it was replaced.
void TickRecorder() {
  if (PerformanceRecorder* recorder = PerformanceRecorder::Get()) recorder->FrameTick();
}
}  // namespace

bool PerformanceRecorder::InitModule(const ServiceRegistry* registry) {
  const ApplicationInfo* boot = FindService<ApplicationInfo>(registry);
  // With the setting off or in start-up job mode this call creates no recorder, which is why the
  // facts below depend on Get().
  if (!InitModule(boot != nullptr ? boot->text0.View() : std::string_view())) return false;
  // The start-up's facts, once the recorder exists: the application's name
  // and version, and the render adapter's description and ids.
  if (PerformanceRecorder* recorder = Get()) {
    const platform::GraphicsAdapterInfo* adapter = platform::GetCurrentGraphicsAdapter();
    recorder->SetSystemFacts(boot != nullptr ? boot->text0.View() : std::string_view(),
                             boot != nullptr ? boot->text1.View() : std::string_view(), 0, 0);
    recorder->SetDeviceFacts(adapter != nullptr ? std::string_view(adapter->description) : std::string_view(), {},
                             adapter != nullptr ? int32_t(adapter->vendorId) : 0,
                             adapter != nullptr ? int32_t(adapter->deviceId) : 0);
  }
  return true;
}

bool PerformanceRecorder::InitModule(std::string_view tag) {
  if (!PerformanceRecorderEnabled.Value()) return true;
  // Removing before appending keeps a repeated start from installing the callback twice, which
  // would tick the recorder twice per frame.
  RemovePostFrameCallback(&TickRecorder);
  AppendPostFrameCallback(&TickRecorder);
  RemoveSettingsAppliedCallback(&OnSettingsAppliedCallback);
  AppendSettingsAppliedCallback(&OnSettingsAppliedCallback);
  if (PerformanceStartupJobMode.Value()) {
    // The job replaces one left from an earlier start (which has run: its
    // start waited for it at shutdown).
    WaitForJob();
    DestroyStartupJob();
    // The job owns a copy of the tag, since the caller's view may be gone by the time a pool
    // thread runs it.
    g_startupJob = new (std::nothrow) CallableJob([text = std::string(tag)] { RunStartupJob(text); });
    if (g_startupJob == nullptr) return true;
    if (BackgroundPool != nullptr && BackgroundPool->Enqueue(g_startupJob)) {
      g_startupPool = BackgroundPool;
    } else {
      // Without a pool, or when the queue refuses the job, it runs here. g_startupPool stays null,
      // so WaitForJob has nothing to wait for.
      g_startupJob->Run();
    }
    return true;
  }
  Create(tag);
  return true;
}

void PerformanceRecorder::ShutdownModule() {
  RemovePostFrameCallback(&TickRecorder);
  RemoveSettingsAppliedCallback(&OnSettingsAppliedCallback);
  // The job must not outlive the module that holds it, whatever the
  // settings say by now.
  WaitForJob();
  DestroyStartupJob();
  Destroy();
}

void PerformanceRecorder::WaitForStartupJob() {
  if (!PerformanceRecorderEnabled.Value()) return;
  if (PerformanceStartupJobMode.Value()) WaitForJob();
}

CoreJobNode* PerformanceRecorder::StartupJob() { return g_startupJob; }

// The recorder hears of applied display settings while it is switched on.
ENGINE_OPTIONAL_HOOK_SLOT(SettingsAppliedCallbacks, "performance recorder", PerformanceRecorderEnabled.Value(),
                          SettingsAppliedCallbackCount() > 0);

void PerformanceRecorder::OnSettingsAppliedCallback() {
  if (PerformanceRecorder* recorder = Get()) recorder->OnSettingsApplied();
}

// Reads the settings in use if that record exists and otherwise loads the stored ones, then passes
// the resulting facts to the overload that splits the section.
void PerformanceRecorder::OnSettingsApplied() {
  if (CurrentDisplaySettings != nullptr) {
    OnSettingsApplied(DisplayFactsOf(*CurrentDisplaySettings));
    return;
  }
  DisplaySettings stored;
  stored.Load();
  OnSettingsApplied(DisplayFactsOf(stored));
}

void PerformanceRecorder::FrameTick() { FrameTickAt(GetTimerTicks(), frequency, int64_t(GetWallClockMilliseconds())); }

void PerformanceRecorder::FrameTickAt(int64_t ticks, int64_t tickFrequency, int64_t wallMs) {
  if (!recording) return;
  // The first tick of a section only sets the baseline: no frame is counted, as there is no
  // earlier tick to measure from. Zero marks "no baseline yet", so a section over ticks 100, 116
  // and 133 counts two frames, of 16 and 17 ticks.
  if (sectionStartTicks == 0) {
    section.periodStartMs = wallMs;
    sectionStartTicks = ticks;
    lastFrameTicks = ticks;
    return;
  }
  ++frameCount;
  const int64_t delta = ticks - lastFrameTicks;
  // A frequency of 0 or less is replaced by 1 to keep the division defined.
  const float seconds = float(double(delta) / double(tickFrequency > 0 ? tickFrequency : 1));
  lastFrameTicks = ticks;
  section.periodEndMs = wallMs;
  const float units = seconds * section.frameTimeScale;
  // Converting a float outside the range of uint32_t is undefined, so large values are capped and
  // negative ones become 0 before the cast. At a frequency of 1000 and a frameTimeScale of 1000, a
  // difference of 16 ticks is 0.016 s, or about 16 units.
  const uint32_t peak = units >= 4294967295.0f ? 0xffffffffu : units > 0 ? uint32_t(units) : 0u;
  if (peak > uint32_t(section.peakFrameTime)) section.peakFrameTime = int32_t(peak);
  // frames per second x scale = scale / t; a tick difference of 0 counts as
  // the scale itself.
  section.AddSample(delta > 0 ? 1.0f / seconds : 1.0f, units);
}

void PerformanceRecorder::StartSection() {
  // Set by the first section start and kept by later ones, so it marks the start of the session
  // and not of the section.
  if (sessionStartTicks == 0) sessionStartTicks = GetTimerTicks();
  const std::string_view scene = CurrentSceneName();
  if (scene == MarkedSceneName) ++markedSectionCount;
  // Runs once per recorder, at its first section start, so the facts set after construction are
  // included. Headless runs write the machine report; others write the device's mode and the
  // current one, which also fills both settings record ids before a section refers to them.
  if (pendingSessionReport) {
    if (HeadlessMode.Value()) {
      WriteSystemInfoReport(sessionReport);
    } else {
      WriteSettingsRecord(true, deviceMode);
      WriteSettingsRecord(false, currentMode);
    }
    pendingSessionReport = false;
  }
  recording = true;
  frameCount = 0;
  // Makes the next tick a new baseline, so time spent between two sections does not count as a
  // frame.
  sectionStartTicks = 0;
  section.Reset();
  // Assigned after Reset, which clears the level name.
  section.levelName.Assign(scene);
}

void PerformanceRecorder::StopSection() {
  recording = false;
  SubmitSection();
}

void PerformanceRecorder::SubmitSection() {
  // With a frequency of 1000, a start at 5000 and a last frame at 5900 give 0.9 s, which is below
  // the minimum and is dropped. If no tick arrived, the start is 0 while lastFrameTicks may be
  // left from an earlier section; the span then looks long, and the frameCount test is what
  // rejects it.
  const double seconds = std::fabs(double(lastFrameTicks - sectionStartTicks) / double(frequency > 0 ? frequency : 1));
  if (seconds < MinimumSectionSeconds || frameCount < 1) return;
  const int64_t bytes = GetAllocationStats().liveBytes;
  // The shift by 20 turns bytes into whole MiB: 314572800 becomes 300.
  section.SetAndReport(int32_t(bytes >> 20), currentSettingsRecordId.View(), sectionTag.View());
  g_sectionsSubmitted = g_sectionsSubmitted < 0 ? 1 : g_sectionsSubmitted + 1;
}

void PerformanceRecorder::OnSettingsApplied(const DisplayFacts& current) {
  currentMode = current;
  const bool wasRecording = recording;
  // The order matters: StopSection submits the old section with the old settings record id,
  // WriteSettingsRecord then replaces that id, and the restarted section is reported with the new
  // one.
  if (wasRecording) StopSection();
  WriteSettingsRecord(false, current);
  if (wasRecording) StartSection();
}

void PerformanceRecorder::WriteSettingsRecord(bool kind, const DisplayFacts& facts) {
  GraphicsSettingsRecord record(kind);
  record.g[0] = facts.width;
  record.g[1] = facts.height;
  // A stored size or scale could be any number: the products saturate.
  record.g[2] = SaturatingTrunc(double(facts.width) * double(facts.resolutionScale));
  record.g[3] = SaturatingTrunc(double(facts.height) * double(facts.resolutionScale));
  record.g[4] = facts.mode;
  record.flag = facts.vsync;
  for (int i = 0; i < 8; ++i) record.quality[i] = facts.quality[i];
  // The ninth quality slot carries the resolution scale as a percentage, so 0.75 is stored as 75.
  record.quality[8] = SaturatingTrunc(double(facts.resolutionScale) * 100.0);
  float value = 100.0f;
  // Set again on failure, so 100 is reported whatever the failed read left in the variable.
  if (!ReadFloatSetting(nullptr, ReportedFloatSetting, value)) value = 100.0f;
  record.g15 = value;
  // The kind also picks which id is overwritten. Frame statistics refer to
  // currentSettingsRecordId, so a device record leaves their reference alone.
  WriteGraphicsSettingsReport(record, kind ? initialSettingsRecordId : currentSettingsRecordId);
}

void PerformanceRecorder::SetDeviceFacts(const DisplayFacts& mode) {
  deviceMode = mode;
  sessionReport.clientInts[0] = mode.width;
  sessionReport.clientInts[1] = mode.height;
}

void PerformanceRecorder::SetDeviceFacts(std::string_view a, std::string_view b, int32_t c, int32_t d) {
  const platform::GraphicsAdapterInfo* adapter = platform::GetCurrentGraphicsAdapter();
  const int32_t api = adapter != nullptr ? adapter->apiKind : -1;
  // No adapter gives -1, and that or a kind above 2 selects the last text, "unknown".
  sessionReport.hwTexts[1].Assign(ApiKindTexts[api >= 0 && api < 3 ? api : 3]);
  sessionReport.hwTexts[2].Assign(a);
  sessionReport.hwTexts[3].Assign(b);
  sessionReport.hwInts[0] = c;
  sessionReport.hwInts[1] = d;
  // The adapter's description is the lookup key. Without a matching record, the texts taken from
  // it are set to empty, so nothing of an earlier adapter remains.
  const SystemInfoMap* record = adapter != nullptr ? GetSystemInfo().FindDeviceRecord(adapter->description) : nullptr;
  sessionReport.hwTexts[4] = record != nullptr ? TextOf(record->Find(sysinfo_keys::Driver)) : EngineString();
  sessionReport.hwTexts[6] = record != nullptr ? TextOf(record->Find(sysinfo_keys::DeviceId)) : EngineString();
  char version[48] = "";
  if (adapter != nullptr) {
    // Three 32-bit numbers and two dots need at most 32 characters plus the terminator, so 48
    // bytes suffice.
    std::snprintf(version, sizeof(version), "%u.%u.%u", unsigned(adapter->versionMajor),
                  unsigned(adapter->versionMinor), unsigned(adapter->versionBuild));
  }
  sessionReport.hwTexts[5].Assign(version);
  sessionReport.hwInts[2] = adapter != nullptr ? int32_t(adapter->videoMemoryMB) : 0;

  // The display mode the display settings name: the size of its output's
  // first mode, and the best refresh among that output's modes of that
  // size.
  DisplaySettings stored;
  const DisplaySettings* settings = CurrentDisplaySettings;
  if (settings == nullptr) {
    stored.Load();
    settings = &stored;
  }
  const std::vector<platform::DisplayAdapter> adapters = platform::GetDisplayAdapters();
  const platform::DisplayOutput* output = nullptr;
  if (settings->adapterIndex >= 0 && size_t(settings->adapterIndex) < adapters.size()) {
    const auto& outputs = adapters[size_t(settings->adapterIndex)].outputs;
    // modeIndex selects one of the adapter's outputs here, not a display mode. An index outside
    // either list leaves output null, and the report then carries size 0 by 0 and refresh -1.
    if (settings->modeIndex >= 0 && size_t(settings->modeIndex) < outputs.size()) output = &outputs[size_t(settings->modeIndex)];
  }
  int32_t width = 0;
  int32_t height = 0;
  int32_t refresh = -1;
  if (output != nullptr && !output->modes.empty()) {
    width = output->modes.front().width;
    height = output->modes.front().height;
    for (const platform::DisplayMode& mode : output->modes) {
      // Modes of 1920x1080 at 60, 2560x1440 at 144 and 1920x1080 at 75, in that order, give
      // 1920x1080 at 75: the first mode fixes the size, and the 144 belongs to another one.
      if (mode.width == width && mode.height == height && mode.refreshRate > refresh) refresh = mode.refreshRate;
    }
  }
  sessionReport.clientInts[0] = width;
  sessionReport.clientInts[1] = height;
  sessionReport.clientInts[2] = refresh;
  deviceMode = DisplayFactsOf(*settings);
  // If no mode was found, deviceMode keeps the width and height of the display settings.
  if (width > 0) {
    deviceMode.width = width;
    deviceMode.height = height;
  }
}

void PerformanceRecorder::SetSystemFacts(std::string_view a, std::string_view b, int32_t c, int32_t d) {
  sessionReport.texts[1].Assign(a);
  sessionReport.texts[2].Assign(b);
  sessionReport.ints[0] = c;
  sessionReport.ints[1] = d;
  const SystemInfo& info = GetSystemInfo();
  sessionReport.ints[2] = IntOf(info.mapC.Find(sysinfo_keys::CpuCores));
  sessionReport.ints[3] = IntOf(info.mapC.Find(sysinfo_keys::CpuThreads));
  sessionReport.texts[3] = TextOf(info.mapC.Find(sysinfo_keys::CpuVendor));
}

void PerformanceRecorder::CopySystemInfo(const SystemInfo& info) {
  for (size_t i = 0; i < 3; ++i) {
    // Slots without a disk record are set to empty, so a repeated copy leaves no old model names
    // behind.
    sessionReport.indexedTexts[i] =
        i < info.filteredRecords.size() ? TextOf(info.filteredRecords[i].Find(sysinfo_keys::DiskModel)) : EngineString();
  }
  const SystemInfoValue machine = info.mapA.Find(sysinfo_keys::MachineName);
  sessionReport.wideText.clear();
  if (machine.kind == SystemInfoValueKind::WideText) {
    // Works per UTF-16 unit: each one outside ASCII becomes a question mark, so a character stored
    // as a surrogate pair yields two.
    for (char16_t c : machine.wide) sessionReport.wideText.push_back(c < 0x80 ? char(c) : '?');
  }
  sessionReport.texts[4] = TextOf(info.mapA.Find(sysinfo_keys::OsName));
  sessionReport.texts[5] = TextOf(info.mapA.Find(sysinfo_keys::OsVersion));
  sessionReport.hwTexts[0] = TextOf(info.displayValues.Find(sysinfo_keys::DisplayMemory));
  sessionReport.ints[4] = IntOf(info.mapD.Find(sysinfo_keys::ClockKhz));
}

}  // namespace engine
