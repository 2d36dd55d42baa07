// Texture block compression of a 1024x1024 image in every instruction-set
// variant this processor runs, beside memcpy of the same bytes, in blocks
// per second. The 8-lane variants (AVX2, AVX) should reach about 1.6 times
// the blocks per second of the 4-lane ones.
//
// BC1 is the call without settings (effort 1); Bc1Effort2 adds the cluster
// fit, the endpoint neighbours and the three-colour palette
// (bench_bc1_peers sets both beside NVTT and libsquish on photographs).
//
// Vector operations per lane, from the ETC1 encoder's steps: about 70,000
// (eight subblock searches of 165 grouping estimates at 8 rows each, plus 6
// candidates refined against 8 rows). Instructions per block under
// valgrind's cachegrind divided by the lanes should stay within 1.5 times
// that figure:
//   valgrind --tool=cachegrind build/release/bench/bench_texture_codecs --benchmark_filter='Etc1/AVX2' --benchmark_min_time=0.01
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/texture/texture_compress.h"

namespace {

constexpr int kSize = 1024;

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> px(static_cast<size_t>(kSize) * kSize * 4);
    std::mt19937 rng(1);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        uint8_t* p = &px[(static_cast<size_t>(y) * kSize + x) * 4];
        const int n = static_cast<int>(rng() % 17) - 8;
        p[0] = static_cast<uint8_t>((x / 4 + n) & 255);
        p[1] = static_cast<uint8_t>((y / 4 + 2 * n) & 255);
        p[2] = static_cast<uint8_t>(((x ^ y) / 8) & 255);
        p[3] = static_cast<uint8_t>((x + y) / 8);
      }
    }
    return px;
  }();
  return pixels;
}

enum Format { Bc1, Bc1Effort2, Bc3, Etc1 };

void BM_Compress(benchmark::State& state, engine::TextureVariant variant, Format format) {
  if (!engine::CanRunTextureVariant(variant)) {
    state.SkipWithError("variant not supported here");
    return;
  }
  const engine::TextureKernels& k = engine::GetTextureKernels(variant);
  // ETC1 is some 400 times slower: a quarter of the image keeps runs short.
  const int height = format == Etc1 ? kSize / 4 : kSize;
  const engine::TextureSurface surface{Image().data(), kSize, height, kSize * 4};
  std::vector<uint8_t> out(static_cast<size_t>(kSize / 4) * (height / 4) * 16);
  engine::Etc1Options etc;
  engine::SetEtc1Effort1(&etc);
  engine::Bc1Options effort2;
  engine::SetBc1Effort2(&effort2);
  for (auto _ : state) {
    if (format == Bc1) k.bc1(&surface, out.data());
    if (format == Bc1Effort2) k.bc1Options(&surface, out.data(), &effort2);
    if (format == Bc3) k.bc3(&surface, out.data());
    if (format == Etc1) k.etc1(&surface, out.data(), &etc);
    benchmark::DoNotOptimize(out.data());
  }
  const int64_t blocks = int64_t{kSize / 4} * (height / 4);
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> out(Image().size());
  for (auto _ : state) {
    std::memcpy(out.data(), Image().data(), Image().size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(kSize / 4 * (kSize / 4)),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void Register() {
  using engine::TextureVariant;
  const TextureVariant variants[] = {TextureVariant::Avx2, TextureVariant::Avx,
                                     TextureVariant::Sse41, TextureVariant::Sse2};
  const std::pair<Format, const char*> formats[] = {
      {Bc1, "Bc1"}, {Bc1Effort2, "Bc1Effort2"}, {Bc3, "Bc3"}, {Etc1, "Etc1"}};
  for (const auto& [format, name] : formats) {
    for (TextureVariant v : variants) {
      const std::string label = std::string(name) + "/" + engine::TextureVariantName(v);
      benchmark::RegisterBenchmark(label.c_str(), BM_Compress, v, format)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("Memcpy", BM_Memcpy)->Unit(benchmark::kMillisecond);
}

const int registered = (Register(), 0);

}  // namespace
