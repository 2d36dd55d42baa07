#pragma once
// The start world's report: one line per subsystem with what it did in the
// world during the run (nothing when no start world was set).
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The subsystem of the world scripts' line ("script: N world scripts ran
// ..., K failed; ..."): the count a script author looks for, so it leads
// its subsystem's line of the run's report.
inline constexpr std::string_view WorldScriptsReportSubsystem = "script";

// Appends the lines (no line ends) to `lines`; nothing for a null list.
void CollectWorldReport(std::vector<std::string>* lines);

}  // namespace engine
