#pragma once
// The memory the animation module gives the animation runtime: the table of
// plain memory functions installed at start-up, and four allocators of the
// runtime's allocator interface:
//   ThreadArenaAllocator  one global instance; every thread gets a linear
//                         arena of its own, reset once per frame
//   PooledAllocator       one per runtime instance: 32 to 512 bytes from
//                         4,096-byte pages, larger blocks from the engine
//   LinearArena           a lock-free bump allocator placed in a buffer
//   TrackingAllocator     remembers the blocks it handed out and releases
//                         them all at once
// and the batch scratch allocator the runtime builds in a block of ours.
//
// None of them writes past its storage: a request beyond an arena's block,
// a linear arena's end, the tracking allocator's table or a page that cannot
// be had answers null.
#include <bit>
#include <cstdint>

#include "anim/block_pool.h"
#include "engine/thread_slot.h"
#include "platform/animation/animation_runtime.h"

namespace engine {

class ScriptEnvironment;

// The table handed to the runtime, entries in the runtime's order.
const RuntimeMemoryFunctions& GetRuntimeMemoryFunctions();

// Arena sizes in bytes from the settings in megabytes. A worker's arena is
// the total's whole megabytes per worker (truncated), at least the minimum.
// A worker count that is not positive counts as one; sizes are clamped to
// 0 .. 4,095 MB.
struct ArenaSizes {
  uint32_t mainArenaBytes;
  uint32_t workerArenaBytes;
};
ArenaSizes ComputeArenaSizes(int32_t mainMegabytes, int32_t workerTotalMegabytes, int32_t workerMinimumMegabytes,
                             int32_t workerCount);
uint32_t MegabytesToBytes(int32_t megabytes);

// One thread's arena: a block (64 KB-aligned) of which [block, usableEnd)
// is in use so far, and the bump cursor. Each block handed out carries a
// 5-byte header before it: the distance from the cursor before it (low
// byte) and its size (u32).
struct ScratchArena {
  static constexpr uint32_t BlockAlignment = 0x10000;
  static constexpr uint32_t HeaderBytes = 5;

  uint8_t* block = nullptr;
  uint8_t* usableEnd = nullptr;
  uint8_t* blockEnd = nullptr;
  uint32_t size = 0;
  // The next free byte's address, kept as an integer so that storing it
  // does not make the compiler reload the arena's pointers.
  uintptr_t cursor = 0;
  uint8_t* end = nullptr;

  // A block of `bytes` (none for 0 or when memory runs out).
  bool AllocateBlock(uint32_t bytes);
  void FreeBlock();
  // Extends the usable part up to `to` (never past blockEnd).
  void Grow(uint8_t* to);
  uint32_t UsedBytes() const { return static_cast<uint32_t>(cursor - reinterpret_cast<uintptr_t>(end) + size); }
};

class ThreadArenaAllocator;

// The calling thread's last arena and the allocator it belongs to (by the
// allocator's serial, never reused), so that an allocation is a bump with
// no slot look-up.
using UnalignedWord __attribute__((aligned(1))) = uint32_t;

struct ThreadArenaCache {
  uint64_t serial;
  ScratchArena* arena;
};
extern constinit thread_local ThreadArenaCache t_threadArenaCache __attribute__((tls_model("initial-exec")));

class ThreadArenaAllocator final : public RuntimeAllocator {
 public:
  static constexpr int32_t MaxArenasWalked = 64;

  // The thread constructing it counts as the main thread.
  ThreadArenaAllocator(uint32_t mainArenaBytes, uint32_t workerArenaBytes);
  ~ThreadArenaAllocator();

  void* Allocate(uint32_t size, uint32_t alignment) override {
    const ThreadArenaCache& cache = t_threadArenaCache;
    if (cache.serial == serial_ && (alignment & (alignment - 1)) == 0 && alignment != 0) {
      ScratchArena* arena = cache.arena;
      const uintptr_t cursor = arena->cursor;
      const uintptr_t address = (cursor + ScratchArena::HeaderBytes +
                                 alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
      const uintptr_t usableEnd = reinterpret_cast<uintptr_t>(arena->usableEnd);
      if (cursor != 0 && address <= usableEnd && size <= usableEnd - address) {
        auto* block = reinterpret_cast<uint8_t*>(address);
        // Two word stores fill the 5 header bytes (distance, then size);
        // word-typed, they leave the arena's fields in registers.
        const uint32_t distance = static_cast<uint32_t>(address - cursor);
        *reinterpret_cast<UnalignedWord*>(block - 5) = (distance & 0xff) | (size << 8);
        *reinterpret_cast<UnalignedWord*>(block - 4) = size;
        arena->cursor = address + size;
        return block;
      }
    }
    return AllocateSlow(size, alignment);
  }
  void Free(void*) override {}
  void Destroy() override;
  // Bytes used by every arena since the last reset; each starts over.
  uint32_t FrameReset() override { return ResetAllArenas(); }
  uint32_t GetUsedBytes() const override;
  void SetMainArenaSize(uint32_t bytes) override;

  uint32_t ResetAllArenas();
  uint32_t GetUsableBytes() const;
  // Frees every arena's block; true.
  bool ReleaseAllArenas();
  // The most bytes the arenas held together at a reset.
  uint32_t GetPeakBytes() const { return peakBytes_; }
  uint32_t MainArenaBytes() const { return mainArenaBytes_; }
  uint32_t WorkerArenaBytes() const { return workerArenaBytes_; }
  // The calling thread's arena (null before its first allocation).
  ScratchArena* CurrentArena() const { return static_cast<ScratchArena*>(ThreadSlot::Get(threadSlot_)); }

  static ThreadArenaAllocator* instance;

  // Up to MaxArenasWalked arenas under the slot's lock into `out`, their
  // count in *count; false when more threads hold one.
  bool CollectArenas(ScratchArena** out, int32_t* count) const;

 private:
  ScratchArena* TakeArena();
  void* AllocateSlow(uint32_t size, uint32_t alignment);

  int32_t threadSlot_;  // ThreadSlot index of the arenas; -1: none was free
  uint64_t serial_;
  uint64_t mainThreadId_;
  uint32_t mainArenaBytes_;
  uint32_t workerArenaBytes_;
  uint32_t peakBytes_ = 0;
};

class PooledAllocator final : public RuntimeAllocator {
 public:
  static constexpr int32_t ClassCount = 5;
  static constexpr uint32_t LargeThreshold = 512;
  static constexpr uint32_t MaxPooledAlignment = 64;
  // The header keeps size / 4 in 24 bits.
  static constexpr uint32_t MaxSize = (0xffffffu << 2);

  PooledAllocator();
  ~PooledAllocator();

  // The pooled path is inline; pages, large and wide-aligned blocks and
  // refusals go through the slow paths.
  void* Allocate(uint32_t size, uint32_t alignment) override {
    const uint32_t a = alignment < 4 ? 4 : alignment;
    if ((a & (a - 1)) == 0 && a <= MaxPooledAlignment && size <= LargeThreshold) {
      const uint32_t words = (size + 3) >> 2;
      const uint32_t need = words * 4 + 4 + a;
      if (need <= LargeThreshold) {
        const int32_t index = PoolIndexFor(need);
        BlockPool& pool = pools_[index];
        if (void* start = pool.Pop()) {
          pool.usedBytes += 32u << index;
          // The block starts one alignment into its slot, its header right
          // before it.
          uint8_t* block = static_cast<uint8_t*>(start) + a;
          const uint32_t header = (((a / 4 - 1) & 15) << 24) | words;
          __builtin_memcpy(block - 4, &header, sizeof(header));
          return block;
        }
      }
    }
    return AllocateSlow(size, alignment);
  }
  void Free(void* pointer) override {
    if (pointer == nullptr) return;
    auto* block = static_cast<uint8_t*>(pointer);
    uint32_t header;
    __builtin_memcpy(&header, block - 4, sizeof(header));
    const uint32_t a = ((header >> 24) & 15) * 4 + 4;
    const uint32_t need = (header & 0xffffff) * 4 + 4 + a;
    if ((header >> 28) == 0 && need <= LargeThreshold) {
      const int32_t index = PoolIndexFor(need);
      pools_[index].Push(block - a);
      pools_[index].usedBytes -= 32u << index;
      return;
    }
    FreeSlow(pointer);
  }
  void Destroy() override;
  uint32_t GetUsedBytes() const override;

  // The pool of a need of at most 512 bytes: 0 for up to 32, then one more
  // for each doubling.
  static int32_t PoolIndexFor(uint32_t need) {
    return need <= 32 ? 0 : static_cast<int32_t>(std::bit_width(need - 1)) - 5;
  }
  // The class size a request lands in, 0 for the large path.
  static uint32_t ClassFor(uint32_t need);
  const BlockPool& Pool(int32_t index) const { return pools_[index]; }
  uint64_t LargeBytes() const { return largeBytes_; }

 private:
  void* AllocateSlow(uint32_t size, uint32_t alignment);
  void FreeSlow(void* pointer);

  BlockPool pools_[ClassCount];
  uint64_t largeBytes_ = 0;
};

// Null when memory runs out.
PooledAllocator* CreatePooledAllocator();
void DestroyPooledAllocator(PooledAllocator* allocator);

class LinearArena final : public RuntimeAllocator {
 public:
  struct Size {
    uint32_t bytes;
    uint32_t alignment;
  };
  struct BufferCursor {
    uint8_t* pointer;
    uint32_t bytesLeft;
  };
  static constexpr uint32_t ObjectBytes = 48;

  void* Allocate(uint32_t size, uint32_t alignment) override;
  void Free(void*) override {}
  void Destroy() override;
  uint32_t Reset() override;
  uint32_t GetUsedBytes() const override { return GetUsed(); }
  uint32_t GetUsed() const;
  uint32_t Capacity() const { return capacity_; }

 private:
  friend LinearArena* PlaceLinearArena(BufferCursor* cursor, uint32_t capacity, uint32_t alignment);
  LinearArena(uint8_t* base, uint32_t capacity);

  uint32_t used_ = 0;
  uint8_t* base_;
  uint32_t capacity_;
};

// The bytes a LinearArena of `capacity` at `alignment` takes in a buffer.
void ComputeLinearArenaSize(LinearArena::Size* out, uint32_t capacity, uint32_t alignment);
// Places an arena at the cursor and moves the cursor past it and its
// capacity; null (the cursor unchanged) when the buffer is too small.
LinearArena* PlaceLinearArena(LinearArena::BufferCursor* cursor, uint32_t capacity, uint32_t alignment);

class TrackingAllocator {
 public:
  static constexpr int32_t MaxBlocks = 5000;

  explicit TrackingAllocator(RuntimeAllocator* allocator) : allocator_(allocator) {}
  TrackingAllocator(const TrackingAllocator&) = delete;
  TrackingAllocator& operator=(const TrackingAllocator&) = delete;

  // Null when the table is full or the embedded allocator refuses.
  void* Allocate(uint32_t size, uint32_t alignment);
  // Releases every tracked block, newest first; the bytes that were tracked.
  uint32_t ReleaseAll();
  uint32_t GetTrackedBytes() const { return trackedBytes_; }
  int32_t GetTrackedCount() const { return trackedCount_; }

 private:
  RuntimeAllocator* allocator_;
  void* blocks_[MaxBlocks] = {};
  uint32_t trackedBytes_ = 0;
  int32_t trackedCount_ = 0;
};

// The runtime's linear allocator in a runtime block of capacity + 64 bytes;
// null when the capacity is too large or memory runs out.
RuntimeAllocator* CreateBatchScratchAllocator(uint32_t capacity);
// Destroys a runtime-block object in place and frees its block; null is
// ignored.
void DestroyRuntimeObject(RuntimeAllocator* object);

// Start-up and shutdown of the runtime's memory. InstallRuntimeMemory hands
// the table to the runtime, creates the global ThreadArenaAllocator with the
// sizes given (in a runtime block) and registers the two arena-size global
// functions with the script environment when there is one.
bool InstallRuntimeMemory(ArenaSizes sizes, uint32_t largeMainArenaBytes);
void RemoveRuntimeMemory();
ThreadArenaAllocator* GetThreadArenaAllocator();
// The per-frame reset of the global instance (0 without one).
uint32_t CallThreadArenaFrameReset();
// The global instance's used bytes (0 without one).
uint32_t CallThreadArenaQuery();
// The main thread's arena at the large or the normal main size.
void UseLargeMainArena();
void UseNormalMainArena();

inline constexpr uint32_t UseLargeMainArenaHash = 0xec71316e;
inline constexpr uint32_t UseNormalMainArenaHash = 0xf8a716f1;
// The binders of the two arena-size global functions (installing the memory
// registers them with the process-wide environment).
void RegisterArenaFunctions(ScriptEnvironment* environment);
void UnregisterArenaFunctions(ScriptEnvironment* environment);

}  // namespace engine
