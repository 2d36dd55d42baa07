#pragma once
// The start world's report: one line per subsystem with what it did in the
// world during the run (nothing when no start world was set).
#include <string>
#include <vector>

namespace engine {

// Appends the lines (no line ends) to `lines`; nothing for a null list.
void CollectWorldReport(std::vector<std::string>* lines);

}  // namespace engine
