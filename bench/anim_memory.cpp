// The animation runtime's memory and asset parsing, each beside its
// baseline:
//   Pooled/*       a PooledAllocator taking and releasing 64 blocks of 32 to
//                  512 bytes in turn, against glibc malloc and free of the
//                  same sizes (Malloc/*); the pooled path should be at least
//                  3x faster.
//   ThreadArena    bump allocations of 64 bytes from the calling thread's
//                  arena (reset every 4,096), against malloc and free of 64
//                  bytes (MallocFree); the arena should be at least 10x
//                  faster.
//   ParseImage     parsing a 16 MB image of 10,000 records (two walks, the
//                  blocks' copies, the typed records' registration), against
//                  one memcpy of the image (CopyImage); within 2x.
// items_per_second counts allocations (or bytes for the image pair).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/asset_image_writer.h"
#include "anim/asset_loader.h"
#include "anim/runtime_memory.h"
#include "engine/log.h"
#include "engine/stream.h"

namespace {

using namespace engine;

constexpr uint32_t Sizes[] = {24, 56, 120, 248, 500};
constexpr int Blocks = 64;

void Pooled(benchmark::State& state) {
  PooledAllocator* pooled = CreatePooledAllocator();
  void* blocks[Blocks];
  uint64_t count = 0;
  for (auto _ : state) {
    for (uint32_t size : Sizes) {
      for (int i = 0; i < Blocks; ++i) blocks[i] = pooled->Allocate(size, 4);
      benchmark::DoNotOptimize(blocks);
      for (int i = 0; i < Blocks; ++i) pooled->Free(blocks[i]);
      count += Blocks;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
  DestroyPooledAllocator(pooled);
}
BENCHMARK(Pooled);

void Malloc(benchmark::State& state) {
  void* blocks[Blocks];
  uint64_t count = 0;
  for (auto _ : state) {
    for (uint32_t size : Sizes) {
      for (int i = 0; i < Blocks; ++i) blocks[i] = std::malloc(size);
      benchmark::DoNotOptimize(blocks);
      for (int i = 0; i < Blocks; ++i) std::free(blocks[i]);
      count += Blocks;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
}
BENCHMARK(Malloc);

void ThreadArena(benchmark::State& state) {
  ThreadArenaAllocator arenas(16u << 20, 16u << 20);
  uint64_t count = 0;
  for (auto _ : state) {
    // The blocks' addresses are summed, not each published: a memory
    // clobber per block would measure the clobber.
    uintptr_t sum = 0;
    for (int i = 0; i < 4096; ++i) sum += reinterpret_cast<uintptr_t>(arenas.Allocate(64, 16));
    benchmark::DoNotOptimize(sum);
    arenas.ResetAllArenas();
    count += 4096;
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
}
BENCHMARK(ThreadArena);

void MallocFree(benchmark::State& state) {
  uint64_t count = 0;
  for (auto _ : state) {
    for (int i = 0; i < 4096; ++i) {
      void* block = std::malloc(64);
      benchmark::DoNotOptimize(block);
      std::free(block);
    }
    count += 4096;
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
}
BENCHMARK(MallocFree);

std::vector<uint8_t> BuildImage() {
  // 10,000 records of about 1,680 bytes: typed records shared by id, data
  // blocks and a root.
  std::vector<uint8_t> payload(1680, 0x5a);
  AssetImageWriter writer;
  writer.Add(13, 0, payload.data(), 64, 16);
  for (uint32_t i = 1; i < 10000; ++i) {
    const int32_t type = i % 4 == 0 ? 3 : 14;
    writer.Add(type, i, payload.data(), static_cast<uint32_t>(payload.size()), 16);
  }
  return writer.Finish();
}

bool AcceptRecord(int32_t, void*, uint32_t) { return true; }

void ParseImage(benchmark::State& state) {
  SetStandardErrorLogging(false);
  InstallRuntimeMemory(ArenaSizes{1u << 20, 1u << 20}, 1u << 20);
  RecordRegistry* registry = AnimationRuntime::InitRecordRegistry();
  AnimationRuntime::SetRecordHandler(registry, 3, &AcceptRecord);
  const std::vector<uint8_t> image = BuildImage();
  const auto bytes = static_cast<uint32_t>(image.size());
  for (auto _ : state) {
    state.PauseTiming();
    AnimationAssetFile file;
    AnimationAssetContents contents;
    file.image = AnimationRuntime::AllocateAligned(bytes, 16);
    std::memcpy(file.image, image.data(), bytes);
    file.imageSize = bytes;
    state.ResumeTiming();
    if (!ParseAnimationAsset(&file, &contents)) state.SkipWithError("parse failed");
    state.PauseTiming();
    ReleaseAnimationAssetStorage(file);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
  AnimationRuntime::ShutdownRecordRegistry();
  RemoveRuntimeMemory();
}
BENCHMARK(ParseImage)->Unit(benchmark::kMillisecond);

void CopyImage(benchmark::State& state) {
  const std::vector<uint8_t> image = BuildImage();
  std::vector<uint8_t> copy(image.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(CopyImage)->Unit(benchmark::kMillisecond);

}  // namespace
