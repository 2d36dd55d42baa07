/*
 * Tests the memory layers below the animation runtime one at a time and then installed together:
 * the function table, per-thread bump arenas, a pool with size classes, a linear arena inside a
 * caller's buffer, a tracking wrapper over the pool and a batch scratch allocator. The checks
 * compare addresses and byte counters around each call, so some depend on exact header sizes.
 * Global state has to be put back by the test that changes it: the engine's allocation hook, the
 * runtime's memory functions and the current arena allocator.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "anim/animation_utilities.h"
#include "anim/runtime_memory.h"
#include "engine/memory.h"

namespace engine {
namespace {

// Records the size of every engine allocation while installed.
struct SizeRecorder {
  std::vector<size_t> sizes;
  // The context is the recorder given at installation. Returning false lets the allocation
  // proceed; the hook in AMissingPageAnswersNull returns true to make it fail.
  static bool Hook(size_t size, void* context) {
    static_cast<SizeRecorder*>(context)->sizes.push_back(size);
    return false;
  }
};

TEST(RuntimeMemoryTable, EntriesInOrder) {
  const RuntimeMemoryFunctions& table = GetRuntimeMemoryFunctions();

  void* a = table.allocate(24);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  table.free(a);

  void* b = table.allocateAligned(40, 128);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 128, 0u);
  table.free(b);

  SizeRecorder recorder;
  SetAllocationFailureHook(&SizeRecorder::Hook, &recorder);
  // Five bytes are rounded up to whole 4-byte words, so the engine sees a single request of 8, and
  // all 8 bytes must be zero.
  auto* zeroed = static_cast<uint8_t*>(table.allocateZeroed(5));
  // Removed ahead of the assertions: one that returns early would otherwise leave the hook
  // pointing at a recorder that no longer exists.
  SetAllocationFailureHook(nullptr, nullptr);
  ASSERT_NE(zeroed, nullptr);
  ASSERT_EQ(recorder.sizes.size(), 1u);
  EXPECT_EQ(recorder.sizes[0], 8u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed) % 4, 0u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(zeroed[i], 0) << i;

  const char text[] = "abcdef";
  char first[8] = {};
  char second[8] = {};
  // Seven bytes are the six letters and the terminator.
  table.copy(first, text, 7);
  table.copySecond(second, text, 7);
  EXPECT_STREQ(first, "abcdef");
  EXPECT_STREQ(second, "abcdef");
  table.free(zeroed);
  EXPECT_EQ(table.last(), 0);
}

TEST(RuntimeMemoryArenaSizes, FromSettings) {
  struct Case {
    int32_t main, total, minimum, workers;
    uint32_t mainBytes, workerBytes;
  };
  // The inputs are megabytes. A worker gets total / workers, raised to the minimum if that is
  // larger: 256 / 8 = 32, but 64 when the minimum is 64. 1000 / 3 gives 333, with the fraction
  // dropped. A negative main size counts as 0, and 9000 stops at 4095 because 4096 << 20 no longer
  // fits in 32 bits.
  const Case cases[] = {
      {16, 256, 16, 8, 16u << 20, 32u << 20},
      {16, 256, 64, 8, 16u << 20, 64u << 20},
      {0, 0, 0, 8, 0, 0},
      {0, 1000, 100, 8, 0, 125u << 20},
      {0, 1000, 200, 8, 0, 200u << 20},
      {0, 1000, 0, 3, 0, 333u << 20},        // whole megabytes per worker
      {8, 64, 0, 0, 8u << 20, 64u << 20},    // no workers count as one
      {-3, 9000, 0, 1, 0, 4095u << 20},      // clamped, no 32-bit wrap
  };
  for (const Case& c : cases) {
    const ArenaSizes sizes = ComputeArenaSizes(c.main, c.total, c.minimum, c.workers);
    EXPECT_EQ(sizes.mainArenaBytes, c.mainBytes) << c.main;
    EXPECT_EQ(sizes.workerArenaBytes, c.workerBytes) << c.total << "/" << c.workers;
  }
}

TEST(ThreadArenaAllocator, MainAndWorkerArenasBumpAndReset) {
  ThreadArenaAllocator arenas(1u << 20, 256u << 10);
  EXPECT_EQ(ThreadArenaAllocator::instance, &arenas);

  // Blocks of zero bytes still take room, at least 5 bytes each, so two of them never share an
  // address.
  auto* a = static_cast<uint8_t*>(arenas.Allocate(0, 16));
  auto* b = static_cast<uint8_t*>(arenas.Allocate(0, 16));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
  EXPECT_GE(b - a, 5);
  ASSERT_NE(arenas.CurrentArena(), nullptr);
  EXPECT_EQ(arenas.CurrentArena()->size, 1u << 20);
  // Starts at 1 so that the 0 expected below can only have come from the four bytes in front of
  // the block.
  uint32_t size = 1;
  std::memcpy(&size, a - 4, 4);
  EXPECT_EQ(size, 0u);

  uint32_t workerSize = 0;
  uint8_t* workerBlock = nullptr;
  // CurrentArena answers for the calling thread, so the size is read inside the worker. Afterwards
  // workerBlock may only be compared with null, not read.
  std::thread worker([&] {
    workerBlock = static_cast<uint8_t*>(arenas.Allocate(100, 8));
    workerSize = arenas.CurrentArena()->size;
  });
  worker.join();
  // The worker's arena went with its thread.
  EXPECT_NE(workerBlock, nullptr);
  EXPECT_EQ(workerSize, 256u << 10);

  ASSERT_NE(arenas.Allocate(1000, 4), nullptr);
  const uint32_t used = arenas.GetUsedBytes();
  // Three blocks of 0, 0 and 1000 bytes, each with at least 5 bytes on top, make 1015 or more.
  EXPECT_GE(used, 1000u + 3 * 5);
  // The reset returns the number of bytes it gave up, and the peak keeps that number after the
  // used count is back at zero.
  EXPECT_EQ(arenas.ResetAllArenas(), used);
  EXPECT_EQ(arenas.GetUsedBytes(), 0u);
  EXPECT_EQ(arenas.GetPeakBytes(), used);
  // After a reset the next block starts at the base again.
  EXPECT_EQ(arenas.Allocate(0, 16), a);
}

TEST(ThreadArenaAllocator, RefusesPastItsBlockAndKeepsTheCurrentSize) {
  ThreadArenaAllocator arenas(4096, 4096);
  void* first = arenas.Allocate(4000, 16);
  ASSERT_NE(first, nullptr);
  // At most 96 of the 4096 bytes are left after the first block.
  EXPECT_EQ(arenas.Allocate(200, 16), nullptr);
  // Adding even a 4-byte header in 32 bits would wrap this size to 3 and let it pass, so the sum
  // has to be checked for overflow.
  EXPECT_EQ(arenas.Allocate(0xffffffffu, 1), nullptr);
  EXPECT_EQ(arenas.Allocate(8, 3), nullptr);  // not a power of two

  arenas.SetMainArenaSize(4096);  // unchanged: the blocks stay
  // The cursor still stands right behind the first 4000 bytes, which also shows that the three
  // refused requests moved nothing.
  EXPECT_EQ(arenas.CurrentArena()->cursor, reinterpret_cast<uintptr_t>(first) + 4000);

  // A different size does replace the block: the used count drops to zero, and 8000 bytes, too
  // many for the old 4096, now fit.
  arenas.SetMainArenaSize(1u << 16);
  EXPECT_EQ(arenas.CurrentArena()->size, 1u << 16);
  EXPECT_EQ(arenas.GetUsedBytes(), 0u);
  EXPECT_NE(arenas.Allocate(8000, 16), nullptr);

  EXPECT_TRUE(arenas.ReleaseAllArenas());
  EXPECT_EQ(ThreadArenaAllocator::instance, nullptr);
  // After the release a request gets null; it does not quietly build a new arena.
  EXPECT_EQ(arenas.Allocate(8, 8), nullptr);
}

TEST(ThreadArenaAllocator, UsableBytesCountOnlyTheGrownPartOfABlock) {
  ThreadArenaAllocator arenas(1u << 20, 4096);
  EXPECT_EQ(arenas.GetUsableBytes(), 0u);  // no thread holds an arena yet
  ASSERT_NE(arenas.Allocate(100, 16), nullptr);
  const ScratchArena* arena = arenas.CurrentArena();
  ASSERT_NE(arena, nullptr);
  ASSERT_LT(arena->usableEnd, arena->blockEnd);
  EXPECT_EQ(arenas.GetUsableBytes(), static_cast<uint32_t>(arena->usableEnd - arena->block));
  const uint32_t before = arenas.GetUsableBytes();
  // This goes past the part made usable by the first request, so usableEnd has to move. The same
  // arena pointer is read again below, so growth must happen inside the existing arena object.
  ASSERT_NE(arenas.Allocate(3 * 4096, 16), nullptr);
  EXPECT_GT(arenas.GetUsableBytes(), before);
  EXPECT_EQ(arenas.GetUsableBytes(), static_cast<uint32_t>(arena->usableEnd - arena->block));
  // A reset keeps what grew.
  arenas.ResetAllArenas();
  EXPECT_EQ(arenas.GetUsableBytes(), static_cast<uint32_t>(arena->usableEnd - arena->block));
}

TEST(ThreadArenaAllocator, WalksAtMost64Arenas) {
  ThreadArenaAllocator arenas(4096, 4096);
  constexpr int Threads = 70;
  std::atomic<int> allocated{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; ++i) {
    threads.emplace_back([&] {
      // An arena goes with its thread, so each thread spins after allocating to keep its arena
      // alive while the totals are taken.
      if (arenas.Allocate(100, 4) != nullptr) ++allocated;
      while (!release.load()) std::this_thread::yield();
    });
  }
  while (allocated.load() < Threads) std::this_thread::yield();
  // Each request of 100 bytes uses 108. The total therefore stands for 64 arenas, leaving out 6 of
  // the 70, and the reset stops at the same limit.
  EXPECT_EQ(arenas.GetUsedBytes(), 64u * 108);
  EXPECT_EQ(arenas.ResetAllArenas(), 64u * 108);
  release = true;
  for (std::thread& t : threads) t.join();
}

TEST(PooledAllocator, RequestsLandInTheirClasses) {
  struct Case {
    uint32_t size;
    uint32_t alignment;
    uint32_t classSize;  // 0: large
  };
  // need = size + 4 + alignment: 32, 33, 64, 65, 128, 129, 256, 257, 512, 513
  const Case cases[] = {{24, 4, 32},   {25, 4, 64},   {56, 4, 64},   {57, 4, 128},  {120, 4, 128},
                        {121, 4, 256}, {248, 4, 256}, {249, 4, 512}, {504, 4, 512}, {505, 4, 0}};
  PooledAllocator* pooled = CreatePooledAllocator();
  ASSERT_NE(pooled, nullptr);
  // The sizes sit on both sides of each class limit: 24 + 4 + 4 = 32 just fills the 32-byte class,
  // while 25 needs 33 and moves up to 64.
  for (const Case& c : cases) {
    // Taken anew in each round, because the block allocated at the end of a pooled round stays out
    // until the allocator is destroyed.
    uint64_t usedBefore[PooledAllocator::ClassCount];
    for (int i = 0; i < PooledAllocator::ClassCount; ++i) usedBefore[i] = pooled->Pool(i).usedBytes;
    const uint64_t largeBefore = pooled->LargeBytes();
    void* block = pooled->Allocate(c.size, c.alignment);
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u);
    // Fills the whole requested size, so a block overlapping its own header would upset the
    // release below.
    std::memset(block, 0xab, c.size);
    for (int i = 0; i < PooledAllocator::ClassCount; ++i) {
      const uint32_t classSize = 32u << i;
      // A pool counts the whole class size and not the request: 25 bytes add 64 to the second pool
      // and nothing to the others.
      EXPECT_EQ(pooled->Pool(i).usedBytes - usedBefore[i], classSize == c.classSize ? classSize : 0u) << c.size;
    }
    EXPECT_EQ(pooled->LargeBytes() > largeBefore, c.classSize == 0) << c.size;
    // Released and asked again, the same block comes back.
    pooled->Free(block);
    EXPECT_EQ(pooled->LargeBytes(), largeBefore) << c.size;
    if (c.classSize != 0) {
      EXPECT_EQ(pooled->Allocate(c.size, c.alignment), block) << c.size;
    }
  }
  DestroyPooledAllocator(pooled);
}

TEST(PooledAllocator, WideAlignmentsAndOddSizesGoBackWhereTheyCameFrom) {
  PooledAllocator* pooled = CreatePooledAllocator();
  ASSERT_NE(pooled, nullptr);
  // By size alone 40 + 4 + 128 = 172 would fit the 256-byte class, yet these alignments are all
  // expected on the large path.
  for (uint32_t alignment : {128u, 256u, 4096u}) {
    void* block = pooled->Allocate(40, alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
    EXPECT_GT(pooled->LargeBytes(), 0u);
    pooled->Free(block);
    EXPECT_EQ(pooled->LargeBytes(), 0u);
  }
  // 507 bytes take the large path; the header keeps whole words, so the
  // release does not mistake the block for a 512-byte pool block.
  void* large = pooled->Allocate(507, 4);
  // Pool 4 is the 512-byte class. Its counter is read while the large block is out, so a release
  // into the wrong place would show.
  const uint64_t poolUsed = pooled->Pool(4).usedBytes;
  pooled->Free(large);
  EXPECT_EQ(pooled->LargeBytes(), 0u);
  EXPECT_EQ(pooled->Pool(4).usedBytes, poolUsed);
  // Alignments below 4 count as 4.
  void* small = pooled->Allocate(10, 1);
  ASSERT_NE(small, nullptr);
  pooled->Free(small);
  pooled->Free(nullptr);
  EXPECT_EQ(pooled->GetUsedBytes(), 0u);
  EXPECT_EQ(pooled->Allocate(PooledAllocator::MaxSize + 1, 4), nullptr);
  DestroyPooledAllocator(pooled);
}

TEST(PooledAllocator, AMissingPageAnswersNull) {
  PooledAllocator* pooled = CreatePooledAllocator();
  ASSERT_NE(pooled, nullptr);
  std::vector<void*> blocks;
  // 200 + 4 + 4 = 208 lands in the 256-byte class. Sixteen of these use up the page, so the next
  // request must ask the engine for another.
  for (int i = 0; i < 16; ++i) blocks.push_back(pooled->Allocate(200, 4));  // one 256-byte page
  SetAllocationFailureHook([](size_t, void*) { return true; }, nullptr);
  void* refused = pooled->Allocate(200, 4);
  // Removed before the result is checked, so that nothing but the one allocation runs into the
  // forced failure.
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(refused, nullptr);
  for (void* block : blocks) pooled->Free(block);
  DestroyPooledAllocator(pooled);
}

TEST(LinearArena, PlacesBumpsAndStopsAtItsEnd) {
  // The alignment makes the addresses below exact: the arena's own head takes the first 64 bytes
  // and its data starts at buffer + 64.
  alignas(64) uint8_t buffer[1024];
  LinearArena::Size size;
  ComputeLinearArenaSize(&size, 256, 64);
  EXPECT_EQ(size.alignment, 64u);
  EXPECT_EQ(size.bytes, 256u + 64);
  // An alignment of 1 is raised to 4. The head takes 148 - 100 = 48 bytes here, and 64 above,
  // where it is rounded up to the alignment.
  ComputeLinearArenaSize(&size, 100, 1);
  EXPECT_EQ(size.alignment, 4u);
  EXPECT_EQ(size.bytes, 148u);

  LinearArena::BufferCursor cursor{buffer, sizeof(buffer)};
  LinearArena* arena = PlaceLinearArena(&cursor, 256, 64);
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(cursor.pointer, buffer + 64 + 256);
  EXPECT_EQ(cursor.bytesLeft, sizeof(buffer) - 64 - 256);
  auto* a = static_cast<uint8_t*>(arena->Allocate(10, 16));
  EXPECT_EQ(a, buffer + 64);
  // The first block ends at offset 10 of the data, and the next multiple of 16 is 16, which is
  // buffer + 80. The gap counts as used: 16 + 6 = 22.
  EXPECT_EQ(arena->Allocate(6, 16), buffer + 80);
  EXPECT_EQ(arena->GetUsed(), 22u);
  EXPECT_EQ(arena->Allocate(300, 4), nullptr);  // past its end
  EXPECT_EQ(arena->Reset(), 22u);
  // The full 256 bytes fit after a reset, so blocks carry no header of their own; one more byte is
  // then refused.
  EXPECT_EQ(arena->Allocate(256, 4), a);
  EXPECT_EQ(arena->Allocate(1, 1), nullptr);
  arena->Destroy();

  LinearArena::BufferCursor small{buffer, 100};
  EXPECT_EQ(PlaceLinearArena(&small, 256, 16), nullptr);
  // A failed placement leaves the cursor as it was, so the caller can still use the remaining
  // bytes.
  EXPECT_EQ(small.bytesLeft, 100u);
}

TEST(LinearArena, ConcurrentAllocationsNeverOverlap) {
  std::vector<uint8_t> buffer(64 + 8 * 4000);
  LinearArena::BufferCursor cursor{buffer.data(), static_cast<uint32_t>(buffer.size())};
  // Asking for 128 bytes less than the buffer holds leaves room for the arena's head and for
  // aligning it.
  LinearArena* arena = PlaceLinearArena(&cursor, 8 * 4000 - 64, 8);
  ASSERT_NE(arena, nullptr);
  std::vector<std::vector<void*>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread has its own copy of t and appends to its own list, so only the arena itself is
    // shared.
    threads.emplace_back([&, t] {
      while (void* block = arena->Allocate(8, 8)) got[t].push_back(block);
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<void*> all;
  for (const auto& list : got) all.insert(list.begin(), list.end());
  size_t total = 0;
  for (const auto& list : got) total += list.size();
  // The set drops repeated addresses. All blocks are 8 bytes at 8-byte alignment, so distinct
  // addresses also mean that none overlap.
  EXPECT_EQ(all.size(), total);
  // Every thread ends on a refused request, and those must not push the used count past the
  // capacity.
  EXPECT_LE(arena->GetUsed(), arena->Capacity());
  arena->Destroy();
}

TEST(TrackingAllocator, ReleasesEverythingAndRefusesPastItsTable) {
  ASSERT_TRUE(AnimationRuntime::SetMemoryFunctions(GetRuntimeMemoryFunctions()));
  PooledAllocator* pooled = CreatePooledAllocator();
  ASSERT_NE(pooled, nullptr);
  auto* tracking = new TrackingAllocator(pooled);
  for (int i = 0; i < TrackingAllocator::MaxBlocks; ++i) ASSERT_NE(tracking->Allocate(16, 4), nullptr) << i;
  EXPECT_EQ(tracking->Allocate(16, 4), nullptr);
  // Tracking counts the 16 bytes requested per block, not the class size the pool spends on it.
  EXPECT_EQ(tracking->GetTrackedBytes(), 16u * TrackingAllocator::MaxBlocks);
  EXPECT_EQ(tracking->ReleaseAll(), 16u * TrackingAllocator::MaxBlocks);
  EXPECT_EQ(tracking->GetTrackedCount(), 0);
  // Zero here also shows that the request refused by the full table left no block behind in the
  // pool.
  EXPECT_EQ(pooled->GetUsedBytes(), 0u);
  delete tracking;
  DestroyPooledAllocator(pooled);

  const int64_t liveBefore = AnimationRuntime::LiveBlocks();
  RuntimeAllocator* scratch = CreateBatchScratchAllocator(20480);
  ASSERT_NE(scratch, nullptr);
  EXPECT_NE(scratch->Allocate(20000, 16), nullptr);
  // At most 480 of the 20480 bytes remain after the first block.
  EXPECT_EQ(scratch->Allocate(1000, 16), nullptr);
  EXPECT_EQ(CreateBatchScratchAllocator(0xfffffff0u), nullptr);
  DestroyRuntimeObject(scratch);
  // Covers the refused creation as well, which must not leave a block behind.
  EXPECT_EQ(AnimationRuntime::LiveBlocks(), liveBefore);
  AnimationRuntime::ReleaseMemoryFunctions();
}

TEST(RuntimeMemory, InstallAndRemoveLeaveNothingBehind) {
  const int32_t bases = AnimationRuntime::LiveAllocatorBases();
  ASSERT_TRUE(InstallRuntimeMemory(ArenaSizes{1u << 16, 1u << 16}, 1u << 17));
  EXPECT_TRUE(AnimationRuntime::HasMemoryFunctions());
  ThreadArenaAllocator* arenas = GetThreadArenaAllocator();
  ASSERT_NE(arenas, nullptr);
  EXPECT_NE(arenas->Allocate(100, 16), nullptr);
  EXPECT_GT(CallThreadArenaQuery(), 0u);
  // Room for 64, the most arenas a walk visits. The count starts at -1 so that the call must be
  // seen to write it.
  ScratchArena* collected[64];
  int32_t count = -1;
  EXPECT_TRUE(CollectThreadArenas(collected, &count));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(collected[0], arenas->CurrentArena());
  UseLargeMainArena();
  EXPECT_EQ(arenas->CurrentArena()->size, 1u << 17);
  UseNormalMainArena();
  EXPECT_EQ(arenas->CurrentArena()->size, 1u << 16);
  // Nothing is left to reset although 100 bytes were allocated earlier, because changing the main
  // arena's size has already emptied it.
  EXPECT_EQ(CallThreadArenaFrameReset(), 0u);
  RemoveRuntimeMemory();
  EXPECT_EQ(GetThreadArenaAllocator(), nullptr);
  EXPECT_FALSE(AnimationRuntime::HasMemoryFunctions());
  EXPECT_EQ(AnimationRuntime::LiveAllocatorBases(), bases);
  // Once the allocator is removed the query answers 0, so it can be called at any time.
  EXPECT_EQ(CallThreadArenaQuery(), 0u);
  EXPECT_TRUE(CollectThreadArenas(collected, &count));  // no allocator: none
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace engine
