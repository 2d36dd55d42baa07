#pragma once
// The program's one-line report of the outside runtimes' start-up state.
#include <cstdio>

namespace engine {

void PrintMiddlewareReport(std::FILE* out);

}  // namespace engine
