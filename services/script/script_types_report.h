#pragma once
// One line for the program's run report: a script object through its JSON
// form and back, and a counter table sent to the online service and fetched
// again through the script classes.
#include <cstdio>

namespace engine {

void PrintScriptTypesReport(std::FILE* out);

}  // namespace engine
