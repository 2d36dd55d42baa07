/*
 * Builds a small grid scene's navigation mesh and sends the result through a tagged binary write
 * and read in memory. The triangle count comes from the gathered input, the face count from the
 * mesh loaded out of the reread bytes. A second gather of the same scene under the same settings
 * then yields a fresh digest, which is held against the one that came back from storage.
 */
#include "world/navbuild/nav_build_demo.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/scene/scene.h"
#include "engine/stream.h"
#include "world/navbuild/nav_build_digest.h"
#include "world/navbuild/nav_build_result.h"
#include "world/navbuild/nav_geometry.h"
#include "world/navbuild/nav_mesh_build.h"
#include "world/navbuild/nav_scene_view.h"

namespace engine {

namespace {

// Corners of `cells` x `cells` squares of `size` at height y, three per triangle.
std::vector<Float3> Grid(int32_t cells, float size, float x0, float y, float z0) {
  std::vector<Float3> corners;
  for (int32_t j = 0; j < cells; ++j) {
    for (int32_t i = 0; i < cells; ++i) {
      const float x = x0 + i * size, z = z0 + j * size;
      // Both triangles run so that their normals point up: for the first, (0, 0, size) cross
      // (size, 0, 0) is (0, size * size, 0).
      corners.insert(corners.end(), {{x, y, z}, {x, y, z + size}, {x + size, y, z}, {x + size, y, z}, {x, y, z + size},
                                     {x + size, y, z + size}});
    }
  }
  return corners;
}

// The eight corners of a box (and the first once more: three per triangle).
std::vector<Float3> Cube(Float3 lo, Float3 hi) {
  std::vector<Float3> corners;
  for (int k = 0; k < 9; ++k) {
    // Bits 0, 1 and 2 of c choose hi over lo for x, y and z, so c = 5 gives (hi.x, lo.y, hi.z); k
    // = 8 wraps round to corner 0.
    const int c = k % 8;
    corners.push_back({(c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z});
  }
  return corners;
}

void AddNode(Scene* scene, const char* name, const char* properties, std::vector<Float3> corners) {
  SceneNodeTree& nodes = scene->WorldNodes();
  SceneNode* node = nodes.At(nodes.Add(name, static_cast<uint32_t>(nodes.Count() + 1), -1, Float3{}));
  node->properties = EngineString(properties);
  node->hasMesh = true;
  node->meshTriangles = std::move(corners);
}

}  // namespace

NavBuildDemoResult RunNavBuildDemo(int32_t cells) {
  NavBuildDemoResult out;
  cells = std::max(1, std::min(cells, 150));  // u16 vertex indices
  Scene world;
  const float size = 1.0f;
  AddNode(&world, "floor", "walkable;navType;number=ground", Grid(cells, size, 0.0f, 0.0f, 0.0f));
  // The + 1 leaves at least one square: 20 cells give a 6 x 6 platform from 2 to 8, one unit above
  // the floor.
  AddNode(&world, "platform", "walkable", Grid(cells / 4 + 1, size, 2.0f, 1.0f, 2.0f));
  AddNode(&world, "start", "seed", Cube({1, 0, 1}, {2, 1, 2}));
  AddNode(&world, "level", "includeVolume", Cube({-1, -1, -1}, {cells * size + 1, 5, cells * size + 1}));
  NavSceneStorage demo;
  MakeNavSceneView(world, &demo);
  NavBuildSettings settings;
  settings.auxiliaryData.enabled = true;

  NavBuildInput input;
  GatherNavGeometry(&input, demo.scene, {}, {}, {}, settings);
  for (const NavGeometryEntry& entry : input.Category(NavGeometryCategory::Mesh))
    out.triangles += static_cast<int32_t>(entry.indices.size() / 3);
  NavBuildDigest digest;
  MakeNavBuildDigest(&digest, input);
  NavBuildResult built;
  BuildNavMesh(input, digest, &built);

  MemoryStream stored;
  TaggedBinaryWriter writer(stored);
  WriteNavBuildResult(built, writer);
  MemoryStream bytes(stored.Data(), static_cast<size_t>(stored.Position()));
  TaggedBinaryReader reader(bytes);
  NavBuildResult loaded;
  ReadNavBuildResult(&loaded, reader);
  // A null mesh leaves faces at 0; a loaded one is released once its layers are summed.
  if (navmesh::NavMeshData* mesh = navmesh::LoadMesh(loaded.meshData.data(), loaded.meshData.size())) {
    for (const navmesh::NavMeshLayer* layer : mesh->layers) out.faces += layer->baseFaceCount;
    navmesh::ReleaseLibraryReference(mesh);
  }

  // The second request gathers anew and compares with what was stored.
  NavBuildInput again;
  GatherNavGeometry(&again, demo.scene, {}, {}, {}, settings);
  NavBuildDigest second;
  MakeNavBuildDigest(&second, again);
  // The state is tested first, so a result whose state is not 2 counts as not reused, whatever its
  // digest holds.
  out.reused = loaded.state == 2 && NavBuildDigestsMatch(loaded.digest, second);
  return out;
}

}  // namespace engine
