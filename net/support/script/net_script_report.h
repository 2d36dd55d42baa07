#pragma once
#include <cstdio>

namespace engine {

// Loads the network module's 30 script classes and binds its global
// functions in a VM of its own, as the script environment does on demand,
// and prints one line: classes loaded, members bound, functions bound.
void PrintNetScriptReport(FILE* out);

}  // namespace engine
