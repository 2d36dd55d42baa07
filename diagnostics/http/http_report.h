#pragma once
// One line about the HTTP client for the program's run report.
#include <cstdio>

namespace engine {

// "http: <library version>, 40 transfer slots, 20 request slots".
void PrintHttpReport(std::FILE* out);

}  // namespace engine
