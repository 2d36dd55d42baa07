// A 1920 x 1080 window capture through the drawing stand-in beside a memcpy
// of the same bytes: the capture copies the window into a bitmap, reads it
// back, makes the image and converts the pixels.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/os/gdi.h"
#include "render/frame/window_capture.h"

namespace {

using engine::platform::Window;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void BM_WindowCapture(benchmark::State& state) {
  Window window("bench", kWidth, kHeight);
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0x00336699u);
  engine::platform::SetWindowPixels(&window, pixels);
  for (auto _ : state) {
    engine::GdiCapture capture;
    engine::CapturedImage* image = engine::CaptureWindow(&capture, &window);
    benchmark::DoNotOptimize(image);
    engine::DestroyImage(image);
  }
  engine::platform::ClearGdiCallLog();
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_WindowCapture)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheCapture(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * 4, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}
BENCHMARK(BM_MemcpyOfTheCapture)->Unit(benchmark::kMillisecond);

// The same copy into a buffer taken afresh each time, as each capture takes
// its own: the first touch of its pages is part of the cost.
void BM_MemcpyIntoAFreshBuffer(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * 4, 7);
  for (auto _ : state) {
    auto* to = static_cast<uint8_t*>(std::malloc(from.size()));
    std::memcpy(to, from.data(), from.size());
    benchmark::DoNotOptimize(to);
    std::free(to);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}
BENCHMARK(BM_MemcpyIntoAFreshBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
