#pragma once
// Fixed-size block pools behind the pooled allocator, and a free list of
// 40-byte nodes refilled in batches.
//
// A BlockPool owns 4,096-byte pages aligned to its block size, each cut
// into equal blocks on an intrusive free list (a free block's first 8 bytes
// point at the next). Pages are only added, never returned, until the pool
// is destroyed. Neither structure locks: one owner uses it at a time.
#include <cstdint>

#include "engine/array.h"

namespace engine {

struct BlockPage {
  void* page;
  uint32_t size;       // always BlockPool::PageBytes
  uint32_t alignment;  // the block size
  uint32_t offset;     // of the page inside its allocation (0 here)
};

struct BlockPool {
  static constexpr uint32_t PageBytes = 4096;
  static constexpr uint32_t PageElementWord = MakeElementWord(24, 8);

  void* freeHead;
  EngineArray pages;  // of BlockPage
  uint64_t reserved;
  uint64_t usedBytes;
  uint64_t reservedBytes;

  // Builds the pool in place with its first page; false when the page could
  // not be had (the pool is then empty but valid).
  static bool Init(BlockPool* pool, uint32_t blockSize);
  // 256 then 512, or 32 then 64: two adjacent pools.
  static bool InitPair(BlockPool* pools, uint32_t firstBlockSize);
  // Adds a page whose blocks come before those already free, in ascending
  // address order; false when no page could be had.
  static bool AddPage(BlockPool* pool, uint32_t blockSize);
  // Frees every page and the page list.
  static void Destroy(BlockPool* pool);

  // Takes the head block; null when the list is empty.
  void* Pop() {
    void* block = freeHead;
    if (block != nullptr) freeHead = *static_cast<void**>(block);
    return block;
  }
  void Push(void* block) {
    *static_cast<void**>(block) = freeHead;
    freeHead = block;
  }
};

// Nodes of 40 bytes taken one at a time and never returned singly; the
// batches go back at Clear.
struct FreeList40 {
  static constexpr uint32_t NodeBytes = 40;
  static constexpr int32_t DefaultBatchCount = 16;

  int32_t batchCount = 0;
  EngineArray batches;  // of batch pointers
  void* freeHead = nullptr;

  // Allocates batchCount nodes (16 when it is 0) and pushes them, so the
  // last node of the batch is taken first; false when memory runs out.
  bool Refill();
  // A zeroed node; null when a refill fails.
  void* Take();
  // A taken node back on the list (its memory stays with its batch): the
  // next Take hands it out again.
  void Give(void* node);
  void Clear();
};

}  // namespace engine
