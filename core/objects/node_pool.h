#pragma once
// NodePool: fixed-size 32-byte nodes handed out from chunks of (by default)
// 16 nodes. Nodes are never returned one by one; the whole pool is freed at
// once and can be used again afterwards. A chunk's nodes go onto the free
// list in order, so its last node is handed out first. Not locked.
#include <cstddef>
#include <cstdint>

#include "engine/array.h"

namespace engine {

class NodePool {
 public:
  static constexpr size_t NodeSize = 32;
  static constexpr int32_t DefaultNodesPerChunk = 16;

  NodePool() = default;
  explicit NodePool(int32_t nodesPerChunk) : nodesPerChunk_(nodesPerChunk > 0 ? nodesPerChunk : 0) {}
  ~NodePool() { Destroy(); }
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  // A zeroed node; null when memory runs out.
  void* Allocate();
  // Puts a node back on the free list (its memory stays in the pool).
  void Recycle(void* node);
  // Frees every chunk; the pool starts empty again.
  void Destroy();

  int32_t ChunkCount() const { return chunks_.count; }
  int32_t NodesPerChunk() const { return nodesPerChunk_; }

 private:
  bool AddChunk();

  int32_t nodesPerChunk_ = 0;  // 0: the default, written back by the first chunk
  EngineArray chunks_;         // void*
  void* freeList_ = nullptr;   // a free node's first word points to the next
};

// A map whose chained 32-byte nodes come from its own pool (the buckets and
// the pool start empty).
struct PooledHashMap {
  int32_t count = 0;
  EngineArray buckets;  // node pointers
  NodePool pool;

  ~PooledHashMap() { buckets.Free(); }
};

}  // namespace engine
