#pragma once
// A ready-made test mesh: an n x n grid of unit quads with a wall, and the
// path across it that the program prints at start-up.
#include <cstdint>
#include <vector>

namespace engine {

class NavMeshInstance;
struct NavWorldState;

// The grid with a wall along x = n / 2 from z = 0 to z = n - 8 (the last
// eight rows stay open), as a resource file's bytes.
std::vector<uint8_t> BuildNavWallGridResource(int32_t n);

// A world record whose current mesh is built from resource bytes; null
// when they do not parse. DestroyNavWorld deletes the mesh and releases the
// record.
NavWorldState* CreateNavWorld(const std::vector<uint8_t>& resource);
void DestroyNavWorld(NavWorldState* world);

// Corners of the path from (1.5, 0, 1.5) to (n - 1.5, 0, 1.5) on the wall
// grid of size n; -1 when no path was found.
int32_t RunNavGridDemo(int32_t n);

}  // namespace engine
