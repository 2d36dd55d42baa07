// BC7 blocks of a 512x512 image (fewer rows at the higher efforts) with every
// preset in every
// instruction-set variant this processor runs, and index assignment alone,
// in blocks per second. The 8-lane variants should reach about 1.6 times
// the blocks per second of the 4-lane ones.
//
// Vector operations per lane at effort 1 (mode 6 with two refinements):
// principal axis about 250 (sums 80, eight matrix-vector products 130, four
// normalisations 40), three quantisations 60, three index assignments
// 3 x 150, two least-squares fits 2 x 60, packing 60: about 800 per block
// on 8 lanes; effort 5 tries 16 + 64 three-subset and 2 x 64 two-subset
// candidates (each about 600) with refinements and modes 4 to 6: about
// 100,000 to 130,000. Count the instructions with
//   valgrind --tool=cachegrind build/release/bench/bench_bc7 --benchmark_filter='Opaque/AVX2' --benchmark_min_time=0.01
// and divide by the blocks encoded; it should stay within 1.5 times that.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/texture/kernel_variants.h"
#include "codecs/texture/texture_compress.h"

namespace {

constexpr int kSize = 512;

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> px(static_cast<size_t>(kSize) * kSize * 4);
    std::mt19937 rng(3);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        uint8_t* p = &px[(static_cast<size_t>(y) * kSize + x) * 4];
        const int n = static_cast<int>(rng() % 9) - 4;
        p[0] = static_cast<uint8_t>((x / 2 + n) & 255);
        p[1] = static_cast<uint8_t>((y / 2 + n) & 255);
        p[2] = static_cast<uint8_t>(((x ^ y) / 4) & 255);
        p[3] = static_cast<uint8_t>((x + y) / 4);
      }
    }
    return px;
  }();
  return pixels;
}

void BM_Bc7(benchmark::State& state, engine::TextureVariant variant, bool alpha, int effort) {
  if (!engine::CanRunTextureVariant(variant)) {
    state.SkipWithError("variant not supported here");
    return;
  }
  void (*opaque[5])(engine::Bc7Options*) = {engine::SetBc7OpaqueEffort1, engine::SetBc7OpaqueEffort2,
                                            engine::SetBc7OpaqueEffort3, engine::SetBc7OpaqueEffort4,
                                            engine::SetBc7OpaqueEffort5};
  void (*withAlpha[5])(engine::Bc7Options*) = {engine::SetBc7AlphaEffort1, engine::SetBc7AlphaEffort2,
                                               engine::SetBc7AlphaEffort3, engine::SetBc7AlphaEffort4,
                                               engine::SetBc7AlphaEffort5};
  engine::Bc7Options options{};
  (alpha ? withAlpha : opaque)[effort](&options);
  // The higher efforts are far slower: fewer rows keep the runs short.
  const int height = effort == 0 ? kSize : (effort < 3 ? kSize / 4 : kSize / 32);
  const engine::TextureSurface surface{Image().data(), kSize, height, kSize * 4};
  std::vector<uint8_t> out(static_cast<size_t>(kSize / 4) * (height / 4) * 16);
  const engine::TextureKernels& k = engine::GetTextureKernels(variant);
  for (auto _ : state) {
    k.bc7(&surface, out.data(), &options);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(kSize / 4 * (height / 4)),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AssignIndices(benchmark::State& state, engine::TextureVariant variant) {
  if (!engine::CanRunTextureVariant(variant)) {
    state.SkipWithError("variant not supported here");
    return;
  }
  const engine::texture_simd::Bc7Probes& p = engine::texture_simd::GetBc7Probes(variant);
  std::mt19937 rng(5);
  float px[4][16];
  for (auto& c : px) {
    for (float& v : c) v = static_cast<float>(rng() % 256);
  }
  float ends[24];
  for (float& v : ends) v = static_cast<float>(rng() % 256);
  uint32_t idx[2];
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.assignIndices(idx, px, 4, ends, 0, 4));
    benchmark::ClobberMemory();
  }
  state.counters["blocks/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

const int registered = [] {
  using engine::TextureVariant;
  for (TextureVariant v : {TextureVariant::Avx2, TextureVariant::Avx, TextureVariant::Sse41,
                           TextureVariant::Sse2}) {
    const std::string name = engine::TextureVariantName(v);
    for (int effort = 0; effort < 5; ++effort) {
      const std::string e = std::to_string(effort + 1);
      benchmark::RegisterBenchmark(("Opaque" + e + "/" + name).c_str(), BM_Bc7, v, false, effort)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Alpha" + e + "/" + name).c_str(), BM_Bc7, v, true, effort)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("AssignIndices/" + name).c_str(), BM_AssignIndices, v);
  }
  return 0;
}();

}  // namespace
