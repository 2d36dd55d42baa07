#pragma once
#include <cstdio>

namespace engine {

// A host and a joining peer agree on a table of three replicated classes
// through the class-table channel, the peer creates one announced object
// of each, and a synced clock follows 20 snapshots; one line: the classes
// agreed, the objects created and the clock's lead in ms. The process's own
// tables, handler, script environment and clock are restored.
void PrintClassTableReport(FILE* out);

}  // namespace engine
