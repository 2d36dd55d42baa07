// The 128-bit digest of crash signatures and reports against OpenSSL's MD5
// on the same 1 MiB; the last benchmark prints the ratio of the two.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/digest128.h"

namespace {

// Builds the same bytes on each call, so the separate benchmarks hash identical data. The size is
// 1 << 20, or 1,048,576 bytes, and the cast keeps the low eight bits of i * 131 + 7: index 0 gives
// 7, index 1 gives 138, index 2 gives 269 - 256 = 13.
std::vector<uint8_t> Input() {
  std::vector<uint8_t> bytes(1 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + 7);
  return bytes;
}

// Constructs a fresh digest per call so no state carries over from the previous pass.
void OursOnce(const std::vector<uint8_t>& bytes, uint8_t* out) {
  engine::Digest128 digest;
  digest.Update(bytes.data(), bytes.size());
  digest.Final(out);
}

void PeerOnce(const std::vector<uint8_t>& bytes, uint8_t* out) {
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &size, EVP_md5(), nullptr);
}

void BM_Digest128_1MiB(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Input();
  uint8_t out[16];
  for (auto _ : state) {
    OursOnce(bytes, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Digest128_1MiB);

void BM_OpenSslMd5_1MiB(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Input();
  // Sized for the largest digest OpenSSL can produce; MD5 fills only the first 16 bytes.
  uint8_t out[EVP_MAX_MD_SIZE];
  for (auto _ : state) {
    PeerOnce(bytes, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_OpenSslMd5_1MiB);

// Both in one run, alternating, so a busy machine slows both alike.
void BM_Ratio(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Input();
  uint8_t out[EVP_MAX_MD_SIZE];
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const auto a = std::chrono::steady_clock::now();
    OursOnce(bytes, out);
    // One reading both ends our span and starts the peer's, so the two spans adjoin.
    const auto b = std::chrono::steady_clock::now();
    PeerOnce(bytes, out);
    const auto c = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(b - a).count();
    peer += std::chrono::duration<double>(c - b).count();
    benchmark::DoNotOptimize(out);
  }
  // Divides the summed times, not an average of per-pass ratios: 0.6 s over 0.3 s gives 2.00.
  state.counters["ours_over_openssl"] = peer > 0 ? ours / peer : 0;
  std::printf("Digest128 / OpenSSL MD5 on 1 MiB: %.2f\n", peer > 0 ? ours / peer : 0.0);
}
BENCHMARK(BM_Ratio)->Iterations(200);

}  // namespace

#include "diagnostics/sysinfo/performance_recorder.h"

namespace {

// The recorder's per-frame work while a section runs.
void BM_PerformanceRecorderFrameTick(benchmark::State& state) {
  engine::PerformanceRecorder recorder;
  recorder.StartSection();
  int64_t ticks = 1;
  for (auto _ : state) {
    // A made-up clock keeps real clock reads out of the measurement. At 1,000,000,000 per second
    // the increment is about 16.67 ms, and the division by 1,000,000 passes 16 on the first tick.
    ticks += 16666667;
    recorder.FrameTickAt(ticks, 1000000000, ticks / 1000000);
  }
  benchmark::DoNotOptimize(recorder.section.frameTimeHistogram[16]);
}
BENCHMARK(BM_PerformanceRecorderFrameTick);

}  // namespace
