// Keyed bit-stream hot paths: one million 32-bit and one million 64-bit
// fields written and read in tag modes None and Hashed (per field, the 64-bit
// ones should stay within 1.5x of the 32-bit ones), and a 614,400-byte bit block next to memcpy of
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

// Times BitWriter and BitReader over static buffers shared between the benchmarks. The field
// benchmarks take their buffer first, and the reading ones also fill it, before they note the
// allocation count and enter the timed loop. Each pass over a stream builds a new object through
// WriterOver or ReaderOver, so it starts at the same bit and covers the same bytes again. A field
// reader must use the mode, key and widths that its writer used. The block benchmarks work on one
// common set of buffers, with memcpy as their baseline.
constexpr int32_t kFieldCount = 1000000;
constexpr int32_t kBlockBytes = 614400;
constexpr FieldKey kKey = FieldKey::Make(0x874f43c3u);

std::vector<uint8_t>& FieldBuffer() {
  // 40 bits per field at most (8 tag bits + 32), rounded up to whole words.
  static std::vector<uint8_t> buffer(static_cast<size_t>(kFieldCount) * 5 + 64, 0);
  return buffer;
}

// Init comes first because it sets the tag mode, then the buffer is attached at bit `start`. The
// vector has to outlive the writer and keep its size, since the view points straight at its bytes.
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

// `before` must be read after all set-up, or the set-up's allocations count too. The result is the
// total for the whole timed loop, not a figure per iteration, so a single allocation in any pass
// shows up.
void ReportAllocations(benchmark::State& state, int64_t before) {
  state.counters["engine_allocs"] =
      static_cast<double>(engine::GetAllocationStats().totalAllocations - before);
}

void BM_WriteInt32Fields(benchmark::State& state) {
  const uint8_t mode = static_cast<uint8_t>(state.range(0));
  std::vector<uint8_t>& bytes = FieldBuffer();
  const int64_t allocations = engine::GetAllocationStats().totalAllocations;
  for (auto _ : state) {
    // Set-up of the writer is inside the timing, but it happens once per million fields. Without a
    // new writer the second pass would carry on behind the first and run out of buffer.
    BitWriter writer = WriterOver(bytes, mode, 0);
    // `i` is converted to unsigned, so the product wraps modulo 2^32 and is well defined: i = 2
    // gives 5308871522 - 4294967296 = 1013904226. The fields therefore use their full 32 bits
    // instead of being small counts.
    for (int32_t i = 0; i < kFieldCount; ++i) writer.WriteInt32(kKey, 32, i * 2654435761u);
    // Looked at once after the whole pass, which keeps the test out of the per-field cost.
    if (writer.errorFlag) state.SkipWithError("writer failed");
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  ReportAllocations(state, allocations);
  state.SetItemsProcessed(state.iterations() * kFieldCount);
}
// The argument is the tag mode: 0 is None, 1 is Hashed.
BENCHMARK(BM_WriteInt32Fields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadInt32Fields(benchmark::State& state) {
  const uint8_t mode = static_cast<uint8_t>(state.range(0));
  std::vector<uint8_t>& bytes = FieldBuffer();
  {
    // The buffer is filled here, untimed and in the mode under test, so the result does not depend
    // on whether the write benchmark ran before or in which mode.
    BitWriter writer = WriterOver(bytes, mode, 0);
    for (int32_t i = 0; i < kFieldCount; ++i) writer.WriteInt32(kKey, 32, i * 2654435761u);
  }
  const int64_t allocations = engine::GetAllocationStats().totalAllocations;
  for (auto _ : state) {
    BitReader reader = ReaderOver(bytes, mode, 0);
    // Unsigned, so that adding a million values may wrap. The sum makes every value read count as
    // used, and the compiler cannot drop the reads.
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

std::vector<uint8_t>& WideFieldBuffer() {
  // 72 bits per field at most (8 tag bits + 64).
  static std::vector<uint8_t> buffer(static_cast<size_t>(kFieldCount) * 9 + 64, 0);
  return buffer;
}

// The cast comes before the multiplication, so the product is taken in 64 bits and wraps modulo
// 2^64. The write benchmark and the reader's preparation both use it and so produce the same
// fields.
uint64_t WideValue(int32_t i) { return static_cast<uint64_t>(i) * 0x9e3779b97f4a7c15ull; }

void BM_WriteU64Fields(benchmark::State& state) {
  const uint8_t mode = static_cast<uint8_t>(state.range(0));
  std::vector<uint8_t>& bytes = WideFieldBuffer();
  const int64_t allocations = engine::GetAllocationStats().totalAllocations;
  for (auto _ : state) {
    BitWriter writer = WriterOver(bytes, mode, 0);
    for (int32_t i = 0; i < kFieldCount; ++i) writer.WriteU64(kKey, 64, WideValue(i));
    if (writer.errorFlag) state.SkipWithError("writer failed");
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  ReportAllocations(state, allocations);
  state.SetItemsProcessed(state.iterations() * kFieldCount);
}
BENCHMARK(BM_WriteU64Fields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadU64Fields(benchmark::State& state) {
  const uint8_t mode = static_cast<uint8_t>(state.range(0));
  std::vector<uint8_t>& bytes = WideFieldBuffer();
  {
    BitWriter writer = WriterOver(bytes, mode, 0);
    for (int32_t i = 0; i < kFieldCount; ++i) writer.WriteU64(kKey, 64, WideValue(i));
  }
  const int64_t allocations = engine::GetAllocationStats().totalAllocations;
  for (auto _ : state) {
    BitReader reader = ReaderOver(bytes, mode, 0);
    uint64_t sum = 0;
    for (int32_t i = 0; i < kFieldCount; ++i) {
      uint64_t value;
      reader.ReadU64(kKey, 64, &value);
      sum += value;
    }
    if (reader.errorFlag) state.SkipWithError("reader failed");
    benchmark::DoNotOptimize(sum);
  }
  ReportAllocations(state, allocations);
  state.SetItemsProcessed(state.iterations() * kFieldCount);
}
BENCHMARK(BM_ReadU64Fields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct BlockBuffers {
  std::vector<uint8_t> source = std::vector<uint8_t>(kBlockBytes);
  // The spare bytes are needed for unaligned starts: from bit 3 the block ends at bit 3 +
  // 4,915,200 = 4,915,203, which takes 614,401 bytes, one more than the block itself.
  std::vector<uint8_t> stream = std::vector<uint8_t>(kBlockBytes + 16);
  std::vector<uint8_t> dest = std::vector<uint8_t>(kBlockBytes);
  BlockBuffers() {
    // The cast keeps the low 8 bits, so the bytes run 1, 14, 27 and so on, and i = 20 gives 261 -
    // 256 = 5. As 13 is odd, the pattern goes through all 256 byte values before it repeats.
    for (int32_t i = 0; i < kBlockBytes; ++i) source[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13 + 1);
  }
};

// Built on the first call, which each benchmark makes before its timed loop, so filling the source
// is not timed.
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
    // The length is in bits: 614,400 * 8 = 4,915,200, well within int32_t.
    writer.WriteBits(kKey, b.source.data(), kBlockBytes * 8);
    benchmark::DoNotOptimize(b.stream.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_WriteBitBlock)->Arg(0)->Arg(3);

// Only the speed of the copy is measured: the stream holds zeros or what an earlier benchmark left
// there, and dest is not compared with anything.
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
