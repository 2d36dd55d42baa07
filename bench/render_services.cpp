// The renderer's per-frame output stream of a 1920x1080 back buffer: at
// factor 1 (the back buffer copied straight to the CPU-readable texture and
// handed to the callback) next to one memcpy of the frame, and at factor 2
// (copy, reduce, read back). The steady state allocates nothing from the heap
// (counted). Then the texture requests: a flush over 1,000 pending requests
// holding 10,000 registered textures (nothing completes, nothing is
// allocated), and one more request registered, released and dropped.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/memory.h"
#include "heap_counter.h"
#include "platform/render/render_device.h"
#include "render/frame/renderer.h"
#include "render/scene/render_pass_jobs.h"
#include "render/scene/texture_requests.h"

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

// ----- texture requests -------------------------------------------------------

namespace {

constexpr int32_t RegisteredTextures = 10000;
constexpr int32_t PendingRequests = 1000;
constexpr int32_t TexturesPerRequest = RegisteredTextures / PendingRequests;

int64_t EngineAllocations() { return engine::GetAllocationStats().totalAllocations; }

// 10,000 streamed textures in the registry, held by 1,000 pending requests
// of ten each; each request's last texture is still loading, so a flush
// looks at every texture and completes nothing.
struct TextureRegistryFixture {
  std::vector<std::unique_ptr<platform::Texture>> textures;
  std::vector<platform::Texture*> pointers;
  TextureRequestRegistry registry{nullptr};
  std::vector<TextureRequest*> requests;

  TextureRegistryFixture() {
    for (int32_t i = 0; i < RegisteredTextures; ++i) {
      const std::string name = "streamed " + std::to_string(i);
      textures.push_back(std::make_unique<platform::Texture>(static_cast<uint32_t>(i + 1), name.c_str(), 0x10));
      platform::Texture* t = textures.back().get();
      t->hasStreamingInfo = true;
      t->streamingFlags = TextureStreamedBit | ((i % TexturesPerRequest) + 1 < TexturesPerRequest ? TextureResidentBit : 0);
      pointers.push_back(t);
    }
    for (int32_t r = 0; r < PendingRequests; ++r) {
      auto* request = new TextureRequest();
      registry.Register(request, &pointers[static_cast<size_t>(r) * TexturesPerRequest], TexturesPerRequest, r % 7);
      requests.push_back(request);
    }
  }
  ~TextureRegistryFixture() {
    for (TextureRequest* r : requests) TextureRequest::Release(r);
  }
};

// Every request and count change writes a record; the benchmarks drop them.
struct QuietLog {
  uint32_t saved = engine::GetLogLevelLimit();
  QuietLog() { engine::SetLogLevelLimit(7); }  // nothing shown
  ~QuietLog() { engine::SetLogLevelLimit(saved); }
};

void BM_TextureRequestFlush(benchmark::State& state) {
  QuietLog quiet;
  TextureRegistryFixture fixture;
  fixture.registry.Flush();
  const int64_t heapBefore = HeapAllocationCount();
  const int64_t engineBefore = EngineAllocations();
  for (auto _ : state) {
    fixture.registry.Flush();
    benchmark::ClobberMemory();
  }
  state.counters["heap_allocs"] = static_cast<double>(HeapAllocationCount() - heapBefore);
  state.counters["engine_allocs"] = static_cast<double>(EngineAllocations() - engineBefore);
  state.counters["pending"] = fixture.registry.PendingCount();
}
BENCHMARK(BM_TextureRequestFlush);

// One more request of ten registered textures (found by the linear search
// over 10,000 entries), released and dropped again.
void BM_TextureRequestRegister(benchmark::State& state) {
  QuietLog quiet;
  TextureRegistryFixture fixture;
  platform::Texture* const* last = &fixture.pointers[RegisteredTextures - TexturesPerRequest];
  for (auto _ : state) {
    auto* request = new TextureRequest();
    fixture.registry.Register(request, last, TexturesPerRequest, 3);
    fixture.registry.ReleaseRequest(request);
    fixture.registry.Flush();
    TextureRequest::Release(request);
  }
  state.counters["entries"] = fixture.registry.EntryCount();
}
BENCHMARK(BM_TextureRequestRegister);

}  // namespace
