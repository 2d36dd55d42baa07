// The UI host's draw path.
//   BM_UiHostFrame        a movie of 1,000 rectangles in 40 groups of the
//                         same size and fill drawn through the host each
//                         iteration: prepared as 40 batches over 40 cached
//                         meshes and drawn as 40 instanced submissions; the
//                         heap_allocations counter counts the global
//                         allocations of all frames after the first (0).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/heap_counter.h"
#include "platform/render/render_device.h"
#include "platform/uimovie/ui_movie_renderer.h"
#include "ui/host/ui_mesh_cache.h"
#include "ui/host/ui_render_host.h"

namespace engine {
namespace {

// Draws one generated movie through a render host again and again with a single reused draw list.
// Each frame opens the device frame and then the host frame, fills the list from the movie,
// submits it, and closes the two in reverse order. One frame runs before timing, so the allocation
// count starts after it. The batch and draw counters describe the last frame drawn.
constexpr int32_t Groups = 40;
constexpr int32_t ItemsPerGroup = 25;

std::string MovieText() {
  std::string children;
  for (int32_t g = 0; g < Groups; ++g) {
    for (int32_t i = 0; i < ItemsPerGroup; ++i) {
      if (!children.empty()) children += ",";
      // Rectangles of a group differ only in x; from group to group y, width and fill change.
      // Group 3, item 2 gets x 40, y 30, width 13 and fill 0xff000003, written in decimal.
      children += "{\"display\": {\"x\": " + std::to_string(i * 20) + ", \"y\": " + std::to_string(g * 10) +
                  "}, \"members\": {\"width\": " + std::to_string(10 + g) + ", \"height\": 8, \"fill\": " +
                  std::to_string(0xff000000u + static_cast<uint32_t>(g)) + "}}";
    }
  }
  return "{\"stage\": {\"width\": 1280, \"height\": 720}, \"root\": {\"children\": [" + children + "]}}";
}

void BM_UiHostFrame(benchmark::State& state) {
  platform::RenderDevice device;
  // The local device stays installed until the block below has ended the movie, definition and
  // list; only then does the previous one return.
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
    // The list outlives the host in this scope, so its primitives and textures are dropped before
    // the host shuts down.
    list.Clear();
    list.textures.clear();
    host->ShutdownRenderer();
    host->Release();
  }
  platform::SetRenderDevice(previous);
}
BENCHMARK(BM_UiHostFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
