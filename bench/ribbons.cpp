// The ribbon frame: 2,048 ribbons of 64 points ticked on 1 and 8 workers;
// their vertices streamed into the dynamic buffers next to a memcpy of the
// same bytes; the heap allocations of a warm frame (counter "allocs").
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/heap_counter.h"
#include "effects/ribbons/ribbon_effect.h"
#include "effects/ribbons/ribbon_points.h"
#include "effects/ribbons/ribbon_renderer.h"
#include "platform/render/render_device.h"

namespace {

using namespace engine;

// A ribbon whose every point is simulated each tick.
class BenchRibbon : public RibbonEffect {
 public:
  // Updates the segments first, then the points of those that remain. The settings are
  // dereferenced for each segment, so the descriptor must be set before the first tick.
  void UpdateRibbon(float dt) override {
    UpdateSegments(dt);
    const RibbonSettings* settings = Settings();
    for (int32_t i = 0; i < segments.count; ++i) UpdateSegmentPoints(segments.At(i), *settings, dt, intensity);
  }
};

struct Scene {
  std::unique_ptr<RibbonRenderer> renderer = std::make_unique<RibbonRenderer>();
  platform::RenderDevice device;
  Scene() {
    // Fills every slot, so one tick covers 2,048 × 64 = 131,072 points.
    for (int32_t e = 0; e < RibbonRenderer::SlotCount; ++e) {
      auto* settings = new RibbonSettings();
      settings->lifetime = 1.0e6f;  // the points stay young: a steady state
      settings->motion.drift = Float3{0.0f, 0.1f, 0.0f};
      auto* ribbon = new BenchRibbon();
      ribbon->descriptor = CatalogueDescriptorRef::Adopt(settings);
      ribbon->state |= EffectPlaying;
      // The segment has to exist before the loop below, which adds its points to segment 0.
      ribbon->segments.Append(RibbonSegment());
      for (int32_t p = 0; p < 64; ++p) ribbon->AddPoint(0, Float3{static_cast<float>(p), static_cast<float>(e), 0.0f});
      ribbon->rendererSlot = renderer->Register(ribbon);
    }
  }
  // Runs before the members are destroyed, so the renderer and device still exist while the
  // effects are released.
  ~Scene() { renderer->ReleaseAllEffects(); }
  // All workers of a tick share one counter, which starts at zero each time. One worker runs on
  // the calling thread; with more, starting and joining the threads is part of the measured time.
  void Tick(int32_t workers) {
    std::atomic<int32_t> counter{0};
    const RibbonFrame frame{};
    if (workers == 1) {
      renderer->UpdateSlots(&counter, frame, 1.0f / 60.0f);
      return;
    }
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers));
    for (int32_t w = 0; w < workers; ++w) {
      threads.emplace_back([&] { renderer->UpdateSlots(&counter, frame, 1.0f / 60.0f); });
    }
    // The threads hold references to the counter and frame on this stack, so they must all end
    // before the return.
    for (std::thread& thread : threads) thread.join();
  }
  void Draw() {
    renderer->BeginFrame();
    RibbonView view;
    renderer->GatherDrawLists(view, nullptr, nullptr);
    renderer->DrawList(RibbonDrawContext{nullptr, 0}, view, RibbonPlainList, 1.0f / 60.0f);
  }
};

// Built on first use and shared by the tick and streaming benchmarks, so the second one run finds
// the ribbons as the first left them.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_RibbonTick(benchmark::State& state) {
  Scene& scene = TheScene();
  const auto workers = static_cast<int32_t>(state.range(0));
  for (auto _ : state) scene.Tick(workers);
  state.SetItemsProcessed(state.iterations() * RibbonRenderer::SlotCount * 64);
}
// Wall time is needed because the calling thread mostly waits while the workers do the ticking.
BENCHMARK(BM_RibbonTick)->Arg(1)->Arg(8)->UseRealTime();

void BM_RibbonStreaming(benchmark::State& state) {
  Scene& scene = TheScene();
  scene.Draw();  // warm: buffers and materials made
  // Taken after the warm draw, so first-time allocations are not counted.
  const int64_t before = HeapAllocationCount();
  int64_t frames = 0;
  for (auto _ : state) {
    scene.Draw();
    ++frames;
  }
  state.counters["allocs"] = static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(frames);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(scene.renderer->Stats().vertices) *
                          static_cast<int64_t>(sizeof(RibbonPoint)));
}
BENCHMARK(BM_RibbonStreaming);

void BM_RibbonMemcpy(benchmark::State& state) {
  // A fixed size, not read from the renderer's stats: it has to be kept in step by hand if the
  // scene's ribbons change length.
  const size_t bytes = static_cast<size_t>(RibbonRenderer::SlotCount) * 66 * sizeof(RibbonPoint);
  std::vector<uint8_t> from(bytes, 1);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    // Makes the copy count as used, so the compiler cannot drop it.
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RibbonMemcpy);

}  // namespace
