/*
 * Cuts allocated memory into equal blocks and threads the free ones into a list through their own
 * first bytes, so a free block needs no extra bookkeeping. Init zeroes the fields that AddPage
 * then reads, and AddPage records its page so that Destroy can free it. The 40-byte node list
 * works alike, but Take refills it when it runs dry.
 */
#include "anim/block_pool.h"

#include <cstring>

#include "engine/memory.h"

namespace engine {

namespace {

void*& NextOf(void* block) { return *static_cast<void**>(block); }

}  // namespace

bool BlockPool::Init(BlockPool* pool, uint32_t blockSize) {
  std::memset(static_cast<void*>(pool), 0, sizeof(BlockPool));
  return AddPage(pool, blockSize);
}

bool BlockPool::InitPair(BlockPool* pools, uint32_t firstBlockSize) {
  // Both results are taken before they are combined, so a failed first pool does not keep the
  // second from being set up.
  const bool first = Init(&pools[0], firstBlockSize);
  const bool second = Init(&pools[1], firstBlockSize * 2);
  return first && second;
}

bool BlockPool::AddPage(BlockPool* pool, uint32_t blockSize) {
  auto* page = static_cast<uint8_t*>(AlignedAllocate(PageBytes, blockSize));
  if (page == nullptr) return false;
  const BlockPage record{page, PageBytes, blockSize, 0};
  if (pool->pages.Grow(PageElementWord, &record) == nullptr) {
    AlignedFree(page);
    return false;
  }
  pool->reservedBytes += PageBytes;
  // From the top down, so the page start ends up first on the list.
  void* next = pool->freeHead;
  // blockSize must divide 4096, so that the last block cut lands on the page start. With 256 the
  // offsets run from 4096 down to 256 and give 16 blocks, at 3840 down to 0.
  for (uint32_t offset = PageBytes; offset >= blockSize; offset -= blockSize) {
    void* block = page + offset - blockSize;
    NextOf(block) = next;
    next = block;
  }
  pool->freeHead = page;
  return true;
}

void BlockPool::Destroy(BlockPool* pool) {
  for (int32_t i = 0; i < pool->pages.count; ++i) {
    const BlockPage& page = ArrayAt<BlockPage>(pool->pages, i);
    const uint32_t r = (page.offset + page.alignment - 1) & ~(page.alignment - 1);
    pool->reservedBytes -= page.size - page.offset + r;
    AlignedFree(static_cast<uint8_t*>(page.page) - r);
  }
  pool->pages.count = 0;
  pool->pages.Free(PageElementWord);
}

bool FreeList40::Refill() {
  if (batchCount == 0) batchCount = DefaultBatchCount;
  if (batchCount < 0) return false;
  auto* batch = static_cast<uint8_t*>(EngineAllocArray(static_cast<size_t>(batchCount), NodeBytes));
  if (batch == nullptr) return false;
  if (batches.Grow(ElementWordOf<void*>(), &batch) == nullptr) {
    HeapFreeArray(batch);
    return false;
  }
  for (int32_t i = 0; i < batchCount; ++i) {
    void* node = batch + static_cast<size_t>(i) * NodeBytes;
    NextOf(node) = freeHead;
    freeHead = node;
  }
  return true;
}

void* FreeList40::Take() {
  if (freeHead == nullptr && !Refill()) return nullptr;
  void* node = freeHead;
  freeHead = NextOf(node);
  // Zeroing wipes the link, so the head must have moved on before this.
  std::memset(node, 0, NodeBytes);
  return node;
}

void FreeList40::Give(void* node) {
  if (node == nullptr) return;
  NextOf(node) = freeHead;
  freeHead = node;
}

// Nodes still held by callers die with their batches.
void FreeList40::Clear() {
  freeHead = nullptr;
  for (int32_t i = 0; i < batches.count; ++i) HeapFreeArray(ArrayAt<void*>(batches, i));
  batches.count = 0;
  batches.Free(ElementWordOf<void*>());
  batchCount = 0;
}

}  // namespace engine
