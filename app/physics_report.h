#pragma once
#include <cstdio>

namespace engine {

// Two lines on small physics scenes: worlds, level bodies and where the
// character that walked into a wall ended up; keyframed bodies on their
// targets.
void PrintPhysicsReport(std::FILE* out);

}  // namespace engine
