#include "engine/memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "engine/atomics.h"

namespace engine {

// ---------------------------------------------------------------------------
// Block allocator
// ---------------------------------------------------------------------------

namespace {

constexpr size_t DefaultAlignment = 16;
constexpr size_t MaxAlignment = size_t{1} << 30;
constexpr uint32_t LiveMagic = 0x6b6f6c42u;
constexpr uint32_t FreedMagic = 0x65657246u;

// Sits immediately in front of every block. The raw allocation starts
// `alignment` bytes before the block, so the header always fits.
struct BlockHeader {
  uint64_t size;
  uint32_t alignment;
  uint32_t magic;
};
static_assert(sizeof(BlockHeader) == 16, "the header must keep 16-byte blocks aligned");

std::atomic<int64_t> gLiveBlocks{0};
std::atomic<int64_t> gTotalAllocations{0};
std::atomic<int64_t> gLiveBytes{0};
std::atomic<AllocationFailureHook> gFailureHook{nullptr};
std::atomic<void*> gFailureContext{nullptr};

BlockHeader* HeaderOf(void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - sizeof(BlockHeader));
}

[[noreturn]] void ReportBadBlock(const char* operation, void* block) {
  std::fprintf(stderr, "engine allocator: %s of a block it did not hand out (or freed twice): %p\n",
               operation, block);
  std::fflush(stderr);
  std::abort();
}

BlockHeader* CheckedHeader(const char* operation, void* block) {
  BlockHeader* header = HeaderOf(block);
  if (header->magic != LiveMagic) ReportBadBlock(operation, block);
  return header;
}

// 0 when the alignment is unusable; otherwise at least DefaultAlignment.
size_t NormalizeAlignment(size_t alignment) {
  if (alignment == 0) return DefaultAlignment;
  if ((alignment & (alignment - 1)) != 0 || alignment > MaxAlignment) return 0;
  return alignment < DefaultAlignment ? DefaultAlignment : alignment;
}

bool HookRefuses(size_t size) {
  AllocationFailureHook hook = gFailureHook.load(std::memory_order_acquire);
  return hook != nullptr && hook(size, gFailureContext.load(std::memory_order_acquire));
}

void* RawAllocate(size_t size, size_t alignment) {
  if (size > SIZE_MAX - alignment) return nullptr;
  void* raw = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    raw = std::malloc(size + alignment);
  } else if (posix_memalign(&raw, alignment, size + alignment) != 0) {
    raw = nullptr;
  }
  if (raw == nullptr) return nullptr;
  void* block = static_cast<char*>(raw) + alignment;
  BlockHeader* header = HeaderOf(block);
  header->size = size;
  header->alignment = static_cast<uint32_t>(alignment);
  header->magic = LiveMagic;
  gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  gTotalAllocations.fetch_add(1, std::memory_order_relaxed);
  gLiveBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  return block;
}

void* AllocateBlock(size_t size, size_t alignment) {
  alignment = NormalizeAlignment(alignment);
  if (alignment == 0) return nullptr;
  if (HookRefuses(size)) return nullptr;
  return RawAllocate(size, alignment);
}

void FreeBlock(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = CheckedHeader("free", block);
  header->magic = FreedMagic;
  void* raw = static_cast<char*>(block) - header->alignment;
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  gLiveBytes.fetch_sub(static_cast<int64_t>(header->size), std::memory_order_relaxed);
  std::free(raw);
}

void* ReallocateBlock(void* block, size_t newSize, size_t alignment) {
  if (block == nullptr) return AllocateBlock(newSize, alignment);
  BlockHeader* header = CheckedHeader("realloc", block);
  alignment = NormalizeAlignment(alignment);
  if (alignment == 0) return nullptr;
  if (alignment < header->alignment) alignment = header->alignment;
  if (newSize > SIZE_MAX - alignment) return nullptr;
  if (HookRefuses(newSize)) return nullptr;

  if (alignment == header->alignment && alignment <= alignof(std::max_align_t)) {
    // malloc alignment is enough: let the C runtime grow in place when it can.
    void* raw = static_cast<char*>(block) - alignment;
    const int64_t oldSize = static_cast<int64_t>(header->size);
    void* moved = std::realloc(raw, newSize + alignment);
    if (moved == nullptr) return nullptr;
    void* result = static_cast<char*>(moved) + alignment;
    HeaderOf(result)->size = newSize;
    gTotalAllocations.fetch_add(1, std::memory_order_relaxed);
    gLiveBytes.fetch_add(static_cast<int64_t>(newSize) - oldSize, std::memory_order_relaxed);
    return result;
  }

  void* result = RawAllocate(newSize, alignment);
  if (result == nullptr) return nullptr;
  size_t keep = header->size < newSize ? static_cast<size_t>(header->size) : newSize;
  std::memcpy(result, block, keep);
  FreeBlock(block);
  return result;
}

}  // namespace

void* HeapAllocate(size_t size) { return AllocateBlock(size, 0); }
void HeapFree(void* block) { FreeBlock(block); }
void HeapFreeSized(void* block, size_t) { FreeBlock(block); }
void HeapFreeArray(void* block) { FreeBlock(block); }

void* EngineAlloc(size_t size, size_t alignment, uint32_t, uint32_t) {
  return AllocateBlock(size, alignment);
}

void* EngineAllocSecondary(size_t size, size_t alignment, uint32_t, uint32_t) {
  return AllocateBlock(size, alignment);
}

void* EngineAllocArray(size_t count, size_t elementSize, size_t alignment) {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, elementSize, &bytes)) return nullptr;
  return AllocateBlock(bytes, alignment);
}

void* EngineRealloc(void* block, size_t newSize, size_t alignment) {
  return ReallocateBlock(block, newSize, alignment);
}

void EngineFree(void* block) { FreeBlock(block); }

void* AlignedAllocate(size_t size, size_t alignment) { return AllocateBlock(size, alignment); }
void AlignedFree(void* block) { FreeBlock(block); }

AllocationStats GetAllocationStats() {
  return AllocationStats{gLiveBlocks.load(std::memory_order_relaxed),
                         gTotalAllocations.load(std::memory_order_relaxed),
                         gLiveBytes.load(std::memory_order_relaxed)};
}

void SetAllocationFailureHook(AllocationFailureHook hook, void* context) {
  // Context first, so a thread that sees the new hook also sees its context.
  if (hook != nullptr) gFailureContext.store(context, std::memory_order_release);
  gFailureHook.store(hook, std::memory_order_release);
  if (hook == nullptr) gFailureContext.store(nullptr, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// SmallBlockPool
// ---------------------------------------------------------------------------
//
// Layout: per size class a shared stack of batches (chains of free blocks)
// under a short spin lock, filled from 16 KB chunks. Each thread keeps, per
// pool it uses, a cache with one free list per class; Allocate and Free touch
// only that cache, and a whole batch moves to or from the shared stack in one
// constant-time step when the cache runs empty or grows past its limit.
// Every cache is registered with its pool under one process-wide lock (taken
// only on the slow paths), so that a thread that exits returns its cached
// blocks, and a pool that is destroyed first leaves its caches marked dead
// instead of dangling.

namespace {

constexpr size_t ClassGranularity = 16;
constexpr int ClassCount = static_cast<int>(SmallBlockPool::MaxBlockSize / ClassGranularity);
constexpr size_t ChunkBytes = 16 * 1024;
constexpr size_t CacheBytesPerClass = 4096;  // what a thread keeps per class at most
constexpr uint32_t MinimumCacheBlocks = 16;
constexpr int ThreadSlotCount = 4;  // pools a thread keeps caches for
constexpr int SpinsBeforeYield = 128;

// A free block. Every block is at least 16 bytes, room for both links.
struct FreeNode {
  FreeNode* next;       // the next block of the same batch
  FreeNode* nextBatch;  // in the shared stack: the next batch (only on batch heads)
};

// Blocks of 32 bytes and more carry their batch's length on its head, so a
// refill need not walk the chain: the blocks of a batch taken from the
// shared stack are cold, and counting them cost a cache miss per block.
struct CountedBatchHead : FreeNode {
  size_t count;
};

void SetBatchCount(FreeNode* head, int cls, size_t count) {
  if (cls > 0) static_cast<CountedBatchHead*>(head)->count = count;
}

uint32_t BatchCount(FreeNode* head, int cls) {
  if (cls > 0) return static_cast<uint32_t>(static_cast<CountedBatchHead*>(head)->count);
  uint32_t count = 0;
  for (FreeNode* node = head; node != nullptr; node = node->next) ++count;
  return count;
}

// Protects a few pointer moves; waiters spin briefly, then yield.
class SpinLock {
 public:
  void lock() {
    for (int spins = 0; locked_.exchange(true, std::memory_order_acquire); ++spins) {
      while (locked_.load(std::memory_order_relaxed)) {
        if (++spins < SpinsBeforeYield) {
          SpinPause();
        } else {
          std::this_thread::yield();
        }
      }
    }
  }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

struct alignas(64) SharedClass {
  SpinLock lock;
  FreeNode* batches = nullptr;
  std::vector<void*> chunks;  // under lock
};

struct ThreadCache;

std::atomic<uint64_t> gNextPoolId{1};

// Guards the links between pools and thread caches.
std::mutex gCacheRegistryLock;

struct PoolState {
  uint64_t id = 0;
  SharedClass classes[ClassCount];
  ThreadCache* caches = nullptr;         // under gCacheRegistryLock
  std::atomic<int64_t> retiredCount{0};  // net count of the caches retired so far
  std::atomic<int64_t> directCount{0};   // net count of blocks served without a cache
};

struct ThreadCache {
  struct Bin {
    FreeNode* head = nullptr;
    uint32_t count = 0;
  };

  PoolState* pool = nullptr;  // null once the pool is gone (registry lock)
  ThreadCache* prev = nullptr;
  ThreadCache* next = nullptr;
  // Allocations minus frees made through this cache. Only the owning thread
  // writes it; LiveBlocks reads it.
  std::atomic<int64_t> net{0};
  Bin bins[ClassCount];
};

struct ThreadSlots {
  uint64_t ids[ThreadSlotCount];
  ThreadCache* caches[ThreadSlotCount];
  bool cleanupArmed;
  bool gone;  // the thread is exiting: serve it from the shared lists
};

__attribute__((tls_model("initial-exec"))) thread_local ThreadSlots tSlots;

constexpr size_t ClassSize(int cls) { return static_cast<size_t>(cls + 1) * ClassGranularity; }

constexpr uint32_t CacheLimit(int cls) {
  const size_t blocks = CacheBytesPerClass / ClassSize(cls);
  return blocks < MinimumCacheBlocks ? MinimumCacheBlocks : static_cast<uint32_t>(blocks);
}

// Blocks per batch: half a full cache, so a cache that overflows keeps half.
constexpr uint32_t BatchSize(int cls) { return CacheLimit(cls) / 2; }

// Adds `delta` to a counter that only this thread writes.
void BumpOwned(std::atomic<int64_t>& counter, int64_t delta) {
  counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

void PushBatch(SharedClass& shared, FreeNode* head, int cls, size_t count) {
  SetBatchCount(head, cls, count);
  std::lock_guard<SpinLock> guard(shared.lock);
  head->nextBatch = shared.batches;
  shared.batches = head;
}

// Carves a new chunk into batches and pushes them all.
bool CarveChunk(SharedClass& shared, int cls) {
  void* chunk = EngineAlloc(ChunkBytes, ClassGranularity);
  if (chunk == nullptr) return false;
  const size_t size = ClassSize(cls);
  const size_t count = ChunkBytes / size;
  const size_t batch = BatchSize(cls);
  char* base = static_cast<char*>(chunk);
  FreeNode* firstBatch = nullptr;
  FreeNode* lastBatch = nullptr;
  for (size_t start = 0; start < count; start += batch) {
    const size_t end = start + batch < count ? start + batch : count;
    auto* head = reinterpret_cast<FreeNode*>(base + start * size);
    for (size_t i = start; i < end; ++i) {
      auto* node = reinterpret_cast<FreeNode*>(base + i * size);
      node->next = i + 1 < end ? reinterpret_cast<FreeNode*>(base + (i + 1) * size) : nullptr;
    }
    head->nextBatch = nullptr;
    SetBatchCount(head, cls, end - start);
    if (lastBatch != nullptr) lastBatch->nextBatch = head;
    else firstBatch = head;
    lastBatch = head;
  }
  std::lock_guard<SpinLock> guard(shared.lock);
  try {
    shared.chunks.push_back(chunk);
  } catch (...) {
    EngineFree(chunk);
    return false;
  }
  lastBatch->nextBatch = shared.batches;
  shared.batches = firstBatch;
  return true;
}

// Pops one batch from the shared stack, carving a chunk when it is empty.
FreeNode* PopBatch(SharedClass& shared, int cls) {
  for (;;) {
    {
      std::lock_guard<SpinLock> guard(shared.lock);
      if (FreeNode* head = shared.batches) {
        shared.batches = head->nextBatch;
        return head;
      }
    }
    if (!CarveChunk(shared, cls)) return nullptr;
  }
}

// Takes one batch into an empty bin.
bool Refill(PoolState* pool, ThreadCache::Bin& bin, int cls) {
  FreeNode* head = PopBatch(pool->classes[cls], cls);
  if (head == nullptr) return false;
  bin.head = head;
  bin.count = BatchCount(head, cls);
  return true;
}

// Returns the first `count` blocks of the bin as one batch (all when count
// is 0 or larger than the bin).
void Flush(PoolState* pool, ThreadCache::Bin& bin, int cls, uint32_t count) {
  if (bin.head == nullptr) return;
  if (count == 0 || count > bin.count) count = bin.count;
  FreeNode* first = bin.head;
  FreeNode* last = first;
  for (uint32_t i = 1; i < count; ++i) last = last->next;
  bin.head = last->next;
  bin.count -= count;
  last->next = nullptr;
  PushBatch(pool->classes[cls], first, cls, count);
}

void UnlinkCache(PoolState* pool, ThreadCache* cache) {
  if (cache->prev != nullptr) cache->prev->next = cache->next;
  else pool->caches = cache->next;
  if (cache->next != nullptr) cache->next->prev = cache->prev;
  cache->prev = cache->next = nullptr;
}

// Hands a cache's blocks and count back to its pool (when it still exists)
// and deletes the cache.
void RetireCache(ThreadCache* cache) {
  {
    std::lock_guard<std::mutex> guard(gCacheRegistryLock);
    if (PoolState* pool = cache->pool) {
      for (int cls = 0; cls < ClassCount; ++cls) Flush(pool, cache->bins[cls], cls, 0);
      pool->retiredCount.fetch_add(cache->net.load(std::memory_order_relaxed),
                                   std::memory_order_relaxed);
      UnlinkCache(pool, cache);
    }
  }
  delete cache;
}

struct ThreadSlotsCleanup {
  ~ThreadSlotsCleanup() {
    tSlots.gone = true;
    for (int i = 0; i < ThreadSlotCount; ++i) {
      ThreadCache* cache = tSlots.caches[i];
      tSlots.caches[i] = nullptr;
      tSlots.ids[i] = 0;
      if (cache != nullptr) RetireCache(cache);
    }
  }
  bool armed = false;
};

thread_local ThreadSlotsCleanup tCleanup;

// Makes and registers the calling thread's cache for the pool; null when the
// thread is exiting or no cache could be made.
ThreadCache* NewCacheFor(PoolState* pool) {
  if (tSlots.gone) return nullptr;
  if (!tSlots.cleanupArmed) {
    tCleanup.armed = true;  // first use registers the thread-exit cleanup
    tSlots.cleanupArmed = true;
  }
  auto* cache = new (std::nothrow) ThreadCache();
  if (cache == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> guard(gCacheRegistryLock);
    cache->pool = pool;
    cache->next = pool->caches;
    if (pool->caches != nullptr) pool->caches->prev = cache;
    pool->caches = cache;
  }
  // Most recently added first; the oldest slot makes room.
  ThreadCache* evicted = tSlots.caches[ThreadSlotCount - 1];
  for (int i = ThreadSlotCount - 1; i > 0; --i) {
    tSlots.caches[i] = tSlots.caches[i - 1];
    tSlots.ids[i] = tSlots.ids[i - 1];
  }
  tSlots.caches[0] = cache;
  tSlots.ids[0] = pool->id;
  if (evicted != nullptr) RetireCache(evicted);
  return cache;
}

inline ThreadCache* CacheFor(PoolState* pool) {
  for (int i = 0; i < ThreadSlotCount; ++i) {
    if (tSlots.ids[i] == pool->id) return tSlots.caches[i];
  }
  return NewCacheFor(pool);
}

bool UsesClasses(size_t size, size_t alignment) {
  return size <= SmallBlockPool::MaxBlockSize && alignment <= ClassGranularity;
}

int ClassOf(size_t size) { return size == 0 ? 0 : static_cast<int>((size - 1) / ClassGranularity); }

}  // namespace

struct SmallBlockPool::Impl : PoolState {};

SmallBlockPool::SmallBlockPool() : impl_(new Impl()) {
  impl_->id = gNextPoolId.fetch_add(1, std::memory_order_relaxed);
}

SmallBlockPool::~SmallBlockPool() {
  {
    std::lock_guard<std::mutex> guard(gCacheRegistryLock);
    for (ThreadCache* cache = impl_->caches; cache != nullptr;) {
      ThreadCache* next = cache->next;
      cache->pool = nullptr;
      cache->prev = cache->next = nullptr;
      cache = next;
    }
    impl_->caches = nullptr;
  }
  for (SharedClass& shared : impl_->classes) {
    for (void* chunk : shared.chunks) EngineFree(chunk);
  }
  delete impl_;
}

void* SmallBlockPool::Allocate(size_t size, size_t alignment) {
  if ((alignment & (alignment - 1)) != 0) return nullptr;
  if (!UsesClasses(size, alignment)) {
    void* block = EngineAlloc(size, alignment);
    if (block != nullptr) impl_->directCount.fetch_add(1, std::memory_order_relaxed);
    return block;
  }
  const int cls = ClassOf(size);
  ThreadCache* cache = CacheFor(impl_);
  if (cache == nullptr) {
    // No cache (the thread is exiting): take one block of a batch.
    SharedClass& shared = impl_->classes[cls];
    FreeNode* head = PopBatch(shared, cls);
    if (head == nullptr) return nullptr;
    if (head->next != nullptr) PushBatch(shared, head->next, cls, BatchCount(head, cls) - 1);
    impl_->directCount.fetch_add(1, std::memory_order_relaxed);
    return head;
  }
  ThreadCache::Bin& bin = cache->bins[cls];
  if (bin.head == nullptr && !Refill(impl_, bin, cls)) return nullptr;
  FreeNode* node = bin.head;
  bin.head = node->next;
  --bin.count;
  BumpOwned(cache->net, 1);
  return node;
}

void SmallBlockPool::Free(void* block, size_t size, size_t alignment) {
  if (block == nullptr) return;
  if (!UsesClasses(size, alignment)) {
    EngineFree(block);
    impl_->directCount.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  const int cls = ClassOf(size);
  auto* node = static_cast<FreeNode*>(block);
  ThreadCache* cache = CacheFor(impl_);
  if (cache == nullptr) {
    node->next = nullptr;
    PushBatch(impl_->classes[cls], node, cls, 1);
    impl_->directCount.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  ThreadCache::Bin& bin = cache->bins[cls];
  node->next = bin.head;
  bin.head = node;
  ++bin.count;
  BumpOwned(cache->net, -1);
  if (bin.count > CacheLimit(cls)) Flush(impl_, bin, cls, BatchSize(cls));
}

int64_t SmallBlockPool::LiveBlocks() const {
  std::lock_guard<std::mutex> guard(gCacheRegistryLock);
  int64_t live = impl_->retiredCount.load(std::memory_order_relaxed) +
                 impl_->directCount.load(std::memory_order_relaxed);
  for (ThreadCache* cache = impl_->caches; cache != nullptr; cache = cache->next) {
    live += cache->net.load(std::memory_order_relaxed);
  }
  return live;
}

SmallBlockPool& GetSmallBlockPool() {
  static SmallBlockPool* pool = new SmallBlockPool();
  return *pool;
}

int32_t AllocateTypeId() {
  static std::atomic<int32_t> nextId{1};
  return nextId.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace engine
