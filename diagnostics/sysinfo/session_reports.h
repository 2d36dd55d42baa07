#pragma once
// Session report documents: small member-document objects describing a run
// (session events, the machine, the graphics settings, frame statistics per
// measured period), each written as text into one level-3 log record.
// Main thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/globals/config_variable.h"
#include "engine/document/member_document.h"
#include "engine/string.h"

namespace engine {

// Client-side work is skipped; the reports choose their kind texts by it.
extern BoolVariable HeadlessMode;

// Frame time unit: seconds x FrameTimeScale (milliseconds). The coarse and
// frames-per-second histograms have 15 buckets of 1 / HistogramScale.
inline constexpr float FrameTimeScale = 1000.0f;
inline constexpr float HistogramScale = 0.2f;
// Shares (fractions) of the frames whose percentile the report gives.
inline constexpr float PercentileThresholds[3] = {0.5f, 0.9f, 0.99f};
inline constexpr std::string_view PercentileKeyPrefix = "frameTimeUnderPct_";  // 18 characters

struct FrameStatsRecord {
  explicit FrameStatsRecord(float frameTimeScale = FrameTimeScale, float histogramScale = HistogramScale)
      : frameTimeScale(frameTimeScale), histogramScale(histogramScale) {}

  EngineString sectionTag;      // given by the service client, copied at the period's end
  EngineString levelName;       // at the period's start
  EngineString graphicsEventId; // of the latest graphics settings report
  int64_t periodStartMs = 0;
  int64_t periodEndMs = 0;
  int32_t peakFrameTime = 0;
  int32_t memoryMiB = 0;
  uint32_t fpsHistogram[15] = {};
  uint32_t frameTimeHistogram[1000] = {};  // kept over every period
  uint32_t coarseFrameTimeHistogram[15] = {};
  float frameTimeScale;
  float histogramScale;

  // `fps` frames per second, `frameTime` in the frame-time unit. Negative
  // and non-finite values count in bucket 0.
  void AddSample(float fps, float frameTime);
  // Clears the period's fields; the tag of the graphics report and the
  // 1000-bucket histogram stay.
  void Reset();
  // Sets the memory figure and the two texts, then writes the report.
  void SetAndReport(int32_t memory, std::string_view graphicsId, std::string_view tag);
};

struct GraphicsSettingsRecord {
  explicit GraphicsSettingsRecord(bool kind) : kind(kind) {}
  int32_t g[5] = {};
  bool flag = false;
  int32_t quality[9] = {};  // g6 to g14
  bool kind;
  float g15 = 100.0f;
  EngineString text;  // not reported
};

// The machine description of the system information report.
struct SystemInfoRecord {
  EngineString texts[6];        // system name, two start texts, three machine facts
  int32_t ints[5] = {};         // two start integers, two facts, one fact
  int32_t processorCount = 0;
  int32_t memoryA = 0;          // MiB, rounded up to a multiple of 16
  int32_t memoryB = 0;
  EngineString hwTexts[7];      // diagnostics value, interface kind, render start texts, device values
  int32_t hwInts[3] = {};
  std::string wideText;         // the machine name
  EngineString buildText;
  EngineString creatorText;
  int32_t clientInts[3] = {};   // output size, largest first value among its modes (-1 none)
  EngineString indexedTexts[3];
};

// The per-run id: made on the first call, the same text after.
std::string GetProcessReportId();
// A fresh id of 16 random bytes as text.
std::string NewReportEventId();

// Converts the document to text and logs it at level 3.
void EmitReport(const MemberDocument& document);
void WriteSessionEventReport();
void WriteSystemInfoReport(const SystemInfoRecord& record);
void WriteFrameStatsReport(const FrameStatsRecord& record);
// Returns the report's eventId in `eventId`.
void WriteGraphicsSettingsReport(const GraphicsSettingsRecord& record, EngineString& eventId);
// Adds the percentile members only.
void WritePercentileMembers(const FrameStatsRecord& record, MemberDocument& document);

}  // namespace engine
