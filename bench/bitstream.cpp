// Keyed bit-stream hot paths: one million 32-bit fields written and read in
// tag modes None and Hashed, and a 614,400-byte bit block next to memcpy of
// the same bytes. Buffers are set up before the timed loops; the streams
// allocate nothing (the engine allocator's count is reported as a check).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/memory.h"
#include "script/bitstream/bit_stream.h"

namespace {

using engine::BitBufferView;
using engine::BitReader;
using engine::BitWriter;
using engine::ConstBitBufferView;
using engine::FieldKey;

constexpr int32_t kFieldCount = 1000000;
constexpr int32_t kBlockBytes = 614400;
constexpr FieldKey kKey = FieldKey::Make(0x874f43c3u);

std::vector<uint8_t>& FieldBuffer() {
  // 40 bits per field at most (8 tag bits + 32), rounded up to whole words.
  static std::vector<uint8_t> buffer(static_cast<size_t>(kFieldCount) * 5 + 64, 0);
  return buffer;
}

BitWriter WriterOver(std::vector<uint8_t>& bytes, uint8_t mode, int32_t start) {
  BitWriter writer;
  writer.Init(mode);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, start, 0);
  return writer;
}

BitReader ReaderOver(const std::vector<uint8_t>& bytes, uint8_t mode, int32_t start) {
  BitReader reader;
  reader.Init(mode);
  ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  reader.AttachBuffer(&view, start, 0);
  return reader;
}

void ReportAllocations(benchmark::State& state, int64_t before) {
  state.counters["engine_allocs"] =
      static_cast<double>(engine::GetAllocationStats().totalAllocations - before);
}

void BM_WriteInt32Fields(benchmark::State& state) {
  const uint8_t mode = static_cast<uint8_t>(state.range(0));
  std::vector<uint8_t>& bytes = FieldBuffer();
  const int64_t allocations = engine::GetAllocationStats().totalAllocations;
  for (auto _ : state) {
    BitWriter writer = WriterOver(bytes, mode, 0);
    for (int32_t i = 0; i < kFieldCount; ++i) writer.WriteInt32(kKey, 32, i * 2654435761u);
    if (writer.errorFlag) state.SkipWithError("writer failed");
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  ReportAllocations(state, allocations);
  state.SetItemsProcessed(state.iterations() * kFieldCount);
}
BENCHMARK(BM_WriteInt32Fields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadInt32Fields(benchmark::State& state) {
  const uint8_t mode = static_cast<uint8_t>(state.range(0));
  std::vector<uint8_t>& bytes = FieldBuffer();
  {
    BitWriter writer = WriterOver(bytes, mode, 0);
    for (int32_t i = 0; i < kFieldCount; ++i) writer.WriteInt32(kKey, 32, i * 2654435761u);
  }
  const int64_t allocations = engine::GetAllocationStats().totalAllocations;
  for (auto _ : state) {
    BitReader reader = ReaderOver(bytes, mode, 0);
    uint32_t sum = 0;
    for (int32_t i = 0; i < kFieldCount; ++i) {
      int32_t value;
      reader.ReadInt32(kKey, 32, &value);
      sum += static_cast<uint32_t>(value);
    }
    if (reader.errorFlag) state.SkipWithError("reader failed");
    benchmark::DoNotOptimize(sum);
  }
  ReportAllocations(state, allocations);
  state.SetItemsProcessed(state.iterations() * kFieldCount);
}
BENCHMARK(BM_ReadInt32Fields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct BlockBuffers {
  std::vector<uint8_t> source = std::vector<uint8_t>(kBlockBytes);
  std::vector<uint8_t> stream = std::vector<uint8_t>(kBlockBytes + 16);
  std::vector<uint8_t> dest = std::vector<uint8_t>(kBlockBytes);
  BlockBuffers() {
    for (int32_t i = 0; i < kBlockBytes; ++i) source[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13 + 1);
  }
};

BlockBuffers& Blocks() {
  static BlockBuffers buffers;
  return buffers;
}

// range(0): the stream's start bit (0 byte-aligned, 3 not).
void BM_WriteBitBlock(benchmark::State& state) {
  BlockBuffers& b = Blocks();
  const int32_t start = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    BitWriter writer = WriterOver(b.stream, 0, start);
    writer.WriteBits(kKey, b.source.data(), kBlockBytes * 8);
    benchmark::DoNotOptimize(b.stream.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_WriteBitBlock)->Arg(0)->Arg(3);

void BM_ReadBitBlock(benchmark::State& state) {
  BlockBuffers& b = Blocks();
  const int32_t start = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    BitReader reader = ReaderOver(b.stream, 0, start);
    reader.ReadBits(kKey, b.dest.data(), kBlockBytes * 8);
    benchmark::DoNotOptimize(b.dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_ReadBitBlock)->Arg(0)->Arg(3);

void BM_MemcpyBlock(benchmark::State& state) {
  BlockBuffers& b = Blocks();
  for (auto _ : state) {
    std::memcpy(b.stream.data(), b.source.data(), kBlockBytes);
    benchmark::DoNotOptimize(b.stream.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_MemcpyBlock);

}  // namespace
