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

// The tracking, edge and link-graph check on the test grid of size n, run
// in a VM of its own: markers located by one tracking pass, ledge edges of
// a box, and the nodes of a strip's link graph before and after a copy
// through the bit stream (-1 where a step could not run).
struct NavTrackingDemoResult {
  int32_t markersLocated = -1;
  int32_t edges = -1;
  int32_t nodesBefore = -1;
  int32_t nodesAfter = -1;
};
NavTrackingDemoResult RunNavTrackingDemo(int32_t n);

// Corners of the path from (1.5, 0, 1.5) to (n - 1.5, 0, 1.5) on the wall
// grid of size n; -1 when no path was found.
int32_t RunNavGridDemo(int32_t n);

// The script face in a VM of its own: every class requested and applied,
// the global functions bound; then, on the wall grid of size n, the mesh
// points the nearest-point function finds at both ends and the path between
// them read back through the path class's methods (-1 / 0 where a step
// could not run).
struct NavScriptApiDemoResult {
  int32_t classes = 0;
  int32_t methods = 0, properties = 0, members = 0;
  int32_t functions = 0;
  bool meshLoaded = false;
  int32_t pathPoints = -1;
  float pathLength = 0.0f;
};
NavScriptApiDemoResult RunNavScriptApiDemo(int32_t n);

}  // namespace engine
