#pragma once
// The least form of the session reporter, the crash context's cached text
// and the text override setting that the service client reads: a reporter
// that measures intervals and holds three texts (made by whoever owns
// reports; null until then), a fixed identity text, the override's default.
// Script thread.
#include <cstdint>
#include <string_view>

#include "engine/string.h"

namespace engine {

class SessionReporter {
 public:
  // Starts an interval: the counters and texts of the last one reset.
  void BeginInterval();
  // Ends it and counts it.
  void EndInterval();
  void SetReportText(std::string_view text) { reportTextC.Assign(text); }
  bool Running() const { return running_; }
  int32_t Intervals() const { return intervals_; }

  EngineString reportTextA;
  EngineString reportTextB;
  EngineString reportTextC;

 private:
  bool running_ = false;
  int32_t intervals_ = 0;
};

// The process's reporter; null until one is installed.
SessionReporter* GetSessionReporter();
void SetSessionReporter(SessionReporter* reporter);

// The crash context's identity text; a fixed default while there is no
// crash context. Never null.
const char* GetCrashContextCachedText();
// The override setting's text when it is not empty, else `fallback`
// (GetOverrideTextOr under the service client's name).
EngineString GetTextOverride(std::string_view fallback);

// The session event report (WriteSessionEventReport under the service
// client's name).
void LogSessionStartRecord();

}  // namespace engine
