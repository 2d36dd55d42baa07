#pragma once

namespace engine {

// Two lines on small physics scenes: worlds, level bodies and where the
// character that walked into a wall ended up; keyframed bodies on their
// targets.
void PrintPhysicsReport();

}  // namespace engine
