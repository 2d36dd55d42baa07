#include "diagnostics/reports/session_reporter.h"

#include "diagnostics/crash/report_sender.h"
#include "diagnostics/sysinfo/session_reports.h"

namespace engine {

SessionReporter* GetSessionReporter() { return PerformanceRecorder::Get(); }

EngineString GetTextOverride(std::string_view fallback) {
  EngineString out;
  return GetOverrideTextOr(out, EngineString(fallback));
}

void LogSessionStartRecord() { WriteSessionEventReport(); }

void LogSystemReport() {
  if (PerformanceRecorder* recorder = PerformanceRecorder::Get()) recorder->SubmitSessionReport();
}

}  // namespace engine
