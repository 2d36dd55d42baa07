// Surface ripples: a grid proxy of 512 x 512 cells collecting its instances
// for one view, next to a plain scan of the same footprint's cells that
// picks levels and writes instances without the visibility tests (the
// ratio is printed; counter "allocs" must stay 0); impacts added from 1 and
// 8 threads at once to one surface.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/heap_counter.h"
#include "core/scene/model_instance.h"
#include "effects/surfaces/surface_proxies.h"
#include "effects/surfaces/surface_ripples.h"

namespace {

using namespace engine;

bool FlatGround(void*, const Float3&, const Float3&, float* y) {
  *y = 0.0f;
  return true;
}

struct Grid {
  SceneNode node;
  std::unique_ptr<GridSurfaceProxy> proxy;
  std::unique_ptr<RippleInstanceArrays> arrays = std::make_unique<RippleInstanceArrays>();
  SurfaceView view;
  Grid() {
    constexpr float side = 512.0f * GridSurfaceProxy::CellSize;
    node.name = "bench grid";
    node.meshTriangles = {{0, 0, 0}, {side, 1, 0}, {side, 1, side}};
    proxy = std::make_unique<GridSurfaceProxy>(&node, -1, &FlatGround, nullptr);
    // Low over the middle, looking along the diagonal: the footprint holds
    // a few thousand cells at every level.
    view = MakeSurfaceView({side / 2, 60.0f, side / 2}, {1.0f, -0.3f, 1.0f}, 1.0f, 0.5f, 800.0f);
  }
};

Grid& SharedGrid() {
  static Grid* grid = new Grid();
  return *grid;
}

// The same cells without the tests: level by distance, one instance each.
int32_t PlainScan(Grid& g, int32_t counts[8]) {
  for (int32_t l = 0; l < 8; ++l) counts[l] = 0;
  int32_t i0, i1, j0, j1;
  if (!g.proxy->FootprintRange(g.view, &i0, &i1, &j0, &j1)) return 0;
  int32_t scanned = 0;
  for (int32_t j = j0; j <= j1; ++j) {
    for (int32_t i = i0; i <= i1; ++i) {
      const SurfaceCell& cell = *g.proxy->CellAt(i, j);
      ++scanned;
      if (cell.state == SurfaceCell::NoGround) continue;
      const int32_t level = GridSurfaceProxy::LevelAt(Distance(cell.centre, g.view.position));
      if (counts[level] >= RippleInstanceArrays::PerLevel) continue;
      g.arrays->instances[level][counts[level]++] = {
          {cell.corners[0], cell.corners[1], cell.corners[2], cell.corners[3]}, cell.boxMinimum.x, cell.boxMinimum.z};
    }
  }
  return scanned;
}

double g_collectNs = 0.0;
double g_plainNs = 0.0;

void PrintRatio() {
  if (g_collectNs > 0.0 && g_plainNs > 0.0) {
    std::printf("CollectInstances / plain scan of the same cells: %.2f\n", g_collectNs / g_plainNs);
  }
}

void BM_CollectInstances(benchmark::State& state) {
  Grid& g = SharedGrid();
  int32_t counts[8];
  g.proxy->CollectInstances(g.view, counts, g.arrays.get());  // warm
  const int64_t before = HeapAllocationCount();
  int64_t frames = 0;
  for (auto _ : state) {
    g.proxy->CollectInstances(g.view, counts, g.arrays.get());
    benchmark::DoNotOptimize(counts);
    ++frames;
  }
  int32_t drawn = 0;
  for (int32_t c : counts) drawn += c;
  state.counters["cells drawn"] = drawn;
  state.counters["allocs"] = static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(frames);
  state.counters["ns/view"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate |
                                                                                 benchmark::Counter::kInvert);
}

void BM_PlainScan(benchmark::State& state) {
  Grid& g = SharedGrid();
  int32_t counts[8];
  int32_t scanned = 0;
  for (auto _ : state) {
    scanned = PlainScan(g, counts);
    benchmark::DoNotOptimize(counts);
  }
  state.counters["cells scanned"] = scanned;
}

// Both in one run, timed the same way, for the ratio.
void BM_CollectAgainstPlainScan(benchmark::State& state) {
  Grid& g = SharedGrid();
  int32_t counts[8];
  constexpr int32_t kRounds = 200;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int32_t r = 0; r < kRounds; ++r) {
      g.proxy->CollectInstances(g.view, counts, g.arrays.get());
      benchmark::DoNotOptimize(counts);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int32_t r = 0; r < kRounds; ++r) {
      PlainScan(g, counts);
      benchmark::DoNotOptimize(counts);
    }
    auto t2 = std::chrono::steady_clock::now();
    g_collectNs = std::chrono::duration<double, std::nano>(t1 - t0).count() / kRounds;
    g_plainNs = std::chrono::duration<double, std::nano>(t2 - t1).count() / kRounds;
  }
  state.counters["ratio"] = g_plainNs > 0.0 ? g_collectNs / g_plainNs : 0.0;
  PrintRatio();
}

RippleSurface& SharedSurface() {
  static RippleSurface* surface = new RippleSurface();
  return *surface;
}

void BM_AddImpact(benchmark::State& state) {
  RippleSurface& surface = SharedSurface();
  const Float3 at{1.0f, 0.0f, static_cast<float>(state.thread_index())};
  for (auto _ : state) surface.AddImpact(at, 1.0f, 0.5f, Float3{});
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_CollectInstances);
BENCHMARK(BM_PlainScan);
BENCHMARK(BM_CollectAgainstPlainScan)->Iterations(5);
BENCHMARK(BM_AddImpact)->Threads(1)->Threads(8)->UseRealTime();
