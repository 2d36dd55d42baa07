#pragma once
// One line for the program's run report: a three-member in-process group
// joins and leaves a backing session, a service manager is activated and
// runs two queued command names once its entry store has settled.
#include <cstdio>

namespace engine {

void PrintOnlineReport(std::FILE* out);
// One line: a session flow runs its typical course and the backend stand-in
// reports every state it went through.
void PrintSessionFlowReport(std::FILE* out);

}  // namespace engine
