// Editable mesh edits and one frame's draw-list gathering at 1,000 and
// 10,000 triangles: SplitEdge and RemoveTriangle walk the triangles and
// renumber the arrays, so ten times the mesh should take at most about
// twelve times as long.
#include <benchmark/benchmark.h>

#include "script/utility/editable_mesh.h"
#include "script/utility/editable_mesh_draw.h"

namespace {

using script::EditableMesh;
using script::MeshGeometry;

// A strip of `triangles` triangles (rounded up to even) along x.
MeshGeometry Strip(int32_t triangles) {
  const int32_t k = (triangles + 1) / 2;
  MeshGeometry g;
  for (int32_t i = 0; i <= k; ++i) {
    g.vertices.push_back({float(i), 0, 1});
    g.vertices.push_back({float(i), 0, 0});
  }
  for (int32_t i = 0; i <= k; ++i) g.edges.push_back({2 * i, 2 * i + 1});
  for (int32_t j = 0; j < k; ++j) {
    g.edges.push_back({2 * j, 2 * j + 2});
    g.edges.push_back({2 * j + 1, 2 * j + 3});
    g.edges.push_back({2 * j + 1, 2 * j + 2});
  }
  for (int32_t j = 0; j < k; ++j) {
    const int32_t top = k + 1 + 3 * j, bottom = top + 1, diagonal = top + 2;
    g.triangles.push_back({{j, diagonal, top}, {-1, -1, -1}});
    g.triangles.push_back({{diagonal, bottom, j + 1}, {-1, -1, -1}});
  }
  return g;
}

struct Fixture {
  explicit Fixture(int32_t triangles) : geometry(Strip(triangles)), mesh(new EditableMesh()) {
    mesh->AssignGeometry(geometry);
  }
  ~Fixture() { mesh->Release(); }
  MeshGeometry geometry;
  EditableMesh* mesh;
};

void BM_SplitEdge(benchmark::State& state) {
  Fixture f(static_cast<int32_t>(state.range(0)));
  const int32_t middle = f.mesh->TriangleCount() / 2;
  for (auto _ : state) {
    state.PauseTiming();
    f.mesh->AssignGeometry(f.geometry);
    const int32_t diagonal = f.mesh->Geometry().triangles[middle].e[1];
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.mesh->SplitEdgeAt(diagonal, 0.5f));
  }
}

void BM_RemoveTriangle(benchmark::State& state) {
  Fixture f(static_cast<int32_t>(state.range(0)));
  const int32_t middle = f.mesh->TriangleCount() / 2;
  for (auto _ : state) {
    state.PauseTiming();
    f.mesh->AssignGeometry(f.geometry);
    state.ResumeTiming();
    f.mesh->RemoveTriangle(middle);
  }
}

void BM_GatherDrawLists(benchmark::State& state) {
  Fixture f(static_cast<int32_t>(state.range(0)));
  for (int32_t t = 0; t < f.mesh->TriangleCount(); t += 10) f.mesh->SelectTriangle(t);
  script::MeshDrawLists lists;
  for (auto _ : state) {
    script::GatherDrawLists(*f.mesh, &lists);
    benchmark::DoNotOptimize(lists.vertices.data());
  }
}

}  // namespace

BENCHMARK(BM_SplitEdge)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RemoveTriangle)->Arg(1000)->Arg(10000);
BENCHMARK(BM_GatherDrawLists)->Arg(1000)->Arg(10000);
