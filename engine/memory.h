#pragma once
// The engine allocator. Every entry hands out blocks that any of the free
// entries accepts, so memory may change hands between subsystems and the
// outside runtimes.
#include <cstddef>
#include <cstdint>

namespace engine {

// Every block carries a small header in front of it (its size and alignment),
// so EngineRealloc keeps a block's alignment and any free entry can release
// it. Blocks from the C runtime (malloc) are not accepted here, and engine
// blocks must not go to free(); freeing a foreign block, or a block already
// freed whose memory has not been reused, stops the process with a message
// instead of corrupting the heap. Failed allocations return null; nothing
// throws.

// Standard-container entries.
void* HeapAllocate(size_t size);
void HeapFree(void* block);
void HeapFreeSized(void* block, size_t size);
void HeapFreeArray(void* block);

// Engine-object entries. `alignment` 0 means the default (16 bytes); the two
// trailing words are accepted for call-site compatibility and ignored.
void* EngineAlloc(size_t size, size_t alignment = 0, uint32_t flags = 0, uint32_t tag = 0);
void* EngineAllocSecondary(size_t size, size_t alignment = 0, uint32_t flags = 0, uint32_t tag = 0);
// count * elementSize bytes; null when the product overflows (a caller that
// saturates its own size to all ones gets null as well).
void* EngineAllocArray(size_t count, size_t elementSize = 1, size_t alignment = 0);
// Null `block` allocates. The new block keeps the old block's alignment (or
// the requested one when larger). On failure null is returned and the old
// block is left as it was.
void* EngineRealloc(void* block, size_t newSize, size_t alignment = 0);
void EngineFree(void* block);

// Allocator callbacks handed to outside runtimes. An alignment that is not a
// power of two makes every allocation entry return null.
void* AlignedAllocate(size_t size, size_t alignment);
void AlignedFree(void* block);
inline void* EngineAllocAligned(size_t size, size_t alignment) { return AlignedAllocate(size, alignment); }  // same entry
inline void EngineFreeAligned(void* block) { AlignedFree(block); }  // frees what EngineAllocAligned gave

// Counters and a failure hook, so tests can see leaks and exercise the
// out-of-memory paths of their callers.
struct AllocationStats {
  int64_t liveBlocks;        // blocks handed out and not yet freed
  int64_t totalAllocations;  // successful allocations and reallocations so far
  int64_t liveBytes;         // bytes asked for by the live blocks
};
AllocationStats GetAllocationStats();
// While set, the hook is asked before each allocation; returning true makes
// that allocation fail (return null). Pass null to clear.
using AllocationFailureHook = bool (*)(size_t size, void* context);
void SetAllocationFailureHook(AllocationFailureHook hook, void* context);

// A thread-safe pool of small fixed-size blocks, keyed by (size, alignment).
// Sizes up to MaxBlockSize with alignment up to 16 come from per-size free
// lists (sizes rounded up to a multiple of 16); each thread keeps a small
// cache of free blocks per size so that the shared lists are locked only once
// per batch. Larger sizes and alignments fall through to the engine
// allocator. Free must be given the size and alignment of the Allocate call.
// Blocks are valid until the pool is destroyed; the pool's storage goes back
// to the allocator only then.
class SmallBlockPool {
 public:
  static constexpr size_t MaxBlockSize = 256;

  SmallBlockPool();
  ~SmallBlockPool();
  SmallBlockPool(const SmallBlockPool&) = delete;
  SmallBlockPool& operator=(const SmallBlockPool&) = delete;

  // Null when the alignment is not a power of two or memory runs out.
  void* Allocate(size_t size, size_t alignment);
  // A null block is ignored.
  void Free(void* block, size_t size, size_t alignment);

  // Blocks currently handed out (for tests and diagnostics).
  int64_t LiveBlocks() const;

 private:
  struct Impl;
  Impl* impl_;
};

// The process-wide pool (the source of the 16-byte weak-reference blocks).
// Created on first use and never destroyed, so it may be used from static
// destructors and thread-exit code.
SmallBlockPool& GetSmallBlockPool();

// A new process-wide type id, starting at 1; thread-safe.
int32_t AllocateTypeId();

}  // namespace engine
