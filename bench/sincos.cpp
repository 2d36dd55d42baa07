// The engine's SinCos next to the C library's sincosf over [-pi, pi].
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/sincos.h"

namespace {

// Yields 4,096 evenly spaced angles about 0.00153 apart. Index 0 gives -pi and index 2048 about 0;
// the last stays one step short of pi.
std::vector<float> Angles() {
  std::vector<float> angles(4096);
  for (size_t i = 0; i < angles.size(); ++i)
    angles[i] = -3.14159265f + 6.2831853f * static_cast<float>(i) / static_cast<float>(angles.size());
  return angles;
}

void BM_EngineSinCos(benchmark::State& state) {
  const std::vector<float> angles = Angles();
  std::vector<float> sines(angles.size()), cosines(angles.size());
  for (auto _ : state) {
    // The outputs come first here, whereas sincosf takes the angle first.
    for (size_t i = 0; i < angles.size(); ++i) engine::SinCos(&sines[i], &cosines[i], angles[i]);
    // Exposing both buffers and clobbering memory makes the stores count as used; otherwise the
    // compiler could drop the work being timed.
    benchmark::DoNotOptimize(sines.data());
    benchmark::DoNotOptimize(cosines.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(angles.size()));
}
BENCHMARK(BM_EngineSinCos);

void BM_LibrarySinCosf(benchmark::State& state) {
  const std::vector<float> angles = Angles();
  std::vector<float> sines(angles.size()), cosines(angles.size());
  for (auto _ : state) {
    for (size_t i = 0; i < angles.size(); ++i) ::sincosf(angles[i], &sines[i], &cosines[i]);
    benchmark::DoNotOptimize(sines.data());
    benchmark::DoNotOptimize(cosines.data());
    benchmark::ClobberMemory();
  }
  // One iteration covers the whole table, so the item rate is per angle and comparable between
  // both benchmarks.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(angles.size()));
}
BENCHMARK(BM_LibrarySinCosf);

}  // namespace
