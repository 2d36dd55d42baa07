// The renderer's per-frame output stream of a 1920x1080 back buffer: at
// factor 1 (the back buffer copied straight to the CPU-readable texture and
// handed to the callback) next to one memcpy of the frame, and at factor 2
// (copy, reduce, read back). The steady state allocates nothing from the heap
// (counted).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "heap_counter.h"
#include "platform/render/render_device.h"
#include "render/frame/renderer.h"
#include "render/scene/render_pass_jobs.h"

namespace {

using namespace engine;

constexpr int32_t Width = 1920;
constexpr int32_t Height = 1080;
constexpr size_t FrameBytes = static_cast<size_t>(Width) * Height * 4;

void BM_FrameMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(FrameBytes, 3), to(FrameBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), FrameBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FrameBytes));
}
BENCHMARK(BM_FrameMemcpy);

void BM_StreamOutput(benchmark::State& state) {
  const int32_t factor = static_cast<int32_t>(state.range(0));
  platform::RenderDevice device(Width, Height);
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  ViewSet views;
  {
    Renderer renderer(&device, &views, GetModuleRenderPassJobs());
    platform::Texture* back = device.BackBuffer();
    back->SetStorage(1, Width, Height, 1);
    uint64_t sum = 0;
    renderer.SetStreamCallbacks([&sum](const uint8_t* pixels, int32_t pitch, int32_t, int32_t h) {
      sum += pixels[0] + pixels[static_cast<size_t>(pitch) * (h - 1)];
    },
                                [factor] { return factor; });
    renderer.StreamOutput(back, false);  // makes the textures
    device.EndFrame();
    const int64_t heapBefore = HeapAllocationCount();
    for (auto _ : state) {
      renderer.StreamOutput(back, false);
      state.PauseTiming();
      device.EndFrame();  // drops the frame's recorded events
      state.ResumeTiming();
    }
    state.counters["heap_allocs"] = static_cast<double>(HeapAllocationCount() - heapBefore);
    benchmark::DoNotOptimize(sum);
  }
  platform::SetRenderDevice(previous);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FrameBytes));
}
BENCHMARK(BM_StreamOutput)->Arg(1)->Arg(2);

}  // namespace
