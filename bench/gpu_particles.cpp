// GPU particles on the GPU device (lavapipe here): a pool kept at 100,000
// and 1,000,000 live particles, each frame emitting a sixtieth of them
// (a lifetime of one second at 60 frames a second), simulating all and
// drawing all as quads into a 1280x720 half-float image with depth; beside
// it the CPU path for the same falling particles (update and draw
// preparation of emitters of 1,000 full rings) on 1 and 8 workers. Each
// row's time per particle is its ns/particle counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "particle_scene.h"
#include "effects/particles/frame_steps.h"
#include "platform/render/vulkan/vulkan_device.h"
#include "tests/support/gpu_particle_records.h"
#include "render/scenedraw/gpu_particle_pool.h"

namespace {

using namespace engine;
namespace gpu = platform::gpu;

constexpr float Step = 1.0f / 60.0f;

// The loop's wall time over its frames' particles.
void PerParticle(benchmark::State& state, int64_t particles, std::chrono::steady_clock::duration spent) {
  state.SetItemsProcessed(state.iterations() * particles);
  const double frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["ns/particle"] =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()) / frames /
      static_cast<double>(particles);
}

template <typename Work>
std::chrono::steady_clock::duration Timed(benchmark::State& state, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) work();
  return std::chrono::steady_clock::now() - start;
}

void BM_GpuParticleFrame(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  const bool drawn = state.range(1) != 0;
  std::string why;
  std::unique_ptr<gpu::Device> device = gpu::Device::Create(gpu::DeviceOptions{}, &why);
  if (device == nullptr) {
    state.SkipWithError(("no Vulkan device: " + why).c_str());
    return;
  }
  gpu::Image* colour = device->CreateImage(gpu::Format::Rgba16F, 1280, 720, 1, gpu::Sampled | gpu::ColourTarget);
  gpu::Image* depth = device->CreateImage(gpu::Format::Depth32, 1280, 720, 1, gpu::Sampled | gpu::DepthTarget);
  auto pool = std::make_unique<GpuParticlePool>(device.get(), count + count / 30);
  if (colour == nullptr || depth == nullptr || !pool->Ready()) {
    state.SkipWithError("the device refused the pool");
    return;
  }
  engine::testing::GpuEmitterRecord record;
  record.spread = 3.0f;
  record.sizeMin = record.sizeMax = 0.01f;
  engine::testing::UploadEmitterRecord(*pool, record, Float3{});
  const GpuParticleSpawn spawn = engine::testing::EmitterSpawn(count / 60, Float3{0.0f, 1.0f, 0.0f}, 2.0f);
  // A camera 20 units back looking at the origin.
  Matrix4 view = Matrix4::Identity();
  view.m[3][2] = 20.0f;
  Matrix4 projection = Matrix4::Identity();
  projection.m[0][0] = 1.0f / 1.7778f;
  projection.m[2][2] = 0.001f, projection.m[2][3] = 1.0f, projection.m[3][3] = 0.0f;
  Matrix4 viewProjection = Matrix4::Identity();
  Matrix4::Multiply(&viewProjection, view, projection);
  const Float3 gravity{0.0f, -9.8f, 0.0f};
  auto frame = [&] {
    pool->Queue(spawn);
    device->BeginFrame();
    pool->Simulate(Step, gravity, viewProjection);
    gpu::PassDesc clear;
    clear.colours[0] = colour;
    clear.colourCount = 1;
    clear.clearColour = true;
    clear.depth = depth;
    clear.clearDepth = true;
    device->BeginPass(clear);
    device->EndPass();
    if (drawn) pool->Draw(colour, depth, viewProjection, view, projection);
    device->EndFrame();
  };
  for (int32_t f = 0; f < 62; ++f) frame();  // a lifetime: the pool is full
  const auto spent = Timed(state, frame);
  state.counters["live"] = pool->LiveCount();
  state.counters["gpu_ms"] = device->LastFrame().gpuMilliseconds;
  PerParticle(state, count, spent);
  pool.reset();
  device->DestroyImage(colour);
  device->DestroyImage(depth);
}
// The second argument 0: emitted and simulated, not drawn (the compute
// passes' share).
BENCHMARK(BM_GpuParticleFrame)
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CpuParticleFrame(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  const int workers = static_cast<int>(state.range(1));
  bench::ParticleScene scene(count / bench::ParticleScene::ParticlesPerEmitter);
  const ParticleViewSet& views = scene.Views();
  const auto spent = Timed(state, [&] {
    ParticleUpdateStep::Prepare(workers, 1);
    if (workers == 1) {
      ParticleUpdateStep::Run(0, views, Step);
    } else {
      std::vector<std::thread> threads;
      for (int w = 0; w < workers; ++w) threads.emplace_back([&, w] { ParticleUpdateStep::Run(w, views, Step); });
      for (std::thread& thread : threads) thread.join();
    }
  });
  PerParticle(state, count, spent);
}
BENCHMARK(BM_CpuParticleFrame)
    ->Args({100000, 1})
    ->Args({100000, 8})
    ->Args({1000000, 1})
    ->Args({1000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
