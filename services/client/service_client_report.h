#pragma once
// One line for the program's run report: the service client's classes are
// registered, a client object connects to the online service, and a request
// through the pipeline settles.
#include <cstdio>

namespace engine {

void PrintServiceClientReport(std::FILE* out);

}  // namespace engine
