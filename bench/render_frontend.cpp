// The whole render front end on the recording device: view set-up, the
// frame over 1, 4 and 8 views, every view's pass sequence and scene block,
// with every option on. After a few frames to warm up the pool and the
// recording buffers, a frame must not allocate: the benchmark fails when
// one does.
#include <benchmark/benchmark.h>

#include "engine/memory.h"
#include "platform/render/render_device.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/scene/render_pass_jobs.h"

namespace {

using namespace engine;

// Drives complete frames through a Renderer on a recording device and turns any unclean frame
// report or engine allocation in the timed loop into a benchmark error. Render settings and the
// current device are shared state, so the benchmark saves both, replaces them for the run and
// restores them at the end. One lambda runs the warm-up and the timed frames alike.
void EveryOptionOn(RenderSettings& s) {
  s.temporalAA = true;
  s.effectMask = true;
  s.cascadeA = true;
  s.cascadeSplit = true;
  s.auxiliaryLighting = true;
  s.outputScaling = true;
  s.preOutput = true;
  s.viewIndex = true;
  s.pooledOverlay = true;
  s.clearTarget = true;
  s.sceneClear = true;
  s.fullScene = true;
  s.screenSpace = true;
  s.effectLighting = true;
  s.specialLighting = true;
  s.particleKick = true;
  s.resolveMode = 2;
}

void BM_RenderFrontEnd(benchmark::State& state) {
  const int32_t viewCount = static_cast<int32_t>(state.range(0));
  // A copy, not a reference: the next line changes the live settings in place.
  const RenderSettings saved = GetRenderSettings();
  EveryOptionOn(GetRenderSettings());
  platform::RenderDevice device(1280, 720);
  device.SetOutputSize(1024, 576);
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  ViewSet views;
  RenderCamera camera;
  camera.SetPosition({0.0f, 2.0f, -10.0f});
  camera.LookAlong({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
  {
    // The inner block destroys the renderer while its device is still installed and the view set
    // still exists.
    Renderer renderer(&device, &views, GetModuleRenderPassJobs());
    renderer.activeCamera = &camera;
    FrameJournal* journal = renderer.Journal();
    uint32_t frame = 0;
    auto runFrame = [&] {
      ++frame;
      device.BeginFrame(frame);
      journal->BeginFrame(frame);
      // The views are rebuilt each frame; without the clear, the added ones would pile up from
      // frame to frame.
      views.Clear();
      views.frameParity = static_cast<int32_t>(frame);
      renderer.SetupViews(&views, false);
      // The other views: ordinary views of the scene without the main output.
      for (int32_t i = 1; i < viewCount; ++i) {
        const int32_t index = views.AddView(&camera, MainViewFlags & ~ViewMainOutput, -1, 1.0f, 1.0f, -1, -1, -1, 255);
        if (ViewRecord* view = views.View(index)) view->UpdateFromCamera(camera);
      }
      renderer.RenderFrame(1);
      // The scope depth is read and the journal closed while the device's frame is still open.
      const FrameReport report = journal->EndFrame(device.Context()->ScopeDepth());
      device.EndFrame();
      return report;
    };
    // Warm-up uses frames 1 to 4, so the first timed frame is number 5.
    for (int32_t warm = 0; warm < 4; ++warm) runFrame();

    int64_t frames = 0;
    int64_t passes = 0;
    int64_t targets = 0;
    bool clean = true;
    const int64_t allocationsBefore = GetAllocationStats().totalAllocations;
    for (auto _ : state) {
      const FrameReport report = runFrame();
      passes += report.markers;
      targets += report.targetsUsed;
      // Sticky: one unclean frame fails the run, whatever the later ones report.
      clean = clean && report.Clean();
      ++frames;
    }
    // Taken before the counters are filled in, so reporting cannot add to it. This is the sum over
    // all timed frames, not a per-frame average, so a single allocation is enough to fail.
    const int64_t allocations = GetAllocationStats().totalAllocations - allocationsBefore;
    state.counters["views"] = static_cast<double>(viewCount);
    state.counters["passes/frame"] = frames > 0 ? static_cast<double>(passes) / static_cast<double>(frames) : 0.0;
    state.counters["targets/frame"] = frames > 0 ? static_cast<double>(targets) / static_cast<double>(frames) : 0.0;
    state.counters["allocations"] = static_cast<double>(allocations);
    // Items are pass markers, which makes the reported rate passes per second.
    state.SetItemsProcessed(passes);
    if (!clean) state.SkipWithError("a frame left markers open or targets held");
    if (allocations != 0) state.SkipWithError("the steady state allocated");
  }
  platform::SetRenderDevice(previous);
  GetRenderSettings() = saved;
}
BENCHMARK(BM_RenderFrontEnd)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
