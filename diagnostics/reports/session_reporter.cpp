#include "diagnostics/reports/session_reporter.h"

#include <atomic>
#include <string>

#include "diagnostics/crash/report_sender.h"
#include "diagnostics/sysinfo/session_reports.h"
#include "engine/log.h"
#include "engine/sync.h"
#include "engine/hex_text.h"

namespace engine {

namespace {

std::atomic<SessionReporter*> g_reporter{nullptr};


}  // namespace

void SessionReporter::BeginInterval() {
  running_ = true;
  reportTextC.Clear();
}

void SessionReporter::EndInterval() {
  if (!running_) return;
  running_ = false;
  ++intervals_;
}

SessionReporter* GetSessionReporter() { return g_reporter.load(); }
void SetSessionReporter(SessionReporter* reporter) { g_reporter.store(reporter); }

const char* GetCrashContextCachedText() { return "unknown"; }

EngineString GetTextOverride(std::string_view fallback) {
  EngineString out;
  return GetOverrideTextOr(out, EngineString(fallback));
}

void LogSessionStartRecord() { WriteSessionEventReport(); }

}  // namespace engine
