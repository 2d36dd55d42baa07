/*
 * Hands out fixed-size zeroed nodes from heap blocks and threads the free ones into a list through
 * their own first bytes. Allocate adds a block only when that list is empty; single nodes go back
 * to the list, and blocks are freed only by Destroy, which ends every node still in use.
 */
#include "core/objects/node_pool.h"

#include <cstring>

#include "engine/memory.h"

namespace engine {

namespace {
constexpr uint32_t kPointerWord = 0x8000008u;
}  // namespace

bool NodePool::AddChunk() {
  if (nodesPerChunk_ == 0) nodesPerChunk_ = DefaultNodesPerChunk;
  auto* chunk = static_cast<unsigned char*>(EngineAllocArray(static_cast<size_t>(nodesPerChunk_), NodeSize, 8));
  if (chunk == nullptr) return false;
  // A block that cannot be recorded is freed here, since Destroy finds blocks through this list.
  if (chunks_.Grow(kPointerWord, &chunk) == nullptr) {
    HeapFreeArray(chunk);
    return false;
  }
  for (int32_t i = 0; i < nodesPerChunk_; ++i) {
    void* node = chunk + static_cast<size_t>(i) * NodeSize;
    std::memcpy(node, &freeList_, sizeof(void*));
    freeList_ = node;
  }
  return true;
}

void* NodePool::Allocate() {
  if (freeList_ == nullptr && !AddChunk()) return nullptr;
  void* node = freeList_;
  std::memcpy(&freeList_, node, sizeof(void*));
  std::memset(node, 0, NodeSize);
  return node;
}

void NodePool::Recycle(void* node) {
  if (node == nullptr) return;
  std::memcpy(node, &freeList_, sizeof(void*));
  freeList_ = node;
}

void NodePool::Destroy() {
  freeList_ = nullptr;
  for (int32_t i = 0; i < chunks_.count; ++i) HeapFreeArray(ArrayAt<void*>(chunks_, i));
  chunks_.count = 0;
  chunks_.Free(kPointerWord);
  nodesPerChunk_ = 0;
}

}  // namespace engine
