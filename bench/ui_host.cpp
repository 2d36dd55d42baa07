// The UI host's draw path and its range merging.
//   BM_UiHostFrame        a movie of 1,000 rectangles in 40 groups of the
//                         same size and fill drawn through the host each
//                         iteration: prepared as 40 batches over 40 cached
//                         meshes and drawn as 40 instanced submissions; the
//                         heap_allocations counter counts the global
//                         allocations of all frames after the first (0).
//   BM_UiDirtyRangeMerge  10,000 shuffled dirty ranges sorted and merged
//                         into runs, next to std::sort of the same ranges in
//                         the same iteration; ratio = merge / sort, within
//                         1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/heap_counter.h"
#include "platform/render/render_device.h"
#include "platform/uimovie/ui_movie_renderer.h"
#include "ui/host/ui_mesh_cache.h"
#include "ui/host/ui_render_host.h"

namespace engine {
namespace {

constexpr int32_t Groups = 40;
constexpr int32_t ItemsPerGroup = 25;

std::string MovieText() {
  std::string children;
  for (int32_t g = 0; g < Groups; ++g) {
    for (int32_t i = 0; i < ItemsPerGroup; ++i) {
      if (!children.empty()) children += ",";
      children += "{\"display\": {\"x\": " + std::to_string(i * 20) + ", \"y\": " + std::to_string(g * 10) +
                  "}, \"members\": {\"width\": " + std::to_string(10 + g) + ", \"height\": 8, \"fill\": " +
                  std::to_string(0xff000000u + static_cast<uint32_t>(g)) + "}}";
    }
  }
  return "{\"stage\": {\"width\": 1280, \"height\": 720}, \"root\": {\"children\": [" + children + "]}}";
}

void BM_UiHostFrame(benchmark::State& state) {
  platform::RenderDevice device;
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  {
    auto* host = new UiRenderHost(1280, 720);
    host->InitRenderer(UiRendererParams());
    EngineString error;
    UiRef<UiMovieDef> definition = UiMovieDef::Parse(MovieText(), &error);
    UiRef<UiMovie> movie = definition->CreateInstance(UiInstanceRecord());
    UiDrawList list;
    UiDisplayRecord display;
    display.width = 1280;
    display.height = 720;
    uint32_t frame = 0;
    int32_t draws = 0;
    auto drawFrame = [&] {
      device.BeginFrame(++frame);
      host->clearStatistics = 1;
      host->BeginFrame(true);
      PrepareMovieDraw(movie.Get(), host, &list, display);
      host->DrawList(list);
      draws = host->drawCalls;
      host->EndFrame();
      device.EndFrame();
    };
    drawFrame();
    const int64_t before = HeapAllocationCount();
    for (auto _ : state) drawFrame();
    state.counters["heap_allocations"] = static_cast<double>(HeapAllocationCount() - before);
    state.counters["batches"] = static_cast<double>(list.primitives.size());
    state.counters["draws"] = draws;
    state.counters["meshes"] = host->meshCache.MeshCount();
    state.SetItemsProcessed(state.iterations() * Groups * ItemsPerGroup);
    list.Clear();
    list.textures.clear();
    host->ShutdownRenderer();
    host->Release();
  }
  platform::SetRenderDevice(previous);
}
BENCHMARK(BM_UiHostFrame)->Unit(benchmark::kMicrosecond);

void BM_UiDirtyRangeMerge(benchmark::State& state) {
  constexpr int32_t Count = 10000;
  std::mt19937 random(11);
  std::vector<UiDirtyRange> source(Count);
  for (int32_t i = 0; i < Count; ++i) source[i] = {i * 48 + static_cast<int32_t>(random() % 24), 16};
  std::shuffle(source.begin(), source.end(), random);
  std::vector<UiDirtyRange> work(Count), reference(Count);
  using Clock = std::chrono::steady_clock;
  double merge = 0.0, sort = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    std::copy(source.begin(), source.end(), work.begin());
    std::copy(source.begin(), source.end(), reference.begin());
    const auto a = Clock::now();
    int64_t n = 0;
    MergeDirtyRanges(work.data(), Count, [&n](int64_t, int64_t) { ++n; });
    benchmark::DoNotOptimize(n);
    const auto b = Clock::now();
    std::sort(reference.begin(), reference.end(), [](const UiDirtyRange& x, const UiDirtyRange& y) {
      return x.offset < y.offset;
    });
    benchmark::DoNotOptimize(reference.data());
    const auto c = Clock::now();
    merge += std::chrono::duration<double>(b - a).count();
    sort += std::chrono::duration<double>(c - b).count();
    runs = n;
  }
  state.counters["runs"] = static_cast<double>(runs);
  state.counters["ratio"] = sort > 0.0 ? merge / sort : 0.0;
}
BENCHMARK(BM_UiDirtyRangeMerge)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
