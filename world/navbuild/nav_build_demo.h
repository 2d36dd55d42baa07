#pragma once
// A small scene's navigation mesh built, stored, read back and requested
// again, which the program runs as a start-up check.
#include <cstdint>

namespace engine {

struct NavBuildDemoResult {
  int32_t faces = 0;      // faces of the built mesh (read back from storage)
  int32_t triangles = 0;  // walkable triangles gathered
  bool reused = false;    // the second request's digest matched the stored one
};

// A floor of `cells` x `cells` squares with a raised platform, a seed and an
// include volume.
NavBuildDemoResult RunNavBuildDemo(int32_t cells);

}  // namespace engine
