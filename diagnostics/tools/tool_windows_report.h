#pragma once
// The sample run's line of the tool windows: the settings dialog opened
// with every page over the scene's models, its texture and model lists,
// and the forwarded log records.
#include <cstdio>

namespace engine {

void PrintToolWindowsReport(std::FILE* out);

}  // namespace engine
