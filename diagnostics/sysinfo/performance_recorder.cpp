#include "diagnostics/sysinfo/performance_recorder.h"

#include <cmath>

#include "core/globals/command_registry.h"
#include "core/jobs/frame_tick.h"
#include "diagnostics/tools/tool_variables.h"
#include "engine/time.h"

namespace engine {

namespace {

PerformanceRecorder* g_recorder = nullptr;
int32_t g_sectionsSubmitted = -1;

EngineString TextOf(const SystemInfoValue& value) { return EngineString(value.TextView()); }
int32_t IntOf(const SystemInfoValue& value) { return value.kind == SystemInfoValueKind::Int32 ? value.number : 0; }

}  // namespace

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
  if (g_recorder != nullptr && g_sectionsSubmitted < 0) g_sectionsSubmitted = 0;
  return g_recorder;
}

void PerformanceRecorder::Destroy() {
  delete g_recorder;
  g_recorder = nullptr;
}

namespace {
void TickRecorder() {
  if (PerformanceRecorder* recorder = PerformanceRecorder::Get()) recorder->FrameTick();
}
}  // namespace

bool PerformanceRecorder::InitModule(std::string_view tag) {
  if (!PerformanceRecorderEnabled.Value()) return true;
  RemovePostFrameCallback(&TickRecorder);
  AppendPostFrameCallback(&TickRecorder);
  Create(tag);
  return true;
}

void PerformanceRecorder::ShutdownModule() {
  RemovePostFrameCallback(&TickRecorder);
  Destroy();
}

void PerformanceRecorder::FrameTick() { FrameTickAt(GetTimerTicks(), frequency, int64_t(GetWallClockMilliseconds())); }

void PerformanceRecorder::FrameTickAt(int64_t ticks, int64_t tickFrequency, int64_t wallMs) {
  if (!recording) return;
  if (sectionStartTicks == 0) {
    section.periodStartMs = wallMs;
    sectionStartTicks = ticks;
    lastFrameTicks = ticks;
    return;
  }
  ++frameCount;
  const int64_t delta = ticks - lastFrameTicks;
  const float seconds = float(double(delta) / double(tickFrequency > 0 ? tickFrequency : 1));
  lastFrameTicks = ticks;
  section.periodEndMs = wallMs;
  const float units = seconds * section.frameTimeScale;
  const uint32_t peak = units >= 4294967295.0f ? 0xffffffffu : units > 0 ? uint32_t(units) : 0u;
  if (peak > uint32_t(section.peakFrameTime)) section.peakFrameTime = int32_t(peak);
  // frames per second x scale = scale / t; a tick difference of 0 counts as
  // the scale itself.
  section.AddSample(delta > 0 ? 1.0f / seconds : 1.0f, units);
}

void PerformanceRecorder::StartSection() {
  if (sessionStartTicks == 0) sessionStartTicks = GetTimerTicks();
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
  sectionStartTicks = 0;
  section.Reset();
}

void PerformanceRecorder::StopSection() {
  recording = false;
  SubmitSection();
}

void PerformanceRecorder::SubmitSection() {
  const double seconds = std::fabs(double(lastFrameTicks - sectionStartTicks) / double(frequency > 0 ? frequency : 1));
  if (seconds < MinimumSectionSeconds || frameCount < 1) return;
  const int64_t bytes = 0;  // the engine keeps no process-wide memory figure yet
  section.SetAndReport(int32_t(bytes >> 20), currentSettingsRecordId.View(), sectionTag.View());
  g_sectionsSubmitted = g_sectionsSubmitted < 0 ? 1 : g_sectionsSubmitted + 1;
}

void PerformanceRecorder::OnSettingsApplied(const DisplayFacts& current) {
  currentMode = current;
  const bool wasRecording = recording;
  if (wasRecording) StopSection();
  WriteSettingsRecord(false, current);
  if (wasRecording) StartSection();
}

void PerformanceRecorder::WriteSettingsRecord(bool kind, const DisplayFacts& facts) {
  GraphicsSettingsRecord record(kind);
  record.g[0] = facts.width;
  record.g[1] = facts.height;
  record.g[2] = int32_t(float(facts.width) * facts.resolutionScale);
  record.g[3] = int32_t(float(facts.height) * facts.resolutionScale);
  record.g[4] = facts.mode;
  record.flag = facts.vsync;
  for (int i = 0; i < 8; ++i) record.quality[i] = facts.quality[i];
  record.quality[8] = int32_t(facts.resolutionScale * 100.0f);
  float value = 100.0f;
  if (!ReadFloatSetting(nullptr, ReportedFloatSetting, value)) value = 100.0f;
  record.g15 = value;
  WriteGraphicsSettingsReport(record, kind ? initialSettingsRecordId : currentSettingsRecordId);
}

void PerformanceRecorder::SetDeviceFacts(const DisplayFacts& mode) {
  deviceMode = mode;
  sessionReport.clientInts[0] = mode.width;
  sessionReport.clientInts[1] = mode.height;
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
    sessionReport.indexedTexts[i] =
        i < info.filteredRecords.size() ? TextOf(info.filteredRecords[i].Find(sysinfo_keys::DiskModel)) : EngineString();
  }
  const SystemInfoValue machine = info.mapA.Find(sysinfo_keys::MachineName);
  sessionReport.wideText.clear();
  if (machine.kind == SystemInfoValueKind::WideText) {
    for (char16_t c : machine.wide) sessionReport.wideText.push_back(c < 0x80 ? char(c) : '?');
  }
  sessionReport.texts[4] = TextOf(info.mapA.Find(sysinfo_keys::OsName));
  sessionReport.texts[5] = TextOf(info.mapA.Find(sysinfo_keys::OsVersion));
  sessionReport.hwTexts[0] = TextOf(info.displayValues.Find(sysinfo_keys::DisplayMemory));
  sessionReport.ints[4] = IntOf(info.mapD.Find(sysinfo_keys::ClockKhz));
}

}  // namespace engine
