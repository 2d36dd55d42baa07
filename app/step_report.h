#pragma once
#include <cstdint>
#include <cstdio>

namespace engine {

// Runs one step sequence over the given number of frames (a tick each
// frame, a plain event on the second and a text event on the third), runs
// its deferred finish and prints one line with the outcome and the report's
// total line.
void PrintStepSequenceReport(std::FILE* out, uint64_t frames);

}  // namespace engine
