// The GPU device against a bare Vulkan loop: the same 100,000 lit,
// depth-tested triangles at 1280x720 with the same shaders, one draw, the
// frame submitted and waited for. Also a whole scene frame (shadow map,
// pre-pass, lit pass, composition) and the CPU time of recording a frame
// of front-end events. Prints the ratio of the two loops after the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/render_device.h"
#include "render/scenedraw/scene_renderer.h"
#include "vulkan_loops.h"

namespace {

using namespace engine;
using bench::BareLoop;
using bench::Grid;
using bench::OurLoop;
namespace gpu = engine::platform::gpu;
constexpr int32_t Width = bench::LoopWidth;
constexpr int32_t Height = bench::LoopHeight;

double g_ourMs = 0.0;
double g_bareMs = 0.0;

template <class Loop>
void RunLoop(benchmark::State& state, double* perFrame) {
  static std::shared_ptr<MeshStreams> grid = Grid();
  Loop loop;
  if (!loop.Start(*grid)) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  loop.Frame();  // the first frame warms the driver's caches
  const auto start = std::chrono::steady_clock::now();
  int64_t frames = 0;
  for (auto _ : state) {
    if (!loop.Frame()) state.SkipWithError("frame failed");
    ++frames;
  }
  *perFrame = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
              static_cast<double>(std::max<int64_t>(frames, 1));
  state.counters["triangles"] = static_cast<double>(grid->TriangleCount());
}

void BM_OurDevice100kTriangles(benchmark::State& state) { RunLoop<OurLoop>(state, &g_ourMs); }
void BM_BareVulkan100kTriangles(benchmark::State& state) { RunLoop<BareLoop>(state, &g_bareMs); }

// A whole scene frame: the grid with the sun's shadow map, the pre-pass,
// the lit pass and the composition into RGBA8.
void BM_SceneFrame100kTriangles(benchmark::State& state) {
  std::string why;
  std::unique_ptr<gpu::Device> device = gpu::Device::Create(gpu::DeviceOptions{}, &why);
  if (device == nullptr) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  SceneRenderer renderer(device.get());
  renderer.Resize(Width, Height);
  SceneView view;
  view.view = Matrix4::Translation(Float3{0.0f, 0.0f, 10.0f});
  view.projection.m[0][0] = 2.0f / 16.0f, view.projection.m[1][1] = 2.0f / 9.0f;
  view.projection.m[2][2] = 0.05f;
  view.sunDirection = Float3{0.3f, -0.3f, 1.0f};
  const std::vector<SceneMesh> meshes = {SceneMesh{Grid(), Matrix4::Identity(), {}}};
  renderer.Draw(view, meshes);
  for (auto _ : state) renderer.Draw(view, meshes);
  state.counters["gpu_ms"] = renderer.LastFrame().gpuMilliseconds;
}

// The CPU side of one recorded frame of 500 context operations: what a
// frame on the recorder costs before any GPU work.
void BM_RecordFrameEvents(benchmark::State& state) {
  platform::RenderDevice recorder(Width, Height);
  platform::Texture target(1, "target", 0);
  target.SetSize(Width, Height, 1, 1);
  uint32_t frame = 0;
  for (auto _ : state) {
    recorder.BeginFrame(++frame);
    platform::CommandContext* context = recorder.Context();
    for (int32_t i = 0; i < 100; ++i) {
      context->SetRenderTargets(&target, nullptr, 0);
      platform::ClearRecord clear;
      context->Clear(1, &clear);
      platform::PipelineOptions options;
      context->SetPipeline(0, options);
      const float uv[4] = {0, 0, 1, 1};
      context->DrawRect(0, 0, 64, 64, uv);
    }
    recorder.EndFrame();
    benchmark::DoNotOptimize(recorder.EventCount());
  }
}

BENCHMARK(BM_OurDevice100kTriangles)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BareVulkan100kTriangles)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SceneFrame100kTriangles)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_RecordFrameEvents)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_ourMs > 0.0 && g_bareMs > 0.0) {
    std::printf("our device %.2f ms a frame, the bare loop %.2f ms: ratio %.2f\n", g_ourMs, g_bareMs,
                g_ourMs / g_bareMs);
  }
  return 0;
}
