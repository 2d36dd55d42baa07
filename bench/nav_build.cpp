// Navigation build stages: gathering a 100,000-triangle scene against a
// copy (fresh storage and memcpy) of the same vertex and index bytes, and the visibility table of
// about 2,000 faces on 8 threads against 1. Each ratio is measured in one
// run, the two sides alternating, so a busy machine slows both alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/log.h"
#include "engine/thread.h"
#include "world/navbuild/nav_geometry.h"
#include "world/navbuild/nav_mesh_build.h"
#include "world/navbuild/nav_visibility.h"

namespace {

using namespace engine;

// 20 objects of 5,000 triangles each (a 50 x 50 grid of squares).
struct BenchScene {
  // The scene keeps raw pointers to the meshes and objects held here. Holding them by unique_ptr
  // keeps their addresses fixed while the vectors grow, and both vectors must live as long as the
  // scene is used.
  std::vector<std::unique_ptr<NavSceneMesh>> meshes;
  std::vector<std::unique_ptr<NavSceneObject>> objects;
  NavScene scene;
  size_t vertexBytes = 0, indexBytes = 0;

  BenchScene() {
    constexpr int cells = 50;
    // Each object has 50 x 50 squares of two triangles, 5,000 in all, so 20 objects make the
    // 100,000.
    for (int o = 0; o < 20; ++o) {
      auto mesh = std::make_unique<NavSceneMesh>();
      NavSceneMeshPart& part = mesh->parts.emplace_back();
      // Vertices go row by row, 51 to a row, 2,601 in all. The height is the object's number, so
      // no two floors share a plane.
      for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) part.vertices.push_back({float(i), float(o), float(j)});
      for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
          // a is a square's first corner and c the same corner one row on: at j = 1, i = 2, a is
          // 53 and c is 104. The highest index, 2,600, fits 16 bits.
          const auto a = uint16_t(j * (cells + 1) + i), c = uint16_t(a + cells + 1);
          // Both triangles share the edge from a + 1 to c and wind the same way.
          part.triangles.insert(part.triangles.end(), {a, c, uint16_t(a + 1), uint16_t(a + 1), c, uint16_t(c + 1)});
        }
      }
      vertexBytes += part.vertices.size() * sizeof(Float3);
      indexBytes += part.triangles.size() * sizeof(uint16_t);
      auto object = std::make_unique<NavSceneObject>();
      object->name = EngineString("floor");
      object->properties = EngineString("walkable");
      object->hasMesh = true;
      // The index is the list's size before the push below, so this line must stay ahead of it.
      object->meshResource = int32_t(scene.resources.size());
      object->partCount = 1;
      // The raw pointers are taken before the moves below, which leave mesh and object null.
      scene.resources.push_back(mesh.get());
      scene.objects.push_back(object.get());
      meshes.push_back(std::move(mesh));
      objects.push_back(std::move(object));
    }
  }
};

void Quiet() {
  SetLogLevelLimit(4);  // the gathering's and build's progress lines are not timed
}

// The input is built and destroyed inside the call, so its allocations and their release count in
// the time.
void GatherOnce(const BenchScene& s) {
  NavBuildInput input;
  GatherNavGeometry(&input, s.scene, {}, {}, {}, NavBuildSettings{});
  benchmark::DoNotOptimize(input.categories[0].data());
}

// A copy of the bytes: fresh storage (as the gathering's lists are), then
// memcpy of every part's vertices and indices.
void CopyOnce(const BenchScene& s) {
  // Plain new[] leaves the bytes unset; make_unique would zero them first and make the copy look
  // slower.
  std::unique_ptr<uint8_t[]> out(new uint8_t[s.vertexBytes + s.indexBytes]);
  uint8_t* p = out.get();
  for (const auto& mesh : s.meshes) {
    // One part is enough here because BenchScene gives each mesh exactly one.
    const NavSceneMeshPart& part = mesh->parts[0];
    std::memcpy(p, part.vertices.data(), part.vertices.size() * sizeof(Float3));
    p += part.vertices.size() * sizeof(Float3);
    std::memcpy(p, part.triangles.data(), part.triangles.size() * 2);
    p += part.triangles.size() * 2;
  }
  benchmark::DoNotOptimize(out.get());
}

void BM_GatherAgainstMemcpy(benchmark::State& state) {
  Quiet();
  const BenchScene s;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const auto a = std::chrono::steady_clock::now();
    GatherOnce(s);
    // One reading ends the gathering and starts the copy, so no time between the two is lost or
    // counted twice.
    const auto b = std::chrono::steady_clock::now();
    CopyOnce(s);
    const auto c = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(b - a).count();
    peer += std::chrono::duration<double>(c - b).count();
  }
  const double ratio = peer > 0 ? ours / peer : 0.0;
  state.counters["gather_over_memcpy"] = ratio;
  std::printf("gathering 100,000 triangles / memcpy of their bytes: %.2f (limit 3)\n", ratio);
}
// With a fixed count the library does no trial runs to choose one, so the line is printed once per
// run.
BENCHMARK(BM_GatherAgainstMemcpy)->Iterations(200)->Unit(benchmark::kMillisecond);

// A 32 x 32 floor (2,048 faces) with a wall of blocked lines across it.
struct VisibilitySetup {
  NavBuildInput input;
  navmesh::NavMeshData* mesh = nullptr;
  VisibilitySetup() {
    NavGeometryEntry floor;
    floor.name = EngineString("floor");
    constexpr int n = 32;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) floor.vertices.push_back({float(i), 0.0f, float(j)});
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // Rows are n + 1 = 33 vertices apart: at j = 1, i = 0, a is 33 and c is 66. The 32 x 32
        // squares give 2,048 triangles.
        const int a = j * (n + 1) + i, c = a + n + 1;
        floor.indices.insert(floor.indices.end(), {a, c, a + 1, a + 1, c, c + 1});
      }
    // The list needs its full number of categories before one can be indexed, and the floor must
    // be in it before BuildGenerationGeometry reads the input.
    input.categories.assign(NavGeometryCategoryCount, {});
    input.categories[0].push_back(floor);
    NavVisibilitySettings& v = input.descriptor.visibility;
    v.enabled = true;
    v.maxDistance = 12.0f;
    v.edgeSpacing = 1.0f;
    navmesh::NavGeneratorInput* generator = navmesh::CreateGeneratorInput();
    navmesh::NavGenerationGeometry geometry;
    BuildGenerationGeometry(input, &geometry);
    mesh = navmesh::GenerateMesh(*generator, geometry);
    navmesh::ReleaseLibraryReference(generator);
  }
  ~VisibilitySetup() { navmesh::ReleaseLibraryReference(mesh); }
};

// The product is negative just when the ends lie on different sides of x = 16.5: 10 and 20 give
// -6.5 * 3.5, blocked. An end exactly on the plane gives 0, not blocked. It touches no shared
// state, so several threads can call it at once.
bool Wall(void*, const Float3& a, const Float3& b, const NavLineFilter&) { return (a.x - 16.5f) * (b.x - 16.5f) < 0.0f; }

double VisibilitySeconds(const VisibilitySetup& s, int32_t processors) {
  // The override reaches beyond this call, so it is set back to 0 below; both changes fall outside
  // the two clock readings.
  SetProcessorCountOverride(processors);
  std::vector<Float3> points;
  std::vector<NavVisibilityRecord> records;
  const auto a = std::chrono::steady_clock::now();
  BuildVisibilityTable(s.input, s.mesh, {}, nullptr, &points, &records, NavLineTester{&Wall, nullptr});
  const auto b = std::chrono::steady_clock::now();
  SetProcessorCountOverride(0);
  benchmark::DoNotOptimize(records.data());
  return std::chrono::duration<double>(b - a).count();
}

void BM_VisibilityEightThreadsAgainstOne(benchmark::State& state) {
  Quiet();
  const VisibilitySetup s;
  double one = 0, eight = 0;
  for (auto _ : state) {
    one += VisibilitySeconds(s, 1);
    eight += VisibilitySeconds(s, 8);
  }
  const double speedup = eight > 0 ? one / eight : 0.0;
  // The sums cover all iterations, so the milliseconds are means: 0.3 s over 3 runs is 100 ms.
  const double runs = static_cast<double>(state.iterations());
  state.counters["speedup"] = speedup;
  state.counters["one_thread_ms"] = runs > 0 ? one * 1e3 / runs : 0.0;
  state.counters["eight_threads_ms"] = runs > 0 ? eight * 1e3 / runs : 0.0;
  std::printf("visibility table of 2,048 faces: 1 thread / 8 threads: %.2f (at least 5); %.2f ms / %.2f ms\n", speedup,
              runs > 0 ? one * 1e3 / runs : 0.0, runs > 0 ? eight * 1e3 / runs : 0.0);
}
BENCHMARK(BM_VisibilityEightThreadsAgainstOne)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
