// The mesh generator's conditions reach the log when the caller installs no
// report handler, so a mesh that comes back short is never silent.
#include <gtest/gtest.h>

#include <string>

#include "engine/log_capture.h"
#include "platform/navmesh/navmesh_build.h"

namespace engine::navmesh {
namespace {

TEST(NavGeneratorWithoutHandler, EachConditionIsOneWarningWithItsCode) {
  NavGeneratorInput* input = CreateGeneratorInput();
  NavGenerationGeometry geometry;
  // Two triangles of zero area (all corners on one line), one with a corner
  // index past the vertices and an upright one (a wall): no face at all.
  geometry.vertices = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {0, 1, 0, 0}};
  geometry.triangles = {{0, 1, 2, 0}, {2, 1, 0, 0}, {0, 1, 5, 0}, {0, 1, 3, 0}};
  LogCapture log;
  NavMeshData* mesh = GenerateMesh(*input, geometry);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->layers[0]->baseFaceCount, 0);
  std::string codes;
  for (const LogEntry& entry : log.Entries()) {
    if (entry.category != "navmesh") continue;
    const std::string code = entry.arguments.empty() ? "?" : entry.arguments[0];
    // A wall is ordinary geometry: information, not a warning.
    EXPECT_EQ(entry.level, code == "3" ? 3u : 4u) << entry.text;
    codes += code;
  }
  EXPECT_EQ(codes, "2137") << "each code once, in the order met";
  EXPECT_TRUE(log.Contains("report code 2, a degenerate triangle of zero area"));
  EXPECT_TRUE(log.Contains("report code 7, no walkable face"));
  ReleaseLibraryReference(mesh);

  // With a handler installed the handler alone hears of them.
  static int heard = 0;
  heard = 0;
  input->report = [](uint32_t) {
    ++heard;
    return true;
  };
  log.Clear();
  ReleaseLibraryReference(GenerateMesh(*input, geometry));
  EXPECT_EQ(heard, 4);
  EXPECT_FALSE(log.Contains("report code"));
  ReleaseLibraryReference(input);
}

}  // namespace
}  // namespace engine::navmesh
