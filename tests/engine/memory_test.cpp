/*
 * Checks the process-wide allocator with its counters and failure hook, the small-block pool that
 * draws on it, type ids and the atomic helpers. The allocator's counters are shared by the whole
 * process, so tests take a reading first and compare differences. The pool keeps freed blocks in
 * per-thread caches and shared batches, and its own live count covers what callers hold, not what
 * is cached. Threaded tests use latches to order their phases and read the shared results after
 * joining.
 */
#include "engine/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "engine/atomics.h"

namespace engine {
namespace {

// The alignment is a divisor and must not be zero; the test that passes 0 to the allocator raises
// it to 16 for this check.
bool IsAligned(const void* p, size_t alignment) {
  return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

int64_t LiveBlocks() { return GetAllocationStats().liveBlocks; }

// Installs a failure hook for the lifetime of the object.
class ScopedFailureHook {
 public:
  explicit ScopedFailureHook(AllocationFailureHook hook, void* context = nullptr) {
    SetAllocationFailureHook(hook, context);
  }
  // Clears the hook rather than putting an earlier one back, so two of these objects must not be
  // nested.
  ~ScopedFailureHook() { SetAllocationFailureHook(nullptr, nullptr); }
};

// Returning true makes the allocation fail, whatever its size.
bool FailAll(size_t, void*) { return true; }

// ---------------------------------------------------------------------------
// Allocator
// ---------------------------------------------------------------------------

TEST(EngineAllocatorTest, EveryFreeEntryAcceptsEveryAllocationEntry) {
  using AllocFn = void* (*)();
  using FreeFn = void (*)(void*);
  // Six allocation entries and five free entries give 30 pairs. Each block is 40 bytes, as 5 * 8
  // in the array case, because HeapFreeSized is told 40.
  const AllocFn allocators[] = {
      [] { return HeapAllocate(40); },
      [] { return EngineAlloc(40); },
      [] { return EngineAllocSecondary(40, 32); },
      [] { return EngineAllocArray(5, 8); },
      [] { return EngineRealloc(nullptr, 40, 64); },
      [] { return AlignedAllocate(40, 256); },
  };
  const FreeFn freers[] = {
      [](void* p) { HeapFree(p); },
      [](void* p) { HeapFreeSized(p, 40); },
      [](void* p) { HeapFreeArray(p); },
      [](void* p) { EngineFree(p); },
      [](void* p) { AlignedFree(p); },
  };
  const int64_t before = LiveBlocks();
  for (size_t a = 0; a < std::size(allocators); ++a) {
    for (size_t f = 0; f < std::size(freers); ++f) {
      void* block = allocators[a]();
      ASSERT_NE(block, nullptr) << "allocator " << a;
      std::memset(block, 0xab, 40);
      EXPECT_EQ(LiveBlocks(), before + 1);
      freers[f](block);
      EXPECT_EQ(LiveBlocks(), before) << "allocator " << a << " free " << f;
    }
  }
}

TEST(EngineAllocatorTest, AlignmentIsHonouredAndBadAlignmentRefused) {
  for (size_t alignment : {size_t{0}, size_t{1}, size_t{8}, size_t{16}, size_t{32}, size_t{64},
                           size_t{4096}}) {
    void* block = EngineAlloc(24, alignment);
    ASSERT_NE(block, nullptr);
    // Requests below 16, including 0, still give 16-byte alignment, which is why the check takes
    // the larger of the two.
    EXPECT_TRUE(IsAligned(block, std::max<size_t>(alignment, 16))) << alignment;
    EngineFree(block);
  }
  // 24 and 3 are not powers of two; the request is refused with null, not rounded up.
  EXPECT_EQ(EngineAlloc(16, 24), nullptr);
  EXPECT_EQ(AlignedAllocate(16, 3), nullptr);
}

TEST(EngineAllocatorTest, ZeroSizeGivesDistinctBlocks) {
  void* a = EngineAlloc(0);
  void* b = HeapAllocate(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EngineFree(a);
  HeapFree(b);
}

TEST(EngineAllocatorTest, HugeSizesAndOverflowingProductsFail) {
  const int64_t before = LiveBlocks();
  // With a 64-bit size_t the product is 2^63 * 2 = 2^64, which wraps to 0, and the next one, 2^80,
  // wraps to 0 as well. An unchecked multiplication would hand out a tiny block for a huge
  // request.
  EXPECT_EQ(EngineAllocArray(SIZE_MAX / 2 + 1, 2), nullptr);
  EXPECT_EQ(EngineAllocArray(size_t{1} << 40, size_t{1} << 40), nullptr);
  EXPECT_EQ(EngineAllocArray(SIZE_MAX, 1), nullptr);  // callers that saturate to all ones
  // Here the size itself is valid, but adding room for alignment or bookkeeping would wrap around
  // to a small number.
  EXPECT_EQ(EngineAlloc(SIZE_MAX, 64), nullptr);
  EXPECT_EQ(HeapAllocate(SIZE_MAX - 8), nullptr);
  EXPECT_EQ(LiveBlocks(), before);

  // A count of zero is not an overflow and gives a real block that has to be freed.
  void* block = EngineAllocArray(0, 16);
  EXPECT_NE(block, nullptr);
  EngineFree(block);
}

TEST(EngineAllocatorTest, ReallocKeepsContentsAndAlignment) {
  auto* block = static_cast<unsigned char*>(EngineAlloc(100, 256));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 100; ++i) block[i] = static_cast<unsigned char>(i);

  // Alignment 0 keeps the block's own alignment through growth and shrinking.
  for (size_t size : {size_t{10000}, size_t{50}, size_t{200000}}) {
    block = static_cast<unsigned char*>(EngineRealloc(block, size));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsAligned(block, 256)) << size;
    // The second size shrinks the block to 50 bytes, so just the first 50 of the 100 written are
    // certain to survive the whole loop.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(block[i], i) << size;
  }
  // A larger requested alignment wins.
  block = static_cast<unsigned char*>(EngineRealloc(block, 300, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(IsAligned(block, 4096));
  for (int i = 0; i < 50; ++i) ASSERT_EQ(block[i], i);
  EngineFree(block);

  // From null it allocates.
  void* fresh = EngineRealloc(nullptr, 1024);
  ASSERT_NE(fresh, nullptr);
  EngineFree(fresh);
}

TEST(EngineAllocatorTest, FailedReallocLeavesTheOldBlock) {
  auto* block = static_cast<char*>(EngineAlloc(64));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "keep me", 8);
  const int64_t live = LiveBlocks();
  {
    // The inner scope removes the hook before the next call, so that the second failure can come
    // from nothing but the alignment of 3.
    ScopedFailureHook hook(&FailAll);
    EXPECT_EQ(EngineRealloc(block, 4096), nullptr);
  }
  EXPECT_EQ(EngineRealloc(block, 64, 3), nullptr);  // bad alignment
  EXPECT_STREQ(block, "keep me");
  EXPECT_EQ(LiveBlocks(), live);
  EngineFree(block);
}

struct HookRecord {
  std::vector<size_t> sizes;
  size_t failSize = 0;
};

bool RecordingHook(size_t size, void* context) {
  auto* record = static_cast<HookRecord*>(context);
  record->sizes.push_back(size);
  return size == record->failSize;
}

TEST(EngineAllocatorTest, FailureHookSeesEachAllocationAndCanFailIt) {
  HookRecord record;
  record.failSize = 77;
  const AllocationStats before = GetAllocationStats();
  {
    ScopedFailureHook hook(&RecordingHook, &record);
    void* ok = EngineAlloc(10);
    EXPECT_NE(ok, nullptr);
    EXPECT_EQ(EngineAlloc(77), nullptr);
    EXPECT_EQ(HeapAllocate(77), nullptr);
    EXPECT_EQ(AlignedAllocate(77, 64), nullptr);
    // The hook is asked about the full new size, 20, not the growth of 10. The live bytes then
    // rise by 20 over the start, as the old 10 are no longer counted.
    void* grown = EngineRealloc(ok, 20);
    EXPECT_NE(grown, nullptr);
    EXPECT_EQ(GetAllocationStats().liveBytes, before.liveBytes + 20);
    EngineFree(grown);
  }
  // The sizes are those the callers asked for, without any extra for alignment, and the frees add
  // no entry.
  EXPECT_EQ(record.sizes, (std::vector<size_t>{10, 77, 77, 77, 20}));

  // Cleared: nothing fails any more and the hook is not called.
  void* block = EngineAlloc(77);
  EXPECT_NE(block, nullptr);
  EngineFree(block);
  EXPECT_EQ(record.sizes.size(), 5u);

  const AllocationStats after = GetAllocationStats();
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  // The three refused requests for 77 bytes are not counted, while a successful realloc counts as
  // an allocation of its own.
  EXPECT_EQ(after.totalAllocations, before.totalAllocations + 3);  // 10, realloc to 20, 77
}

TEST(EngineAllocatorDeathTest, FreeingABlockItDidNotHandOutStops) {
  // This style runs the test binary again for the child instead of going on in a forked copy,
  // where a lock held by another thread would stay locked.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other tests may have left threads
  auto* block = static_cast<char*>(EngineAlloc(256));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0, 256);
  // The pointer lies inside a live block whose bytes are known to be zero, so the outcome does not
  // hang on leftover data. The bad free happens in the child process, so the parent still owns the
  // block and frees it below.
  EXPECT_DEATH(EngineFree(block + 64), "did not hand out");
  EngineFree(block);
}

TEST(EngineAllocatorTest, ConcurrentUseKeepsCountsExact) {
  constexpr int Threads = 8;
  constexpr int Rounds = 2000;
  const AllocationStats before = GetAllocationStats();
  std::latch start(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      std::vector<void*> held;
      for (int i = 0; i < Rounds; ++i) {
        // Sizes range from 16 to 515 and differ between threads at the same step, so the byte
        // total comes out right just if each free subtracts its own block's size.
        const size_t size = static_cast<size_t>(16 + (i * 37 + t) % 500);
        void* block = (i % 3 == 0) ? AlignedAllocate(size, 64) : EngineAlloc(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, t, size);
        if (i % 5 == 0) block = EngineRealloc(block, size * 2);
        held.push_back(block);
        // Keeps up to 32 blocks alive, so that frees come in a different rhythm from allocations
        // and not straight after them.
        if (held.size() > 32) {
          EngineFree(held.front());
          held.erase(held.begin());
        }
      }
      for (void* block : held) HeapFree(block);
    });
  }
  for (auto& thread : threads) thread.join();
  const AllocationStats after = GetAllocationStats();
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  // A thread makes 2000 allocations and, at each fifth step, a realloc that counts as one more: 8
  // * (2000 + 400) = 19200.
  EXPECT_EQ(after.totalAllocations - before.totalAllocations,
            int64_t{Threads} * (Rounds + Rounds / 5));
}

// ---------------------------------------------------------------------------
// SmallBlockPool
// ---------------------------------------------------------------------------

TEST(SmallBlockPoolTest, BlocksAreAlignedDistinctAndReused) {
  SmallBlockPool pool;
  std::vector<std::pair<void*, size_t>> blocks;
  std::set<void*> distinct;
  for (size_t size = 1; size <= SmallBlockPool::MaxBlockSize; size += 5) {
    for (size_t alignment : {size_t{1}, size_t{4}, size_t{8}, size_t{16}}) {
      void* block = pool.Allocate(size, alignment);
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(IsAligned(block, alignment));
      // Filling the block with its own size lets the later loop notice two overlapping blocks of
      // different sizes, since one would overwrite the other's pattern.
      std::memset(block, static_cast<int>(size), size);
      blocks.emplace_back(block, size);
      distinct.insert(block);
    }
  }
  EXPECT_EQ(distinct.size(), blocks.size());
  EXPECT_EQ(pool.LiveBlocks(), static_cast<int64_t>(blocks.size()));
  for (auto& [block, size] : blocks) {
    const auto* bytes = static_cast<unsigned char*>(block);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], static_cast<unsigned char>(size));
    // The alignment passed is 8 even for blocks allocated with 1, 4 or 16, so for these alignments
    // the size must be enough to find where a block belongs.
    pool.Free(block, size, 8);
  }
  EXPECT_EQ(pool.LiveBlocks(), 0);

  // A freed block of a size class is handed out again.
  void* first = pool.Allocate(16, 8);
  pool.Free(first, 16, 8);
  // The block freed last must come back first, at the same address. It is live again after this
  // line, hence the second free.
  EXPECT_EQ(pool.Allocate(16, 8), first);
  pool.Free(first, 16, 8);
}

// Far more blocks than a thread keeps: refills take whole batches, carved
// from new chunks first and then the ones the thread flushed back.
TEST(SmallBlockPoolTest, BlocksBeyondTheThreadsCacheComeBackThroughTheSharedBatches) {
  SmallBlockPool pool;
  for (size_t size : {size_t{16}, size_t{48}, size_t{144}}) {
    SCOPED_TRACE(size);
    // The second round asks for 3000 blocks again after the first has returned its own, so it
    // draws on flushed batches and not just on fresh chunks.
    for (int round = 0; round < 2; ++round) {
      std::vector<void*> blocks(3000);
      std::set<void*> distinct;
      for (void*& block : blocks) {
        block = pool.Allocate(size, 16);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5a, size);
        distinct.insert(block);
      }
      EXPECT_EQ(distinct.size(), blocks.size());
      EXPECT_EQ(pool.LiveBlocks(), static_cast<int64_t>(blocks.size()));
      for (void* block : blocks) pool.Free(block, size, 16);
      EXPECT_EQ(pool.LiveBlocks(), 0);
    }
  }
}

TEST(SmallBlockPoolTest, LargeOrStrictlyAlignedBlocksFallThroughToTheAllocator) {
  SmallBlockPool pool;
  const int64_t heapBefore = LiveBlocks();
  // One byte over the limit, then a small block whose alignment is too strict for the pool. Both
  // show up in the allocator's count as well as the pool's, and the frees must repeat size and
  // alignment, as there the two decide the route back.
  void* large = pool.Allocate(SmallBlockPool::MaxBlockSize + 1, 8);
  void* aligned = pool.Allocate(32, 128);
  ASSERT_NE(large, nullptr);
  ASSERT_NE(aligned, nullptr);
  EXPECT_TRUE(IsAligned(aligned, 128));
  EXPECT_EQ(LiveBlocks(), heapBefore + 2);
  EXPECT_EQ(pool.LiveBlocks(), 2);
  pool.Free(large, SmallBlockPool::MaxBlockSize + 1, 8);
  pool.Free(aligned, 32, 128);
  EXPECT_EQ(LiveBlocks(), heapBefore);
  EXPECT_EQ(pool.LiveBlocks(), 0);

  EXPECT_EQ(pool.Allocate(16, 12), nullptr);
  // Freeing null is ignored and must not lower the live count.
  pool.Free(nullptr, 16, 8);
  EXPECT_EQ(pool.LiveBlocks(), 0);
}

TEST(SmallBlockPoolTest, OutOfMemoryGivesNull) {
  // A fresh pool has nothing cached, so its first small request needs memory from the allocator
  // and meets the hook. The failed requests must not be counted as live.
  SmallBlockPool pool;
  ScopedFailureHook hook(&FailAll);
  EXPECT_EQ(pool.Allocate(16, 8), nullptr);
  EXPECT_EQ(pool.Allocate(1000, 8), nullptr);
  EXPECT_EQ(pool.LiveBlocks(), 0);
}

TEST(SmallBlockPoolTest, ManyThreadsGetDistinctBlocksAndFreeEachOthers) {
  constexpr int Threads = 8;
  constexpr int PerThread = 3000;
  SmallBlockPool pool;
  // The outer vector gets its full size before the threads start. Each thread then appends to its
  // own inner vector, so no lock is needed.
  std::vector<std::vector<void*>> blocks(Threads);
  // The first latch holds back reading until the neighbours' lists are complete. The second holds
  // back freeing until the contents have been checked, because a block that goes back to the pool
  // may be overwritten.
  std::latch allocated(Threads);
  std::latch checked(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      // Churn first so that thread caches and shared lists trade blocks.
      for (int i = 0; i < 500; ++i) {
        void* a = pool.Allocate(16, 8);
        void* b = pool.Allocate(48, 16);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        pool.Free(a, 16, 8);
        pool.Free(b, 48, 16);
      }
      for (int i = 0; i < PerThread; ++i) {
        auto* block = static_cast<uint32_t*>(pool.Allocate(16, 8));
        ASSERT_NE(block, nullptr);
        // The stamp of thread and index shows a block handed to two threads: the later writer
        // would replace the first one's numbers.
        block[0] = static_cast<uint32_t>(t);
        block[1] = static_cast<uint32_t>(i);
        blocks[t].push_back(block);
      }
      allocated.arrive_and_wait();
      // Free the neighbour's blocks after checking nobody else wrote them.
      const int other = (t + 1) % Threads;
      for (int i = 0; i < PerThread; ++i) {
        auto* block = static_cast<uint32_t*>(blocks[other][i]);
        EXPECT_EQ(block[0], static_cast<uint32_t>(other));
        EXPECT_EQ(block[1], static_cast<uint32_t>(i));
      }
      checked.arrive_and_wait();
      // Blocks are freed by a thread that did not allocate them, and the pool's count must still
      // return to zero.
      for (void* block : blocks[other]) pool.Free(block, 16, 8);
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<void*> distinct;
  for (auto& list : blocks) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), size_t{Threads} * PerThread);
  EXPECT_EQ(pool.LiveBlocks(), 0);
}

TEST(SmallBlockPoolTest, PoolDestroyedWhileAnotherThreadStillCachesItsBlocks) {
  // Held by pointer so that it can be deleted while the worker is still running. The latches fix
  // the order: the worker caches a block, the pool goes away, and then the worker carries on.
  auto* first = new SmallBlockPool();
  SmallBlockPool second;
  std::latch cached(1);
  std::latch destroyed(1);
  std::thread worker([&] {
    void* block = first->Allocate(16, 8);
    ASSERT_NE(block, nullptr);
    first->Free(block, 16, 8);  // stays in this thread's cache
    cached.count_down();
    destroyed.wait();
    // Using another pool makes the thread go on with its caches while one of them belongs to a
    // pool that no longer exists.
    void* again = second.Allocate(16, 8);
    ASSERT_NE(again, nullptr);
    second.Free(again, 16, 8);
    // Thread exit retires both caches; the first pool's must be dropped.
  });
  cached.wait();
  delete first;
  destroyed.count_down();
  worker.join();
  EXPECT_EQ(second.LiveBlocks(), 0);
}

TEST(SmallBlockPoolTest, OneThreadUsingMorePoolsThanItKeepsCachesFor) {
  constexpr int Pools = 7;
  std::vector<std::unique_ptr<SmallBlockPool>> pools;
  std::vector<void*> held;
  for (int i = 0; i < Pools; ++i) {
    pools.push_back(std::make_unique<SmallBlockPool>());
    held.push_back(pools.back()->Allocate(32, 8));
    ASSERT_NE(held.back(), nullptr);
  }
  // When a cache has to make room for another pool's, the block still held from its pool must stay
  // counted there.
  for (int i = 0; i < Pools; ++i) EXPECT_EQ(pools[i]->LiveBlocks(), 1) << i;
  for (int i = Pools; i-- > 0;) pools[i]->Free(held[i], 32, 8);
  for (int i = 0; i < Pools; ++i) EXPECT_EQ(pools[i]->LiveBlocks(), 0) << i;
}

TEST(SmallBlockPoolTest, ProcessWidePoolServesWeakReferenceBlocks) {
  SmallBlockPool& pool = GetSmallBlockPool();
  EXPECT_EQ(&pool, &GetSmallBlockPool());
  // The pool serves the whole process and may already have live blocks, so the count is compared
  // with this reading and not with zero.
  const int64_t before = pool.LiveBlocks();
  void* block = pool.Allocate(16, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(pool.LiveBlocks(), before + 1);
  pool.Free(block, 16, 8);
  EXPECT_EQ(pool.LiveBlocks(), before);
}

TEST(AllocateTypeIdTest, IdsAreDistinctAndPositiveAcrossThreads) {
  constexpr int Threads = 8;
  constexpr int PerThread = 500;
  std::vector<std::vector<int32_t>> ids(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < PerThread; ++i) ids[t].push_back(AllocateTypeId());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<int32_t> all;
  for (auto& list : ids) {
    // Within one thread the ids rise, even while other threads take ids in between.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), size_t{Threads} * PerThread);
  EXPECT_GE(*all.begin(), 1);
}

// ---------------------------------------------------------------------------
// Atomics
// ---------------------------------------------------------------------------

TEST(AtomicsTest, IncrementAndDecrementReturnTheNewValue) {
  int32_t count = 1;
  EXPECT_EQ(AtomicIncrement(&count), 2);
  EXPECT_EQ(AtomicDecrement(&count), 1);
  EXPECT_EQ(AtomicDecrement(&count), 0);
  // 2^40 does not fit in 32 bits, so a version that cut the value to 32 bits would fail here.
  int64_t wide = int64_t{1} << 40;
  EXPECT_EQ(AtomicIncrement(&wide), (int64_t{1} << 40) + 1);
  EXPECT_EQ(AtomicAdd(&count, 5), 5);
}

TEST(AtomicsTest, CompareExchangeReturnsThePreviousValue) {
  int32_t state = 0;
  // The argument order is target, new value, expected value. A result equal to the expected value
  // means that the exchange took place; otherwise the result is what was found and the target is
  // unchanged.
  EXPECT_EQ(AtomicCompareExchange(&state, 1, 0), 0);  // exchanged
  EXPECT_EQ(state, 1);
  EXPECT_EQ(AtomicCompareExchange(&state, 2, 0), 1);  // not exchanged
  EXPECT_EQ(state, 1);
  int64_t wide = 7;
  EXPECT_EQ(AtomicCompareExchange(&wide, int64_t{9}, int64_t{7}), 7);
  EXPECT_EQ(wide, 9);
  int dummy = 0;
  void* pointer = nullptr;
  EXPECT_EQ(AtomicCompareExchangePointer(&pointer, &dummy, nullptr), nullptr);
  EXPECT_EQ(pointer, &dummy);
}

TEST(AtomicsTest, RunOnceRunsTheCreatorExactlyOnceAcrossThreads) {
  constexpr int Threads = 8;
  int32_t state = OnceNotStarted;
  std::atomic<int> created{0};
  std::atomic<int> sawIncomplete{0};
  std::latch start(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      // A thread that arrives while another is creating has to wait inside this call. If it merely
      // skipped the creator and returned, it could see a state other than OnceDone or a count of 0
      // and would raise sawIncomplete.
      RunOnce(&state, [&] { created.fetch_add(1); });
      // Every caller returns only once creation is complete.
      if (AtomicLoad(&state) != OnceDone || created.load() != 1) sawIncomplete.fetch_add(1);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(sawIncomplete.load(), 0);
  // A plain read is enough here, as the threads that used the state have been joined.
  EXPECT_EQ(state, OnceDone);
}

}  // namespace
}  // namespace engine
