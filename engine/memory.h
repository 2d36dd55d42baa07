#pragma once
// The engine allocator. Every entry hands out blocks that any of the free
// entries accepts, so memory may change hands between subsystems and the
// outside runtimes.
#include <cstddef>
#include <cstdint>

namespace engine {

// Standard-container entries.
void* HeapAllocate(size_t size);
void HeapFree(void* block);
void HeapFreeSized(void* block, size_t size);
void HeapFreeArray(void* block);

// Engine-object entries. `alignment` 0 means the default (16 bytes); the two
// trailing words are accepted for call-site compatibility and ignored.
void* EngineAlloc(size_t size, size_t alignment = 0, uint32_t flags = 0, uint32_t tag = 0);
void* EngineAllocSecondary(size_t size, size_t alignment = 0, uint32_t flags = 0, uint32_t tag = 0);
void* EngineAllocArray(size_t count, size_t elementSize, size_t alignment = 0);
void* EngineRealloc(void* block, size_t newSize, size_t alignment = 0);
void EngineFree(void* block);

// Allocator callbacks handed to outside runtimes.
void* AlignedAllocate(size_t size, size_t alignment);
void AlignedFree(void* block);

// Counters and a failure hook, so tests can see leaks and exercise the
// out-of-memory paths of their callers.
struct AllocationStats {
  int64_t liveBlocks;
  int64_t totalAllocations;
};
AllocationStats GetAllocationStats();
// While set, the hook is asked before each allocation; returning true makes
// that allocation fail (return null). Pass null to clear.
using AllocationFailureHook = bool (*)(size_t size, void* context);
void SetAllocationFailureHook(AllocationFailureHook hook, void* context);

// A thread-safe pool of small fixed-size blocks, keyed by (size, alignment).
// Sizes up to MaxBlockSize come from per-size free lists; larger requests fall
// through to the engine allocator.
class SmallBlockPool {
 public:
  static constexpr size_t MaxBlockSize = 256;

  SmallBlockPool();
  ~SmallBlockPool();
  SmallBlockPool(const SmallBlockPool&) = delete;
  SmallBlockPool& operator=(const SmallBlockPool&) = delete;

  void* Allocate(size_t size, size_t alignment);
  void Free(void* block, size_t size, size_t alignment);

  // Blocks currently handed out (for tests and diagnostics).
  int64_t LiveBlocks() const;

 private:
  struct Impl;
  Impl* impl_;
};

// The process-wide pool (the source of the 16-byte weak-reference blocks).
SmallBlockPool& GetSmallBlockPool();

// A new process-wide type id, starting at 1; thread-safe.
int32_t AllocateTypeId();

}  // namespace engine
