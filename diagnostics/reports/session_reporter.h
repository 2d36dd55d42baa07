#pragma once
// What the service client reads of the reports: the performance recorder,
// the crash context's cached text and the override text setting. Script
// thread.
#include <cstdint>
#include <string_view>

#include "diagnostics/sysinfo/performance_recorder.h"
#include "engine/string.h"

namespace engine {

// The recorder the service client starts and stops sections of; null
// until one is created.
SessionReporter* GetSessionReporter();

// The crash context's identity text; a fixed default while there is no
// crash context. Never null. The service script layer defines it, beside
// the listener whose text it is (services/script/listener_notifications.cpp).
const char* GetCrashContextCachedText();
// The override setting's text when it is not empty, else `fallback`
// (GetOverrideTextOr under the service client's name).
EngineString GetTextOverride(std::string_view fallback);

// The session event report (WriteSessionEventReport under the service
// client's name).
void LogSessionStartRecord();
// The system information report of the recorder's machine facts; nothing
// while no recorder gathered them.
void LogSystemReport();

}  // namespace engine
