// Engine core hot paths: name hashing and small-block allocation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/hash.h"
#include "engine/memory.h"

namespace {

// Hashes the whole list once per iteration. Items are names and bytes are their lengths plus one
// each: the eight short names have 50 characters, so an iteration counts 58 bytes.
void HashNames(benchmark::State& state, const std::vector<std::string>& names) {
  size_t bytes = 0;
  for (const std::string& name : names) bytes += name.size() + 1;
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(engine::NameHash(name));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

void BM_NameHashShort(benchmark::State& state) {
  // Static, because the library may call the function several times while it looks for an
  // iteration count; the list is built only the first time.
  static const std::vector<std::string> names = {"Entity", "Position", "OnUpdate", "Health",
                                                 "Velocity", "Owner", "Spawn", "Tick"};
  HashNames(state, names);
}
BENCHMARK(BM_NameHashShort);

// Names of 65 to 72 characters, so the cost per byte weighs more here than the fixed cost of a
// call.
void BM_NameHashLong(benchmark::State& state) {
  static const std::vector<std::string> names = {
      "ReplicatedCharacterMovementComponent.OnAuthoritativeStateReceived",
      "EffectGameplayModule.ParticleSystemHandleScriptClass.SetEmitterParameter",
      "NavigationMeshBuildSettings.AgentMaximumClimbHeightAndSlopeInDegrees",
      "SessionManager.ConnectionManager.PostReceiveCallbacks.StatisticsCopy",
  };
  HashNames(state, names);
}
BENCHMARK(BM_NameHashLong);

// Shared by the pool and malloc benchmarks so that both ask for the same size. The pool is given
// size and alignment again on Free, and they must be the ones used for Allocate.
constexpr size_t BlockSize = 16;
constexpr size_t BlockAlignment = 8;
constexpr int BatchBlocks = 256;

// One block at a time: the steady state of weak-reference churn.
void BM_SmallBlockPoolPair(benchmark::State& state) {
  engine::SmallBlockPool& pool = engine::GetSmallBlockPool();
  for (auto _ : state) {
    void* block = pool.Allocate(BlockSize, BlockAlignment);
    benchmark::DoNotOptimize(block);
    pool.Free(block, BlockSize, BlockAlignment);
  }
  state.SetItemsProcessed(state.iterations());
}
// With Threads(8) the function body runs on eight threads at once. UseRealTime bases the rates on
// wall-clock time instead of CPU time.
BENCHMARK(BM_SmallBlockPoolPair)->Threads(1)->Threads(8)->UseRealTime();

void BM_MallocPair(benchmark::State& state) {
  for (auto _ : state) {
    void* block = std::malloc(BlockSize);
    // Lets the block's address escape; without it the compiler may drop a malloc and free pair
    // whose memory is never used.
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocPair)->Threads(1)->Threads(8)->UseRealTime();

// Many blocks live at once, so that blocks travel between the per-thread
// caches and the shared lists.
void BM_SmallBlockPoolBatch(benchmark::State& state) {
  engine::SmallBlockPool& pool = engine::GetSmallBlockPool();
  // Each thread running the benchmark has its own vector, so a thread frees only blocks it
  // allocated itself.
  std::vector<void*> blocks(BatchBlocks);
  for (auto _ : state) {
    // All 256 blocks, 4096 bytes in total, are live before the first is freed, and they are freed
    // in the order they were allocated.
    for (void*& block : blocks) block = pool.Allocate(BlockSize, BlockAlignment);
    benchmark::DoNotOptimize(blocks.data());
    for (void* block : blocks) pool.Free(block, BlockSize, BlockAlignment);
  }
  state.SetItemsProcessed(state.iterations() * BatchBlocks);
}
BENCHMARK(BM_SmallBlockPoolBatch)->Threads(1)->Threads(8)->UseRealTime();

// The same pattern as the pool batch. Items are blocks, not batches, so the rates also compare
// with the pair benchmarks.
void BM_MallocBatch(benchmark::State& state) {
  std::vector<void*> blocks(BatchBlocks);
  for (auto _ : state) {
    for (void*& block : blocks) block = std::malloc(BlockSize);
    benchmark::DoNotOptimize(blocks.data());
    for (void* block : blocks) std::free(block);
  }
  state.SetItemsProcessed(state.iterations() * BatchBlocks);
}
BENCHMARK(BM_MallocBatch)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
