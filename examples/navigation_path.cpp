// Generates a navigation mesh from a few triangles with an obstacle and asks
// the navigation module for a path across it, printing its corners and
// length.
//
// The ground is a 10 x 10 floor of unit squares (two triangles each) in the
// x-z plane, y up. A box standing on it from x = 4 to 6 and z = 0 to 7 is
// the obstacle: the generator cuts the floor's triangles along its outline
// (here on the grid's lines, so the 28 triangles under it go whole), so the
// path from one side of the wall to the other goes round its end at z = 7.
// A generator input whose settings name an agent radius erodes the floor by
// it instead, and the path then keeps that radius from the wall.
//
// The steps: the library's generator (platform/navmesh/navmesh_build.h)
// turns the triangles into a mesh; the mesh becomes the bytes of a
// navigation resource, which the module loads as a world
// (world/navigation/nav_demo.h); the module's queries (NavQuery,
// world/navigation/nav_query.h) then locate the ends on the mesh and plan
// the path. A generator input without a report handler logs what it left
// out: faults of the input (degenerate triangles, bad corners) as warnings,
// steep triangles and those inside shapes (here the box) as information.
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/array.h"
#include "platform/navmesh/navmesh.h"
#include "platform/navmesh/navmesh_build.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_records.h"

namespace nav = engine::navmesh;

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

constexpr int kCells = 10;

// The floor's corners and two triangles per cell.
nav::NavGenerationGeometry Floor() {
  nav::NavGenerationGeometry geometry;
  for (int z = 0; z <= kCells; ++z) {
    for (int x = 0; x <= kCells; ++x) geometry.vertices.push_back({float(x), 0.0f, float(z), 0.0f});
  }
  const auto corner = [](int x, int z) { return z * (kCells + 1) + x; };
  for (int z = 0; z < kCells; ++z) {
    for (int x = 0; x < kCells; ++x) {
      // The attribute word (0 here) ends up as the face's data word.
      geometry.triangles.push_back({corner(x, z), corner(x + 1, z + 1), corner(x + 1, z), 0});
      geometry.triangles.push_back({corner(x, z), corner(x, z + 1), corner(x + 1, z + 1), 0});
    }
  }
  return geometry;
}

// The mesh of the floor without the box, as navigation resource bytes.
std::vector<uint8_t> GenerateResource(int* faces) {
  // The input and the shape are counted library objects: each starts with
  // one count, which its creator gives back with ReleaseLibraryReference.
  nav::NavGeneratorInput* input = nav::CreateGeneratorInput();
  nav::NavConvexShape* box = nav::CreateConvexShape();
  std::vector<engine::Vector4> corners;
  for (int i = 0; i < 8; ++i) {
    corners.push_back({i & 1 ? 6.0f : 4.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 7.0f : 0.0f, 0.0f});
  }
  nav::BuildConvexShape(box, corners.data(), static_cast<int32_t>(corners.size()));
  nav::AddConvexShape(input, box, 0);  // the input holds a count of its own
  nav::ReleaseLibraryReference(box);

  nav::NavMeshData* mesh = nav::GenerateMesh(*input, Floor());
  *faces = mesh->layers.empty() ? 0 : mesh->layers[0]->baseFaceCount;
  nav::NavResourceBlobs blobs;
  blobs.blobs[0] = nav::WriteMeshBlob(*mesh);  // the mesh; no object table, no region links
  nav::ReleaseLibraryReference(mesh);
  nav::ReleaseLibraryReference(input);
  return nav::WriteResource(blobs);
}

}  // namespace

int main() {
  int faces = 0;
  const std::vector<uint8_t> resource = GenerateResource(&faces);
  std::printf("mesh: %d faces of %d triangles (%d inside the box left out), resource of %zu bytes\n", faces,
              2 * kCells * kCells, 2 * kCells * kCells - faces, resource.size());
  Check(faces == 2 * kCells * kCells - 2 * 2 * 7, "the 28 triangles under the box are not walkable");

  // The module's queries read the installed world; put ours in place, and
  // the one before back at the end.
  engine::NavWorldState* world = engine::CreateNavWorld(resource);
  Check(world != nullptr, "the resource loads");
  if (world == nullptr) return 1;
  engine::NavWorldState* previous = engine::GetNavWorldState();
  engine::SetNavWorldState(world);

  engine::NavLocation start, goal;
  const bool located = engine::NavQuery::FindNearestLocation({1.3f, 0.0f, 1.6f}, 1.0f, &start, nullptr) &&
                       engine::NavQuery::FindNearestLocation({8.7f, 0.0f, 1.6f}, 1.0f, &goal, nullptr);
  Check(located, "both ends lie on the mesh");

  engine::NavPathRequest request;
  request.start = &start;
  request.goals = &goal;
  request.goalCount = 1;
  request.radius = 0.25f;  // the walker's radius
  engine::EngineArray path;
  if (located) engine::NavQuery::FindPath(request, &path, nullptr);

  float length = 0.0f, farthest = 0.0f;
  for (int32_t i = 0; i < path.count; ++i) {
    const engine::NavPathVertex& v = engine::ArrayAt<engine::NavPathVertex>(path, i);
    if (i > 0) {
      const engine::NavPathVertex& u = engine::ArrayAt<engine::NavPathVertex>(path, i - 1);
      length += std::sqrt((v.x - u.x) * (v.x - u.x) + (v.z - u.z) * (v.z - u.z));
    }
    farthest = std::fmax(farthest, v.z);
    std::printf("corner %d: (%.2f, %.2f, %.2f)\n", i, v.x, v.y, v.z);
  }
  std::printf("path: %d corners, length %.2f\n", path.count, length);
  Check(path.count >= 3, "the path turns at the end of the wall");
  Check(farthest >= 7.0f, "it goes round the wall's end at z = 7");
  Check(length > 14.0f && length < 15.5f, "its length is close to the shortest way round (about 14.1)");

  path.Free();
  engine::SetNavWorldState(previous);
  engine::DestroyNavWorld(world);
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
