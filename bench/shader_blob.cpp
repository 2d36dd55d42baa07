// Shader blob encode and decode speed over a generated SPIR-V-shaped module
// (loads, stores, arithmetic, decorations and shuffles in realistic
// proportions), in SPIR-V words per second. The coding should take at most
// 24 instructions per word to encode and 16 to decode; count them with
//   valgrind --tool=cachegrind build/release/bench/bench_shader_blob --benchmark_min_time=0.01
// and divide by the words processed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codecs/shaderblob/shader_blob.h"

namespace {

uint32_t Ins(uint32_t count, uint32_t op) { return (count << 16) | op; }

const std::vector<uint32_t>& Module() {
  static const std::vector<uint32_t> words = [] {
    std::vector<uint32_t> m = {engine::SpirvMagic, 0x00010300, 0, 200000, 0};
    std::mt19937 rng(2);
    for (uint32_t s = 0; s < 64; ++s) {
      for (uint32_t member = 0; member < 8; ++member) {
        m.insert(m.end(), {Ins(5, 72), 10 + s, member, 35, member * 16});
      }
      m.insert(m.end(), {Ins(3, 71), 10 + s, 2});
    }
    uint32_t id = 1000;
    for (int i = 0; i < 40000; ++i) {
      switch (rng() % 6) {
        case 0: m.insert(m.end(), {Ins(4, 61), 5, id, static_cast<uint32_t>(id - 1 - rng() % 8)}); break;
        case 1: m.insert(m.end(), {Ins(3, 62), static_cast<uint32_t>(id - 1 - rng() % 8), id - 1}); break;
        case 2: m.insert(m.end(), {Ins(5, 129), 5, id, id - 1, id - 2}); break;
        case 3: m.insert(m.end(), {Ins(5, 133), 5, id, id - 2, id - 3}); break;
        case 4: m.insert(m.end(), {Ins(8, 79), 6, id, id - 1, id - 1, 2, 1, 0}); break;
        default: m.insert(m.end(), {Ins(5, 65), 7, id, id - 4, 3}); break;
      }
      ++id;
    }
    return m;
  }();
  return words;
}

void BM_Encode(benchmark::State& state) {
  const std::vector<uint32_t>& m = Module();
  std::vector<uint8_t> blob;
  blob.reserve(m.size() * 4);
  for (auto _ : state) {
    blob.clear();
    engine::CompressShaderBlob(m.data(), m.size() * 4, blob, 0);
    benchmark::DoNotOptimize(blob.data());
  }
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(m.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ratio"] = static_cast<double>(blob.size()) / static_cast<double>(m.size() * 4);
}

void BM_Decode(benchmark::State& state) {
  const std::vector<uint32_t>& m = Module();
  std::vector<uint8_t> blob;
  engine::CompressShaderBlob(m.data(), m.size() * 4, blob, 0);
  std::vector<uint32_t> out(m.size());
  for (auto _ : state) {
    if (!engine::DecompressShaderBlob(blob.data(), blob.size(), out.data(), out.size() * 4)) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(m.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Encode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

}  // namespace
