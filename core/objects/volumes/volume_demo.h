#pragma once
#include <cstdio>

namespace engine {

// Places three volumes and four walkers in a small world, runs six frames
// with the walkers moving, and prints each frame's enter and leave events.
// Returns the number of events printed.
int PrintVolumeReport(std::FILE* out);

}  // namespace engine
