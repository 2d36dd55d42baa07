// BC6H blocks of a 256x256 half-float image with every quality preset in
// every instruction-set variant this processor runs, in blocks per second;
// the 8-lane variants should reach about 1.6 times the 4-lane ones.
//
// Vector operations per lane: quality 0 runs the one-region cascade and
// one one-region encoding (axis fit 250, quantisation 30, 4-bit index
// assignment 150): about 300 on 8 lanes with the cascade's window set-up.
// Quality 4 runs ten modes, each two-region one over 32 ranked shapes (32
// split estimates of about 120 and 32 encodings of about 500, plus two
// refinements): about 78,000. Count instructions with
//   valgrind --tool=cachegrind build/release/bench/bench_bc6h --benchmark_filter='Quality0/AVX2' --benchmark_min_time=0.01
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/texture/texture_compress.h"

namespace {

constexpr int kSize = 256;

const std::vector<uint16_t>& Image() {
  static const std::vector<uint16_t> pixels = [] {
    std::vector<uint16_t> px(static_cast<size_t>(kSize) * kSize * 4);
    std::mt19937 rng(4);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        uint16_t* p = &px[(static_cast<size_t>(y) * kSize + x) * 4];
        p[0] = static_cast<uint16_t>(0x3000 + x * 16 + rng() % 64);
        p[1] = static_cast<uint16_t>(0x2800 + y * 24);
        p[2] = static_cast<uint16_t>(0x3400 + ((x ^ y) & 63) * 32);
        p[3] = 0;
      }
    }
    return px;
  }();
  return pixels;
}

void BM_Bc6h(benchmark::State& state, engine::TextureVariant variant, int quality) {
  if (!engine::CanRunTextureVariant(variant)) {
    state.SkipWithError("variant not supported here");
    return;
  }
  void (*presets[5])(engine::Bc6hSettings*) = {engine::SetBc6hQuality0, engine::SetBc6hQuality1,
                                               engine::SetBc6hQuality2, engine::SetBc6hQuality3,
                                               engine::SetBc6hQuality4};
  engine::Bc6hSettings settings{};
  presets[quality](&settings);
  // The exhaustive qualities are some hundred times slower: a quarter of the rows.
  const int height = quality >= 3 ? kSize / 4 : kSize;
  const engine::TextureSurface surface{reinterpret_cast<const uint8_t*>(Image().data()), kSize, height,
                                       kSize * 8};
  std::vector<uint8_t> out(static_cast<size_t>(kSize / 4) * (height / 4) * 16);
  const engine::TextureKernels& k = engine::GetTextureKernels(variant);
  for (auto _ : state) {
    k.bc6h(&surface, out.data(), &settings);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(kSize / 4 * (height / 4)),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

const int registered = [] {
  using engine::TextureVariant;
  for (int q = 0; q < 5; ++q) {
    for (TextureVariant v : {TextureVariant::Avx2, TextureVariant::Avx, TextureVariant::Sse41,
                             TextureVariant::Sse2}) {
      const std::string name = "Quality" + std::to_string(q) + "/" + engine::TextureVariantName(v);
      benchmark::RegisterBenchmark(name.c_str(), BM_Bc6h, v, q)->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
