// Editable mesh edits and one frame's draw-list gathering at 1,000 and
// 10,000 triangles: SplitEdge and RemoveTriangle walk the triangles and
// renumber the arrays, so ten times the mesh should take at most about
// twelve times as long.
#include <benchmark/benchmark.h>

#include "bench/mesh_strip.h"
#include "script/utility/editable_mesh.h"
#include "script/utility/editable_mesh_draw.h"

namespace {

using script::EditableMesh;
using script::MeshGeometry;

MeshGeometry Strip(int32_t triangles) { return bench::MeshStrip(triangles); }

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
