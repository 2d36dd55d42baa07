#include "world/navbuild/nav_build_demo.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/stream.h"
#include "world/navbuild/nav_build_digest.h"
#include "world/navbuild/nav_build_result.h"
#include "world/navbuild/nav_geometry.h"
#include "world/navbuild/nav_mesh_build.h"

namespace engine {

namespace {

NavSceneMesh Grid(int32_t cells, float size, float x0, float y, float z0) {
  NavSceneMesh mesh;
  NavSceneMeshPart& part = mesh.parts.emplace_back();
  for (int32_t j = 0; j <= cells; ++j)
    for (int32_t i = 0; i <= cells; ++i) part.vertices.push_back({x0 + i * size, y, z0 + j * size});
  for (int32_t j = 0; j < cells; ++j) {
    for (int32_t i = 0; i < cells; ++i) {
      const auto a = static_cast<uint16_t>(j * (cells + 1) + i);
      const auto c = static_cast<uint16_t>(a + cells + 1);
      part.triangles.insert(part.triangles.end(), {a, c, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 1), c,
                                                   static_cast<uint16_t>(c + 1)});
    }
  }
  return mesh;
}

NavSceneMesh Cube(Float3 lo, Float3 hi) {
  NavSceneMesh mesh;
  NavSceneMeshPart& part = mesh.parts.emplace_back();
  for (int k = 0; k < 8; ++k)
    part.vertices.push_back({(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z});
  part.triangles = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7};
  return mesh;
}

struct DemoScene {
  std::vector<std::unique_ptr<NavSceneMesh>> meshes;
  std::vector<std::unique_ptr<NavSceneObject>> objects;
  NavScene scene;

  void Add(const char* name, const char* properties, NavSceneMesh mesh) {
    meshes.push_back(std::make_unique<NavSceneMesh>(std::move(mesh)));
    auto object = std::make_unique<NavSceneObject>();
    object->name = EngineString(name);
    object->properties = EngineString(properties);
    object->hasMesh = true;
    object->meshResource = static_cast<int32_t>(scene.resources.size());
    object->partCount = 1;
    scene.resources.push_back(meshes.back().get());
    scene.objects.push_back(object.get());
    objects.push_back(std::move(object));
  }
};

}  // namespace

NavBuildDemoResult RunNavBuildDemo(int32_t cells) {
  NavBuildDemoResult out;
  cells = std::max(1, std::min(cells, 150));  // u16 vertex indices
  DemoScene demo;
  const float size = 1.0f;
  demo.Add("floor", "walkable;navType;number=ground", Grid(cells, size, 0.0f, 0.0f, 0.0f));
  demo.Add("platform", "walkable", Grid(cells / 4 + 1, size, 2.0f, 1.0f, 2.0f));
  demo.Add("start", "seed", Cube({1, 0, 1}, {2, 1, 2}));
  demo.Add("level", "includeVolume", Cube({-1, -1, -1}, {cells * size + 1, 5, cells * size + 1}));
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
  if (navmesh::NavMeshData* mesh = navmesh::LoadMesh(loaded.meshData.data(), loaded.meshData.size())) {
    for (const navmesh::NavMeshLayer* layer : mesh->layers) out.faces += layer->baseFaceCount;
    navmesh::ReleaseLibraryReference(mesh);
  }

  // The second request gathers anew and compares with what was stored.
  NavBuildInput again;
  GatherNavGeometry(&again, demo.scene, {}, {}, {}, settings);
  NavBuildDigest second;
  MakeNavBuildDigest(&second, again);
  out.reused = loaded.state == 2 && NavBuildDigestsMatch(loaded.digest, second);
  return out;
}

}  // namespace engine
