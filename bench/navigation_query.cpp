// Navigation queries on the 64 x 64 test grid with a wall: locating a point,
// a path across the grid around the wall, and a line cast, one query per
// iteration. The allocations counter of the locate run must stay 0 (the
// library's allocator counts every block).
#include <benchmark/benchmark.h>

#include "platform/navmesh/navmesh.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_records.h"

namespace {

using namespace engine;

struct Scene {
  Scene() : world(CreateNavWorld(BuildNavWallGridResource(64))) {
    SetNavWorldState(world);
    NavQuery::FindNearestLocation({1.5f, 0, 1.5f}, 1.0f, &start, nullptr);
    NavQuery::FindNearestLocation({62.5f, 0, 1.5f}, 1.0f, &goal, nullptr);
  }
  ~Scene() {
    SetNavWorldState(nullptr);
    DestroyNavWorld(world);
  }
  NavWorldState* world;
  NavLocation start, goal;
};

void BM_Locate(benchmark::State& state) {
  Scene scene;
  NavLocation out;
  float x = 0.5f;
  const uint64_t before = nav::LibraryAllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(NavQuery::FindNearestLocation({x, 0.2f, 17.5f}, 1.0f, &out, nullptr));
    x = x > 63.0f ? 0.5f : x + 0.37f;
  }
  state.counters["allocations"] = static_cast<double>(nav::LibraryAllocationCount() - before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Locate);

void BM_PathAcrossTheGrid(benchmark::State& state) {
  Scene scene;
  NavPathRequest request;
  request.start = &scene.start;
  request.goals = &scene.goal;
  request.goalCount = 1;
  request.radius = 0.25f;
  EngineArray path;
  for (auto _ : state) {
    NavQuery::FindPath(request, &path, nullptr);
    benchmark::DoNotOptimize(path.count);
  }
  path.Free();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PathAcrossTheGrid);

void BM_LineCast(benchmark::State& state) {
  Scene scene;
  NavLocation from, to;
  NavQuery::FindNearestLocation({2.5f, 0, 10.5f}, 1.0f, &from, nullptr);
  NavQuery::FindNearestLocation({30.5f, 0, 40.5f}, 1.0f, &to, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(NavQuery::CastLine(from, to, 0.25f, nullptr, nullptr));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineCast);

}  // namespace
