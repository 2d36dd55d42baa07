/*
 * Builds the session's reports as JSON-like documents and writes each as one compact text through
 * a log site. The recorder fills the record structures, and the Write functions turn them into
 * members, add ids and times, and pass the document to EmitReport. The process id links the
 * reports of a run, while frame statistics name the graphics settings report they belong to by its
 * event id. HeadlessMode chooses between the server and client kinds of the session, frame and
 * system reports.
 */
#include "diagnostics/sysinfo/session_reports.h"

#include <cmath>
#include <ctime>

#include "engine/hex_text.h"
#include "engine/log.h"
#include "engine/time.h"

namespace engine {

BoolVariable HeadlessMode(TextRef("engine.headlessMode"));

namespace {

const LogSite kReport(3, "sessionreport", "{}");

namespace keys {
constexpr std::string_view Kind = "kind";
constexpr std::string_view EventId = "eventId";
constexpr std::string_view ProcessId = "processId";
constexpr std::string_view Time = "time";
}  // namespace keys

void Set(MemberDocument& document, std::string_view key, MemberDocument value) {
  MemberDocument::SetMember(&document, key, std::move(value));
}
void SetText(MemberDocument& document, std::string_view key, std::string_view text) {
  Set(document, key, MemberDocument::FromString(text));
}
void SetInt(MemberDocument& document, std::string_view key, int64_t value) {
  Set(document, key, MemberDocument::FromInt(value));
}

int64_t Now() { return int64_t(GetWallClockMilliseconds()); }

MemberDocument CountArray(const uint32_t* counts, size_t size) {
  MemberDocument array = MemberDocument::NewArray();
  for (size_t i = 0; i < size; ++i) MemberDocument::Append(&array, MemberDocument::FromInt(counts[i]));
  return array;
}

// Maps a value to its whole-number bucket, with the last bucket taking everything above: for last
// = 14, 2.9 gives 2 and 30 gives 14. Clamping comes before the cast because converting an infinite
// or too large float to size_t is undefined.
size_t Bucket(float value, size_t last) {
  if (!(value >= 0.0f)) return 0;  // negative or not a number
  const float index = std::floor(value);
  return index >= float(last) ? last : size_t(index);
}

}  // namespace

std::string GetProcessReportId() {
  // Made on the first call and kept for the life of the process, so later reports carry the same
  // id.
  static const std::string id = RandomHexText(16);
  return id;
}

std::string NewReportEventId() { return RandomHexText(16); }

void EmitReport(const MemberDocument& document) {
  EngineString text;
  MemberDocument::ToText(&document, text, MemberTextCompact, 3);
  kReport.Log({text.View()});
}

void WriteSessionEventReport() {
  MemberDocument document = MemberDocument::NewObject();
  SetText(document, keys::Kind, HeadlessMode.Value() ? "serverSessionEvent" : "clientSessionEvent");
  SetText(document, keys::EventId, NewReportEventId());
  SetInt(document, keys::Time, Now());
  SetText(document, keys::ProcessId, GetProcessReportId());
  EmitReport(document);
}

// Takes frameTime already multiplied by frameTimeScale. With a histogramScale of 0.1, 65 fps falls
// in bucket 6, and a frame time of 16.7 falls in fine bucket 16 and coarse bucket 1. The limits 14
// and 999 are the last indexes of the histograms and must change together with their sizes.
void FrameStatsRecord::AddSample(float fps, float frameTime) {
  ++fpsHistogram[Bucket(fps * histogramScale, 14)];
  ++frameTimeHistogram[Bucket(frameTime, 999)];
  ++coarseFrameTimeHistogram[Bucket(frameTime * histogramScale, 14)];
}

void FrameStatsRecord::Reset() {
  memoryMiB = 0;
  sectionTag.Clear();
  levelName.Clear();
  periodStartMs = 0;
  periodEndMs = 0;
  peakFrameTime = 0;
  for (uint32_t& c : fpsHistogram) c = 0;
  for (uint32_t& c : coarseFrameTimeHistogram) c = 0;
}

// Stores the values known only at the end of a section and reports at once; graphicsId is the
// event id of the settings report the section belongs to.
void FrameStatsRecord::SetAndReport(int32_t memory, std::string_view graphicsId, std::string_view tag) {
  memoryMiB = memory;
  graphicsEventId.Assign(graphicsId);
  sectionTag.Assign(tag);
  WriteFrameStatsReport(*this);
}

void WritePercentileMembers(const FrameStatsRecord& record, MemberDocument& document) {
  auto write = [&](int i, int64_t value) {
    // The scaled threshold, cut to a whole number, becomes part of the member's name, so changing
    // frameTimeScale also renames the members.
    const int32_t threshold = int32_t(PercentileThresholds[i] * record.frameTimeScale);
    const std::string key = std::string(PercentileKeyPrefix) + std::to_string(threshold);
    SetText(document, key, std::to_string(value));
  };
  int64_t total = 0;
  for (uint32_t c : record.frameTimeHistogram) total += c;
  if (total == 0) {
    // With no samples the division below would be by zero, so a single member with the value 1000
    // is written instead.
    write(0, 1000);
    return;
  }
  int i = 0;
  int64_t cumulative = 0;
  for (int j = 0; j < 1000 && i < 3; ++j) {
    cumulative += record.frameTimeHistogram[j];
    // The share is in thousandths, rounded down by the integer division; the 64-bit sum keeps the
    // multiplication by 1000 from overflowing.
    const float share = float(cumulative * 1000 / total);
    // The comparison is strict. With 200 samples and a scaled threshold of 950, 190 samples give
    // exactly 950 and do not pass, while 191 give 955 and do. It is a loop because one crowded
    // bucket can pass several thresholds at once.
    while (i < 3 && share > PercentileThresholds[i] * record.frameTimeScale) {
      // Reports the bucket before the one that passed the threshold, with bucket 0 standing for
      // itself.
      write(i, j > 0 ? j - 1 : 0);
      ++i;
    }
  }
  if (i < 3) write(i, 1000);
}

void WriteFrameStatsReport(const FrameStatsRecord& record) {
  MemberDocument document = MemberDocument::NewObject();
  SetText(document, keys::Kind, HeadlessMode.Value() ? "serverFrameStats" : "clientFrameStats");
  SetText(document, keys::EventId, NewReportEventId());
  SetText(document, keys::ProcessId, GetProcessReportId());
  // The time of this report is the end of the measured period, not the moment of writing.
  SetInt(document, keys::Time, record.periodEndMs);
  SetInt(document, "periodStart", record.periodStartMs);
  SetText(document, "level", record.levelName.View());
  SetText(document, "graphicsEventId", record.graphicsEventId.View());
  SetInt(document, "peakFrameTime", record.peakFrameTime);
  Set(document, "coarseFrameTimes", CountArray(record.coarseFrameTimeHistogram, 15));
  Set(document, "fps", CountArray(record.fpsHistogram, 15));
  SetInt(document, "memoryMiB", record.memoryMiB);
  SetText(document, "section", record.sectionTag.View());
  WritePercentileMembers(record, document);
  EmitReport(document);
}

void WriteGraphicsSettingsReport(const GraphicsSettingsRecord& record, EngineString& eventId) {
  const std::string id = NewReportEventId();
  // Hands the new id back to the caller, which passes it on with later frame statistics so that
  // they can be matched to this report.
  eventId.Assign(id);
  MemberDocument document = MemberDocument::NewObject();
  SetText(document, keys::Kind, record.kind ? "deviceGraphicsSettings" : "graphicsSettings");
  SetText(document, keys::EventId, id);
  SetText(document, keys::ProcessId, GetProcessReportId());
  SetInt(document, keys::Time, Now());
  static constexpr std::string_view kSizeKeys[5] = {"width", "height", "renderWidth", "renderHeight", "mode"};
  for (int i = 0; i < 5; ++i) SetInt(document, kSizeKeys[i], record.g[i]);
  Set(document, "vsync", MemberDocument::FromBool(record.flag));
  for (int i = 0; i < 9; ++i) SetInt(document, "quality" + std::to_string(i), record.quality[i]);
  Set(document, "setting", MemberDocument::FromNumber(double(record.g15)));
  EmitReport(document);
}

void WriteSystemInfoReport(const SystemInfoRecord& r) {
  // Read once and used for both time members, so localTime differs from time by exactly the zone
  // offset.
  const int64_t now = Now();
  MemberDocument document = MemberDocument::NewObject();
  // A headless run leaves out the output, render and device members of the other branch; the
  // members after it are common to both kinds.
  if (HeadlessMode.Value()) {
    SetText(document, keys::Kind, "serverSystemInfo");
  } else {
    SetText(document, keys::Kind, "clientSystemInfo");
    SetInt(document, "outputWidth", r.clientInts[0]);
    SetInt(document, "outputHeight", r.clientInts[1]);
    SetInt(document, "outputRate", r.clientInts[2]);
    SetText(document, "diagnostics", r.hwTexts[0].View());
    SetText(document, "renderText0", r.hwTexts[2].View());
    SetText(document, "renderText1", r.hwTexts[3].View());
    SetText(document, "deviceDriver", r.hwTexts[4].View());
    SetText(document, "deviceVersion", r.hwTexts[5].View());
    SetInt(document, "renderInt0", r.hwInts[0]);
    SetInt(document, "renderInt1", r.hwInts[1]);
    SetText(document, "deviceId", r.hwTexts[6].View());
  }
  // This report carries the run's id as its event id.
  SetText(document, keys::EventId, GetProcessReportId());
  SetInt(document, keys::Time, now);
  // In whole seconds, unlike the millisecond values in the time and localTime members.
  SetInt(document, "calendarTime", int64_t(std::time(nullptr)));
  static constexpr std::string_view kTextKeys[6] = {"systemName", "startText0", "startText1", "osName", "cpuName", "cpuVendor"};
  for (int i : {0, 4, 5}) SetText(document, kTextKeys[i], r.texts[i].View());
  SetInt(document, "clockKhz", r.ints[4]);
  for (int i : {1, 2, 3}) SetText(document, kTextKeys[i], r.texts[i].View());
  SetInt(document, "cpuCores", r.ints[2]);
  SetInt(document, "cpuThreads", r.ints[3]);
  SetInt(document, "startInt0", r.ints[0]);
  SetInt(document, "startInt1", r.ints[1]);
  SetInt(document, "processors", r.processorCount);
  SetInt(document, "memoryA", r.memoryA);
  SetInt(document, "memoryB", r.memoryB);
  SetText(document, "machine", r.wideText);
  SetInt(document, "deviceInt", r.hwInts[2]);
  SetText(document, "build", r.buildText.View());
  SetText(document, "creator", r.creatorText.View());
  for (int i = 0; i < 3; ++i) SetText(document, "disk" + std::to_string(i), r.indexedTexts[i].View());
  std::tm local{};
  const std::time_t seconds = std::time(nullptr);
  localtime_r(&seconds, &local);
  const int64_t offsetMinutes = int64_t(local.tm_gmtoff / 60);
  // A zone two hours ahead of UTC has tm_gmtoff 7200, so offsetMinutes is 120 and 7200000 ms are
  // added. Zones behind UTC give a negative offset.
  SetInt(document, "localTime", now + offsetMinutes * 60000);
  SetInt(document, "timeZoneMinutes", offsetMinutes);
  SetText(document, "timeZone", local.tm_zone != nullptr ? local.tm_zone : "");
  EmitReport(document);
}

}  // namespace engine
