// The per-frame copy of strands against plain memcpy: the strand fast path
// filling 1,000 cells against a memcpy of the same entries, both in one run,
// reporting the ratio (ours over memcpy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "effects/strands/strand_frame.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

constexpr int32_t Cells = 1000;
constexpr int32_t Segments = 16;

void BM_StrandFastPath(benchmark::State& state) {
  StrandField field{StrandFieldInputs{}};
  field.strands.resize(2);
  field.segmentsPerStrand = Segments;
  StrandFieldParams params;
  StrandViewTable views;
  views.count = 1;
  StrandCell cell;
  cell.value = 1.0f;
  std::vector<StrandInstanceEntry> source(static_cast<size_t>(Cells) * Segments), plain(source.size());
  for (size_t i = 0; i < source.size(); ++i) source[i].instance = static_cast<int32_t>(i);
  double ours = 0.0, reference = 0.0;
  for (auto _ : state) {
    field.BeginFrame(views);
    const auto a = Clock::now();
    for (int32_t m = 0; m < Cells; ++m) field.AppendCellInstances(params, 0, m, cell, 0.0f);
    benchmark::DoNotOptimize(field.buffers[0].entries);
    const auto b = Clock::now();
    std::memcpy(plain.data(), source.data(), source.size() * sizeof(StrandInstanceEntry));
    benchmark::DoNotOptimize(plain.data());
    const auto c = Clock::now();
    field.Publish(views);
    ours += std::chrono::duration<double>(b - a).count();
    reference += std::chrono::duration<double>(c - b).count();
    benchmark::ClobberMemory();
  }
  state.counters["entries"] = static_cast<double>(field.buffers[0].batchCount) * Segments;
  state.counters["ratio"] = reference > 0.0 ? ours / reference : 0.0;
}
BENCHMARK(BM_StrandFastPath);

}  // namespace
