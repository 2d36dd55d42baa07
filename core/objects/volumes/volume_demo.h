#pragma once
#include <cstdio>

namespace engine {

// Places three volumes and four walkers in a small world, runs six frames
// with the walkers moving, logs each frame's enter and leave events (debug
// lines) and prints their count. Returns the number of events.
int PrintVolumeReport(std::FILE* out);

}  // namespace engine
