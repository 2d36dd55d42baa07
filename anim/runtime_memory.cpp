/*
 * Supplies the animation runtime's memory: the function table it allocates through, a scratch
 * arena per thread, a pooled allocator for small blocks, a lock-free linear arena and a tracker
 * that frees its blocks together. InstallRuntimeMemory sets the table first, builds the thread
 * arena allocator with it and registers two script functions that switch the main arena's size;
 * RemoveRuntimeMemory undoes this in reverse. Arena memory is taken by moving a cursor and comes
 * back all at once in a reset, whereas pooled blocks carry a header from which FreeSlow works out
 * where they belong.
 */
#include "anim/animation_script_classes.h"
#include "anim/runtime_memory.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "engine/thread.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

// A power of two has a single bit set, so subtracting one clears it: 16 & 15 is 0, while 12 & 11
// is 8. Zero is refused separately because it would pass the bit test.
bool IsPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Valid only for a power-of-two alignment, which callers check first: 21 aligned to 16 is (21 +
// 15) & ~15 = 32.
uintptr_t AlignUp(uintptr_t value, uintptr_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// --- The memory table ---------------------------------------------------------

void* TableAllocate(uint32_t size) { return AlignedAllocate(size, 16); }
void* TableAllocateAligned(uint32_t size, uint32_t alignment) { return AlignedAllocate(size, alignment); }
void* TableAllocateZeroed(uint32_t size) {
  // Whole words are allocated and cleared, so 5 bytes become 8. Widening to size_t first keeps the
  // sum from wrapping for sizes near the 32-bit limit.
  const size_t rounded = (static_cast<size_t>(size) + 3) & ~size_t{3};
  void* block = AlignedAllocate(rounded, 4);
  if (block != nullptr) std::memset(block, 0, rounded);
  return block;
}
void TableFree(void* block) { AlignedFree(block); }
void TableCopy(void* destination, const void* source, uint32_t size) {
  // memcpy requires valid pointers even for zero bytes, so an empty copy is skipped and may come
  // with null.
  if (size != 0) std::memcpy(destination, source, size);
}
int32_t TableLast() { return 0; }

constexpr RuntimeMemoryFunctions MemoryTable{&TableAllocate,   &TableAllocateAligned, &TableAllocateZeroed,
                                             &TableFree,       &TableCopy,            &TableCopy,
                                             &TableLast};

// --- Module state ---------------------------------------------------------------

ThreadArenaAllocator* g_threadArenaAllocator = nullptr;
// Both main arena sizes are kept from installation so that the script functions can switch back
// and forth.
uint32_t g_normalMainArenaBytes = 0;
uint32_t g_largeMainArenaBytes = 0;

// The destructor that TakeArena registers with the thread slot. The block and the arena object are
// separate allocations: the block goes first, while the object still knows its address.
void DestroyArena(void* value) {
  auto* arena = static_cast<ScratchArena*>(value);
  arena->FreeBlock();
  arena->~ScratchArena();
  EngineFree(arena);
}

}  // namespace

const RuntimeMemoryFunctions& GetRuntimeMemoryFunctions() { return MemoryTable; }

uint32_t MegabytesToBytes(int32_t megabytes) {
  if (megabytes <= 0) return 0;
  // 4095 MB is the largest whole count that fits in 32 bits; 4096 << 20 would wrap to 0.
  if (megabytes > 4095) megabytes = 4095;
  return static_cast<uint32_t>(megabytes) << 20;
}

ArenaSizes ComputeArenaSizes(int32_t mainMegabytes, int32_t workerTotalMegabytes, int32_t workerMinimumMegabytes,
                             int32_t workerCount) {
  // Avoids a division by zero: with no workers, one share is still computed.
  if (workerCount <= 0) workerCount = 1;
  // A worker's share is whole megabytes: the total's megabytes divided
  // among the workers and truncated, never below the minimum.
  int32_t share = static_cast<int32_t>(static_cast<float>(workerTotalMegabytes) / static_cast<float>(workerCount));
  // For example, 10 MB over 4 workers is 2.5, cut to 2; with a minimum of 4 each worker gets 4, so
  // the shares together may exceed the total.
  if (share < workerMinimumMegabytes) share = workerMinimumMegabytes;
  return ArenaSizes{MegabytesToBytes(mainMegabytes), MegabytesToBytes(share)};
}

// --- ScratchArena -----------------------------------------------------------------

bool ScratchArena::AllocateBlock(uint32_t bytes) {
  // Zero bytes or a failed allocation leaves the arena empty, with null pointers and size 0, and
  // returns false.
  block = bytes != 0 ? static_cast<uint8_t*>(AlignedAllocate(bytes, BlockAlignment)) : nullptr;
  size = block != nullptr ? bytes : 0;
  // Nothing counts as usable yet; Grow moves this limit as allocations reach past it.
  usableEnd = block;
  blockEnd = block != nullptr ? block + size : nullptr;
  cursor = reinterpret_cast<uintptr_t>(block);
  end = blockEnd;
  return block != nullptr;
}

void ScratchArena::FreeBlock() {
  AlignedFree(block);
  // The arena object survives and can take a new block through AllocateBlock, as SetMainArenaSize
  // does.
  block = usableEnd = blockEnd = end = nullptr;
  cursor = 0;
  size = 0;
}

void ScratchArena::Grow(uint8_t* to) {
  // Usable memory grows a page at a time, as committed memory would.
  uint8_t* grown = block + AlignUp(static_cast<uintptr_t>(to - block), 4096);
  // Reaching 5000 bytes into the block makes 8192 usable. The clamp matters when the block is no
  // multiple of a page: in one of 10000 bytes, reaching 9000 rounds to 12288 and is cut to 10000.
  usableEnd = grown < blockEnd ? grown : blockEnd;
}

// --- ThreadArenaAllocator -------------------------------------------------------

ThreadArenaAllocator* ThreadArenaAllocator::instance = nullptr;
// Pairs an arena with the serial of the allocator it belongs to. Serials start at 1, so the
// initial 0 matches no allocator. constinit rules out run-time initialisation, and the
// initial-exec model reads the variable without a call to look up its address.
constinit thread_local ThreadArenaCache t_threadArenaCache __attribute__((tls_model("initial-exec"))) = {0, nullptr};

namespace {

std::atomic<uint64_t> g_nextArenaSerial{1};

}  // namespace

// The thread that constructs the allocator is recorded as the main thread and gets the main arena
// size; all others get the worker size.
ThreadArenaAllocator::ThreadArenaAllocator(uint32_t mainArenaBytes, uint32_t workerArenaBytes)
    : threadSlot_(ThreadSlot::Allocate()),
      serial_(g_nextArenaSerial.fetch_add(1, std::memory_order_relaxed)),
      mainThreadId_(Thread::GetCurrentId()), mainArenaBytes_(mainArenaBytes), workerArenaBytes_(workerArenaBytes) {
  AnimationRuntime::InitAllocatorBase(this);
  instance = this;
}

ThreadArenaAllocator::~ThreadArenaAllocator() {
  if (instance == this) instance = nullptr;
  // Destroys every thread's arena of this allocator.
  ThreadSlot::Free(threadSlot_);
  AnimationRuntime::DestroyAllocatorBase(this);
}

// Ends the object but leaves its memory to whoever placed it; RemoveRuntimeMemory frees it
// afterwards.
void ThreadArenaAllocator::Destroy() { this->~ThreadArenaAllocator(); }

// Creates the calling thread's arena on first use and finds it in the thread slot after that.
ScratchArena* ThreadArenaAllocator::TakeArena() {
  auto* arena = static_cast<ScratchArena*>(ThreadSlot::Get(threadSlot_));
  if (arena != nullptr) return arena;
  void* memory = EngineAlloc(sizeof(ScratchArena), alignof(ScratchArena));
  if (memory == nullptr) return nullptr;
  arena = ::new (memory) ScratchArena();
  const bool main = Thread::GetCurrentId() == mainThreadId_;
  // An arena whose block could not be allocated is kept all the same: AllocateSlow then returns
  // null, and a later size change can still give it a block.
  arena->AllocateBlock(main ? mainArenaBytes_ : workerArenaBytes_);
  if (!ThreadSlot::Set(threadSlot_, arena, &DestroyArena)) {
    // Without the slot nothing would find or free this arena again, so it is destroyed at once.
    DestroyArena(arena);
    return nullptr;
  }
  return arena;
}

void* ThreadArenaAllocator::AllocateSlow(uint32_t size, uint32_t alignment) {
  if (alignment == 0) alignment = 1;
  if (!IsPowerOfTwo(alignment)) return nullptr;
  ScratchArena* arena = TakeArena();
  if (arena == nullptr) return nullptr;
  // Refreshes this thread's cached pair, replacing one that may stem from an earlier allocator.
  t_threadArenaCache = ThreadArenaCache{serial_, arena};
  if (arena->block == nullptr) return nullptr;
  const uintptr_t cursor = arena->cursor;
  // Room for the header is added before aligning, so at least HeaderBytes lie between the old
  // cursor and the block.
  const uintptr_t address = AlignUp(cursor + ScratchArena::HeaderBytes, alignment);
  const uintptr_t blockEnd = reinterpret_cast<uintptr_t>(arena->blockEnd);
  // The size is compared with the remaining space instead of being added to the address, so a huge
  // size can't wrap around and pass.
  if (address > blockEnd || size > blockEnd - address) return nullptr;
  auto* block = reinterpret_cast<uint8_t*>(address);
  uint8_t* next = block + size;
  if (next > arena->usableEnd) arena->Grow(next);
  // The distance byte keeps the low byte for alignments above 250.
  block[-5] = static_cast<uint8_t>(address - cursor);
  // Copied bytewise because a block with an alignment below 4 may put these four bytes at an odd
  // address.
  std::memcpy(block - 4, &size, sizeof(size));
  arena->cursor = reinterpret_cast<uintptr_t>(next);
  return block;
}

// Gathers up to MaxArenasWalked arenas, the size the caller's array must have, and returns false
// if there are more. The thread lock covers the gathering alone; callers use the pointers after it
// is released, so the arenas must outlive that use.
bool ThreadArenaAllocator::CollectArenas(ScratchArena** out, int32_t* count) const {
  *count = 0;
  bool complete = true;
  ThreadSlot::LockThreads();
  const int32_t threads = ThreadSlot::GetThreadCount();
  for (int32_t i = 0; i < threads; ++i) {
    auto* arena = static_cast<ScratchArena*>(ThreadSlot::GetForThread(threadSlot_, i));
    if (arena == nullptr) continue;
    if (*count == MaxArenasWalked) {
      complete = false;
      break;
    }
    out[(*count)++] = arena;
  }
  ThreadSlot::UnlockThreads();
  return complete;
}

// Rewinds each gathered arena to its start and returns the bytes that were in use. Blocks handed
// out earlier get overwritten by new ones, so none may be kept across a reset. The usable limit
// stays where it was, and pages already grown are not grown again.
uint32_t ThreadArenaAllocator::ResetAllArenas() {
  ScratchArena* arenas[MaxArenasWalked];
  int32_t count = 0;
  CollectArenas(arenas, &count);
  uint32_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    used += arenas[i]->UsedBytes();
    arenas[i]->cursor = reinterpret_cast<uintptr_t>(arenas[i]->block);
    arenas[i]->end = arenas[i]->block + arenas[i]->size;
  }
  // The peak is sampled at resets, so it is the highest total seen by a reset.
  if (used > peakBytes_) peakBytes_ = used;
  return used;
}

uint32_t ThreadArenaAllocator::GetUsedBytes() const {
  ScratchArena* arenas[MaxArenasWalked];
  int32_t count = 0;
  CollectArenas(arenas, &count);
  uint32_t used = 0;
  for (int32_t i = 0; i < count; ++i) used += arenas[i]->UsedBytes();
  return used;
}

uint32_t ThreadArenaAllocator::GetUsableBytes() const {
  ScratchArena* arenas[MaxArenasWalked];
  int32_t count = 0;
  CollectArenas(arenas, &count);
  uint32_t usable = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ScratchArena& a = *arenas[i];
    uint32_t bytes = a.size;
    // Leaves out the tail not yet grown into: an arena of 65536 bytes with 8192 usable counts as
    // 8192.
    if (a.usableEnd < a.blockEnd) bytes -= static_cast<uint32_t>(a.blockEnd - a.usableEnd);
    usable += bytes;
  }
  return usable;
}

// Frees the blocks but leaves the arena objects in their thread slots, so cached pointers to them
// stay valid; AllocateSlow returns null for an arena without a block.
bool ThreadArenaAllocator::ReleaseAllArenas() {
  if (instance == this) instance = nullptr;
  ScratchArena* arenas[MaxArenasWalked];
  int32_t count = 0;
  CollectArenas(arenas, &count);
  for (int32_t i = 0; i < count; ++i) arenas[i]->FreeBlock();
  return true;
}

// Resizes the arena of the calling thread, so it has to run on the main thread. The old block is
// freed, not copied: everything allocated from it is gone after a change. An unchanged size
// returns early and keeps the contents.
void ThreadArenaAllocator::SetMainArenaSize(uint32_t bytes) {
  if (bytes == mainArenaBytes_) return;
  // Set before TakeArena, so an arena created by that call already has the new size and is not
  // allocated twice.
  mainArenaBytes_ = bytes;
  ScratchArena* arena = TakeArena();
  if (arena == nullptr) return;
  if (arena->size == bytes && arena->block != nullptr) return;  // just created at the new size
  arena->FreeBlock();
  arena->AllocateBlock(bytes);
}

// --- PooledAllocator -----------------------------------------------------------

namespace {

// Header bits 28-31 hold this for blocks aligned beyond 64 bytes, whose
// alignment is kept in the word before the header.
constexpr uint32_t WideAlignmentMark = 15;

}  // namespace

// Picks the smallest class that holds the need: 33 gives 64 and 512 gives 512. Zero means that no
// class is big enough.
uint32_t PooledAllocator::ClassFor(uint32_t need) {
  if (need > 512) return 0;
  if (need > 256) return 512;
  if (need > 128) return 256;
  if (need > 64) return 128;
  if (need > 32) return 64;
  return 32;
}

PooledAllocator::PooledAllocator() {
  AnimationRuntime::InitAllocatorBase(this);
  // Pool i holds blocks of 32 << i bytes, the rule that AllocateSlow and FreeSlow use to turn an
  // index into a size.
  BlockPool::InitPair(&pools_[0], 32);
  BlockPool::Init(&pools_[2], 128);
  BlockPool::InitPair(&pools_[3], 256);
}

PooledAllocator::~PooledAllocator() {
  for (int32_t i = ClassCount - 1; i >= 0; --i) BlockPool::Destroy(&pools_[i]);
  AnimationRuntime::DestroyAllocatorBase(this);
}

void PooledAllocator::Destroy() { this->~PooledAllocator(); }

// Takes one of three routes: wide alignments and big sizes get an aligned allocation of their own,
// the rest a pool block. The word before the returned address records words and alignment, which
// is all that FreeSlow has to go by.
void* PooledAllocator::AllocateSlow(uint32_t size, uint32_t alignment) {
  if (alignment < 4) alignment = 4;
  if (!IsPowerOfTwo(alignment) || size > MaxSize) return nullptr;
  // Sizes are kept in words: rounding up keeps the class that Free finds
  // from the header equal to the one chosen here.
  const uint32_t words = (size + 3) / 4;
  const uint32_t rounded = words * 4;
  if (alignment > MaxPooledAlignment) {
    // A full alignment step is put in front, leaving room for both words and keeping the block
    // aligned. 100 bytes at alignment 128 take 228, with the block 128 bytes in.
    const size_t bytes = static_cast<size_t>(rounded) + alignment;
    auto* start = static_cast<uint8_t*>(AlignedAllocate(bytes, alignment));
    if (start == nullptr) return nullptr;
    largeBytes_ += bytes;
    uint8_t* block = start + alignment;
    const uint32_t header = (WideAlignmentMark << 28) | words;
    std::memcpy(block - 8, &alignment, sizeof(alignment));
    std::memcpy(block - 4, &header, sizeof(header));
    return block;
  }
  // Example: 20 bytes at alignment 16 need 20 + 4 + 16 = 40, which selects the 64-byte pool; the
  // offset is (16 + 3) & ~15 = 16, so the data covers bytes 16 to 35 and the header bytes 12 to
  // 15.
  const uint64_t need = static_cast<uint64_t>(rounded) + 4 + alignment;
  const uint32_t offset = (alignment + 3) & ~(alignment - 1);
  uint8_t* start;
  if (need > LargeThreshold) {
    const size_t bytes = static_cast<size_t>(rounded) + offset;
    start = static_cast<uint8_t*>(AlignedAllocate(bytes, alignment));
    if (start == nullptr) return nullptr;
    largeBytes_ += bytes;
  } else {
    const int32_t index = PoolIndexFor(static_cast<uint32_t>(need));
    const uint32_t classSize = 32u << index;
    BlockPool& pool = pools_[index];
    // A page is added only when the free list is empty; if that fails, nothing has been counted
    // yet.
    if (pool.freeHead == nullptr && !BlockPool::AddPage(&pool, classSize)) return nullptr;
    start = static_cast<uint8_t*>(pool.Pop());
    pool.usedBytes += classSize;
  }
  uint8_t* block = start + offset;
  // The alignment is stored as its count of words less one, so 4 to 64 become 0 to 15 and fit four
  // bits. The top four bits stay zero, which sets this header apart from the wide kind.
  const uint32_t header = (((alignment / 4 - 1) & 15) << 24) | (words & 0xffffff);
  std::memcpy(block - 4, &header, sizeof(header));
  return block;
}

// Repeats the arithmetic of AllocateSlow from the header alone, so the two must change together. A
// header with 5 words and alignment code 3 gives size 20, alignment 16, offset 16 and need 40: the
// same 64-byte pool.
void PooledAllocator::FreeSlow(void* pointer) {
  auto* block = static_cast<uint8_t*>(pointer);
  uint32_t header;
  std::memcpy(&header, block - 4, sizeof(header));
  const uint32_t size = (header & 0xffffff) * 4;
  const uint32_t extraWords = header >> 28;
  // The wide layout must be recognised first, since its alignment lies in the word before the
  // header and bits 24-27 hold no alignment code.
  if (extraWords == WideAlignmentMark) {
    uint32_t alignment;
    std::memcpy(&alignment, block - 8, sizeof(alignment));
    largeBytes_ -= static_cast<uint64_t>(size) + alignment;
    AlignedFree(block - alignment);
    return;
  }
  const uint32_t alignment = ((header >> 24) & 15) * 4 + 4;
  const uint32_t extra = extraWords * 4;
  const uint32_t offset = (extra + 4 + alignment - 1) & ~(alignment - 1);
  uint8_t* start = block - offset;
  const uint64_t need = static_cast<uint64_t>(size) + 4 + alignment;
  if (need > LargeThreshold) {
    // Takes off the same amount that AllocateSlow added, so the counter returns to zero when all
    // large blocks are freed.
    largeBytes_ -= static_cast<uint64_t>(size) + offset - extra;
    AlignedFree(start);
    return;
  }
  const int32_t index = PoolIndexFor(static_cast<uint32_t>(need));
  BlockPool& pool = pools_[index];
  pool.Push(start);
  pool.usedBytes -= 32u << index;
}

uint32_t PooledAllocator::GetUsedBytes() const {
  // Counts what blocks occupy, not what was asked for: the 20-byte request that lands in the
  // 64-byte pool adds 64.
  uint64_t used = largeBytes_;
  for (const BlockPool& pool : pools_) used += pool.usedBytes;
  return static_cast<uint32_t>(used);
}

PooledAllocator* CreatePooledAllocator() {
  void* memory = EngineAlloc(sizeof(PooledAllocator), alignof(PooledAllocator));
  return memory != nullptr ? ::new (memory) PooledAllocator() : nullptr;
}

// Destroy only ends the object; the memory came from EngineAlloc and goes back separately.
void DestroyPooledAllocator(PooledAllocator* allocator) {
  if (allocator == nullptr) return;
  allocator->Destroy();
  EngineFree(allocator);
}

// --- LinearArena ------------------------------------------------------------------

static_assert(sizeof(LinearArena) <= LinearArena::ObjectBytes, "a linear arena fits its 48 bytes");

// The arena works in memory it is given and does not own it; Destroy leaves the buffer alone.
LinearArena::LinearArena(uint8_t* base, uint32_t capacity) : base_(base), capacity_(capacity) {
  AnimationRuntime::InitAllocatorBase(this);
  __atomic_store_n(&used_, 0u, __ATOMIC_SEQ_CST);
}

// Any number of threads may allocate at once without a lock. Single blocks can't be returned;
// Reset takes back everything.
void* LinearArena::Allocate(uint32_t size, uint32_t alignment) {
  if (alignment == 0) alignment = 1;
  if (!IsPowerOfTwo(alignment)) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(base_);
  uint32_t used = __atomic_load_n(&used_, __ATOMIC_ACQUIRE);
  for (;;) {
    // The address itself is aligned, not the offset, so the base may have any alignment. With a
    // base aligned to 16 and 10 bytes used, 20 bytes at alignment 16 start at offset 16 and raise
    // the count to 36.
    const uintptr_t block = AlignUp(base + used, alignment);
    const uint64_t next = static_cast<uint64_t>(block - base) + size;
    if (next > capacity_) return nullptr;
    // If another thread moved the count first, the exchange fails and loads the new value into
    // used, and the loop works out the address again.
    if (__atomic_compare_exchange_n(&used_, &used, static_cast<uint32_t>(next), false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      return reinterpret_cast<void*>(block);
    }
  }
}

void LinearArena::Destroy() {
  AnimationRuntime::DestroyAllocatorBase(this);
  this->~LinearArena();
}

uint32_t LinearArena::Reset() {
  // Reads and clears the count in one step, so an allocation falls either before or after the
  // reset. The returned value includes alignment padding.
  const uint32_t used = __atomic_exchange_n(&used_, 0u, __ATOMIC_SEQ_CST);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  return used;
}

uint32_t LinearArena::GetUsed() const { return __atomic_load_n(&used_, __ATOMIC_ACQUIRE); }

void ComputeLinearArenaSize(LinearArena::Size* out, uint32_t capacity, uint32_t alignment) {
  if (alignment < 4) alignment = 4;
  out->alignment = alignment;
  // The object's 48 bytes are rounded up to the alignment: 48 at alignment 16, 64 at 32.
  // PlaceLinearArena fits in this size when the buffer starts on that alignment. The alignment
  // must be a power of two.
  out->bytes = capacity + ((alignment + LinearArena::ObjectBytes - 1) & ~(alignment - 1));
}

LinearArena* PlaceLinearArena(LinearArena::BufferCursor* cursor, uint32_t capacity, uint32_t alignment) {
  if (alignment < 4) alignment = 4;
  if (cursor == nullptr || cursor->pointer == nullptr || !IsPowerOfTwo(alignment)) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(cursor->pointer);
  const uintptr_t object = AlignUp(start, 4);
  const uintptr_t usable = AlignUp(object + LinearArena::ObjectBytes, alignment);
  // Includes the padding on both sides of the object. From address 0x1002 with alignment 32, the
  // object lies at 0x1004 and the memory at 0x1040, so a capacity of 256 takes 62 + 256 = 318
  // bytes.
  const uint64_t taken = static_cast<uint64_t>(usable - start) + capacity;
  if (taken > cursor->bytesLeft) return nullptr;
  std::memset(reinterpret_cast<void*>(object), 0, LinearArena::ObjectBytes);
  auto* arena = ::new (reinterpret_cast<void*>(object)) LinearArena(reinterpret_cast<uint8_t*>(usable), capacity);
  // The cursor moves only on success, past the arena's memory, so several arenas can be placed in
  // a row and a failed call changes nothing.
  cursor->pointer += taken;
  cursor->bytesLeft -= static_cast<uint32_t>(taken);
  return arena;
}

// --- TrackingAllocator ----------------------------------------------------------

void* TrackingAllocator::Allocate(uint32_t size, uint32_t alignment) {
  // A full list refuses the request before allocating, because a block that is not recorded would
  // be missed by ReleaseAll.
  if (allocator_ == nullptr || trackedCount_ >= MaxBlocks) return nullptr;
  void* block = allocator_->Allocate(size, alignment);
  if (block == nullptr) return nullptr;
  trackedBytes_ += size;
  blocks_[trackedCount_++] = block;
  return block;
}

uint32_t TrackingAllocator::ReleaseAll() {
  // Frees the newest block first. With nothing tracked the loop does not touch the allocator,
  // which may then be null.
  for (int32_t i = trackedCount_ - 1; i >= 0; --i) {
    allocator_->Free(blocks_[i]);
    blocks_[i] = nullptr;
  }
  const uint32_t bytes = trackedBytes_;
  trackedBytes_ = 0;
  trackedCount_ = 0;
  return bytes;
}

// --- Batch scratch and runtime objects -------------------------------------------

RuntimeAllocator* CreateBatchScratchAllocator(uint32_t capacity) {
  // Keeps the sum below from wrapping to a small block that would not hold the stated capacity.
  if (capacity > UINT32_MAX - AnimationRuntime::LinearAllocatorOverhead) return nullptr;
  void* block = AnimationRuntime::AllocateAligned(capacity + AnimationRuntime::LinearAllocatorOverhead, 16);
  if (block == nullptr) return nullptr;
  // The allocator and its memory share this block. DestroyRuntimeObject frees it through the
  // allocator's pointer, which therefore has to be the block's start.
  RuntimeAllocator* allocator = AnimationRuntime::CreateLinearAllocator(block, capacity, 16);
  if (allocator == nullptr) AnimationRuntime::Free(block);
  return allocator;
}

void DestroyRuntimeObject(RuntimeAllocator* object) {
  if (object == nullptr) return;
  object->Destroy();
  AnimationRuntime::Free(object);
}

// --- Start-up, shutdown and the global functions ---------------------------------

namespace {

bool UseLargeMainArenaThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  UseLargeMainArena();
  return EndCall(vm);
}

bool UseNormalMainArenaThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  UseNormalMainArena();
  return EndCall(vm);
}

}  // namespace

// Has to run on the main thread, because the allocator takes the constructing thread for it. A
// repeated call returns true and keeps the first sizes.
bool InstallRuntimeMemory(ArenaSizes sizes, uint32_t largeMainArenaBytes) {
  if (g_threadArenaAllocator != nullptr) return true;
  // The table goes in before the runtime is asked for memory below; if that allocation fails, the
  // table is withdrawn again.
  if (!AnimationRuntime::SetMemoryFunctions(MemoryTable)) return false;
  void* block = AnimationRuntime::AllocateAligned(sizeof(ThreadArenaAllocator), alignof(ThreadArenaAllocator));
  if (block == nullptr) {
    AnimationRuntime::ReleaseMemoryFunctions();
    return false;
  }
  g_threadArenaAllocator = ::new (block) ThreadArenaAllocator(sizes.mainArenaBytes, sizes.workerArenaBytes);
  g_normalMainArenaBytes = sizes.mainArenaBytes;
  g_largeMainArenaBytes = largeMainArenaBytes;
  RegisterArenaFunctions(GetScriptEnvironment());
  return true;
}

void RegisterArenaFunctions(ScriptEnvironment* environment) {
  RegisterAnimationGlobalFunction(environment, UseLargeMainArenaHash, &UseLargeMainArenaThunk);
  RegisterAnimationGlobalFunction(environment, UseNormalMainArenaHash, &UseNormalMainArenaThunk);
}

void UnregisterArenaFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  environment->Unregister(UseLargeMainArenaHash);
  environment->Unregister(UseNormalMainArenaHash);
}

void RemoveRuntimeMemory() {
  if (g_threadArenaAllocator == nullptr) return;
  // The script functions go first, then the global pointer is cleared, so that callers find null
  // while the allocator is being destroyed. The table is released last because the free before it
  // belongs to the runtime's own memory functions.
  UnregisterArenaFunctions(GetScriptEnvironment());
  ThreadArenaAllocator* allocator = g_threadArenaAllocator;
  g_threadArenaAllocator = nullptr;
  allocator->Destroy();
  AnimationRuntime::Free(allocator);
  AnimationRuntime::ReleaseMemoryFunctions();
}

ThreadArenaAllocator* GetThreadArenaAllocator() { return g_threadArenaAllocator; }

uint32_t CallThreadArenaFrameReset() {
  return g_threadArenaAllocator != nullptr ? g_threadArenaAllocator->FrameReset() : 0;
}

uint32_t CallThreadArenaQuery() {
  return g_threadArenaAllocator != nullptr ? g_threadArenaAllocator->GetUsedBytes() : 0;
}

// Discards what the main arena holds when the size really changes, so it belongs at a point where
// no scratch block is in use.
void UseLargeMainArena() {
  if (g_threadArenaAllocator != nullptr) g_threadArenaAllocator->SetMainArenaSize(g_largeMainArenaBytes);
}

void UseNormalMainArena() {
  if (g_threadArenaAllocator != nullptr) g_threadArenaAllocator->SetMainArenaSize(g_normalMainArenaBytes);
}

}  // namespace engine
