#pragma once

namespace engine {

// One line on a small physics scene: worlds, level bodies, and where the
// character that walked into the wall ended up.
void PrintPhysicsReport();

}  // namespace engine
